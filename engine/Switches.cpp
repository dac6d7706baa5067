#include "engine/Switches.h"

#include "engine/NumText.h"
#include "platform/system/AsciiCase.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<std::string>& Parameters()
{
    static std::vector<std::string> parameters;
    return parameters;
}

bool IsEndOfSwitches(const std::string& p)
{
    return p == "--";
}

// The index of "--" (1-based), or one past the last parameter.
int SwitchesEnd()
{
    const auto& p = Parameters();
    for (size_t i = 0; i < p.size(); ++i)
        if (IsEndOfSwitches(p[i]))
            return static_cast<int>(i) + 1;
    return static_cast<int>(p.size()) + 1;
}

// Whether the switch text after its "-" begins with name, ignoring ASCII case.
bool StartsWithName(const std::string& parameter, const char* name, size_t length)
{
    return !parameter.empty() && SxSys::StartsWithNoCase(std::string_view(parameter).substr(1), {name, length});
}

const char* SkipBlanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

// One number as "%lf" reads it in the C locale (leading blanks and a sign allowed); null when there is none or it is
// not finite.
const char* ReadNumber(const char* p, const char* end, double& out)
{
    // strtod reads up to a terminator: the text is a std::string's, so one follows it.
    char* next = nullptr;
    const double value = strtod_l(p, &next, CLocale());
    if (next == p || next > end || !std::isfinite(value))
        return nullptr;
    out = value;
    return next;
}

} // namespace

void SetCommandLine(std::vector<std::string> parameters)
{
    Parameters() = std::move(parameters);
}

const std::vector<std::string>& CommandLine()
{
    return Parameters();
}

bool IsSwitch(int index)
{
    const auto& p = Parameters();
    if (index < 1 || index > static_cast<int>(p.size()) || index >= SwitchesEnd())
        return false;
    return !p[index - 1].empty() && p[index - 1][0] == '-';
}

bool IsFileParameter(int index)
{
    const auto& p = Parameters();
    if (index < 1 || index > static_cast<int>(p.size()) || index == SwitchesEnd())
        return false;
    return !IsSwitch(index) && !p[index - 1].empty();
}

int FindSwitch(const char* name, bool exact)
{
    const size_t length = std::strlen(name);
    const auto& p = Parameters();
    const int end = SwitchesEnd();
    for (int i = 1; i < end; ++i) {
        const std::string& parameter = p[i - 1];
        if (!IsSwitch(i) || !StartsWithName(parameter, name, length))
            continue;
        if (!exact || parameter.size() == length + 1)
            return i;
    }
    return 0;
}

std::optional<std::string> SwitchValue(const char* name)
{
    const int i = FindSwitch(name, false);
    if (i == 0)
        return std::nullopt;
    return Parameters()[i - 1].substr(1 + std::strlen(name));
}

bool ParseRegionText(const std::string& text, double& start, double& length)
{
    const char* p = text.data();
    const char* end = p + text.size();
    double first = 0, second = 0;
    p = ReadNumber(p, end, first);
    if (!p || p == end || *p != ',')
        return false;
    p = ReadNumber(p + 1, end, second);
    if (!p || SkipBlanks(p, end) != end)
        return false;
    start = first;
    length = second;
    return true;
}
