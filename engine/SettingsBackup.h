// Settings backup files (".sxs") and the default-preset file: a recursive dump of a settings
// subtree as "key " records holding "val " records and the records of their subkeys. All numbers
// are 32-bit little-endian; names are NUL-terminated UTF-8 (older files in the GBK code page are
// still read).
#pragma once

#include <string>

class File;

// Writes the settings root with all its subkeys, but without the root's own values, to the file
// and returns the number of bytes written; 0 when anything failed. The file is replaced as
// SxSys::FileReplacement replaces one, only once the new one is complete: a link is followed, and a
// target that is not a regular file or that nobody may write is refused (0) and left as it was. The
// backup is private (0600), whatever the file it replaces allowed.
int BackupSettings(const char* fileName);

// Writes one key record at the file's position and returns its length; 0 when the key does not
// exist or the file cannot be written. A name beginning with '\' names the key without that
// character and leaves its values out (its subkeys are written in full).
int WriteKeyRecord(File& file, const std::string& parentPath, const std::string& name);

// Restores the top-level key records of the file below "Software\Sonatrix" (+ "\Sonatrix" with
// belowRoot, + "\" + subkey when one is given). The whole file is checked before anything is
// written and then applied as one transaction, so a damaged file changes nothing. Only keys at or
// below the settings root are taken, and never the root's own values. True when the file was
// restored; otherwise *status (when given) tells why: 2 cannot open, 3 cannot read, 8 damaged or
// outside the settings root, 1 a key cannot be created, 4 a value cannot be set.
bool RestoreSettings(const char* fileName, bool belowRoot, const char* subkey, int* status = nullptr);

// Reads and restores one key record at the file's position below parentPath, with the same checks
// and the same all-or-nothing rule as RestoreSettings.
bool ReadKeyRecord(File& file, const std::string& parentPath);
