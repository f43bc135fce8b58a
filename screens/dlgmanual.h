// The Manual Process screen: jogs the axes, sends them to typed targets, homes and stops.
#pragma once

#include "screens/jog.h"
#include "ui/dialog.h"

class CManualProcessDlg : public ui::Dialog {
public:
    CManualProcessDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;
    bool PreTranslateMessage(const ui::Message& msg) override;
    void OnCaptureLost(int controlId) override;
    void OnActivate(bool active) override;
    void OnShow(bool shown) override;
    void OnDestroy() override;

    void OnPosition();
    void OnHome();
    void OnStop();

private:
    JogButtons m_jog;
};
