// Dialog 132, "Auto Process": runs and follows the selected program.
#pragma once

#include "ui/template.h"

namespace res {
constexpr int IDD_AUTO_PROCESS = 132;
namespace auto_process {
constexpr int IDC_STATE = 1003;         // state text
constexpr int IDC_STOP_MODE = 1005;     // reason of the last stop
constexpr int IDC_CURRENT_FILE = 1069;  // read-only: current program number
constexpr int IDC_NEW_FILE = 1068;      // program number to change to
constexpr int IDC_CHANGE_FILE = 1067;   // default button
constexpr int IDC_LOOPS_DONE = 1072;    // read-only
constexpr int IDC_LOOP_COUNT = 1081;    // read-only: loop count to run
constexpr int IDC_NEW_LOOP_COUNT = 1071;
constexpr int IDC_UPDATE_LOOP_COUNTS = 1070;
constexpr int IDC_PROCESSED = 1082;    // read-only
constexpr int IDC_TOTAL_LINES = 1074;  // read-only
constexpr int IDC_LINE_NUMBER = 1075;  // read-only: line being executed
constexpr int IDC_LINE_TEXT = 1073;    // read-only: its text
constexpr int IDC_COORDINATES = 1019;
constexpr int IDC_RUN = 1077;
constexpr int IDC_NT_RUN = 1078;
constexpr int IDC_PAUSE = 1079;
constexpr int IDC_STOP = 1080;
constexpr int IDC_HOME = 1076;
constexpr int IDC_BACK = ui::IDCANCEL;
}  // namespace auto_process
extern const ui::DialogTemplate kAutoProcessDialog;
}  // namespace res
