/*
 * Lays out the manual screen: a row per axis with two jog buttons and a target box, then a
 * coordinates text and the Stop, Home and Back buttons. The jog ids need no prefix because
 * manual_process pulls in res::jog. Jog, target and Position ids have the same values as their
 * counterparts in the G-code File Setting dialog, so an id alone does not tell which screen it
 * came from.
 */
#include "res/manual_process.h"

namespace res {
namespace {
using namespace manual_process;
using ui::ControlKind;
using ui::kNoId;
namespace S = ui::Style;

// The target boxes have no Digits style, so their text can be anything and must be checked when
// read. Target ids jump from 1066 for X to 1077 for Y, so they cannot be computed from the axis
// index by simple addition.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_X_MINUS, ControlKind::PushButton, "X-", 19, 17, 27, 17, S::None},
    {IDC_X_PLUS, ControlKind::PushButton, "X+", 58, 17, 27, 17, S::None},
    {IDC_TARGET_X, ControlKind::Edit, "", 102, 20, 41, 14, S::AutoHScroll},
    {kNoId, ControlKind::Static, "0.01mm", 145, 23, 28, 8, S::None},
    {IDC_POSITION, ControlKind::PushButton, "Position", 185, 19, 45, 17, S::Default},
    {IDC_Y_MINUS, ControlKind::PushButton, "Y-", 19, 44, 27, 17, S::None},
    {IDC_Y_PLUS, ControlKind::PushButton, "Y+", 58, 44, 27, 17, S::None},
    {IDC_TARGET_Y, ControlKind::Edit, "", 102, 46, 41, 14, S::AutoHScroll},
    {kNoId, ControlKind::Static, "0.01mm", 145, 49, 32, 8, S::None},
    {IDC_Z_MINUS, ControlKind::PushButton, "Z-", 19, 70, 27, 17, S::None},
    {IDC_Z_PLUS, ControlKind::PushButton, "Z+", 58, 70, 27, 17, S::None},
    {IDC_TARGET_Z, ControlKind::Edit, "", 102, 71, 41, 14, S::AutoHScroll},
    {kNoId, ControlKind::Static, "0.01mm", 146, 75, 34, 8, S::None},
    {IDC_U_MINUS, ControlKind::PushButton, "U-", 19, 94, 27, 17, S::None},
    {IDC_U_PLUS, ControlKind::PushButton, "U+", 58, 94, 27, 17, S::None},
    {IDC_TARGET_U, ControlKind::Edit, "", 102, 94, 41, 14, S::AutoHScroll},
    {kNoId, ControlKind::Static, "0.01mm", 145, 97, 31, 8, S::None},
    {kNoId, ControlKind::Static, "Coordinates(0.01mm):", 10, 124, 81, 10, S::None},
    {IDC_COORDINATES, ControlKind::Static, "", 14, 141, 230, 17, S::None},
    {IDC_STOP, ControlKind::PushButton, "Stop", 55, 164, 33, 17, S::None},
    {IDC_HOME, ControlKind::PushButton, "Home", 122, 164, 39, 17, S::None},
    {IDC_BACK, ControlKind::PushButton, "Back", 203, 167, 48, 14, S::None},
};

}  // namespace

// The bottom buttons end at y = 181 and Back ends at x = 251, which leaves 7 units on both sides.
const ui::DialogTemplate kManualProcessDialog{IDD_MANUAL_PROCESS, "Manual Process", 258, 188,
                                              kControls};

}  // namespace res
