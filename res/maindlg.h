// Dialog 102: the main window.
#pragma once

#include "ui/template.h"

namespace res {

constexpr int IDD_MAIN = 102;

namespace main_dlg {
// Shares the framework's cancel id, so a handler cannot tell Exit from cancel by id.
constexpr int IDC_EXIT = ui::IDCANCEL;  // "Exit"
constexpr int IDC_STATE = 1003;         // state text
constexpr int IDC_FIRMWARE = 1006;      // firmware line
constexpr int IDC_CONNECT = 1007;
constexpr int IDC_EDIT_PROGRAM = 1008;
constexpr int IDC_PROGRAM_NUMBER = 1009;
// This label and IDC_COM_LABEL have ids of their own, so code can address them, unlike captions
// with kNoId.
constexpr int IDC_PROGRAM_LABEL = 1010;
constexpr int IDC_VIEW = 1011;
constexpr int IDC_PAR_SETTINGS = 1012;
constexpr int IDC_AUTO_PROCESS = 1013;
constexpr int IDC_MANUAL_PROCESS = 1014;
constexpr int IDC_UP_DOWN_LOAD = 1015;
constexpr int IDC_IO_STATUS = 1016;
constexpr int IDC_COM_PORT = 1017;
constexpr int IDC_COM_LABEL = 1018;
// Ids are unique within one dialog only: manual_process uses 1019 for its coordinates text, so
// keep the namespaces apart.
constexpr int IDC_CLEAR = 1019;
constexpr int IDC_FACTORY_SETTINGS = 1020;
constexpr int IDC_ATTRIBUTE = 1021;
constexpr int IDC_WARNING = 1022;
}  // namespace main_dlg

extern const ui::DialogTemplate kMainDialog;

}  // namespace res
