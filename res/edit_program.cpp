/*
 * Gives the geometry, styles and ids of a screen that splits one program line into separate edits:
 * its N number, command word and six address fields. The table holds no values; code has to find a
 * control by its id to fill or read it. One index into the header's id arrays ties the letter,
 * value and flag of a field together. The jog buttons take their ids from the jog namespace
 * instead. Ids count within this dialog: 1069 is the program number here and the current file in
 * Auto Process.
 */
#include "res/edit_program.h"

#include "res/icons.h"

namespace res {
namespace {

using ui::ControlKind;
using ui::kNoId;
namespace S = ui::Style;
using namespace edit_program;

// Read-only edits show the present state and are not typed into. The command word at x 65 is one
// of them; its replacement is typed in a second edit at x 182.
constexpr uint32_t kShown = S::ReadOnly | S::AutoHScroll;
// For the N number and the line numbers to jump to or delete, which are plain whole numbers.
constexpr uint32_t kNumber = S::Digits | S::AutoHScroll;
// Field values leave out Digits, so this style does not bar a minus sign or a decimal point.
constexpr uint32_t kValue = S::AutoHScroll;
// The flag boxes have no text; each is known by its place, just right of the value with the same
// index.
constexpr uint32_t kFlag = S::Auto;

// The fields fill two rows of three, so index = row * 3 + column: field 4 is in the second row,
// second column, with letter, value and flag at x 97, 110 and 151. Their ids have no fixed offset:
// value and flag are 1090 and 1099 for field 0, but 1104 and 1103 for field 4. Go through the
// arrays rather than adding to an id.
constexpr ui::ControlTemplate kControls[] = {
    {kNoId, ControlKind::Static, "Current Program:", 14, 9, 63, 10, S::None},
    {IDC_PROGRAM, ControlKind::Edit, "", 83, 8, 26, 12, kShown},
    {kNoId, ControlKind::Static, "Current Line:", 119, 9, 46, 9, S::None},
    {IDC_CURRENT_LINE, ControlKind::Edit, "", 167, 8, 28, 12, kShown},
    {kNoId, ControlKind::Static, "Total Lines:", 207, 9, 42, 9, S::None},
    {IDC_TOTAL_LINES, ControlKind::Edit, "", 255, 8, 28, 12, kShown},
    {kNoId, ControlKind::Static, "N", 13, 36, 8, 8, S::None},
    {IDC_N_NUMBER, ControlKind::Edit, "", 21, 34, 31, 15, kNumber},
    {IDC_COMMAND_WORD, ControlKind::Edit, "", 65, 33, 20, 15, kShown},
    {IDC_PREVIOUS_WORD, ControlKind::PushButton, "Previous", 89, 32, 41, 15, S::None},
    {IDC_NEXT_WORD, ControlKind::PushButton, "Next", 137, 32, 39, 15, S::None},
    {IDC_NEW_WORD, ControlKind::Edit, "", 182, 33, 19, 15, S::UpperCase | S::AutoHScroll},
    {IDC_UPDATE, ControlKind::PushButton, "Update", 206, 31, 35, 16, S::None},
    {IDC_NEW_MARKER, ControlKind::Picture, "", 248, 27, 20, 20, S::None, IDI_BLANK},
    {kNoId, ControlKind::GroupBox, "Parameters(0.01mm)", 13, 53, 239, 54, S::None},
    {IDC_FIELD_LETTER[0], ControlKind::Edit, "", 18, 64, 11, 15, kShown},
    {IDC_FIELD_VALUE[0], ControlKind::Edit, "", 31, 64, 38, 15, kValue},
    {IDC_FIELD_FLAG[0], ControlKind::CheckBox, "", 73, 64, 14, 14, kFlag},
    {IDC_FIELD_LETTER[1], ControlKind::Edit, "", 97, 64, 11, 15, kShown},
    {IDC_FIELD_VALUE[1], ControlKind::Edit, "", 110, 64, 38, 15, kValue},
    {IDC_FIELD_FLAG[1], ControlKind::CheckBox, "", 151, 64, 14, 14, kFlag},
    {IDC_FIELD_LETTER[2], ControlKind::Edit, "", 179, 63, 11, 15, kShown},
    {IDC_FIELD_VALUE[2], ControlKind::Edit, "", 192, 63, 38, 15, kValue},
    {IDC_FIELD_FLAG[2], ControlKind::CheckBox, "", 234, 63, 14, 14, kFlag},
    {IDC_FIELD_LETTER[3], ControlKind::Edit, "", 18, 87, 11, 15, kShown},
    {IDC_FIELD_VALUE[3], ControlKind::Edit, "", 31, 87, 38, 15, kValue},
    {IDC_FIELD_FLAG[3], ControlKind::CheckBox, "", 73, 87, 14, 14, kFlag},
    {IDC_FIELD_LETTER[4], ControlKind::Edit, "", 97, 87, 11, 15, kShown},
    {IDC_FIELD_VALUE[4], ControlKind::Edit, "", 110, 87, 38, 15, kValue},
    {IDC_FIELD_FLAG[4], ControlKind::CheckBox, "", 151, 87, 14, 14, kFlag},
    {IDC_FIELD_LETTER[5], ControlKind::Edit, "", 179, 85, 11, 15, kShown},
    {IDC_FIELD_VALUE[5], ControlKind::Edit, "", 192, 85, 38, 15, kValue},
    {IDC_FIELD_FLAG[5], ControlKind::CheckBox, "", 234, 85, 14, 14, kFlag},
    {IDC_SAVE, ControlKind::PushButton, "Save", 244, 113, 38, 20, S::Default},
    {IDC_PREVIOUS_LINE, ControlKind::PushButton, "Previous Line", 13, 117, 50, 15, S::None},
    {IDC_NEXT_LINE, ControlKind::PushButton, "Next Line", 13, 138, 50, 15, S::None},
    {IDC_POSITION, ControlKind::PushButton, "Position", 193, 121, 33, 17, S::None},
    {jog::IDC_X_MINUS, ControlKind::PushButton, "X-", 203, 151, 27, 17, S::None},
    {jog::IDC_X_PLUS, ControlKind::PushButton, "X+", 243, 151, 27, 17, S::None},
    {jog::IDC_Y_MINUS, ControlKind::PushButton, "Y-", 203, 176, 27, 17, S::None},
    {jog::IDC_Y_PLUS, ControlKind::PushButton, "Y+", 243, 176, 27, 17, S::None},
    {jog::IDC_Z_MINUS, ControlKind::PushButton, "Z-", 203, 200, 27, 17, S::None},
    {jog::IDC_Z_PLUS, ControlKind::PushButton, "Z+", 243, 200, 27, 17, S::None},
    {jog::IDC_U_MINUS, ControlKind::PushButton, "U-", 203, 222, 27, 17, S::None},
    {jog::IDC_U_PLUS, ControlKind::PushButton, "U+", 243, 222, 27, 17, S::None},
    {IDC_JUMP, ControlKind::PushButton, "Jump to", 12, 160, 51, 16, S::None},
    {kNoId, ControlKind::Static, "Line", 74, 163, 14, 8, S::None},
    {IDC_JUMP_LINE, ControlKind::Edit, "", 94, 160, 33, 15, kNumber},
    {IDC_INSERT, ControlKind::PushButton, "Insert", 12, 182, 51, 16, S::None},
    {IDC_DELETE, ControlKind::PushButton, "Delete", 12, 204, 51, 16, S::None},
    {IDC_DELETE_LINES, ControlKind::PushButton, "Delete Lines", 12, 226, 51, 16, S::None},
    {IDC_DELETE_FIRST, ControlKind::Edit, "", 74, 226, 33, 15, kNumber},
    {kNoId, ControlKind::Static, "To", 112, 229, 8, 9, S::None},
    {IDC_DELETE_LAST, ControlKind::Edit, "", 124, 226, 33, 15, kNumber},
    {kNoId, ControlKind::Static, "Line", 162, 229, 14, 9, S::None},
    {IDC_RETURN, ControlKind::PushButton, "Return", 250, 245, 50, 14, S::None},
};

}  // namespace

// The size has to enclose the outermost controls: Return ends at 250 + 50 = 300 across and 245 +
// 14 = 259 down, inside 307 by 266.
const ui::DialogTemplate kEditProgramDialog{IDD_EDIT_PROGRAM, "Edit Program", 307, 266, kControls};

}  // namespace res
