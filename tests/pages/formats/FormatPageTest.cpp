// The option pages of the built-in types on real widgets (offscreen): the MP3 page over a real MPEG audio file
// object, the raw page over its settings record, the page adapter's sizing and lifetime, and the library settings
// dialog with the real registry file.
#include "components/NumEdit.h"
#include "pages/formats/FormAudioPage.h"
#include "pages/formats/FormConfig.h"
#include "pages/formats/FormMP3.h"
#include "pages/formats/FormRaw.h"

#include "engine/Holders.h"
#include "engine/SXRegistry.h"
#include "formats/FormatRegistry.h"
#include "formats/LibrarySettings.h"
#include "formats/Mpeg.h"
#include "formats/Raw.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ModalAnswer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> FormatPageItems(const QComboBox* box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    return items;
}

// In kilobits per second, highest first, as the page lists them. The order matters, because the
// first entry is chosen when the previous bit rate is not offered.
const std::vector<std::string> kMpeg1Rates = {"320", "256", "224", "192", "160", "128", "112",
                                              "96",  "80",  "64",  "56",  "48",  "40",  "32"};
const std::vector<std::string> kMpeg2Rates = {"160", "144", "128", "112", "96", "80", "64",
                                              "56",  "48",  "40",  "32",  "24", "16", "8"};

// Each test starts with the page of a new Mpeg object at its default settings, and reaches the
// widgets through `form` and the stored values through Settings().
class Mp3PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file.reset(new Mpeg());
        // The file object remembers this page and releases it on its own destruction, so the
        // fixture does not free it.
        page = file->CreatePage();
        ASSERT_NE(page, nullptr);
        form = dynamic_cast<TMP3Form*>(static_cast<SXAudioPage*>(page)->Form());
        ASSERT_NE(form, nullptr);
    }
    // A reference to the live settings: take a copy to compare before and after.
    MpegFormat& Settings() { return static_cast<Mpeg*>(file.get())->settings; }

    // Must be declared before `file`: the page maker has to be there when the page is created and
    // goes only after the file object.
    AudioPages pages;
    PluginPtr<Sap::AudioFile> file;
    // Not owned. After page->Release() or file.reset() both this and `form` are dangling.
    Sbase::Page* page = nullptr;
    TMP3Form* form = nullptr;
};

TEST_F(Mp3PageTest, ThePageIsAFormWithHelpFilledFromTheSettings)
{
    EXPECT_EQ(page->GetFlags(), Sbase::PageIsForm | Sbase::PageHasHelp);
    EXPECT_STREQ(page->GetHelpTopic(), "MP3Attributes.html");
    // The page hands out the form it already has and builds no second window.
    EXPECT_EQ(page->CreateWindow(nullptr), form);
    EXPECT_EQ(form->windowTitle(), "MP3");
    EXPECT_EQ(form->Rate->currentText(), "44100");
    EXPECT_EQ(FormatPageItems(form->Bitrate), kMpeg1Rates);
    EXPECT_EQ(form->Bitrate->currentText(), "128");
    EXPECT_EQ(form->Channel->currentText(), "立体声");
    EXPECT_EQ(form->VBRMode->currentText(), "关闭");
    // The maximum has a meaning only for a variable rate, so it is locked while that is off.
    EXPECT_FALSE(form->MaxRate->isEnabled());
    EXPECT_FALSE(form->ToText->isEnabled());
    EXPECT_TRUE(form->Original->isChecked());
    EXPECT_FALSE(form->IncludeCRC->isChecked());
    // One entry for off and ten for the qualities 0 to 9, so quality is the index minus one.
    EXPECT_EQ(form->VBRMode->count(), 11);
}

TEST_F(Mp3PageTest, ARateChangeOffersTheBitRatesOfItsVersionAndKeepsTheChoicesPresent)
{
    // A bit rate survives the change if the new list has it: 128 stays at 22050 Hz. 320 is absent
    // there and turns into 160, the first entry; 8 is absent at 32000 Hz and turns into 320.
    struct Case {
        const char* rate;
        const char* chosen;
        const std::vector<std::string>* offered;
        const char* kept;
    } const cases[] = {
        {"22050", "128", &kMpeg2Rates, "128"}, {"22050", "320", &kMpeg2Rates, "160"}, // absent: the first entry
        {"11025", "8", &kMpeg2Rates, "8"},                                            // MPEG-2.5 shares MPEG-2's rates
        {"32000", "8", &kMpeg1Rates, "320"},   {"48000", "256", &kMpeg1Rates, "256"},
    };
    for (const Case& c : cases) {
        form->Rate->setCurrentText("44100");
        form->Bitrate->setCurrentText(c.chosen);
        // setCurrentText leaves a non-editable box unchanged if the text is not in its list. So
        // "8" does not take at 44100 Hz and is chosen by way of 22050 Hz.
        if (form->Bitrate->currentText() != c.chosen) { // an MPEG-2 rate to start from
            form->Rate->setCurrentText("22050");
            form->Bitrate->setCurrentText(c.chosen);
        }
        // Makes sure the case really starts from its bit rate, else the check of the kept value
        // would prove nothing.
        ASSERT_EQ(form->Bitrate->currentText(), c.chosen);
        form->Rate->setCurrentText(c.rate);
        EXPECT_EQ(FormatPageItems(form->Bitrate), *c.offered) << c.rate << " " << c.chosen;
        EXPECT_EQ(FormatPageItems(form->MaxRate), *c.offered) << c.rate << " " << c.chosen;
        EXPECT_EQ(form->Bitrate->currentText(), c.kept) << c.rate << " " << c.chosen;
    }
}

TEST_F(Mp3PageTest, AVariableRangeWhoseMaximumIsBelowItsMinimumKeepsThePageOpen)
{
    ScriptedMessageSink sink;
    // A copy, because Settings() refers to the very record Apply writes to.
    const MpegFormat before = Settings();
    form->VBRMode->setCurrentIndex(3);
    form->Bitrate->setCurrentText("128");
    form->MaxRate->setCurrentText("96");
    EXPECT_FALSE(page->Apply());
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, "比特率最小值超过最大值。");
    // The refused Apply must leave every value alone, also those that were valid by themselves.
    EXPECT_TRUE(std::equal(std::begin(before.settings), std::end(before.settings), Settings().settings));
}

TEST_F(Mp3PageTest, ApplyingTakesTheChoicesIntoTheSettings)
{
    // In the first case the variable rate is off, so the maximum is stored as the bit rate,
    // 192000, whatever was chosen. The other two differ in the flags by the bit 2 of the variable
    // rate, 0x3A against 0x38, and mode 10 gives quality 9. In the header flags 2 stands for the
    // checksum and 8 for the original mark.
    struct Case {
        const char* rate;
        int channel;
        const char* bitrate;
        const char* maximum;
        int vbrMode;
        bool crc;
        bool original;
        int32_t expected[MpegFormat::Count];
    } const cases[] = {
        // rate, bit rate, maximum, quality, flags, mode, header flags, codec index
        {"48000", 3, "192", "320", 0, true, false, {48000, 192000, 192000, 0, 0x38, 3, 2, 0}},
        {"22050", 1, "64", "160", 1, false, true, {22050, 64000, 160000, 0, 0x3A, 1, 8, 0}},
        {"44100", 0, "128", "256", 10, false, false, {44100, 128000, 256000, 9, 0x3A, 0, 0, 0}},
    };
    // All cases run on one page, so each also shows that flags set by the case before are cleared
    // again.
    for (const Case& c : cases) {
        // The order counts: the rate refills both bit rate boxes, and switching the variable mode
        // off overwrites the maximum, so the maximum is set after both.
        form->Rate->setCurrentText(c.rate);
        form->Channel->setCurrentIndex(c.channel);
        form->Bitrate->setCurrentText(c.bitrate);
        form->VBRMode->setCurrentIndex(c.vbrMode);
        form->MaxRate->setCurrentText(c.maximum);
        form->IncludeCRC->setChecked(c.crc);
        form->Original->setChecked(c.original);
        ASSERT_TRUE(page->Apply()) << c.rate;
        // Compared as vectors, so a failure prints all the values.
        EXPECT_EQ(std::vector<int32_t>(Settings().settings, Settings().settings + MpegFormat::Count),
                  std::vector<int32_t>(c.expected, c.expected + MpegFormat::Count))
            << c.rate;
    }
}

TEST_F(Mp3PageTest, TurningTheVariableRateOffMakesTheMaximumTheBitRate)
{
    form->VBRMode->setCurrentIndex(2);
    EXPECT_TRUE(form->MaxRate->isEnabled());
    form->Bitrate->setCurrentText("96");
    form->MaxRate->setCurrentText("256");
    // Switching off copies the bit rate over the chosen maximum: 256 gives way to 96.
    form->VBRMode->setCurrentIndex(0);
    EXPECT_FALSE(form->MaxRate->isEnabled());
    EXPECT_EQ(form->MaxRate->currentText(), "96");
}

TEST_F(Mp3PageTest, SettingsReadFromAPresetAreShownAgain)
{
    // Writes straight into the record, as a loaded preset would, behind the back of the form.
    int32_t* s = Settings().settings;
    s[MpegFormat::Rate] = 16000;
    s[MpegFormat::BitRate] = 32000;
    s[MpegFormat::MaxBitRate] = 96000;
    // Adds the flag and leaves the others set, while the header flags below are replaced as a
    // whole, which is why the original mark is gone afterwards.
    s[MpegFormat::Flags] |= MpegFormat::kVbr;
    s[MpegFormat::VbrQuality] = 4;
    s[MpegFormat::ChannelMode] = 2;
    s[MpegFormat::HeaderFlags] = MpegFormat::HeaderPrivate | MpegFormat::HeaderCopyright;
    // The form does not watch the record; it shows the new values only after Fill.
    static_cast<SXAudioPage*>(page)->Fill();
    EXPECT_EQ(form->Rate->currentText(), "16000");
    EXPECT_EQ(FormatPageItems(form->Bitrate), kMpeg2Rates);
    EXPECT_EQ(form->Bitrate->currentText(), "32");
    EXPECT_EQ(form->MaxRate->currentText(), "96");
    EXPECT_EQ(form->VBRMode->currentText(), "4");
    EXPECT_TRUE(form->MaxRate->isEnabled());
    EXPECT_EQ(form->Channel->currentText(), "双声道");
    EXPECT_TRUE(form->Private->isChecked());
    EXPECT_TRUE(form->Copyright->isChecked());
    EXPECT_FALSE(form->Original->isChecked());
}

TEST_F(Mp3PageTest, AFixedPageIsCentredAndASizeablePageTakesTheSize)
{
    const int width = form->width();
    page->SetSize(width + 100, 400);
    // The room left over is 100, half of it on each side. The form keeps its own width.
    EXPECT_EQ(form->x(), 50);
    EXPECT_EQ(form->width(), width);
    // Centring here would give -20 and push the left edge out of view, so the position stays at
    // 50.
    page->SetSize(width - 40, 400); // narrower: left where it is
    EXPECT_EQ(form->x(), 50);

    // The form works on this record by reference, so the record has to outlive the page.
    RawPageSettings raw;
    auto* sizeable = new SXAudioPage(nullptr, new TRawForm(raw), nullptr, Sbase::PageSizeable);
    sizeable->SetSize(500, 300);
    EXPECT_EQ(sizeable->GetWidth(), 500);
    EXPECT_EQ(sizeable->GetHeight(), 300);
    // The page adds the form flag itself; only the sizeable flag was passed in.
    EXPECT_EQ(sizeable->GetFlags(), Sbase::PageSizeable | Sbase::PageIsForm);
    sizeable->Release();
}

TEST_F(Mp3PageTest, ReleasingThePageForgetsItAndTheFileObjectReleasesAPageLeftOver)
{
    // A QPointer turns null when its object is deleted, so the form's end can be checked without
    // touching freed memory.
    QPointer<TMP3Form> watched(form);
    page->Release();
    EXPECT_TRUE(watched.isNull());
    // The file object must forget a released page, or it would release it again later.
    EXPECT_EQ(static_cast<SXAudio*>(file.get())->optionsForm, nullptr);
    Sbase::Page* again = file->CreatePage();
    ASSERT_NE(again, nullptr);
    QPointer<TFormAudioPage> second(static_cast<SXAudioPage*>(again)->Form());
    // This time nobody released the page, so the file object has to do it on its way out.
    file.reset();
    EXPECT_TRUE(second.isNull());
}

TEST(FormatPages, WithoutTheMakerTypesHaveNoPageAndTheLibraryNoConfigure)
{
    {
        AudioPages pages;
        // The configure entry exists only as long as the AudioPages object does; after the block
        // it is null again, and types make no page.
        EXPECT_NE(GetBuiltinAudioInterface()->configure, nullptr);
    }
    EXPECT_EQ(GetBuiltinAudioInterface()->configure, nullptr);
    Mpeg file;
    EXPECT_EQ(file.CreatePage(), nullptr);
}

// ---- the raw page ----

struct RawView {
    bool bits, isUnsigned, bigEndian;
};

// Asks isHidden, not isVisible: the form itself is never shown here, so isVisible would be false
// for every widget.
RawView Shown(const TRawForm& form)
{
    return {!form.Bits->isHidden(), !form.Unsigned->isHidden(), !form.BigEndian->isHidden()};
}

TEST(RawPage, EachEncodingOffersItsSampleForms)
{
    RawPageSettings raw;
    TRawForm form(raw);
    // Pcm comes twice, the second time after encodings without a bits box, to show that the sizes
    // and the choice of 16 are set up afresh.
    struct Case {
        int encoding;
        RawView shown;
        std::vector<std::string> bits;
        const char* chosen;
    } const cases[] = {
        {RawPageSettings::ALaw, {false, false, false}, {}, ""},
        {RawPageSettings::Pcm, {true, true, true}, {"8", "12", "16", "24", "32"}, "16"},
        {RawPageSettings::IeeeFloat, {true, false, true}, {"32", "64"}, "32"},
        {RawPageSettings::AsciiInteger, {false, false, false}, {}, ""},
        {RawPageSettings::MuLaw, {false, false, false}, {}, ""},
        {RawPageSettings::Pcm, {true, true, true}, {"8", "12", "16", "24", "32"}, "16"},
    };
    for (const Case& c : cases) {
        // Both boxes are ticked first, so that the checks below can see an encoding untick the
        // ones it hides.
        form.Unsigned->setChecked(true);
        form.BigEndian->setChecked(true);
        form.Encoding->setCurrentIndex(c.encoding);
        const RawView view = Shown(form);
        EXPECT_EQ(view.bits, c.shown.bits) << c.encoding;
        EXPECT_EQ(view.isUnsigned, c.shown.isUnsigned) << c.encoding;
        EXPECT_EQ(view.bigEndian, c.shown.bigEndian) << c.encoding;
        if (c.shown.bits) {
            EXPECT_EQ(FormatPageItems(form.Bits), c.bits) << c.encoding;
            EXPECT_EQ(form.Bits->currentText().toStdString(), c.chosen) << c.encoding;
        }
        if (!c.shown.isUnsigned) {
            EXPECT_FALSE(form.Unsigned->isChecked()) << c.encoding;
        }
        if (!c.shown.bigEndian) {
            EXPECT_FALSE(form.BigEndian->isChecked()) << c.encoding;
        }
    }
}

TEST(RawPage, PcmSizesDecideSignAndByteOrder)
{
    RawPageSettings raw;
    TRawForm form(raw);
    // A single byte has no byte order, and 24 and 32 bits are always signed. Each size differs
    // from the one before, so every setCurrentText is a real change.
    struct Case {
        const char* bits;
        bool unsignedEnabled, bigEndianEnabled;
    } const cases[] = {
        {"8", true, false}, {"12", true, true}, {"24", false, true}, {"16", true, true}, {"32", false, true},
    };
    for (const Case& c : cases) {
        // Ticked before the size is chosen, because a box that becomes disabled must also lose its
        // tick; a stale tick would otherwise be applied unseen.
        form.Unsigned->setChecked(true);
        form.BigEndian->setChecked(true);
        form.Bits->setCurrentText(c.bits);
        EXPECT_EQ(form.Unsigned->isEnabled(), c.unsignedEnabled) << c.bits;
        EXPECT_EQ(form.BigEndian->isEnabled(), c.bigEndianEnabled) << c.bits;
        EXPECT_EQ(form.Unsigned->isChecked(), c.unsignedEnabled) << c.bits;
        EXPECT_EQ(form.BigEndian->isChecked(), c.bigEndianEnabled) << c.bits;
    }
}

TEST(RawPage, FillingAndApplyingRoundTripTheRecord)
{
    // The fields are encoding, channels, rate, bytes to skip, bits, signed, big-endian and flags.
    // A rate of 5 is out of range and is shown and stored as 44100. The flags are worked out from
    // the encoding: they go in as 0 and come out as 0x10, or 0x38 for text.
    struct Case {
        RawPageSettings in;
        int shownRate;
        RawPageSettings out;
    } const cases[] = {
        {{RawPageSettings::Pcm, 1, 8000, 44, 12, false, true, 0},
         8000,
         {RawPageSettings::Pcm, 1, 8000, 44, 12, false, true, 0x10}},
        {{RawPageSettings::IeeeFloat, 2, 5, 0, 64, true, true, 0},
         44100,
         {RawPageSettings::IeeeFloat, 2, 44100, 0, 64, true, true, 0x10}},
        // The text encodings keep their bit count and decode whole with an estimated length.
        {{RawPageSettings::AsciiFloat, 2, 22050, 10, 16, true, false, 0},
         22050,
         {RawPageSettings::AsciiFloat, 2, 22050, 10, 16, true, false, 0x38}},
        // 24 bits are never unsigned.
        {{RawPageSettings::Pcm, 2, 96000, 0, 24, false, false, 0},
         96000,
         {RawPageSettings::Pcm, 2, 96000, 0, 24, true, false, 0x10}},
    };
    for (const Case& c : cases) {
        // The form writes into its record, so each case works on a copy.
        RawPageSettings raw = c.in;
        TRawForm form(raw);
        EXPECT_EQ(form.Rate->Value(), c.shownRate) << c.in.encoding;
        EXPECT_TRUE(form.Validate(false));
        ASSERT_TRUE(form.ValidateSettings());
        EXPECT_EQ(raw.encoding, c.out.encoding);
        EXPECT_EQ(raw.channels, c.out.channels);
        EXPECT_EQ(raw.rate, c.out.rate);
        EXPECT_EQ(raw.skipBytes, c.out.skipBytes);
        EXPECT_EQ(raw.bits, c.out.bits) << c.in.encoding;
        EXPECT_EQ(raw.isSigned, c.out.isSigned) << c.in.encoding;
        EXPECT_EQ(raw.bigEndian, c.out.bigEndian) << c.in.encoding;
        EXPECT_EQ(raw.flags, c.out.flags) << c.in.encoding;
    }
}

TEST(RawPage, AnOutOfRangeFieldKeepsThePageOpenWithItsMessage)
{
    ScriptedMessageSink sink;
    RawPageSettings raw;
    auto* page = new SXAudioPage(nullptr, new TRawForm(raw), nullptr, 0);
    auto* form = static_cast<TRawForm*>(page->Form());
    // setText takes the number without complaint; the range is checked only on Apply.
    form->Rate->setText("5");
    EXPECT_FALSE(page->Apply());
    EXPECT_EQ(sink.Shown.size(), 1u);
    // The record still has its default rate, so nothing of the refused page was stored.
    EXPECT_EQ(raw.rate, 44100);
    page->Release();
}

TEST(RawPage, TheRawTypesPageEditsItsCurrentFormat)
{
    AudioPages pages;
    PluginPtr<Sap::AudioFile> file(new Raw());
    // A reference into the file object, so the checks after Apply read what the page really
    // stored.
    RawFormat& current = static_cast<Raw*>(file.get())->current;
    current.encoding = RawFormat::Pcm;
    current.bits = 12;
    current.channels = 1;
    current.rate = 8000;
    current.headerSize = 44;
    // A byte order of 1 is what the page shows as a ticked big-endian box.
    current.byteOrder = 1;
    Sbase::Page* page = file->CreatePage();
    ASSERT_NE(page, nullptr);
    auto* form = dynamic_cast<TRawForm*>(static_cast<SXAudioPage*>(page)->Form());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Rate->Value(), 8000);
    EXPECT_EQ(form->SkipBytes->Value(), 44);
    EXPECT_EQ(form->Bits->currentText().toStdString(), "12");
    EXPECT_TRUE(form->BigEndian->isChecked());

    // Applied, the choices become the type's current format.
    form->Encoding->setCurrentIndex(RawFormat::IeeeFloat);
    form->Rate->SetValue(22050);
    form->Channels->SetValue(2);
    ASSERT_TRUE(page->Apply());
    EXPECT_EQ(current.encoding, RawFormat::IeeeFloat);
    // Not set by the test: changing the encoding refilled the sizes and chose 32, the first one
    // for floating point.
    EXPECT_EQ(current.bits, 32);
    EXPECT_EQ(current.rate, 22050);
    EXPECT_EQ(current.channels, 2);
    // The bytes to skip were left alone and come back as the header size they were filled from.
    EXPECT_EQ(current.headerSize, 44);
    EXPECT_EQ(current.flags, 0x10u);

    // A field out of range keeps the page open and the format as it was.
    {
        ScriptedMessageSink sink;
        form->Rate->setText("5");
        EXPECT_FALSE(page->Apply());
        EXPECT_EQ(current.rate, 22050);
    }

    // Settings read from a preset are shown again.
    current.rate = 11025;
    current.headerSize = 7;
    // Needed as on the MP3 page: the open form keeps its old values until it is filled again.
    static_cast<SXAudioPage*>(page)->Fill();
    EXPECT_EQ(form->Rate->Value(), 11025);
    EXPECT_EQ(form->SkipBytes->Value(), 7);

    // The numerical-text type keeps the raw page.
    PluginPtr<Sap::AudioFile> text(CreateBuiltinAudioFile("Numerical Text"));
    ASSERT_TRUE(text);
    Sbase::Page* textPage = text->CreatePage();
    ASSERT_NE(textPage, nullptr);
    // Neither page is released here. Each goes with its file object, both of which are destroyed
    // before `pages`.
    EXPECT_NE(dynamic_cast<TRawForm*>(static_cast<SXAudioPage*>(textPage)->Form()), nullptr);
}

// ---- the library settings ----

class LibraryConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SXRegistry(kLibrarySettingsKey).ClearKey();
        // Clearing the key does not touch the settings already in memory, so they are read again
        // and fall back to the defaults. TearDown does the same for the tests that follow.
        LoadLibrarySettings();
    }
    void TearDown() override
    {
        SXRegistry(kLibrarySettingsKey).ClearKey();
        LoadLibrarySettings();
    }
};

TEST_F(LibraryConfigTest, TheDialogShowsTheSettingsAndStoresTheChoicesOnOk)
{
    ScriptedMessageSink sink;
    bool shown = false;
    SxTest::AnswerModal<TConfigForm>([&shown](TConfigForm& form) {
        // The defaults are gathered into one flag, since the form can be asked only while the
        // dialog is open.
        shown = form.Decoders->isChecked() && form.Types->text() == ".tmp .vox" && form.MP3EncodingIndex() == 0 &&
                form.windowTitle() == "Sonatrix 文件格式插件";
        form.Decoders->setChecked(false);
        form.Types->setText(".ogg .xyz");
        form.ButtonOk->Click();
    });
    EXPECT_TRUE(ConfigureLibrary(nullptr));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(sink.Shown.empty()); // only the extensions changed: no restart needed
    SXRegistry stored(kLibrarySettingsKey);
    // Switches are stored as the texts "0" and "1". OK writes the joint stereo choice too,
    // although it was not changed.
    EXPECT_EQ(stored.ReadString("System Decoders", ""), "0");
    EXPECT_EQ(stored.ReadString("System Avoid", ""), ".ogg .xyz");
    EXPECT_EQ(stored.ReadString("MP3JointStereo", ""), "0");
    // The settings in memory follow at once, without another load.
    EXPECT_EQ(LibraryAvoidText(), ".ogg .xyz");
}

TEST_F(LibraryConfigTest, ChangingTheMp3ChannelChoiceAsksForARestart)
{
    ScriptedMessageSink sink;
    SxTest::AnswerModal<TConfigForm>([](TConfigForm& form) {
        form.JointStereo->setChecked(true);
        form.ButtonOk->Click();
    });
    EXPECT_TRUE(ConfigureLibrary(nullptr));
    // Exactly one message, in contrast to the test before, where only other settings changed.
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, "请重新启动 Sonatrix 来使用新的设置。");
    EXPECT_TRUE(CurrentLibrarySettings().mp3JointStereo);
    EXPECT_EQ(SXRegistry(kLibrarySettingsKey).ReadString("MP3JointStereo", ""), "1");
}

TEST_F(LibraryConfigTest, TypedExtensionsAreLowerCaseAndCancelKeepsEverything)
{
    ScriptedMessageSink sink;
    std::string typed;
    SxTest::AnswerModal<TConfigForm>([&typed](TConfigForm& form) {
        form.Types->clear();
        form.Types->setFocus();
        // Key events go through the field one character at a time as real typing does, so the
        // change to lower case happens on input.
        QTest::keyClicks(form.Types, ".WAV .Mp3");
        typed = form.Types->text().toStdString();
        form.JointStereo->setChecked(true);
        form.ButtonCancel->Click();
    });
    EXPECT_FALSE(ConfigureLibrary(nullptr));
    EXPECT_EQ(typed, ".wav .mp3");
    EXPECT_TRUE(sink.Shown.empty());
    EXPECT_FALSE(CurrentLibrarySettings().mp3JointStereo);
    // Cancel writes nothing at all, not even the old value, so the key stays as empty as SetUp
    // left it.
    EXPECT_FALSE(SXRegistry(kLibrarySettingsKey).ValueExists("MP3JointStereo"));
}

} // namespace
