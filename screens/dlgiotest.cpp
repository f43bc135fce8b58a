#include "screens/dlgiotest.h"

#include <cstdio>
#include <iterator>

#include "link/access.h"
#include "res/io_status.h"

namespace {

using namespace res::io_status;

constexpr int kInputTimer = 1;
constexpr int kInputPeriodMs = 1000;

constexpr uint16_t kCoilInputs = 80;        // general inputs 1-28
constexpr uint16_t kInputCount = 28;
constexpr int kInputsPerLine = 8;
constexpr uint16_t kCoilOutputs = 128;      // general outputs 1-28: Output k is coil 127 + k
constexpr uint16_t kGroupCount = 4;         // one bit per axis in each group below
constexpr uint8_t kOn = 1;
constexpr uint8_t kOff = 0;
constexpr const char* kLineBreak = "\r\n";

// The axis input groups, one line each, with the format of one entry.
struct InputGroup {
    uint16_t firstCoil;
    const char* format;
};
constexpr InputGroup kGroups[] = {
    {112, "ALM%-2d %3s  "},   // alarm inputs
    {116, "HOME%-2d%3s  "},   // home inputs
    {120, "EL+%-2d %3s  "},   // plus end-limit inputs
    {124, "EL-%-2d %3s  "},   // minus end-limit inputs
};

uint16_t OutputCoil(int k) { return static_cast<uint16_t>(kCoilOutputs + k - 1); }

bool Bit(const uint8_t* bits, int i) { return (bits[i / 8] >> (i % 8)) & 1; }

const char* Word(bool on) { return on ? "On" : "Off"; }

void Append(std::string& text, const char* format, int number, bool on) {
    char entry[32];
    std::snprintf(entry, sizeof entry, format, number, Word(on));
    text += entry;
}

}  // namespace

CIoStatusDlg::CIoStatusDlg() : ui::Dialog(res::kIoStatusDialog) {
    for (int k = 1; k <= kOutputCount; ++k) {
        const int id = OutputId(k);
        const uint16_t coil = OutputCoil(k);
        BindCommand(id, [this, id, coil] { OnToggleOutput(id, coil); });
    }
}

bool CIoStatusDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    SetTimer(kInputTimer, kInputPeriodMs);
    RefreshOutputs();
    return true;
}

void CIoStatusDlg::OnTimer(int timerId) {
    // Inputs 1-28, eight to a line, an empty line, then one line per axis input group.
    std::string text;
    uint8_t inputs[(kInputCount + 7) / 8] = {};
    bool complete = ReadBits(kCoilInputs, kInputCount, inputs) == ACCESS_OK;
    for (int i = 0; complete && i < kInputCount; ++i) {
        Append(text, "%-2d %3s ", i + 1, Bit(inputs, i));
        if ((i + 1) % kInputsPerLine == 0) {
            text += kLineBreak;
        }
    }
    text += kLineBreak;
    text += kLineBreak;
    for (std::size_t g = 0; complete && g < std::size(kGroups); ++g) {
        uint8_t bits = 0;
        complete = ReadBits(kGroups[g].firstCoil, kGroupCount, &bits) == ACCESS_OK;
        for (int i = 0; complete && i < kGroupCount; ++i) {
            Append(text, kGroups[g].format, i + 1, Bit(&bits, i));
        }
        if (g + 1 < std::size(kGroups)) {
            text += kLineBreak;
        }
    }
    RefreshOutputs();
    if (complete) {  // a failed read keeps the text shown before
        SetDlgItemText(IDC_INPUTS, text);
    }
    ui::Dialog::OnTimer(timerId);
}

void CIoStatusDlg::RefreshOutputs() {
    uint8_t outputs[(kOutputCount + 7) / 8] = {};
    if (ReadBits(kCoilOutputs, kOutputCount, outputs) != ACCESS_OK) {
        return;  // the boxes keep what they showed
    }
    for (int k = 1; k <= kOutputCount; ++k) {
        CheckDlgButton(OutputId(k), Bit(outputs, k - 1) ? 1 : 0);
    }
}

void CIoStatusDlg::OnToggleOutput(int controlId, uint16_t coil) {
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
