// The Manual Process screen: jogs the axes, sends them to typed targets, homes and stops.
#pragma once

#include "screens/jog.h"

class CManualProcessDlg : public JogDialog {
public:
    CManualProcessDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

    void OnPosition();
    void OnHome();
    void OnStop();
};
