// G-code File Setting: the settings the controller keeps for one program file, the array
// and the file's own origin, which the screen follows while it is open.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

class CGcodeFileSettingDlg : public ui::Dialog {
public:
    CGcodeFileSettingDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

private:
    void OnPosition();
    void OnSave();
    void WriteOrigin();

    static constexpr int kAxes = 4;
    int32_t m_origin[kAxes] = {};  // coordinates last shown, 0.01 mm
};
