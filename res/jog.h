// The eight jog buttons, with the same control ids on every screen that has them.
#pragma once

namespace res::jog {
constexpr int IDC_X_MINUS = 2065;
constexpr int IDC_Y_MINUS = 2067;
constexpr int IDC_Z_MINUS = 2069;
constexpr int IDC_U_MINUS = 2070;
constexpr int IDC_X_PLUS = 2071;
constexpr int IDC_Y_PLUS = 2072;
constexpr int IDC_Z_PLUS = 2073;
constexpr int IDC_U_PLUS = 2074;
}  // namespace res::jog
