/*
 * Turns typed decimal text into a whole number of stored units and back without floating point, so
 * no value is rounded. A form supplies the range and the number of decimals, and the same power of
 * ten scales a value when it is read and splits it when it is shown. Reading walks the text once,
 * collecting whole and fractional digits apart, and judges them only afterwards. The message texts
 * are built from the same form, so the limits shown are the limits applied.
 */
#include "screens/typedvalue.h"

#include <cstdlib>
#include <limits>

#include "screens/textchars.h"

namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Beyond this many digits a value is out of every range (and still fits int64_t).
constexpr int kMaxDigits = 15;

int64_t Scale(int decimals)
{
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    return scale;
}

}  // namespace

// The limits are in stored units, so an 8-bit item in hundredths takes 0.00 to 2.55. A flag stays
// whole whatever `hundredths` says.
ValueForm FormOf(ValueWidth width, bool hundredths)
{
    const int decimals = hundredths ? 2 : 0;
    switch (width) {
    case ValueWidth::Uint8:
        return {0, std::numeric_limits<uint8_t>::max(), decimals};
    case ValueWidth::Uint16:
        return {0, std::numeric_limits<uint16_t>::max(), decimals};
    case ValueWidth::Int32:
        return {kInt32Min, kInt32Max, decimals};
    case ValueWidth::Flag:
        return {0, 1, 0};
    }
    return {0, 0, 0};
}

ValueReading ReadTypedValue(std::string_view text, const ValueForm& form)
{
    constexpr ValueReading kNotANumber{ValueVerdict::NotANumber, 0};
    while (!text.empty() && IsFieldBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsFieldBlank(text.back()))
        text.remove_suffix(1);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t whole = 0;
    int digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Leading zeros do not count as digits, so "0000000000000000007" is still 7.
        if (whole != 0 || text[i] != '0')
            ++digits;
        if (digits > kMaxDigits)
            return {ValueVerdict::OutOfRange, 0};
        whole = whole * 10 + (text[i] - '0');
    }
    // A sign alone leaves i at 1 with no digit before it, so "-" fails here, while "5." and ".5"
    // both pass.
    const bool wholeDigits = i > 0 && IsDigit(text[i - 1]);
    int64_t fraction = 0;
    int decimals = 0;
    bool extraDecimals = false;
    bool fractionDigits = false;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            fractionDigits = true;
            if (decimals < form.decimals) {
                fraction = fraction * 10 + (text[i] - '0');
                ++decimals;
            } else {
                extraDecimals = true;
            }
        }
    }
    // Form comes before decimals and range: "1.234x" is no number rather than one with too many
    // decimals.
    if (i != text.size() || !(wholeDigits || fractionDigits))
        return kNotANumber;
    if (extraDecimals)
        return {ValueVerdict::TooManyDecimals, 0};
    // "12.5" with two decimals: 12 * 100 + 5 * 10 = 1250.
    const int64_t magnitude =
        whole * Scale(form.decimals) + fraction * Scale(form.decimals - decimals);
    // 64 bits matter here: the magnitude of the lowest int32_t, 2147483648, does not fit 32.
    const int64_t stored = negative ? -magnitude : magnitude;
    if (stored < form.low || stored > form.high)
        return {ValueVerdict::OutOfRange, 0};
    return {ValueVerdict::Taken, static_cast<int32_t>(stored)};
}

std::string FormValueText(int64_t stored, const ValueForm& form)
{
    if (form.decimals == 0)
        return std::to_string(stored);
    const int64_t scale = Scale(form.decimals);
    std::string fraction = std::to_string(std::llabs(stored % scale));
    // The remainder loses its leading zeros: 1205 leaves "5", which must become "05" for "12.05".
    fraction.insert(0, static_cast<std::size_t>(form.decimals) - fraction.size(), '0');
    // The sign comes from the stored value because the division drops it: -50 / 100 is 0, yet the
    // text is "-0.50".
    return (stored < 0 ? "-" : "") + std::to_string(std::llabs(stored / scale)) + "." + fraction;
}

std::string FormValuesText(const ValueForm& form)
{
    const std::string range =
        FormValueText(form.low, form) + " to " + FormValueText(form.high, form);
    if (form.decimals == 0)
        return "whole numbers from " + range;
    return "numbers from " + range + " with at most " + std::to_string(form.decimals) + " decimals";
}
