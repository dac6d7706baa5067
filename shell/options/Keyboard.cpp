/*
 * Turns shortcut texts into Qt key codes and back, and loads, merges, sorts and saves lists of
 * action names with their shortcuts. Keys are compared as the int TextToShortCut gives, not as
 * text, so "ctrl+shift+a" and "Shift+Ctrl+A" are the same key; 0 means no key or a text that can't
 * be read. ShortCutToText gives the normal spelling. Parsing a file leaves the values as text, and
 * they are interpreted when a list is merged, searched or made unique.
 */
#include "shell/options/Keyboard.h"

#include "engine/File.h"
#include "platform/system/AsciiCase.h"

#include <QKeySequence>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_map>

namespace {

// A keyboard file holds a line per action: anything this large is not one, and reading it whole would only cost.
constexpr std::streamoff kLargestFile = 64 * 1024 * 1024;

// The bits taken off a key code to get at the plain key. The keypad bit is among them, so a digit
// on the number pad gets the same text as the one in the main row.
constexpr int kModifiers = Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::META | Qt::KeypadModifier;

struct KeyName {
    int key;
    const char* name;
};
// Used in both directions and searched before anything else, so these short names win over the
// ones Qt would give.
const KeyName kNames[] = {{Qt::Key_Backspace, "BkSp"}, {Qt::Key_Tab, "Tab"},     {Qt::Key_Return, "Enter"},
                          {Qt::Key_Escape, "Esc"},     {Qt::Key_Space, "Space"}, {Qt::Key_PageUp, "PgUp"},
                          {Qt::Key_PageDown, "PgDn"},  {Qt::Key_End, "End"},     {Qt::Key_Home, "Home"},
                          {Qt::Key_Left, "Left"},      {Qt::Key_Up, "Up"},       {Qt::Key_Right, "Right"},
                          {Qt::Key_Down, "Down"},      {Qt::Key_Insert, "Ins"},  {Qt::Key_Delete, "Del"}};

struct Prefix {
    const char* text;
    int modifier;
};
// The order here is the order in which ShortCutToText writes the modifiers.
const Prefix kPrefixes[] = {{"Shift+", Qt::SHIFT}, {"Ctrl+", Qt::CTRL}, {"Alt+", Qt::ALT}};

// Keys that can't be a shortcut by themselves. 0 counts as one, which makes ShortCutToText(0) an
// empty text.
bool IsModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_unknown || key == 0;
}

// The plain key of a key code without modifiers: the number pad's Enter is Enter, Qt's back-tab is Tab.
int PlainKey(int key)
{
    if (key == Qt::Key_Enter)
        return Qt::Key_Return;
    if (key == Qt::Key_Backtab)
        return Qt::Key_Tab;
    // Qt's letter keys have the codes of the capitals, so "a" and "A" must both end up as 'A'.
    if (key >= 'a' && key <= 'z')
        return key - 'a' + 'A';
    return key;
}

// The key a name names, without modifiers; 0 for none.
int KeyOfName(std::string_view name)
{
    if (name.empty())
        return 0;
    for (const KeyName& k : kNames)
        if (SxSys::EqualsNoCase(name, k.name))
            return k.key;
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (c > 0x20 && c < 0x7F)
            return PlainKey(c);
        return 0;
    }
    if (SxSys::ToLowerAscii(name[0]) == 'f' && name.size() <= 3 &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Single characters were dealt with above, so one or two digits follow the "f" and stoi
        // can neither fail nor overflow. F0 and numbers above 24 go on to Qt's names.
        const int n = std::stoi(std::string(name.substr(1)));
        if (n >= 1 && n <= 24)
            return Qt::Key_F1 + n - 1;
    }
    // Keys outside the fixed list go by the names Qt gives them ("Print", "Media Play", "Ä").
    const QKeySequence sequence = QKeySequence::fromString(
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), QKeySequence::PortableText);
    // Neither an empty sequence nor one of several keys is a shortcut here.
    if (sequence.count() != 1)
        return 0;
    const QKeyCombination combination = sequence[0];
    // The known prefixes are already off the text, so a modifier left at this point is one that is
    // not supported.
    if (combination.keyboardModifiers() != Qt::NoModifier)
        return 0;
    const int key = PlainKey(combination.key());
    return IsModifierKey(key) ? 0 : key;
}

std::string NameOfKey(int key)
{
    for (const KeyName& k : kNames)
        if (k.key == key)
            return k.name;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) || (key > 0x20 && key < 0x7F))
        return std::string(1, static_cast<char>(key));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return "F" + std::to_string(key - Qt::Key_F1 + 1);
    return QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
}

std::string_view Trimmed(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

int TextToShortCut(std::string_view text)
{
    text = Trimmed(text);
    int modifiers = 0;
    // Goes round until a pass finds no prefix, so the modifiers may come in any order.
    // "ctrl+shift+a" loses "ctrl+" in the first pass and "shift+" in the second, which leaves "a":
    // the result is Ctrl, Shift and 'A'.
    for (bool found = true; found;) {
        found = false;
        for (const Prefix& p : kPrefixes) {
            const std::string_view prefix(p.text);
            // "Ctrl++" is Ctrl with the plus key: a prefix is taken only when a key name follows it.
            if (text.size() > prefix.size() && SxSys::StartsWithNoCase(text, prefix)) {
                modifiers |= p.modifier;
                text.remove_prefix(prefix.size());
                found = true;
            }
        }
    }
    const int key = KeyOfName(text);
    return key ? key | modifiers : 0;
}

std::string ShortCutToText(int key)
{
    // There is no prefix for Meta, so such a key gets no text rather than one that names a
    // different shortcut.
    if (key & Qt::META)
        return {};
    const int plain = PlainKey(key & ~kModifiers);
    if (IsModifierKey(plain))
        return {};
    const std::string name = NameOfKey(plain);
    if (name.empty())
        return {};
    std::string text;
    for (const Prefix& p : kPrefixes)
        if (key & p.modifier)
            text += p.text;
    return text + name;
}

// The way through the key code evens out case, order and blanks: " ctrl+bksp" gives "Ctrl+BkSp".
// Unreadable text gives an empty one.
std::string NormalShortcutText(std::string_view text)
{
    return ShortCutToText(TextToShortCut(text));
}

int FindShortcutUser(const ShortcutList& list, std::string_view text, int skip)
{
    const int key = TextToShortCut(text);
    if (!key)
        return -1;
    // skip is the index of the line being edited, which may keep its own key; a negative skip
    // leaves no line out.
    for (size_t i = 0; i < list.size(); ++i)
        if (static_cast<int>(i) != skip && TextToShortCut(list[i].Value) == key)
            return static_cast<int>(i);
    return -1;
}

void MergeShortcuts(ShortcutList& target, const ShortcutList& loaded)
{
    // A loaded file may be long (a hand-made one, a damaged one): each value and name is looked at once.
    std::vector<int> keys(target.size());
    // Names are matched without regard to ASCII case. When target holds a name twice, emplace
    // keeps the first index.
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < target.size(); ++i) {
        keys[i] = TextToShortCut(target[i].Value);
        byName.emplace(SxSys::ToLowerAscii(target[i].Name), i);
    }
    for (const ShortcutLine& line : loaded) {
        int key = 0;
        // An empty value is meant: it clears the action's shortcut, as key stays 0. A value that
        // is there but can't be read skips the line and leaves the action as it is.
        if (!Trimmed(line.Value).empty()) {
            key = TextToShortCut(line.Value);
            if (!key)
                continue;
            // The key is taken from its holder before it is given out, so later lines win. keys is
            // kept in step with the values, which saves reading the texts again for each loaded
            // line.
            for (size_t i = 0; i < target.size(); ++i)
                if (keys[i] == key) {
                    keys[i] = 0;
                    target[i].Value.clear();
                }
        }
        const auto it = byName.find(SxSys::ToLowerAscii(line.Name));
        if (it == byName.end())
            continue;
        keys[it->second] = key;
        target[it->second].Value = ShortCutToText(key);
    }
}

void MakeShortcutsUnique(ShortcutList& list)
{
    std::vector<int> held;
    for (ShortcutLine& line : list) {
        const int key = TextToShortCut(line.Value);
        if (!key)
            continue;
        // The first line with a key keeps it and later ones are emptied. Unreadable values are
        // skipped above and stay as they are.
        if (std::find(held.begin(), held.end(), key) != held.end())
            line.Value.clear();
        else
            held.push_back(key);
    }
}

void SortShortcuts(ShortcutList& list)
{
    // The "=" takes part in the comparison: "Ab1" sorts before "Ab", because '1' comes before '='.
    auto text = [](const ShortcutLine& line) { return SxSys::ToLowerAscii(line.Name + "=" + line.Value); };
    std::stable_sort(list.begin(), list.end(),
                     [&](const ShortcutLine& a, const ShortcutLine& b) { return text(a) < text(b); });
}

ShortcutList ParseShortcutList(std::string_view bytes)
{
    // A UTF-8 byte order mark would otherwise become part of the first name.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    ShortcutList list;
    while (!bytes.empty()) {
        const size_t end = bytes.find_first_of("\r\n");
        const std::string_view line = bytes.substr(0, end);
        if (end == std::string_view::npos)
            bytes = {};
        else
            bytes.remove_prefix(end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1));
        // The first "=" divides the line, so "Zoom=Ctrl+=" gives the name "Zoom" and the value
        // "Ctrl+=". Lines without one, blank lines included, are passed over.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = Trimmed(line.substr(0, equals));
        if (name.empty())
            continue;
        list.push_back({std::string(name), std::string(Trimmed(line.substr(equals + 1)))});
    }
    return list;
}

std::string ShortcutListText(const ShortcutList& list)
{
    std::string text;
    for (const ShortcutLine& line : list)
        text += line.Name + "=" + line.Value + "\r\n";
    return text;
}

std::optional<ShortcutList> LoadShortcutFile(const std::string& path)
{
    // Only a regular file is opened: opening a named pipe would wait for a writer, at the start as at Load.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    // Opened at the end so that tellg gives the size, which is checked before the memory is taken.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kLargestFile)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    // A file that became shorter since it was measured fails here. An empty file succeeds and
    // gives an empty list, unlike the nullopt of a failure.
    if (!in.read(bytes.data(), size))
        return std::nullopt;
    return ParseShortcutList(bytes);
}

bool WriteShortcutFile(const std::string& path, const ShortcutList& list)
{
    return ReplaceFileWithText(path, ShortcutListText(list));
}
