// The recent-files list at the end of the File menu: up to ten files that are not open, newest first. A sound
// window puts its file at the top when it goes, opening a file takes it out, Save As puts the previous name at the
// top. Names are kept as canonical paths, so a file reached through a symbolic link, "./" or ".." never stands
// twice; two names are the same file when their canonical paths are equal (on Linux, names that differ in letter
// case are different files). Entries of files that have gone stay until the user picks them. The list lives in the
// registry key "Recent Files" as the string values "0" to "9" between runs.
//
// Main thread only.
#pragma once

#include <array>
#include <string>

class RecentFiles {
public:
    static constexpr int kEntries = 10;
    static constexpr const char* kKey = "Recent Files";

    // Entry i, empty when unused.
    const std::string& Name(int index) const { return names_[index]; }
    int Count() const;

    // Takes the name out; false when it was not in the list.
    bool Remove(const std::string& name);
    // Puts the name at the top (taking it out first); the eleventh entry drops off. An empty name adds nothing.
    void Add(const std::string& name);

    // Reads the ten values (a store that cannot be read leaves the list empty) and writes them back.
    void Load();
    void Save() const;

    // The canonical form the list keeps of a name: absolute, symbolic links and "." and ".." resolved as far as the
    // file exists.
    static std::string Canonical(const std::string& name);

private:
    std::array<std::string, kEntries> names_;
};

// The menu caption of entry `index`: a name longer than 74 characters is shortened to its first 11, "..." and its
// last 58; every "&" is doubled; then "&", index + 1, a blank and the name. Characters are counted, not bytes.
std::string RecentCaption(int index, const std::string& name);
