#include "screens/dlgauto.h"

#include "link/access.h"
#include "res/auto_process.h"
#include "screens/edittext.h"

namespace {

using namespace res::auto_process;

// Window timers and their periods.
constexpr int kStatusTimer = 1;
constexpr int kStatusPeriodMs = 600;
constexpr int kCounterTimer = 2;
constexpr int kCounterPeriodMs = 800;
constexpr int kLineTimer = 3;
constexpr int kLinePeriodMs = 1000;

// Command coils and registers.
constexpr uint16_t kCoilRun = 0;
constexpr uint16_t kCoilStop = 1;
constexpr uint16_t kCoilPause = 2;
constexpr uint16_t kCoilNtRun = 3;
constexpr uint16_t kCoilHome = 12;
constexpr uint8_t kCommand = 1;
constexpr uint16_t kRegLoopCount = 408;       // 32 bits
constexpr uint16_t kRegProgramNumber = 410;   // 16 bits
constexpr uint16_t kRegStopReason = 411;      // 32 bits
constexpr uint16_t kRegProcessed = 432;       // 32 bits
constexpr uint16_t kRegLoopsDone = 434;       // 32 bits
constexpr uint16_t kRegLineNumber = 444;      // 32 bits
constexpr uint16_t kRegTotalLines = 446;      // 32 bits
constexpr uint16_t kRegLineText = 312;        // 16 registers, 32 characters
constexpr uint16_t kLineTextRegisters = 16;

struct Entry {
    uint32_t value;
    const char* text;
};

constexpr Entry kStates[] = {
    {1, " Standby"}, {3, " Running"},      {4, " Manual"}, {5, " Pause"},
    {6, " Edit Program"}, {7, " Config"}, {8, " Test "}, {9, " View"},
    {10, " USB Disk"}, {11, " Teaching"},
};
constexpr const char* kOtherState = " Other";

constexpr const char* kNormalStop = "Normal Stop";
constexpr uint32_t kStopTwinOffset = 2000;  // 2000 + k reads as k
constexpr const char* kStopReasons[] = {
    "Immediate Stop Input",
    "End Limit Input",
    "Wrong G-code type",
    "Can not start when hold the START ",
    "Error Loop",
    "Error in sub-program",
    "N line not found",
    "Unsupported G-code type",
    "Unnormal File Ending",
    "Exceed soft limit",
    "Eror parameter",
    "Error in multi-task",
    "End by user",
    "Error file",
    "Error file No.",
    "Servo alarm input",
};
constexpr uint32_t kStopReasonCount = sizeof kStopReasons / sizeof kStopReasons[0];
constexpr const char* kOtherStop = "Other";

// Register text: character 2k in the low byte of register k, 2k + 1 in its high byte;
// the text ends at the first NUL or after the last register.
std::string RegisterText(const uint16_t* regs, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count * 2; ++i) {
        const auto c = static_cast<char>(i % 2 == 0 ? regs[i / 2] & 0xFF : regs[i / 2] >> 8);
        if (c == '\0') {
            break;
        }
        text += c;
    }
    return text;
}

}  // namespace

const char* StateText(uint16_t state) {
    for (const Entry& entry : kStates) {
        if (entry.value == state) {
            return entry.text;
        }
    }
    return kOtherState;
}

const char* StopReasonText(uint32_t reason) {
    if (reason == 0) {
        return kNormalStop;
    }
    const uint32_t code = reason > kStopTwinOffset ? reason - kStopTwinOffset : reason;
    if (code >= 1 && code <= kStopReasonCount) {
        return kStopReasons[code - 1];
    }
    return kOtherStop;
}

std::string FormatCoordinates(const int32_t positions[4]) {
    static constexpr const char* kAxes[] = {"X:", " Y:", " Z:", " U:"};
    std::string line;
    for (int axis = 0; axis < 4; ++axis) {
        std::string number = FormatFixed2(positions[axis] / 100.0);
        if (number.size() < 7) {
            number.append(7 - number.size(), ' ');
        }
        line += kAxes[axis];
        line += number;
    }
    return line;
}

CAutoProcessDlg::CAutoProcessDlg() : ui::Dialog(res::kAutoProcessDialog) {
    OnCommand(IDC_RUN, &CAutoProcessDlg::OnRun);
    OnCommand(IDC_NT_RUN, &CAutoProcessDlg::OnNtRun);
    OnCommand(IDC_PAUSE, &CAutoProcessDlg::OnPause);
    OnCommand(IDC_STOP, &CAutoProcessDlg::OnStop);
    OnCommand(IDC_HOME, &CAutoProcessDlg::OnHome);
    OnCommand(IDC_CHANGE_FILE, &CAutoProcessDlg::OnChangeFile);
    OnCommand(IDC_UPDATE_LOOP_COUNTS, &CAutoProcessDlg::OnUpdateLoopCounts);
}

bool CAutoProcessDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    SetTimer(kStatusTimer, kStatusPeriodMs);
    SetTimer(kCounterTimer, kCounterPeriodMs);
    SetTimer(kLineTimer, kLinePeriodMs);
    return true;
}

void CAutoProcessDlg::OnTimer(int timerId) {
    if (timerId == kStatusTimer) {
        RefreshStatus();
    } else if (timerId == kCounterTimer) {
        RefreshCounters();
    } else {
        RefreshLine();
    }
    ui::Dialog::OnTimer(timerId);
}

void CAutoProcessDlg::RefreshStatus() {
    PollAxisPositions();  // keeps the last positions when it fails
    SetDlgItemText(IDC_COORDINATES, FormatCoordinates(g_axisPositions));
    const auto reason = static_cast<uint32_t>(ReadRegister32(kRegStopReason));
    SetDlgItemText(IDC_STATE, StateText(g_status));
    SetDlgItemText(IDC_STOP_MODE, StopReasonText(reason));
}

void CAutoProcessDlg::RefreshCounters() {
    SetEditInt(*this, IDC_CURRENT_FILE, ReadRegister(kRegProgramNumber));
    SetEditInt(*this, IDC_LOOPS_DONE, ReadRegister32(kRegLoopsDone));
    SetEditInt(*this, IDC_LOOP_COUNT, ReadRegister32(kRegLoopCount));
    SetEditInt(*this, IDC_TOTAL_LINES, ReadRegister32(kRegTotalLines));
    SetEditInt(*this, IDC_PROCESSED, ReadRegister32(kRegProcessed));
}

void CAutoProcessDlg::RefreshLine() {
    SetEditInt(*this, IDC_LINE_NUMBER, ReadRegister32(kRegLineNumber));
    uint16_t regs[kLineTextRegisters] = {};
    if (ReadRegisters(kRegLineText, kLineTextRegisters, regs) == ACCESS_OK) {
        SetDlgItemText(IDC_LINE_TEXT, RegisterText(regs, kLineTextRegisters));
    }  // a failed read keeps the text shown before
}

void CAutoProcessDlg::OnRun() { WriteCoil(kCoilRun, kCommand); }
void CAutoProcessDlg::OnNtRun() { WriteCoil(kCoilNtRun, kCommand); }
void CAutoProcessDlg::OnPause() { WriteCoil(kCoilPause, kCommand); }
void CAutoProcessDlg::OnStop() { WriteCoil(kCoilStop, kCommand); }
void CAutoProcessDlg::OnHome() { WriteCoil(kCoilHome, kCommand); }

void CAutoProcessDlg::OnChangeFile() {
    WriteRegister(kRegProgramNumber, static_cast<uint16_t>(GetEditInt(*this, IDC_NEW_FILE)));
}

void CAutoProcessDlg::OnUpdateLoopCounts() {
    WriteRegister32(kRegLoopCount, GetEditInt(*this, IDC_NEW_LOOP_COUNT));
}
