/*
 * Turns the batch file list into source files and each source into its output name. ExpandEntries
 * makes every entry absolute, splits it at the last slash and either checks the one file or
 * matches the folder's names against the pattern. SubfolderEntries produces pattern entries for
 * that list, marking with "//" where the chosen folder ends. OutputName later reads the mark to
 * rebuild the sub-folders, so the "//" must survive in the paths until then.
 */
#include "tools/batch/BatchFiles.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace {

bool Hidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

// The names in a folder that pass the filter, hidden ones too, in name order; nothing when the folder cannot be
// read.
template <class Keep> std::vector<std::string> NamesIn(const std::string& folder, Keep keep)
{
    std::vector<std::string> names;
    // The error code overloads keep the iterator from throwing; a failure midway ends the loop,
    // and the names read so far are returned.
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? "." : folder, error), end;
    for (; !error && it != end; it.increment(error))
        if (keep(*it))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsFolder(const fs::directory_entry& entry)
{
    // An entry whose type cannot be found out counts as no folder.
    std::error_code error;
    return entry.is_directory(error); // follows symbolic links
}

bool IsFile(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.is_regular_file(error);
}

using FolderId = std::pair<dev_t, ino_t>;

bool Identify(const std::string& path, FolderId& id)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

// Each level adds its sub-folders' entries before descending. The set `seen` is shared by the
// whole walk, which is what ends link loops.
void Walk(const std::string& root, const std::string& relative, const std::string& pattern, std::set<FolderId>& seen,
          std::vector<std::string>& entries)
{
    for (const std::string& name : NamesIn(root + relative, IsFolder)) {
        if (Hidden(name))
            continue;
        const std::string sub = relative + name + "/";
        FolderId id;
        // insert reports false for a folder already met under another path, and its whole subtree
        // is then skipped.
        if (!Identify(root + sub, id) || !seen.insert(id).second)
            continue;
        entries.push_back(root + "/" + sub + pattern);
        Walk(root, sub, pattern, seen, entries);
    }
}

// The number of the byte after the character that starts at i: a lead byte and its continuation bytes.
size_t NextCharacter(const std::string& text, size_t i)
{
    ++i;
    // UTF-8 continuation bytes have the top bits 10, so "é" (two bytes) is passed in one step.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

bool IsOrdinaryFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode); // follows symbolic links
}

// The ordinary files of each folder a run looks into, hidden ones included, in name order: read once per folder,
// however many entries name it.
class FolderFiles {
public:
    // The reference stays valid while other folders are added, since an unordered_map does not
    // move its elements when it grows.
    const std::vector<std::string>& In(const std::string& folder)
    {
        auto found = folders.find(folder);
        if (found == folders.end())
            found = folders.emplace(folder, NamesIn(folder, IsFile)).first;
        return found->second;
    }

private:
    std::unordered_map<std::string, std::vector<std::string>> folders;
};

} // namespace

std::string NormalizePath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        // Drops each slash that another one follows, so a run of any length shrinks to its last:
        // "a///b" becomes "a/b".
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/')
            continue;
        out += path[i];
    }
    return out;
}

std::string RelativeSourcePath(const std::string& entry)
{
    const size_t mark = entry.find("//");
    if (mark != std::string::npos)
        return entry.substr(mark + 2);
    return fs::path(entry).filename().string();
}

bool HasWildcard(const std::string& name)
{
    return name.find_first_of("*?") != std::string::npos;
}

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    if (pattern == "*.*" || pattern == "*")
        return true;
    // The last star is the only point to come back to: what it took grows by one character per failure, so a
    // match costs at most the product of the two lengths and never recurses.
    constexpr size_t none = std::string::npos;
    // `star` is the pattern position after the last star and `taken` the end of what that star has
    // swallowed. For "abcb" against "*b", the first "b" matches but leaves "cb" over, so the star
    // grows to "ab", then to "abc", and the last "b" completes the match.
    size_t n = 0, p = 0, star = none, taken = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            taken = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n = NextCharacter(name, n);
            ++p;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++n;
            ++p;
        } else if (star != none) {
            taken = NextCharacter(name, taken);
            n = taken;
            p = star;
        } else {
            return false;
        }
    }
    // Stars left over at the end match nothing at all, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string AbsoluteEntry(const std::string& entry)
{
    if (!entry.empty() && entry[0] == '/')
        return entry;
    std::error_code error;
    std::string folder = fs::current_path(error).string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + entry;
}

ExpandedFiles ExpandEntries(const std::vector<BatchEntry>& entries)
{
    ExpandedFiles expanded;
    FolderFiles folders;
    for (const BatchEntry& entry : entries) {
        const std::string absolute = AbsoluteEntry(entry.path);
        // An absolute entry holds at least one slash, so rfind always finds one; an entry ending
        // in "/" leaves an empty name and ends up unmatched.
        const size_t slash = absolute.rfind('/');
        const std::string folder = absolute.substr(0, slash + 1);
        const std::string name = absolute.substr(slash + 1);
        // The count before the entry serves twice: unchanged afterwards it shows that the entry
        // named nothing, and it is then the position stored in unmatchedAt.
        const size_t before = expanded.files.size();
        if (!entry.pattern) {
            if (!name.empty() && IsOrdinaryFile(absolute))
                expanded.files.push_back(absolute);
        } else if (!name.empty()) {
            const bool hidden = Hidden(name);
            for (const std::string& found : folders.In(folder))
                if ((hidden || !Hidden(found)) && MatchesPattern(found, name))
                    expanded.files.push_back(folder + found);
        }
        if (expanded.files.size() == before) {
            expanded.unmatched.push_back(entry.path);
            expanded.unmatchedAt.push_back(before);
        }
    }
    return expanded;
}

std::vector<std::string> SubfolderEntries(const std::string& root, const std::string& pattern)
{
    std::vector<std::string> entries;
    std::set<FolderId> seen;
    FolderId id;
    // The root counts as visited from the start, so a link further down that leads back to it is
    // not followed.
    if (Identify(root, id))
        seen.insert(id);
    Walk(root, "", pattern, seen, entries);
    return entries;
}

std::string OutputName(const OutputNaming& naming, const std::string& source)
{
    std::string output = source;
    if (naming.commonFolder) {
        std::string folder = naming.folder;
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        // Has to run before NormalizePath, which removes the "//" mark. For "/music//a/x.wav" and
        // the folder "/out" the result is "/out/a/x.wav" with sub-folders kept and "/out/x.wav"
        // without.
        output =
            folder + (naming.preserveSubfolders ? RelativeSourcePath(source) : fs::path(source).filename().string());
    }
    output = NormalizePath(output);
    if (!naming.extension.empty()) {
        fs::path path(output);
        // Only the last extension is replaced: with "mp3", "x.tar.gz" becomes "x.tar.mp3", and a
        // name without one gets it appended.
        path.replace_extension("." + naming.extension);
        output = path.string();
    }
    return output;
}
