/*
 * Asks a yes-or-no question, with the answers mapped to the framework's OK and cancel ids.
 */
#include "res/deletewarningdlg.h"

namespace res {
namespace {

using ui::ControlKind;
namespace S = ui::Style;
using namespace delete_warning_dlg;

// Yes has the Default style; No shares the cancel id, so cancelling and No look the same to the
// caller.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_YES, ControlKind::PushButton, "Yes", 139, 41, 38, 14, S::Default},
    {IDC_NO, ControlKind::PushButton, "No", 190, 41, 38, 14, S::None},
    {ui::kNoId, ControlKind::Static, "The file can not be recovered after delete. Continue?", 14,
     16, 218, 10, S::None},
};

}  // namespace

constexpr ui::DialogTemplate kDeleteWarningDialog{IDD_DELETE_WARNING, "Warning!", 255, 62,
                                                  kControls};

}  // namespace res
