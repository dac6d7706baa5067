// The module loader against real shared objects: which files become modules, in which order, what is unloaded
// again, and that nothing a module raises or faults with reaches the host.
#include "plugins/PluginManager.h"
#include "plugins/ConfigStream.h"
#include "plugins/Presets.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Supplies just a name and an empty read; everything else, Release() included, comes from
// Sfx::Effect.
struct BuiltinEffect final : Sfx::Effect {
    const char* GetName() override { return "Builtin Echo"; }
    int Read(float*, int) override { return 0; }
};

// The name must not be null, since std::string_view measures it. The caller gets a new object and
// gives it up through Release().
Sfx::Effect* CreateBuiltin(const char* name)
{
    return std::string_view(name) == "Builtin Echo" ? new BuiltinEffect() : nullptr;
}

// The 7 is the icon id that the icon test expects back for this effect.
const Sfx::EffectEntry kBuiltinEntries[] = {{"Builtin Echo", 0, 7}};
// The last field is the configure entry. It is null here, which is why HasConfigure() answers
// false for the built-in module. The record is static because modules keep a pointer to it instead
// of a copy.
const Sfx::Interface kBuiltin = {1.0f, 1, kBuiltinEntries, CreateBuiltin, nullptr};

using AudioManagerBase = PluginManager<AudioModule, Sap::Interface, Sap::AudioFile, AudioPath>;

// A folder beside a pretend executable, holding Effect/ and File/ with copies of the built test modules.
class PluginFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash matters: the folder and file names are appended to this text
        // directly, here and in Path().
        base_ = SxTest::ScratchPath("exe") + "/";
        fs::create_directories(base_ + "Effect");
        fs::create_directories(base_ + "File");
    }

    void Install(const std::string& kind, const std::string& file)
    {
        // copy_file throws when the target already exists, so a test can install a given file into
        // a folder only once.
        fs::copy_file(std::string(SX_TEST_MODULES) + "/" + file, base_ + kind + "/" + file);
    }

    std::string Path(const std::string& kind, const std::string& module) const
    {
        return base_ + kind + "/" + module + ".pis";
    }

    static bool Loaded(const std::string& path)
    {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking
        // never loads it. A successful call still adds a reference, which dlclose must give back,
        // or the library would stay resident and spoil later unload checks.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }

    // Keeps the order of the manager's list, so comparisons check the load order as well as the
    // set of modules.
    static std::vector<std::string> Names(const EffectManager& manager)
    {
        std::vector<std::string> names;
        for (const auto& module : manager.modules)
            names.push_back(module->name);
        return names;
    }

    std::string base_;
};

TEST_F(PluginFolder, ScanKeepsUsableModulesInNameOrderAndUnloadsTheRest)
{
    // The helper library is installed because Linked.pis cannot load without it. Its own name does
    // not end in .pis, so it must not show up as a module.
    for (const char* file : {"Good.pis", "Edge.pis", "Old.pis", "Future.pis", "Empty.pis", "Nameless.pis", "Broken.pis",
                             "Formats.pis", "Linked.pis", "libsxm_helper.so"})
        Install("Effect", file);
    // These four entries each miss one condition: a .pis file that is no library, a file with
    // another ending, a folder named like a module, and a folder whose name is nothing but the
    // ending.
    std::ofstream(base_ + "Effect/junk.pis") << "not a shared object";
    std::ofstream(base_ + "Effect/readme.txt") << "hello";
    fs::create_directory(base_ + "Effect/x.pis");
    fs::create_directory(base_ + "Effect/.pis");

    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    {
        EffectManager manager(BuiltinModuleName, &kBuiltin, true, base_);
        // 1.5 and 1.99 are version 1; 0.99 and 2.0 are not. The built-in module comes first.
        EXPECT_EQ(Names(manager), (std::vector<std::string>{"Sonatrix*", "Edge", "Good", "Linked"}));
        char after[4096];
        ASSERT_NE(getcwd(after, sizeof after), nullptr);
        EXPECT_STREQ(after, before) << "the scan never changes the current folder";

        // The built-in module uses the caller's record in place, so it has neither a path nor a
        // library handle.
        const EffectModule& builtin = *manager.Get(0);
        EXPECT_EQ(builtin.record, &kBuiltin);
        EXPECT_TRUE(builtin.path.empty());
        EXPECT_EQ(builtin.library, nullptr);

        // Index 2 follows from the list checked above: built-in, Edge, Good, Linked.
        const EffectModule& good = *manager.Get(2);
        EXPECT_EQ(good.path, Path("Effect", "Good"));
        ASSERT_NE(good.library, nullptr);
        EXPECT_FLOAT_EQ(good.record->version, 1.5f);
        EXPECT_EQ(good.Count(), 3);

        for (const char* kept : {"Edge", "Good", "Linked"})
            EXPECT_TRUE(Loaded(Path("Effect", kept))) << kept;
        // Refusing a module is not enough. Some of these files have to be opened before they can
        // be judged, and the loader itself is asked here whether they were closed again.
        for (const char* refused : {"Old", "Future", "Empty", "Nameless", "Broken", "Formats"})
            EXPECT_FALSE(Loaded(Path("Effect", refused))) << refused << " stays loaded after it was refused";

        EXPECT_EQ(manager.FindModule("Good"), 2);
        // Lookup is case-sensitive, although the scan treats names that differ only in case as the
        // same.
        EXPECT_EQ(manager.FindModule("good"), -1);
        EXPECT_EQ(manager.FindModule("Sonatrix*"), 0);
        EXPECT_EQ(manager.Get(4), nullptr);
    }
    // The manager was destroyed at the end of the block above, and that must have closed its
    // libraries.
    for (const char* kept : {"Edge", "Good", "Linked"})
        EXPECT_FALSE(Loaded(Path("Effect", kept))) << kept << " stays loaded after its manager is gone";
}

TEST_F(PluginFolder, WithoutScanMissingFolderOrNoBuiltinRecord)
{
    Install("Effect", "Good.pis");
    // Good.pis lies in the folder, so its absence from the list shows that the scan flag was
    // obeyed.
    EXPECT_EQ(Names(EffectManager(BuiltinModuleName, &kBuiltin, false, base_)), std::vector<std::string>{"Sonatrix*"});
    EXPECT_EQ(Names(EffectManager(BuiltinModuleName, &kBuiltin, true, base_ + "missing/")),
              std::vector<std::string>{"Sonatrix*"});
    // A null record adds no entry at all, so the first library takes index 0.
    EXPECT_EQ(Names(EffectManager(BuiltinModuleName, nullptr, true, base_)), std::vector<std::string>{"Good"});
    // A relative folder is never searched.
    EXPECT_EQ(Names(EffectManager(BuiltinModuleName, nullptr, true, "relative/")), std::vector<std::string>{});
}

TEST_F(PluginFolder, NamesThatDifferOnlyInCaseKeepTheFirstModule)
{
    // Stored settings name modules without regard to case, so only the first of such a family loads. A file
    // that is no module does not take the name: the next usable one does.
    Install("Effect", "Good.pis");
    Install("Effect", "Edge.pis");
    // This needs a file system that tells case apart. Real copies are used because the dynamic
    // loader treats links to one file as the same library, and Loaded() could then not tell them
    // apart.
    fs::copy_file(base_ + "Effect/Good.pis", base_ + "Effect/good.pis");
    fs::copy_file(base_ + "Effect/Good.pis", base_ + "Effect/GOOD.pis");
    fs::copy_file(base_ + "Effect/Good.pis", base_ + "Effect/SONATRIX*.pis");
    // Capitals sort before small letters, so EDGE.pis is tried before Edge.pis and fails without
    // claiming the name. By the same order GOOD.pis comes before Good.pis and good.pis and wins.
    // SONATRIX* loses to the built-in module, which is already in the list.
    std::ofstream(base_ + "Effect/EDGE.pis") << "not a shared object";
    {
        EffectManager manager(BuiltinModuleName, &kBuiltin, true, base_);
        EXPECT_EQ(Names(manager), (std::vector<std::string>{"Sonatrix*", "Edge", "GOOD"}));
        EXPECT_TRUE(Loaded(Path("Effect", "GOOD")));
        for (const char* skipped : {"Good", "good", "SONATRIX*"})
            EXPECT_FALSE(Loaded(Path("Effect", skipped))) << skipped << " was loaded beside its namesake";
    }

    // Without a built-in module its name is free for a library.
    EXPECT_EQ(Names(EffectManager(BuiltinModuleName, nullptr, true, base_)),
              (std::vector<std::string>{"Edge", "GOOD", "SONATRIX*"}));
}

TEST_F(PluginFolder, ModuleFindsItsDependencyOnlyBesideItself)
{
    Install("Effect", "Linked.pis");
    EXPECT_EQ(Names(EffectManager(BuiltinModuleName, nullptr, true, base_)), std::vector<std::string>{})
        << "without its helper library the module cannot load";

    Install("Effect", "libsxm_helper.so");
    EffectManager manager(BuiltinModuleName, nullptr, true, base_);
    ASSERT_EQ(Names(manager), std::vector<std::string>{"Linked"});
    // Creating this effect shows that the module works once its helper lies beside it. It is
    // released before the manager goes, because its code lives in the library that the manager
    // unloads.
    Sfx::Effect* effect = manager.Get(0)->CreateEffect("Helper");
    ASSERT_NE(effect, nullptr);
    effect->Release();
}

TEST_F(PluginFolder, CreatedObjectsCarryTheModuleNameAndFailuresStayInside)
{
    Install("Effect", "Good.pis");
    EffectManager manager(BuiltinModuleName, &kBuiltin, true, base_);
    ASSERT_EQ(manager.Count(), 2);
    EffectModule& good = *manager.Get(1);

    Sfx::Effect* effect = good.CreateEffect("Echo Test");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->moduleName, "Good");
    // This compares addresses, not text. The effect only borrows the name, so the module has to
    // outlive the effects it created.
    EXPECT_EQ(effect->moduleName, good.name.c_str()) << "the stamp is the module's own text";
    effect->Release();

    Sfx::Effect* builtin = manager.Get(0)->CreateEffect("Builtin Echo");
    ASSERT_NE(builtin, nullptr);
    EXPECT_STREQ(builtin->moduleName, "Sonatrix*");
    builtin->Release();

    // An exception, out of memory and a bad memory access inside create all come back as no object.
    for (const char* name : {"Unknown", "Throw", "NoMemory", "Fault", ""})
        EXPECT_EQ(good.CreateEffect(name), nullptr) << name;
    EXPECT_EQ(good.CreateEffect(nullptr), nullptr);

    // The module keeps working after its faults.
    effect = good.CreateEffect("Echo Test");
    ASSERT_NE(effect, nullptr);
    effect->Release();

    EXPECT_TRUE(good.HasConfigure());
    // Configure() answers false both when the module's function throws and when there is none;
    // only HasConfigure() tells the two cases apart.
    EXPECT_FALSE(good.Configure(nullptr)) << "its configure throws";
    EXPECT_FALSE(manager.Get(0)->HasConfigure());
    EXPECT_FALSE(manager.Get(0)->Configure(nullptr));

    EXPECT_EQ(good.FindBuiltinEffect("Echo Test"), 0);
    // Good has separate entries "Echo Test" and "echo test", at 0 and 2, so a lookup that ignored
    // case would return the wrong index. A mere beginning such as "Echo" does not match either.
    EXPECT_EQ(good.FindBuiltinEffect("echo test"), 2) << "names compare byte for byte";
    EXPECT_EQ(good.FindBuiltinEffect("Echo"), -1);
    EXPECT_EQ(manager.Get(0)->FindBuiltinEffect("Builtin Echo"), 0);
}

TEST_F(PluginFolder, IconsOfEffectsAndModules)
{
    Install("Effect", "Good.pis");
    EffectManager manager(BuiltinModuleName, &kBuiltin, true, base_);
    ASSERT_EQ(manager.Count(), 2);
    using Kind = EffectIconSource::Kind;

    const EffectIconSource builtinEffect = manager.Get(0)->GetEffectIcon("Builtin Echo");
    EXPECT_EQ(builtinEffect.kind, Kind::ProgramResource);
    EXPECT_EQ(builtinEffect.id, 7);
    // A null effect name asks for the icon of the module itself. The built-in module has no file
    // to name one after, so the application's icon stands in.
    EXPECT_EQ(manager.Get(0)->GetEffectIcon(nullptr).kind, Kind::ApplicationIcon);

    const EffectIconSource echo = manager.Get(1)->GetEffectIcon("Echo Test");
    EXPECT_EQ(echo.kind, Kind::File);
    // The file name is the module's path with .pis replaced by the icon id and .png; without an
    // effect name the id is left out, as in Good.png below.
    EXPECT_EQ(echo.file, base_ + "Effect/Good.101.png");
    EXPECT_EQ(manager.Get(1)->GetEffectIcon("echo test").id, 0x67) << "only the low 16 bits name the icon";
    const EffectIconSource module = manager.Get(1)->GetEffectIcon(nullptr);
    EXPECT_EQ(module.kind, Kind::File);
    EXPECT_EQ(module.file, base_ + "Effect/Good.png");

    // An effect the module does not list gives no icon; it does not fall back to the module's own.
    // The built-in module likewise knows nothing of Good's effects.
    EXPECT_EQ(manager.Get(1)->GetEffectIcon("Unknown").kind, Kind::None);
    EXPECT_EQ(manager.Get(0)->GetEffectIcon("Echo Test").kind, Kind::None);
}

TEST_F(PluginFolder, EachKindLoadsOnlyItsOwnEntry)
{
    Install("File", "Formats.pis");
    // Good.pis is a usable effect module with no audio-file entry. The audio manager must skip it
    // here, and the effect manager at the end must not find it, since it lies in the wrong folder.
    Install("File", "Good.pis");
    AudioManagerBase audio(BuiltinModuleName, nullptr, true, base_);
    ASSERT_EQ(audio.Count(), 1);
    AudioModule& formats = *audio.Get(0);
    EXPECT_EQ(formats.name, "Formats");
    ASSERT_EQ(formats.Count(), 1);
    EXPECT_STREQ(formats.record->entries[0].name, "Test Type");
    // Being listed does not guarantee an object: creation may still fail, and callers have to
    // check for null.
    EXPECT_EQ(formats.CreateAudioFile("Test Type"), nullptr);

    // Effect modules look in Effect/ only.
    EXPECT_EQ(EffectManager(BuiltinModuleName, nullptr, true, base_).Count(), 0);
}

TEST_F(PluginFolder, ModuleConstructorRefusesWhatIsNoUsableLibrary)
{
    Install("Effect", "Good.pis");
    const std::string good = Path("Effect", "Good");
    // This names the same valid library as the absolute path, so the refusal can only be due to
    // the path being relative.
    const std::string relative = fs::relative(good, fs::current_path()).string();
    std::ofstream(base_ + "Effect/text.pis") << "plain text";
    // Each pair breaks one condition: a relative path, a folder, an absent file, a file that is no
    // library, an empty module name and an empty path.
    for (const auto& [name, path] :
         std::vector<std::pair<std::string, std::string>>{{"Good", relative},
                                                          {"Good", base_ + "Effect"},
                                                          {"Good", base_ + "Effect/absent.pis"},
                                                          {"text", base_ + "Effect/text.pis"},
                                                          {"", good},
                                                          {"Good", ""}}) {
        EXPECT_THROW({ EffectModule module(name, path); }, PluginModuleException)
            << "'" << name << "' at '" << path << "'";
    }
    // The positive case uses the same library, so the failures above come from the arguments and
    // not from the module.
    EXPECT_NO_THROW({ EffectModule module("Good", good); });
    // The same library is no audio-file module.
    EXPECT_THROW({ AudioModule module("Good", good); }, PluginModuleException);
}

TEST_F(PluginFolder, PresetRoundTripThroughAModuleObject)
{
    Install("Effect", "Good.pis");
    EffectManager manager(BuiltinModuleName, nullptr, true, base_);
    ASSERT_EQ(manager.Count(), 1);
    EffectModule& good = *manager.Get(0);

    Sfx::Effect* writer = good.CreateEffect("Echo Test");
    ASSERT_NE(writer, nullptr);
    // The key joins the kind, the module name stamped on the object and the effect's own name, so
    // it needs a live object from CreateEffect().
    const std::string key = MakeObjectPresetKey("Effect\\", writer, true);
    EXPECT_EQ(key, "Presets\\Effect\\Good\\Echo Test");

    // The module writes its setting -123456 as 4 little-endian bytes.
    SXWriteConfig settings;
    // -123456 is 0xFFFE1DC0 as a 32-bit value, stored lowest byte first.
    const uint8_t bytes[4] = {0xC0, 0x1D, 0xFE, 0xFF};
    ASSERT_TRUE(settings.Write(bytes, 4));
    // The preset name mixes multibyte text, quotes and semicolons. It has to be kept as plain
    // data, or the load below would not find it under the same name.
    settings.SaveToKey(key, "温暖 'x'; DROP TABLE vals; --");
    writer->Release();

    // A second object is used so that the setting can only have come from the stored preset;
    // writing it out again then makes it visible for comparison.
    Sfx::Effect* reader = good.CreateEffect("Echo Test");
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(LoadPreset("Effect\\", reader, "温暖 'x'; DROP TABLE vals; --"));
    SXWriteConfig back;
    ASSERT_TRUE(reader->WriteConfig(&back));
    ASSERT_EQ(back.Used(), 4);
    EXPECT_EQ(std::vector<uint8_t>(back.Data(), back.Data() + 4), std::vector<uint8_t>(bytes, bytes + 4));

    EXPECT_FALSE(LoadPreset("Effect\\", reader, "absent")) << "an absent preset is a failed load";
    reader->Release();
}

TEST(PluginLocation, MakeAndSplit)
{
    EXPECT_EQ(MakePluginLocation("Sonatrix*", "回声"), "回声 <Sonatrix*>");

    // The split is made at the last " <", so "A <B> <C>" gives module C and name "A <B>". Text
    // without a bracket gives two empty results, not a bare name, while "X <" still gives the name
    // X with an empty module.
    struct Case {
        const char* location;
        const char* module;
        const char* name;
    } cases[] = {
        {"Echo <Sonatrix*>", "Sonatrix*", "Echo"},
        {"Echo", "", ""},
        {"A <B> <C>", "C", "A <B>"},
        {"回声 <Sonatrix*>", "Sonatrix*", "回声"},
        {"<M>", "M", ""},
        {"X <", "", "X"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Both results start out filled, so a case that expects empty text fails if the function
        // leaves its outputs untouched.
        std::string module = "stale", name = "stale";
        SplitPluginLocation(c.location, module, name);
        EXPECT_EQ(module, c.module) << c.location;
        EXPECT_EQ(name, c.name) << c.location;
    }
}

} // namespace
