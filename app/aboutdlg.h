// The About box, opened from the main window's context menu and F1.
#pragma once

#include "ui/dialog.h"

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg();
};
