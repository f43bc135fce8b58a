/*
 * Shows the axis coordinates ten times a second and turns three buttons into controller commands,
 * on top of the jogging base class. A positioning move takes two steps: all the typed targets go
 * out as one register block, then a coil starts the move. Homing and stopping need no data, so
 * they set a coil only.
 */
#include "screens/dlgmanual.h"

#include <iterator>

#include "link/access.h"
#include "link/registermap.h"
#include "res/manual_process.h"
#include "screens/dlgauto.h"
#include "screens/edittext.h"
#include "screens/typedfield.h"

namespace {

using namespace res::manual_process;

constexpr int kCoordinatesTimer = 1;
constexpr int kCoordinatesPeriodMs = 100;

constexpr uint8_t kCommand = 1;  // command coils are only ever set to 1

constexpr int kTargetEdits[] = {IDC_TARGET_X, IDC_TARGET_Y, IDC_TARGET_Z, IDC_TARGET_U};

}  // namespace

CManualProcessDlg::CManualProcessDlg() : JogDialog(res::kManualProcessDialog)
{
    OnCommand(IDC_POSITION, &CManualProcessDlg::OnPosition);
    OnCommand(IDC_HOME, &CManualProcessDlg::OnHome);
    OnCommand(IDC_STOP, &CManualProcessDlg::OnStop);
}

bool CManualProcessDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    SetTimer(kCoordinatesTimer, kCoordinatesPeriodMs);
    return true;
}

void CManualProcessDlg::OnTimer(int timerId)
{
    // Polling comes before formatting, so the text shows this tick's positions and not those of
    // the tick before.
    PollAxisPositions();  // keeps the last positions when it fails
    SetDlgItemText(IDC_COORDINATES, FormatCoordinates(g_axisPositions));
    ui::Dialog::OnTimer(timerId);
}

void CManualProcessDlg::OnPosition()
{
    const ValueForm form = FormOf(ValueWidth::Int32, true);
    const TypedField fields[] = {{IDC_TARGET_X, form, "Target X"},
                                 {IDC_TARGET_Y, form, "Target Y"},
                                 {IDC_TARGET_Z, form, "Target Z"},
                                 {IDC_TARGET_U, form, "Target U"}};
    // The register loop below counts by kTargetEdits while targets is sized by fields. An axis
    // added to only one list stops the build here instead of leaving the two out of step.
    static_assert(std::size(fields) == std::size(kTargetEdits));
    int32_t targets[std::size(fields)];
    if (!TakeTypedValues(*this, fields, targets))
        return;  // nothing is sent
    uint16_t regs[2 * std::size(kTargetEdits)];
    for (std::size_t axis = 0; axis < std::size(kTargetEdits); ++axis) {
        // Going through the unsigned type keeps the two's complement bits of a negative target, so
        // -1 becomes 0xFFFFFFFF and both its registers hold 0xFFFF.
        const auto value = static_cast<uint32_t>(targets[axis]);
        // Each axis takes two registers, low word first: 70000 is 0x11170, sent as 0x1170 and then
        // 1. The block runs X, Y, Z, U in the order of the fields.
        regs[2 * axis] = static_cast<uint16_t>(value & 0xFFFF);
        regs[2 * axis + 1] = static_cast<uint16_t>(value >> 16);
    }
    WriteRegisters(REG_MANUAL_TARGET, static_cast<uint16_t>(std::size(regs)), regs);
    WriteCoil(COIL_MOVE_TO_TARGET, kCommand);  // sent even when the targets were not
}

void CManualProcessDlg::OnHome()
{
    WriteCoil(COIL_HOME, kCommand);
}
void CManualProcessDlg::OnStop()
{
    WriteCoil(COIL_STOP, kCommand);
}
