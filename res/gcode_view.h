// Dialog 135, "G-code View": pages through a stored program ten lines at a time.
#pragma once

#include "ui/template.h"

namespace res {

constexpr int IDD_GCODE_VIEW = 135;

namespace gcode_view {
constexpr int IDC_PROGRAM = 1069;  // program number
constexpr int IDC_CURRENT_LINE = 1075;
constexpr int IDC_TOTAL_LINES = 1074;
constexpr int IDC_LINE_0 = 1087;  // first line of the window
constexpr int IDC_LINE_1 = 1076;  // lines 1 to 9 are 1076 to 1084, top to bottom
constexpr int kWindowLines = 10;
constexpr int IDC_LINE(int j)
{
    return j == 0 ? IDC_LINE_0 : IDC_LINE_1 + j - 1;
}
constexpr int IDC_PREVIOUS_LINE = 6;
constexpr int IDC_NEXT_LINE = 5;
constexpr int IDC_PREVIOUS_PAGE = 3;
constexpr int IDC_NEXT_PAGE = 4;
constexpr int IDC_JUMP_LINE = 1085;  // line number to jump to
constexpr int IDC_JUMP = 7;          // default button
constexpr int IDC_BACK = ui::IDCANCEL;
}  // namespace gcode_view

extern const ui::DialogTemplate kGcodeViewDialog;

}  // namespace res
