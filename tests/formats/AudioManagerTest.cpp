// The format manager over real modules: the built-in module (with a type registered by this test) and two copies
// of a real format plug-in, "Alpha" and "Beta". Precedence in the registry, opening through the precedence, the
// format question and the extension associations, and file objects for a chosen format.
#include "formats/AudioManager.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "formats/FileFormatAsk.h"
#include "formats/FormatRegistry.h"
#include "plugins/ConfigStream.h"
#include "tests/formats/PlainAudioFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kBuiltinPlain[] = "Builtin Plain";

// The length test comes first so that a buffer of under four bytes is refused before memcmp reads
// it. Accepting "PLNX" as well as "PLN1" lets the built-in type claim a file whose header it
// cannot use, which is how a test gets StatusCorrupt instead of StatusTypeNotSupported.
bool AcceptPlainOrDamaged(const char*, const uint8_t* bytes, int count, const char*)
{
    return count >= 4 && (!std::memcmp(bytes, "PLN1", 4) || !std::memcmp(bytes, "PLNX", 4));
}
// Hands out a new object that the caller owns; the tests hold such objects in PluginPtr.
Sap::AudioFile* MakeBuiltinPlain()
{
    return new Plain::PlainFile(kBuiltinPlain);
}
// Registered by address, so it has static storage and outlives every manager the tests make.
const AudioRegister kBuiltinPlainRecord = {kBuiltinPlain, Sap::FileCanRead, "bpl", AcceptPlainOrDamaged,
                                           MakeBuiltinPlain};

// A format question that records its calls and answers what the test tells it.
class RecordingAsker : public FileFormatAsker {
public:
    // Counts quiet calls too, so a test can tell "asked quietly" from "not asked". The file is
    // cleared before the answer runs; without an answer the caller gets null for both the file and
    // the format.
    Sap::Format* AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet) override
    {
        ++calls;
        lastQuiet = quiet;
        file = nullptr;
        return answer ? answer(path, file) : nullptr;
    }

    int calls = 0;
    bool lastQuiet = false;
    // Left empty, it stands for a user who chooses nothing. When set, it returns the chosen format
    // and puts the matching file object into its second argument.
    std::function<Sap::Format*(const char*, Sap::AudioFile*&)> answer;
};

// Gives each test its own module folder and empty registry keys, since both decide which modules a
// manager lists and in what order. Tests store their registry values before they call NewManager
// when the manager is to start from them.
class AudioManagerTest : public ::testing::Test {
protected:
    // Done once for the suite, because the registration is not undone between tests and SetUp
    // would repeat it for each one.
    static void SetUpTestSuite() { RegisterAudioType(&kBuiltinPlainRecord); }

    void SetUp() override
    {
        // The counter gives each test in a run a fresh folder: copy_file fails when its target
        // exists, and an extra module left by one test, such as "Broken", would show up in the
        // next one's list.
        static int folders = 0;
        base = SxTest::ScratchPath("modules" + std::to_string(++folders)) + "/";
        fs::create_directories(base + "File");
        // The file name without its extension becomes the module name, so two copies of one binary
        // load as two modules that differ only in name.
        fs::copy_file(SX_FORMAT_MODULE, base + "File/Alpha.pis");
        fs::copy_file(SX_FORMAT_MODULE, base + "File/Beta.pis");
        SXRegistry(AudioManager::PrecedenceKey).ClearKey();
        SXRegistry("FormatAssociations").ClearKey();
    }
    // The recording askers are locals of the test bodies and are already destroyed here, so the
    // global pointer to one must be dropped before the next test opens a file.
    void TearDown() override { SetFileFormatAsker(nullptr); }

    std::unique_ptr<AudioManager> NewManager() { return std::make_unique<AudioManager>(true, base); }

    // Turns the precedence list into readable names. Each entry holds a module index, not a
    // position in the list, so the name has to be looked up through the manager.
    static std::vector<std::string> Order(const AudioManager& manager)
    {
        std::vector<std::string> names;
        for (const AudioManager::Precedence& p : manager.precedence)
            names.push_back(manager.Get(p.module)->name + (p.enabled ? "" : " (off)"));
        return names;
    }

    static std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = SxTest::ScratchPath(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Returns 0 when the opening succeeds, otherwise the code of the exception. The opened file is
    // released before returning, so only the outcome can be checked.
    static int OpenStatus(const std::string& path, bool quiet, Sap::Asker* asker = nullptr)
    {
        try {
            PluginPtr<Sap::AudioFile> file(OpenAudioFile(path.c_str(), nullptr, nullptr, asker, quiet));
            return 0;
        } catch (const Serr::Exception& e) {
            return e.code;
        }
    }

    std::string base;
};

TEST_F(AudioManagerTest, WithoutStoredPrecedenceEveryModuleIsEnabledInLoadOrder)
{
    auto manager = NewManager();
    ASSERT_EQ(manager->Count(), 3);
    EXPECT_EQ(Order(*manager), (std::vector<std::string>{"Sonatrix*", "Alpha", "Beta"}));
    EXPECT_EQ(CurrentAudioManager(), manager.get());
    EXPECT_EQ(manager->FindModule("Alpha"), 1);
    // Module names are matched with their case.
    EXPECT_EQ(manager->FindModule("alpha"), -1);
    manager.reset();
    EXPECT_EQ(CurrentAudioManager(), nullptr);
}

TEST_F(AudioManagerTest, StoredPrecedenceKeepsItsOrderDropsLostModulesAndAppendsNewOnes)
{
    {
        // The scope closes the key before the manager is made. Of the four stored names, "Gone"
        // has no module and drops out; "Alpha" is loaded but not stored, so it goes to the end,
        // enabled.
        SXRegistry key(AudioManager::PrecedenceKey);
        key.WriteBool("Beta", true);
        key.WriteBool("Gone", true);
        key.WriteBool("Sonatrix*", false);
        key.WriteInteger("Broken", 1);
    }
    // Without a module of this name the "Broken" entry would be dropped like "Gone", and its odd
    // value would never be tested.
    fs::copy_file(SX_FORMAT_MODULE, base + "File/Broken.pis");
    auto manager = NewManager();
    // "Broken" holds a value of another kind: it keeps its place and counts as enabled.
    EXPECT_EQ(Order(*manager), (std::vector<std::string>{"Beta", "Sonatrix* (off)", "Broken", "Alpha"}));
}

TEST_F(AudioManagerTest, SavedPrecedenceSurvivesARestart)
{
    {
        auto manager = NewManager();
        // The numbers are load indexes: 2 is "Beta", 1 is "Alpha" and 0 is the built-in module.
        // They are saved as names, in list order, so the stored list does not depend on the load
        // order of the next start.
        manager->precedence = {{2, true}, {1, false}, {0, true}};
        manager->SavePrecedence();
    }
    std::vector<std::string> names;
    SXRegistry(AudioManager::PrecedenceKey).GetValueNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Alpha", "Sonatrix*"}));
    // The enabled flag is stored as text, so a disabled module reads back as "0".
    EXPECT_EQ(SXRegistry(AudioManager::PrecedenceKey).ReadString("Alpha", ""), "0");

    auto restarted = NewManager();
    EXPECT_EQ(Order(*restarted), (std::vector<std::string>{"Beta", "Alpha (off)", "Sonatrix*"}));
    // Saving again replaces the list instead of adding to it.
    restarted->precedence = {{0, true}, {1, true}, {2, true}};
    restarted->SavePrecedence();
    SXRegistry(AudioManager::PrecedenceKey).GetValueNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Sonatrix*", "Alpha", "Beta"}));
}

TEST_F(AudioManagerTest, OpenAsksTheEnabledModulesInPrecedenceOrder)
{
    const std::string path = SxTest::ScratchPath("song.pln");
    ASSERT_TRUE(Plain::WritePlainFile(path, 2, 44100, 10, 0.5f));
    auto manager = NewManager();

    PluginPtr<Sap::AudioFile> builtin(OpenAudioFileWithoutLists(path.c_str(), true));
    EXPECT_STREQ(builtin->GetName(), kBuiltinPlain);
    EXPECT_STREQ(builtin->moduleName, "Sonatrix*");
    EXPECT_EQ(builtin->GetLength(), 10);
    float frames[4] = {};
    ASSERT_EQ(builtin->Read(frames, 2), 2);
    // Two stereo frames fill the four floats interleaved; index 3 is the right sample of the
    // second frame.
    EXPECT_EQ(frames[3], 3.5f);

    // "Alpha" and "Beta" both accept the file under the same type name, so only moduleName shows
    // that the list order, not the load order, decided.
    manager->precedence = {{0, false}, {2, true}, {1, true}};
    PluginPtr<Sap::AudioFile> beta(OpenAudioFileWithoutLists(path.c_str(), true));
    EXPECT_STREQ(beta->GetName(), "Plain");
    EXPECT_STREQ(beta->moduleName, "Beta");

    manager->precedence = {{0, false}, {1, false}, {2, false}};
    EXPECT_EQ(OpenStatus(path, true), Serr::StatusTypeNotSupported);
}

// A document's file opener opens through the manager it was made over, whichever manager was made last.
TEST_F(AudioManagerTest, AFileOpenerOpensThroughItsOwnManager)
{
    const std::string path = SxTest::ScratchPath("held.pln");
    ASSERT_TRUE(Plain::WritePlainFile(path, 2, 44100, 10, 0.5f));
    auto older = NewManager();
    auto newer = NewManager();
    // The newer manager is the current one and has everything disabled. An opener that went
    // through the current manager would therefore fail for the older one as well.
    newer->precedence = {{0, false}, {1, false}, {2, false}};
    // Gives the type name on success and the status as text on failure, so both outcomes compare
    // as strings.
    const auto open = [&path](AudioManager& manager) {
        ManagerFileOpener opener(manager);
        try {
            PluginPtr<Sap::AudioFile> file(
                opener.OpenAudioFile(SourceFile::Open(path.c_str()), nullptr, nullptr, nullptr, true));
            return std::string(file->GetName());
        } catch (const Serr::Exception& e) {
            return std::to_string(e.code);
        }
    };
    EXPECT_EQ(open(*older), kBuiltinPlain);
    EXPECT_EQ(open(*newer), std::to_string(Serr::StatusTypeNotSupported));
}

TEST_F(AudioManagerTest, MissingFilesAndUnrecognisedFilesRaiseTheirStatus)
{
    auto manager = NewManager();
    RecordingAsker asker;
    SetFileFormatAsker(&asker);
    // A missing file fails before any format question, even when the opening is not quiet.
    EXPECT_EQ(OpenStatus(SxTest::ScratchPath("missing.pln"), false), Serr::StatusCannotOpen);
    EXPECT_EQ(asker.calls, 0);

    const std::string unknown = Write("unknown.dat", std::string(64, 'x'));
    // A quiet opening still calls the asker, passing the quiet flag on; with no format returned,
    // the status stays "not supported" rather than "cancelled".
    EXPECT_EQ(OpenStatus(unknown, true), Serr::StatusTypeNotSupported);
    EXPECT_EQ(asker.calls, 1);
    EXPECT_TRUE(asker.lastQuiet);
    // Not quiet, the question is offered; no answer means the user cancelled.
    EXPECT_EQ(OpenStatus(unknown, false), Serr::StatusCancelled);
    EXPECT_EQ(asker.calls, 2);
    EXPECT_FALSE(asker.lastQuiet);

    // The headless default has no dialog to show: without an association nothing is chosen.
    SetFileFormatAsker(nullptr);
    EXPECT_EQ(OpenStatus(unknown, true), Serr::StatusTypeNotSupported);
    EXPECT_EQ(OpenStatus(unknown, false), Serr::StatusCancelled);
}

TEST_F(AudioManagerTest, ADamagedHeaderLeadsToTheFormatQuestion)
{
    // 4 + 8 + 32 = 44 bytes, with a tag that only gets as far as being recognised.
    const std::string path = Write("damaged.pln", "PLNX" + std::string(8, '\0') + std::string(32, '\0'));
    auto manager = NewManager();
    RecordingAsker asker;
    SetFileFormatAsker(&asker);
    EXPECT_EQ(OpenStatus(path, true), Serr::StatusCorrupt);
    EXPECT_EQ(asker.calls, 1);

    // The user chooses the headless type of "Alpha", mono; the file opens as 44 bytes of mono floats.
    asker.answer = [](const char*, Sap::AudioFile*& file) -> Sap::Format* {
        // This format lives only during the call, so the answer returns the copy made along with
        // the file object. The module name must be set, as it selects the module that creates
        // both.
        Plain::PlainFormat chosen(1, 16000, Sap::FormatAnyRate, "float mono");
        chosen.moduleName = "Alpha";
        Sap::Format* copy = nullptr;
        return CreateAudioFileForFormat(&chosen, file, copy) ? copy : nullptr;
    };
    Sap::Asker fileAsker;
    PluginPtr<Sap::AudioFile> file(OpenAudioFile(path.c_str(), nullptr, nullptr, &fileAsker, false));
    EXPECT_EQ(asker.calls, 2);
    EXPECT_STREQ(file->GetName(), Plain::kRawTypeName);
    EXPECT_STREQ(file->moduleName, "Alpha");
    // The headless type counts the whole file as samples, the damaged header included: 44 bytes /
    // 4 per mono float = 11 frames.
    EXPECT_EQ(file->GetLength(), 11);
    EXPECT_EQ(file->GetAsker(), &fileAsker);
    PluginPtr<Sap::Format> format(file->GetFormat());
    EXPECT_EQ(format->GetChannels(), 1);
    EXPECT_EQ(format->GetRate(), 16000);

    // Quiet opening attaches no asker.
    PluginPtr<Sap::AudioFile> quiet(OpenAudioFile(path.c_str(), nullptr, nullptr, &fileAsker, true));
    EXPECT_EQ(quiet->GetAsker(), nullptr);
}

TEST_F(AudioManagerTest, AnExtensionAssociationOpensUnrecognisedFilesQuietly)
{
    auto manager = NewManager();
    const std::string path = Write("data.xyz", std::string(80, '\0')); // 20 mono or 10 stereo frames
    struct Case {
        const char* what;
        // Runs after the common values are written, so each case states only what it changes or
        // removes.
        std::function<void(SXRegistry&)> store;
        int status;
        int channels;
        int rate;
    };
    // The common rate of 22050 applies to a format that takes any rate, while "float stereo 8000"
    // stays at 8000. Cases that must fail carry 0 for channels and rate, which are not checked
    // then.
    const std::vector<Case> cases = {
        {"listed format, rate set", [](SXRegistry& k) { k.WriteString("Attributes", "float stereo"); }, Serr::StatusOk,
         2, 22050},
        {"unknown attribute: the mono default", [](SXRegistry& k) { k.WriteString("Attributes", "no such entry"); },
         Serr::StatusOk, 1, 22050},
        {"fixed-rate format keeps its rate", [](SXRegistry& k) { k.WriteString("Attributes", "float stereo 8000"); },
         Serr::StatusOk, 2, 8000},
        {"custom settings block",
         [](SXRegistry& k) {
             // The one-byte block carries the channel count: 1 is accepted, and the 7 of the next
             // case is refused, which leaves the file unrecognised.
             const uint8_t channels = 1;
             k.WriteBool("Custom", true);
             k.WriteBinary("FormatData", &channels, 1);
         },
         Serr::StatusOk, 1, 22050},
        {"custom block the type refuses",
         [](SXRegistry& k) {
             const uint8_t channels = 7;
             k.WriteBool("Custom", true);
             k.WriteBinary("FormatData", &channels, 1);
         },
         Serr::StatusTypeNotSupported, 0, 0},
        {"no module", [](SXRegistry& k) { k.DeleteValue("Module"); }, Serr::StatusTypeNotSupported, 0, 0},
        {"a type that is not headless", [](SXRegistry& k) { k.WriteString("Type", Plain::kTypeName); },
         Serr::StatusTypeNotSupported, 0, 0},
        {"a module that is not loaded", [](SXRegistry& k) { k.WriteString("Module", "Gone"); },
         Serr::StatusTypeNotSupported, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or values such as "FormatData" would carry over into the next
        // one.
        SXRegistry("FormatAssociations").ClearKey();
        {
            SXRegistry key("FormatAssociations", "xyz");
            key.WriteBool("Custom", false);
            key.WriteString("Module", "Alpha");
            key.WriteString("Type", Plain::kRawTypeName);
            key.WriteInteger("Rate", 22050);
            c.store(key);
        }
        try {
            PluginPtr<Sap::AudioFile> file(OpenAudioFileWithoutLists(path.c_str(), true));
            // Reached only when the opening succeeded, so it fails a case that expected an error;
            // the handler below checks the opposite mismatch.
            ASSERT_EQ(c.status, Serr::StatusOk) << c.what;
            EXPECT_STREQ(file->moduleName, "Alpha") << c.what;
            PluginPtr<Sap::Format> format(file->GetFormat());
            EXPECT_EQ(format->GetChannels(), c.channels) << c.what;
            EXPECT_EQ(format->GetRate(), c.rate) << c.what;
            // 80 bytes are 20 floats: 20 mono frames or 10 stereo ones.
            EXPECT_EQ(file->GetLength(), 20 / c.channels) << c.what;
        } catch (const Serr::Exception& e) {
            EXPECT_EQ(e.code, c.status) << c.what;
        }
    }
    // The association belongs to the extension only.
    EXPECT_EQ(OpenStatus(Write("data.xy", std::string(80, '\0')), true), Serr::StatusTypeNotSupported);
}

TEST_F(AudioManagerTest, AFormatCopyBringsAFileObjectOfItsModule)
{
    auto manager = NewManager();
    Plain::PlainFormat format(2, 0, Sap::FormatAnyRate, "float stereo");
    format.moduleName = "Beta";
    Sap::AudioFile* file = nullptr;
    Sap::Format* copy = nullptr;
    ASSERT_TRUE(CreateAudioFileForFormat(&format, file, copy));
    // The holders take over both objects here, because the raw pointers are reused by the failing
    // calls below.
    PluginPtr<Sap::AudioFile> fileHolder(file);
    PluginPtr<Sap::Format> copyHolder(copy);
    EXPECT_NE(copy, &format);
    EXPECT_STREQ(copy->moduleName, "Beta");
    EXPECT_STREQ(file->moduleName, "Beta");
    EXPECT_STREQ(file->GetName(), Plain::kRawTypeName);

    format.moduleName = nullptr;
    EXPECT_FALSE(CreateAudioFileForFormat(&format, file, copy));
    // The pointers still held the earlier objects, so this shows that a failed call resets both
    // outputs rather than leaving them as they were.
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(copy, nullptr);
    format.moduleName = "Gone";
    EXPECT_FALSE(CreateAudioFileForFormat(&format, file, copy));
    EXPECT_EQ(manager->CreateAudioFile("Gone", Plain::kTypeName), nullptr);
    EXPECT_EQ(manager->CreateAudioFile("Alpha", "No Such Type"), nullptr);
}

} // namespace
