// Edit Program against the simulated controller: the refreshes, the NEW picture, every
// button and what the controller receives.
#include "screens/dlggedit.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "res/edit_program.h"
#include "res/icons.h"
#include "res/jog.h"
#include "sim/simulator.h"
#include "tests/screens/programscreen_fixture.h"

namespace {

using namespace programscreens;
using namespace res::edit_program;
namespace t = ui::testing;

constexpr std::size_t kFields = LINE_FIELD_COUNT;

class EditProgramTest : public ProgramScreenTest {
protected:
    void SetUp() override
    {
        ProgramScreenTest::SetUp();
        Enter(COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, sim::kDefaultEditPassword);
    }

    // The edited line as the controller holds it: N number, values, flags and the two
    // controller-owned words of each field (`word` + i).
    void SetLine(int32_t n, const std::vector<int32_t>& values, const std::vector<bool>& flags,
                 uint16_t word)
    {
        Controller().SetRegister32(REG_LINE_NUMBER, n);
        for (std::size_t i = 0; i < kFields; ++i) {
            const auto base = static_cast<uint16_t>(REG_LINE_FIELD_VALUE(static_cast<int>(i)));
            Controller().SetRegister32(base, values[i]);
            Controller().SetRegister(static_cast<uint16_t>(base + 2),
                                     static_cast<uint16_t>(word + i));
            Controller().SetRegister(static_cast<uint16_t>(base + 3),
                                     static_cast<uint16_t>(word + 16 + i));
            Controller().SetCoil(static_cast<uint16_t>(COIL_LINE_FIELD_FLAGS + i), flags[i]);
        }
    }

    static std::vector<std::string> Values(const ui::Dialog& d)
    {
        std::vector<std::string> v;
        for (int id : IDC_FIELD_VALUE)
            v.push_back(d.GetDlgItemText(id));
        return v;
    }
    static std::vector<int> Flags(const ui::Dialog& d)
    {
        std::vector<int> v;
        for (int id : IDC_FIELD_FLAG)
            v.push_back(d.IsDlgButtonChecked(id));
        return v;
    }

    static QImage Picture(const ui::Dialog& d)
    {
        auto* label = qobject_cast<QLabel*>(t::ControlWidget(d, IDC_NEW_MARKER));
        return label == nullptr ? QImage() : label->pixmap().toImage();
    }
    static QImage Icon(const ui::IconTemplate& icon) { return QPixmap(icon.xpm).toImage(); }
};

TEST_F(EditProgramTest, OpeningShowsTheLineCountersLettersCommandWordAndNewMarker)
{
    SetLine(12, {1250, -300, 0, 65536, -1, 2147483647}, {true, false, false, true, false, true}, 0);
    Controller().SetRegister(REG_PROGRAM_NUMBER, 40000);
    Controller().SetRegister32(REG_TOTAL_LINES, 20);
    Controller().SetRegister32(REG_CURRENT_LINE, 3);
    // "G01" with the terminating NUL in the high byte of the second register.
    const uint16_t word[] = {0x3047, 0x0031, 0x4141, 0x4141};
    for (uint16_t k = 0; k < 4; ++k)
        Controller().SetRegister(REG_LINE_COMMAND_WORD + k, word[k]);
    const uint16_t letters[] = {1, 2, 0, 13, 36, 37};
    for (uint16_t i = 0; i < kFields; ++i)
        Controller().SetRegister(REG_LINE_FIELD_LETTERS + i, letters[i]);
    Controller().SetCoil(COIL_LINE_NEW, true);

    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_N_NUMBER), "12");
        EXPECT_EQ(Values(d), (std::vector<std::string>{"12.50", "-3.00", "0.00", "655.36", "-0.01",
                                                       "21474836.47"}));
        EXPECT_EQ(Flags(d), (std::vector<int>{1, 0, 0, 1, 0, 1}));
        EXPECT_EQ(d.GetDlgItemText(IDC_PROGRAM), "40000");
        EXPECT_EQ(Picture(d), Icon(res::kBlankIcon));

        ASSERT_TRUE(WaitForText(d, IDC_TOTAL_LINES, "20"));
        EXPECT_EQ(d.GetDlgItemText(IDC_CURRENT_LINE), "3");
        ASSERT_TRUE(t::RunUntil([&] { return Picture(d) == Icon(res::kNewIcon); }, kWaitMs));

        ASSERT_TRUE(WaitForText(d, IDC_COMMAND_WORD, "G01"));
        const char* shown[] = {"X", "Y", " ", "?", "W", "?"};
        for (std::size_t i = 0; i < kFields; ++i) {
            EXPECT_EQ(d.GetDlgItemText(IDC_FIELD_LETTER[i]), shown[i]) << "field " << i;
        }

        // An eight-character word shows whole; the marker goes when coil 70 drops.
        Controller().SetRegister(REG_LINE_COMMAND_WORD + 1, 0x3130);
        ASSERT_TRUE(WaitForText(d, IDC_COMMAND_WORD, "G001AAAA"));
        Controller().SetCoil(COIL_LINE_NEW, false);
        ASSERT_TRUE(t::RunUntil([&] { return Picture(d) == Icon(res::kBlankIcon); }, kWaitMs));
    });
    EXPECT_TRUE(WrittenLines().empty());
}

TEST_F(EditProgramTest, ChangesOnlyRefreshKeepsTypedTextUntilTheControllerChanges)
{
    SetLine(5, {100, 200, 300, 400, 500, 600}, {false, false, false, false, false, false}, 0);
    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        t::TypeText(d, IDC_FIELD_VALUE[0], "12.5");
        t::TypeText(d, IDC_N_NUMBER, "77");
        t::Click(d, IDC_FIELD_FLAG[1]);
        t::RunFor(500);  // several ticks of the 100 ms refresh
        EXPECT_EQ(d.GetDlgItemText(IDC_FIELD_VALUE[0]), "12.5");
        EXPECT_EQ(d.GetDlgItemText(IDC_N_NUMBER), "77");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_FIELD_FLAG[1]), 1);

        // The controller changes field 0: its new value replaces the typed text, alone.
        Controller().SetRegister32(REG_LINE_FIELD_VALUE(0), 2000);
        ASSERT_TRUE(WaitForText(d, IDC_FIELD_VALUE[0], "20.00"));
        EXPECT_EQ(d.GetDlgItemText(IDC_N_NUMBER), "77");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_FIELD_FLAG[1]), 1);

        // Only the flag of field 3 changes: only its box follows.
        Controller().SetCoil(COIL_LINE_FIELD_FLAGS + 3, true);
        ASSERT_TRUE(
            t::RunUntil([&] { return d.IsDlgButtonChecked(IDC_FIELD_FLAG[3]) == 1; }, kWaitMs));
        EXPECT_EQ(Flags(d), (std::vector<int>{0, 1, 0, 1, 0, 0}));

        // The N number follows its own change.
        Controller().SetRegister32(REG_LINE_NUMBER, 6);
        ASSERT_TRUE(WaitForText(d, IDC_N_NUMBER, "6"));
    });
}

TEST_F(EditProgramTest, ButtonsWriteThenRefreshTheWholeLine)
{
    const struct {
        int button;
        std::vector<std::pair<int, const char*>> typed;
        std::vector<std::string> writes;
    } cases[] = {
        {IDC_PREVIOUS_LINE, {}, {"W coil 16 = 1"}},
        {IDC_NEXT_LINE, {}, {"W coil 15 = 1"}},
        {IDC_JUMP, {{IDC_JUMP_LINE, ""}}, {"W reg 368 = 0 0", "W coil 17 = 1"}},
        {IDC_JUMP, {{IDC_JUMP_LINE, "2"}}, {"W reg 368 = 2 0", "W coil 17 = 1"}},
        {IDC_PREVIOUS_WORD, {}, {"W coil 25 = 1"}},
        {IDC_NEXT_WORD, {}, {"W coil 24 = 1"}},
        {IDC_UPDATE, {{IDC_NEW_WORD, "g1"}}, {"W reg 298 = 12615 0"}},         // "G1", upper case
        {IDC_UPDATE, {{IDC_NEW_WORD, "M300X"}}, {"W reg 298 = 13133 12336"}},  // "M300"
        {IDC_UPDATE, {{IDC_NEW_WORD, ""}}, {"W reg 298 = 0 0"}},
        {IDC_INSERT, {}, {"W coil 18 = 1"}},
        {IDC_DELETE, {}, {"W coil 19 = 1"}},
        {IDC_DELETE_LINES,
         {{IDC_DELETE_FIRST, "5"}, {IDC_DELETE_LAST, "9"}},
         {"W reg 254 = 5 0", "W reg 256 = 9 0", "W coil 19 = 1"}},
    };
    const std::vector<std::string> fullRefresh = {"R reg 258 x24", "R reg 250 x2", "R coil 64 x6"};
    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        for (const auto& c : cases) {
            for (const auto& [id, text] : c.typed)
                Type(d, id, text);
            ClearReceived();
            t::Click(d, c.button);
            EXPECT_EQ(WaitForWrites(c.writes.size()), c.writes) << "button " << c.button;
            const auto after = ReceivedAfterLastWrite();
            ASSERT_GE(after.size(), fullRefresh.size()) << "button " << c.button;
            EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3), fullRefresh)
                << "button " << c.button;
        }
    });
}

TEST_F(EditProgramTest, FullRefreshAfterAButtonOverwritesTypedText)
{
    SetLine(5, {100, 200, 300, 400, 500, 600}, {true, false, false, false, false, false}, 0);
    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        t::TypeText(d, IDC_FIELD_VALUE[2], "9");
        t::TypeText(d, IDC_N_NUMBER, "99");
        t::Click(d, IDC_FIELD_FLAG[0]);
        // A range the controller refuses: the line itself stays as it was.
        Type(d, IDC_DELETE_FIRST, "");
        Type(d, IDC_DELETE_LAST, "");
        t::Click(d, IDC_DELETE_LINES);
        EXPECT_EQ(d.GetDlgItemText(IDC_FIELD_VALUE[2]), "3.00");
        EXPECT_EQ(d.GetDlgItemText(IDC_N_NUMBER), "5");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_FIELD_FLAG[0]), 1);
    });
}

TEST_F(EditProgramTest, SaveSendsValuesNumberFlagsThenTheCommand)
{
    SetLine(5, {0, 0, 0, 0, 0, 0}, {false, true, false, false, false, false}, 0x100);
    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        // The controller's own words change after opening: the latest read goes back.
        for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
            Controller().SetRegister(static_cast<uint16_t>(REG_LINE_FIELD_VALUE(i) + 2),
                                     static_cast<uint16_t>(0x200 + i));
        }
        t::RunFor(400);
        const char* typed[] = {"12.5", "0.29", "-3", "", "0", "100"};
        for (std::size_t i = 0; i < kFields; ++i)
            Type(d, IDC_FIELD_VALUE[i], typed[i]);
        t::TypeText(d, IDC_N_NUMBER, "123");
        t::Click(d, IDC_FIELD_FLAG[0]);  // on
        t::Click(d, IDC_FIELD_FLAG[1]);  // off
        t::Click(d, IDC_FIELD_FLAG[5]);  // on
        ClearReceived();
        t::Click(d, IDC_SAVE);
        EXPECT_EQ(WaitForWrites(9),
                  (std::vector<std::string>{
                      "W reg 258 = 1250 0 512 272 29 0 513 273 65236 65535 514 274 "
                      "0 0 515 275 0 0 516 276 10000 0 517 277",
                      "W reg 250 = 123 0", "W coil 64 = 1", "W coil 65 = 0", "W coil 66 = 0",
                      "W coil 67 = 0", "W coil 68 = 0", "W coil 69 = 1", "W coil 22 = 1"}));

        // Enter while typing a value saves too (the default button).
        t::TypeText(d, IDC_FIELD_VALUE[0], "1");
        ClearReceived();
        t::PressEnter(d);
        const auto writes = WaitForWrites(9);
        ASSERT_EQ(writes.size(), 9u);
        EXPECT_EQ(writes.back(), "W coil 22 = 1");
    });
}

TEST_F(EditProgramTest, PositionSendsTheValuesWithoutAFullRefresh)
{
    SetLine(5, {0, 0, 0, 0, 0, 0}, {false, false, false, false, false, false}, 0x100);
    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        t::TypeText(d, IDC_FIELD_VALUE[0], "-0.29");
        t::TypeText(d, IDC_FIELD_VALUE[1], "0.00");  // 0, the controller's value
        t::TypeText(d, IDC_FIELD_VALUE[3], "7");
        ClearReceived();
        t::Click(d, res::edit_program::IDC_POSITION);
        EXPECT_EQ(WaitForWrites(2), (std::vector<std::string>{
                                        "W reg 258 = 65507 65535 256 272 0 0 257 273 0 0 258 274 "
                                        "700 0 259 275 0 0 260 276 0 0 261 277",
                                        "W coil 13 = 1"}));
        // No full refresh follows: the field whose value the controller kept keeps its text,
        // the changed ones follow the controller.
        ASSERT_TRUE(WaitForText(d, IDC_FIELD_VALUE[0], "-0.29"));
        ASSERT_TRUE(WaitForText(d, IDC_FIELD_VALUE[3], "7.00"));
        EXPECT_EQ(d.GetDlgItemText(IDC_FIELD_VALUE[1]), "0.00");
    });
}

TEST_F(EditProgramTest, FailedReadsKeepWhatWasShown)
{
    SetLine(8, {150, 0, 0, 0, 0, 0}, {true, false, false, false, false, false}, 0);
    const uint16_t letters[] = {1, 2, 3, 4, 8, 0};
    for (uint16_t i = 0; i < kFields; ++i)
        Controller().SetRegister(REG_LINE_FIELD_LETTERS + i, letters[i]);
    Controller().SetRegister(REG_LINE_COMMAND_WORD, 0x3047);
    Controller().SetRegister(REG_LINE_COMMAND_WORD + 1, 0x0031);
    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        ASSERT_TRUE(WaitForText(d, IDC_COMMAND_WORD, "G01"));
        BreakLink();
        t::RunFor(1200);  // past a tick of every timer
        EXPECT_EQ(d.GetDlgItemText(IDC_COMMAND_WORD), "G01");
        EXPECT_EQ(d.GetDlgItemText(IDC_FIELD_LETTER[0]), "X");
        EXPECT_EQ(d.GetDlgItemText(IDC_FIELD_LETTER[4]), "F");
        EXPECT_EQ(d.GetDlgItemText(IDC_FIELD_VALUE[0]), "1.50");
        EXPECT_EQ(d.GetDlgItemText(IDC_N_NUMBER), "8");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_FIELD_FLAG[0]), 1);
    });
}

TEST_F(EditProgramTest, JogButtonsHoldTheirCoil)
{
    CEditProgramDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        t::Press(d, res::jog::IDC_X_PLUS);
        EXPECT_EQ(WaitForWrites(1), std::vector<std::string>{"W coil 304 = 1"});
        t::Release(d, res::jog::IDC_X_PLUS);
        EXPECT_EQ(WaitForWrites(2), (std::vector<std::string>{"W coil 304 = 1", "W coil 304 = 0"}));
        ClearReceived();
        t::Press(d, res::jog::IDC_U_MINUS);
        t::Deactivate(d);  // the window loses activation while the button is held
        EXPECT_EQ(WaitForWrites(2), (std::vector<std::string>{"W coil 311 = 1", "W coil 311 = 0"}));
    });
}

// The 100 ms refresh reads the line in three transactions (the field block, the N number, the
// flags). A click that comes while the first is under way waits for that one only: its write
// is the next request. A button that refreshed the line meanwhile ends the interrupted
// refresh there (what it read is older than what the button's refresh showed), and a screen
// closed meanwhile reads nothing more.
TEST_F(EditProgramTest, AClickDuringTheLineRefreshWaitsForOneReadNotThree)
{
    const auto isBlockRead = [](const sim::Request& r) {
        return r.function == 3 && r.address == 258 && r.quantity == 24;
    };
    // Queues a click on `id` as soon as the controller has a new block read, which it answers
    // 300 ms late: the click comes while the read is under way. The block read's index.
    const auto clickDuringBlockRead = [&](ui::Dialog& d, int id,
                                          const std::function<bool()>& done) {
        const t::QueuedClick click(d, id);
        const std::size_t known = Received().size();
        std::size_t index = 0;
        Controller().LateResponses(300);
        std::thread input([&] {
            Controller().WaitFor(
                [&] {
                    const auto requests = Controller().Requests();
                    for (std::size_t k = known; k < requests.size(); ++k) {
                        if (isBlockRead(requests[k])) {
                            index = k;
                            return true;
                        }
                    }
                    return false;
                },
                kWaitMs);
            click.Queue();
        });
        EXPECT_TRUE(t::RunUntil(done, kWaitMs));
        input.join();
        Controller().LateResponses(-1);
        return index;
    };
    const auto lineRequests = [&](std::size_t from) {
        std::vector<std::string> lines;
        const auto requests = Received();
        for (std::size_t k = from; k < requests.size(); ++k) {
            const std::string line = testsupport::Describe(requests[k]);
            if (line == "R reg 258 x24" || line == "R reg 250 x2" || line == "R coil 64 x6" ||
                line == "W coil 15 = 1") {
                lines.push_back(line);
            }
        }
        return lines;
    };

    CEditProgramDlg dlg;
    std::size_t nextLineAt = 0;
    std::size_t returnAt = 0;
    Run(dlg, [&](ui::Dialog& d) {
        t::RunFor(300);  // the timers tick
        nextLineAt = clickDuringBlockRead(d, IDC_NEXT_LINE, [&] {
            // The button's write, its full refresh and the timer's next refresh.
            const auto lines = lineRequests(0);
            const auto write = std::find(lines.begin(), lines.end(), "W coil 15 = 1");
            return write != lines.end() && lines.end() - write >= 5;
        });
        returnAt = clickDuringBlockRead(d, IDC_RETURN, [&] { return !d.IsWindowVisible(); });
    });

    const auto requests = Received();
    ASSERT_LT(nextLineAt + 1, requests.size());
    EXPECT_EQ(testsupport::Describe(requests[nextLineAt + 1]), "W coil 15 = 1");
    const auto afterClick = lineRequests(nextLineAt);
    ASSERT_GE(afterClick.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(afterClick.begin(), afterClick.begin() + 6),
              (std::vector<std::string>{"R reg 258 x24", "W coil 15 = 1", "R reg 258 x24",
                                        "R reg 250 x2", "R coil 64 x6", "R reg 258 x24"}));
    // Closed while its block was read: nothing follows it.
    ASSERT_LT(returnAt, requests.size());
    EXPECT_TRUE(isBlockRead(requests[returnAt]));
    EXPECT_EQ(requests.size(), returnAt + 1) << testsupport::Describe(requests.back());
}

// A line saved as it was shown stays as it was: what the fields show is what goes back.
class EditProgramFileTest : public ProgramScreenTest {
protected:
    static constexpr uint16_t kEditedProgram = 7;

    void SetUp() override
    {
        ProgramScreenTest::SetUp();
        std::ofstream(Path()) << "N10 G00 X0 Y0\nN20 G01 X0.29 Y1.15 Z0.57 F100\nN30 M02\n";
        ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, kEditedProgram), ACCESS_OK);
        ASSERT_EQ(CommandWithReply(COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, sim::kDefaultEditPassword),
                  ACCESS_OK);
        ClearReceived();
    }

    std::string Path()
    {
        return Controller().FlashDir() + "/" + std::to_string(kEditedProgram) + ".nc";
    }
    std::string File()
    {
        std::ostringstream text;
        text << std::ifstream(Path()).rdbuf();
        return text.str();
    }

    // Goes to the second line, lets `edit` act on the fields, saves and returns the file.
    std::string SaveSecondLine(const std::function<void(ui::Dialog&)>& edit)
    {
        CEditProgramDlg dlg;
        Run(dlg, [&](ui::Dialog& d) {
            ASSERT_TRUE(WaitForText(d, IDC_N_NUMBER, "10"));
            t::Click(d, IDC_NEXT_LINE);
            ASSERT_TRUE(WaitForText(d, IDC_N_NUMBER, "20"));
            ASSERT_TRUE(WaitForText(d, IDC_FIELD_VALUE[0], "0.29"));
            edit(d);
            ClearReceived();
            t::Click(d, IDC_SAVE);
            ASSERT_TRUE(WaitForRequest([](const sim::Request& r) {
                return r.function == 5 && r.address == COIL_STORE_LINE;
            }));
            // The request carries the values as shown.
            const auto writes = WrittenLines();
            ASSERT_FALSE(writes.empty());
            EXPECT_EQ(writes[0].rfind("W reg 258 = 29 0 0 0 115 0 0 0 57 0 0 0 ", 0), 0u)
                << writes[0];
        });
        return File();
    }
};

TEST_F(EditProgramFileTest, SavingAnUntouchedLineKeepsIt)
{
    EXPECT_EQ(SaveSecondLine([](ui::Dialog&) {}),
              "N10 G00 X0 Y0\nN20 G01 X0.29 Y1.15 Z0.57 F100\nN30 M02\n");
}

TEST_F(EditProgramFileTest, SavingAChangedFeedKeepsTheCoordinates)
{
    EXPECT_EQ(SaveSecondLine([](ui::Dialog& d) {
                  // G01's fields: X, Y, Z, U, F.
                  ASSERT_EQ(d.GetDlgItemText(IDC_FIELD_VALUE[4]), "100.00");
                  t::TypeText(d, IDC_FIELD_VALUE[4], "200");
              }),
              "N10 G00 X0 Y0\nN20 G01 X0.29 Y1.15 Z0.57 F200\nN30 M02\n");
}

}  // namespace
