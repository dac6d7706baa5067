// Case folding of the ASCII letters alone: for names that compare without regard to case (settings value names,
// file name extensions, switches, address schemes, mixer lines) and for hexadecimal digits and exponents shown in
// upper case. Every other byte, and so every byte of a UTF-8 sequence, stays as it is. The process locale is never
// asked: Qt sets it from the environment, and the C library's tolower would then fold single bytes by a local
// character set. Header only, the C++ library alone; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace SxSys {

constexpr char ToLowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ToUpperAscii(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with every byte passed through `fold`.
inline std::string FoldEach(std::string text, char (*fold)(char) noexcept)
{
    for (char& c : text)
        c = fold(c);
    return text;
}

inline std::string ToLowerAscii(std::string text)
{
    return FoldEach(std::move(text), ToLowerAscii);
}

inline std::string ToUpperAscii(std::string text)
{
    return FoldEach(std::move(text), ToUpperAscii);
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

} // namespace SxSys
