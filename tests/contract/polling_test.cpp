// Every screen's polling as it crosses the wire: which registers and coils each of its
// timers reads, in which order, and the timer's period measured from the simulator's time
// stamps. The main window's two polls run beside every screen and are checked the same way.
// Every read seen while a screen is shown must belong to one of the listed timers.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/contract/wire.h"
#include "tests/support/uitesting.h"

namespace contract {
namespace {

namespace ut = ui::testing;

constexpr int kWatchMs = 4600;  // at least four ticks of the slowest timer (1000 ms)
// Three ticks give at least two gaps, so the median taken in ExpectPolling always has an element
// to pick.
constexpr int kMinTicks = 3;

struct Read {
    bool coils;  // function 1, else function 3
    int address;
    int count;
};

// The first read doubles as the timer's signature in ExpectPolling, so reads must not be empty and
// its first entry must differ from that of every other timer polling at the same time.
struct Timer {
    const char* name;
    int periodMs;
    std::vector<Read> reads;  // one tick, in order
};

// One button of the main window and the way to its screen: the prompts to answer, the dialog that
// then opens and the timers it runs. An empty timer list means that only the main window's two
// polls may appear while the screen is shown.
struct ScreenCase {
    const char* name;
    int button;
    int prompt;  // 0: none
    int32_t password;
    int screen;
    std::vector<Timer> timers;
    int secondPrompt = 0;  // "Factory Settings" asks twice
    int32_t secondPassword = 0;
};

Read Regs(int address, int count)
{
    return {false, address, count};
}
Read Coils(int address, int count)
{
    return {true, address, count};
}

const Timer kMainState = {"main window state", 800, {Regs(415, 1)}};
const Timer kMainWarnings = {"main window warnings", 850, {Coils(399, 10)}};

const ScreenCase kScreens[] = {
    {"AutoProcess",
     1013,
     0,
     0,
     132,
     {{"timer 1", 600, {Regs(416, 8), Regs(411, 2)}},
      {"timer 2", 800, {Regs(410, 1), Regs(434, 2), Regs(408, 2), Regs(446, 2), Regs(432, 2)}},
      {"timer 3", 1000, {Regs(444, 2), Regs(312, 16)}}}},
    {"ManualProcess", 1014, 0, 0, 133, {{"timer 1", 100, {Regs(416, 8)}}}},
    {"IoStatus",
     1016,
     0,
     0,
     134,
     {{"timer 1",
       1000,
       {Coils(80, 28), Coils(112, 4), Coils(116, 4), Coils(120, 4), Coils(124, 4),
        Coils(128, 28)}}}},
    {"View",
     1011,
     0,
     0,
     135,
     {{"timer 1", 280, {Regs(346, 2)}},
      {"timer 2", 230, {Regs(500, 80)}},
      {"timer 3", 250, {Regs(580, 80)}}}},
    {"EditProgram",
     1008,
     130,
     kEditPassword,
     136,
     {{"timer 1", 100, {Regs(258, 24), Regs(250, 2), Coils(64, 6)}},
      {"timer 2", 800, {Regs(346, 2), Regs(344, 2), Coils(70, 1)}},
      {"timer 3", 900, {Regs(298, 4), Regs(302, 6)}}}},
    {"Attribute", 1021, 130, kEditPassword, 139, {{"timer 1", 300, {Regs(700, 8)}}}},
    {"UpDownLoad", 1015, 130, kParameterPassword, 131, {{"timer 1", 600, {Regs(380, 15)}}}},
    {"ParSettings", 1012, 130, kParameterPassword, 129, {}},
    {"FactorySettings", 1020, 130, kParameterPassword, 137, {}, 138, kFactoryPassword},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

// Comparing whole frames makes a wrong function, address or count a mismatch.
Bytes FrameOf(const Read& r)
{
    return r.coils ? ReadCoils(r.address, r.count) : ReadRegs(r.address, r.count);
}

// Splits the requests into ticks of the given timers and checks each timer's period.
void ExpectPolling(const std::vector<Exchange>& x, const std::vector<Timer>& timers)
{
    // Start times of the ticks in seconds, one list per timer, with the same index as timers.
    std::vector<std::vector<double>> starts(timers.size());
    for (std::size_t i = 0; i < x.size();) {
        std::size_t t = 0;
        while (t < timers.size() && x[i].request != FrameOf(timers[t].reads[0]))
            ++t;
        if (t == timers.size()) {
            // An unknown request is reported and stepped over alone, so the rest of the trace is
            // still checked.
            ADD_FAILURE() << "a request of no timer: " << Hex(x[i].request) << Describe(x);
            ++i;
            continue;
        }
        const std::vector<Read>& reads = timers[t].reads;
        for (std::size_t k = 0; k < reads.size(); ++k) {
            // A tick's reads must follow one another directly: a request of another timer in
            // between, or a trace that ends inside a tick, fails here.
            if (i + k >= x.size() || x[i + k].request != FrameOf(reads[k])) {
                ADD_FAILURE() << timers[t].name << ": read " << k << " should be "
                              << Hex(FrameOf(reads[k])) << Describe(x);
                break;
            }
        }
        // The tick counts and its full length is skipped even after a mismatch, so one wrong read
        // is not reported again as a request of no timer.
        starts[t].push_back(x[i].t);
        i += reads.size();
    }
    for (std::size_t t = 0; t < timers.size(); ++t) {
        const Timer& timer = timers[t];
        // A failed ASSERT leaves this function at once, which keeps the median below from indexing
        // an empty list.
        ASSERT_GE(starts[t].size(), static_cast<std::size_t>(kMinTicks))
            << timer.name << " ticked " << starts[t].size() << " times in " << kWatchMs << " ms";
        std::vector<double> gaps;
        for (std::size_t k = 1; k < starts[t].size(); ++k)
            gaps.push_back(starts[t][k] - starts[t][k - 1]);
        // The median keeps a single late tick from deciding the result. Starts at 0, 0.8 and 1.7 s
        // give gaps of 0.8 and 0.9; index 1 picks 0.9, so 900 ms, which passes for an 800 ms timer
        // with its tolerance of 200.
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                         gaps.end());
        const double periodMs = gaps[gaps.size() / 2] * 1000.0;
        EXPECT_NEAR(periodMs, timer.periodMs, timer.periodMs / 4.0) << timer.name;
    }
}

class PollingTest : public PanelTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PollingTest, EveryTimerReadsItsItemsInOrderAtItsPeriod)
{
    const ScreenCase& s = GetParam();
    // The answers are scripted before RunMain, because the prompts come up while the button click
    // is still being handled.
    if (s.prompt != 0)
        Script().TypeAndOk(s.prompt, kPasswordEdit, std::to_string(s.password));
    if (s.secondPrompt != 0) {
        Script().TypeAndOk(s.secondPrompt, kPasswordEdit, std::to_string(s.secondPassword));
    }
    std::vector<Exchange> shown;
    Script().On(s.screen, [&](ui::Dialog& d) {
        // Drops the traffic of logging in and opening the screen, leaving only what is polled
        // during the watch.
        ClearReceived();
        ut::RunFor(kWatchMs);
        shown = Traffic();
        d.EndDialog(2);
    });
    RunMain([&](ui::Dialog& main) { ut::Click(main, s.button); });
    // Stops here if a scripted dialog never came up, since an empty trace would only add
    // misleading polling failures.
    ASSERT_TRUE(Script().Finished()) << "the screen did not open";

    // A copy, because the parameter is const and the main window's polls go on behind the modal
    // screen.
    std::vector<Timer> timers = s.timers;
    timers.push_back(kMainState);
    timers.push_back(kMainWarnings);
    ExpectPolling(shown, timers);
}

INSTANTIATE_TEST_SUITE_P(Screens, PollingTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& p) {
                             // GoogleTest builds the test name from this, so each case name must
                             // be unique and free of spaces and punctuation.
                             return std::string(p.param.name);
                         });

// The main window alone.
TEST_F(PanelTest, MainWindowPollsStateAndWarnings)
{
    std::vector<Exchange> idle;
    RunMain([&](ui::Dialog&) {
        ClearReceived();
        ut::RunFor(kWatchMs);
        idle = Traffic();
    });
    ExpectPolling(idle, {kMainState, kMainWarnings});
}

}  // namespace
}  // namespace contract
