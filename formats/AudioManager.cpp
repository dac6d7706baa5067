/*
 * Turns an open sound file into a file object by asking the enabled modules in precedence order,
 * then has that object read the file. The manager gets its modules from its base class, orders
 * them by the registry, and publishes itself in one file-wide pointer that the free functions fall
 * back on. When no module takes the file, or the type reports it unsupported or corrupt, the
 * opening goes on to the format question and is tried once more with the answer. For saving, the
 * path runs the other way: a cloned format names its module, and that module makes the file
 * object.
 */
#include "formats/AudioManager.h"

#include "engine/File.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "formats/AudioRegister.h"
#include "formats/FileFormatAsk.h"
#include "formats/FormatRegistry.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

AudioManager* current = nullptr;

// Attaches the lists and asker and opens the file for reading: a built-in type reads the file already open, any
// other is handed the path. A fault inside the type's code leaves as SException.
int OpenForReading(Sap::AudioFile* file, const SourceRef& source, Sap::Format* format, Sap::CueList* cues,
                   Sap::InfoList* info, Sap::Asker* asker)
{
    // A missing module name, a plug-in's name or an object that is no SourceAudioFile all leave
    // this null, and the file is then opened by path.
    auto* builtin = file->moduleName && std::strcmp(file->moduleName, BuiltinModuleName) == 0
                        ? dynamic_cast<SourceAudioFile*>(file)
                        : nullptr;
    return GuardedCall([&] {
        // The lists go in before the opening call, so the type has them while it reads.
        file->Attach(cues, info, asker);
        return builtin ? builtin->OpenSource(source, format) : file->OpenRead(source->Path().c_str(), format);
    });
}

// A file object of the module for the open file. The built-in module examines the file's first bytes through
// `source`; a plug-in module examines the path itself.
Sap::AudioFile* CreateForSource(AudioModule& module, const SourceRef& source)
{
    // The built-in module is recognised by its interface record, not by its name.
    if (module.record != GetBuiltinAudioInterface())
        return module.CreateAudioFile(source->Path().c_str());
    try {
        return GuardedCall([&module, &source]() -> Sap::AudioFile* {
            Sap::AudioFile* file = DetectAudioFileType(source);
            // The pointer is borrowed from the module's name string, so that string must stay
            // unchanged while the file object is in use. OpenForReading compares this text to
            // choose its road.
            if (file)
                file->moduleName = module.name.c_str();
            return file;
        });
    } catch (...) {
        // A fault while examining counts as a refusal, so FindAudioFile goes on to the next
        // module.
        return nullptr;
    }
}

} // namespace

AudioManager::AudioManager(bool scan, const std::string& base)
    : PluginManager(BuiltinModuleName, GetBuiltinAudioInterface(), scan, base)
{
    // The base class has loaded the modules by now, which the list's indexes need. The pointer is
    // set last: if loading the precedence throws, the earlier manager stays in use.
    LoadPrecedence();
    current = this;
}

AudioManager::~AudioManager()
{
    // Destroying an older manager must not unset a newer one.
    if (current == this)
        current = nullptr;
}

void AudioManager::LoadPrecedence()
{
    // Built aside and moved in at the end, so an exception from the registry leaves the old list
    // whole. With modules 0, 1 and 2 and stored values for 2 (on) and 0 (off), the result is 2 on,
    // 0 off, 1 on.
    std::vector<Precedence> order;
    std::vector<bool> listed(modules.size(), false);
    SXRegistry key(PrecedenceKey);
    std::vector<std::string> names;
    key.GetValueNames(names);
    for (const std::string& name : names) {
        const int index = FindModule(name);
        // The first name that leads to a module wins; a later one for the same module is dropped,
        // so no module is listed twice.
        if (index < 0 || listed[static_cast<size_t>(index)])
            continue;
        bool enabled = true;
        try {
            enabled = key.ReadBool(name, true);
        } catch (const Registry::Error&) {
            // A value of another kind counts as missing: the module stays enabled.
        }
        order.push_back({index, enabled});
        listed[static_cast<size_t>(index)] = true;
    }
    for (int i = 0; i < Count(); ++i)
        if (!listed[static_cast<size_t>(i)])
            order.push_back({i, true});
    precedence = std::move(order);
}

void AudioManager::SavePrecedence()
{
    SXRegistry key(PrecedenceKey);
    // Clearing first makes the values be written anew in list order, which is the order
    // LoadPrecedence takes from GetValueNames.
    key.ClearKey();
    for (const Precedence& p : precedence)
        if (const AudioModule* module = Get(p.module))
            key.WriteBool(module->name, p.enabled);
}

Sap::AudioFile* AudioManager::CreateAudioFile(const char* moduleName, const char* text)
{
    AudioModule* module = moduleName ? Get(FindModule(moduleName)) : nullptr;
    return module ? module->CreateAudioFile(text) : nullptr;
}

Sap::AudioFile* AudioManager::FindAudioFile(const SourceRef& source)
{
    for (const Precedence& p : precedence) {
        AudioModule* module = p.enabled ? Get(p.module) : nullptr;
        if (!module)
            continue;
        // The first object ends the search, so a plug-in placed before the built-in module gets
        // the first claim on a file.
        if (Sap::AudioFile* file = CreateForSource(*module, source))
            return file;
    }
    return nullptr;
}

AudioManager* CurrentAudioManager()
{
    return current;
}

bool CreateAudioFileForFormat(Sap::Format* format, Sap::AudioFile*& file, Sap::Format*& copy)
{
    file = nullptr;
    copy = nullptr;
    AudioManager* manager = CurrentAudioManager();
    if (!format || !manager)
        return false;
    PluginPtr<Sap::Format> clone;
    const char* typeName = nullptr;
    try {
        clone.reset(GuardedCall([format] { return format->Clone(); }));
        if (!clone)
            return false;
        // The stamp must precede CreateAudioFile below, which finds the module by this name.
        clone->moduleName = format->moduleName;
        if (!clone->moduleName)
            return false;
        typeName = GuardedCall([&clone] { return clone->GetTypeName(); });
    } catch (...) {
        return false;
    }
    PluginPtr<Sap::AudioFile> made(manager->CreateAudioFile(clone->moduleName, typeName));
    if (!made)
        return false;
    // Both holders let go only after the last step that can fail, so the caller receives both
    // objects or neither.
    file = made.release();
    copy = clone.release();
    return true;
}

Sap::AudioFile* OpenAudioFile(AudioManager* manager, const SourceRef& source, Sap::CueList* cues, Sap::InfoList* info,
                              Sap::Asker* asker, bool quiet)
{
    if (!source)
        throw Serr::Exception(Serr::StatusCannotOpen);
    Sap::Asker* const fileAsker = quiet ? nullptr : asker;

    PluginPtr<Sap::AudioFile> file;
    int status = Serr::StatusOk;
    try {
        if (manager)
            file.reset(manager->FindAudioFile(source));
    } catch (const std::bad_alloc&) {
        throw Serr::Exception(Serr::StatusNoMemory);
    }
    if (file)
        status = OpenForReading(file.get(), source, nullptr, cues, info, fileAsker);
    else
        status = Serr::StatusTypeNotSupported; // the file is open, so it exists: no type knows it

    // Only these two statuses lead to the format question; any other failure is raised at once,
    // even when a different format might have worked.
    if (status == Serr::StatusTypeNotSupported || status == Serr::StatusCorrupt) {
        Sap::AudioFile* chosenFile = nullptr;
        PluginPtr<Sap::Format> format(AskFileFormat(source->Path().c_str(), chosenFile, quiet));
        // Owned at once, so a file object that comes without a format is still released.
        PluginPtr<Sap::AudioFile> chosen(chosenFile);
        if (format && chosen) {
            file = std::move(chosen);
            // The format is only lent for this call; its holder releases it at the end of the
            // block.
            status = OpenForReading(file.get(), source, format.get(), cues, info, fileAsker);
        } else if (!quiet) {
            // A quiet opening keeps the status that led here, so the caller still learns whether
            // the file was unsupported or corrupt.
            status = Serr::StatusCancelled;
        }
    }
    if (status != Serr::StatusOk)
        throw Serr::Exception(status);
    return file.release();
}

Sap::AudioFile* OpenAudioFile(const SourceRef& source, Sap::CueList* cues, Sap::InfoList* info, Sap::Asker* asker,
                              bool quiet)
{
    return OpenAudioFile(CurrentAudioManager(), source, cues, info, asker, quiet);
}

Sap::AudioFile* OpenAudioFile(const char* path, Sap::CueList* cues, Sap::InfoList* info, Sap::Asker* asker, bool quiet)
{
    if (!path || !path[0])
        throw Serr::Exception(Serr::StatusCannotOpen);
    // An empty reference from Open is refused by the overload called here, with the same status as
    // an empty name.
    return OpenAudioFile(SourceFile::Open(path), cues, info, asker, quiet);
}

Sap::AudioFile* OpenAudioFileWithoutLists(const char* path, bool quiet)
{
    return OpenAudioFile(path, nullptr, nullptr, nullptr, quiet);
}

Sap::AudioFile* ManagerFileOpener::OpenAudioFile(const SourceRef& source, Sap::CueList* cues, Sap::InfoList* info,
                                                 Sap::Asker* asker, bool quiet)
{
    // Without the leading colons the name would find this member, which takes no manager.
    return ::OpenAudioFile(&manager_, source, cues, info, asker, quiet);
}
