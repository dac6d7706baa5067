// The Save As type list over real modules: the built-in module (Wave and MPEG audio) and a real format plug-in "M"
// with the writable type X (extensions abc, abd, with settings), the read-only type Y and the writable type Z that
// offers no formats. Presets live in the real registry file.
#include "formats/SaveFormatList.h"

#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Ends in the module name and type name that GetModuleName and GetTypeName give for the plug-in's
// type. SetUp clears this key, and StorePreset writes to it.
constexpr char kPresetKey[] = "Presets\\File\\M\\X";

// A preset of X is one named value holding the raw bytes of a sample rate and nothing else, so a
// channel count never comes from the preset.
void StorePreset(const std::string& name, int32_t rate)
{
    SXRegistry(kPresetKey).WriteBinary(name, &rate, sizeof rate);
}

// A settings window that records what it was given and answers as the test says, storing a preset on the way
// as a user's "save as preset" would.
class ScriptedEditor : public AudioSettingsEditor {
public:
    // A null answer means confirmed, and EditAttributes then returns true; a text means the edit
    // did not go through. The rate is read before the new preset is stored, so shownRate is what
    // the list handed over.
    const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget*, bool saveDefault) override
    {
        ++calls;
        savedDefault = saveDefault;
        PluginPtr<Sap::Format> format(file->GetFormat());
        // -1 marks a file without a format, which differs from the 0 that stays when the editor
        // was never called.
        shownRate = format ? format->GetRate() : -1;
        // This happens even when confirm is false, so a test of a plain cancel has to empty
        // newPreset first.
        if (!newPreset.empty())
            StorePreset(newPreset, 22050);
        return confirm ? nullptr : "cancelled";
    }

    int calls = 0;
    bool savedDefault = false;
    int shownRate = 0;
    bool confirm = true;
    std::string newPreset;
};

class SaveFormatListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts up for each test in the process, so each one gets a folder name of its own:
        // save1, save2 and so on.
        static int folders = 0;
        const std::string base = SxTest::ScratchPath("save" + std::to_string(++folders)) + "/";
        fs::create_directories(base + "File");
        fs::copy_file(SX_WRITABLE_MODULE, base + "File/M.pis");
        // The registry outlives a test, and a preset left by an earlier one would add an entry and
        // shift the exact counts and indices expected below.
        SXRegistry(kPresetKey).ClearKey();
        manager = std::make_unique<AudioManager>(true, base);
    }
    void TearDown() override
    {
        // The editor is a local of the test body and is already destroyed here, so its pointer
        // must not stay registered for the next test.
        SetAudioSettingsEditor(nullptr);
        // Passing true frees the program-wide list. Both lists go before the manager whose modules
        // they were built over.
        GetSaveFormatList(true);
        list.reset();
        manager.reset();
    }

    // Builds a new list on each call and destroys the one before, so a reference from an earlier
    // call is dead. Tests store their presets first, and X() needs this call to have been made.
    SaveFormatList& List()
    {
        list = std::make_unique<SaveFormatList>(manager.get());
        return *list;
    }
    // Takes the list as a parameter so that it can also search the program's own list, which X()
    // does not look at. The match is exact, case included; -1 means not found.
    static int TypeOf(const SaveFormatList& l, const std::string& description)
    {
        for (int i = 0; i < l.Count(); ++i)
            if (l.GetTypeNames()[i] == description)
                return i;
        return -1;
    }

    // Where the plug-in's type X stands: after every writable built-in type.
    int X() const { return TypeOf(*list, "X (*.abc)   <M>"); }

    // Declared before the list, so that even plain member destruction removes the list first.
    std::unique_ptr<AudioManager> manager;
    std::unique_ptr<SaveFormatList> list;
};

TEST_F(SaveFormatListTest, OnlyWritableTypesWithFormatsAreListedWithTheirFilterItems)
{
    const SaveFormatList& l = List();
    // The built-in writable types first, in their examination order, the plug-in's writable type with formats
    // last; neither the read-only Y nor Z without formats, nor the program's own temporary type.
    const std::vector<std::string>& names = l.GetTypeNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "Wave (*.wav)");
    EXPECT_EQ(names[1], "MPEG Audio (*.mp3)");
    EXPECT_EQ(names.back(), "X (*.abc)   <M>");
    EXPECT_EQ(X(), l.Count() - 1);
    // Only the last entry may carry the plug-in's mark, which rules out Y and Z wherever they
    // might stand.
    for (const std::string& name : names)
        EXPECT_TRUE(name.find("<M>") == std::string::npos || name == names.back()) << name;
    const std::string filter = l.GetFilter();
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(filter.rfind("Wave (*.wav)|*.wav|MPEG Audio (*.mp3)|*.mp3|", 0), 0u) << filter;
    // The description shows the first extension alone, while the pattern after it holds both. The
    // leading bar makes sure the match starts at an item boundary.
    const std::string tail = "|X (*.abc)   <M>|*.abc;*.abd";
    ASSERT_GE(filter.size(), tail.size());
    EXPECT_EQ(filter.substr(filter.size() - tail.size()), tail);
    EXPECT_EQ(l.GetExtension(0), "wav");
    EXPECT_EQ(l.GetExtension(X()), "abc");
    EXPECT_EQ(l.GetModuleName(0), "Sonatrix*");
    EXPECT_EQ(l.GetTypeName(0), "Wave");
    EXPECT_EQ(l.GetModuleName(X()), "M");
    EXPECT_EQ(l.GetTypeName(X()), "X");
    EXPECT_FALSE(l.HasPresets(0));
    EXPECT_TRUE(l.HasPresets(1));
    // True although SetUp left X without any stored preset: the answer is about the type, not
    // about what is stored.
    EXPECT_TRUE(l.HasPresets(X()));
    // A built-in type is listed before its formats are read, which holds only while every one of them offers some.
    for (int type = 0; type < l.Count(); ++type) {
        const Sap::FormatList* formats = l.GetFormatList(type);
        ASSERT_NE(formats, nullptr) << names[type];
        EXPECT_GT(formats->count, 0) << names[type];
    }
}

TEST_F(SaveFormatListTest, EveryListedFormatCarriesItsModulesStamp)
{
    const SaveFormatList& l = List();
    for (int type = 0; type < l.Count(); ++type) {
        Sap::FormatList* formats = l.GetFormatList(type);
        ASSERT_NE(formats, nullptr);
        for (int i = 0; i < formats->count; ++i)
            EXPECT_EQ(std::string(formats->Get(i)->moduleName), l.GetModuleName(type)) << type << " " << i;
    }
}

TEST_F(SaveFormatListTest, ATypeWithSettingsListsCustomAndItsPresetsButNotTheDefaultPreset)
{
    StorePreset("Low", 8000);
    StorePreset("默认", 44100);
    const SaveFormatList& l = List();
    // The order fixes the numbers used in the other tests: formats at 0 to 3, the custom entry at
    // 4, presets from 5 on.
    EXPECT_EQ(l.GetAttributes(X()), (std::vector<std::string>{"8000 Hz, mono", "8000 Hz, stereo", "16000 Hz, stereo",
                                                              "16000 Hz, mono", "自定义", "预置：Low"}));
    // The last default of each channel count.
    EXPECT_EQ(l.GetMonoDefault(X()), 0);
    EXPECT_EQ(l.GetStereoDefault(X()), 2);
    // The custom entry follows the formats directly, so its index equals their count: 4 here, 252
    // for MPEG audio.
    EXPECT_EQ(l.GetCustomIndex(X()), 4);
    // MPEG audio: its 252 formats, then "自定义" and no presets.
    ASSERT_EQ(l.GetAttributes(1).size(), 253u);
    EXPECT_EQ(l.GetAttributes(1).back(), "自定义");
    EXPECT_EQ(l.GetCustomIndex(1), 252);
}

TEST_F(SaveFormatListTest, ATypeWithoutSettingsHasNoCustomEntryAndItsCustomIndexIsTheStereoDefault)
{
    const SaveFormatList& l = List();
    const int formats = l.GetFormatList(0)->count;
    EXPECT_EQ(static_cast<int>(l.GetAttributes(0).size()), formats);
    EXPECT_EQ(l.GetCustomIndex(0), l.GetStereoDefault(0));
}

TEST_F(SaveFormatListTest, IndicesOutOfRangeAnswerNothing)
{
    SaveFormatList& l = List();
    for (int type : {-1, l.Count(), 100}) {
        EXPECT_TRUE(l.GetAttributes(type).empty());
        EXPECT_EQ(l.GetFormatList(type), nullptr);
        EXPECT_EQ(l.GetMonoDefault(type), -1);
        EXPECT_EQ(l.GetCustomIndex(type), -1);
        EXPECT_EQ(l.GetExtension(type), "");
        EXPECT_EQ(l.GetFormat(type, 0), nullptr);
        EXPECT_FALSE(l.EditAttributes(nullptr, type, 0));
    }
    // No preset is stored, so X has the entries 0 to 4 and 5 is the first index past the end.
    for (int attribute : {-1, 5, 1000}) {
        EXPECT_EQ(l.GetFormat(X(), attribute), nullptr) << attribute;
        EXPECT_FALSE(l.EditAttributes(nullptr, X(), attribute)) << attribute;
    }
}

TEST_F(SaveFormatListTest, CustomAndPresetAttributesGiveTheFormatOfTheirSettings)
{
    StorePreset("Low", 8000);
    StorePreset("默认", 32000);
    SaveFormatList& l = List();
    struct Case {
        int attribute;
        int rate;
        int channels;
    } const cases[] = {
        {1, 8000, 2},  // a listed format is the list's own
        {3, 16000, 1}, //
        {4, 32000, 2}, // "自定义": the default preset
        {5, 8000, 2},  // "预置：Low"
    };
    for (const Case& c : cases) {
        Sap::Format* format = l.GetFormat(X(), c.attribute);
        ASSERT_NE(format, nullptr) << c.attribute;
        EXPECT_EQ(format->GetRate(), c.rate) << c.attribute;
        EXPECT_EQ(format->GetChannels(), c.channels) << c.attribute;
        EXPECT_STREQ(format->moduleName, "M") << c.attribute;
    }
    // Compares pointers: a listed format is handed out itself, not as a clone.
    EXPECT_EQ(l.GetFormat(X(), 1), l.GetFormatList(X())->Get(1));
}

TEST_F(SaveFormatListTest, AMissingPresetLeavesTheObjectsOwnSettings)
{
    SaveFormatList& l = List();
    Sap::Format* custom = l.GetFormat(X(), l.GetCustomIndex(X())); // no default preset stored
    ASSERT_NE(custom, nullptr);
    // No listed format has this rate, so it can only come from the object's own settings.
    EXPECT_EQ(custom->GetRate(), 11025);
}

TEST_F(SaveFormatListTest, AskingForTheCustomEntryTwiceGivesTwoObjects)
{
    SaveFormatList& l = List();
    Sap::Format* first = l.GetFormat(X(), 4);
    Sap::Format* second = l.GetFormat(X(), 4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->GetRate(), 11025);
}

// Both texts must match in full apart from case: a bare "X" finds nothing, nor does a rate that
// the type does not list.
TEST_F(SaveFormatListTest, FindFormatMatchesTypeAndAttributeWithoutCase)
{
    StorePreset("Low", 8000);
    SaveFormatList& l = List();
    struct Case {
        const char* type;
        const char* attribute;
        int rate; // 0: nothing found
    } const cases[] = {
        {"x (*.ABC)   <m>", "16000 HZ, STEREO", 16000},
        {"X (*.abc)   <M>", "预置：low", 8000},
        {"X (*.abc)   <M>", "44100 Hz, stereo", 0},
        {"X", "8000 Hz, mono", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        Sap::Format* format = l.FindFormat(c.type, c.attribute);
        EXPECT_EQ(format ? format->GetRate() : 0, c.rate) << c.type << " / " << c.attribute;
    }
}

TEST_F(SaveFormatListTest, TheDefaultSaveFormatIsAStampedCloneOfTheOptionsChoice)
{
    // Options is shared by the whole program, so the test works on it and puts the copy back at
    // the end.
    const SXOptions kept = Options;
    Options.DefaultSaveType = "X (*.abc)   <M>";
    Options.DefaultSaveAttributes = "16000 Hz, mono";
    PluginPtr<Sap::Format> chosen(DefaultSaveFormat());
    ASSERT_NE(chosen, nullptr);
    // X stands last in the list, and its format 3 is 16000 Hz mono. The addresses must differ,
    // because the caller gets a clone to own.
    EXPECT_NE(chosen.get(), GetSaveFormatList()->GetFormatList(GetSaveFormatList()->Count() - 1)->Get(3));
    EXPECT_EQ(chosen->GetRate(), 16000);
    EXPECT_EQ(chosen->GetChannels(), 1);
    EXPECT_STREQ(chosen->moduleName, "M");
    Options.DefaultSaveType = "Nothing (*.no)";
    EXPECT_EQ(DefaultSaveFormat(), nullptr);
    Options = kept;
}

TEST_F(SaveFormatListTest, EditingAttributesShowsThePresetsSettingsAndBringsNewPresetsIn)
{
    StorePreset("Low", 8000);
    ScriptedEditor editor;
    editor.newPreset = "High";
    SetAudioSettingsEditor(&editor);
    SaveFormatList& l = List();
    EXPECT_TRUE(l.EditAttributes(nullptr, X(), 5)); // "预置：Low"
    EXPECT_EQ(editor.calls, 1);
    EXPECT_TRUE(editor.savedDefault);
    EXPECT_EQ(editor.shownRate, 8000);
    // The editor stored this preset during the call, so the list must have read the presets again
    // afterwards.
    EXPECT_EQ(l.GetAttributes(X()).back(), "预置：High");

    editor.confirm = false;
    editor.newPreset.clear();
    EXPECT_FALSE(l.EditAttributes(nullptr, X(), 4));
    // Four formats, the custom entry, Low and High make 7; the cancelled edit changed nothing.
    EXPECT_EQ(l.GetAttributes(X()).size(), 7u);
}

TEST_F(SaveFormatListTest, WithoutASettingsWindowEditingIsCancelled)
{
    SaveFormatList& l = List();
    EXPECT_FALSE(l.EditAttributes(nullptr, X(), 4));
    // Four formats and the custom entry, as no preset is stored.
    EXPECT_EQ(l.GetAttributes(X()).size(), 5u);
}

TEST_F(SaveFormatListTest, TheProgramsListIsBuiltOnceAndFreed)
{
    SaveFormatList* first = GetSaveFormatList();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetSaveFormatList(), first);
    EXPECT_EQ(first->Count(), TypeOf(*first, "X (*.abc)   <M>") + 1);
    // Leaves first dangling, so this comes last. TearDown then makes the same call with no list
    // left, which has to work too.
    EXPECT_EQ(GetSaveFormatList(true), nullptr);
}

} // namespace
