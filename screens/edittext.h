// Screen text helpers: numbers in edit controls, shared by every screen with numeric fields.
//
// These conversions read leniently: like C atoi (integers) and like atof's decimal form
// (millimetres), never refused; values that are written to the controller are taken with the
// one value rule instead (screens/typedfield.h). Lengths and coordinates travel as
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

// Decimal text in millimetres to hundredths, exactly, digit by digit: leading white space,
// an optional sign, digits with an optional decimal point and an optional exponent ("1e-2"),
// up to the first character that does not fit. Digits past the second decimal are dropped
// without rounding: "12.5" gives 1250, "0.29" 29, "12.505" 1250, "-0.07" -7, "1e-2" 1. So
// text shown with two decimals comes back as the value it shows. No number gives 0 (hex
// numbers, "inf" and "nan" are not read); values past the 32-bit range are clamped.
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
int GetCheck(const ui::Dialog& dlg, int id);                     // 1 checked, else 0
