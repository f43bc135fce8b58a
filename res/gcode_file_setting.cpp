/*
 * Lays out the G-code File Setting screen as constant data: a table of controls and the dialog
 * template built from it. No code runs here; the entries fix id, kind, text, position, size and
 * style, and other code reaches a control through its id. Captions and the group box carry kNoId,
 * so they cannot be told apart by id. The jog buttons need the jog:: prefix because the
 * gcode_file_setting namespace does not pull in res::jog.
 */
#include "res/gcode_file_setting.h"

namespace res {
namespace {

using ui::ControlKind;
using ui::kNoId;
namespace S = ui::Style;
using namespace gcode_file_setting;

// Sets no digit limit, so whoever reads such a box has to parse and check the text.
constexpr uint32_t kText = S::AutoHScroll;
constexpr uint32_t kNumber = S::Digits | S::AutoHScroll;

// The four numbers in an entry are x, y, width and height. Origin ids are not consecutive: 1066
// for X, then 1077 to 1079. Counting up from X would give 1068 for Z, which is the file box, so go
// through IDC_ORIGIN to loop over the axes.
constexpr ui::ControlTemplate kControls[] = {
    {kNoId, ControlKind::Static, "File:", 27, 16, 17, 8, S::None},
    {IDC_FILE_TEXT, ControlKind::Edit, "", 45, 14, 44, 14, kText},
    {kNoId, ControlKind::GroupBox, "Array", 13, 30, 222, 67, S::None},
    {IDC_COLUMN_FIRST, ControlKind::CheckBox, "Column First", 24, 42, 55, 13, S::Auto},
    {kNoId, ControlKind::Static, "Rows", 25, 60, 17, 8, S::None},
    {IDC_ROWS, ControlKind::Edit, "", 56, 57, 18, 14, kNumber},
    {kNoId, ControlKind::Static, "Columns", 24, 80, 28, 8, S::None},
    {IDC_COLUMNS, ControlKind::Edit, "", 56, 78, 18, 14, kNumber},
    {kNoId, ControlKind::Static, "Row Offect", 95, 61, 44, 8, S::None},
    {IDC_ROW_OFFSET, ControlKind::Edit, "", 148, 58, 44, 14, kText},
    {kNoId, ControlKind::Static, "0.01mm", 200, 60, 29, 8, S::None},
    {kNoId, ControlKind::Static, "Column Offect", 95, 81, 50, 8, S::None},
    {IDC_COLUMN_OFFSET, ControlKind::Edit, "", 148, 78, 44, 14, kText},
    {kNoId, ControlKind::Static, "0.01mm", 200, 80, 29, 8, S::None},
    {IDC_INDEPENDENT_ORIGIN, ControlKind::CheckBox, "Use Indepent Origin", 18, 100, 92, 13,
     S::Auto},
    {jog::IDC_X_MINUS, ControlKind::PushButton, "X-", 17, 118, 27, 17, S::None},
    {jog::IDC_X_PLUS, ControlKind::PushButton, "X+", 56, 118, 27, 17, S::None},
    {jog::IDC_Y_MINUS, ControlKind::PushButton, "Y-", 17, 138, 27, 17, S::None},
    {jog::IDC_Y_PLUS, ControlKind::PushButton, "Y+", 56, 138, 27, 17, S::None},
    {jog::IDC_Z_MINUS, ControlKind::PushButton, "Z-", 17, 157, 27, 17, S::None},
    {jog::IDC_Z_PLUS, ControlKind::PushButton, "Z+", 56, 157, 27, 17, S::None},
    {jog::IDC_U_MINUS, ControlKind::PushButton, "U-", 17, 177, 27, 17, S::None},
    {jog::IDC_U_PLUS, ControlKind::PushButton, "U+", 56, 177, 27, 17, S::None},
    {IDC_ORIGIN_X, ControlKind::Edit, "", 98, 122, 41, 14, kText},
    {IDC_ORIGIN_Y, ControlKind::Edit, "", 98, 141, 41, 14, kNumber},
    {IDC_ORIGIN_Z, ControlKind::Edit, "", 98, 159, 41, 14, kNumber},
    {IDC_ORIGIN_U, ControlKind::Edit, "", 98, 178, 41, 14, kNumber},
    {kNoId, ControlKind::Static, "0.01mm", 141, 125, 28, 8, S::None},
    {kNoId, ControlKind::Static, "0.01mm", 141, 144, 31, 8, S::None},
    {kNoId, ControlKind::Static, "0.01mm", 142, 163, 30, 8, S::None},
    {kNoId, ControlKind::Static, "0.01mm", 141, 181, 31, 8, S::None},
    {IDC_POSITION, ControlKind::PushButton, "Position", 175, 121, 39, 17, S::None},
    {IDC_SAVE, ControlKind::PushButton, "Save", 125, 200, 36, 17, S::Default},
    {IDC_BACK, ControlKind::PushButton, "Back", 185, 200, 50, 17, S::None},
};

}  // namespace

// The lowest controls end at 200 + 17 = 217 and the rightmost at 185 + 50 = 235, which leaves 7
// units of margin in 242 x 224.
const ui::DialogTemplate kGcodeFileSettingDialog{IDD_GCODE_FILE_SETTING, "G-code File Setting", 242,
                                                 224, kControls};

}  // namespace res
