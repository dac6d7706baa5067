/*
 * Rebuilds a usable format from the raw-format choice stored for a file's extension, and offers
 * helpers to list and delete those choices and to preview a file's bytes. AskFileFormat passes the
 * question to the installed asker or, when there is none, to the headless one, which goes straight
 * to FindFormatAssociation. That function opens the extension's subkey, lets LoadRawFormatChoice
 * recreate the stored format through a temporary file object, and then has
 * CreateAudioFileForFormat make the pair handed to the caller. Exceptions raised while a stored
 * choice is read end as a null result. The installed asker is the state the calls share, held as a
 * plain pointer without a lock.
 */
#include "formats/FileFormatAsk.h"

#include "engine/File.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "formats/AudioManager.h"
#include "plugins/ConfigStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

HeadlessFileFormatAsker headless;
// Not owned; null means that the headless asker answers.
FileFormatAsker* installed = nullptr;

constexpr uint32_t kRawTypeFlags = Sap::FileCanRead | Sap::FileHeaderless;

// Whether the module lists a readable headerless type of that name: only those are raw-format choices.
bool IsRawType(const AudioModule& module, const std::string& typeName)
{
    for (int i = 0; i < module.Count(); ++i) {
        const Sap::AudioEntry& entry = module.record->entries[i];
        // Comparing the masked flags with the whole mask demands both bits; a type that is merely
        // readable or merely headerless is passed over.
        if (entry.name && typeName == entry.name && (entry.flags & kRawTypeFlags) == kRawTypeFlags)
            return true;
    }
    return false;
}

// The format of a type's list that the stored attribute text names, else the list's default choice (the last
// mono default, else the first default, else the first entry). A clone, or null when the list is empty.
Sap::Format* ChooseListedFormat(Sap::AudioFile& file, const std::string& attributes)
{
    // The list is held only for this call, so the chosen entry must be cloned before returning.
    PluginPtr<Sap::FormatList> list(file.CreateFormatList());
    if (!list || list->count <= 0)
        return nullptr;
    int chosen = -1;
    int fallback = -1;
    for (int i = 0; i < list->count; ++i) {
        Sap::Format* format = list->Get(i);
        if (!format)
            continue;
        // A mono default always replaces the fallback, any other default only fills an empty one.
        // With defaults at 0 (stereo), 2 (mono), 5 (mono) and 7 (stereo), the fallback goes 0, 2,
        // 5 and stays 5.
        if ((format->GetFlags() & Sap::FormatDefault) && (format->GetChannels() == 1 || fallback < 0))
            fallback = i;
        const char* description = format->GetDescription();
        if (chosen < 0 && description && attributes == description)
            chosen = i;
    }
    if (chosen < 0)
        chosen = fallback >= 0 ? fallback : 0;
    Sap::Format* format = list->Get(chosen);
    return format ? format->Clone() : nullptr;
}

} // namespace

Sap::Format* HeadlessFileFormatAsker::AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet)
{
    // Nobody can be asked here, quiet or not: only a stored association answers.
    return FindFormatAssociation(path, file);
}

void SetFileFormatAsker(FileFormatAsker* asker)
{
    installed = asker;
}

FileFormatAsker& CurrentFileFormatAsker()
{
    return installed ? *installed : headless;
}

Sap::Format* AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet)
{
    // Cleared before the asker runs, so the caller's old pointer is gone even if an asker leaves
    // it unset.
    file = nullptr;
    return CurrentFileFormatAsker().AskFileFormat(path, file, quiet);
}

Sap::Format* LoadRawFormatChoice(const SXRegistry& key, int& rate)
{
    AudioManager* manager = CurrentAudioManager();
    if (!manager)
        return nullptr;
    try {
        const bool custom = key.ReadBool("Custom", false);
        const std::string moduleName = key.ReadString("Module", "");
        const std::string typeName = key.ReadString("Type", "");
        if (moduleName.empty() || typeName.empty())
            return nullptr;
        AudioModule* module = manager->Get(manager->FindModule(moduleName));
        if (!module || !IsRawType(*module, typeName))
            return nullptr;
        // Written only once module and type are accepted; earlier returns leave the caller's rate
        // alone, while later failures may have changed it already. A stored 500 becomes 1000, and
        // 400000 becomes 192000.
        rate = std::clamp(key.ReadInteger("Rate", 44100), 1000, 192000);

        PluginPtr<Sap::AudioFile> file(module->CreateAudioFile(typeName.c_str()));
        if (!file)
            return nullptr;
        PluginPtr<Sap::Format> format;
        if (custom) {
            // The type's own settings block describes the format.
            SXReadConfig stream(key, "FormatData");
            // The settings must be read into the file object first, because GetFormat below
            // answers from that object.
            if (!GuardedCall([&file, &stream] { return file->ReadConfig(&stream); }))
                return nullptr;
            format.reset(GuardedCall([&file] { return file->GetFormat(); }));
        } else {
            const std::string attributes = key.ReadString("Attributes", "");
            format.reset(GuardedCall([&file, &attributes] { return ChooseListedFormat(*file, attributes); }));
        }
        if (!format)
            return nullptr;
        format->moduleName = file->moduleName;
        return format.release();
    } catch (...) {
        // An unreadable value, a settings block the type refuses, a fault in its code: no choice.
        return nullptr;
    }
}

Sap::Format* FindFormatAssociation(const char* path, Sap::AudioFile*& file)
{
    file = nullptr;
    if (!path)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    // Searching from the last slash keeps a dot in a folder name from counting: "/a.b/take" has no
    // extension, "/a.b/take.x.raw" gives "raw", and a name ending in a dot gives none.
    const char* dot = std::strrchr(slash ? slash : path, '.');
    if (!dot || !dot[1])
        return nullptr;
    const std::string extension(dot + 1);
    try {
        SXRegistry associations(kAssociationsKey);
        if (!associations.KeyExists(extension))
            return nullptr;
        SXRegistry key(kAssociationsKey, extension);
        int rate = 44100;
        PluginPtr<Sap::Format> stored(LoadRawFormatChoice(key, rate));
        if (!stored)
            return nullptr;
        Sap::AudioFile* madeFile = nullptr;
        Sap::Format* madeCopy = nullptr;
        if (!CreateAudioFileForFormat(stored.get(), madeFile, madeCopy))
            return nullptr;
        // Both raw pointers get owners before the format is called again, so an exception there
        // releases them.
        PluginPtr<Sap::AudioFile> made(madeFile);
        PluginPtr<Sap::Format> copy(madeCopy);
        Sap::Format* format = copy.get();
        // A format without this flag keeps the rate it was created with, and the stored one is
        // ignored.
        if (GuardedCall([format] { return format->GetFlags(); }) & Sap::FormatAnyRate)
            GuardedCall([format, rate] { return format->SetRate(rate); });
        // Ownership passes on only after the last step that can fail, so the caller gets both
        // objects or neither.
        file = made.release();
        return copy.release();
    } catch (...) {
        file = nullptr;
        return nullptr;
    }
}

std::vector<std::string> AssociationNames()
{
    std::vector<std::string> names;
    try {
        if (SXRegistry().KeyExists(kAssociationsKey))
            SXRegistry(kAssociationsKey).GetKeyNames(names);
    } catch (const Registry::Error&) {
        // Drops names gathered before the failure, so a partial list is never returned.
        names.clear();
    }
    return names;
}

bool DeleteFormatAssociation(const std::string& extension)
{
    if (!IsKeyName(extension))
        return false;
    try {
        SXRegistry associations(kAssociationsKey);
        if (!associations.KeyExists(extension))
            return false;
        SXRegistry key(kAssociationsKey, extension);
        key.DeleteKey();
        return true;
    } catch (const Registry::Error&) {
        return false;
    }
}

std::string HexDumpText(const unsigned char* data, size_t size)
{
    constexpr size_t kPerLine = 8;
    std::string text;
    char cell[8];
    // Ten bytes give two lines: "000: " with eight bytes, then "008: " with two bytes and six
    // padded places.
    for (size_t line = 0; line < size; line += kPerLine) {
        if (line > 0)
            text += '\n';
        std::snprintf(cell, sizeof cell, "%03d: ", static_cast<int>(line));
        text += cell;
        std::string characters;
        for (size_t place = 0; place < kPerLine; ++place) {
            const size_t at = line + place;
            if (at < size) {
                std::snprintf(cell, sizeof cell, "%02X ", data[at]);
                text += cell;
                characters += data[at] >= 0x20 && data[at] <= 0x7E ? static_cast<char>(data[at]) : '.';
            } else {
                // Padding as wide as a byte's cell keeps the character column of a short last line
                // aligned with the lines above.
                text += "   ";
                characters += ' ';
            }
            if (place == 3 || place == 7)
                text += ' ';
        }
        text += characters;
    }
    return text;
}

std::string ReadFileStart(const char* path, size_t limit)
{
    File file;
    if (!path || !file.Open(path, File::OpenRead | File::ShareDenyWrite))
        return {};
    std::string bytes(limit, '\0');
    // The count goes to Read as an int, so `limit` must fit one. The text is then cut to what
    // arrived: a 5-byte file read with a limit of 64 gives 5 bytes, and a zero or negative result
    // gives an empty text.
    const int read = file.Read(bytes.data(), static_cast<int>(limit));
    bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return bytes;
}
