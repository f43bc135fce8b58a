#include "screens/dlgudisk.h"

#include "res/updown_load.h"

CUpDownLoadDlg::CUpDownLoadDlg() : ui::Dialog(res::kUpDownLoadDialog) {}

bool CUpDownLoadDlg::OnInitDialog() { return ui::Dialog::OnInitDialog(); }

void CUpDownLoadDlg::OnTimer(int timerId) { ui::Dialog::OnTimer(timerId); }
