/*
 * Turns frame counts and a sound's properties into short display strings. The position overload
 * that takes a sound looks up its rates and hands over to the plain one, which works from seconds
 * except for samples, where the frame count is used as it is. The selection text joins three such
 * calls. Unit and zoom numbers pass a range check before a case is picked, so a bad stored number
 * cannot index outside the table. Nothing is kept between calls.
 */
#include "shell/StatusText.h"

#include "engine/AudioEditor.h"
#include "engine/NumText.h"
#include "engine/Texts.h"

#include <cmath>
#include <cstdio>

namespace {

// Fraction codes of the time units 0..5: decimals when negative, frames per second when positive.
constexpr int kTimeFraction[] = {-3, 24, 25, 30, 75, -6};

// The fraction code of a zoom value: fewer decimals for larger values.
int ZoomFraction(double value)
{
    // The tests are strict: 1000 itself still gets one decimal and 100 gets three.
    if (value > 1000)
        return 0;
    if (value > 100)
        return -1;
    if (value >= 1)
        return -3;
    return -6;
}

int64_t RoundedBytes(double bytes)
{
    // 2^63 as a double: a byte count beyond it cannot be held.
    constexpr double kLimit = 9223372036854775808.0;
    const double b = std::trunc(bytes + 0.5);
    // Written as a negation so that NaN lands here too and gives 0, while a too large value gives
    // INT64_MAX. Casting either would be undefined.
    if (!(b < kLimit))
        return b > 0 ? INT64_MAX : 0;
    return b <= -kLimit ? INT64_MIN : static_cast<int64_t>(b);
}

} // namespace

int CheckedPositionUnit(int unit)
{
    return unit >= 0 && unit < kPositionUnits ? unit : 0;
}

int CheckedZoomKind(int kind)
{
    return kind >= 0 && kind < kZoomKinds ? kind : 0;
}

std::string FormatPosition(int64_t frames, int unit, int rate, double bytesPerSecond, bool suffix)
{
    char text[kNumTextSize];
    const double seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    switch (CheckedPositionUnit(unit)) {
    case 6:
        return std::string(FormatSecondsText(seconds, text)) + (suffix ? " s" : "");
    case 7:
        return std::string(FormatGroupedNumber(frames, text)) + (suffix ? " smp" : "");
    case 8:
        return std::string(FormatGroupedNumber(RoundedBytes(seconds * bytesPerSecond), text)) + (suffix ? " B" : "");
    default:
        // Only 0..5 get here, one for each table entry; the raw unit may still be out of range, so
        // it is checked again.
        return FormatTimeText(seconds, text, kTimeFraction[CheckedPositionUnit(unit)], 0);
    }
}

double BytesPerSecond(const AudioEditor& sound)
{
    if (Sap::Format* format = sound.GetFormat())
        return format->GetBitRate() / 8.0;
    // Two bytes a sample: 44100 Hz stereo gives 176400.
    return static_cast<double>(sound.GetRate()) * 2 * sound.GetChannels();
}

std::string FormatPosition(int64_t frames, int unit, const AudioEditor& sound, bool suffix)
{
    return FormatPosition(frames, unit, sound.GetRate(), unit == 8 ? BytesPerSecond(sound) : 0.0, suffix);
}

std::string FormatSelectionText(int64_t start, int64_t finish, int unit, const AudioEditor& sound)
{
    return FormatPosition(start, unit, sound, false) + InterfaceText(Text::To) +
           FormatPosition(finish, unit, sound, false) + " (" + FormatPosition(finish - start, unit, sound, true) + ")";
}

std::string FormatZoomText(int kind, int64_t visible, int width, int rate)
{
    char text[kNumTextSize];
    switch (CheckedZoomKind(kind)) {
    case 1: {
        // With 800 pixels and 2000 frames, four divisions by 2 leave 50 : 125, then two by 5 leave
        // 2 : 5. A zero or negative value skips the loop and is printed unreduced.
        int64_t w = width, v = visible;
        // The smallest common factors first, starting again at 2 after each division.
        for (int64_t f = 2; f <= w && f <= v;) {
            if (w % f == 0 && v % f == 0) {
                w /= f;
                v /= f;
                f = 2;
            } else {
                ++f;
            }
        }
        std::snprintf(text, sizeof text, "%lld : %lld", static_cast<long long>(w), static_cast<long long>(v));
        return text;
    }
    case 2: {
        // 2000 frames on 800 pixels give 2.5, shown with three decimals.
        const double value = static_cast<double>(visible) / (width > 0 ? width : 1);
        return std::string("1 : ") + FormatTimeText(value, text, ZoomFraction(value), 3);
    }
    default: {
        const double value = rate > 0 ? static_cast<double>(visible) / rate : 0.0;
        return FormatTimeText(value, text, ZoomFraction(value), 0);
    }
    }
}

std::string ChannelsText(const AudioEditor& sound)
{
    if (sound.GetChannels() == 1)
        return InterfaceText(Text::Mono);
    switch (sound.GetChannelSelection()) {
    case 1:
        return InterfaceText(Text::LeftChannel);
    case 2:
        return InterfaceText(Text::RightChannel);
    default:
        return InterfaceText(Text::Stereo);
    }
}

std::string FormatText(const AudioEditor& sound)
{
    Sap::Format* format = sound.GetFormat();
    if (!format)
        return {};
    const char* type = format->GetTypeName();
    // A null pointer must not reach std::string, so a missing part becomes empty text.
    std::string text = type ? type : "";
    text += ' ';
    const char* description = format->GetDescription();
    return text + (description ? description : "");
}
