// The characters the screens' number readings look at, one definition each.
#pragma once

// A decimal digit, whatever the process locale.
constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The blanks a typed value may have around it (a blank or a tab).
constexpr bool IsFieldBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The white space the lenient atoi-like readings skip before a number.
constexpr bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
