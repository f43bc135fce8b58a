// G-code View: pages through a stored program ten lines at a time without changing it.
// The controller prints the lines into its line window; the screen shows the window and
// the line counters and sets the paging coils.
#pragma once

#include "ui/dialog.h"

class CGcodeViewDlg : public ui::Dialog {
public:
    CGcodeViewDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

private:
    void OnPreviousLine();
    void OnNextLine();
    void OnPreviousPage();
    void OnNextPage();
    void OnJump();
    void ShowWindowLines(int firstLine);
};
