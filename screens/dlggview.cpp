#include "screens/dlggview.h"

#include "res/gcode_view.h"

CGcodeViewDlg::CGcodeViewDlg() : ui::Dialog(res::kGcodeViewDialog) {}

bool CGcodeViewDlg::OnInitDialog() { return ui::Dialog::OnInitDialog(); }

void CGcodeViewDlg::OnTimer(int timerId) { ui::Dialog::OnTimer(timerId); }
