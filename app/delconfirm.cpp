/*
 * Puts the delete question on screen from its resource template; the base dialog does the rest.
 */
#include "app/delconfirm.h"

#include "res/deletewarningdlg.h"

CDeleteWarningDlg::CDeleteWarningDlg() : ui::Dialog(res::kDeleteWarningDialog) {}
