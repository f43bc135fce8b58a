#include "screens/dlgiotest.h"

#include <cstdio>
#include <iterator>

#include "link/access.h"
#include "link/registermap.h"
#include "res/io_status.h"

namespace {

using namespace res::io_status;

constexpr int kInputTimer = 1;
constexpr int kInputPeriodMs = 1000;

constexpr int kInputsPerLine = 8;
constexpr uint16_t kGroupCount = 4;  // one input per axis in each group below
constexpr uint8_t kOn = 1;
constexpr uint8_t kOff = 0;
constexpr const char* kLineBreak = "\r\n";

// The axis input groups, one line each, with the format of one entry.
struct InputGroup {
    uint16_t firstCoil;
    const char* format;
};
constexpr InputGroup kGroups[] = {
    {COIL_ALARM_INPUTS, "ALM%-2d %3s  "},
    {COIL_HOME_INPUTS, "HOME%-2d%3s  "},
    {COIL_PLUS_LIMIT_INPUTS, "EL+%-2d %3s  "},
    {COIL_MINUS_LIMIT_INPUTS, "EL-%-2d %3s  "},
};

bool Bit(const uint8_t* bits, int i)
{
    return Modbus_PackedBit(bits, static_cast<uint32_t>(i)) != 0;
}

const char* Word(bool on)
{
    return on ? "On" : "Off";
}

void Append(std::string& text, const char* format, int number, bool on)
{
    char entry[32];
    std::snprintf(entry, sizeof entry, format, number, Word(on));
    text += entry;
}

}  // namespace

CIoStatusDlg::CIoStatusDlg() : ui::Dialog(res::kIoStatusDialog)
{
    for (int k = 1; k <= kOutputCount; ++k) {
        const int id = OutputId(k);
        const uint16_t coil = COIL_OUTPUT(k);
        BindCommand(id, [this, id, coil] { OnToggleOutput(id, coil); });
    }
}

bool CIoStatusDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    SetTimer(kInputTimer, kInputPeriodMs);
    RefreshOutputs();
    return true;
}

void CIoStatusDlg::OnTimer(int timerId)
{
    // Inputs 1-28, eight to a line, an empty line, then one line per axis input group.
    std::string text;
    uint8_t inputs[(COIL_INPUT_COUNT + 7) / 8] = {};
    bool complete = ReadBits(COIL_INPUTS, COIL_INPUT_COUNT, inputs) == ACCESS_OK;
    for (int i = 0; complete && i < COIL_INPUT_COUNT; ++i) {
        Append(text, "%-2d %3s ", i + 1, Bit(inputs, i));
        if ((i + 1) % kInputsPerLine == 0) {
            text += kLineBreak;
        }
    }
    text += kLineBreak;
    text += kLineBreak;
    // Between the reads the input that came meanwhile runs (a click waits for the read under
    // way, not for the rest); a screen closed there reads nothing more.
    for (std::size_t g = 0; complete && g < std::size(kGroups); ++g) {
        if (!LetInputRun())
            return;
        uint8_t bits = 0;
        complete = ReadBits(kGroups[g].firstCoil, kGroupCount, &bits) == ACCESS_OK;
        for (int i = 0; complete && i < kGroupCount; ++i) {
            Append(text, kGroups[g].format, i + 1, Bit(&bits, i));
        }
        if (g + 1 < std::size(kGroups)) {
            text += kLineBreak;
        }
    }
    if (!LetInputRun())
        return;
    RefreshOutputs();
    if (complete) {  // a failed read keeps the text shown before
        SetDlgItemText(IDC_INPUTS, text);
    }
    ui::Dialog::OnTimer(timerId);
}

void CIoStatusDlg::RefreshOutputs()
{
    uint8_t outputs[(kOutputCount + 7) / 8] = {};
    if (ReadBits(COIL_OUTPUTS, COIL_OUTPUT_COUNT, outputs) != ACCESS_OK) {
        return;  // the boxes keep what they showed
    }
    for (int k = 1; k <= kOutputCount; ++k) {
        CheckDlgButton(OutputId(k), Bit(outputs, k - 1) ? 1 : 0);
    }
}

void CIoStatusDlg::OnToggleOutput(int controlId, uint16_t coil)
{
    // The box has toggled itself on the click; it shows the controller's value instead.
    const int shownBefore = IsDlgButtonChecked(controlId) ? 0 : 1;
    WriteCoil(coil, ReadCoil(coil) == kOn ? kOff : kOn);
    uint8_t now = 0;
    if (ReadBits(coil, 1, &now) == ACCESS_OK) {
        CheckDlgButton(controlId, (now & 1) ? 1 : 0);
    } else {
        CheckDlgButton(controlId, shownBefore);  // a failed read keeps what was shown
    }
}
