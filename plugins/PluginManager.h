// Plug-in modules and their managers. A manager holds the module compiled into the program first and then every
// "*.pis" shared object of its folder beside the executable, for the whole of its own life; deleting the manager
// unloads the libraries. Every call into module code (entry function, create, configure) runs guarded: a C++
// exception or a processor fault inside a module makes the call fail, it never reaches the caller.
#pragma once

#include "engine/SException.h"
#include "platform/registry/Registry.h"
#include "sdk/Sap.h"
#include "sdk/Sfx.h"

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

// Exported entry functions of the three kinds of module (C linkage, no arguments).
inline constexpr char EffectInterfaceName[] = "_GetEffectInterface";
inline constexpr char AudioInterfaceName[] = "_GetAudioInterface";
inline constexpr char VisualInterfaceName[] = "_GetVisualInterface";

// Plug-in folders beside the executable.
inline constexpr char EffectPath[] = "Effect";
inline constexpr char AudioPath[] = "File";
inline constexpr char VisualPath[] = "Visual";

// Name of the module compiled into the program.
inline constexpr char BuiltinModuleName[] = "Sonatrix*";

// Thrown by a module constructor when a library cannot be used.
struct PluginModuleException {};

// The folder of the running executable, with a trailing '/'; empty when it cannot be found.
std::string ExecutableFolder();

namespace PluginLibrary {

struct Closer {
    void operator()(void* handle) const noexcept;
};
using Handle = std::unique_ptr<void, Closer>;

// Loads the shared object at an absolute path of a regular file (RTLD_NOW | RTLD_LOCAL); null on any failure.
// The module finds its own dependencies through its RUNPATH ($ORIGIN), so the current folder is never changed.
Handle Open(const std::string& path);

// The address of an exported symbol, null when the library lacks it.
void* Symbol(const Handle& library, const char* name) noexcept;

// Module names (file names without ".pis") of the regular files "*.pis" in an absolute folder, in byte order.
// A missing or unreadable folder gives none.
std::vector<std::string> ListModules(const std::string& folder);

} // namespace PluginLibrary

// One loaded module of a kind: its record, its name, its library's path and handle.
template <class Record, class Object, const char* EntryName, int Version> class PluginModule {
public:
    const Record* record = nullptr;
    std::string name;              // "Sonatrix*" for the built-in module, else the file name without ".pis"
    std::string path;              // full path of the library; empty for the built-in module
    PluginLibrary::Handle library; // null for the built-in module

    // The module compiled into the program. Cannot fail.
    PluginModule(std::string moduleName, const Record* builtin) : record(builtin), name(std::move(moduleName)) {}

    // A module from a library file; throws PluginModuleException when the file is no usable module of this kind
    // (not loadable, no entry function, a null record, another major version). The library is unloaded again
    // before the exception leaves.
    PluginModule(std::string moduleName, std::string libraryPath)
        : name(std::move(moduleName)), path(std::move(libraryPath))
    {
        if (name.empty() || path.empty())
            throw PluginModuleException();
        PluginLibrary::Handle handle = PluginLibrary::Open(path);
        if (!handle)
            throw PluginModuleException();
        using Entry = const Record* (*)();
        auto entry = reinterpret_cast<Entry>(PluginLibrary::Symbol(handle, EntryName));
        if (!entry)
            throw PluginModuleException();
        const Record* found = nullptr;
        try {
            // Reading the record is a read of module memory too, so it stays inside the guard.
            found = GuardedCall([entry]() -> const Record* {
                const Record* r = entry();
                return r && Usable(*r) ? r : nullptr;
            });
        } catch (...) {
            found = nullptr;
        }
        if (!found)
            throw PluginModuleException();
        record = found;
        library = std::move(handle);
    }

    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    virtual ~PluginModule() = default;

    int Count() const { return record ? record->count : 0; }

    // Creates the object of that name through the module and stamps this module's name into it; null when the
    // module has no such object or its create function fails in any way.
    Object* CreateObject(const char* objectName) noexcept
    {
        if (!record || !record->create)
            return nullptr;
        try {
            return GuardedCall([this, objectName]() -> Object* {
                Object* object = record->create(objectName ? objectName : "");
                if (object)
                    object->moduleName = name.c_str();
                return object;
            });
        } catch (...) {
            return nullptr;
        }
    }

    bool HasConfigure() const { return record && record->configure; }

    // The module-wide settings of a library module; false when it has none or the call failed.
    bool Configure(QWidget* mainWindow) noexcept
    {
        if (!HasConfigure())
            return false;
        try {
            GuardedCall([this, mainWindow] { record->configure(mainWindow); });
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    // The version truncated toward zero must be this kind's major version. A record that would send the host
    // through a null create function or a negative entry count is refused with the others.
    static bool Usable(const Record& r)
    {
        if (!(std::trunc(r.version) == static_cast<float>(Version)))
            return false;
        return r.count >= 0 && (r.count == 0 || r.entries) && r.create;
    }
};

// All modules of one kind in load order, the built-in module first.
template <class Module, class Record, class Object, const char* Path> class PluginManager {
public:
    std::vector<std::unique_ptr<Module>> modules;

    // Adds the built-in module when a record is given, then, with scan, every usable library of the folder
    // `base` + Path (base defaults to the executable's folder and ends with '/'). A library that cannot be used is
    // skipped silently, and so is one whose name differs only in ASCII case from a module already loaded: module
    // names key stored settings (the precedence list, presets), whose names compare without case, and two such
    // files could not both exist in the folders modules were first written for. The first in load order keeps the
    // name.
    PluginManager(const char* builtinName, const Record* builtin, bool scan,
                  const std::string& base = ExecutableFolder())
    {
        if (builtin)
            modules.push_back(std::make_unique<Module>(builtinName ? builtinName : "", builtin));
        if (!scan)
            return;
        const std::string folder = base + Path + "/";
        for (const std::string& moduleName : PluginLibrary::ListModules(folder)) {
            if (HasModuleNamed(moduleName))
                continue;
            try {
                modules.push_back(std::make_unique<Module>(moduleName, folder + moduleName + ".pis"));
            } catch (...) {
                // Out of memory included: only this file is skipped.
            }
        }
    }

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // Modules go from the last to the first, each unloading its library.
    virtual ~PluginManager()
    {
        while (!modules.empty())
            modules.pop_back();
    }

    int Count() const { return static_cast<int>(modules.size()); }
    Module* Get(int index) const
    {
        return index >= 0 && index < Count() ? modules[static_cast<size_t>(index)].get() : nullptr;
    }

    // Whether a module already holds the name as stored settings see it (without ASCII case).
    bool HasModuleNamed(std::string_view moduleName) const
    {
        for (const auto& module : modules)
            if (Registry::SameName(module->name, moduleName))
                return true;
        return false;
    }

    // Index of the first module named exactly so (case counts), or -1.
    int FindModule(std::string_view moduleName) const
    {
        for (int i = 0; i < Count(); ++i)
            if (modules[static_cast<size_t>(i)]->name == moduleName)
                return i;
        return -1;
    }
};

// Where the 16 x 16 icon of an effect, or of an effect module, comes from. A shared object carries no icon
// resources, so a library module's icons are PNG files beside it: resource n of Effect/Echo.pis is
// Effect/Echo.n.png and the module's own icon is Effect/Echo.png. The GUI turns the source into an icon object;
// a file that does not exist gives none.
struct EffectIconSource {
    enum class Kind {
        None,            // no icon: the caller substitutes a stock one
        ProgramResource, // icon `id` of the program's own resources (the built-in module)
        ApplicationIcon, // the application's icon (the built-in module itself)
        File,            // the PNG file `file`
    };
    Kind kind = Kind::None;
    int id = 0;
    std::string file;
};

class EffectModule : public PluginModule<Sfx::Interface, Sfx::Effect, EffectInterfaceName, 1> {
public:
    using PluginModule::PluginModule;
    ~EffectModule() override = default;

    Sfx::Effect* CreateEffect(const char* effectName) noexcept { return CreateObject(effectName); }

    // Index of the first entry whose display name equals the text byte for byte, or -1.
    int FindBuiltinEffect(std::string_view displayName) const;

    // The icon of the named effect (the low 16 bits of its entry's icon field), or with no name the module's.
    EffectIconSource GetEffectIcon(const char* effectName) const;
};

class AudioModule : public PluginModule<Sap::Interface, Sap::AudioFile, AudioInterfaceName, 1> {
public:
    using PluginModule::PluginModule;
    ~AudioModule() override = default;

    // A file object for a type name, or for a path the module examines.
    Sap::AudioFile* CreateAudioFile(const char* typeOrPath) noexcept { return CreateObject(typeOrPath); }
};

class EffectManager : public PluginManager<EffectModule, Sfx::Interface, Sfx::Effect, EffectPath> {
public:
    using PluginManager::PluginManager;
    ~EffectManager() override = default;
};

// The identity text of an effect, visual or chain entry: object name + " <" + module name + ">".
std::string MakePluginLocation(std::string_view moduleName, std::string_view objectName);

// Splits an identity text at its last "<": the name is the text before the blank that precedes it, the module the
// text after it without the closing character. Both are empty when there is no "<".
void SplitPluginLocation(std::string_view location, std::string& moduleName, std::string& objectName);
