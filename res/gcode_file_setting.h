// Dialog 139, "G-code File Setting": the settings the controller keeps for one program file.
#pragma once

#include "res/jog.h"
#include "ui/template.h"

namespace res {

constexpr int IDD_GCODE_FILE_SETTING = 139;

namespace gcode_file_setting {
constexpr int IDC_FILE_TEXT = 1068;
constexpr int IDC_COLUMN_FIRST = 1094;
constexpr int IDC_ROWS = 1080;
constexpr int IDC_COLUMNS = 1081;
constexpr int IDC_ROW_OFFSET = 1082;
constexpr int IDC_COLUMN_OFFSET = 1083;
constexpr int IDC_INDEPENDENT_ORIGIN = 1096;
constexpr int IDC_ORIGIN_X = 1066;
constexpr int IDC_ORIGIN_Y = 1077;
constexpr int IDC_ORIGIN_Z = 1078;
constexpr int IDC_ORIGIN_U = 1079;
constexpr int IDC_ORIGIN[4] = {IDC_ORIGIN_X, IDC_ORIGIN_Y, IDC_ORIGIN_Z, IDC_ORIGIN_U};
constexpr int IDC_POSITION = 2075;
constexpr int IDC_SAVE = 1076;  // default button
constexpr int IDC_BACK = ui::IDCANCEL;
}  // namespace gcode_file_setting

extern const ui::DialogTemplate kGcodeFileSettingDialog;

}  // namespace res
