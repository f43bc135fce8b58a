// The one rule for a number the operator types (or a restore file holds) for a controller
// item: the text is taken only when the item holds its value exactly.
//
// A value form gives the item's range in its stored units and the decimals a text may carry;
// the text "12.5" in a form of two decimals is stored as 1250. A text is refused when it is
// no plain decimal number (an optional sign, digits with at most one decimal point, blanks
// only around it; no exponent, no hex), when it carries more decimals than the form holds,
// or when its stored value lies outside the range. Empty text is no number here: a screen
// that sends an empty field as 0 says so before it asks (TakeTypedValue does).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ValueForm {
    int64_t low;   // stored units
    int64_t high;  // stored units
    int decimals;  // 0 for whole numbers, 2 for hundredths
};

// The forms of the controller's items by width, whole or in hundredths.
enum class ValueWidth : uint8_t { Uint8, Uint16, Int32, Flag };
ValueForm FormOf(ValueWidth width, bool hundredths);

enum class ValueVerdict : uint8_t {
    Taken,
    NotANumber,
    TooManyDecimals,
    OutOfRange,
};

struct ValueReading {
    ValueVerdict verdict;
    int32_t value;  // stored units; 0 unless taken
};

ValueReading ReadTypedValue(std::string_view text, const ValueForm& form);

// A stored value as the form shows it: "1250" in hundredths is "12.50".
std::string FormValueText(int64_t stored, const ValueForm& form);

// The values a form takes, for a message: "whole numbers from 0 to 255", "numbers from
// -21474836.48 to 21474836.47 with at most 2 decimals".
std::string FormValuesText(const ValueForm& form);
