#include "screens/edittext.h"

#include <locale.h>  // newlocale
#include <stdlib.h>  // strtod_l

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Limited(std::string_view text) {
    return text.substr(0, std::min(text.size(), kEditTextLimit));
}

// The "C" locale, so that '.' is the decimal point whatever the environment says.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

int32_t EditTextToInt(std::string_view text) {
    text = Limited(text);
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude with headroom for the clamp: 2^31 fits in int64_t.
    const int64_t limit = negative ? -static_cast<int64_t>(kInt32Min) : kInt32Max;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = std::min(limit, magnitude * 10 + (text[i] - '0'));
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t EditTextToHundredths(std::string_view text) {
    const std::string copy(Limited(text));
    const double value = strtod_l(copy.c_str(), nullptr, CLocale());
    const double scaled = std::trunc(value * 100.0);
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 2147483648.0) {
        return kInt32Max;
    }
    if (scaled < -2147483648.0) {
        return kInt32Min;
    }
    return static_cast<int32_t>(scaled);
}

std::string FormatFixed2(double value) {
    char buf[400];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, result.ptr);
}

std::string FormatHundredths(int32_t value) {
    return FormatFixed2(value / 100.0);
}

int32_t GetEditInt(const ui::Dialog& dlg, int id) {
    return EditTextToInt(dlg.GetDlgItemText(id));
}

void SetEditInt(ui::Dialog& dlg, int id, int32_t value) {
    dlg.SetDlgItemText(id, std::to_string(value));
}

int32_t GetEditHundredths(const ui::Dialog& dlg, int id) {
    return EditTextToHundredths(dlg.GetDlgItemText(id));
}

void SetEditHundredths(ui::Dialog& dlg, int id, int32_t value) {
    dlg.SetDlgItemText(id, FormatHundredths(value));
}

int GetCheck(const ui::Dialog& dlg, int id) {
    return dlg.IsDlgButtonChecked(id) == 1 ? 1 : 0;
}
