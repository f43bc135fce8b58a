/*
 * Moves one number between an edit field and a member; derived prompts supply their own template.
 */
#include "app/dlgpassword.h"

#include "res/passworddlg.h"

CPasswordDlg::CPasswordDlg() : CPasswordDlg(res::kPasswordDialog) {}

CPasswordDlg::CPasswordDlg(const ui::DialogTemplate& tmpl) : ui::Dialog(tmpl) {}

bool CPasswordDlg::DoDataExchange(bool save)
{
    return ExchangeInt(res::password_dlg::IDC_PASSWORD, m_nPassword, save);
}
