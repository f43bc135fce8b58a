// Dialog 129, the Parameter Setting screen: the user parameter set.
#pragma once

#include <array>

#include "ui/template.h"

namespace res {

constexpr int IDD_PARAMETER_SETTING = 129;

namespace parameter_setting {

using AxisIds = std::array<int, 4>;  // X, Y, Z, U

// Push buttons.
constexpr int IDC_BACK = 2;  // the framework's cancel
constexpr int IDC_FACTORY_SETTING = 3;
constexpr int IDC_SAVE = 4;  // default button

// The "Velocity" group: per-axis columns and the interpolation column.
constexpr AxisIds IDC_INIT_VEL = {1011, 1017, 1023, 1029};
constexpr AxisIds IDC_MAX_VEL = {1012, 1018, 1024, 1030};
constexpr AxisIds IDC_HOME_VEL = {1016, 1022, 1028, 1034};
constexpr AxisIds IDC_ACCEL = {1013, 1019, 1134, 1031};
constexpr AxisIds IDC_DECEL = {1014, 1020, 1026, 1032};
constexpr AxisIds IDC_PULSES_PER_MM = {1015, 1021, 1027, 1033};
constexpr int IDC_INTERP_INIT_VEL = 1035;
constexpr int IDC_INTERP_MAX_VEL = 1036;
constexpr int IDC_INTERP_ACCEL = 1037;
constexpr int IDC_INTERP_DECEL = 1038;

// Per-axis rows below the group, in 0.01 mm.
constexpr AxisIds IDC_ZERO = {1041, 1042, 1043, 1044};
constexpr AxisIds IDC_SOFT_LIMIT_PLUS = {1066, 1067, 1068, 1069};
constexpr AxisIds IDC_SOFT_LIMIT_MINUS = {1070, 1071, 1072, 1073};
constexpr AxisIds IDC_SOFT_LIMIT_ENABLE = {1074, 1075, 1076, 1077};  // check boxes
constexpr AxisIds IDC_STEP = {1055, 1056, 1057, 1058};

// Passwords (masked edits).
constexpr int IDC_PARAMETER_PASSWORD = 1045;
constexpr int IDC_EDIT_PASSWORD = 1046;

// M-code delays.
constexpr int IDC_M07_DELAY = 1047;
constexpr int IDC_M08_DELAY = 1050;
constexpr int IDC_M09_DELAY = 1048;
constexpr int IDC_M10_DELAY = 1051;
constexpr int IDC_M11_DELAY = 1049;
constexpr int IDC_M12_DELAY = 1052;
constexpr int IDC_M08_DISTANCE = 1053;  // "M08 Delay:" in 0.01 mm

// Options and the remaining values.
constexpr int IDC_HOME_AT_POWER_UP = 1039;
constexpr int IDC_RUN_AT_POWER_UP = 1040;
constexpr int IDC_AUTO_READ_USB = 1002;
constexpr int IDC_MOVE_WHEN_PAUSED = 1003;
constexpr int IDC_DEFAULT_PROGRAM = 1054;
constexpr int IDC_TEACHING_LOW_SPEED = 1059;
constexpr int IDC_TEACHING_HIGH_SPEED = 1060;
constexpr int IDC_ARC_RADIUS = 1061;
constexpr int IDC_ARC_AT_CORNERS = 1062;
constexpr int IDC_DRAWING_HEIGHT = 1063;  // accepts any text
constexpr int IDC_START_PAUSES = 1004;
constexpr int IDC_PAUSE_ON_START_RELEASE = 1005;
constexpr int IDC_ZERO_AFTER_HOME = 1006;

}  // namespace parameter_setting

extern const ui::DialogTemplate kParameterSettingDialog;

}  // namespace res
