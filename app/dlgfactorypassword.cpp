/*
 * Runs the inherited number prompt on a second dialog template.
 */
#include "app/dlgfactorypassword.h"

#include "res/passworddlg.h"

CFactoryPasswordDlg::CFactoryPasswordDlg() : CPasswordDlg(res::kFactoryPasswordDialog) {}
