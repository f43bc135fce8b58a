// The main window against the simulated controller: connecting, the title, the state,
// warning and firmware lines, the gate of every screen button, both stages of "Factory
// Settings", deleting a program, and closing. What the controller received is read back
// from the simulator's log.
#include "app/brevikdlg.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dlgproxy.h"
#include "link/access.h"
#include "link/registermap.h"
#include "res/aboutdlg.h"
#include "res/deletewarningdlg.h"
#include "res/maindlg.h"
#include "res/passworddlg.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"

namespace {

namespace ut = ui::testing;
using namespace res::main_dlg;
using res::password_dlg::IDC_PASSWORD;
using Lines = std::vector<std::string>;

constexpr int kWaitMs = 15000;  // generous: the machine may be loaded
// The tests for "nothing is sent any more" rest on this length: were it shorter than a timer
// period, the idle checks would pass even with a timer still running.
constexpr int kQuietMs = 2500;  // longer than both timer periods and a transaction time-out

constexpr int32_t kParamPassword = sim::kDefaultParameterPassword;
constexpr int32_t kFactoryPassword = sim::kDefaultFactoryPassword;
constexpr int32_t kEditPassword = sim::kDefaultEditPassword;
// Must differ from the three passwords above, or the refusal tests would be accepted. The factory
// cases type the same value as the literal "9".
constexpr int32_t kWrongPassword = 9;

// Screen dialogs, by resource number.
constexpr int IDD_PARAMETER_SETTING = 129;
constexpr int IDD_UP_DOWN_LOAD = 131;
constexpr int IDD_AUTO_PROCESS = 132;
constexpr int IDD_MANUAL_PROCESS = 133;
constexpr int IDD_IO_STATUS = 134;
constexpr int IDD_GCODE_VIEW = 135;
constexpr int IDD_EDIT_PROGRAM = 136;
constexpr int IDD_FACTORY_SETTINGS = 137;
constexpr int IDD_GCODE_FILE_SETTING = 139;

// Starts each entry on a new line, so a list streamed into a failed check appears below the
// check's own text. An empty list gives an empty string.
std::string Join(const Lines& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

// A 32-bit value as the two register words the controller receives.
std::string Words(int32_t value)
{
    // The low word comes first. 4321 gives "4321 0" and 70000 gives "4464 1", since 70000 = 65536
    // + 4464. The cast to unsigned makes a negative value split cleanly too: -1 gives "65535
    // 65535".
    const auto u = static_cast<uint32_t>(value);
    return std::to_string(u & 0xFFFF) + " " + std::to_string(u >> 16);
}

// The log line of the command argument, which is written before the coil that triggers the
// command. The text must match the simulator's log exactly, because the tests compare whole lines.
std::string EnterLine(int32_t value)
{
    return "W reg 394 = " + Words(value);
}
std::string CoilLine(uint16_t coil)
{
    return "W coil " + std::to_string(coil) + " = 1";
}

// Base of the window tests. A test queues the answers for the dialogs it expects, calls RunMain()
// with the actions to take while the window is up, and compares the log, the message boxes and the
// list of started dialogs with what it expects. The assertions inside the body run in the window's
// own modal loop.
class MainWindowTest : public testsupport::ControllerTest {
protected:
    void SetUp() override
    {
        // The version is a global, so a value read by an earlier test in the same process would
        // survive into this one. The silent controller test relies on the 0 when it expects
        // "Controller firmware version:0".
        g_firmwareVersion = 0;  // as at process start: nothing read yet
        ControllerTest::SetUp();
    }

    // Runs the main window; `body` acts while it runs, then it is closed with "Exit".
    // Runs of other dialogs are answered by the steps given with Then() beforehand.
    void RunMain(const std::function<void(CBrevikDlg&)>& body)
    {
        // Has to be registered before DoModal(), which returns only when the window has ended.
        // That also makes the captured references sound: the step runs before RunMain() returns,
        // while `body` still exists. A body may end the window itself, hence the check before
        // "Exit" is clicked.
        script_.On(res::IDD_MAIN, [&](ui::Dialog&) {
            body(*dlg_);
            if (dlg_->IsRunning())
                ut::Click(*dlg_, IDC_EXIT);
        });
        // Kept in the fixture rather than on the stack, so that scripted steps of other dialogs
        // can reach the main window through dlg_ and a test can still examine it after RunMain().
        dlg_ = std::make_unique<CBrevikDlg>();
        dlg_->DoModal();
        EXPECT_TRUE(script_.Problems().empty()) << Join(script_.Problems());
    }

    ut::ModalScript& Script() { return script_; }
    ut::MessageBoxRecorder& Messages() { return messages_; }

    // Every write the controller received, restricted to the items a gate or "Clear"
    // writes: the program number, the command argument and the command coils.
    Lines GateWrites() const
    {
        // The blank at the end of each prefix keeps numbers apart: "W coil 23 " does not match a
        // line for coil 230. No prefix is the start of another, so a line is copied at most once.
        static const std::set<std::string> kPrefixes = {
            "W reg 249 ", "W reg 394 ", "W coil 23 ", "W coil 50 ", "W coil 51 ",
            "W coil 52 ", "W coil 53 ", "W coil 54 ", "W coil 55 ", "W coil 56 ",
            "W coil 58 ", "W coil 59 ", "W coil 333 "};
        Lines out;
        for (const std::string& line : WrittenLines()) {
            for (const std::string& p : kPrefixes) {
                // rfind with position 0 can match only at the start of the line.
                if (line.rfind(p, 0) == 0)
                    out.push_back(line);
            }
        }
        return out;
    }

    // Waits until the main window is connected and its timers have run once.
    static void WaitConnected(CBrevikDlg& d)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The title is
        // compared without waiting, so the connect must already be over when this is called.
        ASSERT_EQ(d.GetWindowText(), kTitleConnected);
        // "Ready" is the text the state line has before the first poll. The warning line is not
        // watched here, so a test that depends on it waits for its text separately.
        ASSERT_TRUE(ut::RunUntil([&] { return d.GetDlgItemText(IDC_STATE) != "Ready"; }, kWaitMs));
    }

    // Requests received while the window sits for kQuietMs.
    Lines ReceivedWhileIdle()
    {
        // The log is emptied first, so requests from before the call don't count. RunFor keeps the
        // event loop going, which lets a timer that is still active fire and be noticed.
        ClearReceived();
        ut::RunFor(kQuietMs);
        return ReceivedLines();
    }

    // Members are destroyed in reverse order, so the window goes first, while the script and the
    // message box recorder still exist.
    ut::ModalScript script_;
    ut::MessageBoxRecorder messages_;
    std::unique_ptr<CBrevikDlg> dlg_;
};

// ---- No device behind COM1 ----------------------------------------------------------------

class NoDeviceTest : public MainWindowTest {
protected:
    // Leaves the simulator out at the start. A test can bring it up later with StartController().
    bool StartWithController() override { return false; }
};

struct ButtonMessage {
    int button;
    const char* message;
};

// The texts are compared character for character, and they come in two forms, with and without the
// exclamation mark. A button whose wording changes needs its row changed too.
const ButtonMessage kNotConnected[] = {
    {IDC_EDIT_PROGRAM, "Not connect to controller!"},
    {IDC_VIEW, "Not connect to controller!"},
    {IDC_PAR_SETTINGS, "Not connect to controller!"},
    {IDC_AUTO_PROCESS, "Not connect to controller!"},
    {IDC_MANUAL_PROCESS, "Not connect to controller"},
    {IDC_UP_DOWN_LOAD, "Not connect to controller"},
    {IDC_IO_STATUS, "Not connect to controller!"},
    {IDC_FACTORY_SETTINGS, "Not connect to controller"},
    {IDC_ATTRIBUTE, "Not connect to controller"},
    {IDC_CLEAR, "Not connect to controller"},
};

// The one message box at the start comes from the window's own attempt to connect, made before the
// body runs.
TEST_F(NoDeviceTest, StartsUnconnectedWithoutTimersAndEveryButtonRefuses)
{
    RunMain([&](CBrevikDlg& d) {
        EXPECT_EQ(Messages().Texts(), Lines{"Error opening serial port!"});
        EXPECT_EQ(Messages().Captions(), Lines{ui::AppName()});
        EXPECT_EQ(d.GetWindowText(), kTitleUnconnected);
        EXPECT_EQ(d.GetDlgItemText(IDC_PROGRAM_NUMBER), "1");
        EXPECT_EQ(d.GetDlgItemText(IDC_COM_PORT), "1");

        // No timer runs: a state poll would have found the link down and said so.
        ut::RunFor(kQuietMs);
        EXPECT_EQ(d.GetWindowText(), kTitleUnconnected);
        EXPECT_EQ(d.GetDlgItemText(IDC_STATE), "Ready");
        EXPECT_EQ(d.GetDlgItemText(IDC_WARNING), "Alarm: None");
        EXPECT_EQ(d.GetDlgItemText(IDC_FIRMWARE), "Firmware Version:");

        for (const ButtonMessage& b : kNotConnected) {
            // Cleared for each button, so the comparison sees only the box raised by this click,
            // and a second box would fail it.
            Messages().Clear();
            ut::Click(d, b.button);
            EXPECT_EQ(Messages().Texts(), Lines{b.message}) << "button " << b.button;
        }
    });
    EXPECT_EQ(Script().Started(), std::vector<int>{res::IDD_MAIN});  // no prompt, no screen
}

TEST_F(NoDeviceTest, ConnectSucceedsOnceTheControllerIsThere)
{
    RunMain([&](CBrevikDlg& d) {
        // The window is already open and unconnected here. The port field still holds "1", so
        // Connect tries the same port that failed at the start.
        StartController();
        ut::Click(d, IDC_CONNECT);
        EXPECT_EQ(d.GetWindowText(), kTitleConnected);
        EXPECT_EQ(d.GetDlgItemText(IDC_FIRMWARE), "Controller firmware version:103");
    });
}

// ---- Connecting ---------------------------------------------------------------------------

TEST_F(MainWindowTest, ConnectsAtStartAndPollsStateAndWarnings)
{
    // Both coils are set before the window opens. The warning line shows the lowest one, so "Input
    // Error" (400) is expected rather than "File not found" (403).
    Controller().RaiseWarning(COIL_WARN_FILE_NOT_FOUND, true);
    Controller().RaiseWarning(COIL_WARN_INPUT_ERROR, true);
    RunMain([&](CBrevikDlg& d) {
        EXPECT_TRUE(Messages().Texts().empty());
        EXPECT_EQ(d.GetWindowText(), kTitleConnected);
        EXPECT_EQ(d.GetDlgItemText(IDC_FIRMWARE), "Controller firmware version:103");
        const Lines first = ReceivedLines();
        // Guards the two index accesses below. On failure it leaves only the body, and RunMain()
        // still closes the window.
        ASSERT_GE(first.size(), 2u);
        // Connecting reads the state register first and the two registers of the firmware version
        // second. The state read is the test of the link: when it goes unanswered, the version is
        // not asked for.
        EXPECT_EQ(first[0], "R reg 415 x1");
        EXPECT_EQ(first[1], "R reg 448 x2");

        EXPECT_TRUE(
            ut::RunUntil([&] { return d.GetDlgItemText(IDC_STATE) == " Standby"; }, kWaitMs));
        EXPECT_TRUE(ut::RunUntil(
            [&] { return d.GetDlgItemText(IDC_WARNING) == "Warning: Input Error"; }, kWaitMs));
        Controller().RaiseWarning(COIL_WARN_FILE_NOT_FOUND, false);
        Controller().RaiseWarning(COIL_WARN_INPUT_ERROR, false);
        EXPECT_TRUE(ut::RunUntil([&] { return d.GetDlgItemText(IDC_WARNING) == "Warning: None"; },
                                 kWaitMs));

        // Both timers poll: the state register and the ten warning coils.
        const Lines idle = ReceivedWhileIdle();
        // Searched for anywhere in the log, because the two timers run independently and the order
        // of their requests is not fixed.
        EXPECT_NE(std::find(idle.begin(), idle.end(), "R reg 415 x1"), idle.end());
        EXPECT_NE(std::find(idle.begin(), idle.end(), "R coil 399 x10"), idle.end());
    });
}

class SilentControllerTest : public MainWindowTest {
protected:
    sim::Options MakeOptions() override
    {
        sim::Options options = MainWindowTest::MakeOptions();
        // The port opens but no request is answered, unlike in NoDeviceTest, where opening itself
        // fails. That is why this test expects the "connect fail" title and no message box.
        options.silent = true;
        return options;
    }
};

TEST_F(SilentControllerTest, ConnectFailsAfterTheFirstPollAndStartsNoTimer)
{
    RunMain([&](CBrevikDlg& d) {
        EXPECT_TRUE(Messages().Texts().empty());
        EXPECT_EQ(d.GetWindowText(), kTitleConnectFail);
        EXPECT_EQ(d.GetDlgItemText(IDC_FIRMWARE), "Controller firmware version:0");
        EXPECT_EQ(ReceivedLines(), Lines{"R reg 415 x1"});  // the version poll is skipped
        EXPECT_EQ(ReceivedWhileIdle(), Lines{});
        EXPECT_EQ(d.GetDlgItemText(IDC_STATE), "Ready");
    });
}

TEST_F(MainWindowTest, LinkLostLaterIsFoundByTheStateTimerWhichStopsBothTimers)
{
    // Gives the warning line a text other than its default, so that the check after the loss can
    // tell "kept" from "reset".
    Controller().RaiseWarning(COIL_WARN_SERVO_ERROR, true);
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        ASSERT_TRUE(ut::RunUntil(
            [&] { return d.GetDlgItemText(IDC_WARNING) == "Warning: Servo Error"; }, kWaitMs));
        Controller().SetSilent(true);
        ASSERT_TRUE(ut::RunUntil([&] { return d.GetWindowText() == kTitleConnectFail; }, kWaitMs));
        // Lets events still pending after the title change run before the other lines are read.
        ut::RunFor(100);
        EXPECT_EQ(d.GetDlgItemText(IDC_STATE), " ");
        EXPECT_EQ(d.GetDlgItemText(IDC_FIRMWARE), "Controller firmware version:");
        EXPECT_EQ(d.GetDlgItemText(IDC_WARNING), "Warning: Servo Error");  // kept
        // One empty log proves both timers stopped: either one still running would have sent a
        // request within kQuietMs.
        EXPECT_EQ(ReceivedWhileIdle(), Lines{});

        // Connect again once the controller answers.
        Controller().SetSilent(false);
        ut::Click(d, IDC_CONNECT);
        EXPECT_EQ(d.GetWindowText(), kTitleConnected);
        EXPECT_EQ(d.GetDlgItemText(IDC_FIRMWARE), "Controller firmware version:103");
    });
}

// The port in use is closed before the new one is tried: a Connect that fails leaves no
// link, and the next state poll says so instead of keeping "Connect successfully" over
// frozen values.
TEST_F(MainWindowTest, PortThatCannotOpenShowsConnectFailAtTheNextPoll)
{
    // Prepares an entry for COM2 that cannot be opened, while COM1 keeps its working controller.
    BlockComPort(2);
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        ut::PasteText(d, IDC_COM_PORT, "2");
        ut::Click(d, IDC_CONNECT);
        EXPECT_EQ(Messages().Texts(), Lines{"Error opening serial port!"});
        // The link is already marked down right after the click, but the title changes only when
        // the state timer next polls, so the next check has to wait for it.
        EXPECT_EQ(g_connected, 0);
        ASSERT_TRUE(ut::RunUntil([&] { return d.GetWindowText() == kTitleConnectFail; }, kWaitMs));
        EXPECT_EQ(d.GetDlgItemText(IDC_STATE), " ");
        EXPECT_EQ(ReceivedWhileIdle(), Lines{});

        // An empty field is port 0, which does not open either.
        Messages().Clear();
        ut::PasteText(d, IDC_COM_PORT, "");
        ut::Click(d, IDC_CONNECT);
        EXPECT_EQ(Messages().Texts(), Lines{"Error opening serial port!"});

        ut::PasteText(d, IDC_COM_PORT, "1");
        ut::Click(d, IDC_CONNECT);
        WaitConnected(d);
    });
}

TEST_F(MainWindowTest, TimersKeepRunningWhileAScreenIsShown)
{
    // Filled in by the screen's step and compared after RunMain(). If the screen never opened, it
    // stays empty and the comparison fails.
    std::string warningSeen;
    Script().On(IDD_IO_STATUS, [&](ui::Dialog& screen) {
        Controller().RaiseWarning(COIL_WARN_SOFT_LIMIT, true);
        // The wait pumps events from inside the screen's nested modal loop, so the text can only
        // change if the main window's timer still fires there. The main window is reached through
        // dlg_, because the step is handed the screen.
        ut::RunUntil([&] { return dlg_->GetDlgItemText(IDC_WARNING) == "Warning: Soft Limit"; },
                     kWaitMs);
        warningSeen = dlg_->GetDlgItemText(IDC_WARNING);
        screen.EndDialog(ui::IDCANCEL);
    });
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        // Makes sure the line reads "None" before the screen opens, so the later text must come
        // from a poll made while the screen is up.
        ASSERT_TRUE(ut::RunUntil([&] { return d.GetDlgItemText(IDC_WARNING) == "Warning: None"; },
                                 kWaitMs));
        ut::Click(d, IDC_IO_STATUS);
    });
    EXPECT_EQ(warningSeen, "Warning: Soft Limit");
}

// ---- State and warning texts --------------------------------------------------------------

TEST(MainWindowTexts, StateTexts)
{
    // The blanks belong to the texts, including the one at the end of " Test ". Values without a
    // text of their own (0, 2, 12 and the 16-bit maximum) fall back to " Other".
    const std::pair<uint16_t, const char*> cases[] = {
        {0, " Other"},     {1, " Standby"},      {2, " Other"},  {3, " Running"},   {4, " Manual"},
        {5, " Pause"},     {6, " Edit program"}, {7, " Config"}, {8, " Test "},     {9, " View"},
        {10, " USB Disk"}, {11, " Teaching"},    {12, " Other"}, {65535, " Other"},
    };
    for (const auto& [state, text] : cases)
        EXPECT_EQ(MainStateText(state), text) << state;
}

TEST(MainWindowTexts, WarningTextIsTheLowestSetCoil)
{
    struct Case {
        std::vector<uint16_t> coils;
        const char* text;
    };
    // Coil 408 is among the ten that are polled but has no text, so alone it gives "None". The
    // last row lists its coils out of order to show that the position of the bit decides, not the
    // order of setting.
    const Case cases[] = {
        {{}, "Warning: None"},
        {{399}, "Warning: Soft Limit"},
        {{400}, "Warning: Input Error"},
        {{401}, "Waring: Hardware Limit"},
        {{402}, "Warning: Servo Error"},
        {{403}, "Warning: File not found"},
        {{404}, "Warning: Error when running G-code"},
        {{405}, "Warning: Try to fix but fail"},
        {{406}, "Warning: Try to fix but fail"},
        {{407}, "Warning: Try to fix but fail"},
        {{408}, "Warning: None"},
        {{400, 403}, "Warning: Input Error"},
        {{407, 408}, "Warning: Try to fix but fail"},
        {{404, 399, 408}, "Warning: Soft Limit"},
    };
    for (const Case& c : cases) {
        uint8_t bits[2] = {0, 0};
        for (uint16_t coil : c.coils) {
            // Packs the coils as a read returns them, lowest coil in the lowest bit. With the
            // block starting at 399, coil 404 is k = 5 and sets 0x20 in bits[0], while 408 is k =
            // 9 and sets 0x02 in bits[1].
            const int k = coil - COIL_WARNINGS;
            bits[k / 8] = static_cast<uint8_t>(bits[k / 8] | (1 << (k % 8)));
        }
        EXPECT_EQ(MainWarningText(bits), c.text) << ::testing::PrintToString(c.coils);
    }
}

// ---- The screen gates ---------------------------------------------------------------------

struct GateCase {
    const char* name;
    int button;
    int32_t password;  // 0: the button asks for none
    // True when the button writes the program number field to register 249 before its enter
    // command.
    bool programNumber;
    uint16_t coil;
    const char* failure;  // "" when the button shows none
    int screen;
};

// One row for each button that opens its screen after a single enter command. "Factory Settings"
// needs two and has its own table further down. A button that asks for no password sends 0 as its
// argument.
const GateCase kGates[] = {
    {"EditProgram", IDC_EDIT_PROGRAM, kEditPassword, true, COIL_ENTER_EDIT, "", IDD_EDIT_PROGRAM},
    {"View", IDC_VIEW, 0, true, COIL_ENTER_VIEW, "", IDD_GCODE_VIEW},
    {"ParSettings", IDC_PAR_SETTINGS, kParamPassword, false, COIL_ENTER_PARAMS,
     "Incorrect password", IDD_PARAMETER_SETTING},
    {"AutoProcess", IDC_AUTO_PROCESS, 0, false, COIL_ENTER_AUTO, "", IDD_AUTO_PROCESS},
    {"ManualProcess", IDC_MANUAL_PROCESS, 0, false, COIL_ENTER_MANUAL, "", IDD_MANUAL_PROCESS},
    {"UpDownLoad", IDC_UP_DOWN_LOAD, kParamPassword, false, COIL_ENTER_TRANSFER,
     "Incorrect password", IDD_UP_DOWN_LOAD},
    {"IoStatus", IDC_IO_STATUS, 0, false, COIL_ENTER_IO, "", IDD_IO_STATUS},
    {"Attribute", IDC_ATTRIBUTE, kEditPassword, true, COIL_ENTER_FILE_SETTING,
     "Incorrect Password!", IDD_GCODE_FILE_SETTING},
};

class GateTest : public MainWindowTest, public ::testing::WithParamInterface<GateCase> {
protected:
    // The writes of one gate: program number, enter command, then the leave command.
    static Lines Expected(const GateCase& g, int32_t value, const char* program)
    {
        // For View with program 1 this gives "W reg 249 = 1", "W reg 394 = 0 0", the enter coil,
        // "W reg 394 = 0 0" again and the leave coil. The order is part of the check: the argument
        // has to arrive before the coil that uses it.
        Lines lines;
        if (g.programNumber)
            lines.push_back(std::string("W reg 249 = ") + program);
        lines.push_back(EnterLine(value));
        lines.push_back(CoilLine(g.coil));
        lines.push_back(EnterLine(0));
        lines.push_back(CoilLine(COIL_LEAVE_MODE));
        return lines;
    }
};

TEST_P(GateTest, AcceptedOpensTheScreenThenLeaves)
{
    const GateCase& g = GetParam();
    if (g.password != 0) {
        Script().TypeAndOk(res::IDD_PASSWORD, IDC_PASSWORD, std::to_string(g.password));
    }
    bool enteredBeforeScreen = false;
    Script().On(g.screen, [&](ui::Dialog& screen) {
        // Read while the screen is open. The enter coil must be the last gate write at this
        // moment, which shows both that the command preceded the screen and that the leave command
        // waits until it closes.
        const Lines w = GateWrites();
        enteredBeforeScreen = !w.empty() && w.back() == CoilLine(g.coil);
        screen.EndDialog(ui::IDCANCEL);
    });
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        // Drops what connecting and polling have logged, so the comparison covers this click
        // alone. The click returns after the screen has closed, so the leave command is already in
        // the log.
        ClearReceived();
        ut::Click(d, g.button);
        EXPECT_EQ(GateWrites(), Expected(g, g.password, "1")) << Join(GateWrites());
        EXPECT_TRUE(Messages().Texts().empty());
        // The main window's timers went on while the screen was shown.
        EXPECT_EQ(d.GetWindowText(), kTitleConnected);
    });
    EXPECT_TRUE(enteredBeforeScreen);
    EXPECT_TRUE(Script().Finished());
}

// Refused by the controller: a wrong password, or (View) a program that does not exist.
class RefusedGateTest : public GateTest {};

// A separate class because its tests run for a subset of kGates only; suites are instantiated per
// class. The enter command is sent in full and answered with a refusal, and the leave command must
// follow although no screen was opened.
TEST_P(RefusedGateTest, ShowsItsMessageAndLeaves)
{
    const GateCase& g = GetParam();
    if (g.password != 0) {
        Script().TypeAndOk(res::IDD_PASSWORD, IDC_PASSWORD, std::to_string(kWrongPassword));
    }
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        if (g.programNumber)
            ut::PasteText(d, IDC_PROGRAM_NUMBER, "77");  // no such program
        ClearReceived();
        ut::Click(d, g.button);
        // The "77" matters only for gates that send a program number; Expected() ignores it for
        // the others. View has no password, so its argument stays 0 and the missing program alone
        // causes the refusal.
        EXPECT_EQ(GateWrites(), Expected(g, g.password != 0 ? kWrongPassword : 0, "77"))
            << Join(GateWrites());
        if (*g.failure != '\0') {
            EXPECT_EQ(Messages().Texts(), Lines{g.failure});
        } else {
            EXPECT_TRUE(Messages().Texts().empty());
        }
    });
    EXPECT_EQ(std::count(Script().Started().begin(), Script().Started().end(), g.screen), 0);
}

TEST_P(GateTest, LinkLostDuringTheEnterCommandIsARefusal)
{
    const GateCase& g = GetParam();
    if (g.password != 0) {
        Script().TypeAndOk(res::IDD_PASSWORD, IDC_PASSWORD, std::to_string(g.password));
    }
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        // The timers stay out of it: a poll during the prompt would find the link lost
        // before the gate does.
        d.KillTimer(kStateTimer);
        d.KillTimer(kWarningTimer);
        ClearReceived();
        // Silenced only after the window has connected, so the button passes its "not connected"
        // check and the loss hits the gate's first write.
        Controller().SetSilent(true);
        ut::Click(d, g.button);
        // The first write goes unanswered; after it nothing is sent, not even the leave.
        Lines expected;
        // Which write comes first depends on the gate: the program number where one is sent,
        // otherwise the argument. Auto Process, for example, logs just "W reg 394 = 0 0".
        if (g.programNumber) {
            expected.push_back("W reg 249 = 1");
        } else {
            expected.push_back(EnterLine(g.password));
        }
        EXPECT_EQ(GateWrites(), expected) << Join(GateWrites());
        // A lost link shows the same text as a wrong password, and nothing for the gates that have
        // no failure text.
        if (*g.failure != '\0') {
            EXPECT_EQ(Messages().Texts(), Lines{g.failure});
        } else {
            EXPECT_TRUE(Messages().Texts().empty());
        }
        EXPECT_EQ(g_connected, 0);
    });
    EXPECT_EQ(std::count(Script().Started().begin(), Script().Started().end(), g.screen), 0);
}

class PromptGateTest : public GateTest {};

TEST_P(PromptGateTest, CancelInThePromptSendsNothing)
{
    const GateCase& g = GetParam();
    Script().ClickOn(res::IDD_PASSWORD, ui::IDCANCEL);
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        ClearReceived();
        ut::Click(d, g.button);
        // Compares every write, not only the gate's items. Reads are left out, since the timers
        // keep polling during the prompt.
        EXPECT_EQ(WrittenLines(), Lines{});
    });
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(Script().Started(), (std::vector<int>{res::IDD_MAIN, res::IDD_PASSWORD}));
}

// Supplies the last part of the test's name, as in
// "Buttons/GateTest.AcceptedOpensTheScreenThenLeaves/View". GoogleTest accepts only letters,
// digits and underscores here, and the names must be unique within a suite.
std::string GateName(const ::testing::TestParamInfo<GateCase>& param)
{
    return param.param.name;
}

// Takes a plain function pointer, so only lambdas without captures can be passed. Returning a
// temporary is fine because ValuesIn copies the elements.
std::vector<GateCase> GatesWhere(bool (*pred)(const GateCase&))
{
    std::vector<GateCase> out;
    std::copy_if(std::begin(kGates), std::end(kGates), std::back_inserter(out), pred);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Buttons, GateTest, ::testing::ValuesIn(kGates), GateName);
// The controller refuses the password buttons on a wrong password and View on a missing
// program; Auto, Manual and I/O are refused only by a lost link (above).
INSTANTIATE_TEST_SUITE_P(Buttons, RefusedGateTest,
                         ::testing::ValuesIn(GatesWhere([](const GateCase& g) {
                             // Selects five rows: the four with a password, and View.
                             return g.password != 0 || g.coil == COIL_ENTER_VIEW;
                         })),
                         GateName);
INSTANTIATE_TEST_SUITE_P(
    Buttons, PromptGateTest,
    ::testing::ValuesIn(GatesWhere([](const GateCase& g) { return g.password != 0; })), GateName);

// ---- Factory Settings: two prompts, two enter commands --------------------------------------

struct FactoryCase {
    const char* name;
    const char* first;   // typed in the first prompt; null: Cancel
    const char* second;  // typed in the second prompt; null: Cancel; not reached after a refusal
    // The expected gate writes, in order, across both stages.
    Lines writes;
    Lines messages;
    // The dialogs in the order they start. Stages also uses its length to decide whether the
    // second prompt needs an answer.
    std::vector<int> started;
};

// The table below keeps pointers into these two strings, so they must live as long as it does and
// be defined above it: objects in one source file are initialized in the order they are written.
const std::string kFirst = std::to_string(kParamPassword);
const std::string kSecond = std::to_string(kFactoryPassword);

// Coil 54 carries the first password, 56 the second, and 55 leaves. Once the first enter command
// has been sent, each outcome ends with exactly one leave command, even when the second prompt is
// cancelled; cancelling the first prompt sends nothing at all.
const FactoryCase kFactoryCases[] = {
    {"CancelFirst", nullptr, nullptr, {}, {}, {res::IDD_MAIN, res::IDD_PASSWORD}},
    {"FirstRefused",
     "9",
     nullptr,
     {EnterLine(9), CoilLine(54), EnterLine(0), CoilLine(55)},
     {"Incorrect password!"},
     {res::IDD_MAIN, res::IDD_PASSWORD}},
    {"CancelSecond",
     kFirst.c_str(),
     nullptr,
     {EnterLine(kParamPassword), CoilLine(54), EnterLine(0), CoilLine(55)},
     {},
     {res::IDD_MAIN, res::IDD_PASSWORD, res::IDD_FACTORY_PASSWORD}},
    {"SecondRefused",
     kFirst.c_str(),
     "9",
     {EnterLine(kParamPassword), CoilLine(54), EnterLine(9), CoilLine(56), EnterLine(0),
      CoilLine(55)},
     {"Incorrect factory setting password!"},
     {res::IDD_MAIN, res::IDD_PASSWORD, res::IDD_FACTORY_PASSWORD}},
    {"BothAccepted",
     kFirst.c_str(),
     kSecond.c_str(),
     {EnterLine(kParamPassword), CoilLine(54), EnterLine(kFactoryPassword), CoilLine(56),
      EnterLine(0), CoilLine(55)},
     {},
     {res::IDD_MAIN, res::IDD_PASSWORD, res::IDD_FACTORY_PASSWORD, IDD_FACTORY_SETTINGS}},
};

class FactoryGateTest : public MainWindowTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryGateTest, Stages)
{
    const FactoryCase& c = GetParam();
    auto answer = [&](int prompt, const char* text) {
        if (text == nullptr) {
            Script().ClickOn(prompt, ui::IDCANCEL);
        } else {
            Script().TypeAndOk(prompt, IDC_PASSWORD, text);
        }
    };
    answer(res::IDD_PASSWORD, c.first);
    // More than two started dialogs means the second prompt is reached. Otherwise no answer is
    // queued for it.
    if (c.started.size() > 2)
        answer(res::IDD_FACTORY_PASSWORD, c.second);
    // Registered for every case, although only "BothAccepted" opens the screen. A screen opened by
    // mistake is closed at once and then shows up in the comparison of the started dialogs.
    Script().Always(IDD_FACTORY_SETTINGS, [](ui::Dialog& d) { d.EndDialog(ui::IDCANCEL); });
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        ClearReceived();
        ut::Click(d, IDC_FACTORY_SETTINGS);
        EXPECT_EQ(GateWrites(), c.writes) << Join(GateWrites());
        EXPECT_EQ(Messages().Texts(), c.messages);
    });
    EXPECT_EQ(Script().Started(), c.started);
}

INSTANTIATE_TEST_SUITE_P(Factory, FactoryGateTest, ::testing::ValuesIn(kFactoryCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- Deleting a program -------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    bool yes;
    const char* password;  // null: Cancel in the prompt
    const char* program;   // the program number field
    Lines writes;
    // Null by default, so the rows that are not refused can leave it out. When it is set, `yes`
    // and `password` play no part.
    const char* refusal = nullptr;  // the number is refused before anything is asked
};

// Deleting writes the number, the password and coil 23, with no leave command after it. 70000 does
// not fit a 16-bit register: cut to its low word it would be 4464, another program, so it must be
// refused before any write. An empty field counts as 0 and is sent.
const DeleteCase kDeleteCases[] = {
    {"No", false, nullptr, "7", {}},
    {"YesThenCancel", true, nullptr, "7", {}},
    {"Deletes", true, "4321", "7", {"W reg 249 = 7", EnterLine(4321), CoilLine(23)}},
    {"ProgramAbove65535",
     true,
     "1",
     "70000",
     {},
     "Program No: takes whole numbers from 0 to 65535."},
    {"EmptyProgram", true, "2", "", {"W reg 249 = 0", EnterLine(2), CoilLine(23)}},
};

class DeleteTest : public MainWindowTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, Flow)
{
    const DeleteCase& c = GetParam();
    // Nothing is queued for the warning or the prompt here, because neither may appear. The focus
    // check expects the cursor back in the field that has to be corrected.
    if (c.refusal != nullptr) {
        RunMain([&](CBrevikDlg& d) {
            WaitConnected(d);
            ut::PasteText(d, IDC_PROGRAM_NUMBER, c.program);
            ClearReceived();
            ut::Click(d, IDC_CLEAR);
            EXPECT_EQ(WrittenLines(), c.writes) << Join(WrittenLines());
            EXPECT_EQ(Messages().Texts(), Lines{c.refusal});
            EXPECT_EQ(d.GetFocusId(), IDC_PROGRAM_NUMBER);
        });
        EXPECT_EQ(Script().Started(), std::vector<int>{res::IDD_MAIN});  // no warning, no prompt
        return;
    }
    Script().ClickOn(res::IDD_DELETE_WARNING,
                     c.yes ? res::delete_warning_dlg::IDC_YES : res::delete_warning_dlg::IDC_NO);
    // The prompt comes only after "Yes", so its answer is queued only then.
    if (c.yes) {
        if (c.password == nullptr) {
            Script().ClickOn(res::IDD_PASSWORD, ui::IDCANCEL);
        } else {
            Script().TypeAndOk(res::IDD_PASSWORD, IDC_PASSWORD, c.password);
        }
    }
    RunMain([&](CBrevikDlg& d) {
        WaitConnected(d);
        ut::PasteText(d, IDC_PROGRAM_NUMBER, c.program);
        ClearReceived();
        ut::Click(d, IDC_CLEAR);
        // Compared with all writes rather than GateWrites(), so a stray write to any other
        // register or coil fails the test as well.
        EXPECT_EQ(WrittenLines(), c.writes) << Join(WrittenLines());
        EXPECT_TRUE(Messages().Texts().empty());
    });
    EXPECT_TRUE(Script().Finished());
}

INSTANTIATE_TEST_SUITE_P(Clear, DeleteTest, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- Closing and the About box --------------------------------------------------------------

TEST_F(MainWindowTest, WhileAClientHoldsThePanelClosingOnlyHides)
{
    CBrevikDlgAutoProxy proxy;
    RunMain([&](CBrevikDlg& d) {
        // Ties the window and the proxy together by hand, in both directions, as a client holding
        // the panel would have them.
        d.m_pAutoProxy = &proxy;
        proxy.m_pDialog = &d;
        ClearReceived();
        // The unary plus turns each lambda into a plain function pointer. Without it the three
        // would have different types and could not share one braced list.
        for (auto close : {+[](ui::Dialog& w) { ut::Click(w, IDC_EXIT); },
                           +[](ui::Dialog& w) { ut::PressEscape(w); },
                           +[](ui::Dialog& w) { ut::CloseBox(w); }}) {
            // Each way of closing hides the window, so it is shown again to make the next
            // visibility check mean something.
            d.ShowWindow(true);
            close(d);
            EXPECT_TRUE(d.IsRunning());
            EXPECT_FALSE(d.IsWindowVisible());
        }
        EXPECT_EQ(GateWrites(), Lines{});  // no leave command at exit either
        // Needed for the test to end: with the proxy still attached, the "Exit" that RunMain()
        // clicks would only hide the window and DoModal() would not return.
        d.m_pAutoProxy = nullptr;
        d.ShowWindow(true);
    });
    EXPECT_FALSE(dlg_->IsRunning());
    dlg_->m_pAutoProxy = &proxy;  // still attached when the window object goes away
    // Destroyed here on purpose, while the local proxy still exists. The window must clear the
    // proxy's pointer to it, or the proxy would be left pointing at a destroyed window.
    dlg_.reset();
    EXPECT_EQ(proxy.m_pDialog, nullptr);
}

TEST_F(MainWindowTest, AboutFromF1AndTheContextMenu)
{
    // Two answers for the same dialog, one for each time it is opened.
    Script().ClickOn(res::IDD_ABOUTBOX, ui::IDOK).ClickOn(res::IDD_ABOUTBOX, ui::IDOK);
    RunMain([&](CBrevikDlg& d) {
        ut::PressKey(d, ut::Key::F1);
        ut::ContextMenuAbout(d);
    });
    EXPECT_EQ(Script().Started(),
              (std::vector<int>{res::IDD_MAIN, res::IDD_ABOUTBOX, res::IDD_ABOUTBOX}));
}

}  // namespace
