// The registration record of a built-in file type, which each type's unit provides (FormatRegistry.h keeps the
// list of them), and the reading road every built-in type's file objects take: from a file the format manager has
// already opened. The type headers include this header only, so the registry can include them all without the
// folder going round in a circle.
//
// Main thread, as every format operation.
#pragma once

#include "engine/File.h"
#include "sdk/Sap.h"

#include <cstdint>

// How many leading bytes of a file the probes see at most.
inline constexpr int kProbeBytes = 256;

// Decides whether a file is of a type: (path, its first bytes, how many were read (at most kProbeBytes), its
// extension in lower case with the dot, or the empty text). Probes must not throw.
using AudioProbe = bool (*)(const char* path, const uint8_t* bytes, int count, const char* extension);
// Makes a new file object of the type; may throw std::bad_alloc.
using AudioFactory = Sap::AudioFile* (*)();
// For a type whose test is a trial opening: tries the open file (its first bytes and extension as a probe sees
// them) and answers a file object that keeps what the trial opened, ready for OpenSource on the same file, or null
// when the file is not of the type. Must not throw.
using AudioTrialOpen = Sap::AudioFile* (*)(const SourceRef& source, const uint8_t* bytes, int count,
                                           const char* extension);

// One file type. Records are static objects of the type's unit and live as long as the program.
struct AudioRegister {
    const char* name;       // the type name: GetName of its file objects, GetTypeName of its formats
    uint32_t flags;         // ability flags (Sap::FileCanRead ...)
    const char* extensions; // without dots, separated by ", "; the first is the default extension
    AudioProbe probe;       // null for a type that is only opened with a chosen format
    AudioFactory factory;
    AudioTrialOpen trial = nullptr; // when set, examines an open file in place of probe and factory
};

// The file objects of the built-in types: they read a file the caller already holds open.
class SourceAudioFile : public Sap::AudioFile {
public:
    // Opens for reading from a file already open; the object keeps `source` to read the audio data from. A null
    // format detects the format from the file; a format of the type reads the file as that format. 0 or a status,
    // as OpenRead.
    virtual int OpenSource(const SourceRef& source, Sap::Format* format) noexcept = 0;
};
