#include "params/dlgset.h"

#include "link/access.h"
#include "link/cleanread.h"
#include "link/registermap.h"
#include "params/autobackup.h"
#include "params/paramchanges.h"
#include "params/fieldtext.h"
#include "params/parameterimage.h"
#include "res/parameter_setting.h"

namespace {
constexpr const char* kTitle = "Parameter Setting";
constexpr const char* kSavingTitle = "Parameter Settings: Saving...";
}  // namespace

CParameterSettingDlg::CParameterSettingDlg() : ui::Dialog(res::kParameterSettingDialog)
{
    using namespace res::parameter_setting;
    OnCommand(IDC_FACTORY_SETTING, &CParameterSettingDlg::OnFactorySetting);
    OnCommand(IDC_SAVE, &CParameterSettingDlg::OnSave);
}

bool CParameterSettingDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    SetFieldForms(*this, UserParameterFields());
    m_readClean = ReadParametersClean(ReadUserParameters);
    NoteParameterSet(ParameterSet::User);
    ShowFields(*this, UserParameterFields());
    return true;  // the focus goes to the first control, "Back"
}

// The controller restores its default values; only the Velocity group is read again, the
// other rows keep what they show and the next save sends them.
void CParameterSettingDlg::OnFactorySetting()
{
    WriteCoil(COIL_RESTORE_DEFAULT_PARAMS, 1);
    m_readClean = ReadParametersClean(ReadVelocityParameters) && m_readClean;
    ShowFields(*this, VelocityParameterFields());
}

void CParameterSettingDlg::OnSave()
{
    if (!m_readClean) {
        MessageBox(LINK_NOISY_MESSAGE);
        return;
    }
    if (!CheckFields(*this, UserParameterFields()))
        return;  // nothing is sent
    SetWindowText(kSavingTitle);
    StoreBeforeSave(ParameterSet::User);
    TakeFields(*this, UserParameterFields());
    WriteUserParameters();
    WriteCoil(COIL_END_USER_SAVE, 1);
    WriteCoil(COIL_END_USER_SAVE_2, 1);
    if (g_connected)
        TellSavedFields(ParameterSet::User, kTitle);
    NoteParameterSet(ParameterSet::User);
    SetWindowText(kTitle);
}
