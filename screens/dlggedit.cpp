#include "screens/dlggedit.h"

#include "res/edit_program.h"

CEditProgramDlg::CEditProgramDlg() : ui::Dialog(res::kEditProgramDialog) {}

bool CEditProgramDlg::OnInitDialog() { return ui::Dialog::OnInitDialog(); }

void CEditProgramDlg::OnTimer(int timerId) { ui::Dialog::OnTimer(timerId); }

void CEditProgramDlg::RefreshEditedLine(bool) {}
