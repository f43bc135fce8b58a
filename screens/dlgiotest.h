// The I/O Status screen: shows the digital inputs and switches the 28 general outputs.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog.h"

class CIoStatusDlg : public ui::Dialog {
public:
    CIoStatusDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

    // The click handler of every output box: read the coil, write the other value, read
    // it again and show what the controller reports.
    void OnToggleOutput(int controlId, uint16_t coil);

private:
    void RefreshOutputs();
};
