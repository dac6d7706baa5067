// Keyboard shortcuts as text: the shortcut names the keyboard file uses ("Shift+Ctrl+X", "PgUp", "F11"), their
// conversion to and from a Qt key code (key | modifiers, the int of a QKeyCombination), and the shortcut list: one
// line per action, its name, "=" and its shortcut text (empty: no shortcut).
//
// Two shortcuts are the same when their key codes are: "ctrl+x", "Ctrl+X" and "Shift+Ctrl+X" vs "Ctrl+Shift+X" are
// compared as keys, never as texts. No widgets here; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The key code of a shortcut text: modifier prefixes "Shift+", "Ctrl+", "Alt+" in any order and case, then one key
// name. 0 when the text names no key (empty, unknown, or a modifier alone).
int TextToShortCut(std::string_view text);
// The text of a key code: the modifiers in the order Shift, Ctrl, Alt, then the key's name. Empty for 0 and for a
// key no text can name (a Meta modifier, a modifier key alone). A number-pad key is named as the plain one.
std::string ShortCutToText(int key);
// The text as the conversion gives it back ("ctrl+x" gives "Ctrl+X"); empty when it is not a valid shortcut.
std::string NormalShortcutText(std::string_view text);

struct ShortcutLine {
    std::string Name;
    std::string Value;
    bool operator==(const ShortcutLine&) const = default;
};
using ShortcutList = std::vector<ShortcutLine>;

// The index of the first line other than skip (-1 skips none) whose shortcut is the same key as text; -1 when none
// or when text names no key.
int FindShortcutUser(const ShortcutList& list, std::string_view text, int skip);

// Applies loaded over target, line by line in order: a line with a valid shortcut first takes that key away from
// every target line that holds it; then the target line of the same name (names compared without regard to case)
// gets the loaded value in its normal form, also when it is empty. A line whose value names no key changes nothing,
// so a mangled line never takes a shortcut away. Names no target line has change nothing but the taking away.
void MergeShortcuts(ShortcutList& target, const ShortcutList& loaded);

// Leaves every key with the first line that holds it: later holders lose it.
void MakeShortcutsUnique(ShortcutList& list);

// Sorts by the line text without regard to case.
void SortShortcuts(ShortcutList& list);

// The lines of a keyboard file's bytes: UTF-8 with or without a byte-order mark, lines ended by CR LF, LF or CR.
// A line without "=" or with an empty name is left out; blanks around the name and the value are dropped.
ShortcutList ParseShortcutList(std::string_view bytes);
// The file's bytes: UTF-8 lines ended by CR LF.
std::string ShortcutListText(const ShortcutList& list);

// The list of a keyboard file; none when the file does not exist, is no regular file (a folder, a named pipe), cannot
// be read or is too large to be one.
std::optional<ShortcutList> LoadShortcutFile(const std::string& path);
// Writes the file whole through a temporary file beside it; false when it cannot.
bool WriteShortcutFile(const std::string& path, const ShortcutList& list);
