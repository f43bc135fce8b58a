/*
 * Builds the control table of a dense settings screen from small constexpr helpers, so that size,
 * style and text offset are set in one place for each kind of control. Rows are written out one by
 * one, with columns taken from shared constants and ids from per-axis arrays indexed X, Y, Z, U.
 * The result is layout only: edits start empty and no box is given a state, so the parameter
 * values have to be moved in and out through the ids. A wrong index in a row would tie a parameter
 * to another axis without any compile error.
 */
#include "res/factory_settings.h"

namespace res {
namespace {

using namespace factory_settings;
using ui::ControlKind;
using ui::ControlTemplate;
using ui::kNoId;
namespace Style = ui::Style;

// The default edit width also sets the column pitch of "Default Settings": 44 plus a gap of 4
// gives the step of 48 from 59 to 107. A wider edit would run into its neighbour.
constexpr int kEditW = 44;
constexpr int kEditH = 13;
// Wide enough for "HIGH" and "Enable"; boxes with longer text pass their own width.
constexpr int kCheckW = 33;
constexpr int kCheckH = 12;
constexpr int kTextH = 8;
// With text 8 high, a drop of 2 centres it on a check box 12 high, leaving 2 above and 2 below; an
// edit 13 high leaves 3 below.
constexpr int kTextDrop = 2;  // a caption's text sits a little below the top of its control

// The style argument adds to the common edit styles and cannot remove them. The factory password
// passes Password and so is both masked and limited to digits.
constexpr ControlTemplate Edit(int id, int x, int y, int cx = kEditW, uint32_t style = Style::None)
{
    return {
        id, ControlKind::Edit, "", x, y, cx, kEditH, style | Style::Digits | Style::AutoHScroll};
}
// Width and height can be overridden separately from the left: "Corner Deceleration" passes 80 and
// 10, while a box that needs just more width gives one value.
constexpr ControlTemplate Check(int id, const char* text, int x, int y, int cx = kCheckW,
                                int cy = kCheckH)
{
    return {id, ControlKind::CheckBox, text, x, y, cx, cy, Style::Auto};
}
// Fixed text has no id of its own, so code cannot look it up by id to change it later.
constexpr ControlTemplate Label(const char* text, int x, int y, int cx,
                                uint32_t style = Style::None)
{
    return {kNoId, ControlKind::Static, text, x, y, cx, kTextH, style};
}
// Takes the y of the control it describes, not of the text, so a row can use one number
// throughout: the row at 25 puts its edits at 25 and its caption at 27.
constexpr ControlTemplate Caption(const char* text, int x, int controlY, int cx)
{
    return Label(text, x, controlY + kTextDrop, cx);
}
// Default is passed for Save alone; a second button with that style would compete for the same
// role.
constexpr ControlTemplate Button(int id, const char* text, int x, int y, int cx, int cy,
                                 uint32_t style = Style::None)
{
    return {id, ControlKind::PushButton, text, x, y, cx, cy, style};
}

// "Default Settings" columns.
constexpr int kDefX = 59, kDefY = 107, kDefZ = 155, kDefU = 203, kDefInterp = 251;
// Row captions are 38 wide and end at 18 + 38 = 56, three units before the X column at 59.
constexpr int kDefRowX = 18;
// "Other Settings" columns: check boxes, edits, and the last three check-box rows.
constexpr int kBoxCols[4] = {95, 142, 192, 243};
// For the Pulse Mode, Velocity Range and Home Mode rows. An edit of 44 from 94 ends at 138, five
// units before the next at 143.
constexpr int kEditCols[4] = {94, 143, 192, 242};
// The smallest step is 49, which leaves room for the wider direction boxes: 96 + 38 = 134, short
// of the next column at 145.
constexpr int kLowBoxCols[4] = {96, 145, 194, 244};
constexpr int kOtherRowX = 19;
// Captions end at 19 + 72 = 91, clear of the leftmost column, which is the edits' 94.
constexpr int kOtherCaptionW = 72;
constexpr int kDirectionW = 38;  // "Positive" is wider than the other check boxes

// In the rows with four axes, the id index and the column index must agree: IDC_HOME_LEVEL[2] goes
// with kBoxCols[2], under "Z Axis". Ids are not evenly spaced (IDC_ACCEL is 1013, 1019, 1134,
// 1031), so the arrays are the one link from axis to control. Home_Vol and Pulses/mm have no edit
// in the Interpolation column. Among the predefined inputs, the teaching boxes are 68 wide from
// 316 and end at 384, two units before the manual pulse boxes at 386.
const ControlTemplate kControls[] = {
    // "Back" first: it holds the focus when the screen opens.
    Button(IDC_BACK, "Back", 428, 373, 38, 13),

    {kNoId, ControlKind::GroupBox, "Default Settings", 11, 7, 290, 101, Style::None},
    Label("X Axis", 67, 14, 30),
    Label("Y Axis", 117, 14, 30),
    Label("Z Axis", 167, 14, 30),
    Label("U Axis", 213, 14, 30),
    Label("Interpolation", 251, 14, 48),

    Caption("Init_Vol:", kDefRowX, 25, 38),
    Edit(IDC_INIT_VEL[0], kDefX, 25),
    Edit(IDC_INIT_VEL[1], kDefY, 25),
    Edit(IDC_INIT_VEL[2], kDefZ, 25),
    Edit(IDC_INIT_VEL[3], kDefU, 25),
    Edit(IDC_INTERP_INIT_VEL, kDefInterp, 25),

    Caption("Max_Vol:", kDefRowX, 41, 38),
    Edit(IDC_MAX_VEL[0], kDefX, 41),
    Edit(IDC_MAX_VEL[1], kDefY, 41),
    Edit(IDC_MAX_VEL[2], kDefZ, 41),
    Edit(IDC_MAX_VEL[3], kDefU, 41),
    Edit(IDC_INTERP_MAX_VEL, kDefInterp, 41),

    Caption("Home_Vol:", kDefRowX, 57, 38),
    Edit(IDC_HOME_VEL[0], kDefX, 57),
    Edit(IDC_HOME_VEL[1], kDefY, 57),
    Edit(IDC_HOME_VEL[2], kDefZ, 57),
    Edit(IDC_HOME_VEL[3], kDefU, 57),

    Caption("Accel:", kDefRowX, 72, 38),
    Edit(IDC_ACCEL[0], kDefX, 72),
    Edit(IDC_ACCEL[1], kDefY, 72),
    Edit(IDC_ACCEL[2], kDefZ, 72),
    Edit(IDC_ACCEL[3], kDefU, 72),
    Edit(IDC_INTERP_ACCEL, kDefInterp, 72),

    Caption("Pulses/mm:", kDefRowX, 90, 38),
    Edit(IDC_PULSES_PER_MM[0], kDefX, 90),
    Edit(IDC_PULSES_PER_MM[1], kDefY, 90),
    Edit(IDC_PULSES_PER_MM[2], kDefZ, 90),
    Edit(IDC_PULSES_PER_MM[3], kDefU, 90),

    {kNoId, ControlKind::GroupBox, "Other Settings", 11, 110, 290, 211, Style::None},
    {kNoId, ControlKind::Static, "X Axis", 95, 117, 30, kTextH, Style::Center},
    {kNoId, ControlKind::Static, "Y Axis", 143, 117, 30, kTextH, Style::Center},
    {kNoId, ControlKind::Static, "Z Axis", 194, 117, 30, kTextH, Style::Center},
    {kNoId, ControlKind::Static, "U Axis", 245, 117, 30, kTextH, Style::Center},

    Caption("HOME Active Level", kOtherRowX, 128, kOtherCaptionW),
    Check(IDC_HOME_LEVEL[0], "HIGH", kBoxCols[0], 128),
    Check(IDC_HOME_LEVEL[1], "HIGH", kBoxCols[1], 128),
    Check(IDC_HOME_LEVEL[2], "HIGH", kBoxCols[2], 128),
    Check(IDC_HOME_LEVEL[3], "HIGH", kBoxCols[3], 128),

    Caption("ALM Active Level", kOtherRowX, 144, kOtherCaptionW),
    Check(IDC_ALM_LEVEL[0], "HIGH", kBoxCols[0], 144),
    Check(IDC_ALM_LEVEL[1], "HIGH", kBoxCols[1], 144),
    Check(IDC_ALM_LEVEL[2], "HIGH", kBoxCols[2], 144),
    Check(IDC_ALM_LEVEL[3], "HIGH", kBoxCols[3], 144),

    Caption("Enable INP ", kOtherRowX, 159, kOtherCaptionW),
    Check(IDC_INP_ENABLE[0], "Enable", kBoxCols[0], 159),
    Check(IDC_INP_ENABLE[1], "Enable", kBoxCols[1], 159),
    Check(IDC_INP_ENABLE[2], "Enable", kBoxCols[2], 159),
    Check(IDC_INP_ENABLE[3], "Enable", kBoxCols[3], 159),

    Caption("INP Active Level", kOtherRowX, 174, kOtherCaptionW),
    Check(IDC_INP_LEVEL[0], "HIGH", kBoxCols[0], 174),
    Check(IDC_INP_LEVEL[1], "HIGH", kBoxCols[1], 174),
    Check(IDC_INP_LEVEL[2], "HIGH", kBoxCols[2], 174),
    Check(IDC_INP_LEVEL[3], "HIGH", kBoxCols[3], 174),

    Caption("Enable SD", kOtherRowX, 190, kOtherCaptionW),
    Check(IDC_SD_ENABLE[0], "Enable", kBoxCols[0], 190),
    Check(IDC_SD_ENABLE[1], "Enable", kBoxCols[1], 190),
    Check(IDC_SD_ENABLE[2], "Enable", kBoxCols[2], 190),
    Check(IDC_SD_ENABLE[3], "Enable", kBoxCols[3], 190),

    Caption("SD Active Level", kOtherRowX, 207, kOtherCaptionW),
    Check(IDC_SD_LEVEL[0], "HIGH", kBoxCols[0], 207),
    Check(IDC_SD_LEVEL[1], "HIGH", kBoxCols[1], 207),
    Check(IDC_SD_LEVEL[2], "HIGH", kBoxCols[2], 207),
    Check(IDC_SD_LEVEL[3], "HIGH", kBoxCols[3], 207),

    Caption("Pulse Mode", kOtherRowX, 224, kOtherCaptionW),
    Edit(IDC_PULSE_MODE[0], kEditCols[0], 224),
    Edit(IDC_PULSE_MODE[1], kEditCols[1], 224),
    Edit(IDC_PULSE_MODE[2], kEditCols[2], 224),
    Edit(IDC_PULSE_MODE[3], kEditCols[3], 224),

    Caption("Velocity Range", kOtherRowX, 241, kOtherCaptionW),
    Edit(IDC_VELOCITY_RANGE[0], kEditCols[0], 241),
    Edit(IDC_VELOCITY_RANGE[1], kEditCols[1], 241),
    Edit(IDC_VELOCITY_RANGE[2], kEditCols[2], 241),
    Edit(IDC_VELOCITY_RANGE[3], kEditCols[3], 241),

    Caption("Home Mode", kOtherRowX, 259, kOtherCaptionW),
    Edit(IDC_HOME_MODE[0], kEditCols[0], 259),
    Edit(IDC_HOME_MODE[1], kEditCols[1], 259),
    Edit(IDC_HOME_MODE[2], kEditCols[2], 259),
    Edit(IDC_HOME_MODE[3], kEditCols[3], 259),

    Caption("Enable Home", kOtherRowX, 275, kOtherCaptionW),
    Check(IDC_HOME_ENABLE[0], "Enable", kLowBoxCols[0], 275),
    Check(IDC_HOME_ENABLE[1], "Enable", kLowBoxCols[1], 275),
    Check(IDC_HOME_ENABLE[2], "Enable", kLowBoxCols[2], 275),
    Check(IDC_HOME_ENABLE[3], "Enable", kLowBoxCols[3], 275),

    Caption("Home Direction", kOtherRowX, 289, kOtherCaptionW),
    Check(IDC_HOME_DIRECTION[0], "Positive", kLowBoxCols[0], 289, kDirectionW),
    Check(IDC_HOME_DIRECTION[1], "Positive", kLowBoxCols[1], 289, kDirectionW),
    Check(IDC_HOME_DIRECTION[2], "Positive", kLowBoxCols[2], 289, kDirectionW),
    Check(IDC_HOME_DIRECTION[3], "Positive", kLowBoxCols[3], 289, kDirectionW),

    Caption("Enable S-profile", kOtherRowX, 303, kOtherCaptionW),
    Check(IDC_S_PROFILE[0], "Enable", kLowBoxCols[0], 303),
    Check(IDC_S_PROFILE[1], "Enable", kLowBoxCols[1], 303),
    Check(IDC_S_PROFILE[2], "Enable", kLowBoxCols[2], 303),
    Check(IDC_S_PROFILE[3], "Enable", kLowBoxCols[3], 303),

    {kNoId, ControlKind::GroupBox, "Enable Predefine Inputs", 310, 7, 158, 99, Style::None},
    Check(IDC_INPUT_M07, "Enable M07", 386, 14, 60),
    Check(IDC_INPUT_M09, "Enable M09", 386, 25, 60),
    Check(IDC_INPUT_M11, "Enable M11", 386, 37, 60),
    Check(IDC_INPUT_CONFIRM_TEACHING, "Confirm-Teaching", 316, 36, 68),
    Check(IDC_TEACHING_INPUT[0], "X Axis Teaching", 316, 50, 68),
    Check(IDC_MANUAL_PULSE_INPUT[0], "X Axis Manual Pulse", 386, 51, 80),
    Check(IDC_TEACHING_INPUT[1], "Y Axis Teaching", 316, 62, 68),
    Check(IDC_MANUAL_PULSE_INPUT[1], "Y Axis Manual Pulse", 386, 63, 80),
    Check(IDC_TEACHING_INPUT[2], "Z Axis Teaching", 316, 74, 68),
    Check(IDC_MANUAL_PULSE_INPUT[2], "Z Axis Manual Pulse", 386, 75, 80),
    Check(IDC_TEACHING_INPUT[3], "U Axis Teaching", 316, 85, 68),
    Check(IDC_MANUAL_PULSE_INPUT[3], "U Axis Manual Pulse", 386, 86, 80),

    Label("Factory Password", 319, 123, 63, Style::Right),
    Edit(IDC_FACTORY_PASSWORD, 387, 122, kEditW, Style::Password),

    Button(IDC_DOWNLOAD_TO_USB, "Download to USB Disk", 355, 293, 85, 14),
    Button(IDC_LOAD_FROM_USB, "Load from USB Disk", 355, 312, 85, 14),

    Check(IDC_CONTINUOUS_INTERP, "Continuous Interpolation", 9, 325, 90, 18),
    Check(IDC_CORNER_DECEL, "Corner Deceleration", 121, 328, 80, 10),
    Label("Corner Velocity Rate", 221, 329, 71),
    Edit(IDC_CORNER_VELOCITY_RATE, 296, 327, 26),

    Label("Interpolation Velocity Range", 7, 350, 94),
    Edit(IDC_INTERP_VELOCITY_RANGE, 104, 348, 39),
    Label("I/O Filter Counts", 153, 350, 56),
    Edit(IDC_IO_FILTER, 213, 348, 19),
    Label("Axis Filter Setting", 239, 350, 57),
    Edit(IDC_AXIS_FILTER, 304, 348, 19),

    Check(IDC_HOMING_LIMIT_DECEL, "EL Decel Stop If Home", 150, 369, 88, 9),
    Check(IDC_SOFT_LIMIT_DECEL, "Decel Stop If Soft limit", 241, 367, 90, 13),

    Button(IDC_SAVE, "Save", 369, 373, 41, 13, Style::Default),
};

}  // namespace

// The table is defined above this object, in the same file, so it is initialized no later than the
// template that refers to it. The lowest buttons end at 373 + 13 = 386, and Back at 428 + 38 = 466
// across, inside 481 by 393.
const ui::DialogTemplate kFactorySettingsDialog = {
    IDD_FACTORY_SETTINGS, "Factory Settings", 481, 393, kControls,
};

}  // namespace res
