// The automation object's attachment to the main window. While a client holds the object,
// the main window hides instead of closing. Serving automation requests over the session
// bus builds on this class.
#pragma once

class CBrevikDlg;

class CBrevikDlgAutoProxy {
public:
    CBrevikDlg* m_pDialog = nullptr;  // cleared by the main window when it goes away
};
