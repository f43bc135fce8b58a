#include "params/dlgset.h"

#include "res/parameter_setting.h"

CParameterSettingDlg::CParameterSettingDlg() : ui::Dialog(res::kParameterSettingDialog) {
    using namespace res::parameter_setting;
    OnCommand(IDC_FACTORY_SETTING, &CParameterSettingDlg::OnFactorySetting);
    OnCommand(IDC_SAVE, &CParameterSettingDlg::OnSave);
}

bool CParameterSettingDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    return true;
}

void CParameterSettingDlg::OnFactorySetting() {}

void CParameterSettingDlg::OnSave() {}
