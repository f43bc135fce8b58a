// The password prompt: collects the number that the main window passes to the controller.
// The panel never checks a password itself; the controller's reply decides.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

class CPasswordDlg : public ui::Dialog {
public:
    CPasswordDlg();

    int32_t m_nPassword = 0;  // the number typed; valid after a run that ended with IDOK

protected:
    explicit CPasswordDlg(const ui::DialogTemplate& tmpl);

    // Edit 1010 <-> m_nPassword with the framework's integer exchange: filled when the
    // prompt opens, read (or refused, keeping the prompt open) on OK.
    bool DoDataExchange(bool save) override;
};
