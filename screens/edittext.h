// Screen text helpers: numbers in edit controls, shared by every screen with numeric fields.
//
// Numbers are read the way operators have always typed them into the panel: like C atoi
// (integers) and atof (millimetres), never refused. Lengths and coordinates travel as
// signed 32-bit integers in units of 0.01 mm and are shown with two decimals.
// Conversions never depend on the process locale: the decimal point is always '.'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/dialog.h"

// The characters of an edit control's text that the conversions look at.
constexpr std::size_t kEditTextLimit = 254;

// Text to integer like atoi: leading white space, an optional sign, decimal digits up to
// the first other character; no digits give 0. Values past the 32-bit range are clamped.
int32_t EditTextToInt(std::string_view text);

// Text to a number like atof (blanks, sign, decimal point, exponent), times 100.0,
// truncated toward zero to a signed 32-bit integer: "12.5" gives 1250, "0.29" gives 28.
// No number gives 0; values past the 32-bit range are clamped.
int32_t EditTextToHundredths(std::string_view text);

// An integer divided by 100.0, shown with "%.2f": 1250 gives "12.50", -50 gives "-0.50".
std::string FormatHundredths(int32_t value);

// A double with exactly two decimals ("%.2f"), the decimal point always '.'.
std::string FormatFixed2(double value);

// The helpers over a dialog's controls.
int32_t GetEditInt(const ui::Dialog& dlg, int id);
void SetEditInt(ui::Dialog& dlg, int id, int32_t value);  // "%d"
int32_t GetEditHundredths(const ui::Dialog& dlg, int id);
void SetEditHundredths(ui::Dialog& dlg, int id, int32_t value);  // "%.2f" of value / 100.0
int GetCheck(const ui::Dialog& dlg, int id);                      // 1 checked, else 0
