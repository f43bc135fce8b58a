// The Factory Settings screen: shows, edits and saves the factory parameter set, and has the
// controller copy it to or load it from its USB disk.
#pragma once

#include "ui/dialog.h"

class CFactorySettingsDlg : public ui::Dialog {
public:
    CFactorySettingsDlg();

    bool OnInitDialog() override;

private:
    void OnSave();
    void OnDownloadToUsb();
    void OnLoadFromUsb();

    // The values shown came from a clean read (see link/cleanread.h); else Save refuses.
    bool m_readClean = true;
};
