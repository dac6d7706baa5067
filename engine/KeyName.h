// The one test of a name the user types that becomes a settings key (a colour scheme, an extension's association):
// it may not be empty nor hold the separator "\", which would nest the key below another or, standing alone, name
// the parent key itself (deleting it would erase every sibling). Any thread.
#pragma once

#include <string_view>

inline bool IsKeyName(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos;
}
