/*
 * Defines the two password prompts as constant dialog templates built from one control list, so a
 * change to a control reaches both.
 */
#include "res/passworddlg.h"

namespace res {
namespace {

using ui::ControlKind;
namespace S = ui::Style;

// Both prompts share their controls; only the dialog's height differs.
constexpr ui::ControlTemplate kControls[] = {
    {ui::IDOK, ControlKind::PushButton, "OK", 130, 7, 50, 14, S::Default},
    {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 130, 24, 50, 14, S::None},
    {password_dlg::IDC_PASSWORD, ControlKind::Edit, "", 19, 15, 94, 17,
     S::Password | S::Digits | S::AutoHScroll},
};

}  // namespace

// The header's earlier extern declaration gives both constexpr templates external linkage, so it
// has to stay included here.
constexpr ui::DialogTemplate kPasswordDialog{IDD_PASSWORD, "Password", 187, 59, kControls};
constexpr ui::DialogTemplate kFactoryPasswordDialog{IDD_FACTORY_PASSWORD, "Password", 187, 55,
                                                    kControls};

}  // namespace res
