// The one test of a name that becomes a settings key (a preset of any kind, a colour scheme, an effect chain, an
// evaluator group, a CD drive, an extension's association), whether the user typed it or it was read back from the
// store or the command line: it may not be empty nor hold the separator "\", which would nest the key below another
// or, standing alone, name the parent key itself (deleting it would erase every sibling). Any thread.
#pragma once

#include <string_view>

inline bool IsKeyName(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos;
}

// What a refused name is told: the rule above in the user's words.
inline constexpr const char* kKeyNameRule = "名称不能为空，也不能包含“\\”。";
