/*
 * Works out the next round position for a slider step and turns a slider value into its hint text,
 * keeping no state between calls. The two step functions know nothing of a range, so their result
 * can pass the slider's bounds and the caller has to clamp it. For hints, a caller's format
 * reaches printf only after IsFloatHintFormat accepts it, and the printing goes through PrintC,
 * which holds the C locale for the duration of the call.
 */
#include "components/FaderSteps.h"

#include "engine/NumText.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace {

// printf follows LC_NUMERIC, which the GUI toolkit sets from the environment; hints print with a point.
class CLocaleScope {
public:
    CLocaleScope()
    {
        // uselocale changes the calling thread only and returns what was set before. If no C
        // locale is available, previous_ stays null and the destructor restores nothing.
        if (const locale_t c = CLocale())
            previous_ = uselocale(c);
    }
    ~CLocaleScope()
    {
        if (previous_)
            uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_ = locale_t(nullptr);
};

// Width and precision are limited so that a format cannot ask for an absurd amount of text.
constexpr int MaxFieldDigits = 2;

template <typename... Args> std::string PrintC(const char* format, Args... args)
{
    CLocaleScope scope;
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the full length needed without the terminator, so 255 still fits the buffer
    // and 256 does not. "%f" of 1e300 needs 308 characters and takes the second pass.
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(n));
    return text;
}

} // namespace

double GoUp(double value, double step)
{
    // Written as a negation so that a NaN step is refused too.
    if (!(step > 0) || !std::isfinite(value))
        return value; // no step to take; never produce a NaN position
    // fmod keeps the sign of value, hence the two branches: with step 1, -2.5 leaves -0.5 and goes
    // to -2. The tenth also absorbs rounding: 0.3 with step 0.1 leaves almost 0.1, and the skip
    // carries it on to 0.4.
    double r = std::fmod(value, step);
    double tenth = step * 0.1;
    if (value > 0) {
        double next = value + (step - r);
        if (std::fabs(r) > step - tenth)
            next += step;
        return next;
    }
    double next = value - r;
    if (std::fabs(r) < tenth)
        next += step;
    return next;
}

double GoDown(double value, double step)
{
    if (!(step > 0) || !std::isfinite(value))
        return value;
    double r = std::fmod(value, step);
    double tenth = step * 0.1;
    if (value > 0) {
        double next = value - r;
        if (std::fabs(r) < tenth)
            next -= step;
        return next;
    }
    // At or below zero r is not positive, so step + r is the distance down: with step 1, 0 gives
    // -1, -2.5 gives -3, and -2.95 skips -3 for -4.
    double next = value - (step + r);
    if (std::fabs(r) > step - tenth)
        next -= step;
    return next;
}

bool IsFloatHintFormat(std::string_view format)
{
    int conversions = 0;
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == '%') {
            ++i;
            continue;
        }
        while (i < format.size() &&
               (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '#' || format[i] == '0'))
            ++i;
        int digits = 0;
        while (i < format.size() && IsAsciiDigit(format[i])) {
            ++i;
            if (++digits > MaxFieldDigits)
                return false;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            digits = 0;
            while (i < format.size() && IsAsciiDigit(format[i])) {
                ++i;
                if (++digits > MaxFieldDigits)
                    return false;
            }
        }
        if (i < format.size() && format[i] == 'l')
            ++i;
        if (i >= format.size())
            return false;
        switch (format[i]) {
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            break;
        // This also refuses "*", which would make printf read an int argument that is not passed.
        default:
            return false;
        }
        ++i;
        if (++conversions > 1)
            return false;
    }
    return conversions == 1;
}

std::string FormatHintValue(const std::string& format, double value)
{
    if (format.empty()) {
        // Truncation toward zero, kept inside int's range so that a huge value cannot overflow.
        double whole = std::isnan(value) ? 0.0 : std::trunc(value);
        long long n = whole >= 2147483647.0 ? 2147483647LL : whole <= -2147483648.0 ? -2147483648LL : (long long)whole;
        return PrintC("%lld%%", n);
    }
    // A refused format is dropped whole, its text included: "%d dB" with 3.5 prints "3.5".
    if (IsFloatHintFormat(format))
        return PrintC(format.c_str(), value);
    return PrintC("%g", value);
}
