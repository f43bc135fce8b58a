/*
 * Lays out the main window: program selection at the top, state and alarm texts in the middle, the
 * serial port at the bottom left and a column of screen buttons on the right. The table is
 * constant data, and the window's code works on the controls through the ids in main_dlg.
 */
#include "res/maindlg.h"

namespace res {
namespace {

using ui::ControlKind;
namespace S = ui::Style;
using namespace main_dlg;

// Table order is not screen order: Exit comes first but is the lowest of the right-hand buttons.
// That column starts at y = 11 and steps by 29, so its eighth button is at 11 + 7 * 29 = 214. The
// Status caption ends in a full-width colon, which is not ASCII, so keep the file's encoding when
// saving.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_EXIT, ControlKind::PushButton, "Exit", 261, 214, 67, 18, S::None},
    {IDC_FIRMWARE, ControlKind::Static, "Firmware Version:", 21, 78, 232, 17, S::None},
    {IDC_CONNECT, ControlKind::PushButton, "Connect", 76, 220, 48, 15, S::Default},
    {IDC_EDIT_PROGRAM, ControlKind::PushButton, "Edit Program", 261, 11, 67, 18, S::None},
    {IDC_PROGRAM_NUMBER, ControlKind::Edit, "", 72, 13, 24, 15, S::Digits},
    {IDC_PROGRAM_LABEL, ControlKind::Static, "Program No:", 19, 16, 46, 11, S::None},
    {IDC_VIEW, ControlKind::PushButton, "View", 206, 12, 31, 15, S::None},
    {IDC_PAR_SETTINGS, ControlKind::PushButton, "Par_Settings", 261, 69, 67, 18, S::None},
    {IDC_AUTO_PROCESS, ControlKind::PushButton, "Auto Process", 261, 98, 67, 18, S::None},
    {IDC_MANUAL_PROCESS, ControlKind::PushButton, "Manual Process", 261, 127, 67, 18, S::None},
    {IDC_UP_DOWN_LOAD, ControlKind::PushButton, "Up/Down Load", 261, 156, 67, 18, S::None},
    {IDC_IO_STATUS, ControlKind::PushButton, "I/O Status", 261, 185, 67, 18, S::None},
    {IDC_COM_PORT, ControlKind::Edit, "", 42, 220, 24, 14, S::Digits},
    {IDC_COM_LABEL, ControlKind::Static, "COM", 18, 223, 21, 14, S::None},
    {IDC_FACTORY_SETTINGS, ControlKind::PushButton, "Factory Settings", 261, 40, 67, 18, S::None},
    {IDC_ATTRIBUTE, ControlKind::PushButton, "Attribute", 151, 12, 39, 15, S::None},
    {IDC_WARNING, ControlKind::Static, "Alarm: None", 21, 99, 232, 17, S::None},
    {IDC_STATE, ControlKind::Static, "Ready", 73, 56, 52, 14, S::None},
    {ui::kNoId, ControlKind::Static, "Status：", 22, 56, 40, 14, S::None},
    {IDC_CLEAR, ControlKind::PushButton, "Clear", 105, 12, 28, 15, S::None},
};

}  // namespace

// The last two arguments are both bool, so swapping them would still compile; the inline names are
// there to keep them apart.
constexpr ui::DialogTemplate kMainDialog{IDD_MAIN,
                                         "Velmaro HMI",
                                         335,
                                         244,
                                         kControls,
                                         /*minimizeBox=*/false,
                                         /*taskbar=*/true};

}  // namespace res
