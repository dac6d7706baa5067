/*
 * Turns batch entries, each a folder plus a name pattern, into sorted file lists, and source names
 * into output names. A double slash carries information between the steps: the subfolder walk puts
 * one after the chosen root, expansion keeps it in the file names, and the relative path is
 * whatever follows it. Normalising collapses it, so that has to come after the relative path is
 * taken.
 */
#include "tools/BatchFiles.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

bool Hidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

// The names in a folder that pass the filter, in name order; nothing when the folder cannot be read.
template <class Keep> std::vector<std::string> NamesIn(const std::string& folder, Keep keep)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? "." : folder, error), end;
    // An error in the middle of the listing ends the loop; the names gathered so far are kept.
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!Hidden(name) && keep(*it))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsFolder(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.is_directory(error); // follows symbolic links
}

bool IsFile(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.is_regular_file(error);
}

using FolderId = std::pair<dev_t, ino_t>;

// stat follows links, so a link and its target folder get the same id.
bool Identify(const std::string& path, FolderId& id)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

void Walk(const std::string& root, const std::string& relative, const std::string& pattern, std::set<FolderId>& seen,
          std::vector<std::string>& entries)
{
    for (const std::string& name : NamesIn(root + relative, IsFolder)) {
        const std::string sub = relative + name + "/";
        FolderId id;
        // A link back to a folder already visited would make the walk endless; the test also keeps
        // a folder reached by two routes from being listed twice.
        if (!Identify(root + sub, id) || !seen.insert(id).second)
            continue;
        entries.push_back(root + "/" + sub + pattern);
        Walk(root, sub, pattern, seen, entries);
    }
}

} // namespace

std::string NormalizePath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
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

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    // The pattern *.* also takes names without a dot, which fnmatch would refuse.
    if (pattern == "*.*" || pattern == "*")
        return true;
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::vector<std::string> ExpandEntry(const std::string& entry)
{
    const size_t slash = entry.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : entry.substr(0, slash + 1);
    const std::string pattern = entry.substr(slash == std::string::npos ? 0 : slash + 1);
    // Relative entries are resolved against the current folder, so the names returned begin with a
    // slash.
    if (folder.empty() || folder[0] != '/') {
        std::error_code error;
        folder = fs::current_path(error).string() + "/" + folder;
    }
    std::vector<std::string> files;
    for (const std::string& name : NamesIn(folder, IsFile))
        if (MatchesPattern(name, pattern))
            files.push_back(folder + name);
    return files;
}

std::vector<std::string> SubfolderEntries(const std::string& root, const std::string& pattern)
{
    std::vector<std::string> entries;
    std::set<FolderId> seen;
    FolderId id;
    // The root counts as visited, so a link back to it is skipped; it gets no entry itself.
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
        // With the folder /out, /music//a/x.wav becomes /out/a/x.wav when subfolders are
        // preserved, otherwise /out/x.wav.
        output =
            folder + (naming.preserveSubfolders ? RelativeSourcePath(source) : fs::path(source).filename().string());
    }
    output = NormalizePath(output);
    if (!naming.extension.empty()) {
        fs::path path(output);
        path.replace_extension("." + naming.extension);
        output = path.string();
    }
    return output;
}
