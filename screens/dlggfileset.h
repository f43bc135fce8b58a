// G-code File Setting: the settings the controller keeps for one program file, its array
// and its own origin. The origin follows the controller while the screen is open.
#pragma once

#include <cstdint>

#include "link/registermap.h"
#include "screens/jog.h"

class CGcodeFileSettingDlg : public JogDialog {
public:
    CGcodeFileSettingDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

    void OnPosition();
    void OnSave();

private:
    // Reads the origin and shows what changed since it was last shown (all of it when
    // `full`); a failed read changes nothing.
    void RefreshOrigin(bool full);
    bool TakeOrigin(int32_t* origin);
    void WriteOrigin(const int32_t* origin);

    int32_t m_origin[AXIS_COUNT] = {};  // coordinates last shown, 0.01 mm
    bool m_originShown = false;
    // The values shown came from clean reads (see link/cleanread.h); else nothing is
    // written back.
    bool m_readClean = true;
    bool m_originClean = true;
};
