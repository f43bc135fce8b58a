#include "screens/edittext.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "screens/textchars.h"

namespace {
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Exponents are counted up to here: the text has at most 254 digits, so any larger exponent
// already clamps (or drops every digit).
constexpr int64_t kExponentLimit = 10000;

std::string_view Limited(std::string_view text)
{
    return text.substr(0, std::min(text.size(), kEditTextLimit));
}

// Skips leading white space and an optional sign, as atoi does; true for a minus sign.
bool SkipBlanksAndSign(std::string_view text, std::size_t* i)
{
    while (*i < text.size() && IsWhiteSpace(text[*i])) {
        ++*i;
    }
    if (*i < text.size() && (text[*i] == '+' || text[*i] == '-')) {
        return text[(*i)++] == '-';
    }
    return false;
}

}  // namespace

int32_t EditTextToInt(std::string_view text)
{
    text = Limited(text);
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, &i);
    // Accumulate the magnitude with headroom for the clamp: 2^31 fits in int64_t.
    const int64_t limit = negative ? -static_cast<int64_t>(kInt32Min) : kInt32Max;
    int64_t magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        magnitude = std::min(limit, magnitude * 10 + (text[i] - '0'));
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t EditTextToHundredths(std::string_view text)
{
    text = Limited(text);
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, &i);
    // The mantissa's digits, and how many of them stand before the decimal point.
    std::string digits;
    int64_t whole = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        digits += text[i];
        ++whole;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            digits += text[i];
        }
    }
    if (digits.empty()) {
        return 0;  // no number
    }
    // An exponent counts only with at least one digit ("1e" is 1, "1e+x" is 1).
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            expNegative = text[j] == '-';
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            int64_t exponent = 0;
            for (; j < text.size() && IsDigit(text[j]); ++j) {
                exponent = std::min<int64_t>(kExponentLimit, exponent * 10 + (text[j] - '0'));
            }
            whole += expNegative ? -exponent : exponent;
        }
    }
    // The digits that stand left of the hundredths' place; the ones after it are dropped.
    const int64_t kept = whole + 2;
    const int64_t limit = negative ? -static_cast<int64_t>(kInt32Min) : kInt32Max;
    int64_t magnitude = 0;
    for (int64_t k = 0; k < kept && magnitude < limit; ++k) {
        const int digit = k < static_cast<int64_t>(digits.size()) ? digits[k] - '0' : 0;
        magnitude = std::min(limit, magnitude * 10 + digit);
        if (magnitude == 0 && k >= static_cast<int64_t>(digits.size())) {
            break;  // zeros after zeros
        }
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::string FormatFixed2(double value)
{
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, result.ptr);
}

std::string FormatHundredths(int32_t value)
{
    return FormatFixed2(value / 100.0);
}

int32_t GetEditInt(const ui::Dialog& dlg, int id)
{
    return EditTextToInt(dlg.GetDlgItemText(id));
}

void SetEditInt(ui::Dialog& dlg, int id, int32_t value)
{
    dlg.SetDlgItemText(id, std::to_string(value));
}

int32_t GetEditHundredths(const ui::Dialog& dlg, int id)
{
    return EditTextToHundredths(dlg.GetDlgItemText(id));
}

void SetEditHundredths(ui::Dialog& dlg, int id, int32_t value)
{
    dlg.SetDlgItemText(id, FormatHundredths(value));
}

int GetCheck(const ui::Dialog& dlg, int id)
{
    return dlg.IsDlgButtonChecked(id) == 1 ? 1 : 0;
}
