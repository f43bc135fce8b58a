#include "screens/dlggfileset.h"

#include "res/gcode_file_setting.h"

CGcodeFileSettingDlg::CGcodeFileSettingDlg() : ui::Dialog(res::kGcodeFileSettingDialog) {}

bool CGcodeFileSettingDlg::OnInitDialog() { return ui::Dialog::OnInitDialog(); }

void CGcodeFileSettingDlg::OnTimer(int timerId) { ui::Dialog::OnTimer(timerId); }
