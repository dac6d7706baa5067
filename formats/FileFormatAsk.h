// The question for the format of a file that no type recognised. The format manager asks it through an
// installable asker: the GUI installs one at start-up that, after the extension associations, shows the dialog
// asking the user; until then (tests, batch runs) the headless default answers from the associations alone and
// never asks anybody. Every call runs on the main thread.
#pragma once

#include "sdk/Sap.h"

#include <cstddef>
#include <string>
#include <vector>

class SXRegistry;

// The key of the extension associations below the settings root: one subkey per extension (without its dot, as
// typed) holding a raw-format choice.
inline constexpr const char* kAssociationsKey = "FormatAssociations";

class FileFormatAsker {
public:
    virtual ~FileFormatAsker() = default;
    // A format to read the file with (the caller releases it) and, through `file`, a new file object of its type
    // (the caller releases it too); null and a null file object when there is none or the user cancelled. With
    // `quiet` nobody may be asked.
    virtual Sap::Format* AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet) = 0;
};

// The headless asker: the extension's association, else none.
class HeadlessFileFormatAsker : public FileFormatAsker {
public:
    Sap::Format* AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet) override;
};

// Installs an asker; null restores the headless default. The caller keeps ownership and uninstalls it before
// destroying it.
void SetFileFormatAsker(FileFormatAsker* asker);
FileFormatAsker& CurrentFileFormatAsker();

// AskFileFormat of the installed asker.
Sap::Format* AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet);

// The format stored for the file's extension (without its dot) under the key "FormatAssociations": a new file
// object and format copy made through CreateAudioFileForFormat, with the stored rate set on a format that takes
// any rate. Null (and a null file object) when the name has no extension, nothing is stored for it, or the stored
// choice names no readable headerless type of a loaded module.
Sap::Format* FindFormatAssociation(const char* path, Sap::AudioFile*& file);

// The raw-format choice stored in an open key ("Custom", "Module", "Type", "Rate", "Attributes", "FormatData"), as
// the raw-format frame stores it: a new format (the caller releases it) stamped with its module's name, and the
// stored rate limited to 1000..192000; null when the key holds no usable choice.
Sap::Format* LoadRawFormatChoice(const SXRegistry& key, int& rate);

// The extensions that have a stored association, in the store's order (loadable or not); none when nothing can be
// read.
std::vector<std::string> AssociationNames();
// Deletes an extension's association with everything below it. False, deleting nothing, for an empty name, one
// holding "\" (it would name the key of every association, or one below another) or one not stored.
bool DeleteFormatAssociation(const std::string& extension);

// The look at a file's first bytes that the format question offers: one line per 8 bytes, "%03d: " with the
// line's offset, each byte as "%02X " (three blanks past the end), one more blank after the fourth and the eighth
// place, then the line's bytes as characters, 0x20..0x7E as themselves, every other byte as "." and a blank past
// the end. Lines are joined by "\n"; no data gives an empty text. The text is always valid UTF-8.
std::string HexDumpText(const unsigned char* data, size_t size);
// Up to `limit` bytes from the start of a file, opened for reading while others may read but not write it; empty
// when it cannot be opened or read.
std::string ReadFileStart(const char* path, size_t limit);
