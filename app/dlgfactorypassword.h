// The factory password prompt: the second stage of "Factory Settings". It behaves exactly
// like the password prompt; only its dialog differs.
#pragma once

#include "app/dlgpassword.h"

class CFactoryPasswordDlg : public CPasswordDlg {
public:
    CFactoryPasswordDlg();
};
