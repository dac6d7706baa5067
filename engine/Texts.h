// Interface texts: one constant table of UTF-8 texts reached by entry number.
#pragma once

constexpr int kTextFirst = 10;       // first ordinary entry
constexpr int kTextStatusBase = 264; // status code n is entry 264 + n
constexpr int kStatusCount = 24;     // status codes 0..23

// Entry n of the table; an entry outside the table reads as an empty text. Never null.
const char* InterfaceText(int entry) noexcept;

// The text of a status code; a code outside 0..23 gives the text of 23 (unknown error).
const char* StatusText(int code) noexcept;
