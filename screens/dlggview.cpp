/*
 * Mirrors the controller's paged program view: one timer refreshes the current line number and two
 * more each copy half of the ten-line text window into the controls. The buttons change no text
 * themselves. They only send commands, and the moved window appears when the half-window timers
 * next read it. The halves are separate reads, so just after a page change one can briefly show
 * the new page while the other still shows the old.
 */
#include "screens/dlggview.h"

#include "link/access.h"
#include "link/registermap.h"
#include "res/gcode_view.h"
#include "screens/edittext.h"
#include "screens/typedfield.h"
#include "screens/progline.h"

namespace {

using namespace res::gcode_view;

constexpr int kCurrentLineTimer = 1;
constexpr int kCurrentLinePeriodMs = 280;
constexpr int kUpperHalfTimer = 2;  // window lines 0 to 4
constexpr int kUpperHalfPeriodMs = 230;
constexpr int kLowerHalfTimer = 3;  // window lines 5 to 9
constexpr int kLowerHalfPeriodMs = 250;
// Serves both as the number of lines per read and as the first line of the lower half, so the
// window needs an even line count for the two halves to cover it.
constexpr int kHalfLines = REG_LINE_WINDOW_LINES / 2;

constexpr uint8_t kCommand = 1;

}  // namespace

CGcodeViewDlg::CGcodeViewDlg() : ui::Dialog(res::kGcodeViewDialog)
{
    OnCommand(IDC_PREVIOUS_LINE, &CGcodeViewDlg::OnPreviousLine);
    OnCommand(IDC_NEXT_LINE, &CGcodeViewDlg::OnNextLine);
    OnCommand(IDC_PREVIOUS_PAGE, &CGcodeViewDlg::OnPreviousPage);
    OnCommand(IDC_NEXT_PAGE, &CGcodeViewDlg::OnNextPage);
    OnCommand(IDC_JUMP, &CGcodeViewDlg::OnJump);
}

bool CGcodeViewDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    // The program number and the line count are read once, here.
    SetEditInt(*this, IDC_PROGRAM, ReadRegister(REG_PROGRAM_NUMBER));
    SetEditInt(*this, IDC_TOTAL_LINES, ReadRegister32(REG_TOTAL_LINES));
    // No window text is fetched here, so the lines first appear when the half-window timers fire,
    // about a quarter of a second after opening.
    SetTimer(kCurrentLineTimer, kCurrentLinePeriodMs);
    SetTimer(kUpperHalfTimer, kUpperHalfPeriodMs);
    SetTimer(kLowerHalfTimer, kLowerHalfPeriodMs);
    return true;
}

void CGcodeViewDlg::OnTimer(int timerId)
{
    if (timerId == kCurrentLineTimer) {
        SetEditInt(*this, IDC_CURRENT_LINE, ReadRegister32(REG_CURRENT_LINE));
    } else if (timerId == kUpperHalfTimer) {
        ShowWindowLines(0);
    } else {
        // Any id other than the first two lands here, so a further timer needs its own branch
        // above.
        ShowWindowLines(kHalfLines);
    }
    ui::Dialog::OnTimer(timerId);
}

// Shows five window lines from `firstLine` on; a failed read keeps the texts shown before.
void CGcodeViewDlg::ShowWindowLines(int firstLine)
{
    // One read fetches all five lines, so this product must stay within the 125 registers a single
    // holding-register read may ask for.
    constexpr int kRegs = kHalfLines * REG_LINE_WINDOW_LINE_COUNT;
    uint16_t regs[kRegs] = {};
    if (ReadRegisters(REG_LINE_WINDOW_LINE(firstLine), kRegs, regs) != ACCESS_OK) {
        return;
    }
    for (int j = 0; j < kHalfLines; ++j) {
        SetDlgItemText(IDC_LINE(firstLine + j),
                       RegisterTextToString(regs + j * REG_LINE_WINDOW_LINE_COUNT,
                                            REG_LINE_WINDOW_LINE_COUNT, WINDOW_LINE_SHOWN_CHARS));
    }
}

void CGcodeViewDlg::OnPreviousLine()
{
    WriteCoil(COIL_PREVIOUS_LINE, kCommand);
}
void CGcodeViewDlg::OnNextLine()
{
    WriteCoil(COIL_NEXT_LINE, kCommand);
}
void CGcodeViewDlg::OnPreviousPage()
{
    WriteCoil(COIL_PREVIOUS_PAGE, kCommand);
}
void CGcodeViewDlg::OnNextPage()
{
    WriteCoil(COIL_NEXT_PAGE, kCommand);
}

void CGcodeViewDlg::OnJump()
{
    int32_t line = 0;
    if (!TakeTypedValue(*this, {IDC_JUMP_LINE, FormOf(ValueWidth::Int32, false), "Jump to Line"},
                        &line)) {
        return;
    }
    // The target goes out before the coil; the other way round, the controller could act on the
    // line number left by an earlier jump.
    WriteRegister32(REG_JUMP_LINE, line);
    WriteCoil(COIL_JUMP_TO_LINE, kCommand);
}
