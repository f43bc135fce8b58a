// The Parameter Setting screen: shows, edits and saves the user parameter set, and asks the
// controller to restore its default velocities.
#pragma once

#include "ui/dialog.h"

class CParameterSettingDlg : public ui::Dialog {
public:
    CParameterSettingDlg();

    bool OnInitDialog() override;

private:
    void OnFactorySetting();
    void OnSave();

    // The values shown came from a clean read (see link/cleanread.h); else Save refuses.
    bool m_readClean = true;
};
