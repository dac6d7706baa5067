// The built-in file types: the registration list (whose order is also the order in which a file is examined),
// type detection from a file's first bytes and extension, and the module record that presents the built-in types
// to the format manager exactly like a format plug-in.
//
// A new built-in type joins in three steps: its class derives from AudioBase and implements ReadHeader (its header
// read from the open file, its decoder a CodecFileReader on the same file), its probe (TypeProbes.h) tests the
// first bytes it is given, and its unit's AudioRegister record (AudioRegister.h) is added to the list of built-in
// records in FormatRegistry.cpp, which sorts the records into the fixed order. The format manager then opens its
// files once: the probe reads the open file's first bytes and the type reads on from the same open file. A type
// whose test is a trial opening (System) tries the open file itself and hands what it opened to its file object.
//
// All of it runs on the main thread, as every format operation does.
#pragma once

#include "engine/File.h"
#include "formats/AudioRegister.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <string>
#include <vector>

// The place of a built-in type name in the examination order (0 = examined first); a name that is no built-in
// type name ranks after all of them.
int AudioTypeRank(const char* name) noexcept;
inline constexpr int kUnknownTypeRank = 16;

// The extension a probe sees: from the last '.' of the path on, provided no folder separator follows it, kept only
// when shorter than 50 characters, in ASCII lower case; otherwise empty.
std::string ProbeExtension(const char* path);

// Whether a create text names a file (its first character is '/', '.' or '\\', or its second is ':') rather than a
// type.
bool IsPathText(const char* text) noexcept;

// An ordered list of registrations. The built-in list is one process-wide instance; tests may build their own.
class AudioRegistry {
public:
    // Puts the record at its type's place in the examination order; records of the same rank keep the order of
    // registration. False, with nothing added, for a null record, a record without name or factory, or a name that
    // is already registered.
    bool Add(const AudioRegister* record);

    const std::vector<const AudioRegister*>& Records() const noexcept { return records_; }
    // The record whose name equals the text byte for byte, or null.
    const AudioRegister* Find(const char* name) const noexcept;
    // The first record, in list order, whose probe accepts the bytes; null when none does.
    const AudioRegister* Examine(const char* path, const uint8_t* bytes, int count) const;
    // Reads the open file's first bytes and makes a file object of the first type that accepts them (a type with a
    // trial opening tries the open file instead, and its object keeps what it opened); null when the file cannot be
    // read or no type accepts it.
    Sap::AudioFile* DetectAudioFileType(const SourceRef& source) const;
    // The same for a name: the file is opened for the probe alone (the road of a caller that has only a name).
    Sap::AudioFile* DetectAudioFileType(const char* path) const;
    // A path is examined; any other text is a type name. Null for null or empty text and when nothing matches.
    Sap::AudioFile* Create(const char* nameOrPath) const;

private:
    std::vector<const AudioRegister*> records_;
};

// The process-wide registration list.
AudioRegistry& BuiltinAudioTypes();
// Adds a type to the process-wide list and to the built-in module record (see AudioRegistry::Add).
bool RegisterAudioType(const AudioRegister* record);

// The one record of the built-in module: version 1.0, one entry per registered type in list order, created
// through CreateBuiltinAudioFile.
const Sap::Interface* GetBuiltinAudioInterface();
// Installs the configure function of the built-in module record (the library settings dialog, which the GUI
// provides); null leaves the record without one, as it is without a GUI.
void SetBuiltinAudioConfigure(int (*configure)(QWidget* mainWindow));
// The built-in module's create function: a file object by type name or by examining a path; null when none.
Sap::AudioFile* CreateBuiltinAudioFile(const char* nameOrPath);
// A file object of the first built-in type whose probe accepts the file, or null.
Sap::AudioFile* DetectAudioFileType(const SourceRef& source);
Sap::AudioFile* DetectAudioFileType(const char* path);
