// The Open and Save As dialogs with their panels, the format association dialog and the settings window, on real
// widgets (offscreen) over real modules: the built-in module and the format plug-in "M" with its writable type X
// (abc, abd; settings; a mono and two stereo defaults). Presets and options live in the real registry file.
#include "pages/formats/FormAssociateFormat.h"
#include "pages/formats/FormAudio.h"
#include "pages/formats/FormAudioPage.h"
#include "pages/formats/FormCustomOpen.h"
#include "pages/formats/FormCustomSave.h"
#include "pages/formats/FormMP3.h"

#include "components/Bitton.h"
#include "engine/DocumentTrain.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "formats/AudioManager.h"
#include "formats/FormatRegistry.h"
#include "formats/Mpeg.h"
#include "formats/SaveFormatList.h"
#include "platform/ui/Dialogs.h"
#include "plugins/ConfigStream.h"
#include "plugins/Presets.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The text the type box shows for type X: its name, the mask of its first extension, and the
// module in angle brackets after three spaces. The options store the default save type in this
// same form.
constexpr char kX[] = "X (*.abc)   <M>";

// Reads the entries in display order as UTF-8, so a whole list compares in one expectation and a
// failure prints all of it.
std::vector<std::string> Items(const QComboBox* box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    return items;
}

// A 16-bit PCM WAVE file of `frames` frames of silence.
std::string WriteWave(const std::string& name, int channels, int frames)
{
    const std::string path = SxTest::ScratchPath(name);
    std::ofstream out(path, std::ios::binary);
    // Copies the integer's bytes in the host's memory order. RIFF numbers are little-endian, so
    // the helper counts on a little-endian host.
    auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes per sample: 100 stereo frames give 400 bytes, 4410 mono frames 8820.
    const uint32_t data = static_cast<uint32_t>(frames * channels * 2);
    out << "RIFF";
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 8 + 16 of the fmt chunk and
    // 8 of the data header make 36. With 400 data bytes it is 436.
    u32(36 + data);
    out << "WAVEfmt ";
    // Length of the fmt body, the six fields written next: 2 + 2 + 4 + 4 + 2 + 2 bytes. Adding a
    // field means changing this number and the 36 above.
    u32(16);
    // Format tag 1 is plain PCM.
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(44100);
    // Bytes per second, 176400 for stereo; the block size in the next line is 4 for stereo and 2
    // for mono. Both have to agree with the channel count and the 16 bits.
    u32(44100u * channels * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out << "data";
    u32(data);
    // Zero is the midpoint of signed 16-bit samples, hence silence.
    out << std::string(data, '\0');
    // The stream closes when it goes out of scope here, so a caller finds the whole file on disk.
    return path;
}

// A control window that records what the previews ask of it and keeps a chain playing until stopped.
class RecordingTransport : public TransportServices {
public:
    // Marks the train as in use, which ControlStopPlay gives back with Release. `playing` holds a
    // single train, so a stop has to come between two plays.
    void ControlPlayTrain(Train* train) override
    {
        train->MarkInUse();
        played.push_back(train);
        playing = train;
    }
    // Counts each request, also one made with nothing playing, so a test can tell how often the
    // preview asked. Clearing `playing` keeps a second stop from releasing the same train twice.
    void ControlStopPlay() override
    {
        ++stops;
        if (playing)
            playing->Release();
        playing = nullptr;
    }
    // Plain pointers that keep no train alive by themselves: look into an entry only while that
    // train is still playing, and use just the count after its stop.
    std::vector<Train*> played;
    Train* playing = nullptr;
    int stops = 0;
};

// Gives each test its own plug-in folder, an empty preset key for X and options without a default
// save choice. Options and registry are shared by the whole process, so whatever a test changes
// there has to be undone by SetUp or TearDown.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives each test of a run a fresh folder; copy_file without options fails
        // when its target already exists.
        static int folders = 0;
        const std::string base = SxTest::ScratchPath("dialogs" + std::to_string(++folders)) + "/";
        fs::create_directories(base + "File");
        fs::copy_file(SX_WRITABLE_MODULE, base + "File/M.pis");
        // The registry outlives a test. A preset left by an earlier one would add an entry to X's
        // attributes and break the exact list comparisons.
        SXRegistry("Presets\\File\\M\\X").ClearKey();
        // The copy must be taken before the lines below change the global options, as TearDown
        // puts it back.
        kept = Options;
        Options.DefaultSaveType.clear();
        Options.DefaultSaveAttributes.clear();
        Options.UseDefaultSave = false;
        Options.ForceDefaultSave = false;
        // Comes last, so that the plug-in already lies in the folder the manager is given.
        manager = std::make_unique<AudioManager>(true, base);
    }
    void TearDown() override
    {
        Options = kept;
        // Runs while the manager still exists; the manager goes last.
        GetSaveFormatList(true);
        manager.reset();
    }

    // These are the object names Qt gives the children of its own widget file dialog. A native
    // dialog has no such children, and findChild would return null.
    static QComboBox* TypeBox(QFileDialog* dialog) { return dialog->findChild<QComboBox*>("fileTypeCombo"); }
    static QLabel* TypeLabel(QFileDialog* dialog) { return dialog->findChild<QLabel*>("fileTypeLabel"); }
    static QLineEdit* NameBox(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>("fileNameEdit"); }
    // A stamped clone of a listed format of a type.
    static PluginPtr<Sap::Format> ListedFormat(int type, int index)
    {
        Sap::Format* listed = GetSaveFormatList()->GetFormatList(type)->Get(index);
        Sap::Format* clone = listed->Clone();
        // The module name is carried over by hand, so the clone names its module whatever Clone
        // does with that field.
        clone->moduleName = listed->moduleName;
        // The caller owns the clone; the listed format stays with the list.
        return PluginPtr<Sap::Format>(clone);
    }

    // The plug-in's type X: the last of the list, after every writable built-in type.
    static int XType() { return GetSaveFormatList()->Count() - 1; }

    // The options as they were before the test, put back by TearDown.
    SXOptions kept;
    std::unique_ptr<AudioManager> manager;
};

// ---- Save As ----

TEST_F(FileDialogTest, TheSaveDialogShowsTheTypeDescriptionsAndTheAttributesRowUnderItsTypeBox)
{
    SaveSoundDialog save;
    QFileDialog* dialog = save.Prepare("另存为", "", SxTest::ScratchDir(), nullptr);
    dialog->show();
    // The position checks below mean something only once the window is up and laid out, so a
    // failure ends the test here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const std::vector<std::string> items = Items(TypeBox(dialog));
    // The box holds the types in the order of the list. The tests rely on this when they use one
    // number both as box index and as list type.
    EXPECT_EQ(items, GetSaveFormatList()->GetTypeNames());
    // Guards the fixed indexes below and makes sure the last entry is neither of the first two.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], "Wave (*.wav)");
    EXPECT_EQ(items[1], "MPEG Audio (*.mp3)");
    EXPECT_EQ(items.back(), kX);
    TCustomSaveForm* row = save.Panel();
    EXPECT_EQ(row->AttributesLabel->text(), "音质：");
    // window() gives the top-level widget, so this holds only if the row really sits inside the
    // dialog.
    EXPECT_EQ(row->Attributes->window(), dialog);
    EXPECT_TRUE(row->Attributes->isVisible());
    // Label and box in the columns of the type label and type box, just under them.
    EXPECT_EQ(row->AttributesLabel->mapTo(dialog, QPoint()).x(), TypeLabel(dialog)->mapTo(dialog, QPoint()).x());
    // mapTo turns each widget's own origin into dialog coordinates, which lets widgets with
    // different parents be compared.
    EXPECT_EQ(row->Attributes->mapTo(dialog, QPoint()).x(), TypeBox(dialog)->mapTo(dialog, QPoint()).x());
    EXPECT_GT(row->Attributes->mapTo(dialog, QPoint()).y(), TypeBox(dialog)->mapTo(dialog, QPoint()).y());
    // No sound format: the first type and its stereo default.
    EXPECT_EQ(row->Type, 0);
    EXPECT_EQ(row->Attributes->currentIndex(), GetSaveFormatList()->GetStereoDefault(0));
    EXPECT_EQ(dialog->defaultSuffix(), "wav");

    QImage shot = dialog->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The picture is kept for looking at; whether it could be written does not decide the test.
    shot.save(SX_SHOT_PATH);
}

// A sound whose format is in the list selects exactly that entry. One whose format is not listed
// still selects its type, with the type's default for the sound's channel count.
TEST_F(FileDialogTest, TheSoundsOwnFormatOrItsTypesDefaultIsPreselected)
{
    SaveFormatList* list = GetSaveFormatList();
    const int waveStereoDefault = list->GetStereoDefault(0);
    // The next line needs a second Wave format to choose.
    ASSERT_GE(list->GetFormatList(0)->count, 2);
    // Takes an entry that is not the stereo default: 1 if the default is 0, else 0. Otherwise a
    // plain fall back to the default would pass for a match.
    const int waveOther = waveStereoDefault == 0 ? 1 : 0;
    PluginPtr<Sap::Format> wave = ListedFormat(0, waveOther);
    // A mono format of X that its list does not hold.
    PluginPtr<Sap::Format> custom = ListedFormat(XType(), 0);
    // X lists 8000 and 16000 Hz only, so at 22050 Hz no entry matches and the mono default, index
    // 0, is expected.
    custom->SetRate(22050);

    struct Case {
        Sap::Format* sound;
        int type;
        int attribute;
    } const cases[] = {
        {wave.get(), 0, waveOther}, {custom.get(), XType(), 0}, // not listed: X's mono default
    };
    // One dialog object serves all cases, so each Prepare also has to replace the selection of the
    // one before.
    SaveSoundDialog save;
    for (const Case& c : cases) {
        save.Prepare("", "", "", c.sound);
        EXPECT_EQ(save.Panel()->Type, c.type);
        EXPECT_EQ(save.Panel()->Attributes->currentIndex(), c.attribute);
        EXPECT_EQ(TypeBox(save.Dialog())->currentIndex(), c.type);
    }
}

TEST_F(FileDialogTest, TheOptionsDefaultChoiceWinsWhenAskedOrWithoutASound)
{
    // Written in other letter case than the list's text on purpose: the stored type and attribute
    // are found regardless of case. The attribute is X's entry 3, "16000 Hz, mono".
    Options.DefaultSaveType = "x (*.ABC)   <m>";
    Options.DefaultSaveAttributes = "16000 HZ, MONO";
    PluginPtr<Sap::Format> wave = ListedFormat(0, 0);
    // The stored default applies if there is no sound or UseDefaultSave is set. With a sound and
    // the option off, the sound's own format wins, here Wave's entry 0.
    struct Case {
        bool useDefault;
        Sap::Format* sound;
        int type;
        int attribute;
    } const cases[] = {
        {false, nullptr, XType(), 3},
        {true, wave.get(), XType(), 3},
        {false, wave.get(), 0, 0},
    };
    SaveSoundDialog save;
    for (const Case& c : cases) {
        // Set before Prepare, which makes the selection from the options.
        Options.UseDefaultSave = c.useDefault;
        save.Prepare("", "", "", c.sound);
        EXPECT_EQ(save.Panel()->Type, c.type) << c.useDefault;
        EXPECT_EQ(save.Panel()->Attributes->currentIndex(), c.attribute) << c.useDefault;
    }
}

TEST_F(FileDialogTest, ForcingTheDefaultChoiceDisablesTypeAndAttributes)
{
    Options.ForceDefaultSave = true;
    SaveSoundDialog save;
    QFileDialog* dialog = save.Prepare("", "", "", nullptr);
    EXPECT_FALSE(TypeBox(dialog)->isEnabled());
    EXPECT_FALSE(TypeLabel(dialog)->isEnabled());
    EXPECT_FALSE(save.Panel()->Attributes->isEnabled());
    EXPECT_FALSE(save.Panel()->AttributesLabel->isEnabled());
    // The same dialog is prepared again: Prepare has to enable the controls as well as disable
    // them, or a lock would stick after the option is turned off.
    Options.ForceDefaultSave = false;
    dialog = save.Prepare("", "", "", nullptr);
    EXPECT_TRUE(TypeBox(dialog)->isEnabled());
    EXPECT_TRUE(save.Panel()->Attributes->isEnabled());
}

TEST_F(FileDialogTest, ChoosingATypeRefillsTheAttributesAndTheExtension)
{
    // The settings of X as a preset stores them: bytes 40 1f 00 00 are 0x1F40 in little-endian
    // order, a rate of 8000. The length is passed because the data holds zero bytes.
    SXRegistry("Presets\\File\\M\\X").WriteBinary("Low", "\x40\x1f\0\0", 4);
    SaveSoundDialog save;
    QFileDialog* dialog = save.Prepare("", "", "", nullptr);
    dialog->show();
    TypeBox(dialog)->setCurrentIndex(XType());
    // Qt emits activated only for a user's pick, not for setCurrentIndex, so the test emits it
    // itself to set off the refill.
    TypeBox(dialog)->activated(XType());
    EXPECT_EQ(save.Panel()->Type, XType());
    // The module's four formats come first at 0 to 3, then the entry for custom settings at 4,
    // then the presets with their prefix from 5 on. Other tests use these positions.
    EXPECT_EQ(Items(save.Panel()->Attributes),
              (std::vector<std::string>{"8000 Hz, mono", "8000 Hz, stereo", "16000 Hz, stereo", "16000 Hz, mono",
                                        "自定义", "预置：Low"}));
    EXPECT_EQ(save.Panel()->Attributes->currentIndex(), 2); // the stereo default
    EXPECT_EQ(dialog->defaultSuffix(), "abc");
    EXPECT_EQ(save.Panel()->AttributesLabel->textFormat(), Qt::RichText); // the settings link
    // Going back to Wave shows that the link and the extension follow the type in both directions.
    TypeBox(dialog)->setCurrentIndex(0);
    TypeBox(dialog)->activated(0);
    EXPECT_EQ(save.Panel()->AttributesLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->defaultSuffix(), "wav");
}

TEST_F(FileDialogTest, AcceptingGivesTheNameAndAStampedCopyOfTheChosenFormat)
{
    SXRegistry("Presets\\File\\M\\X").WriteBinary("Low", "\x40\x1f\0\0", 4);
    Options.DefaultSaveType = kX;
    // A preset can be the stored default too, under the prefixed text the attributes box shows.
    Options.DefaultSaveAttributes = "预置：Low";
    SaveSoundDialog save;
    QFileDialog* dialog = save.Prepare("", "song", SxTest::ScratchDir(), nullptr);
    EXPECT_EQ(save.Panel()->Attributes->currentText(), "预置：Low");
    dialog->show();
    NameBox(dialog)->setText("song");
    // QFileDialog declares accept as protected, while QDialog's is public. The cast makes the call
    // compile, and virtual dispatch still reaches the override.
    static_cast<QDialog*>(dialog)->accept(); // the dialog's own accept, as its Save button
    // The typed name has no extension, so the dialog adds its default suffix: "song" becomes
    // "song.abc".
    EXPECT_EQ(save.FileName(), (fs::path(SxTest::ScratchDir()) / "song.abc").string());
    EXPECT_EQ(save.Extension(), "abc");
    // TakeFormat hands the format over, so the test has to free it.
    PluginPtr<Sap::Format> format(save.TakeFormat());
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format->moduleName, "M");
    EXPECT_EQ(format->GetRate(), 8000); // the preset's settings
    // Entry 5 is the preset "Low". The taken format must be a separate object, since the list
    // keeps its own and the PluginPtr here deletes this one.
    EXPECT_NE(format.get(), GetSaveFormatList()->GetFormat(XType(), 5));
    // A file object of the chosen format's module, for the save.
    Sap::AudioFile* made = nullptr;
    // Both results come back through references and belong to the caller, hence the two owners
    // right after the call.
    Sap::Format* copy = nullptr;
    ASSERT_TRUE(save.Panel()->CreateAudioFile(made, copy));
    PluginPtr<Sap::AudioFile> madeFile(made);
    PluginPtr<Sap::Format> madeCopy(copy);
    EXPECT_STREQ(madeFile->GetName(), "X");
    EXPECT_STREQ(madeFile->moduleName, "M");
    EXPECT_EQ(madeCopy->GetRate(), 8000);
    // The row went back out of the closed dialog.
    EXPECT_NE(save.Panel()->Attributes->window(), dialog);
}

// The Save button looks at a typed extension: one of the chosen type passes, one of another type chooses that type
// (the plug-in's second extension too), unless the options lock the type; one of no type is refused.
TEST_F(FileDialogTest, ATypedExtensionChoosesItsTypeUnlessTheTypeIsLocked)
{
    // A typed "song.abd" selects X and keeps its name, while GetExtension still gives the type's
    // first extension, "abc". Locked to Wave, the same name is refused. "song.longer" fits no type
    // either, yet it passes as a Wave name and stays as typed, unlike "song.xyz".
    struct Case {
        const char* typed;
        bool locked;
        bool accepted;
        bool typeX; // else the first type, Wave
        const char* extension;
    } const cases[] = {
        {"song.abd", false, true, true, "abc"},     {"song.WAV", false, true, false, "wav"},
        {"song.abd", true, false, false, "wav"},    {"song.xyz", false, false, false, "wav"},
        {"song.longer", false, true, false, "wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Options.ForceDefaultSave = c.locked;
        // Created anew for each case, so the count of messages below belongs to that case alone.
        ScriptedMessageSink messages;
        SaveSoundDialog save;
        QFileDialog* dialog = save.Prepare("", "", SxTest::ScratchDir(), nullptr);
        dialog->show();
        NameBox(dialog)->setText(QString::fromUtf8(c.typed));
        // Calling the slot by name through the meta-object is not stopped by its protected access.
        QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
        EXPECT_EQ(dialog->isVisible(), !c.accepted);
        EXPECT_EQ(messages.Shown.size(), c.accepted ? 0u : 1u);
        // A refused name leaves the selected type as it was, here Wave.
        EXPECT_EQ(save.Panel()->Type, c.typeX ? XType() : 0);
        EXPECT_EQ(save.Panel()->GetExtension(), c.extension);
        // A typed ending is kept as it is and gets no suffix added, also in its upper-case form
        // "song.WAV". A refused dialog is still open and is closed by hand.
        if (c.accepted)
            EXPECT_EQ(save.FileName(), (fs::path(SxTest::ScratchDir()) / c.typed).string());
        else
            dialog->reject();
    }
}

// 保存 without a format to save in (an attribute that gives none) says so and keeps the dialog open; with one chosen
// it saves.
TEST_F(FileDialogTest, SavingWithoutAFormatIsRefusedAndTheDialogStays)
{
    ScriptedMessageSink messages;
    SaveSoundDialog save;
    QFileDialog* dialog = save.Prepare("", "", SxTest::ScratchDir(), nullptr);
    dialog->show();
    // Index -1 selects nothing, so the row has no format to give.
    save.Panel()->Attributes->setCurrentIndex(-1);
    NameBox(dialog)->setText("song");
    QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, StatusText(Serr::StatusFormatNotSupported));
    EXPECT_EQ(messages.Shown[0].Type, mtError);
    // The refusal must leave the dialog usable: choosing an entry and accepting again closes it,
    // and the message count stays at one.
    save.Panel()->Attributes->setCurrentIndex(0);
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(messages.Shown.size(), 1u);
    PluginPtr<Sap::Format> format(save.TakeFormat());
    EXPECT_NE(format, nullptr);
    EXPECT_FALSE(
        fs::exists(fs::path(SxTest::ScratchDir()) / "song.wav")); // the dialog names a file, the save writes it
}

// A settings window that answers as the test says, adding a preset when it confirms.
class ScriptedEditor : public AudioSettingsEditor {
public:
    // Follows the editor's convention: null means confirmed, a text is the reason why nothing was
    // changed.
    const char* EditAudioFileSettings(Sap::AudioFile*, QWidget*, bool) override
    {
        ++calls;
        if (!confirm)
            return "cancelled";
        // Bytes 22 56 00 00 are 0x5622, a rate of 22050. The preset is stored before the return,
        // so the refill that follows a confirmed edit finds it.
        SXRegistry("Presets\\File\\M\\X").WriteBinary("New", "\x22\x56\0\0", 4);
        return nullptr;
    }
    bool confirm = false;
    int calls = 0;
};

TEST_F(FileDialogTest, TheSettingsLinkRefillsTheAttributes)
{
    ScriptedEditor editor;
    // The editor is a local object registered globally, so it has to be unregistered before the
    // test ends.
    SetAudioSettingsEditor(&editor);
    Options.DefaultSaveType = kX;
    Options.DefaultSaveAttributes = "16000 Hz, mono";
    SaveSoundDialog save;
    save.Prepare("", "", "", nullptr);
    TCustomSaveForm* row = save.Panel();
    row->AttributesLabelClick();
    EXPECT_EQ(editor.calls, 1);
    EXPECT_EQ(row->Attributes->currentText(), "16000 Hz, mono"); // cancelled: the previous choice
    editor.confirm = true;
    row->AttributesLabelClick();
    // After a confirmed edit the custom entry is chosen, not the preset that was added; that one
    // only appears at the end of the list.
    EXPECT_EQ(row->Attributes->currentText(), "自定义");
    EXPECT_EQ(Items(row->Attributes).back(), "预置：New");
    // Must come before `editor` goes out of scope, or the registered pointer would dangle.
    SetAudioSettingsEditor(nullptr);
}

// ---- Open ----

// A type that reads several extensions shows all of them in the type box and lists files of each; the supported
// files and all files keep their own texts.
TEST_F(FileDialogTest, TheOpenDialogsTypesShowAndMatchEveryExtension)
{
    // The filter text is a row of pairs, description|masks, with the masks divided by semicolons;
    // these eight parts make four types. For "System (*.avi)" the brackets are filled up with all
    // three masks, and "Wave" keeps the text behind its brackets.
    OpenSoundDialog open;
    QFileDialog* dialog = open.Prepare("打开", SxTest::ScratchDir(),
                                       "支持的文件|*.wav;*.avi;*.m4a|System (*.avi)|*.avi;*.mp2;*.m4a|Wave (*.wav)   "
                                       "<Other>|*.wav;*.wave|所有文件 (*.*)|*.*");
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(Items(types), (std::vector<std::string>{"支持的文件", "System (*.avi *.mp2 *.m4a)",
                                                      "Wave (*.wav *.wave)   <Other>", "所有文件 (*.*)"}));
    const QStringList filters = dialog->nameFilters();
    // Stops here on a wrong count, because the next line indexes the list.
    ASSERT_EQ(filters.size(), 4);
    EXPECT_EQ(filters[1].toStdString(), "System (*.avi) (*.avi *.mp2 *.m4a)"); // the dialog matches its last brackets
}

TEST_F(FileDialogTest, PreviewIsOfferedForOneExistingFileOnly)
{
    const std::string one = WriteWave("one.wav", 2, 100);
    const std::string two = WriteWave("two.wav", 1, 100);
    // The dialog stands in the scratch folder, so a bare name is enough to mean these files.
    const std::string oneName = fs::path(one).filename().string();
    const std::string twoName = fs::path(two).filename().string();
    OpenSoundDialog open;
    QFileDialog* dialog = open.Prepare("打开", SxTest::ScratchDir(), "Wave (*.wav)|*.wav");
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(open.Panel()->isVisible());
    EXPECT_EQ(open.Panel()->window(), dialog);
    // Two quoted names are how the dialog writes a selection of several files, and that offers no
    // preview even though both exist. The last case returns to a single file after three refusals,
    // to show that the action is enabled again.
    struct Case {
        std::string text;
        bool offered;
    } const cases[] = {
        {oneName, true}, {"\"" + oneName + "\" \"" + twoName + "\"", false}, {"missing.wav", false}, {"", false},
        {twoName, true},
    };
    for (const Case& c : cases) {
        // setText emits textChanged as typing does, so the action has to follow without any
        // further step.
        NameBox(dialog)->setText(QString::fromStdString(c.text));
        EXPECT_EQ(open.Panel()->PreviewAction->isEnabled(), c.offered) << c.text;
    }
    NameBox(dialog)->setText(QString::fromStdString(one)); // a full path works as well
    EXPECT_TRUE(open.Panel()->PreviewAction->isEnabled());
}

TEST_F(FileDialogTest, APreviewPlaysTheFileAndClosingTheDialogStopsIt)
{
    RecordingTransport transport;
    // A local object registered globally. The inner block ends before it is unregistered, so the
    // dialog is destroyed while it can still reach the transport.
    SetTransportServices(&transport);
    // 4410 frames are a tenth of a second. The differing channel counts let the checks tell which
    // of the two files is playing.
    const QString stereo = QString::fromStdString(fs::path(WriteWave("stereo.wav", 2, 4410)).filename().string());
    const QString mono = QString::fromStdString(fs::path(WriteWave("mono.wav", 1, 4410)).filename().string());
    {
        OpenSoundDialog open;
        QFileDialog* dialog = open.Prepare("", SxTest::ScratchDir(), "Wave (*.wav)|*.wav");
        dialog->show();
        NameBox(dialog)->setText(stereo);
        ASSERT_TRUE(open.Panel()->PreviewAction->Execute());
        ASSERT_EQ(transport.played.size(), 1u);
        EXPECT_TRUE(open.Panel()->Playing());
        EXPECT_EQ(transport.played[0]->Channels(), 2);
        EXPECT_EQ(transport.played[0]->Count(), 1);
        // While playing, a new selection plays at once.
        dialog->selectFile(mono);
        ASSERT_EQ(transport.played.size(), 2u);
        EXPECT_EQ(transport.played[1]->Channels(), 1);
        // One stop for the first file as the second starts; closing the dialog then makes it two.
        EXPECT_EQ(transport.stops, 1);
        dialog->reject();
        EXPECT_EQ(transport.stops, 2);
        EXPECT_FALSE(open.Panel()->Playing());
        EXPECT_EQ(open.Panel()->Train(), nullptr);
        // The panel has left the closed dialog again, and the train it played is let go.
        EXPECT_NE(open.Panel()->window(), dialog);
    }
    SetTransportServices(nullptr);
}

TEST_F(FileDialogTest, AFileThatCannotBeOpenedIsReportedAndNothingPlays)
{
    RecordingTransport transport;
    SetTransportServices(&transport);
    ScriptedMessageSink sink;
    const std::string noise = SxTest::ScratchPath("noise.wav");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // preview opens the file.
    std::ofstream(noise, std::ios::binary) << "this is no sound at all";
    OpenSoundDialog open;
    QFileDialog* dialog = open.Prepare("", SxTest::ScratchDir(), "Wave (*.wav)|*.wav");
    NameBox(dialog)->setText(QString::fromStdString(fs::path(noise).filename().string()));
    // The result does not matter here; the failure has to show as one message and no play request.
    open.Panel()->PreviewAction->Execute();
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, "无法试听这个文件。");
    EXPECT_TRUE(transport.played.empty());
    EXPECT_FALSE(open.Panel()->Playing());
    SetTransportServices(nullptr);
}

// ---- format association ----

TEST(AssociateFormat, TheExtensionKeepsOnlyWhatAFileNameMayHoldWithoutDots)
{
    QLabel frame("raw format");
    frame.resize(300, 120);
    // The form takes the frame in as its child, although the frame is a local variable of the
    // test.
    TAssociateFormatForm form(nullptr, &frame);
    EXPECT_EQ(form.windowTitle(), "格式关联");
    EXPECT_EQ(form.ButtonHelp->HelpKey(), "FileFormatsEdit.html");
    EXPECT_EQ(frame.parentWidget(), &form);
    EXPECT_EQ(frame.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.Type->maxLength(), 10);
    EXPECT_FALSE(form.ButtonOk->isEnabled());
    // Dots, the characters Windows forbids in file names and control characters are dropped, while
    // a space stays: ".Wa?v" becomes "Wav". If nothing is left, OK is disabled. The longest input
    // has 9 characters, so the limit of 10 never cuts one.
    struct Case {
        const char* typed;
        const char* kept;
        bool ok;
    } const cases[] = {
        {".Wa?v", "Wav", true},     {"", "", false},          {"a<b>c:d|e", "abcde", true}, {"\"*/\\.", "", false},
        {"v\tox\x01", "vox", true}, {"snd 2", "snd 2", true},
    };
    for (const Case& c : cases) {
        form.Type->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(form.Type->text().toStdString(), c.kept) << c.typed;
        EXPECT_EQ(form.ButtonOk->isEnabled(), c.ok) << c.typed;
    }
    // The form is destroyed first and would delete its children, the frame on the stack among
    // them. Taking the frame out prevents that.
    frame.setParent(nullptr);
}

// ---- the settings window ----

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare the exact list of presets and check that no default was stored, so the
        // key must start empty.
        SXRegistry("Presets\\File\\Sonatrix*\\MPEG Audio").ClearKey();
        file.reset(new Mpeg());
        // The object is made directly, so the test sets the module name, which is part of the
        // preset key cleared above.
        file->moduleName = "Sonatrix*";
    }
    // While this object lives, the types can make their option pages. It is declared before `file`
    // and so outlives it, along with any page the file still holds.
    AudioPages pages;
    PluginPtr<Sap::AudioFile> file;
};

TEST_F(SettingsWindowTest, ConfirmedSettingsAreKeptAndStoredAsTheDefaultPreset)
{
    std::string title;
    // The answer is set up first, because the call that opens the window does not return until the
    // window is closed.
    SxTest::AnswerModal<TAudioForm>([&title](TAudioForm& form) {
        title = form.windowTitle().toStdString();
        auto* mp3 = form.findChild<TMP3Form*>();
        // The rate goes first, since changing it refills the bit rates; 96 is offered for 32000 as
        // well.
        mp3->Rate->setCurrentText("32000");
        mp3->Bitrate->setCurrentText("96");
        form.ButtonOk->Click();
    });
    EXPECT_EQ(EditAudioFileSettings(file.get(), nullptr, true), nullptr);
    EXPECT_EQ(title, "MPEG Audio");
    EXPECT_EQ(static_cast<Mpeg*>(file.get())->settings.GetRate(), 32000);
    // The stored default reads back into a fresh object.
    PluginPtr<Sap::AudioFile> fresh(new Mpeg());
    fresh->moduleName = "Sonatrix*";
    // The empty name asks for the default preset.
    ASSERT_TRUE(LoadPreset("File\\", fresh.get(), {}));
    // The page shows kilobits per second, the settings hold bits per second: 96 becomes 96000.
    EXPECT_EQ(static_cast<Mpeg*>(fresh.get())->settings.settings[MpegFormat::BitRate], 96000);
    // The window released the page it hosted, and the object makes a new one when asked.
    EXPECT_EQ(static_cast<SXAudio*>(file.get())->optionsForm, nullptr);
    // The same object is edited a second time, which needs a new page. Cancelling gives a text
    // instead of null.
    SxTest::AnswerModal<TAudioForm>([](TAudioForm& form) { form.ButtonCancel->Click(); });
    EXPECT_STREQ(EditAudioFileSettings(file.get(), nullptr, false), "设置已被取消。");
}

TEST_F(SettingsWindowTest, TheWindowOffersTheTypesPresetsAndApply)
{
    // A preset "Low" of the type, stored as a page of its own would store it.
    {
        PluginPtr<Sap::AudioFile> low(new Mpeg());
        low->moduleName = "Sonatrix*";
        static_cast<Mpeg*>(low.get())->settings.settings[MpegFormat::Rate] = 16000;
        SXWriteConfig stream;
        ASSERT_TRUE(low->WriteConfig(&stream));
        stream.SaveToKey("Presets\\File\\Sonatrix*\\MPEG Audio", "Low");
    }
    // Filled in while the window is open and checked after the call, when the form can no longer
    // be asked.
    QStringList presets;
    QString shownRate;
    bool applyOffered = false;
    SxTest::AnswerModal<TAudioForm>([&](TAudioForm& form) {
        for (int i = 0; i < form.PresetBox->count(); ++i)
            presets << form.PresetBox->itemText(i);
        applyOffered = form.ButtonApply->isVisible();
        const int low = form.PresetBox->findText("Low");
        form.PresetBox->setCurrentIndex(low);
        // setCurrentIndex alone does not emit activated, which is what loads the chosen preset
        // into the page.
        emit form.PresetBox->activated(low); // as a user's pick
        shownRate = form.findChild<TMP3Form*>()->Rate->currentText();
        form.ButtonOk->Click();
    });
    EXPECT_EQ(EditAudioFileSettings(file.get(), nullptr, false), nullptr);
    EXPECT_EQ(presets, QStringList{"Low"});
    EXPECT_TRUE(applyOffered);
    EXPECT_EQ(shownRate, "16000");
    // The preset's rate went through the page into the object when OK was clicked.
    EXPECT_EQ(static_cast<Mpeg*>(file.get())->settings.GetRate(), 16000);
}

TEST_F(SettingsWindowTest, ABadPageKeepsTheWindowOpenAndCancelChangesNothing)
{
    ScriptedMessageSink sink;
    bool stayedOpen = false;
    SxTest::AnswerModal<TAudioForm>([&stayedOpen](TAudioForm& form) {
        auto* mp3 = form.findChild<TMP3Form*>();
        // The variable mode comes first, since without it the maximum just follows the bit rate.
        // Then a minimum of 128 over a maximum of 96 makes a range the page refuses.
        mp3->VBRMode->setCurrentIndex(2);
        mp3->Bitrate->setCurrentText("128");
        mp3->MaxRate->setCurrentText("96");
        form.ButtonOk->Click();
        // Looks at the window only after the OK click has been fully handled, when an accepted
        // dialog would have closed. With the form as context, the timer is dropped if the form is
        // destroyed first.
        QTimer::singleShot(0, &form, [&stayedOpen, &form] {
            stayedOpen = form.isVisible();
            form.ButtonCancel->Click();
        });
    });
    EXPECT_STREQ(EditAudioFileSettings(file.get(), nullptr, true), "设置已被取消。");
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, "比特率最小值超过最大值。");
    // Neither the object nor the registry took anything from the refused page: the file still has
    // a fixed rate and no default preset was written.
    EXPECT_FALSE(static_cast<Mpeg*>(file.get())->settings.Vbr());
    EXPECT_FALSE(SXRegistry("Presets\\File\\Sonatrix*\\MPEG Audio").ValueExists("默认"));
}

TEST_F(SettingsWindowTest, AnObjectWithoutSettingsOrPageHasNone)
{
    PluginPtr<Sap::AudioFile> wave(CreateBuiltinAudioFile("Wave"));
    EXPECT_STREQ(EditAudioFileSettings(wave.get(), nullptr, true), "效果没经过任何设置。");
    // A null object is allowed and gets the same answer as a type without settings.
    EXPECT_STREQ(EditAudioFileSettings(nullptr, nullptr, true), "效果没经过任何设置。");
}

} // namespace
