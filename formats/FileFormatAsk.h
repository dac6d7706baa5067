// The question for the format of a file that no type recognised. The format manager asks it through an
// installable asker: the GUI installs one at start-up that, after the extension associations, shows the dialog
// asking the user; until then (tests, batch runs) the headless default answers from the associations alone and
// never asks anybody. Every call runs on the main thread.
#pragma once

#include "sdk/Sap.h"

class SXRegistry;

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
