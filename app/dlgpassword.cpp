#include "app/dlgpassword.h"

#include "res/passworddlg.h"

CPasswordDlg::CPasswordDlg() : CPasswordDlg(res::kPasswordDialog) {}

CPasswordDlg::CPasswordDlg(const ui::DialogTemplate& tmpl) : ui::Dialog(tmpl) {}

bool CPasswordDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    ExchangeInt(res::password_dlg::IDC_PASSWORD, m_nPassword, false);
    return true;
}

// A refused entry keeps the prompt open; the exchange has shown its message and put the
// focus back into the field.
void CPasswordDlg::OnOK() {
    if (!ExchangeInt(res::password_dlg::IDC_PASSWORD, m_nPassword, true)) return;
    ui::Dialog::OnOK();
}
