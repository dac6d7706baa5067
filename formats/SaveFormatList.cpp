/*
 * Builds and serves a catalogue of writable file types, walking the modules of an AudioManager
 * once and keeping one TypeTable per type. The filter text, the type names and the tables are
 * appended together, so one index addresses the same type in all three. Formats and attributes are
 * filled later, by Listed, or by PlainListed for the cheaper leading formats, and the accessors go
 * through these two. An attribute index below formatCount is a listed format; a higher one names
 * settings that a temporary file object loads. Calls into module objects mostly run inside
 * GuardedCall with a catch, so a failing module costs an entry or an answer, not the list.
 */
#include "formats/SaveFormatList.h"

#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "formats/AudioBase.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "platform/registry/Registry.h"
#include "plugins/Presets.h"

#include <algorithm>
#include <string_view>

namespace {

// The preset base of file types.
constexpr std::string_view kFileBase = "File\\";

// The accessor returns a reference, so the empty answer needs an object that outlives the call.
const std::vector<std::string>& NoAttributes()
{
    static const std::vector<std::string> none;
    return none;
}

// compare clamps the length to the text, so a text shorter than the prefix simply compares unequal
// and nothing is read past its end.
bool StartsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The value names of a type's preset key; none when the key is missing or the store cannot be read.
std::vector<std::string> StoredPresetNames(const TypeTable& table)
{
    std::vector<std::string> names;
    try {
        const std::string key = MakePresetKey(kFileBase, table.module->name, table.name);
        SXRegistry presets;
        if (!presets.KeyExists(key))
            return names;
        SXRegistry(key).GetValueNames(names);
    } catch (...) {
        // A failure halfway through the read drops the names already collected, so the caller gets
        // the whole set or none.
        names.clear();
    }
    return names;
}

} // namespace

SaveFormatList::SaveFormatList(AudioManager* manager)
{
    if (!manager)
        return;
    // Only the first module can count as built-in, and only when it has no path; a first module
    // with a path is treated as external, so its types are asked for formats at once.
    for (int i = 0; i < manager->Count(); ++i)
        AddModule(*manager->Get(i), i == 0 && manager->Get(i)->path.empty());
}

// The types hold formats of their modules: they go before anything else is released.
SaveFormatList::~SaveFormatList()
{
    currentFormat.reset();
    types.clear();
}

void SaveFormatList::AddModule(AudioModule& module, bool builtin)
{
    const Sap::Interface* record = module.record;
    if (!record)
        return;
    // Each entry is copied out under the guard, so a record that fails on one index loses that
    // entry alone and the loop goes on with the next.
    for (int i = 0; i < record->count; ++i) {
        Sap::AudioEntry entry{};
        try {
            entry = GuardedCall([record, i] { return record->entries[i]; });
        } catch (...) {
            continue;
        }
        if (entry.name && (entry.flags & Sap::FileCanWrite))
            AddType(module, entry, builtin);
    }
}

void SaveFormatList::AddType(AudioModule& module, const Sap::AudioEntry& entry, bool builtin)
{
    PluginPtr<Sap::AudioFile> file(module.CreateAudioFile(entry.name));
    if (!file)
        return;
    // A type without formats is left out. Every writable built-in type offers formats, so only a module from
    // outside is asked for them now; a built-in type lists them when first asked for.
    PluginPtr<Sap::FormatList> list;
    if (!builtin) {
        list = NonEmptyFormatList(*file);
        if (!list)
            return;
    }

    std::string description;
    std::string extension;
    std::string item;
    // Built-in types pass an empty module name; types from outside pass their module's name along
    // to the filter text.
    AppendFileFilter(item, description, extension, entry, builtin ? std::string_view() : module.name);
    if (item.empty())
        return; // a type without an extension has no filter pair to offer

    auto table = std::make_unique<TypeTable>();
    table->module = &module;
    table->name = entry.name;
    table->extension = extension;
    // Null for a built-in type, which is how Listed knows that it still has to ask the module.
    table->formats = std::move(list);
    table->hasPresets = (entry.flags & Sap::FileHasSettings) != 0;

    // The separator goes between items only: "A|*.a" followed by "B|*.b" gives "A|*.a|B|*.b", so
    // type i owns the i-th pair.
    if (!filter.empty())
        filter += '|';
    filter += item;
    typeNames.push_back(description);
    types.push_back(std::move(table));
}

// Folds three outcomes into null: a call that throws, no list at all, and a list with a count of
// zero or less, which is released here. Callers can therefore take a non-null result as having at
// least one format.
PluginPtr<Sap::FormatList> SaveFormatList::NonEmptyFormatList(Sap::AudioFile& file)
{
    PluginPtr<Sap::FormatList> list;
    try {
        list.reset(GuardedCall([&file] { return file.CreateFormatList(); }));
    } catch (...) {
        return {};
    }
    if (!list || list->count <= 0)
        return {};
    return list;
}

// The method is const, yet it changes the table, which it reaches through the unique_ptr.
TypeTable* SaveFormatList::Listed(int type) const
{
    if (!Valid(type))
        return nullptr;
    TypeTable& table = *types[type];
    if (table.listed)
        return &table;
    // Set before the work, so a module that declines is not asked again on every later call.
    table.listed = true;
    if (!table.formats) {
        // A module that declines now leaves the type without formats: its attributes are then its presets alone.
        PluginPtr<Sap::AudioFile> file(table.module->CreateAudioFile(table.name.c_str()));
        if (file)
            table.formats = NonEmptyFormatList(*file);
    }
    FillAttributes(table);
    return &table;
}

TypeTable* SaveFormatList::PlainListed(int type) const
{
    if (!Valid(type))
        return nullptr;
    TypeTable& table = *types[type];
    if (table.plainListed)
        return &table;
    table.plainListed = true;
    PluginPtr<Sap::AudioFile> file(table.module->CreateAudioFile(table.name.c_str()));
    // The plain list exists only on AudioBase objects. Any other type, or a file object that was
    // not made, stays with empty plain attributes, which FindPlainChoice answers with false.
    auto* base = dynamic_cast<AudioBase*>(file.get());
    if (!base)
        return &table;
    table.plainFormats.reset(base->CreatePlainFormatList());
    Sap::FormatList* list = table.plainFormats.get();
    for (int i = 0; list && i < list->count; ++i) {
        Sap::Format* format = list->Get(i);
        if (!format) {
            // An empty text holds the place of a missing format, so that plainAttributes[i] keeps
            // describing format i.
            table.plainAttributes.emplace_back();
            continue;
        }
        // The stamp points into the module's own string and is not a copy, so the module must
        // outlive the format.
        format->moduleName = table.module->name.c_str();
        // Two channels set the stereo default and any other channel count sets the mono one. A
        // later default overwrites an earlier one.
        if (format->GetFlags() & Sap::FormatDefault)
            (format->GetChannels() == 2 ? table.plainStereoDefault : table.plainMonoDefault) = i;
        const char* text = format->GetDescription();
        table.plainAttributes.emplace_back(text ? text : "");
    }
    return &table;
}

// The index found among the plain formats is handed out as an index into the type's full
// attributes, which holds only while the plain formats lead the full list in the same order. The
// choice may already be written when the answer is false, so read it only on true.
bool SaveFormatList::FindPlainChoice(int type, const std::string* text, bool stereo, PlainChoice& choice) const
{
    const TypeTable* table = PlainListed(type);
    if (!table || table->plainAttributes.empty())
        return false;
    const std::vector<std::string>& plain = table->plainAttributes;
    int chosen = -1;
    if (text) {
        const auto found = std::find(plain.begin(), plain.end(), *text);
        if (found == plain.end())
            return false;
        chosen = static_cast<int>(found - plain.begin());
    } else {
        const int fallback = stereo ? table->plainStereoDefault : table->plainMonoDefault;
        // With no default flagged for the wanted channels the first format is taken; index 0
        // exists because the empty case has returned above.
        chosen = fallback >= 0 ? fallback : 0;
    }
    choice.attribute = chosen;
    choice.text = plain[static_cast<size_t>(chosen)];
    choice.format = table->plainFormats->Get(chosen);
    // An empty text can match the placeholder of a missing format; the null format then turns the
    // answer into false.
    return choice.format != nullptr;
}

// Rebuilds the attributes in a fixed order: one per format, then for a type with settings the
// custom entry, then the presets. With 5 formats, indices 0 to 4 are formats, 5 is the custom
// entry and presets start at 6. GetFormat and GetCustomIndex rely on this layout.
void SaveFormatList::FillAttributes(TypeTable& table)
{
    table.attributes.clear();
    table.monoDefault = -1;
    table.stereoDefault = -1;
    Sap::FormatList* list = table.formats.get();
    const int count = list ? list->count : 0;
    for (int i = 0; i < count; ++i) {
        std::string description;
        try {
            GuardedCall([&] {
                Sap::Format* format = list->Get(i);
                if (!format)
                    return;
                format->moduleName = table.module->name.c_str();
                if (format->GetFlags() & Sap::FormatDefault)
                    (format->GetChannels() == 2 ? table.stereoDefault : table.monoDefault) = i;
                const char* text = format->GetDescription();
                description = text ? text : "";
            });
        } catch (...) {
            description.clear();
        }
        // Added even when the format is missing or its call failed, with an empty text, so
        // attribute and format indices stay equal.
        table.attributes.push_back(description);
    }
    table.formatCount = count;
    if (!table.hasPresets)
        return;
    table.attributes.emplace_back(InterfaceText(Text::Custom));
    const std::string_view defaultPreset = InterfaceText(Text::DefaultPreset);
    // The default preset gets no entry of its own, since the custom entry already stands for it.
    for (const std::string& name : StoredPresetNames(table))
        if (name != defaultPreset)
            table.attributes.push_back(InterfaceText(Text::PresetPrefix) + name);
}

// The reference stays valid across lookups, but EditAttributes refills the vector, so indices and
// element references taken before it must be fetched again.
const std::vector<std::string>& SaveFormatList::GetAttributes(int type) const
{
    const TypeTable* table = Listed(type);
    return table ? table->attributes : NoAttributes();
}

Sap::FormatList* SaveFormatList::GetFormatList(int type) const
{
    const TypeTable* table = Listed(type);
    return table ? table->formats.get() : nullptr;
}

int SaveFormatList::GetMonoDefault(int type) const
{
    const TypeTable* table = Listed(type);
    return table ? table->monoDefault : -1;
}

int SaveFormatList::GetStereoDefault(int type) const
{
    const TypeTable* table = Listed(type);
    return table ? table->stereoDefault : -1;
}

// Relies on formatCount being the number of format entries, so that the custom entry directly
// follows them.
int SaveFormatList::GetCustomIndex(int type) const
{
    const TypeTable* table = Listed(type);
    if (!table)
        return -1;
    return table->hasPresets ? table->formatCount : table->stereoDefault;
}

std::string SaveFormatList::GetExtension(int type) const
{
    return Valid(type) ? types[type]->extension : std::string();
}

bool SaveFormatList::HasPresets(int type) const
{
    return Valid(type) && types[type]->hasPresets;
}

std::string SaveFormatList::GetModuleName(int type) const
{
    return Valid(type) ? types[type]->module->name : std::string();
}

std::string SaveFormatList::GetTypeName(int type) const
{
    const TypeTable* table = Listed(type);
    if (!table || table->formatCount <= 0)
        return {};
    try {
        // The name is copied into a string inside the guard, so a bad pointer from the module is
        // read there and not by the caller.
        return GuardedCall([table]() -> std::string {
            Sap::Format* first = table->formats->Get(0);
            const char* name = first ? first->GetTypeName() : nullptr;
            return name ? name : "";
        });
    } catch (...) {
        return {};
    }
}

// Ownership of the raw pointer passes to the caller. An attribute that is neither the custom text
// nor starts with the preset prefix, such as a plain format description, loads nothing.
Sap::AudioFile* SaveFormatList::CreateSettingsFile(const TypeTable& table, const std::string& attribute)
{
    Sap::AudioFile* file = table.module->CreateAudioFile(table.name.c_str());
    if (!file)
        return nullptr;
    const std::string_view prefix = InterfaceText(Text::PresetPrefix);
    // A missing or unreadable preset leaves the object's settings as they are.
    if (attribute == InterfaceText(Text::Custom))
        LoadPreset(kFileBase, file, {});
    else if (StartsWith(attribute, prefix))
        LoadPreset(kFileBase, file, std::string_view(attribute).substr(prefix.size()));
    return file;
}

// Results differ in lifetime: a listed format lives as long as the type's format list, while a
// custom or preset format sits in currentFormat and is replaced by the next successful request of
// that kind.
Sap::Format* SaveFormatList::GetFormat(int type, int attribute)
{
    TypeTable* listed = Listed(type);
    if (!listed || attribute < 0 || attribute >= static_cast<int>(listed->attributes.size()))
        return nullptr;
    TypeTable& table = *listed;
    if (attribute < table.formatCount) {
        try {
            return GuardedCall([&table, attribute] { return table.formats->Get(attribute); });
        } catch (...) {
            return nullptr;
        }
    }
    PluginPtr<Sap::AudioFile> file(CreateSettingsFile(table, table.attributes[attribute]));
    if (!file)
        return nullptr;
    // The new format is made before the previous one goes, so a caller comparing them never sees a reused address.
    PluginPtr<Sap::Format> made;
    try {
        made.reset(GuardedCall([&file]() -> Sap::Format* {
            // The file object's format is released at the end of this call and the file soon
            // after, so the list keeps a clone with the module stamp copied onto it.
            PluginPtr<Sap::Format> own(file->GetFormat());
            Sap::Format* clone = own ? own->Clone() : nullptr;
            if (clone)
                clone->moduleName = file->moduleName;
            return clone;
        }));
    } catch (...) {
        return nullptr;
    }
    if (!made)
        return nullptr;
    currentFormat = std::move(made);
    return currentFormat.get();
}

// The first type with a matching name decides: if it lacks the attribute the answer is null, and
// later types of the same name are not tried. A custom or preset match replaces currentFormat, as
// in GetFormat.
Sap::Format* SaveFormatList::FindFormat(const std::string& typeText, const std::string& attributeText)
{
    for (int type = 0; type < Count(); ++type) {
        if (!Registry::SameName(typeNames[type], typeText))
            continue;
        const std::vector<std::string>& attributes = GetAttributes(type);
        for (size_t a = 0; a < attributes.size(); ++a)
            if (Registry::SameName(attributes[a], attributeText))
                return GetFormat(type, static_cast<int>(a));
        return nullptr;
    }
    return nullptr;
}

bool SaveFormatList::EditAttributes(QWidget* owner, int type, int attribute)
{
    TypeTable* listed = Listed(type);
    if (!listed || attribute < 0 || attribute >= static_cast<int>(listed->attributes.size()))
        return false;
    TypeTable& table = *listed;
    PluginPtr<Sap::AudioFile> file(CreateSettingsFile(table, table.attributes[attribute]));
    if (!file)
        return false;
    // The editor answers null when the dialog was confirmed.
    const bool confirmed = CurrentAudioSettingsEditor().EditAudioFileSettings(file.get(), owner, true) == nullptr;
    // The type keeps the formats it had when the object offers none.
    if (PluginPtr<Sap::FormatList> fresh = NonEmptyFormatList(*file))
        table.formats = std::move(fresh);
    // Runs after a cancelled dialog too. Replacing the formats above releases the old list, so
    // pointers obtained earlier from GetFormatList, or from GetFormat for a listed format, must
    // not be used afterwards.
    FillAttributes(table);
    return confirmed;
}

namespace {

std::unique_ptr<SaveFormatList>& TheList()
{
    static std::unique_ptr<SaveFormatList> list;
    return list;
}

} // namespace

// The list is built over whatever manager is current at the first call and is kept, even when
// there was none and the list came out empty. After a call with true, the next plain call builds a
// new one.
SaveFormatList* GetSaveFormatList(bool free)
{
    std::unique_ptr<SaveFormatList>& list = TheList();
    if (free) {
        list.reset();
        return nullptr;
    }
    if (!list)
        list = std::make_unique<SaveFormatList>(CurrentAudioManager());
    return list.get();
}

// Hands out a clone because the format found still belongs to the list, where a later request or
// edit may release it.
Sap::Format* DefaultSaveFormat()
{
    Sap::Format* found = GetSaveFormatList()->FindFormat(Options.DefaultSaveType, Options.DefaultSaveAttributes);
    if (!found)
        return nullptr;
    try {
        return GuardedCall([found]() -> Sap::Format* {
            Sap::Format* clone = found->Clone();
            if (clone)
                clone->moduleName = found->moduleName;
            return clone;
        });
    } catch (...) {
        return nullptr;
    }
}
