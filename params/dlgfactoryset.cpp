#include "params/dlgfactoryset.h"

#include "res/factory_settings.h"

CFactorySettingsDlg::CFactorySettingsDlg() : ui::Dialog(res::kFactorySettingsDialog) {
    using namespace res::factory_settings;
    OnCommand(IDC_SAVE, &CFactorySettingsDlg::OnSave);
    OnCommand(IDC_DOWNLOAD_TO_USB, &CFactorySettingsDlg::OnDownloadToUsb);
    OnCommand(IDC_LOAD_FROM_USB, &CFactorySettingsDlg::OnLoadFromUsb);
}

bool CFactorySettingsDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    return true;
}

void CFactorySettingsDlg::OnSave() {}

void CFactorySettingsDlg::OnDownloadToUsb() {}

void CFactorySettingsDlg::OnLoadFromUsb() {}
