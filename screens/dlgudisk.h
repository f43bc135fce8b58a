// Upload and Download: copies program files between a USB disk plugged into the controller
// and its flash. The controller does the file work; the screen names the files, sets the
// command coils and shows the controller's report.
#pragma once

#include "ui/dialog.h"

class CUpDownLoadDlg : public ui::Dialog {
public:
    CUpDownLoadDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

private:
    void OnReadUsbFile();
    void OnReadFlashFile();
    void OnConnectUsbDisk();
    void OnCopyToFlash();
    void OnCopyToUsbDisk();
};
