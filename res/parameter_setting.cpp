/*
 * Builds the Parameter Setting screen from a table whose entries mostly come from small constexpr
 * helpers. The helpers fix the height and usual style for a kind of control, so an entry states
 * little more than id, text and place. Per-axis ids come from arrays indexed 0 to 3 for X, Y, Z
 * and U. The finished table goes into the dialog template at the end, and the code behind the
 * screen finds the boxes by id.
 */
#include "res/parameter_setting.h"

namespace res {
namespace {

using namespace parameter_setting;
using ui::ControlKind;
using ui::ControlTemplate;
using ui::kNoId;
namespace Style = ui::Style;

// Unit texts are placed by hand and do not follow this width. The high teaching speed edit ends at
// 223 + 44 = 267 and its percent sign starts at 269, so more than 2 extra units would make them
// overlap.
constexpr int kEditW = 44;
// The closest rows are 15 apart, such as 26 and 41, so 13 leaves a gap of 2.
constexpr int kEditH = 13;
constexpr int kCheckH = 10;
constexpr int kTextH = 8;
constexpr int kButtonH = 14;
constexpr int kTextDrop = 2;  // a caption's text sits a little below the top of its edit

// AutoHScroll is added whatever style the caller passes, while a given style replaces Digits. The
// drawing height passes Style::None and so gets a box without the digit limit. Since style comes
// after cx, a caller that changes the style has to state the width too.
constexpr ControlTemplate Edit(int id, int x, int y, int cx = kEditW,
                               uint32_t style = Style::Digits)
{
    return {id, ControlKind::Edit, "", x, y, cx, kEditH, style | Style::AutoHScroll};
}
// Passing a style drops the default, so Digits is named again here; without it the masked box
// would accept any text.
constexpr ControlTemplate Password(int id, int x, int y)
{
    return Edit(id, x, y, kEditW, Style::Digits | Style::Password);
}
// The width has to cover the box and its text. The text comes from string literals, which last for
// the whole program, so a stored pointer to it stays valid.
constexpr ControlTemplate Check(int id, const char* text, int x, int y, int cx)
{
    return {id, ControlKind::CheckBox, text, x, y, cx, kCheckH, Style::Auto};
}
// Takes the text's own top edge, unlike Caption. The two password labels pass 2 * kTextH = 16 to
// make room for a second line in a width of 40.
constexpr ControlTemplate Label(const char* text, int x, int y, int cx, int cy = kTextH)
{
    return {kNoId, ControlKind::Static, text, x, y, cx, cy, Style::None};
}
// Takes the y of the edit beside it, so both can be written with the same row number. For the row
// at 26 the text goes to 28 and ends at 36, inside an edit that spans 26 to 39.
constexpr ControlTemplate Caption(const char* text, int x, int editY, int cx)
{
    return Label(text, x, editY + kTextDrop, cx);
}
// Save passes Style::Default; the other two buttons keep the plain style.
constexpr ControlTemplate Button(int id, const char* text, int x, int y, int cx,
                                 uint32_t style = Style::None)
{
    return {id, ControlKind::PushButton, text, x, y, cx, kButtonH, style};
}

// Columns of the grid and of the per-axis rows below it.
constexpr int kColX = 61, kColY = 114, kColZ = 166, kColU = 219, kColInterp = 273;
// Captions here are 38 wide and end at 59, just before the X column at 61.
constexpr int kRowX = 21;  // row captions of the grid

// Home and Pulses/mm have no interpolation edit, so those rows stop at U. From Pulses/mm down to
// Soft Limit- the U edits use a literal 218, so changing kColU does not move them. Use the id
// arrays and not arithmetic: the acceleration ids are 1013, 1019, 1134 and 1031. Two captions name
// M08: the one on the password row belongs to IDC_M08_DISTANCE in 0.01 mm, the lower one to
// IDC_M08_DELAY.
const ControlTemplate kControls[] = {
    // "Back" first: it holds the focus when the screen opens.
    Button(IDC_BACK, "Back", 289, 378, 50),

    {kNoId, ControlKind::GroupBox, "Velocity", 16, 7, 315, 114, Style::None},
    Label("X Axis", 70, 14, 30),
    Label("Y Axis", 124, 14, 30),
    Label("Z Axis", 175, 14, 30),
    Label("U Axis", 228, 14, 30),
    Label("Interpolation", 272, 14, 50),

    Caption("Init_Vel:", kRowX, 26, 38),
    Edit(IDC_INIT_VEL[0], kColX, 26),
    Edit(IDC_INIT_VEL[1], kColY, 26),
    Edit(IDC_INIT_VEL[2], kColZ, 26),
    Edit(IDC_INIT_VEL[3], kColU, 26),
    Edit(IDC_INTERP_INIT_VEL, kColInterp, 26),

    Caption("Max_Vel:", kRowX, 41, 38),
    Edit(IDC_MAX_VEL[0], kColX, 41),
    Edit(IDC_MAX_VEL[1], kColY, 41),
    Edit(IDC_MAX_VEL[2], kColZ, 41),
    Edit(IDC_MAX_VEL[3], kColU, 41),
    Edit(IDC_INTERP_MAX_VEL, kColInterp, 41),

    Caption("Home:", kRowX, 57, 38),
    Edit(IDC_HOME_VEL[0], kColX, 57),
    Edit(IDC_HOME_VEL[1], kColY, 57),
    Edit(IDC_HOME_VEL[2], kColZ, 57),
    Edit(IDC_HOME_VEL[3], kColU, 57),

    Caption("Accel:", kRowX, 72, 38),
    Edit(IDC_ACCEL[0], kColX, 72),
    Edit(IDC_ACCEL[1], kColY, 72),
    Edit(IDC_ACCEL[2], kColZ, 72),
    Edit(IDC_ACCEL[3], kColU, 72),
    Edit(IDC_INTERP_ACCEL, kColInterp, 72),

    Caption("Decel:", kRowX, 87, 38),
    Edit(IDC_DECEL[0], kColX, 87),
    Edit(IDC_DECEL[1], kColY, 87),
    Edit(IDC_DECEL[2], kColZ, 87),
    Edit(IDC_DECEL[3], kColU, 87),
    Edit(IDC_INTERP_DECEL, kColInterp, 87),

    Caption("Pulses/mm:", kRowX, 104, 38),
    Edit(IDC_PULSES_PER_MM[0], kColX, 104),
    Edit(IDC_PULSES_PER_MM[1], kColY, 104),
    Edit(IDC_PULSES_PER_MM[2], kColZ, 104),
    Edit(IDC_PULSES_PER_MM[3], 218, 104),

    Caption("Zero:", 33, 125, 26),
    Edit(IDC_ZERO[0], kColX, 125),
    Edit(IDC_ZERO[1], kColY, 125),
    Edit(IDC_ZERO[2], kColZ, 125),
    Edit(IDC_ZERO[3], 218, 125),
    Caption("0.01mm", 266, 125, 28),

    Caption("Soft Limit+", 15, 140, 44),
    Edit(IDC_SOFT_LIMIT_PLUS[0], kColX, 140),
    Edit(IDC_SOFT_LIMIT_PLUS[1], kColY, 140),
    Edit(IDC_SOFT_LIMIT_PLUS[2], kColZ, 140),
    Edit(IDC_SOFT_LIMIT_PLUS[3], 218, 140),
    Caption("0.01mm", 266, 140, 28),

    Caption("Soft Limit-", 16, 156, 43),
    Edit(IDC_SOFT_LIMIT_MINUS[0], kColX, 156),
    Edit(IDC_SOFT_LIMIT_MINUS[1], kColY, 156),
    Edit(IDC_SOFT_LIMIT_MINUS[2], kColZ, 156),
    Edit(IDC_SOFT_LIMIT_MINUS[3], 218, 156),
    Caption("0.01mm", 266, 156, 28),

    Label("Enable Soft Limit:", 15, 174, 70),
    Check(IDC_SOFT_LIMIT_ENABLE[0], "X Axis", 88, 174, 40),
    Check(IDC_SOFT_LIMIT_ENABLE[1], "Y Axis", 141, 174, 40),
    Check(IDC_SOFT_LIMIT_ENABLE[2], "Z Axis", 195, 174, 40),
    Check(IDC_SOFT_LIMIT_ENABLE[3], "U Axis", 250, 174, 40),

    Label("Parameter Password:", 16, 190, 40, 2 * kTextH),
    Password(IDC_PARAMETER_PASSWORD, 57, 192),
    Label("Edit Password:", 109, 190, 40, 2 * kTextH),
    Password(IDC_EDIT_PASSWORD, 151, 192),
    Caption("M08 Delay:", 208, 192, 40),
    Edit(IDC_M08_DISTANCE, 250, 192),
    Caption("0.01mm", 297, 192, 28),

    Caption("M07 Delay:", 16, 210, 40),
    Edit(IDC_M07_DELAY, 57, 210),
    Caption("M09 Dealy:", 109, 210, 40),
    Edit(IDC_M09_DELAY, 151, 210),
    Caption("M11Dealy:", 208, 210, 40),
    Edit(IDC_M11_DELAY, 250, 210),

    Caption("M08 Dealy:", 16, 226, 40),
    Edit(IDC_M08_DELAY, 57, 226),
    Caption("M10 Dealy:", 109, 226, 40),
    Edit(IDC_M10_DELAY, 151, 226),
    Caption("M12 Dealy:", 208, 226, 40),
    Edit(IDC_M12_DELAY, 251, 226),

    Check(IDC_HOME_AT_POWER_UP, "Home When Power-up", 16, 246, 90),
    Check(IDC_RUN_AT_POWER_UP, "Auto Run When Power-up", 119, 246, 100),
    Check(IDC_AUTO_READ_USB, "Auto Read USB Disk", 227, 246, 90),

    Check(IDC_MOVE_WHEN_PAUSED, "Allow Move When Pause", 16, 261, 95),
    Caption(" Default Program No.:", 118, 261, 78),
    Edit(IDC_DEFAULT_PROGRAM, 199, 261, 35),

    Caption("Step:", 13, 280, 22),
    Caption("X", 40, 280, 8),
    Edit(IDC_STEP[0], 51, 280),
    Caption("Y", 106, 280, 8),
    Edit(IDC_STEP[1], 119, 280),
    Caption("Z", 169, 280, 8),
    Edit(IDC_STEP[2], 183, 280),
    Caption("U", 232, 280, 8),
    Edit(IDC_STEP[3], 245, 280),
    Caption("0.01mm", 297, 280, 28),

    Caption("Teaching Low Speed", 12, 298, 70),
    Edit(IDC_TEACHING_LOW_SPEED, 85, 298),
    Caption("%", 133, 298, 10),
    Caption("Teaching high speed", 152, 298, 70),
    Edit(IDC_TEACHING_HIGH_SPEED, 223, 298),
    Caption("%", 269, 298, 10),

    Caption("Drawing Height", 12, 315, 54),
    Edit(IDC_DRAWING_HEIGHT, 68, 315, 37, Style::None),
    Caption("0.01mm", 109, 315, 28),
    Check(IDC_ARC_AT_CORNERS, "Insert arc at corner", 144, 315, 78),
    Caption("Arc Radius", 224, 315, 38),
    Edit(IDC_ARC_RADIUS, 263, 315, 31),
    Caption("0.01mm", 296, 315, 28),

    Check(IDC_START_PAUSES, "Use START to pause ", 144, 332, 84),
    Check(IDC_PAUSE_ON_START_RELEASE, "Pause if release START input", 232, 332, 110),
    Check(IDC_ZERO_AFTER_HOME, "Go to work piece zero after home", 144, 350, 130),

    Button(IDC_FACTORY_SETTING, "Factory Setting", 159, 378, 59),
    Button(IDC_SAVE, "Save", 228, 378, 50, Style::Default),
};

}  // namespace

// The table must be defined above this point, as the template is built from it. The widest row
// ends at 232 + 110 = 342 of 346 and the buttons end at 378 + 14 = 392 of 399, so a further row
// needs a taller dialog.
const ui::DialogTemplate kParameterSettingDialog = {
    IDD_PARAMETER_SETTING, "Parameter Setting", 346, 399, kControls,
};

}  // namespace res
