/*
 * Keeps a fixed array of ten names in which the used entries stand together from index 0. Both
 * changes go through Canonical: Remove compares canonical forms and closes the hole, and Add calls
 * Remove first, so a name already present moves to the top instead of standing twice. Load
 * rebuilds the array through Add rather than trusting the stored order, and Save writes it back.
 * RecentCaption works apart from the list, on a name and its index.
 */
#include "shell/RecentFiles.h"

#include "engine/SXRegistry.h"
#include "platform/registry/Registry.h"

#include <filesystem>
#include <system_error>
#include <vector>

int RecentFiles::Count() const
{
    int n = 0;
    for (const std::string& name : names_)
        n += !name.empty();
    return n;
}

std::string RecentFiles::Canonical(const std::string& name)
{
    if (name.empty())
        return {};
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error);
    // When links cannot be resolved, the path is still made absolute and "." and ".." are taken
    // out by text alone; if that fails too, the name is kept as given.
    if (error)
        path = std::filesystem::absolute(name, error).lexically_normal();
    return error ? name : path.string();
}

bool RecentFiles::Remove(const std::string& name)
{
    const std::string wanted = Canonical(name);
    for (int i = 0; i < kEntries; ++i) {
        if (names_[i].empty() || Canonical(names_[i]) != wanted)
            continue;
        for (int j = i; j + 1 < kEntries; ++j)
            names_[j] = std::move(names_[j + 1]);
        names_[kEntries - 1].clear();
        return true;
    }
    return false;
}

void RecentFiles::Add(const std::string& name)
{
    if (name.empty())
        return;
    Remove(name);
    for (int i = kEntries - 1; i > 0; --i)
        names_[i] = std::move(names_[i - 1]);
    names_[0] = Canonical(name);
}

void RecentFiles::Load()
{
    names_ = {};
    try {
        SXRegistry key(kKey);
        for (int i = 0; i < kEntries; ++i)
            names_[i] = key.ReadString(std::to_string(i), "");
    } catch (const Registry::Error&) {
        names_ = {};
    }
    // A list written by hand may hold a name twice or gaps: keep the first of each, in order.
    std::array<std::string, kEntries> read = std::move(names_);
    // The values now stand in a local array, since Add shifts names_ while it runs. Going from
    // last to first leaves value 0 on top: "a", "", "b", "a" becomes "a", "b".
    names_ = {};
    for (int i = kEntries - 1; i >= 0; --i)
        Add(read[i]);
}

void RecentFiles::Save() const
{
    try {
        SXRegistry key(kKey);
        // Unused entries are written as empty strings too, so a name that has left the list does
        // not come back at the next Load.
        for (int i = 0; i < kEntries; ++i)
            key.WriteString(std::to_string(i), names_[i]);
    } catch (const Registry::Error&) {
    }
}

namespace {

// The byte offsets where each UTF-8 character begins (continuation bytes are skipped).
std::vector<size_t> CharacterStarts(const std::string& text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

} // namespace

std::string RecentCaption(int index, const std::string& name)
{
    std::string shown = name;
    const std::vector<size_t> starts = CharacterStarts(name);
    // With 75 characters, 0 to 10 and 17 to 74 stay, so six give way to the dots. Doubling "&"
    // comes afterwards, so the doubled ones do not count towards the length.
    if (starts.size() > 74)
        shown = name.substr(0, starts[11]) + "..." + name.substr(starts[starts.size() - 58]);
    std::string doubled;
    for (char c : shown) {
        doubled += c;
        if (c == '&')
            doubled += '&';
    }
    return "&" + std::to_string(index + 1) + " " + doubled;
}
