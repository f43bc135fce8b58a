/*
 * Carries the factory set between the controller, the shared parameter image and the controls.
 * Opening the screen and loading from USB read the set into the image, note it and show it; saving
 * takes the controls into the image and writes it out. The latest read decides whether saving is
 * allowed.
 */
#include "params/dlgfactoryset.h"

#include "link/access.h"
#include "link/cleanread.h"
#include "link/registermap.h"
#include "params/autobackup.h"
#include "params/paramchanges.h"
#include "params/fieldtext.h"
#include "params/parameterimage.h"
#include "res/factory_settings.h"

namespace {
constexpr const char* kTitle = "Factory Settings";
constexpr const char* kSavingTitle = "厂商设置-保存中...";
constexpr const char* kSavedTitle = "厂商设置";
constexpr const char* kRereadingTitle = "Factory settings: Rereading again...";
}  // namespace

CFactorySettingsDlg::CFactorySettingsDlg() : ui::Dialog(res::kFactorySettingsDialog)
{
    using namespace res::factory_settings;
    OnCommand(IDC_SAVE, &CFactorySettingsDlg::OnSave);
    OnCommand(IDC_DOWNLOAD_TO_USB, &CFactorySettingsDlg::OnDownloadToUsb);
    OnCommand(IDC_LOAD_FROM_USB, &CFactorySettingsDlg::OnLoadFromUsb);
}

bool CFactorySettingsDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    SetFieldForms(*this, FactoryParameterFields());
    m_readClean = ReadParametersClean(ReadFactoryParameters);
    NoteParameterSet(ParameterSet::Factory);
    ShowFields(*this, FactoryParameterFields());
    return true;  // the focus goes to the first control, "Back"
}

// After a save the title stays the Chinese one; only a load brings back "Factory Settings".
void CFactorySettingsDlg::OnSave()
{
    // Kept fields have no control, so a save would send back whatever a noisy read left in the
    // image.
    if (!m_readClean) {
        MessageBox(LINK_NOISY_MESSAGE);
        return;
    }
    if (!CheckFields(*this, FactoryParameterFields()))
        return;  // nothing is sent
    SetWindowText(kSavingTitle);
    // The image still holds the values from before the edits here; TakeFields overwrites them.
    StoreBeforeSave(ParameterSet::Factory);
    TakeFields(*this, FactoryParameterFields());
    WriteFactoryParameters();
    WriteCoil(COIL_END_FACTORY_SAVE, 1);
    // Compares the image with the noted one, so it has to run before NoteParameterSet replaces
    // that.
    if (g_connected)
        TellSavedFields(ParameterSet::Factory, kTitle);
    NoteParameterSet(ParameterSet::Factory);
    SetWindowText(kSavedTitle);
}

void CFactorySettingsDlg::OnDownloadToUsb()
{
    WriteCoil(COIL_FACTORY_TO_USB, 1);
}

void CFactorySettingsDlg::OnLoadFromUsb()
{
    WriteCoil(COIL_FACTORY_FROM_USB, 1);
    SetWindowText(kRereadingTitle);
    // The whole set is read again, so a clean load lifts the refusal left by a noisy opening.
    m_readClean = ReadParametersClean(ReadFactoryParameters);
    NoteParameterSet(ParameterSet::Factory);
    ShowFields(*this, FactoryParameterFields());
    SetWindowText(kTitle);
}
