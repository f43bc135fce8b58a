/*
 * Drives a running program from one screen: buttons send commands or new settings to the
 * controller, and three timers read its condition back into the controls. The two directions meet
 * only in the controller, since a button handler changes no display itself and the next timer
 * refresh shows the effect. The refreshes run at different periods and let waiting input in
 * between their reads, so a handler can run in the middle of one. The free functions turn raw
 * words and positions into text and keep no state.
 */
#include "screens/dlgauto.h"

#include "link/access.h"
#include "link/registermap.h"
#include "res/auto_process.h"
#include "screens/edittext.h"
#include "screens/typedfield.h"
#include "screens/progline.h"

namespace {

using namespace res::auto_process;

// Window timers and their periods.
constexpr int kStatusTimer = 1;
constexpr int kStatusPeriodMs = 600;
constexpr int kCounterTimer = 2;
constexpr int kCounterPeriodMs = 800;
constexpr int kLineTimer = 3;
constexpr int kLinePeriodMs = 1000;

constexpr uint8_t kCommand = 1;  // command coils are only ever set to 1

struct Entry {
    uint32_t value;
    const char* text;
};

// Searched by value, so the order of the rows does not matter; a state without a row is shown as
// kOtherState.
constexpr Entry kStates[] = {
    {STATE_STANDBY, " Standby"},   {STATE_RUNNING, " Running"},      {STATE_MANUAL, " Manual"},
    {STATE_PAUSED, " Pause"},      {STATE_EDITING, " Edit Program"}, {STATE_CONFIGURING, " Config"},
    {STATE_TEST, " Test "},        {STATE_VIEWING, " View"},         {STATE_USB_DISK, " USB Disk"},
    {STATE_TEACHING, " Teaching"},
};
constexpr const char* kOtherState = " Other";

constexpr const char* kNormalStop = "Normal Stop";
constexpr uint32_t kStopTwinOffset = 2000;  // 2000 + k reads as k
// The position carries the meaning: code k is entry k - 1, so a text inserted in the middle shifts
// the codes after it.
constexpr const char* kStopReasons[] = {
    "Immediate Stop Input", "End Limit Input",
    "Wrong G-code type",    "Can not start when hold the START ",
    "Error Loop",           "Error in sub-program",
    "N line not found",     "Unsupported G-code type",
    "Unnormal File Ending", "Exceed soft limit",
    "Eror parameter",       "Error in multi-task",
    "End by user",          "Error file",
    "Error file No.",       "Servo alarm input",
};
constexpr uint32_t kStopReasonCount = sizeof kStopReasons / sizeof kStopReasons[0];
constexpr const char* kOtherStop = "Other";

}  // namespace

const char* AutoStateText(uint16_t state)
{
    for (const Entry& entry : kStates) {
        if (entry.value == state) {
            return entry.text;
        }
    }
    return kOtherState;
}

const char* StopReasonText(uint32_t reason)
{
    if (reason == 0) {
        return kNormalStop;
    }
    // 2003 becomes 3 and reads "Wrong G-code type", the same as 3 itself. 2000 is not above the
    // offset, stays 2000 and ends as "Other"; 0 was answered before, so code - 1 below cannot
    // wrap.
    const uint32_t code = reason > kStopTwinOffset ? reason - kStopTwinOffset : reason;
    if (code >= 1 && code <= kStopReasonCount) {
        return kStopReasons[code - 1];
    }
    return kOtherStop;
}

std::string FormatCoordinates(const int32_t positions[4])
{
    static constexpr const char* kAxes[] = {"X:", " Y:", " Z:", " U:"};
    std::string line;
    for (int axis = 0; axis < 4; ++axis) {
        std::string number = FormatFixed2(positions[axis] / 100.0);
        // Padding keeps the axes in steady columns: 345 gives "3.45" and three blanks. A number of
        // seven or more characters is kept whole and pushes the rest to the right.
        if (number.size() < 7) {
            number.append(7 - number.size(), ' ');
        }
        line += kAxes[axis];
        line += number;
    }
    return line;
}

CAutoProcessDlg::CAutoProcessDlg() : ui::Dialog(res::kAutoProcessDialog)
{
    OnCommand(IDC_RUN, &CAutoProcessDlg::OnRun);
    OnCommand(IDC_NT_RUN, &CAutoProcessDlg::OnNtRun);
    OnCommand(IDC_PAUSE, &CAutoProcessDlg::OnPause);
    OnCommand(IDC_STOP, &CAutoProcessDlg::OnStop);
    OnCommand(IDC_HOME, &CAutoProcessDlg::OnHome);
    OnCommand(IDC_CHANGE_FILE, &CAutoProcessDlg::OnChangeFile);
    OnCommand(IDC_UPDATE_LOOP_COUNTS, &CAutoProcessDlg::OnUpdateLoopCounts);
}

bool CAutoProcessDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    SetTimer(kStatusTimer, kStatusPeriodMs);
    SetTimer(kCounterTimer, kCounterPeriodMs);
    SetTimer(kLineTimer, kLinePeriodMs);
    return true;
}

void CAutoProcessDlg::OnTimer(int timerId)
{
    // Ids are compared for the first two timers only; another timer added here would land in
    // RefreshLine unless it gets its own branch.
    if (timerId == kStatusTimer) {
        RefreshStatus();
    } else if (timerId == kCounterTimer) {
        RefreshCounters();
    } else {
        RefreshLine();
    }
    ui::Dialog::OnTimer(timerId);
}

// Each refresh reads several values, one transaction each; between them the input that came
// meanwhile runs (a click on Stop waits for the read under way, not for the rest), and a
// screen closed there reads nothing more.
void CAutoProcessDlg::RefreshStatus()
{
    PollAxisPositions();  // keeps the last positions when it fails
    SetDlgItemText(IDC_COORDINATES, FormatCoordinates(g_axisPositions));
    if (!LetInputRun())
        return;
    // Read before either text is set, so state and stop reason change on the screen together.
    // Taken as unsigned, a negative value becomes a very large code and shows as "Other".
    const auto reason = static_cast<uint32_t>(ReadRegister32(REG_STOP_REASON));
    SetDlgItemText(IDC_STATE, AutoStateText(g_status));
    SetDlgItemText(IDC_STOP_MODE, StopReasonText(reason));
}

void CAutoProcessDlg::RefreshCounters()
{
    SetEditInt(*this, IDC_CURRENT_FILE, ReadRegister(REG_AUTO_PROGRAM));
    if (!LetInputRun())
        return;
    SetEditInt(*this, IDC_LOOPS_DONE, ReadRegister32(REG_LOOPS_DONE));
    if (!LetInputRun())
        return;
    SetEditInt(*this, IDC_LOOP_COUNT, ReadRegister32(REG_LOOPS_TO_RUN));
    if (!LetInputRun())
        return;
    SetEditInt(*this, IDC_TOTAL_LINES, ReadRegister32(REG_RUNNING_TOTAL_LINES));
    if (!LetInputRun())
        return;
    SetEditInt(*this, IDC_PROCESSED, ReadRegister32(REG_PIECES_DONE));
}

void CAutoProcessDlg::RefreshLine()
{
    SetEditInt(*this, IDC_LINE_NUMBER, ReadRegister32(REG_EXECUTING_LINE_NUMBER));
    if (!LetInputRun())
        return;
    uint16_t regs[REG_EXECUTING_LINE_TEXT_COUNT] = {};
    // The text goes to the control only after a good read, so the zeros that fill the buffer are
    // not shown as an empty line.
    if (ReadRegisters(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, regs) == ACCESS_OK) {
        SetDlgItemText(IDC_LINE_TEXT,
                       RegisterTextToString(regs, REG_EXECUTING_LINE_TEXT_COUNT, TEXT_LINE_CHARS));
    }  // a failed read keeps the text shown before
}

void CAutoProcessDlg::OnRun()
{
    WriteCoil(COIL_RUN, kCommand);
}
void CAutoProcessDlg::OnNtRun()
{
    WriteCoil(COIL_NT_RUN, kCommand);
}
void CAutoProcessDlg::OnPause()
{
    WriteCoil(COIL_PAUSE, kCommand);
}
void CAutoProcessDlg::OnStop()
{
    WriteCoil(COIL_STOP, kCommand);
}
void CAutoProcessDlg::OnHome()
{
    WriteCoil(COIL_HOME, kCommand);
}

void CAutoProcessDlg::OnChangeFile()
{
    int32_t number = 0;
    // The number comes from its own input field, not from the one RefreshCounters rewrites, so a
    // refresh does not disturb typing. The Uint16 form matches the 16-bit register, which the
    // narrowing cast below relies on.
    if (!TakeTypedValue(*this, {IDC_NEW_FILE, FormOf(ValueWidth::Uint16, false), "Change File"},
                        &number)) {
        return;
    }
    WriteRegister(REG_AUTO_PROGRAM, static_cast<uint16_t>(number));
}

void CAutoProcessDlg::OnUpdateLoopCounts()
{
    int32_t loops = 0;
    // A refused entry leaves the loop count in the controller as it was. The Int32 form matches
    // the 32-bit register pair written below.
    if (!TakeTypedValue(
            *this, {IDC_NEW_LOOP_COUNT, FormOf(ValueWidth::Int32, false), "Update Loop Counts"},
            &loops)) {
        return;
    }
    WriteRegister32(REG_LOOPS_TO_RUN, loops);
}
