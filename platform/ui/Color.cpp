#include "platform/ui/Color.h"

#include <QColor>
#include <charconv>
#include <cstdio>

namespace {

// The classic desktop scheme, fixed so that pixels do not depend on the desktop theme.
constexpr TColor kSystemColors[] = {
    RGB(212, 208, 200), // scroll bar
    RGB(58, 110, 165),  // background
    RGB(10, 36, 106),   // active caption
    RGB(128, 128, 128), // inactive caption
    RGB(212, 208, 200), // menu
    RGB(255, 255, 255), // window
    RGB(0, 0, 0),       // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(255, 255, 255), // caption text
    RGB(212, 208, 200), // active border
    RGB(212, 208, 200), // inactive border
    RGB(128, 128, 128), // application work space
    RGB(10, 36, 106),   // highlight
    RGB(255, 255, 255), // highlight text
    RGB(212, 208, 200), // button face
    RGB(128, 128, 128), // button shadow
    RGB(128, 128, 128), // grey text
    RGB(0, 0, 0),       // button text
    RGB(212, 208, 200), // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(64, 64, 64),    // 3D dark shadow
    RGB(212, 208, 200), // 3D light
    RGB(0, 0, 0),       // info text
    RGB(255, 255, 225), // info background
};

} // namespace

TColor ColorToRGB(TColor color)
{
    if (color & clSystemColor) {
        unsigned index = color & 0xFF;
        if (index < std::size(kSystemColors))
            return kSystemColors[index];
        return clBlack;
    }
    if (color == clNone || color == clDefault)
        return clBlack;
    return color & 0x00FFFFFF;
}

QColor ToQColor(TColor color)
{
    TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& color)
{
    return RGB(color.red(), color.green(), color.blue());
}

std::uint32_t ToQRgb(TColor color)
{
    TColor c = ColorToRGB(color);
    return 0xFF000000u | (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) |
           std::uint32_t(GetBValue(c));
}

std::string ColorToString(TColor color)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", unsigned(color));
    return buffer;
}

bool StringToColor(const std::string& text, TColor& out)
{
    std::string_view s = text;
    if (s.starts_with("0x") || s.starts_with("0X"))
        s.remove_prefix(2);
    else if (s.starts_with("$"))
        s.remove_prefix(1);
    if (s.empty())
        return false;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    out = value;
    return true;
}
