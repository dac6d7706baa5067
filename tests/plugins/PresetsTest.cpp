// Preset keys and preset loading against a real settings store, the help jump of plug-in pages and the file
// filters made from audio-file entries.
#include "plugins/Presets.h"
#include "plugins/ConfigStream.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A leading backslash marks a path that is complete as it stands: it is dropped and nothing goes
// in front. A path without one is placed under "Presets\". With module and item both empty, the
// key ends at the path's own trailing backslash.
TEST(PresetKey, Paths)
{
    EXPECT_EQ(MakePresetKey("Effect\\", "Sonatrix*", "回声"), "Presets\\Effect\\Sonatrix*\\回声");
    EXPECT_EQ(MakePresetKey("\\Control\\Visual\\", "", ""), "Control\\Visual\\");
    EXPECT_EQ(MakePresetKey("\\Control\\Visual\\Left\\", "Sonatrix*", "Scope"),
              "Control\\Visual\\Left\\Sonatrix*\\Scope");
    EXPECT_EQ(MakePresetKey("File\\", "", ""), "Presets\\File\\");
    // An empty path is refused with an exception, so no key is built from the module and item
    // alone.
    EXPECT_THROW(MakePresetKey("", "M", "I"), std::invalid_argument);
}

// An object whose settings are one 32-bit number; what it does on reading is chosen per test.
struct Knob final : Sbase::PluginObject {
    enum class Mode { Normal, Throw, Fault, Refuse };
    uint32_t abilities = Sbase::AbilityHasSettings;
    Mode mode = Mode::Normal;
    int32_t value = 0;
    int reads = 0;

    const char* GetName() override { return "Knob"; }
    uint32_t GetAbilities() override { return abilities; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override
    {
        WriteConfigField(stream, value);
        return true;
    }
    bool ReadConfig(Sbase::ConfigRead* stream) override
    {
        // Counted before the mode is looked at, so a read that throws, faults or refuses still
        // counts as one.
        ++reads;
        switch (mode) {
        case Mode::Throw:
            throw Sbase::ConfigException();
        case Mode::Fault: {
            // Writing to address 16 raises a memory fault, not a C++ exception, so LoadPreset has
            // to contain both kinds of failure. The pointer is itself volatile, which makes the
            // compiler load it and perform the store.
            int* volatile target = reinterpret_cast<int*>(uintptr_t{16});
            *target = 1;
            return true;
        }
        case Mode::Refuse:
            return false;
        case Mode::Normal:
            break;
        }
        // The number goes into a local first: if ReadConfigField throws, value still holds the
        // previous setting.
        int32_t v = 0;
        ReadConfigField(stream, v); // a short block throws before anything changes
        value = v;
        return true;
    }
};

// Saves through the same field format that Knob::ReadConfig reads, so the stored block is one a
// Knob accepts.
void Store(const std::string& key, const std::string& name, int32_t value)
{
    SXWriteConfig out;
    WriteConfigField(&out, value);
    out.SaveToKey(key, name);
}

TEST(LoadPreset, NamedDefaultAndMissing)
{
    Knob knob;
    knob.moduleName = "Mod";
    const std::string key = MakeObjectPresetKey("Effect\\", &knob, true);
    ASSERT_EQ(key, "Presets\\Effect\\Mod\\Knob");
    EXPECT_EQ(MakeObjectPresetKey("Effect\\", &knob, false), "Presets\\Effect\\Mod");
    Store(key, "默认", 11);
    // The name holds a semicolon and SQL words to show that it is treated as plain text; the
    // lookup below spells it in lower case and must still find it.
    Store(key, "Loud; DROP TABLE vals", 22);

    EXPECT_TRUE(LoadPreset("Effect\\", &knob, ""));
    EXPECT_EQ(knob.value, 11) << "an empty name loads the default preset";
    EXPECT_TRUE(LoadPreset("Effect\\", &knob, "loud; drop table vals"));
    EXPECT_EQ(knob.value, 22);
    EXPECT_FALSE(LoadPreset("Effect\\", &knob, "Quiet"));
    EXPECT_EQ(knob.value, 22) << "a missing preset changes nothing";

    // A block too short for the object fails the load and keeps the settings.
    SXWriteConfig shortBlock;
    // Two bytes where the field needs four: the read throws inside ReadConfig, LoadPreset answers
    // false, and the 22 loaded before stays.
    const uint8_t two[2] = {1, 2};
    ASSERT_TRUE(shortBlock.Write(two, 2));
    shortBlock.SaveToKey(key, "Short");
    EXPECT_FALSE(LoadPreset("Effect\\", &knob, "Short"));
    EXPECT_EQ(knob.value, 22);

    // With moduleName left unset the module part is empty but keeps its separator, hence the two
    // backslashes in a row before "Knob".
    Knob unstamped;
    EXPECT_EQ(MakeObjectPresetKey("Effect\\", &unstamped, true), "Presets\\Effect\\\\Knob");
}

TEST(LoadPreset, ObjectFailuresBecomeFalse)
{
    Knob knob;
    knob.moduleName = "Mod";
    Store(MakeObjectPresetKey("Effect\\", &knob, true), "P", 5);
    for (Knob::Mode mode : {Knob::Mode::Throw, Knob::Mode::Fault, Knob::Mode::Refuse}) {
        knob.mode = mode;
        knob.reads = 0;
        EXPECT_FALSE(LoadPreset("Effect\\", &knob, "P")) << static_cast<int>(mode);
        // One read shows that the preset was found and handed to the object, so the false above
        // comes from the object's failure and not from a missing preset.
        EXPECT_EQ(knob.reads, 1);
    }
    EXPECT_FALSE(LoadPreset("Effect\\", nullptr, "P"));
}

TEST(LoadPreset, ObjectWithoutSettingsLoadsNothing)
{
    Knob knob;
    knob.moduleName = "Untouched";
    // A mask that does not count as having settings. Loading then succeeds without calling
    // ReadConfig, whatever preset name is given.
    knob.abilities = 0x40;
    EXPECT_TRUE(LoadPreset("Effect\\", &knob, "anything"));
    EXPECT_EQ(knob.reads, 0);
    // The existence check takes the full path, so the root key goes in front of the relative key
    // that the preset functions use.
    std::string untouched = SXRegistry::RootKey;
    untouched += "\\Presets\\Effect\\Untouched";
    EXPECT_FALSE(Registry::KeyExists(untouched)) << "the store is not touched";
}

// Turns each request into one line of text, so a test can compare both the kind of call and its
// arguments at once.
struct RecordingHost final : PluginHelpHost {
    std::vector<std::string> calls;
    void OpenDocument(const std::string& document) override { calls.push_back("open " + document); }
    void HelpJump(const std::string& file, const std::string& topic) override
    {
        calls.push_back("jump " + file + " # " + topic);
    }
    void ProgramHelpJump(const std::string& topic) override { calls.push_back("program " + topic); }
};

TEST(PluginHelp, TopicForms)
{
    // Three slashes after "http:" mean a document in the plug-in's own folder: "/opt/sx/" plus
    // "Effect\" plus "help/echo.html" gives /opt/sx/Effect/help/echo.html. Two quoted parts name a
    // help file and a topic; an absolute file is kept, an empty one goes to the program's own
    // help, and an unclosed quote does nothing.
    struct Case {
        const char* topic;
        const char* call; // empty: nothing happens
    } cases[] = {
        {"http:///help/echo.html", "open /opt/sx/Effect/help/echo.html"},
        {"HTTP:///a.html", "open /opt/sx/Effect/a.html"},
        {"http://example.org/echo", "open http://example.org/echo"},
        {"\"mine.chm\" any \"Echo\"", "jump /opt/sx/Effect/mine.chm # Echo"},
        {"\"/usr/share/doc/x.html\"\"Top\"", "jump /usr/share/doc/x.html # Top"},
        {"\"\"x\"T\"", "program T"},
        {"\"mine.chm\" \"Echo", ""},
        {"\"mine.chm", ""},
        {"Echo.html", "program Echo.html"},
        {"", ""},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        ShowPluginHelp(host, c.topic, "Effect\\", "/opt/sx/");
        if (*c.call) {
            // Comparing the whole list also catches a second, unwanted call.
            EXPECT_EQ(host.calls, std::vector<std::string>{c.call}) << c.topic;
        } else {
            EXPECT_TRUE(host.calls.empty()) << c.topic;
        }
    }
    RecordingHost host;
    ShowPluginHelp(host, nullptr, "Effect\\", "/opt/sx/");
    EXPECT_TRUE(host.calls.empty());
}

TEST(FileFilter, EntriesAndExtensions)
{
    // Each call cuts the first extension, its comma and the blanks after it off the list, so
    // repeated calls walk through it until both list and result are empty.
    std::string list = "wav, bwf,  x";
    EXPECT_EQ(TakeFirstExtension(list), "wav");
    EXPECT_EQ(list, "bwf,  x");
    EXPECT_EQ(TakeFirstExtension(list), "bwf");
    EXPECT_EQ(TakeFirstExtension(list), "x");
    EXPECT_EQ(list, "");
    EXPECT_EQ(TakeFirstExtension(list), "");

    std::string filter, description, first;
    const Sap::AudioEntry wave{"Wave", 0, "wav,wave"};
    // The description shows just the first extension, while the pattern after "|" lists both:
    // "wav,wave" gives "*.wav;*.wave".
    AppendFileFilter(filter, description, first, wave, "Sonatrix*");
    EXPECT_EQ(description, "Wave (*.wav)   <Sonatrix*>");
    EXPECT_EQ(first, "wav");
    EXPECT_EQ(filter, "Wave (*.wav)   <Sonatrix*>|*.wav;*.wave");

    // An entry without extensions adds no pattern and no separator, so the pairs stay paired.
    const Sap::AudioEntry none{"Nothing", 0, ""};
    // Description and first extension are still overwritten here, so neither keeps the values of
    // the entry before.
    AppendFileFilter(filter, description, first, none, "Sonatrix*");
    EXPECT_EQ(description, "Nothing");
    EXPECT_EQ(first, "");
    const Sap::AudioEntry bwf{"Broadcast", 0, "wav, bwf"};
    // An empty module name leaves out the "<...>" part. The "|" in front appears because the
    // filter already holds the Wave pair.
    AppendFileFilter(filter, description, first, bwf, "");
    EXPECT_EQ(filter, "Wave (*.wav)   <Sonatrix*>|*.wav;*.wave|Broadcast (*.wav)|*.wav;*.bwf");
}

} // namespace
