// render-dialogs OUTDIR: shows every dialog of the panel against the simulated controller
// (in this process, on a pseudo-terminal linked as COM1) and saves each window as a PNG.
// Each screen is entered as the main window enters it, left to poll for a moment, then
// drawn and closed. Runs on Qt's offscreen platform unless the environment names another.
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>
#include <string>

#include "app/aboutdlg.h"
#include "app/brevikdlg.h"
#include "app/delconfirm.h"
#include "app/dlgfactorypassword.h"
#include "app/dlgpassword.h"
#include "link/access.h"
#include "link/registermap.h"
#include "params/dlgfactoryset.h"
#include "params/dlgset.h"
#include "res/icons.h"
#include "res/strings.h"
#include "screens/dlgauto.h"
#include "screens/dlggedit.h"
#include "screens/dlggfileset.h"
#include "screens/dlggview.h"
#include "screens/dlgiotest.h"
#include "screens/dlgmanual.h"
#include "screens/dlgudisk.h"
#include "sim/simulator.h"
#include "ui/app.h"
#include "ui/dialog.h"
#include "ui/window.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSettleMs = 1500;      // long enough for every screen's slowest timer
constexpr int kMainSettleMs = 3000;  // the main window connects and polls first
constexpr uint16_t kProgram = 1;     // a sample program of the simulator
constexpr int32_t kNoPassword = 0;

// Runs `dlg` modally, saves its window after `settleMs` and closes it.
bool Shoot(ui::Dialog& dlg, const fs::path& file, int settleMs)
{
    bool saved = false;
    QTimer::singleShot(settleMs, [&] {
        if (ui::DialogWindow* w = dlg.Window()) {
            saved = w->grab().save(QString::fromStdString(file.string()));
        }
        dlg.EndDialog(ui::IDCANCEL);
    });
    dlg.DoModal();
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.c_str());
    return saved;
}

struct Screen {
    const char* file;
    uint16_t enterCoil;  // 0: no mode to enter
    uint16_t reply;
    int32_t password;
    std::function<std::unique_ptr<ui::Dialog>()> make;
    std::function<void()> prepare = nullptr;  // after entering, before the screen opens
};

constexpr int32_t kShownLine = 6;  // a sample line with a few address fields

// The flash side's report on a program that exists.
void LookUpFlashProgram()
{
    WriteRegister(REG_FLASH_FILE_NUMBER, kProgram);
    WriteCoil(COIL_LOOK_UP_FLASH_FILE, 1);
}

// The line editor's cursor on a line worth showing.
void JumpToShownLine()
{
    WriteRegister32(REG_JUMP_LINE, kShownLine);
    WriteCoil(COIL_JUMP_TO_LINE, 1);
}

// Enters the screen's mode as the main window does; where the password the controller wants
// is not known, the simulator's documented passwords are tried in turn.
bool Enter(const Screen& s)
{
    const int32_t candidates[] = {s.password, sim::kDefaultEditPassword,
                                  sim::kDefaultParameterPassword, sim::kDefaultFactoryPassword};
    for (int32_t password : candidates) {
        if (CommandWithReply(s.enterCoil, s.reply, password) == ACCESS_OK)
            return true;
        if (!g_connected)
            return false;
        if (s.password == kNoPassword)
            return false;
    }
    return false;
}

// A few outputs on, so the picture shows "on" beside "off".
void SwitchSomeOutputsOn()
{
    for (const int k : {2, 5, 9, 16})
        WriteCoil(COIL_OUTPUT(k), 1);
}

template <class D>
std::unique_ptr<ui::Dialog> Make()
{
    return std::make_unique<D>();
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path out = argc > 1 ? argv[1] : "dialogs";
    fs::create_directories(out);

    ui::Application application(argc, argv);
    ui::SetAppName("brevik");
    res::RegisterStrings();
    res::RegisterIcons();

    const fs::path comDir =
        fs::temp_directory_path() / ("brevik-render-" + std::to_string(getpid()));
    fs::create_directories(comDir);
    setenv("BREVIK_COM_DIR", comDir.c_str(), 1);
    sim::Options options;
    options.linkPath = (comDir / "COM1").string();
    sim::Simulator controller(options);
    std::string error;
    if (!controller.Start(&error)) {
        std::fprintf(stderr, "render-dialogs: %s\n", error.c_str());
        return 1;
    }

    bool ok = true;
    InitControllerLink();
    if (OpenControllerLink(1) != ACCESS_OK) {
        std::fprintf(stderr, "render-dialogs: cannot connect to the simulated controller\n");
        return 1;
    }
    const Screen screens[] = {
        {"auto_process.png", COIL_ENTER_AUTO, REPLY_AUTO_ENTERED, kNoPassword,
         Make<CAutoProcessDlg>},
        {"manual_process.png", COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED, kNoPassword,
         Make<CManualProcessDlg>},
        {"io_status.png", COIL_ENTER_IO, REPLY_IO_ENTERED, kNoPassword, Make<CIoStatusDlg>,
         SwitchSomeOutputsOn},
        {"gcode_view.png", COIL_ENTER_VIEW, REPLY_VIEW_ENTERED, kNoPassword, Make<CGcodeViewDlg>},
        {"edit_program.png", COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, sim::kDefaultEditPassword,
         Make<CEditProgramDlg>, JumpToShownLine},
        {"gcode_file_setting.png", COIL_ENTER_FILE_SETTING, REPLY_FILE_SETTING_ENTERED,
         sim::kDefaultEditPassword, Make<CGcodeFileSettingDlg>},
        {"updown_load.png", COIL_ENTER_TRANSFER, REPLY_TRANSFER_ENTERED,
         sim::kDefaultParameterPassword, Make<CUpDownLoadDlg>, LookUpFlashProgram},
        {"parameter_setting.png", COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED,
         sim::kDefaultParameterPassword, Make<CParameterSettingDlg>},
        {"factory_settings.png", COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED,
         sim::kDefaultFactoryPassword, Make<CFactorySettingsDlg>},
        {"password.png", 0, 0, 0, Make<CPasswordDlg>},
        {"factory_password.png", 0, 0, 0, Make<CFactoryPasswordDlg>},
        {"delete_warning.png", 0, 0, 0, Make<CDeleteWarningDlg>},
        {"about.png", 0, 0, 0, Make<CAboutDlg>},
    };
    for (const Screen& s : screens) {
        WriteRegister(REG_PROGRAM_NUMBER, kProgram);
        if (s.enterCoil == COIL_ENTER_FACTORY) {  // factory settings follow parameter setting
            CommandWithReply(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED,
                             sim::kDefaultParameterPassword);
        }
        if (s.enterCoil != 0 && !Enter(s)) {
            std::fprintf(stderr, "render-dialogs: %s: the controller refused the screen\n", s.file);
        }
        if (s.prepare)
            s.prepare();
        PollStatus();  // the state the main window would have polled
        auto dlg = s.make();
        ok = Shoot(*dlg, out / s.file, kSettleMs) && ok;
        dlg.reset();
        if (s.enterCoil != 0) {
            CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoPassword);
        }
    }
    CloseControllerLink();

    {  // the main window owns the link itself and connects to COM1 on its own
        CBrevikDlg main;
        ok = Shoot(main, out / "main_window.png", kMainSettleMs) && ok;
    }
    controller.Stop();
    fs::remove_all(comDir);
    return ok ? 0 : 1;
}
