/*
 * Lays out the program viewer: read-only boxes for the program and line counts, a window of ten
 * text lines, and buttons to move through them. The ten line boxes get their ids from IDC_LINE, so
 * code that fills the window should use the same function. The jump box is the one edit that
 * accepts typing.
 */
#include "res/gcode_view.h"

namespace res {
namespace {

using ui::ControlKind;
using ui::kNoId;
namespace S = ui::Style;
using namespace gcode_view;

// Shared by the three boxes in the top row and the ten program lines.
constexpr uint32_t kLine = S::ReadOnly | S::AutoHScroll;

constexpr ui::ControlTemplate kControls[] = {
    {kNoId, ControlKind::Static, "Current File:", 12, 11, 42, 10, S::None},
    {IDC_PROGRAM, ControlKind::Edit, "", 57, 9, 26, 12, kLine},
    {kNoId, ControlKind::Static, "Current Line:", 90, 10, 46, 10, S::None},
    {IDC_CURRENT_LINE, ControlKind::Edit, "", 141, 9, 28, 12, kLine},
    {kNoId, ControlKind::Static, "Total Lines:", 181, 11, 42, 9, S::None},
    {IDC_TOTAL_LINES, ControlKind::Edit, "", 228, 9, 28, 12, kLine},
    {IDC_LINE(0), ControlKind::Edit, "", 12, 32, 186, 15, kLine},
    {IDC_LINE(1), ControlKind::Edit, "", 12, 51, 186, 15, kLine},
    {IDC_LINE(2), ControlKind::Edit, "", 12, 70, 186, 15, kLine},
    {IDC_LINE(3), ControlKind::Edit, "", 12, 89, 186, 15, kLine},
    {IDC_LINE(4), ControlKind::Edit, "", 12, 108, 186, 15, kLine},
    {IDC_LINE(5), ControlKind::Edit, "", 12, 127, 186, 15, kLine},
    {IDC_LINE(6), ControlKind::Edit, "", 12, 146, 186, 15, kLine},
    {IDC_LINE(7), ControlKind::Edit, "", 12, 165, 186, 15, kLine},
    {IDC_LINE(8), ControlKind::Edit, "", 12, 184, 186, 15, kLine},
    {IDC_LINE(9), ControlKind::Edit, "", 12, 203, 186, 15, kLine},
    {IDC_PREVIOUS_LINE, ControlKind::PushButton, "Previous Line", 234, 35, 50, 14, S::None},
    {IDC_NEXT_LINE, ControlKind::PushButton, "Next Line", 234, 57, 50, 14, S::None},
    {IDC_PREVIOUS_PAGE, ControlKind::PushButton, "Previous Page", 234, 105, 50, 14, S::None},
    {IDC_NEXT_PAGE, ControlKind::PushButton, "Next Page", 234, 128, 50, 14, S::None},
    {IDC_JUMP_LINE, ControlKind::Edit, "", 205, 164, 35, 15, S::Digits | S::AutoHScroll},
    {IDC_JUMP, ControlKind::PushButton, "Jump", 245, 162, 41, 16, S::Default},
    {IDC_BACK, ControlKind::PushButton, "Back", 236, 202, 50, 14, S::None},
};

}  // namespace

// The header's extern declaration gives this const object external linkage; without it the name
// would be local to this source file.
const ui::DialogTemplate kGcodeViewDialog{IDD_GCODE_VIEW, "G-code View", 293, 230, kControls};

}  // namespace res
