// The question asked before a program is deleted: "Yes" ends the run with IDOK, "No", Esc
// and the close box with IDCANCEL.
#pragma once

#include "ui/dialog.h"

class CDeleteWarningDlg : public ui::Dialog {
public:
    CDeleteWarningDlg();
};
