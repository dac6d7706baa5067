// Plug-in SDK, audio files: the file object, formats, format lists, cue and information lists, the asker
// and the audio-file module record.
//
// BINARY CONTRACT: separately built plug-in modules call these classes through their virtual tables.
// The order of the virtual operations below is their slot order (declaration order under the Itanium
// C++ ABI). Never insert, reorder or remove a virtual operation, and never change a signature.
//
// No exception crosses this interface: every operation reports failure by its result (a status code,
// a negated status from Read, false or null). The operations are noexcept, so an implementation must
// declare its overrides noexcept too, and an escaping exception ends the program instead of unwinding
// into a module that cannot handle it.
#pragma once

#include "sdk/Sbase.h"

#include <cstdint>

namespace Sap {

// Buttons and answers of Asker::Ask are bits.
enum : int { AskNo = 1, AskYes = 2, AskOk = 4, AskCancel = 8, AskAbort = 16 };

// The channel through which a file object questions the user. Note the slot order: Ask before Release.
class Asker {
public:
    virtual ~Asker() = default; // slot 0
    // slot 1: the base asks nobody and answers the default.
    virtual int Ask(const char* question, int buttons, int defaultAnswer) noexcept { return defaultAnswer; }
    virtual void Release() noexcept { delete this; } // slot 2
};

// Format flags (Format::GetFlags).
enum : uint32_t {
    FormatDefault = 0x01,        // default choice of its list
    FormatTypeSpecific = 0x02,   // meaning left to the type
    FormatAnyRate = 0x04,        // the entry stands for every rate
    FormatDecodeWhole = 0x08,    // the document copies all audio on opening
    FormatNo4GbCheck = 0x10,     // the save path skips its 4 GB check
    FormatLengthEstimate = 0x20, // the length is only an estimate
};

// A concrete sample format of a file type.
class Format {
public:
    virtual ~Format() = default;                            // slot 0
    virtual void Release() noexcept { delete this; }        // slot 1
    virtual int SetChannels(int channels) noexcept = 0;     // slot 2: status
    virtual int SetRate(int hz) noexcept = 0;               // slot 3: status
    virtual int SetBitRate(int bitsPerSecond) noexcept = 0; // slot 4: status
    virtual uint32_t GetFlags() noexcept = 0;               // slot 5
    virtual int GetChannels() noexcept = 0;                 // slot 6
    virtual int GetRate() noexcept = 0;                     // slot 7: 0 = any rate in a list entry
    virtual int GetBitRate() noexcept = 0;                  // slot 8
    virtual bool Equals(const Format* other) noexcept = 0;  // slot 9
    virtual Format* Clone() noexcept = 0;                   // slot 10: the module name is not copied
    virtual const char* GetTypeName() noexcept = 0;         // slot 11
    virtual const char* GetDescription() noexcept = 0;      // slot 12: valid until the next call
    virtual const char* GetExtension() noexcept = 0;        // slot 13: without the dot

    // Stamped by the host into a clone: the module that can write this format. Not owned.
    const char* moduleName = nullptr;
};

class List {
public:
    virtual ~List() = default;                       // slot 0
    virtual void Release() noexcept { delete this; } // slot 1

    int count = 0;
};

// The formats a type can write. Owns its formats; a caller that keeps one clones it.
class FormatList : public List {
public:
    virtual Format* Get(int index) noexcept = 0; // slot 2: null outside 0..count-1
};

// A cue point. The list that holds it owns its texts.
struct Cue {
    double position; // seconds from the start of the sound
    char* name;      // required
    char* text;      // may be empty
};

class CueList : public List {
public:
    virtual Cue* Get(int index) noexcept = 0;                         // slot 2: null outside the range
    virtual bool Add(const Cue* cue) noexcept = 0;                    // slot 3: appends a copy
    virtual bool SetPosition(int index, double seconds) noexcept = 0; // slot 4
    virtual bool Set(int index, const Cue* cue) noexcept = 0;         // slot 5: copies position, name, text
    virtual bool Delete(int index) noexcept = 0;                      // slot 6
};

// Fields of an information list.
enum : int {
    InfoAlbum = 0,
    InfoArtist = 1,
    InfoCopyright = 2,
    InfoDescription = 3,
    InfoDate = 4,
    InfoGenre = 5,
    InfoTitle = 6,
    InfoUrl = 7,
    InfoTool = 8,
    InfoTrack = 9,
    InfoIsrc = 10,
    InfoAlbumArtist = 11,
    InfoFieldCount = 12,
};

class InfoList {
public:
    virtual ~InfoList() = default;                              // slot 0
    virtual void Release() noexcept { delete this; }            // slot 1
    virtual const char* Get(int field) noexcept = 0;            // slot 2: null when unset or out of range
    virtual bool Set(int field, const char* text) noexcept = 0; // slot 3
};

// Ability flags of a file type (GetAbilities and the module record's entries).
enum : uint32_t {
    FileHasSettings = 0x001,
    FileCanRead = 0x040,
    FileCanWrite = 0x080,
    FileStoresInfo = 0x100,
    FileStoresCues = 0x200,
    FileHeaderless = 0x400,
};

// A file of one type, opened for reading or writing. The attached lists and asker are not owned.
class AudioFile : public Sbase::PluginObject {
public:
    // slot 7: a null format detects the type from the file; 0 = open at frame 0.
    virtual int OpenRead(const char* path, Format* format) noexcept = 0;
    // slot 8: frames delivered, 0 at the end, a negated status on failure (-19 when nothing is open).
    virtual int Read(float* buffer, int frames) noexcept = 0;
    virtual int Seek(int64_t frame) noexcept = 0;                         // slot 9: status
    virtual int CloseRead() noexcept = 0;                                 // slot 10: status
    virtual int Reserved() noexcept { return 18; }                        // slot 11: never called by the host
    virtual int OpenWrite(const char* path, Format* format) noexcept = 0; // slot 12: status
    virtual int Write(const float* buffer, int frames) noexcept = 0;      // slot 13: status
    virtual int CloseWrite() noexcept = 0;                                // slot 14: status
    virtual int64_t GetLength() noexcept = 0;                 // slot 15: frames of the file open for reading
    virtual FormatList* CreateFormatList() noexcept = 0;      // slot 16: the caller releases it
    virtual Format* GetFormat() noexcept = 0;                 // slot 17: the caller releases it
    virtual CueList* GetCueList() noexcept { return cues; }   // slot 18
    virtual InfoList* GetInfoList() noexcept { return info; } // slot 19
    virtual Asker* GetAsker() noexcept { return asker; }      // slot 20
    virtual void Attach(CueList* cueList, InfoList* infoList, Asker* fileAsker) noexcept // slot 21
    {
        cues = cueList;
        info = infoList;
        asker = fileAsker;
    }

    Asker* asker = nullptr;
    CueList* cues = nullptr;
    InfoList* info = nullptr;
};

// Module record entry of a file type.
struct AudioEntry {
    const char* name;
    uint32_t flags;         // the type's ability flags
    const char* extensions; // comma-separated, without dots
};

// The record an audio-file module hands to the host. Field order is part of the contract.
struct Interface {
    float version; // 1.0 .. below 2.0 accepted
    int32_t count;
    const AudioEntry* entries;
    AudioFile* (*create)(const char* nameOrPath);
    int (*configure)(QWidget* mainWindow); // null when the module has no module-wide settings
};

// The entry function a module file exports as "_GetAudioInterface".
using GetInterfaceFunction = const Interface* (*)();

} // namespace Sap
