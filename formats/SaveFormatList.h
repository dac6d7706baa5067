// The catalogue of everything a sound can be saved as: one entry per writable file type of every loaded audio-file
// module, with its Save As filter item, its default extension and its attributes (the type's format descriptions,
// then, for a type with settings, "自定义" and one "预置：" entry per stored preset). The Save As dialog's type
// filter and attributes box, the format choosers of other dialogs and the default save format read it.
//
// The program holds one list, built on first use over the current format manager and destroyed before the
// manager (GetSaveFormatList(true)); the formats it hands out carry their module's name stamp, which points into
// the manager's modules. A type's formats and attributes are listed when first asked for: listing some types'
// formats costs more than the rest of a run (Wave's codec formats load the codec libraries), and a run asks for one
// type or none. Main thread only, as every format operation.
#pragma once

#include "engine/Holders.h"
#include "sdk/Sap.h"

#include <memory>
#include <string>
#include <vector>

class AudioManager;
class AudioModule;
class QWidget;

// One writable type.
struct TypeTable {
    AudioModule* module = nullptr;       // the module that writes it (not owned)
    std::string name;                    // the type's entry name, by which its module makes file objects
    std::string extension;               // the first extension, without dot
    std::vector<std::string> attributes; // format descriptions, then "自定义" and the presets
    PluginPtr<Sap::FormatList> formats;  // the writable formats, each stamped with the module's name
    int monoDefault = -1;                // the last default format of one channel, -1 when none
    int stereoDefault = -1;              // the last default format of two channels, -1 when none
    int formatCount = 0;                 // the formats' count: the index of "自定义" when present
    bool hasPresets = false;             // the type has settings (entry flag 0x01)
    bool listed = false;                 // the formats and attributes above are read (on the first request)
    // The leading formats that need no codec library, for a type whose whole list loads the codec libraries (null
    // for any other), with their descriptions and defaults; read on the first request for them.
    PluginPtr<Sap::FormatList> plainFormats;
    std::vector<std::string> plainAttributes;
    int plainMonoDefault = -1;
    int plainStereoDefault = -1;
    bool plainListed = false;
};

// What a chooser of a type picks, found without listing the type's codec formats.
struct PlainChoice {
    int attribute = -1;            // the index in the type's attributes
    std::string text;              // its description
    Sap::Format* format = nullptr; // owned by the list, like GetFormat's
};

class SaveFormatList {
public:
    // Lists the writable types of every module of the manager in load order (the built-in module first); without a
    // manager the list is empty.
    explicit SaveFormatList(AudioManager* manager);
    ~SaveFormatList();
    SaveFormatList(const SaveFormatList&) = delete;
    SaveFormatList& operator=(const SaveFormatList&) = delete;

    int Count() const { return static_cast<int>(types.size()); }
    // The Save As filter: "description|*.ext;*.ext2" per type, joined by "|".
    const std::string& GetFilter() const { return filter; }
    const std::vector<std::string>& GetTypeNames() const { return typeNames; }

    // The accessors below take a type index; outside 0..Count()-1 they answer an empty list, -1, false, the empty
    // text or null. The extension, HasPresets and the module name are known from the start; the others list the
    // type's formats and attributes on their first call for it.
    const std::vector<std::string>& GetAttributes(int type) const;
    Sap::FormatList* GetFormatList(int type) const;
    int GetMonoDefault(int type) const;
    int GetStereoDefault(int type) const;
    // The "自定义" entry for a type with presets, else the stereo default.
    int GetCustomIndex(int type) const;
    std::string GetExtension(int type) const;
    bool HasPresets(int type) const;
    // The module stamp and the type name of the type's first format (empty without formats).
    std::string GetModuleName(int type) const;
    std::string GetTypeName(int type) const;

    // The format of a type's attribute, owned by the list: a listed format itself, or for "自定义" and a preset the
    // format of a file object that read the default preset or that preset. A "自定义" or preset format stays valid
    // until the next such request; null for indices out of range or a file object the module will not make.
    Sap::Format* GetFormat(int type, int attribute);
    // The attribute a chooser of the type picks when told the text (the first attribute of exactly that text) or,
    // with a null text, its default for the channels (else its first), answered from the type's formats that need no
    // codec library without listing the others: every other format comes after them and none is a default. False
    // when the answer needs the whole listing (a type without such formats, a text none of them has).
    bool FindPlainChoice(int type, const std::string* text, bool stereo, PlainChoice& choice) const;
    // The first type whose filter description equals the type text and in it the first attribute equal to the
    // attribute text (both without regard to ASCII case), through GetFormat; null when either is missing.
    Sap::Format* FindFormat(const std::string& typeText, const std::string& attributeText);
    // Runs the settings dialog of a file object of the type with the attribute's settings loaded (the installed
    // settings editor, saving the default preset on OK), then refills the type's attributes so that new presets
    // appear. True when the dialog was confirmed; false also for indices out of range.
    bool EditAttributes(QWidget* owner, int type, int attribute);

private:
    void AddModule(AudioModule& module, bool builtin);
    void AddType(AudioModule& module, const Sap::AudioEntry& entry, bool builtin);
    // The type's table with its formats and attributes listed; null for an index out of range. Listing changes
    // only when the work is done, not what the list answers, so the const accessors may call it.
    TypeTable* Listed(int type) const;
    // The type's table with its plain formats read; null for an index out of range.
    TypeTable* PlainListed(int type) const;
    // The file object's format list; null when it has none or an empty one.
    static PluginPtr<Sap::FormatList> NonEmptyFormatList(Sap::AudioFile& file);
    // Clears and refills a type's attributes from its format list and its stored presets.
    static void FillAttributes(TypeTable& table);
    // A new file object of the type with the settings the attribute names ("自定义": the default preset); null
    // when the module declines.
    static Sap::AudioFile* CreateSettingsFile(const TypeTable& table, const std::string& attribute);
    bool Valid(int type) const { return type >= 0 && type < Count(); }

    std::vector<std::unique_ptr<TypeTable>> types;
    std::string filter;
    std::vector<std::string> typeNames;
    PluginPtr<Sap::Format> currentFormat;
};

// The program's list: built on the first call (over the current format manager), destroyed and null with `free`.
SaveFormatList* GetSaveFormatList(bool free = false);

// A stamped clone of the options' default save type and attributes ("DefaultSaveType", "DefaultSaveAttributes"),
// or null when the list has no such entry; the caller releases it.
Sap::Format* DefaultSaveFormat();
