// Texts that come from files into the program, which holds UTF-8 everywhere: the test for well-formed UTF-8 and
// the conversion of what the Windows program wrote in its ANSI code page (GBK), used by the settings backup reader
// and the ID3 tag reader. Any thread.
#pragma once

#include <string>
#include <string_view>

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text) noexcept;

// UTF-8 of a text in the ANSI code page: a text that is already well-formed UTF-8 stays as it is, any other is
// converted from GBK. False, with `out` unchanged, when it is neither.
bool AnsiToUtf8(std::string_view text, std::string& out);

// UTF-8 of ISO 8859-1 bytes (every byte is its own code point).
std::string Latin1ToUtf8(std::string_view text);
