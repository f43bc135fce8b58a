// G-code View against the simulated controller: what it shows, what its buttons send.
#include "screens/dlggview.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "res/gcode_view.h"
#include "tests/screens/programscreen_fixture.h"

namespace {

using namespace programscreens;
using namespace res::gcode_view;
namespace t = ui::testing;

class GcodeViewTest : public ProgramScreenTest {
protected:
    void SetUp() override
    {
        ProgramScreenTest::SetUp();
        Enter(COIL_ENTER_VIEW, REPLY_VIEW_ENTERED, 0);
    }

    // Puts words into the window line `j`, the rest of the line NUL.
    void SetWindowLine(int j, const std::vector<uint16_t>& words)
    {
        for (int k = 0; k < REG_LINE_WINDOW_LINE_COUNT; ++k) {
            const uint16_t w = k < static_cast<int>(words.size()) ? words[k] : 0;
            Controller().SetRegister(static_cast<uint16_t>(REG_LINE_WINDOW_LINE(j) + k), w);
        }
    }
};

TEST_F(GcodeViewTest, ShowsCountersOnceAndWindowLinesOnTheirTimers)
{
    Controller().SetRegister(REG_PROGRAM_NUMBER, 65535);  // shown unsigned
    Controller().SetRegister32(REG_TOTAL_LINES, 1234);
    Controller().SetRegister32(REG_CURRENT_LINE, -7);
    // Line 0 fills all 32 bytes: only 31 characters show.
    SetWindowLine(0, std::vector<uint16_t>(16, 0x4241));
    // Line 1 starts with a NUL: empty, whatever follows.
    SetWindowLine(1, {0x4100, 0x4242});
    // Line 5: "N01 G01", the first character in the low byte.
    SetWindowLine(5, {0x304E, 0x2031, 0x3047, 0x0031});
    SetWindowLine(9, {0x3039});

    CGcodeViewDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_PROGRAM), "65535");
        EXPECT_EQ(d.GetDlgItemText(IDC_TOTAL_LINES), "1234");
        ASSERT_TRUE(WaitForText(d, IDC_CURRENT_LINE, "-7"));
        ASSERT_TRUE(WaitForText(d, IDC_LINE(9), "90"));
        std::string first31;
        for (int k = 0; k < 31; ++k)
            first31 += k % 2 == 0 ? 'A' : 'B';
        ASSERT_TRUE(WaitForText(d, IDC_LINE(0), first31));
        EXPECT_EQ(d.GetDlgItemText(IDC_LINE(1)), "");
        EXPECT_EQ(d.GetDlgItemText(IDC_LINE(5)), "N01 G01");

        // The line count is read at opening only; the current line follows the controller.
        Controller().SetRegister32(REG_TOTAL_LINES, 999);
        Controller().SetRegister32(REG_CURRENT_LINE, 8);
        ASSERT_TRUE(WaitForText(d, IDC_CURRENT_LINE, "8"));
        EXPECT_EQ(d.GetDlgItemText(IDC_TOTAL_LINES), "1234");
    });
    const auto lines = ReceivedLines();
    for (const char* read :
         {"R reg 249 x1", "R reg 344 x2", "R reg 346 x2", "R reg 500 x80", "R reg 580 x80"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), read), lines.end()) << read;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "R reg 344 x2"), 1);
    EXPECT_TRUE(WrittenLines().empty());
}

TEST_F(GcodeViewTest, ButtonsSetTheirCommandCoils)
{
    const struct {
        int button;
        const char* typed;  // into the line-number field first, or null
        std::vector<std::string> writes;
    } cases[] = {
        {IDC_PREVIOUS_LINE, nullptr, {"W coil 16 = 1"}},
        {IDC_NEXT_LINE, nullptr, {"W coil 15 = 1"}},
        {IDC_PREVIOUS_PAGE, nullptr, {"W coil 63 = 1"}},
        {IDC_NEXT_PAGE, nullptr, {"W coil 62 = 1"}},
        {IDC_JUMP, "", {"W reg 368 = 0 0", "W coil 17 = 1"}},
        {IDC_JUMP, "12", {"W reg 368 = 12 0", "W coil 17 = 1"}},
        {IDC_JUMP, "70000", {"W reg 368 = 4464 1", "W coil 17 = 1"}},
    };
    CGcodeViewDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        for (const auto& c : cases) {
            if (c.typed != nullptr)
                Type(d, IDC_JUMP_LINE, c.typed);
            ClearReceived();
            t::Click(d, c.button);
            EXPECT_EQ(WaitForWrites(c.writes.size()), c.writes) << "button " << c.button;
        }
        // Enter in the line-number field jumps.
        t::TypeText(d, IDC_JUMP_LINE, "3");
        ClearReceived();
        t::PressEnter(d);
        EXPECT_EQ(WaitForWrites(2), (std::vector<std::string>{"W reg 368 = 3 0", "W coil 17 = 1"}));
    });
}

TEST_F(GcodeViewTest, FailedReadKeepsTheLinesShown)
{
    SetWindowLine(2, {0x3047, 0x0031});
    SetWindowLine(7, {0x334D, 0x0030});
    CGcodeViewDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        ASSERT_TRUE(WaitForText(d, IDC_LINE(2), "G01"));
        ASSERT_TRUE(WaitForText(d, IDC_LINE(7), "M30"));
        BreakLink();
        t::RunFor(700);
        EXPECT_EQ(d.GetDlgItemText(IDC_LINE(2)), "G01");
        EXPECT_EQ(d.GetDlgItemText(IDC_LINE(7)), "M30");
    });
}

// At the real line rate (9600 baud 8E1) the three timers keep the line busy with their reads.
class PacedGcodeViewTest : public GcodeViewTest {
protected:
    sim::Options MakeOptions() override
    {
        sim::Options options = GcodeViewTest::MakeOptions();
        options.pace = true;
        return options;
    }
};

TEST_F(PacedGcodeViewTest, AClickDuringAReadGoesOutRightAfterIt)
{
    // The operator clicks "Next Line" while a window-line read (80 registers, about 0.2 s on
    // the line) is under way: the click's write is the next request, before any timer's.
    CGcodeViewDlg dlg;
    std::vector<std::size_t> readIndex;
    Run(dlg, [&](ui::Dialog& d) {
        for (int round = 1; round <= 3; ++round) {
            const t::QueuedClick click(d, IDC_NEXT_LINE);
            std::size_t index = 0;
            std::thread input([&] {
                const std::size_t known = Controller().Requests().size();
                Controller().WaitFor(
                    [&] {
                        const auto requests = Controller().Requests();
                        for (std::size_t k = known; k < requests.size(); ++k) {
                            if (requests[k].function == 3 && requests[k].quantity == 80) {
                                index = k;
                                return true;
                            }
                        }
                        return false;
                    },
                    kWaitMs);
                click.Queue();
            });
            const auto clicks = [&] {
                const auto w = WrittenLines();
                return std::count(w.begin(), w.end(), "W coil 15 = 1");
            };
            EXPECT_TRUE(t::RunUntil([&] { return clicks() == round; }, kWaitMs));
            input.join();
            readIndex.push_back(index);
        }
    });
    const auto requests = Received();
    for (const std::size_t k : readIndex) {
        ASSERT_LT(k + 1, requests.size());
        EXPECT_EQ(testsupport::Describe(requests[k + 1]), "W coil 15 = 1")
            << "after request " << k << ", " << testsupport::Describe(requests[k]);
    }
}

}  // namespace
