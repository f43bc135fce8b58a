/*
 * Describes a small box with an icon, a version line and an OK button as constant data.
 */
#include "res/aboutdlg.h"

#include "res/icons.h"

namespace res {
namespace {

using ui::ControlKind;
namespace S = ui::Style;

// The ninth value, given just for the picture, is its icon.
constexpr ui::ControlTemplate kControls[] = {
    {ui::kNoId, ControlKind::Picture, "", 11, 17, 20, 20, S::None, IDR_MAINFRAME},
    {ui::kNoId, ControlKind::Static, "About Velmaro PC HMI V1.0", 40, 10, 119, 8, S::NoPrefix},
    {ui::IDOK, ControlKind::PushButton, "OK", 178, 7, 50, 14, S::Default},
};

}  // namespace

constexpr ui::DialogTemplate kAboutDialog{IDD_ABOUTBOX, "About Velmaro PC HMI", 235, 49, kControls};

}  // namespace res
