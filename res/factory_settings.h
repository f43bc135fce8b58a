// Dialog 137, the Factory Settings screen: the factory parameter set.
#pragma once

#include <array>

#include "ui/template.h"

namespace res {

constexpr int IDD_FACTORY_SETTINGS = 137;

namespace factory_settings {

using AxisIds = std::array<int, 4>;  // X, Y, Z, U

// Push buttons.
constexpr int IDC_BACK = 2;  // the framework's cancel
constexpr int IDC_SAVE = 5;  // default button
constexpr int IDC_DOWNLOAD_TO_USB = 7;
constexpr int IDC_LOAD_FROM_USB = 8;

// "Default Settings": per-axis columns and the interpolation column.
constexpr AxisIds IDC_INIT_VEL = {1011, 1017, 1023, 1029};
constexpr AxisIds IDC_MAX_VEL = {1012, 1018, 1024, 1030};
constexpr AxisIds IDC_HOME_VEL = {1016, 1022, 1028, 1034};
constexpr AxisIds IDC_ACCEL = {1013, 1019, 1134, 1031};
constexpr AxisIds IDC_PULSES_PER_MM = {1015, 1021, 1027, 1033};
constexpr int IDC_INTERP_INIT_VEL = 1035;
constexpr int IDC_INTERP_MAX_VEL = 1036;
constexpr int IDC_INTERP_ACCEL = 1037;

// "Other Settings": one row per item, one control per axis.
constexpr AxisIds IDC_HOME_LEVEL = {1065, 1068, 1077, 1078};
constexpr AxisIds IDC_ALM_LEVEL = {1079, 1102, 1112, 1122};
constexpr AxisIds IDC_INP_ENABLE = {1080, 1103, 1113, 1123};
constexpr AxisIds IDC_INP_LEVEL = {1081, 1104, 1114, 1124};
constexpr AxisIds IDC_SD_ENABLE = {1083, 1105, 1115, 1125};
constexpr AxisIds IDC_SD_LEVEL = {1085, 1106, 1116, 1126};
constexpr AxisIds IDC_PULSE_MODE = {1069, 1096, 1110, 1120};      // edits
constexpr AxisIds IDC_VELOCITY_RANGE = {1073, 1097, 1111, 1121};  // edits
constexpr AxisIds IDC_HOME_MODE = {1075, 1135, 1136, 1137};       // edits
constexpr AxisIds IDC_HOME_ENABLE = {1086, 1107, 1117, 1127};
constexpr AxisIds IDC_HOME_DIRECTION = {1087, 1108, 1118, 1128};
constexpr AxisIds IDC_S_PROFILE = {1088, 1109, 1119, 1129};

// "Enable Predefine Inputs".
constexpr int IDC_INPUT_M07 = 1071;
constexpr int IDC_INPUT_M09 = 1130;
constexpr int IDC_INPUT_M11 = 1131;
constexpr int IDC_INPUT_CONFIRM_TEACHING = 1070;
constexpr AxisIds IDC_TEACHING_INPUT = {1072, 1074, 1132, 1133};
constexpr AxisIds IDC_MANUAL_PULSE_INPUT = {1066, 1067, 1082, 1084};

// The rest.
constexpr int IDC_FACTORY_PASSWORD = 1091;  // masked edit
constexpr int IDC_CONTINUOUS_INTERP = 1064;
constexpr int IDC_CORNER_DECEL = 1002;
constexpr int IDC_CORNER_VELOCITY_RATE = 1090;
constexpr int IDC_INTERP_VELOCITY_RANGE = 1089;
constexpr int IDC_IO_FILTER = 1140;
constexpr int IDC_AXIS_FILTER = 1141;
constexpr int IDC_HOMING_LIMIT_DECEL = 1076;
constexpr int IDC_SOFT_LIMIT_DECEL = 1139;

}  // namespace factory_settings

extern const ui::DialogTemplate kFactorySettingsDialog;

}  // namespace res
