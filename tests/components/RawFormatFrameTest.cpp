/*
 * Exercises TRawFormatFrame, the panel for choosing the type, attributes and rate of a headerless
 * audio file, against a fake "Tapes" module instead of a real plugin. The module's table goes into
 * the Frame fixture's own AudioManager, and its CreateRaw function builds RawFile objects that
 * supply format lists and a custom format. Tests drive the fixture as a user would, then read the
 * panel's state or the registry key it saved to. Two globals link the pieces: the settings editor,
 * which a living Frame installs and its destructor clears, and RawFile::writes, which each new
 * Frame sets back to true. Because of the first, two fixtures must not overlap.
 */
#include "components/FrameRawFormat.h"
#include "components/NumEdit.h"
#include "engine/SXRegistry.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "formats/FileFormatAsk.h"
#include "plugins/ConfigStream.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A sample format of the test module's types.
struct Fmt : Sap::Format {
    std::string type, description;
    uint32_t flags;
    int channels, rate;
    Fmt(std::string t, std::string d, uint32_t f, int c, int r)
        : type(std::move(t)), description(std::move(d)), flags(f), channels(c), rate(r)
    {
    }
    // The comma operator stores the value and then yields 0 as the result, here and in SetRate.
    int SetChannels(int c) noexcept override { return channels = c, 0; }
    int SetRate(int hz) noexcept override { return rate = hz, 0; }
    int SetBitRate(int) noexcept override { return 0; }
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return channels; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override { return 0; }
    // Equality is identity here, so a Clone does not equal the format it was copied from.
    bool Equals(const Sap::Format* other) noexcept override { return other == this; }
    Sap::Format* Clone() noexcept override { return new Fmt(type, description, flags, channels, rate); }
    const char* GetTypeName() noexcept override { return type.c_str(); }
    const char* GetDescription() noexcept override { return description.c_str(); }
    const char* GetExtension() noexcept override { return "raw"; }
};

// Owns its formats. The inherited count is the bound that Get checks, so Add must refresh it after
// every insertion.
struct FmtList : Sap::FormatList {
    std::vector<std::unique_ptr<Fmt>> formats;
    Sap::Format* Get(int i) noexcept override { return i >= 0 && i < count ? formats[i].get() : nullptr; }
    // Takes ownership of f; Get later hands out the same object as a borrowed pointer that lives
    // as long as the list.
    void Add(Fmt* f)
    {
        formats.emplace_back(f);
        count = static_cast<int>(formats.size());
    }
};

constexpr uint32_t kAny = Sap::FormatAnyRate;
constexpr uint32_t kDefault = Sap::FormatDefault;

// A headerless type whose settings are a sample width; its custom format describes that width.
struct RawFile : Sap::AudioFile {
    // Static because tests have no hold on the RawFile objects, which CreateRaw makes on request.
    // Clearing it makes WriteConfig fail in every instance until the next Frame is constructed.
    static inline bool writes = true;
    std::string type;
    // A new file starts at 8, so any other width seen in a test must have come from the editor or
    // from ReadConfig.
    int bits = 8;
    explicit RawFile(std::string t) : type(std::move(t)) {}
    const char* GetName() override { return type.c_str(); }
    uint32_t GetAbilities() override { return type == "Pcm" ? uint32_t{Sap::FileHasSettings} : 0u; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override
    {
        if (!writes)
            return false;
        WriteConfigField(stream, bits);
        return true;
    }
    bool ReadConfig(Sbase::ConfigRead* stream) override
    {
        ReadConfigField(stream, bits);
        return true;
    }
    // The stream calls are stubs that touch nothing; these tests need only the settings and the
    // formats.
    int OpenRead(const char*, Sap::Format*) noexcept override { return 19; }
    int Read(float*, int) noexcept override { return -19; }
    int Seek(int64_t) noexcept override { return 19; }
    int CloseRead() noexcept override { return 0; }
    int OpenWrite(const char*, Sap::Format*) noexcept override { return 19; }
    int Write(const float*, int) noexcept override { return 19; }
    int CloseWrite() noexcept override { return 0; }
    int64_t GetLength() noexcept override { return 0; }
    Sap::FormatList* CreateFormatList() noexcept override
    {
        auto* list = new FmtList;
        // The order and flags matter to the default choice. Two Pcm entries are both default and
        // mono, "16-bit mono" and "24-bit mono", and the later one is expected to win. "u-Law 8000
        // Hz" is mono but not a default, so it must not be picked.
        if (type == "Pcm") {
            list->Add(new Fmt(type, "8-bit stereo", kDefault | kAny, 2, 0));
            list->Add(new Fmt(type, "16-bit mono", kDefault | kAny, 1, 0));
            list->Add(new Fmt(type, "16-bit stereo", kAny, 2, 0));
            list->Add(new Fmt(type, "u-Law 8000 Hz", 0, 1, 8000));
            list->Add(new Fmt(type, "24-bit mono", kDefault | kAny, 1, 0));
        } else if (type == "Vox") {
            // Vox has no format that is both default and mono: the 6000 Hz one is mono only, and
            // the 8000 Hz one is a default with 2 channels. This forces the fallback to the first
            // default.
            list->Add(new Fmt(type, "Dialogic 6000 Hz", 0, 1, 6000));
            list->Add(new Fmt(type, "Dialogic 8000 Hz", kDefault, 2, 8000));
        }
        return list; // Wave and Hollow list nothing
    }
    Sap::Format* GetFormat() noexcept override
    {
        // The description is built from the current bits, so 12 gives "12-bit custom". That lets a
        // test read back which width reached this object.
        return new Fmt(type, std::to_string(bits) + "-bit custom", kAny, 1, 0);
    }
};

Sap::AudioFile* CreateRaw(const char* name)
{
    const std::string type = name;
    return type == "Nope" ? nullptr : new RawFile(type);
}

// Each row the panel must leave out fails a different condition: Wave lacks the headerless flag,
// Hollow has it but its list is empty, and CreateRaw returns null for Nope.
const Sap::AudioEntry kTapes[] = {
    {"Pcm", Sap::FileCanRead | Sap::FileHeaderless | Sap::FileHasSettings, "pcm, raw"},
    {"Wave", Sap::FileCanRead, "wav"},
    {"Vox", Sap::FileCanRead | Sap::FileHeaderless, "vox"},
    {"Hollow", Sap::FileCanRead | Sap::FileHeaderless, "hol"},
    {"Nope", Sap::FileCanRead | Sap::FileHeaderless, "no"},
};
// The 5 equals the number of rows in kTapes, so adding or removing a row means changing it too.
const Sap::Interface kTapesRecord = {1.0f, 5, kTapes, CreateRaw, nullptr};

// Member order matters: frame is declared after manager, so the panel is destroyed while the
// manager and its module still exist.
struct Frame {
    AudioManager manager{false};
    std::unique_ptr<TRawFormatFrame> frame;
    int changes = 0;
    Frame()
    {
        RawFile::writes = true;
        SetAudioSettingsEditor(&editor);
        // The module is registered before the panel is built so that its types are there to be
        // listed.
        manager.modules.push_back(std::make_unique<AudioModule>("Tapes", &kTapesRecord));
        frame = std::make_unique<TRawFormatFrame>();
        // Hooked up after construction, so changes does not count anything fired while the panel
        // was being built.
        frame->OnChange = [this] { ++changes; };
    }
    // Selects a type by its item text as the user does.
    void Pick(const char* item)
    {
        const int i = frame->Type->findText(item);
        ASSERT_GE(i, 0) << item;
        frame->Type->setCurrentIndex(i);
        frame->TypeChange();
    }
    void PickAttribute(const char* text) { ASSERT_TRUE(frame->SelectAttribute(text)) << text; }
    std::string Attribute() const { return frame->Attributes->currentText().toStdString(); }
    std::string Described() const
    {
        Sap::Format* format = frame->GetFormat();
        return format ? format->GetDescription() : "";
    }
    // The custom dialog: sets the width and answers OK, or leaves everything and answers Cancel.
    void Dialog(int bits, bool ok)
    {
        editor.bits = bits;
        editor.ok = ok;
    }
    // The installed pointer refers to a member of this object, so it is withdrawn before that
    // member is destroyed.
    ~Frame() { SetAudioSettingsEditor(nullptr); }

    struct Editor : AudioSettingsEditor {
        int bits = 0;
        bool ok = false;
        // A null result means OK, and a text means the settings were not accepted. On cancel the
        // file is left untouched, whatever width was loaded. The cast holds because CreateRaw
        // makes nothing but RawFile objects.
        const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget*, bool saveDefault) override
        {
            EXPECT_FALSE(saveDefault);
            if (!ok)
                return "cancelled";
            static_cast<RawFile*>(file)->bits = bits;
            return nullptr;
        }
    } editor;
};

// All callers share one key object, so each call also wipes what an earlier test or loop pass
// stored through it.
SXRegistry& FreshKey()
{
    static SXRegistry key("Test\\RawFormat");
    key.ClearKey();
    return key;
}

std::vector<std::string> ValueNames(const SXRegistry& key)
{
    std::vector<std::string> names;
    key.GetValueNames(names);
    return names;
}

TEST(RawFormatFrame, ListsTheReadableHeaderlessTypesWithTheirDefaults)
{
    Frame f;
    QStringList items;
    for (int i = 0; i < f.frame->Type->count(); ++i)
        items << f.frame->Type->itemText(i);
    // A type that cannot be made, lists no format, or has a header is left out.
    EXPECT_TRUE(items.contains("Pcm (pcm, raw) <Tapes>"));
    EXPECT_TRUE(items.contains("Vox (vox) <Tapes>"));
    // Only this module's items are counted, so types from elsewhere in the list would not upset
    // the test. The next check compares the tables with the full list.
    EXPECT_EQ(items.filter("Tapes").size(), 2);
    EXPECT_EQ(f.frame->Tables().size(), static_cast<size_t>(items.size()));

    const struct {
        const char* type;
        const char* chosen; // the last mono default, else the first default
        bool custom;
        bool rateOffered;
        int rate;
    } cases[] = {
        {"Pcm (pcm, raw) <Tapes>", "24-bit mono", true, true, 44100},
        {"Vox (vox) <Tapes>", "Dialogic 8000 Hz", false, false, 8000},
    };
    for (const auto& c : cases) {
        f.changes = 0;
        f.Pick(c.type);
        EXPECT_EQ(f.changes, 2) << c.type; // the attributes' change, then the type's
        EXPECT_EQ(f.Attribute(), c.chosen);
        EXPECT_EQ(f.Described(), c.chosen);
        EXPECT_STREQ(f.frame->GetFormat()->moduleName, "Tapes");
        EXPECT_EQ(f.frame->Custom->isEnabled(), c.custom) << c.type;
        EXPECT_EQ(f.frame->Rate->isEnabled(), c.rateOffered) << c.type;
        EXPECT_EQ(f.frame->RateLabel->isEnabled(), c.rateOffered) << c.type;
        EXPECT_EQ(f.frame->Rate->GetLimitedValue(), c.rate) << c.type;
    }
    // A fixed-rate format shows its rate.
    f.PickAttribute("Dialogic 6000 Hz");
    EXPECT_EQ(f.frame->Rate->GetLimitedValue(), 6000);
}

TEST(RawFormatFrame, AListedChoiceIsStoredAndLoadsBack)
{
    SXRegistry& key = FreshKey();
    {
        // This fixture ends before g is built; otherwise its destructor would remove the editor
        // that g had installed. It also means that only the key carries the choice across.
        Frame f;
        f.Pick("Pcm (pcm, raw) <Tapes>");
        f.PickAttribute("16-bit mono");
        f.frame->Rate->setEditText("22050.7"); // typed: the stored rate is truncated
        ASSERT_TRUE(f.frame->SaveSettings(key));
    }
    EXPECT_EQ(key.ReadString("Custom", "?"), "0");
    EXPECT_EQ(key.ReadString("Module", "?"), "Tapes");
    EXPECT_EQ(key.ReadString("Type", "?"), "Pcm");
    EXPECT_EQ(key.ReadInteger("Rate", 0), 22050);
    EXPECT_EQ(key.ReadString("Attributes", "?"), "16-bit mono");
    EXPECT_FALSE(key.ValueExists("FormatData"));

    Frame g;
    int rate = 0;
    // LoadRawFormatChoice takes no manager argument, and f's manager is gone by now, so g is built
    // first to have the Tapes module registered. The returned format belongs to the caller, hence
    // the releasing pointer.
    std::unique_ptr<Sap::Format, PluginRelease> read(LoadRawFormatChoice(key, rate));
    ASSERT_NE(read, nullptr); // the file-opening road reads what the frame stored
    EXPECT_STREQ(read->GetDescription(), "16-bit mono");
    EXPECT_EQ(rate, 22050);
    ASSERT_TRUE(g.frame->LoadSettings(key));
    EXPECT_EQ(g.Attribute(), "16-bit mono");
    EXPECT_EQ(g.frame->Rate->GetLimitedValue(), 22050);
}

TEST(RawFormatFrame, ACustomFormatIsStoredAsTheTypesSettingsAndComesBackLast)
{
    SXRegistry& key = FreshKey();
    {
        Frame f;
        f.Pick("Pcm (pcm, raw) <Tapes>");
        f.Dialog(12, false);
        f.frame->CustomClick(); // cancelled: the entry is offered but not chosen
        EXPECT_EQ(f.frame->Attributes->itemText(f.frame->Attributes->count() - 1), "自定义");
        EXPECT_FALSE(f.frame->IsCustomSelected());
        EXPECT_EQ(f.Described(), "24-bit mono");
        f.Dialog(12, true);
        f.frame->CustomClick();
        // Five listed Pcm formats plus one custom entry. The cancelled click had already added
        // that entry, so a second one would make 7.
        EXPECT_EQ(f.frame->Attributes->count(), 6); // the entry is added once
        EXPECT_TRUE(f.frame->IsCustomSelected());
        EXPECT_EQ(f.Attribute(), "自定义");
        EXPECT_EQ(f.Described(), "12-bit custom");
        ASSERT_TRUE(f.frame->SaveSettings(key));
    }
    EXPECT_EQ(key.ReadString("Custom", "?"), "1");
    // The data is the single int that RawFile::WriteConfig writes.
    EXPECT_EQ(key.GetDataSize("FormatData"), 4);
    EXPECT_FALSE(key.ValueExists("Attributes"));

    Frame g;
    ASSERT_TRUE(g.frame->LoadSettings(key));
    EXPECT_TRUE(g.frame->IsCustomSelected());
    EXPECT_EQ(g.frame->Attributes->currentIndex(), g.frame->Attributes->count() - 1);
    // A fresh RawFile has width 8, so 12 shows that ReadConfig restored the stored data.
    EXPECT_EQ(g.Described(), "12-bit custom");
    // Choosing another type drops the custom format.
    g.Pick("Vox (vox) <Tapes>");
    EXPECT_FALSE(g.frame->IsCustomSelected());
    EXPECT_EQ(g.frame->Attributes->findText("自定义"), -1);
}

TEST(RawFormatFrame, CustomSettingsThatCannotBeWrittenStoreNothing)
{
    SXRegistry& key = FreshKey();
    Frame f;
    f.Pick("Pcm (pcm, raw) <Tapes>");
    f.Dialog(16, true);
    f.frame->CustomClick();
    // Switched off only after the custom format has been accepted, so saving is the one step that
    // fails.
    RawFile::writes = false;
    EXPECT_FALSE(f.frame->SaveSettings(key));
    // The key was empty at the start, so this also rules out a partial save, such as Module and
    // Type written before the settings failed.
    EXPECT_TRUE(ValueNames(key).empty());
    // The choice itself is kept for another try.
    EXPECT_TRUE(f.frame->IsCustomSelected());
}

// Each case loads an incomplete or unmatched key into a panel that already holds a choice. All
// must return false, but how much of the earlier choice survives depends on how far the load got.
TEST(RawFormatFrame, KeysWithoutAUsableChoiceLeaveTheFrameAsItWas)
{
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> values;
        bool keepsChoice; // a failure before the type is selected
    } cases[] = {
        {"empty", {}, true},
        {"no module", {{"Type", "Vox"}, {"Attributes", "Dialogic 6000 Hz"}}, true},
        {"no type", {{"Module", "Tapes"}}, true},
        {"unlisted type", {{"Module", "Tapes"}, {"Type", "Wave"}}, true},
        {"other module", {{"Module", "Reels"}, {"Type", "Vox"}}, true},
        {"custom without its data", {{"Custom", "1"}, {"Module", "Tapes"}, {"Type", "Pcm"}}, false},
    };
    for (const auto& c : cases) {
        SXRegistry& key = FreshKey();
        for (const auto& [name, text] : c.values)
            key.WriteString(name, text);
        Frame f;
        f.Pick("Vox (vox) <Tapes>");
        // Deliberately not Vox's default, which is "Dialogic 8000 Hz", so a load that reselected
        // the type and reset its attributes would be noticed.
        f.PickAttribute("Dialogic 6000 Hz");
        EXPECT_FALSE(f.frame->LoadSettings(key)) << c.what;
        if (c.keepsChoice) {
            EXPECT_EQ(f.Attribute(), "Dialogic 6000 Hz") << c.what;
        } else {
            // Here the load fails only after the type has been selected, so the earlier attribute
            // is not expected back. What must hold is that no half-made custom format remains.
            EXPECT_FALSE(f.frame->IsCustomSelected()) << c.what;
            EXPECT_FALSE(f.frame->Custom->isEnabled()) << c.what;
            EXPECT_EQ(f.frame->Attributes->findText("自定义"), -1) << c.what;
        }
    }
}

} // namespace
