#include "app/brevikdlg.h"

#include <cstdint>

#include "app/aboutdlg.h"
#include "app/backupmenu.h"
#include "app/delconfirm.h"
#include "app/dlgfactorypassword.h"
#include "app/dlgpassword.h"
#include "app/dlgproxy.h"
#include "link/access.h"
#include "link/registermap.h"
#include "params/dlgfactoryset.h"
#include "params/dlgset.h"
#include "res/icons.h"
#include "res/maindlg.h"
#include "res/strings.h"
#include "screens/dlgauto.h"
#include "screens/dlggedit.h"
#include "screens/dlggfileset.h"
#include "screens/jog.h"
#include "screens/dlggview.h"
#include "screens/dlgiotest.h"
#include "screens/dlgmanual.h"
#include "screens/dlgudisk.h"
#include "screens/edittext.h"
#include "app/historydlg.h"
#include "history/recorder.h"
#include "screens/typedfield.h"
#include "telemetry/telemetry.h"

using namespace res::main_dlg;

// The window menu's entries of this window: each command its own.
static_assert(kMenuHistory != kMenuPosition && kMenuHistory != kMenuExportPrograms &&
              kMenuPosition != kMenuExportPrograms && kMenuHistory != kMenuBackUpMachine &&
              kMenuHistory != kMenuRestoreParameters && kMenuPosition != kMenuBackUpMachine &&
              kMenuPosition != kMenuRestoreParameters);

namespace {

constexpr std::size_t kComPortChars = 8;  // characters of the COM field read
constexpr int32_t kNoArgument = 0;        // value of an enter command without password
constexpr uint8_t kCoilOn = 1;            // command coils are only ever set

constexpr const char* kFirmwarePrefix = "Controller firmware version:";
constexpr const char* kOpenFailed = "Error opening serial port!";
constexpr const char* kNotConnected = "Not connect to controller!";
constexpr const char* kNotConnectedShort = "Not connect to controller";

struct StateName {
    uint16_t state;
    const char* text;
};
constexpr StateName kStateNames[] = {
    {STATE_STANDBY, " Standby"},   {STATE_RUNNING, " Running"},      {STATE_MANUAL, " Manual"},
    {STATE_PAUSED, " Pause"},      {STATE_EDITING, " Edit program"}, {STATE_CONFIGURING, " Config"},
    {STATE_TEST, " Test "},        {STATE_VIEWING, " View"},         {STATE_USB_DISK, " USB Disk"},
    {STATE_TEACHING, " Teaching"},
};
constexpr const char* kStateOther = " Other";

// Warning texts by coil; the lowest set coil of the block is shown.
struct WarningName {
    uint16_t coil;
    const char* text;
};
constexpr WarningName kWarningNames[] = {
    {COIL_WARN_SOFT_LIMIT, "Warning: Soft Limit"},
    {COIL_WARN_INPUT_ERROR, "Warning: Input Error"},
    {COIL_WARN_HARDWARE_LIMIT, "Waring: Hardware Limit"},
    {COIL_WARN_SERVO_ERROR, "Warning: Servo Error"},
    {COIL_WARN_FILE_NOT_FOUND, "Warning: File not found"},
    {COIL_WARN_GCODE_ERROR, "Warning: Error when running G-code"},
    {COIL_WARN_REPAIR_FAILED_1, "Warning: Try to fix but fail"},
    {COIL_WARN_REPAIR_FAILED_2, "Warning: Try to fix but fail"},
    {COIL_WARN_REPAIR_FAILED_3, "Warning: Try to fix but fail"},
    {COIL_WARN_OTHER, "Warning: None"},
};
constexpr const char* kWarningNone = "Warning: None";

template <class Screen>
void RunScreen()
{
    Screen screen;
    screen.DoModal();
}

}  // namespace

std::string MainStateText(uint16_t state)
{
    for (const StateName& name : kStateNames) {
        if (name.state == state)
            return name.text;
    }
    return kStateOther;
}

std::string MainWarningText(const uint8_t bits[2])
{
    for (const WarningName& name : kWarningNames) {
        const int bit = name.coil - COIL_WARNINGS;
        if (Modbus_PackedBit(bits, static_cast<uint32_t>(bit)) != 0)
            return name.text;
    }
    return kWarningNone;
}

// One button that opens a screen: what it says when there is no connection, whether it asks
// for a password and sends the program number first, its enter command and its failure
// message.
struct ScreenGate {
    const char* notConnected;
    bool prompt;
    bool programNumber;
    uint16_t coil;
    uint16_t reply;
    const char* failure;  // null: none
    void (*run)();        // runs the screen modally
};

namespace {

constexpr ScreenGate kEditProgramGate{kNotConnected,
                                      true,
                                      true,
                                      COIL_ENTER_EDIT,
                                      REPLY_EDIT_ENTERED,
                                      nullptr,
                                      RunScreen<CEditProgramDlg>};
constexpr ScreenGate kViewGate{
    kNotConnected,           false, true, COIL_ENTER_VIEW, REPLY_VIEW_ENTERED, nullptr,
    RunScreen<CGcodeViewDlg>};
constexpr ScreenGate kParSettingsGate{kNotConnected,
                                      true,
                                      false,
                                      COIL_ENTER_PARAMS,
                                      REPLY_PARAMS_ENTERED,
                                      "Incorrect password",
                                      RunScreen<CParameterSettingDlg>};
constexpr ScreenGate kAutoProcessGate{kNotConnected,
                                      false,
                                      false,
                                      COIL_ENTER_AUTO,
                                      REPLY_AUTO_ENTERED,
                                      nullptr,
                                      RunScreen<CAutoProcessDlg>};
constexpr ScreenGate kManualProcessGate{
    kNotConnectedShort,          false, false, COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED, nullptr,
    RunScreen<CManualProcessDlg>};
constexpr ScreenGate kUpDownLoadGate{kNotConnectedShort,
                                     true,
                                     false,
                                     COIL_ENTER_TRANSFER,
                                     REPLY_TRANSFER_ENTERED,
                                     "Incorrect password",
                                     RunScreen<CUpDownLoadDlg>};
constexpr ScreenGate kIoStatusGate{
    kNotConnected, false, false, COIL_ENTER_IO, REPLY_IO_ENTERED, nullptr, RunScreen<CIoStatusDlg>};
constexpr ScreenGate kAttributeGate{kNotConnectedShort,
                                    true,
                                    true,
                                    COIL_ENTER_FILE_SETTING,
                                    REPLY_FILE_SETTING_ENTERED,
                                    "Incorrect Password!",
                                    RunScreen<CGcodeFileSettingDlg>};

// "Factory Settings": the parameter password first, then the factory password.
constexpr const char* kFactoryNotConnected = kNotConnectedShort;
constexpr const char* kFactoryFirstFailure = "Incorrect password!";
constexpr const char* kFactorySecondFailure = "Incorrect factory setting password!";

}  // namespace

CBrevikDlg::CBrevikDlg() : ui::Dialog(res::kMainDialog), m_hIcon(&res::kAppIcon)
{
    OnCommand(IDC_CONNECT, &CBrevikDlg::OnConnect);
    OnCommand(IDC_EDIT_PROGRAM, &CBrevikDlg::OnEditProgram);
    OnCommand(IDC_VIEW, &CBrevikDlg::OnView);
    OnCommand(IDC_PAR_SETTINGS, &CBrevikDlg::OnParSettings);
    OnCommand(IDC_AUTO_PROCESS, &CBrevikDlg::OnAutoProcess);
    OnCommand(IDC_MANUAL_PROCESS, &CBrevikDlg::OnManualProcess);
    OnCommand(IDC_UP_DOWN_LOAD, &CBrevikDlg::OnUpDownLoad);
    OnCommand(IDC_IO_STATUS, &CBrevikDlg::OnIoStatus);
    OnCommand(IDC_FACTORY_SETTINGS, &CBrevikDlg::OnFactorySettings);
    OnCommand(IDC_ATTRIBUTE, &CBrevikDlg::OnAttribute);
    OnCommand(IDC_CLEAR, &CBrevikDlg::OnClear);
}

// No leave command is sent at exit.
CBrevikDlg::~CBrevikDlg()
{
    if (m_pAutoProxy != nullptr)
        m_pAutoProxy->m_pDialog = nullptr;
    CloseControllerLink();
}

bool CBrevikDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    const std::string about = ui::LoadString(res::IDS_ABOUTBOX);
    if (!about.empty())
        EnableAboutEntry(about);
    AddBackupMenuEntries(*this);
    AddMenuEntry(kMenuHistory, "History...");
    AddMenuEntry(kMenuPosition, kMenuPositionText);
    SetIcon(*m_hIcon);
    SetDlgItemText(IDC_PROGRAM_NUMBER, "1");
    SetDlgItemText(IDC_COM_PORT, "1");
    SetWindowText(kTitleUnconnected);
    InitControllerLink();
    OnConnect();  // the panel tries COM1 at every start
    return true;
}

// While an automation client holds the panel, closing only hides the window.
bool CBrevikDlg::CanExit()
{
    if (m_pAutoProxy != nullptr) {
        ShowWindow(false);
        return false;
    }
    return true;
}

void CBrevikDlg::OnOK()
{
    if (CanExit())
        ui::Dialog::OnOK();
}

void CBrevikDlg::OnCancel()
{
    if (CanExit())
        ui::Dialog::OnCancel();
}

void CBrevikDlg::OnClose()
{
    if (CanExit())
        ui::Dialog::OnClose();
}

void CBrevikDlg::OnAbout()
{
    CAboutDlg about;
    about.DoModal();
}

// The backup entries of the window menu run with the polls stopped, so that nothing else
// talks to the controller while the sets and programs travel.
void CBrevikDlg::OnMenuCommand(int command)
{
    if (command == kMenuHistory) {  // reads the file only: the polls go on
        ShowHistory(*this);
        return;
    }
    if (command == kMenuPosition) {  // only reads: opens with or without the link
        ShowPosition();
        return;
    }
    if (!g_connected) {
        MessageBox(kNotConnected);
        return;
    }
    KillTimer(kStateTimer);
    KillTimer(kWarningTimer);
    KillTimer(kPositionTimer);
    RunBackupMenuCommand(*this, command);
    SetTimer(kStateTimer, kStateTimerMs);
    SetTimer(kWarningTimer, kWarningTimerMs);
    if (m_position != nullptr)
        SetTimer(kPositionTimer, kPositionTimerMs);
}

void CBrevikDlg::ShowPosition()
{
    if (m_position == nullptr)
        m_position = std::make_unique<position::PositionWindow>(m_tracker);
    m_position->Show();
    SetTimer(kPositionTimer, kPositionTimerMs);
}

// Pressed again while connected, Connect closes the port and opens it anew. A port that
// cannot be opened leaves the title, the texts and the timers as they were.
void CBrevikDlg::OnConnect()
{
    const std::string text = GetDlgItemText(IDC_COM_PORT);
    const auto port =
        static_cast<uint16_t>(EditTextToInt(std::string_view(text).substr(0, kComPortChars)));
    history::NotePort(port);
    if (OpenControllerLink(port) != ACCESS_OK) {
        MessageBox(kOpenFailed, ControllerLinkOpenFailure());  // the reason below the message
        return;
    }
    SetWindowText(kTitleConnecting);
    PollStatus();
    PollFirmwareVersion();  // sends nothing when the status poll has failed
    ReleaseUnsentJogs();    // a jog let go of while the link was down must stop now
    if (g_connected) {
        SetWindowText(kTitleConnected);
        KillTimer(kStateTimer);  // nothing polls while a stopped restore is put back
        KillTimer(kWarningTimer);
        OfferStoppedRestoreAtStart(*this);
        SetTimer(kStateTimer, kStateTimerMs);
        SetTimer(kWarningTimer, kWarningTimerMs);
    } else {
        SetWindowText(kTitleConnectFail);
        KillTimer(kStateTimer);
    }
    SetDlgItemText(IDC_FIRMWARE, kFirmwarePrefix + std::to_string(g_firmwareVersion));
}

void CBrevikDlg::OnTimer(int timerId)
{
    if (timerId == kStateTimer) {
        PollStatus();
        if (!g_connected) {
            SetWindowText(kTitleConnectFail);
            SetDlgItemText(IDC_STATE, " ");
            SetDlgItemText(IDC_FIRMWARE, kFirmwarePrefix);
            KillTimer(kStateTimer);
            KillTimer(kWarningTimer);
            return;
        }
        SetDlgItemText(IDC_STATE, MainStateText(g_status));
        telemetry::ShowProgram(GetEditInt(*this, IDC_PROGRAM_NUMBER));
        history::ShowProgram(GetEditInt(*this, IDC_PROGRAM_NUMBER));
    } else if (timerId == kWarningTimer) {
        PollWarnings();
        SetDlgItemText(IDC_WARNING, MainWarningText(g_warningBits));
    } else if (timerId == kPositionTimer) {
        if (m_position == nullptr || !m_position->IsVisible()) {
            KillTimer(kPositionTimer);  // started again when the window opens
            return;
        }
        m_feed.Tick(true);
    }
}

// The typed program number (16-bit); false when it is none (the field has been refused).
bool CBrevikDlg::TakeProgramNumber(int32_t* number)
{
    return TakeTypedValue(*this,
                          {IDC_PROGRAM_NUMBER, FormOf(ValueWidth::Uint16, false),
                           TemplateCaption(Template(), IDC_PROGRAM_NUMBER)},
                          number);
}

void CBrevikDlg::WriteProgramNumber(int32_t number)
{
    WriteRegister(REG_PROGRAM_NUMBER, static_cast<uint32_t>(number));
}

// The enter command; on refusal (or a lost link) the failure message, if any, and the
// leave command.
bool CBrevikDlg::Enter(uint16_t coil, uint16_t reply, int32_t value, const char* failure)
{
    if (CommandWithReply(coil, reply, value) == ACCESS_OK)
        return true;
    if (failure != nullptr)
        MessageBox(failure);
    Leave();
    return false;
}

void CBrevikDlg::Leave()
{
    CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
}

void CBrevikDlg::RunGate(const ScreenGate& gate)
{
    if (!g_connected) {
        MessageBox(gate.notConnected);
        return;
    }
    int32_t program = 0;
    if (gate.programNumber && !TakeProgramNumber(&program))
        return;  // nothing has been sent
    int32_t value = kNoArgument;
    if (gate.prompt) {
        CPasswordDlg prompt;
        if (prompt.DoModal() != ui::IDOK)
            return;  // nothing has been sent
        value = prompt.m_nPassword;
    }
    if (gate.programNumber)
        WriteProgramNumber(program);
    if (!Enter(gate.coil, gate.reply, value, gate.failure))
        return;
    gate.run();
    Leave();
}

void CBrevikDlg::OnEditProgram()
{
    RunGate(kEditProgramGate);
}
void CBrevikDlg::OnView()
{
    RunGate(kViewGate);
}
void CBrevikDlg::OnParSettings()
{
    RunGate(kParSettingsGate);
}
void CBrevikDlg::OnAutoProcess()
{
    RunGate(kAutoProcessGate);
}
void CBrevikDlg::OnManualProcess()
{
    RunGate(kManualProcessGate);
}
void CBrevikDlg::OnUpDownLoad()
{
    RunGate(kUpDownLoadGate);
}
void CBrevikDlg::OnIoStatus()
{
    RunGate(kIoStatusGate);
}
void CBrevikDlg::OnAttribute()
{
    RunGate(kAttributeGate);
}

void CBrevikDlg::OnFactorySettings()
{
    if (!g_connected) {
        MessageBox(kFactoryNotConnected);
        return;
    }
    CPasswordDlg prompt;
    if (prompt.DoModal() != ui::IDOK)
        return;
    if (!Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, prompt.m_nPassword, kFactoryFirstFailure)) {
        return;
    }
    // The first stage was accepted: from here on every way out sends the leave command.
    CFactoryPasswordDlg factoryPrompt;
    if (factoryPrompt.DoModal() != ui::IDOK) {
        Leave();
        return;
    }
    if (!Enter(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, factoryPrompt.m_nPassword,
               kFactorySecondFailure)) {
        return;
    }
    RunScreen<CFactorySettingsDlg>();
    Leave();
}

// No reply is awaited and nothing is shown: the controller checks the password and deletes
// the program or not.
void CBrevikDlg::OnClear()
{
    if (!g_connected) {
        MessageBox(kNotConnectedShort);
        return;
    }
    int32_t program = 0;
    if (!TakeProgramNumber(&program))
        return;
    CDeleteWarningDlg warning;
    if (warning.DoModal() != ui::IDOK)
        return;
    CPasswordDlg prompt;
    if (prompt.DoModal() != ui::IDOK)
        return;
    WriteProgramNumber(program);
    WriteRegister32(REG_COMMAND_ARGUMENT, prompt.m_nPassword);
    WriteCoil(COIL_DELETE_PROGRAM, kCoilOn);
}
