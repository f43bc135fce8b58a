// The panel under line and controller faults, end to end: the real main window and Manual
// Process screen (offscreen) over the real serial code, against the simulated controller.
//
// Every row of the table runs the same story. The main window connects; the operator opens
// Manual Process and holds the X+ jog button; the fault strikes; the operator lets go and
// closes the screen (or the fault meets the screen's enter handshake instead); the
// controller comes back to health; the operator presses Connect and opens the screen again.
// All along, a 5 ms watch on the interface thread samples what the panel shows and what the
// controller holds, and measures how long the interface is blocked.
// Each row proves that
//   - nothing shown was ever a value the controller did not hold (corrupted or misplaced
//     answers are never shown as right ones);
//   - the interface is never blocked for as long as two transaction time-outs, and sits out
//     at most one time-out per fault (none when the link survives it);
//   - a lost link shows "Connect fail" in the title, and from then on nothing is sent until
//     Connect;
//   - Connect works again: connected title, the controller's own firmware version and state,
//     the screen enters and shows the controller's positions;
//   - a held jog coil ends at 0 whenever the panel can still reach the controller.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/brevikdlg.h"
#include "link/access.h"
#include "link/registermap.h"
#include "res/maindlg.h"
#include "res/manual_process.h"
#include "screens/dlgauto.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"

namespace {

namespace ut = ui::testing;
using namespace res::main_dlg;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr int kWaitMs = 20000;  // generous: the machine may be loaded
constexpr int kQuietMs = 2500;  // longer than both main window timers and one time-out
constexpr int kWatchMs = 5;
// A stall this long means the interface thread sat out a transaction time-out.
constexpr int kTimeoutStallMs = static_cast<int>(LINK_TIMEOUT_MS) - 50;
// One time-out with a wide margin for a loaded machine, but never two.
constexpr int kMaxStallMs = 2 * static_cast<int>(LINK_TIMEOUT_MS) - 100;

constexpr int32_t kRestartedFirmware = 207;  // the controller comes back with another version
constexpr int kLateMs = 6000;                // a late answer reaches the port just before Connect

const std::string kFirmwarePrefix = "Controller firmware version:";

std::string Join(const Lines& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

class FaultsTest;
struct FaultRow;
void PrintTo(const FaultRow& row, std::ostream* os);

enum class Moment {
    JogHeld,        // while X+ is held on the Manual Process screen
    EnteringScreen  // as the operator presses "Manual Process": the enter handshake meets it
};

struct FaultRow {
    const char* name;
    bool linkLost;
    Moment moment;
    std::function<void(FaultsTest&)> inject;
    // Brings the controller back to health before the operator presses Connect.
    std::function<void(FaultsTest&)> restore;
    // The panel sees the fault at once (a hang-up): the lost link shows before a time-out
    // could have passed, and no time-out is sat out.
    bool seenAtOnce = false;
    // The operator presses Connect this long after the lost link shows (-1: after a quiet
    // spell longer than a time-out).
    int connectAfterMs = -1;
    // Time-outs the first request after Connect sits out, waiting for the line to have been
    // quiet for a whole time-out after a late answer.
    unsigned quietWaitsAfterConnect = 0;
};

void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << row.name;
}

// Samples the controller and the panel every few milliseconds on the interface thread:
// what the controller held, what the panel showed, and the gaps between samples (a gap is
// a time during which the interface thread was blocked).
class Watch {
public:
    explicit Watch(std::function<void()> tick) : tick_(std::move(tick))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            const auto gap = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count());
            last_ = now;
            maxStallMs_ = std::max(maxStallMs_, gap);
            if (gap >= kTimeoutStallMs)
                stalls_.push_back(gap);
            tick_();
        });
    }
    void Start()
    {
        last_ = Clock::now();
        timer_.start(kWatchMs);
    }
    void Stop() { timer_.stop(); }
    int MaxStallMs() const { return maxStallMs_; }
    const std::vector<int>& TimeoutStalls() const { return stalls_; }

private:
    QTimer timer_;
    std::function<void()> tick_;
    Clock::time_point last_{};
    int maxStallMs_ = 0;
    std::vector<int> stalls_;
};

class FaultsTest : public testsupport::ControllerTest,
                   public ::testing::WithParamInterface<FaultRow> {
public:
    // For the rows of the table.
    sim::Simulator& Sim() { return Controller(); }
    void RestartController(int32_t firmware)
    {
        firmware_ = firmware;
        StartController();
    }
    void StopSim() { StopController(); }
    // Sends `bytes` between frames: the interface thread, which runs every transaction, waits
    // here (processing nothing) until they are on the line and some time for the port to
    // take them in.
    void NoiseBetweenFrames(const std::vector<uint8_t>& bytes)
    {
        Controller().ClearLog();
        Controller().SendNoise(bytes);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        for (bool sent = false; !sent && Clock::now() < deadline;) {
            const std::vector<sim::LogEntry> log = Controller().Log();
            sent = std::any_of(log.begin(), log.end(), [&](const sim::LogEntry& e) {
                return !e.fromMaster && e.bytes == bytes;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Processes events until the simulator has sent a response since the log was cleared.
    bool WaitForSentResponse(int timeoutMs)
    {
        return ut::RunUntil(
            [&] {
                for (const sim::LogEntry& e : Controller().Log()) {
                    if (!e.fromMaster)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

protected:
    sim::Options MakeOptions() override
    {
        sim::Options options = ControllerTest::MakeOptions();
        options.firmwareVersion = firmware_;
        return options;
    }

    void SetUp() override
    {
        g_firmwareVersion = 0;  // as at process start: nothing read yet
        ControllerTest::SetUp();
    }

    // Runs the main window; `body` acts while it runs, then "Exit" closes it.
    void RunMain(const std::function<void(CBrevikDlg&)>& body)
    {
        script_.On(res::IDD_MAIN, [&](ui::Dialog&) {
            body(*main_);
            if (main_->IsRunning())
                ut::Click(*main_, IDC_EXIT);
        });
        main_ = std::make_unique<CBrevikDlg>();
        main_->DoModal();
        EXPECT_TRUE(script_.Problems().empty()) << Join(script_.Problems());
    }

    // Opens Manual Process with the main window's button; `action` drives it, then "Back"
    // closes it if it still runs.
    void OnManualScreen(const std::function<void(ui::Dialog&)>& action)
    {
        bool ran = false;
        script_.On(res::IDD_MANUAL_PROCESS, [&](ui::Dialog& screen) {
            ran = true;
            action(screen);
            if (screen.IsRunning())
                ut::Click(screen, ui::IDCANCEL);
        });
        ut::Click(*main_, IDC_MANUAL_PROCESS);
        EXPECT_TRUE(ran) << "the Manual Process screen did not open";
    }

    // The operator holds X+ on Manual Process while the fault strikes, then lets go and
    // closes the screen.
    void HoldJogThroughFault(const FaultRow& row)
    {
        OnManualScreen([&](ui::Dialog& screen) {
            using res::manual_process::IDC_COORDINATES;
            using res::manual_process::IDC_X_PLUS;
            ASSERT_TRUE(ut::RunUntil(
                [&] { return !screen.GetDlgItemText(IDC_COORDINATES).empty(); }, kWaitMs));
            ut::Press(screen, IDC_X_PLUS);
            ASSERT_TRUE(Controller().Coil(COIL_JOG_X_PLUS));
            ut::RunFor(200);
            const Clock::time_point struck = Clock::now();
            row.inject(*this);
            if (row.linkLost) {
                ASSERT_TRUE(ut::RunUntil([&] { return Title() == kTitleConnectFail; }, kWaitMs));
                lossShownMs_ = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - struck)
                        .count());
                transactionAtLoss_ = g_master.transaction.load();
                ClearReceived();
                ut::Release(screen, IDC_X_PLUS);  // the panel cannot tell the controller
            } else {
                ut::RunFor(kQuietMs);
                EXPECT_EQ(Title(), kTitleConnected);
                ut::Release(screen, IDC_X_PLUS);
                EXPECT_FALSE(Controller().Coil(COIL_JOG_X_PLUS)) << "jog coil left on";
            }
        });
    }

    // One sample: first what the controller holds (so a value the panel read just now is
    // known), then whether everything the panel shows is a value the controller held.
    void Sample()
    {
        if (HasController()) {
            sim::Simulator& s = Controller();
            states_.insert(MainStateText(s.Register(REG_STATE)));
            uint8_t bits[2] = {0, 0};
            for (int k = 0; k < COIL_WARNING_COUNT; ++k) {
                if (s.Coil(static_cast<uint16_t>(COIL_WARNINGS + k)))
                    bits[k / 8] = static_cast<uint8_t>(bits[k / 8] | 1 << (k % 8));
            }
            warnings_.insert(MainWarningText(bits));
            firmwares_.insert(kFirmwarePrefix + std::to_string(s.Register32(REG_FIRMWARE_VERSION)));
            for (int a = 0; a < AXIS_COUNT; ++a) {
                const int32_t p = s.Register32(REG_AXIS_POSITION(a));
                low_[a] = std::min(low_[a], p);
                high_[a] = std::max(high_[a], p);
            }
        }
        Check("state", main_->GetDlgItemText(IDC_STATE), states_);
        Check("warning", main_->GetDlgItemText(IDC_WARNING), warnings_);
        Check("firmware", main_->GetDlgItemText(IDC_FIRMWARE), firmwares_);
        if (ui::Dialog* screen = ut::FindDialog(res::IDD_MANUAL_PROCESS))
            CheckCoordinates(screen->GetDlgItemText(res::manual_process::IDC_COORDINATES));
    }

    void Check(const char* what, const std::string& shown, const std::set<std::string>& held)
    {
        if (held.count(shown) == 0)
            Wrong(std::string(what) + " \"" + shown + "\"");
    }

    // Every axis within the positions the controller went through.
    void CheckCoordinates(const std::string& shown)
    {
        if (shown.empty())
            return;  // not polled yet
        double v[AXIS_COUNT] = {};
        if (std::sscanf(shown.c_str(), "X:%lf Y:%lf Z:%lf U:%lf", &v[0], &v[1], &v[2], &v[3]) !=
            AXIS_COUNT) {
            Wrong("coordinates \"" + shown + "\"");
            return;
        }
        for (int a = 0; a < AXIS_COUNT; ++a) {
            const auto hundredths = static_cast<long>(std::lround(v[a] * 100.0));
            if (hundredths < low_[a] || hundredths > high_[a]) {
                Wrong("coordinates \"" + shown + "\"");
                return;
            }
        }
    }

    void Wrong(const std::string& what)
    {
        if (wrong_.size() < 10)
            wrong_.push_back(what);
    }

    std::string Title() const { return main_->GetWindowText(); }
    std::string CurrentFirmwareLine()
    {
        return kFirmwarePrefix + std::to_string(Controller().Register32(REG_FIRMWARE_VERSION));
    }
    // What the coordinates line shows for the controller's positions now.
    std::string CurrentCoordinates()
    {
        int32_t p[AXIS_COUNT];
        for (int a = 0; a < AXIS_COUNT; ++a)
            p[a] = Controller().Register32(REG_AXIS_POSITION(a));
        return FormatCoordinates(p);
    }

    ut::ModalScript script_;
    ut::MessageBoxRecorder messages_;
    std::unique_ptr<CBrevikDlg> main_;
    int32_t firmware_ = sim::kDefaultFirmwareVersion;
    uint32_t transactionAtLoss_ = 0;  // transactions begun when the lost link was shown
    int lossShownMs_ = -1;            // from the fault to "Connect fail" in the title

    // What the controller held, as the panel would show it, since the row began; texts the
    // windows carry before their first poll, and the main window's texts for a lost link.
    std::set<std::string> states_{"Ready", " "};
    std::set<std::string> warnings_{"Alarm: None"};
    std::set<std::string> firmwares_{"Firmware Version:", kFirmwarePrefix};
    int32_t low_[AXIS_COUNT] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t high_[AXIS_COUNT] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    Lines wrong_;
};

const FaultRow kFaults[] = {
    {"NoiseBetweenFrames", false, Moment::JogHeld,
     [](FaultsTest& t) {
         for (int burst = 0; burst < 3; ++burst) {
             t.Sim().SendNoise({0x55, 0xAA, 0x00, 0xFF, 0x07});
             ut::RunFor(150);
         }
     },
     [](FaultsTest&) {}},
    // Garbage that begins like an answer from our slave with a long byte count, between
    // frames: the next request discards it, so it swallows no answer and costs nothing.
    {"NoiseLikeAFrameStart", false, Moment::JogHeld,
     [](FaultsTest& t) {
         t.NoiseBetweenFrames({0x08, 0x03, 0xF0});
     },
     [](FaultsTest&) {}},
    // The last data byte: the state, a warning coil or an axis would read otherwise.
    {"CorruptedDataByte", true, Moment::JogHeld,
     [](FaultsTest& t) { t.Sim().CorruptNextResponse(-3); }, [](FaultsTest&) {}},
    // The byte count: the answer seems one byte longer or shorter than it is.
    {"CorruptedByteCount", true, Moment::JogHeld,
     [](FaultsTest& t) { t.Sim().CorruptNextResponse(2); }, [](FaultsTest&) {}},
    {"DroppedResponse", true, Moment::JogHeld, [](FaultsTest& t) { t.Sim().DropResponses(1); },
     [](FaultsTest&) {}},
    // The answer reaches the port long after the time-out, just before Connect's first
    // request: it must not be taken for that request's answer (which sits out a whole quiet
    // time-out after it).
    {"ResponseAfterTheTimeout", true, Moment::JogHeld,
     [](FaultsTest& t) { t.Sim().DelayNextResponses(1, kLateMs); },
     [](FaultsTest& t) { ASSERT_TRUE(t.WaitForSentResponse(kWaitMs)); }, false, -1, 1},
    // The answer comes 2.5 s late (the time-out is 1.5 s) and the operator presses Connect at
    // once: Connect's first request waits until the line has been quiet for a whole time-out,
    // dropping the late answer (and sitting out that time-out), instead of taking it for its own.
    {"LateAnswerHeldOffAfterConnect", true, Moment::JogHeld,
     [](FaultsTest& t) { t.Sim().DelayNextResponses(1, 2500); }, [](FaultsTest&) {}, false, 300, 1},
    // Every answer comes a second time 1 ms after it, as from a repeater: the copy is never
    // taken for the answer to the next request (of the same tick, which the copy would meet
    // first), and the link stays up. (1 ms, well inside the frame gap on a loaded machine.)
    {"RepeatedAnswer", false, Moment::JogHeld, [](FaultsTest& t) { t.Sim().RepeatResponses(1); },
     [](FaultsTest& t) { t.Sim().RepeatResponses(-1); }},
    {"SilentController", true, Moment::JogHeld, [](FaultsTest& t) { t.Sim().SetSilent(true); },
     [](FaultsTest& t) { t.Sim().SetSilent(false); }},
    // The handshake stops at its first failed transaction instead of sitting out its reads.
    {"SilentWhileEnteringAScreen", true, Moment::EnteringScreen,
     [](FaultsTest& t) { t.Sim().SetSilent(true); },
     [](FaultsTest& t) { t.Sim().SetSilent(false); }},
    {"LineClosed", true, Moment::JogHeld, [](FaultsTest& t) { t.Sim().CloseLine(); },
     [](FaultsTest& t) {
         std::string error;
         ASSERT_TRUE(t.Sim().ReopenLine(&error)) << error;
     },
     true},
    {"ControllerRestartedWithOtherValues", true, Moment::JogHeld,
     [](FaultsTest& t) { t.StopSim(); },
     [](FaultsTest& t) { t.RestartController(kRestartedFirmware); }},
};

TEST_P(FaultsTest, ShowsOnlyTrueValuesStaysWithinTheBoundsAndRecoversOnConnect)
{
    const FaultRow& row = GetParam();
    Watch watch([this] { Sample(); });
    RunMain([&](CBrevikDlg& main) {
        watch.Start();
        ASSERT_EQ(Title(), kTitleConnected);
        ASSERT_TRUE(
            ut::RunUntil([&] { return main.GetDlgItemText(IDC_STATE) != "Ready"; }, kWaitMs));

        if (row.moment == Moment::EnteringScreen) {
            row.inject(*this);
            ut::Click(main, IDC_MANUAL_PROCESS);  // the screen must not open
            ASSERT_TRUE(ut::RunUntil([&] { return Title() == kTitleConnectFail; }, kWaitMs));
            transactionAtLoss_ = g_master.transaction.load();
            ClearReceived();
        } else {
            HoldJogThroughFault(row);
        }

        if (row.linkLost) {
            EXPECT_EQ(Title(), kTitleConnectFail);
            EXPECT_EQ(main.GetDlgItemText(IDC_STATE), " ");
            EXPECT_EQ(main.GetDlgItemText(IDC_FIRMWARE), kFirmwarePrefix);
            ut::RunFor(row.connectAfterMs >= 0 ? row.connectAfterMs : kQuietMs);
            EXPECT_EQ(ReceivedLines(), Lines{}) << "sent after the link was lost";
            EXPECT_EQ(g_master.transaction.load(), transactionAtLoss_)
                << "a transaction began after the link was lost";
        }

        row.restore(*this);
        ut::Click(main, IDC_CONNECT);
        EXPECT_EQ(Title(), kTitleConnected);
        EXPECT_FALSE(Controller().Coil(COIL_JOG_X_PLUS))
            << "a jog let go of while the link was down is still on after Connect";
        EXPECT_EQ(main.GetDlgItemText(IDC_FIRMWARE), CurrentFirmwareLine());
        EXPECT_TRUE(ut::RunUntil(
            [&] {
                return main.GetDlgItemText(IDC_STATE) ==
                       MainStateText(Controller().Register(REG_STATE));
            },
            kWaitMs))
            << main.GetDlgItemText(IDC_STATE);

        OnManualScreen([&](ui::Dialog& screen) {
            using res::manual_process::IDC_COORDINATES;
            using res::manual_process::IDC_X_PLUS;
            ut::Press(screen, IDC_X_PLUS);
            ut::Release(screen, IDC_X_PLUS);
            EXPECT_FALSE(Controller().Coil(COIL_JOG_X_PLUS)) << "jog coil left on";
            EXPECT_TRUE(ut::RunUntil(
                [&] { return screen.GetDlgItemText(IDC_COORDINATES) == CurrentCoordinates(); },
                kWaitMs))
                << screen.GetDlgItemText(IDC_COORDINATES) << " vs " << CurrentCoordinates();
        });
        EXPECT_EQ(Title(), kTitleConnected);
        watch.Stop();
    });

    EXPECT_EQ(messages_.Texts(), Lines{});
    EXPECT_TRUE(wrong_.empty()) << "shown but never held by the controller:" << Join(wrong_);
    EXPECT_LT(watch.MaxStallMs(), kMaxStallMs) << "the interface was blocked too long";
    std::string stalls;
    for (int ms : watch.TimeoutStalls())
        stalls += " " + std::to_string(ms) + " ms";
    EXPECT_LE(watch.TimeoutStalls().size(),
              (row.linkLost && !row.seenAtOnce ? 1u : 0u) + row.quietWaitsAfterConnect)
        << "time-outs sat out:" << stalls;
    if (lossShownMs_ >= 0)
        RecordProperty("loss_shown_ms", lossShownMs_);
    if (row.seenAtOnce) {
        EXPECT_LT(lossShownMs_, static_cast<int>(LINK_TIMEOUT_MS))
            << "the loss waited for a time-out";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultRow>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
