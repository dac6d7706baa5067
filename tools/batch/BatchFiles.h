// The names of a batch run: the entries of the batch file list (the path of a file, or a folder's path with a
// pattern, where an entry added from a sub-folder holds "//" between the chosen folder and its relative part), the
// files they stand for, the sub-folders a folder adds, and the output name of each source.
//
// Names compare exactly (on Linux A.WAV and a.wav are two files); a name beginning with a dot is hidden.
//
// No Qt here. Any thread.
#pragma once

#include <string>
#include <vector>

// Every "//" becomes "/".
std::string NormalizePath(const std::string& path);
// The part of an entry after the first "//" (the sub-folder part and the name); the file name alone without one.
std::string RelativeSourcePath(const std::string& entry);
// Whether a name holds a wildcard. Only "*" and "?" are: "[", "]" and "\" are ordinary characters of a name.
bool HasWildcard(const std::string& name);
// Whether a name matches a pattern of "*" and "?" exactly ("?" stands for one character, however many bytes it
// takes); "*.*" matches every name, as the folder dialog's default pattern means.
bool MatchesPattern(const std::string& name, const std::string& pattern);
// The entry with the current folder and one "/" in front when it is relative (so that the root as the current folder
// makes no "//", which would read as the mark of a sub-folder part).
std::string AbsoluteEntry(const std::string& entry);

// An entry of the file list. What the user chose or typed as a file is that file, whatever its name holds ("*" and
// "?" are ordinary characters of a name here); a folder added with a pattern is a pattern, even where a file is named
// like the pattern.
struct BatchEntry {
    std::string path;
    bool pattern = false;
    bool operator==(const BatchEntry&) const = default;
};

// What the entries of a file list stand for.
struct ExpandedFiles {
    std::vector<std::string> files;     // in list order, duplicates kept
    std::vector<std::string> unmatched; // the paths of the entries that named no file, in list order
    std::vector<size_t> unmatchedAt;    // for each of them, how many files the entries before it stand for
};
// The files the entries name. A file entry stands for that file when it is an ordinary file (a hidden one too). A
// pattern stands for the ordinary files of its folder whose names match its name part, in name order, where hidden
// names match only a pattern that begins with a dot. Each file is the entry's folder part (from the current folder
// when relative) followed by its name. Each folder is read at most once, so the cost grows with the entries and the
// files, never with their product.
ExpandedFiles ExpandEntries(const std::vector<BatchEntry>& entries);
// The entries of the sub-folders below root (which ends in "/"), depth-first in name order: root, "/", the
// relative folder with its trailing "/" and the pattern. Hidden folders are left out; a folder reached again
// through a symbolic link (the same device and inode) is not entered twice, so a link loop ends.
std::vector<std::string> SubfolderEntries(const std::string& root, const std::string& pattern);

// Where a source's result goes.
struct OutputNaming {
    bool commonFolder = false; // all results into `folder`, else each beside its source
    std::string folder;
    bool preserveSubfolders = false; // keep the sub-folder part of entries added from sub-folders
    std::string extension;           // without the dot; empty keeps the source's
};
std::string OutputName(const OutputNaming& naming, const std::string& source);
