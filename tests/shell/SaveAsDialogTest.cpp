// The file command Save As through the program's own Save As dialog (its type list and attributes row), offscreen:
// the name typed into the dialog, the type's extension added to a bare name, a typed extension that chooses its
// type or is refused, a cancelled dialog, and the written file read back with sox; every type for mono and stereo
// sounds of three rates, written in the chosen format or refused with a box; a sound saved in fewer channels over its
// own file that keeps its own; folders' paths typed into the name box, a name that cannot be written, and the list
// of completions after a typed folder in the Open dialog and in Save As.
#include "ShellFixtures.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Holders.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "pages/formats/FormCustomSave.h"
#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "shell/MainForm.h"
#include "shell/StatusBar.h"
#include "shell/control/ControlView.h"
#include "shell/startup/StartupRequest.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

TEST(SaveAsDialog, TheFileCommandSavesThroughTheProgramsDialogAndSoxReadsTheFile)
{
    struct Case {
        const char* what;
        const char* typed;    // what the user types; null cancels
        const char* expected; // the file that is then written
    };
    const Case cases[] = {
        {"a name with its extension", "copy.wav", "copy.wav"},
        {"a bare name takes the type's extension", "bare", "bare.wav"},
        {"cancelled", nullptr, nullptr},
    };
    ShellTest::MainProgram program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = SxTest::ScratchPath(std::string("saveas-") + (c.typed ? c.typed : "cancel"));
        fs::create_directories(folder);
        const std::string original = folder + "/original.wav";
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 2 -b 16 '" + original + "' synth 0.5 sine 300 sine 700 vol 0.5"));
        TWaveView* view = program.form->OpenFileWindow(original);
        ASSERT_NE(view, nullptr);
        std::string title;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            title = dialog.windowTitle().toStdString();
            if (!c.typed) {
                dialog.reject();
                return;
            }
            dialog.selectFile(QString::fromStdString(folder + "/" + c.typed));
            QMetaObject::invokeMethod(&dialog, "accept"); // as the Save button does
        });
        program.form->FileSaveAsExecute();
        EXPECT_FALSE(title.empty());
        if (!c.expected) {
            EXPECT_EQ(view->Sound().GetFileName(), original);
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        } else {
            const std::string written = folder + "/" + c.expected;
            ASSERT_TRUE(fs::exists(written));
            EXPECT_EQ(fs::canonical(view->Sound().GetFileName()), fs::canonical(written));
            const std::string samples = ShellTest::SoxSamples(written);
            EXPECT_EQ(samples.size(), 4000u * 2 * 2);
            EXPECT_EQ(samples, ShellTest::SoxSamples(original));
        }
        program.form->DeleteSoundWindow(view);
    }
}

namespace {

// Types the text into the dialog's window as a keyboard would (so that an open completion list sees the keys) and
// presses Enter: the name box holds the focus of a Save As dialog.
void TypeName(QFileDialog& dialog, const std::string& name)
{
    QWindow* window = dialog.windowHandle();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const char c : name)
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
}

} // namespace

// A typed extension of an offered type chooses that type; one of no offered type is refused and the dialog stays,
// so a file's name never lies about its contents.
TEST(SaveAsDialog, ATypedExtensionChoosesItsTypeOrIsRefused)
{
    struct Case {
        const char* what;
        std::vector<const char*> typed; // each typed name and Enter; all but the last are refused
        const char* written;
        const char* soxType; // what soxi -t says of the written file
    };
    const Case cases[] = {
        {"the Sun type's extension", {"song.au"}, "song.au", "au"},
        {"the Apple type's second extension, in capitals", {"song.AIF"}, "song.AIF", "aiff"},
        {"an extension no type writes is refused", {"song.flac", "song.ogg", "song"}, "song.wav", "wav"},
        {"a name whose point starts no extension takes the type's", {"song.backup"}, "song.backup.wav", "wav"},
    };
    ShellTest::MainProgram program;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = SxTest::ScratchPath("typed-" + std::to_string(++run));
        fs::create_directories(folder);
        const std::string original = folder + "/original.wav";
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 2 -b 16 '" + original + "' synth 0.5 sine 300 sine 700 vol 0.5"));
        TWaveView* view = program.form->OpenFileWindow(original);
        ASSERT_NE(view, nullptr);
        ScriptedMessageSink messages;
        std::vector<bool> stayed;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_TRUE(ShellTest::WaitForFocusIn(dialog));
            for (const char* name : c.typed) {
                TypeName(dialog, name);
                stayed.push_back(dialog.isVisible());
            }
            if (dialog.isVisible())
                dialog.reject();
        });
        program.form->FileSaveAsExecute();
        // Each refused name was told and kept the dialog open; the last one closed it.
        ASSERT_EQ(stayed.size(), c.typed.size());
        ASSERT_EQ(messages.Shown.size(), c.typed.size() - 1) << (messages.Shown.empty() ? "" : messages.Shown[0].Text);
        for (size_t i = 0; i + 1 < c.typed.size(); ++i) {
            EXPECT_TRUE(stayed[i]) << c.typed[i];
            const std::string extension = fs::path(c.typed[i]).extension().string();
            EXPECT_NE(messages.Shown[i].Text.find("“" + extension + "”"), std::string::npos) << messages.Shown[i].Text;
        }
        EXPECT_FALSE(stayed.back());
        const std::string written = folder + "/" + c.written;
        ASSERT_TRUE(fs::exists(written));
        EXPECT_EQ(fs::canonical(view->Sound().GetFileName()), fs::canonical(written));
        EXPECT_EQ(ShellTest::Soxi("-t", written), c.soxType);
        EXPECT_EQ(ShellTest::SoxSamples(written), ShellTest::SoxSamples(original));
        // Nothing else was written: the refused names are no files.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        program.form->DeleteSoundWindow(view);
    }
}

namespace {

// The boxes of a save: the question before the window takes a file of another rate or channel count is answered
// yes (so that the window shows what was written); every other box is dismissed the way that changes nothing.
class SaveBoxes : public MessageSink {
public:
    SaveBoxes() : previous(SetMessageSink(this)) {}
    ~SaveBoxes() override { SetMessageSink(previous); }
    SaveBoxes(const SaveBoxes&) = delete;
    SaveBoxes& operator=(const SaveBoxes&) = delete;

    TModalResult Show(const MessageRequest& request) override
    {
        shown.push_back(request);
        if (request.Text.find(InterfaceText(Text::UpdateWindowQuestion)) != std::string::npos)
            return mrYes;
        return DismissedResult(request.Buttons);
    }
    // The boxes that told of an error, one text a line.
    std::string Errors() const
    {
        std::string texts;
        for (const MessageRequest& box : shown)
            if (box.Type == mtError || box.Type == mtWarning)
                texts += box.Text + "\n";
        return texts;
    }

    std::vector<MessageRequest> shown;

private:
    MessageSink* previous;
};

// A written file as it reads again: channels, rate and frames.
struct ReadBack {
    int channels = 0;
    int rate = 0;
    int64_t frames = -1;
};

// How sox reads a type whose header it knows (by the type's extension): the sox type, and what a file of the type
// cannot keep exactly. The others are read by the program's own types.
struct SoxReading {
    const char* extension;
    const char* soxType;
    int extraFrames; // an encoder's delay and its last frame's padding, which sox's decoder keeps
    int rateSlack;   // in ten-thousandths of the rate: a type that stores the sample period in whole nanoseconds
};
const SoxReading* SoxReadingOf(const std::string& extension)
{
    static const SoxReading known[] = {
        {"wav", "wav", 0, 0}, {"aiff", "aiff", 0, 0},      {"aifc", "aifc", 0, 0}, {"iff", "8svx", 0, 0},
        {"au", "au", 0, 0},   {"voc", "voc", 0, 0},        {"smp", "smp", 0, 0},   {"sds", "sds", 0, 1},
        {"mat", "mat", 0, 0}, {"mp3", "mp3", 2 * 1152, 0},
    };
    for (const SoxReading& reading : known)
        if (extension == reading.extension)
            return &reading;
    return nullptr;
}

// The number after the first line of sox's report that begins with the label, or -1.
int64_t ReportNumber(const std::string& report, const std::string& label)
{
    for (size_t at = 0; at < report.size();) {
        const size_t end = std::min(report.find('\n', at), report.size());
        const std::string line = report.substr(at, end - at);
        at = end + 1;
        if (line.rfind(label, 0) != 0)
            continue;
        const size_t number = line.find_first_of("0123456789", label.size());
        return number == std::string::npos ? -1 : std::stoll(line.substr(number));
    }
    return -1;
}

// sox reads the file where it knows the type (through a link named with the sox type's extension; the frames are
// counted by decoding them, since some headers hold no length); a type without a header (its file holds neither
// rate nor channels) is read by the program's own type in the chosen format; any other by the program's own road of
// opening files.
ReadBack ReadWritten(const std::string& path, SaveFormatList& list, int type, Sap::Format& chosen, int rate)
{
    ReadBack back;
    if (const SoxReading* sox = SoxReadingOf(list.GetExtension(type))) {
        const std::string link = SxTest::ScratchPath("sox-reads") + "." + sox->soxType;
        fs::create_symlink(path, link);
        // One run: the file's header as sox reads it, then the samples it decodes.
        const std::string report = SxTest::Output("(sox -V3 " + SxTest::Quote(link) + " -n stat 2>&1)");
        back.channels = static_cast<int>(ReportNumber(report, "Channels"));
        back.rate = static_cast<int>(ReportNumber(report, "Sample Rate"));
        const int64_t samples = ReportNumber(report, "Samples read:");
        back.frames = back.channels > 0 && samples >= 0 ? samples / back.channels : -1;
        fs::remove(link);
        return back;
    }
    PluginPtr<Sap::AudioFile> file(
        CurrentAudioManager()->CreateAudioFile(list.GetModuleName(type).c_str(), list.GetTypeName(type).c_str()));
    if (!file)
        return back;
    if (file->GetAbilities() & Sap::FileHeaderless) {
        PluginPtr<Sap::Format> format(chosen.Clone());
        format->SetRate(rate);
        if (file->OpenRead(path.c_str(), format.get()) != 0)
            return back;
    } else {
        file.reset(OpenAudioFileWithoutLists(path.c_str(), true));
        if (!file)
            return back;
    }
    PluginPtr<Sap::Format> read(file->GetFormat());
    back.channels = read->GetChannels();
    back.rate = read->GetRate();
    back.frames = file->GetLength();
    return back;
}

// The dialog's attributes box: the buddy of its label "音质：".
QComboBox* AttributesBox(QFileDialog& dialog)
{
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text().contains(QString::fromUtf8("音质")))
            return qobject_cast<QComboBox*>(label->buddy());
    return nullptr;
}

} // namespace

// Every writable type, chosen in the dialog for a mono and a stereo sound of 8, 44.1 and 96 kHz: the 音质 box offers
// one of the type's formats, and the save either writes the file in that format (converted to its channels and
// rate) or says in a box why it cannot, writing nothing and leaving the window as it was.
TEST(SaveAsDialog, EveryTypeWritesTheChosenFormatOrSaysWhy)
{
    ShellTest::MainProgram program;
    SaveFormatList& list = *GetSaveFormatList();
    ASSERT_GE(list.Count(), 10);
    for (const int channels : {1, 2}) {
        for (const int rate : {8000, 44100, 96000}) {
            const std::string sounds =
                SxTest::ScratchPath("every-" + std::to_string(channels) + "-" + std::to_string(rate));
            fs::create_directories(sounds);
            const std::string original = sounds + "/sound.wav";
            // 50 ms; the highest rate in 24 bits, as a recording of it would be.
            ASSERT_TRUE(SxTest::Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
                                      (rate == 96000 ? "24" : "16") + " '" + original +
                                      "' synth 0.05 sine 300 sine 700 vol 0.5"));
            const int64_t soundFrames = rate / 20;
            for (int type = 0; type < list.Count(); ++type) {
                const std::string what = list.GetTypeNames()[type] + ", " + std::to_string(channels) + " channel(s), " +
                                         std::to_string(rate) + " Hz";
                SCOPED_TRACE(what);
                const std::string folder = sounds + "/" + std::to_string(type);
                fs::create_directories(folder);
                TWaveView* view = program.form->OpenFileWindow(original);
                ASSERT_NE(view, nullptr);
                const QString title = view->windowTitle();
                SaveBoxes boxes;
                int attribute = -1;
                PluginPtr<Sap::Format> chosen;
                bool stayed = false;
                SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
                    // The user picks the type from the type box, types a bare name and clicks 保存.
                    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                    types->setCurrentIndex(type);
                    emit types->activated(type);
                    QComboBox* attributes = AttributesBox(dialog);
                    attribute = attributes ? attributes->currentIndex() : -1;
                    if (Sap::Format* format = attribute >= 0 ? list.GetFormat(type, attribute) : nullptr)
                        chosen.reset(format->Clone());
                    dialog.selectFile(QString::fromStdString(folder + "/out"));
                    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                    QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
                    stayed = dialog.isVisible();
                    if (stayed)
                        dialog.reject();
                });
                program.form->FileSaveAsExecute();
                EXPECT_GE(attribute, 0) << "the 音质 box offers none of the type's formats";
                EXPECT_FALSE(stayed) << boxes.Errors();
                const std::string written = folder + "/out." + list.GetExtension(type);
                // Every type takes a sound of a standard rate, converted where its formats differ.
                if (rate != 96000) {
                    EXPECT_TRUE(fs::exists(written)) << boxes.Errors();
                }
                if (fs::exists(written)) {
                    ASSERT_NE(chosen, nullptr);
                    EXPECT_EQ(boxes.Errors(), "");
                    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
                    // A format of any rate takes the sound's.
                    const int expectedRate = (chosen->GetFlags() & Sap::FormatAnyRate) ? rate : chosen->GetRate();
                    const ReadBack back = ReadWritten(written, list, type, *chosen, expectedRate);
                    EXPECT_EQ(back.channels, chosen->GetChannels());
                    const SoxReading* sox = SoxReadingOf(list.GetExtension(type));
                    EXPECT_NEAR(back.rate, expectedRate, sox ? sox->rateSlack * expectedRate / 10000 : 0);
                    // The file holds floor(rate x frames / the sound's rate) frames.
                    const int64_t frames = soundFrames * expectedRate / rate;
                    EXPECT_GE(back.frames, frames);
                    EXPECT_LE(back.frames, frames + (sox ? sox->extraFrames : 0));
                    EXPECT_EQ(view->windowTitle().toStdString(), fs::path(written).filename().string());
                    EXPECT_EQ(view->Sound().GetChannels(), chosen->GetChannels());
                    EXPECT_EQ(view->Sound().GetRate(), expectedRate);
                } else {
                    // Not written: a box said why, and nothing else was written or changed.
                    EXPECT_NE(boxes.Errors(), "") << "nothing written and nothing said";
                    EXPECT_TRUE(fs::is_empty(folder));
                    EXPECT_EQ(view->windowTitle(), title);
                    EXPECT_EQ(view->Sound().GetFileName(), original);
                }
                program.form->DeleteSoundWindow(view);
            }
        }
    }
}

namespace {

// Clicks the button through the window system, as a user does.
void PressAsAUser(QWidget* button)
{
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

// The whole texts of the boxes answered.
using Asked = std::shared_ptr<std::vector<std::string>>;

// Once the program's box that shows the text is the modal window, keeps its whole text and clicks its button of
// that caption. Runs from whatever modal loop runs.
Asked AnswerBox(const std::string& text, const char* caption)
{
    auto asked = std::make_shared<std::vector<std::string>>();
    SxTest::PollUntil([text, caption, asked] {
        auto* box = qobject_cast<TForm*>(QApplication::activeModalWidget());
        if (!box || box->ModalResult() != 0)
            return false;
        const QLabel* shown = nullptr;
        for (const QLabel* label : box->findChildren<QLabel*>())
            if (label->text().toStdString().find(text) != std::string::npos)
                shown = label;
        if (!shown)
            return false;
        asked->push_back(shown->text().toStdString());
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(caption))
                PressAsAUser(button);
        return true;
    });
    return asked;
}

// The text of a panel of the main window's status bars: 0..3 the top bar, 4..6 the bottom one.
std::string StatusPanel(TMainForm& form, int panel)
{
    auto* bar = form.findChild<TStatusBar*>(QString::fromLatin1(panel < 4 ? "StatusTop" : "StatusBottom"));
    return bar ? bar->PanelText(panel < 4 ? panel : panel - 4).toStdString() : std::string("no status bar");
}

// What sox reads in a file: channels, rate and frames. A VOX file holds no header: sox reads it as VOX at the rate
// it was written in.
ReadBack SoxReads(const std::string& path, const std::string& extension, int rate)
{
    const std::string input =
        extension == "vox" ? "-t vox -r " + std::to_string(rate) + " -c 1 " + SxTest::Quote(path) : SxTest::Quote(path);
    const std::string report = SxTest::Output("(sox -V3 " + input + " -n stat 2>&1)");
    ReadBack back;
    back.channels = static_cast<int>(ReportNumber(report, "Channels"));
    back.rate = static_cast<int>(ReportNumber(report, "Sample Rate"));
    const int64_t samples = ReportNumber(report, "Samples read:");
    back.frames = back.channels > 0 && samples >= 0 ? samples / back.channels : -1;
    return back;
}

} // namespace

// A stereo sound saved in a mono type, over its own file or under another name, and the question whether the window
// takes what was written answered 是 or 否. After 否 the window keeps the stereo sound, its name and its format; when
// its own file now holds the mono one (or the sound had edits that only the other file holds), no file holds what
// the window shows: the sound is modified, closing it asks, and the status bar describes the sound. 是 takes the
// mono file, unmodified; an unedited sound saved elsewhere is still its own file's, and closes without a question.
TEST(SaveAsDialog, ASoundThatKeepsItsChannelsAfterASaveInAnotherFormatIsModifiedWhenNoFileHoldsIt)
{
    struct Case {
        const char* what;
        const char* extension; // the type chosen, by its extension; the sound's file has the same extension
        const char* attribute; // the format chosen in the 音质 box; null: the one the dialog offers
        const char* typed;     // the name typed: the sound's own, or another
        bool edited;           // the sound was changed before
        bool update;           // the answer to the question whether the window takes the file: 是 or 否
        bool modified;         // what the window says afterwards, and whether closing it asks
    };
    const Case cases[] = {
        {"Wave mono over its own file, 否", "wav", "PCM signed 16 bit, 单声", "st44", false, false, true},
        {"VOX over its own file, 否", "vox", nullptr, "st44", false, false, true},
        {"SDS over its own file, 否", "sds", nullptr, "st44", false, false, true},
        {"SMP over its own file, 否", "smp", nullptr, "st44", false, false, true},
        {"Wave mono over its own file, 是", "wav", "PCM signed 16 bit, 单声", "st44", false, true, false},
        {"Wave mono under another name, 否", "wav", "PCM signed 16 bit, 单声", "other", false, false, false},
        {"an edited sound under another name, 否", "wav", "PCM signed 16 bit, 单声", "other", true, false, true},
    };
    ShellTest::MainProgram program;
    program.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    SaveFormatList& list = *GetSaveFormatList();
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int type = -1;
        for (int t = 0; t < list.Count() && type < 0; ++t)
            if (list.GetExtension(t) == c.extension)
                type = t;
        ASSERT_GE(type, 0) << "no type writes ." << c.extension;
        // Half a second of a stereo sound at 44.1 kHz in a Wave file, named as a file of the type: the program reads
        // a file by what it holds.
        const std::string folder = SxTest::ScratchPath("own-" + std::to_string(++run));
        fs::create_directories(folder);
        const std::string own = folder + "/st44." + c.extension;
        ASSERT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 -t wav " + SxTest::Quote(own) +
                                  " synth 0.5 sine 300 sine 700 vol 0.5"));
        TWaveView* view = program.Open(own);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->Sound().GetChannels(), 2);
        if (c.edited)
            view->Sound().SetModified(true);
        const std::string title = view->windowTitle().toStdString();
        const std::string written = folder + "/" + c.typed + "." + c.extension;
        const bool over = fs::exists(written);
        const std::string stereo = written != own ? ShellTest::SoxSamples(own) : std::string();

        PluginPtr<Sap::Format> chosen;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_TRUE(ShellTest::WaitForFocusIn(dialog));
            auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            types->setCurrentIndex(type);
            emit types->activated(type);
            QComboBox* attributes = AttributesBox(dialog);
            if (attributes && c.attribute)
                attributes->setCurrentIndex(attributes->findText(QString::fromUtf8(c.attribute)));
            if (!attributes || attributes->currentIndex() < 0) {
                ADD_FAILURE() << "the 音质 box offers no " << (c.attribute ? c.attribute : "format");
                dialog.reject();
                return;
            }
            chosen.reset(list.GetFormat(type, attributes->currentIndex())->Clone());
            // Qt's dialog asks before a file is replaced: 是.
            if (over)
                SxTest::AnswerModal<QMessageBox>([](QMessageBox& box) { PressAsAUser(box.button(QMessageBox::Yes)); });
            TypeName(dialog, c.typed);
        });
        const Asked asked = AnswerBox(InterfaceText(Text::UpdateWindowQuestion), c.update ? "是" : "否");
        ASSERT_TRUE(program.Action("FileSaveAs")->Execute());
        ASSERT_NE(chosen, nullptr);
        ASSERT_EQ(asked->size(), 1u) << "the window was not asked whether to take the file";

        // sox reads the written file in the chosen format, converted to one channel; the sound's own file is
        // still the stereo one when the other name was written.
        const int rate = (chosen->GetFlags() & Sap::FormatAnyRate) ? 44100 : chosen->GetRate();
        const ReadBack back = SoxReads(written, c.extension, rate);
        EXPECT_EQ(back.channels, 1);
        const SoxReading* sox = SoxReadingOf(c.extension);
        EXPECT_NEAR(back.rate, rate, sox ? sox->rateSlack * rate / 10000 : 0);
        EXPECT_EQ(back.frames, 22050 * static_cast<int64_t>(rate) / 44100);
        if (written != own) {
            EXPECT_EQ(ShellTest::SoxSamples(own), stereo);
        }

        const bool kept = !c.update;
        EXPECT_EQ(view->Sound().GetChannels(), kept ? 2 : 1);
        EXPECT_EQ(view->Sound().IsModified(), c.modified);
        EXPECT_EQ(view->windowTitle().toStdString(), kept ? title : fs::path(written).filename().string());
        EXPECT_EQ(fs::canonical(view->Sound().GetFileName()), fs::canonical(kept ? own : written));
        // The status bar tells what the window holds: the stereo sound and its own format, or the file it took.
        EXPECT_EQ(StatusPanel(*program.form, 4), InterfaceText(c.modified ? Text::Modified : Text::Unmodified));
        EXPECT_EQ(StatusPanel(*program.form, 0), InterfaceText(kept ? Text::Stereo : Text::Mono));
        const std::string format = StatusPanel(*program.form, 6);
        if (kept) {
            EXPECT_NE(format.find("44100 Hz"), std::string::npos) << format;
            EXPECT_NE(format.find("立体声"), std::string::npos) << format;
        }
        EXPECT_EQ(format.find(kept ? "单声" : "立体声"), std::string::npos) << format;

        // Ctrl+F4: a modified sound asks first (取消 keeps the window); any other closes at once.
        ScriptedMessageSink closing;
        closing.DefaultAnswer = mrCancel;
        program.form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
        program.form->UpdateActions();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_F4, Qt::ControlModifier);
        // A window closes a moment after its frame agreed; one whose question was cancelled stays.
        if (!c.modified) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return program.form->SoundWindows().empty(); }, 30000));
        }
        const bool open = !program.form->SoundWindows().empty();
        EXPECT_EQ(open, c.modified);
        EXPECT_EQ(closing.Shown.size(), c.modified ? 1u : 0u);
        if (c.modified && !closing.Shown.empty()) {
            const std::string question = closing.Shown.front().Text;
            EXPECT_NE(question.find(fs::path(own).filename().string()), std::string::npos) << question;
            EXPECT_NE(question.find(InterfaceText(Text::SaveChangesQuestion)), std::string::npos) << question;
        }
        if (open)
            program.form->DeleteSoundWindow(view);
    }
}

namespace {

// The dialog's name box.
QLineEdit* NameBox(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The list of completions the name box offers.
QAbstractItemView* Completions(QFileDialog& dialog)
{
    QLineEdit* name = NameBox(dialog);
    return name && name->completer() ? name->completer()->popup() : nullptr;
}

// Types the text into the dialog's window as a keyboard would and presses Enter; with `replace` the name box's text
// is selected first, otherwise the keys go to the box as it stands.
void TypeAndEnter(QFileDialog& dialog, const std::string& text, bool replace)
{
    QWindow* window = dialog.windowHandle();
    if (replace)
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const char c : text)
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
}

// The dialog as a step left it.
struct DialogState {
    bool open = false;
    std::string folder; // the folder the list shows
    std::string name;   // the name box's text
    std::string selected;
};
DialogState StateOf(QFileDialog& dialog)
{
    DialogState state;
    state.open = dialog.isVisible();
    state.folder = fs::weakly_canonical(dialog.directory().absolutePath().toStdString()).string();
    if (QLineEdit* name = NameBox(dialog)) {
        state.name = name->text().toStdString();
        state.selected = name->selectedText().toStdString();
    }
    return state;
}

} // namespace

// A folder's path typed into the Save As dialog's name box and Enter moves the list to that folder, and the name box
// gets the sound's name back, selected, so that what is typed next replaces it: folder after folder, absolute or
// relative to the folder shown, and then a name, the file is written where the list shows. A name that cannot be
// written (a folder inside a plain file) is told in a box and the dialog stays, the name as typed; nothing is written
// and the window keeps its sound's name.
TEST(SaveAsDialog, ATypedFolderPathMovesTheListAndGivesTheNameBack)
{
    struct Step {
        std::string typed;  // "@" at its start stands for the test's folder
        const char* folder; // where the list shows afterwards, under the test's folder; null: the dialog has closed
    };
    struct Case {
        const char* what;
        std::vector<Step> steps; // each typed and Enter, the first over the selected name
        const char* written;     // the file written, under the test's folder; null: nothing is
    };
    const Case cases[] = {
        {"two absolute folder paths one after the other, then a name",
         {{"@/A", "A"}, {"@/B", "B"}, {"take", nullptr}},
         "B/take.wav"},
        {"a folder path relative to the folder shown, then a name",
         {{"sub", "sound/sub"}, {"take", nullptr}},
         "sound/sub/take.wav"},
        {"a folder path, then a name in a folder inside a plain file",
         {{"@/A", "A"}, {"@/plain.txt/take", "A"}},
         nullptr},
    };
    ShellTest::MainProgram program;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = fs::weakly_canonical(SxTest::ScratchPath("folders-" + std::to_string(++run))).string();
        for (const char* folder : {"sound/sub", "A", "B"})
            fs::create_directories(root + "/" + folder);
        {
            std::ofstream(root + "/plain.txt") << "not a folder\n";
        }
        const std::string own = root + "/sound/st44.wav";
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 2 -b 16 " + SxTest::Quote(own) + " synth 0.5 sine 300 sine 700"));
        TWaveView* view = program.Open(own);
        ASSERT_NE(view, nullptr);
        const bool fails = c.written == nullptr;
        ScriptedMessageSink boxes;
        std::vector<DialogState> states;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_TRUE(ShellTest::WaitForFocusIn(dialog));
            for (const Step& step : c.steps) {
                const std::string typed = step.typed[0] == '@' ? root + step.typed.substr(1) : step.typed;
                TypeAndEnter(dialog, typed, &step == &c.steps.front());
                states.push_back(StateOf(dialog));
                if (!dialog.isVisible())
                    return;
            }
            dialog.reject();
        });
        ASSERT_TRUE(program.Action("FileSaveAs")->Execute());
        EXPECT_EQ(states.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size() && i < states.size(); ++i) {
            SCOPED_TRACE("after " + c.steps[i].typed);
            const DialogState& state = states[i];
            if (!c.steps[i].folder) {
                EXPECT_FALSE(state.open);
                continue;
            }
            EXPECT_TRUE(state.open);
            EXPECT_EQ(state.folder, root + "/" + c.steps[i].folder);
            const bool refused = fails && i + 1 == c.steps.size();
            if (refused) {
                // The name stays as it was typed, so that it can be mended.
                EXPECT_EQ(state.name, root + c.steps[i].typed.substr(1));
            } else {
                EXPECT_EQ(state.name, "st44");
                EXPECT_EQ(state.selected, "st44");
            }
        }
        if (c.written) {
            const std::string written = root + "/" + c.written;
            EXPECT_EQ(ShellTest::SoxSamples(written), ShellTest::SoxSamples(own));
            EXPECT_EQ(view->Sound().GetFileName(), written);
            EXPECT_TRUE(boxes.Shown.empty()) << boxes.Shown.front().Text;
        } else {
            EXPECT_EQ(boxes.Shown.size(), 1u) << "no box told why the name cannot be saved";
            const std::string error = boxes.Shown.empty() ? std::string() : boxes.Shown.front().Text;
            EXPECT_NE(error.find(root + "/plain.txt/take"), std::string::npos) << error;
            EXPECT_NE(error.find(StatusText(Serr::StatusCannotCreate)), std::string::npos) << error;
            EXPECT_EQ(view->Sound().GetFileName(), own);
            EXPECT_EQ(view->windowTitle().toStdString(), "st44.wav");
        }
        // Nothing else was written anywhere under the test's folder.
        int files = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.written ? 3 : 2);
        program.form->DeleteSoundWindow(view);
    }
}

// The list of completions that the name box shows while a folder's path is typed goes with the Enter that moves the
// list to that folder, in the Open dialog and in Save As alike, and stays away once the folder is listed.
TEST(SaveAsDialog, TheCompletionListGoesWithTheEnterThatMovesToATypedFolder)
{
    struct Case {
        const char* what;
        bool save;
    };
    const Case cases[] = {{"Open", false}, {"Save As", true}};
    ShellTest::MainProgram program;
    program.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root =
            fs::weakly_canonical(SxTest::ScratchPath("completions-" + std::to_string(++run))).string();
        // Two folders whose names begin alike, so that the list offers both while the path is typed; the one typed is
        // empty.
        for (const char* folder : {"empty", "empty-too"})
            fs::create_directories(root + "/" + folder);
        const std::string own = root + "/st44.wav";
        ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(own) + " synth 0.2 sine 300"));
        TWaveView* view = program.Open(own);
        ASSERT_NE(view, nullptr);
        bool offered = false;
        bool shownAfter = true;
        bool listedAfter = false;
        DialogState state;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_TRUE(ShellTest::WaitForFocusIn(dialog));
            QPointer<QAbstractItemView> completions = Completions(dialog);
            auto* files = dialog.findChild<QFileSystemModel*>();
            if (!completions || !files) {
                ADD_FAILURE() << "the dialog has no completion list or no file list";
                dialog.reject();
                return;
            }
            QWindow* window = dialog.windowHandle();
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            for (const char ch : root + "/empty")
                QTest::keyClick(window, ch);
            // The folder's names are read in the background; the list shows once they are there.
            offered = QTest::qWaitFor([&] { return completions->isVisible(); }, 30000);
            QTest::keyClick(window, Qt::Key_Return);
            // Once the folder the list moved to is read, the completion list has had its chance to come back.
            const QString folder = QString::fromStdString(root + "/empty");
            listedAfter = QTest::qWaitFor(
                [&] {
                    const QModelIndex index = files->index(folder);
                    return index.isValid() && !files->canFetchMore(index);
                },
                30000);
            QCoreApplication::processEvents();
            shownAfter = completions && completions->isVisible();
            state = StateOf(dialog);
            dialog.reject();
        });
        if (c.save)
            ASSERT_TRUE(program.Action("FileSaveAs")->Execute());
        else
            QTest::keyClick(program.form.get(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(offered) << "the dialog offered no completions";
        EXPECT_TRUE(listedAfter);
        EXPECT_EQ(state.folder, root + "/empty");
        EXPECT_FALSE(shownAfter) << "the completion list stayed over the dialog";
        EXPECT_EQ(state.name, c.save ? "st44" : "");
        program.form->DeleteSoundWindow(view);
    }
}
