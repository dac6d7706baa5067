// Texts of sample counts and times, printed the same whatever the user's locale: ',' groups thousands and '.'
// separates fractions.
#pragma once

#include <cstdint>
#include <locale.h>

// The C locale, for conversions that must read and write a decimal point whatever the user's locale (strtod_l,
// uselocale around printf). Made at the first call and kept for the program's life; any thread may call.
locale_t CLocale() noexcept;

// A decimal digit and white space as the C locale has them, whatever the user's locale.
constexpr bool IsAsciiDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
constexpr bool IsAsciiBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Every text below fits in a buffer of this size (terminator included); longer results are cut.
constexpr int kNumTextSize = 32;

// "1,234,567"; negative values get a leading '-'. Returns the buffer.
char* FormatGroupedNumber(int64_t value, char* buffer);

// Seconds rounded to the millisecond: "3,723.457". Returns the buffer.
char* FormatSecondsText(double seconds, char* buffer);

// A time as "hh:mm:ss", "m:ss" or "s", with a fraction: fraction < 0 gives -fraction decimals (at most 9),
// fraction > 0 frames of that many per second (".ff/rate"), 0 none. Style 1, 2 and 3 choose the form; 0 and 4
// choose by length, and 4 also drops a zero decimal fraction. Returns the buffer.
char* FormatTimeText(double seconds, char* buffer, int fraction, int style);
