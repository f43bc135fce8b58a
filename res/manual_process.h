// Dialog 133, "Manual Process": jogs, positions, homes and stops the axes.
#pragma once

#include "res/jog.h"
#include "ui/template.h"

namespace res {
constexpr int IDD_MANUAL_PROCESS = 133;
namespace manual_process {
using namespace res::jog;           // the eight jog buttons
constexpr int IDC_TARGET_X = 1066;  // targets in millimetres
constexpr int IDC_TARGET_Y = 1077;
constexpr int IDC_TARGET_Z = 1078;
constexpr int IDC_TARGET_U = 1079;
constexpr int IDC_POSITION = 2075;  // default button
constexpr int IDC_COORDINATES = 1019;
constexpr int IDC_STOP = 1080;
constexpr int IDC_HOME = 1076;
constexpr int IDC_BACK = ui::IDCANCEL;
}  // namespace manual_process
extern const ui::DialogTemplate kManualProcessDialog;
}  // namespace res
