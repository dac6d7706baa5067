// The file-format options and the question for the format of an unrecognised file, with the built-in module and a
// real format plug-in: an association added through the dialog opens a headerless file sox wrote with exactly its
// samples, the precedence rows switch and order the modules (unchecking the built-in one stops WAV recognition),
// Cancel keeps the precedence while a removed association stays removed, and a file of random bytes brings up the
// format dialog, whose dump equals Python's formatting of the first 128 bytes and whose choice is preselected the
// next time; a quiet opening never asks.
#include "components/Bitton.h"
#include "components/FrameFormatSelect.h"
#include "components/FrameRawFormat.h"
#include "components/NumEdit.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "formats/AudioManager.h"
#include "formats/FileFormatAsk.h"
#include "formats/SaveFormatList.h"
#include "pages/formats/FormAssociateFormat.h"
#include "platform/ui/Dialogs.h"
#include "plugins/PluginManager.h"
#include "shell/ShellTexts.h"
#include "shell/options/FormFileFormats.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/dialogs/FormFileFormat.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file through stream iterators. A file that cannot be opened gives an empty
// string, not an error, so a caller comparing its samples sees a difference in length.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the caller opens it. Earlier contents are replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes of a fixed pseudo-random sequence: no type's signature, the same on every run.
std::string RandomBytes(size_t count, unsigned seed)
{
    // The C++ standard fixes the output of mt19937 for a given seed, so the bytes are equal with
    // every standard library. The distribution classes give no such promise, which is why the low
    // byte is taken directly.
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes)
        b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// The dump as Python formats the file's first 128 bytes.
std::string PythonDump(const std::string& path)
{
    // An independent version of the dump to compare with. For 20 bytes the offsets are 0, 8 and
    // 16: three lines, the last with 4 values, three blanks for each of the 4 empty places, and
    // the characters padded to 8.
    const std::string script = SxTest::ScratchPath("dump.py");
    std::ofstream(script) << "import sys\n"
                             "data = open(sys.argv[1], 'rb').read(128)\n"
                             "lines = []\n"
                             "for at in range(0, len(data), 8):\n"
                             "    part = data[at:at + 8]\n"
                             "    line = '%03d: ' % at\n"
                             "    for i in range(8):\n"
                             "        line += ('%02X ' % part[i]) if i < len(part) else '   '\n"
                             "        if i in (3, 7):\n"
                             "            line += ' '\n"
                             "    line += ''.join(chr(b) if 0x20 <= b <= 0x7E else '.' for b in part).ljust(8)\n"
                             "    lines.append(line)\n"
                             "sys.stdout.write('\\n'.join(lines))\n";
    // The script puts line breaks only between lines and none at the end, so its output can be
    // compared with the dialog's text as it is.
    return SxTest::Output("python3 " + SxTest::Quote(script) + " " + SxTest::Quote(path));
}

// Chooses in the frame the built-in raw type's 16-bit signed little-endian mono samples without header, at a rate.
void ChooseRaw16Mono(TRawFormatFrame& frame, int rate)
{
    // Searches the frame's tables instead of using fixed positions. The index t is the row in the
    // type box and i the row in that type's attributes box, so the type has to be chosen first: i
    // means nothing under another type.
    const std::vector<RawTable>& tables = frame.Tables();
    for (size_t t = 0; t < tables.size(); ++t) {
        for (int i = 0; i < tables[t].formats->count; ++i) {
            // The raw type's default formats are its 16-bit signed little-endian ones.
            Sap::Format* f = tables[t].formats->Get(i);
            // Empty entries are skipped. The module name keeps out a plug-in's type of the same
            // name, and the channel count picks mono from the default formats.
            if (f && std::string(f->moduleName) == BuiltinModuleName && std::string(f->GetTypeName()) == "Raw" &&
                (f->GetFlags() & Sap::FormatDefault) && f->GetChannels() == 1) {
                frame.Type->setCurrentIndex(static_cast<int>(t));
                frame.TypeChange();
                frame.Attributes->setCurrentIndex(i);
                frame.AttributesChange();
                // The rate is set last, so whatever the two change handlers leave in the box, the
                // caller's rate stands.
                frame.Rate->SetValue(rate);
                return;
            }
        }
    }
    // This records a failure without stopping the caller, which goes on to press OK. A modal
    // dialog therefore still closes and the test does not hang in it.
    ADD_FAILURE() << "no 16-bit mono raw format";
}

// Arms the association dialog: the extension typed, the format chosen, OK.
void AnswerAssociation(const std::string& extension, int rate)
{
    // The answer runs later, when the dialog opens, so extension and rate are captured by value:
    // by then this function has returned. Call it before the action that opens the dialog, since
    // that action blocks until the dialog is closed.
    SxTest::AnswerModal<TAssociateFormatForm>([extension, rate](TAssociateFormatForm& dialog) {
        // When an existing association is edited the extension field is disabled, and its text is
        // left alone.
        if (dialog.Type->isEnabled())
            dialog.Type->setText(QString::fromStdString(extension));
        ChooseRaw16Mono(*qobject_cast<TRawFormatFrame*>(dialog.Format), rate);
        dialog.ButtonOk->click();
    });
}

// The frames of an open file as 16-bit samples: the program reads a 16-bit sample s as s / 32767.
std::vector<int16_t> Samples(Sap::AudioFile& file)
{
    // One float for each unit of length is enough for a mono file only. Both callers pass a file
    // opened with a one-channel format; more channels would need a larger buffer.
    std::vector<float> frames(static_cast<size_t>(file.GetLength()));
    EXPECT_EQ(file.Read(frames.data(), static_cast<int>(frames.size())), static_cast<int>(frames.size()));
    // Rounding, not truncation, undoes the division: the float nearest to s / 32767, multiplied
    // back, can land just under s. The error is far below one half, so lround gives s again.
    std::vector<int16_t> samples;
    for (float f : frames)
        samples.push_back(static_cast<int16_t>(std::lround(f * 32767.0)));
    return samples;
}

// The reference for Samples, taken from the raw bytes: 34 12 gives 0x1234 = 4660, and FF FF gives
// -1. The uint8_t casts keep a byte of 0x80 or more from being sign-extended over the other one.
std::vector<int16_t> LittleEndian16(const std::string& bytes)
{
    std::vector<int16_t> samples;
    // Testing i + 1 against the size drops an odd last byte and also works for an empty string,
    // where size() - 1 would wrap round to a huge number.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return samples;
}

// A picture of a window for a person to look at, beside the test program.
void Shot(QWidget& window, const char* name)
{
    // grab() renders the widget into a pixmap even if it is not on the screen. The suffix of the
    // name selects the picture format.
    EXPECT_TRUE(window.grab().save(QString::fromUtf8(SX_SHOT_FOLDER) + "/" + name));
}

// Turns the outcome of an opening into one status code, so success and refusal are checked alike.
// The file is held only by the local pointer and is not kept. With quiet false, the opening may
// bring up the format dialog.
int StatusOfOpening(const std::string& path, bool quiet)
{
    try {
        PluginPtr<Sap::AudioFile> file(OpenAudioFileWithoutLists(path.c_str(), quiet));
        return Serr::StatusOk;
    } catch (const Serr::Exception& e) {
        return e.code;
    }
}

// Gives each test an empty settings store and a private program folder holding one format plug-in
// beside the built-in module. Tests share process-wide state, the options, the asker and the Save
// As list, so TearDown puts that back while the manager still exists.
class FileFormats : public testing::Test {
protected:
    void SetUp() override
    {
        // The store is emptied before the manager is built, because the manager takes its
        // precedence from there; entries left by an earlier test would change the order.
        Registry::DeleteKey(Registry::OpenKey(SXRegistry::VendorKey, false));
        fs::create_directories(base + "File");
        // The plug-in has to be in place before the next line, as the manager loads the modules
        // while it is constructed.
        fs::copy_file(SX_FORMAT_MODULE, base + "File/Plain.pis");
        manager = std::make_unique<AudioManager>(true, base);
        // The built-in module and Plain. If this fails, the test body is skipped, so the tests can
        // rely on both being there.
        ASSERT_EQ(manager->Count(), 2);
    }
    void TearDown() override
    {
        // The asker is a local object of the test that installs it and no longer exists here, so
        // the pointer must not stay registered.
        SetFileFormatAsker(nullptr);
        Options = SXOptions{};
        // The Save As list points into the modules of the manager it was built over, as in the program: it goes
        // before the manager.
        GetSaveFormatList(true);
    }

    // The precedence rows: module name, with " (off)" when unchecked.
    static std::vector<std::string> Rows(const TFileFormatsForm& form)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < form.PrecedenceList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = form.PrecedenceList->topLevelItem(i);
            rows.push_back(item->text(0).toStdString() + (item->checkState(0) == Qt::Checked ? "" : " (off)"));
        }
        return rows;
    }
    // The manager's own order, written in the same form as Rows. One expected list can thus be
    // held against what the dialog shows and what the program uses.
    std::vector<std::string> Order() const
    {
        std::vector<std::string> names;
        for (const AudioManager::Precedence& p : manager->precedence)
            names.push_back(manager->Get(p.module)->name + (p.enabled ? "" : " (off)"));
        return names;
    }

    // A folder of its own per test: a module still mapped must never be overwritten.
    std::string base = SxTest::ScratchPath("app") + "/";
    // Held by pointer so that a test can destroy it and build another over the same folder, as a
    // restart of the program would.
    std::unique_ptr<AudioManager> manager;
    // Takes the place of the message boxes: it records each one shown and gives the answers a test
    // has put in beforehand.
    ScriptedMessageSink boxes;
};

} // namespace

TEST_F(FileFormats, AnAssociationAddedThroughTheDialogOpensAHeaderlessFileWithSoxsSamples)
{
    const std::string path = SxTest::ScratchPath("t.xyz");
    // One second at 8000 mono samples of 2 bytes: 16000 bytes with no header, so nothing in the
    // file tells its format.
    ASSERT_TRUE(
        SxTest::Shell("sox -n -t raw -r 8000 -b 16 -e signed -c 1 " + SxTest::Quote(path) + " synth 1 sine 440"));
    EXPECT_EQ(StatusOfOpening(path, true), Serr::StatusTypeNotSupported) << "nothing knows it yet";

    // An association naming a module that is not loaded is neither listed nor used.
    SettingsFile::PlantText({kAssociationsKey, "gone"}, "Module", "Nowhere");
    SettingsFile::PlantText({kAssociationsKey, "gone"}, "Type", "Raw");
    const std::string gone = SxTest::ScratchPath("t.gone");
    // The same sound under another extension, so a refusal can only come from how the association
    // is handled.
    fs::copy_file(path, gone);
    EXPECT_EQ(StatusOfOpening(gone, true), Serr::StatusTypeNotSupported);

    TFileFormatsForm form(nullptr, *manager);
    EXPECT_EQ(form.Pages->currentIndex(), 0) << "the association page comes first";
    // The list is empty although the store holds the planted entry.
    EXPECT_EQ(form.CustomList->topLevelItemCount(), 0);
    // Editing needs a current row. Adding an association makes its row the current one, which
    // enables the action further down.
    EXPECT_FALSE(form.EditAction->isEnabled());
    AnswerAssociation("xyz", 8000);
    form.AddAction->Execute();
    ASSERT_EQ(form.CustomList->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = form.CustomList->topLevelItem(0);
    EXPECT_EQ(row->text(0), "xyz");
    EXPECT_EQ(row->text(1).toStdString(), BuiltinModuleName);
    EXPECT_EQ(row->text(2), "Raw");
    EXPECT_EQ(row->text(3), "8000");
    EXPECT_FALSE(row->text(4).isEmpty());
    EXPECT_EQ(form.CustomList->currentItem(), row);
    Shot(form, "FileFormatsAssociations.png");
    EXPECT_TRUE(form.EditAction->isEnabled());

    // OK has not been pressed in the dialog: an added association is stored and takes effect at
    // once.
    PluginPtr<Sap::AudioFile> file(OpenAudioFileWithoutLists(path.c_str(), true));
    ASSERT_TRUE(file);
    PluginPtr<Sap::Format> format(file->GetFormat());
    EXPECT_EQ(format->GetRate(), 8000);
    EXPECT_EQ(format->GetChannels(), 1);
    EXPECT_EQ(Samples(*file), LittleEndian16(Bytes(path)));

    // The same extension in other letters is the same association: found, and listed once after a new dialog.
    const std::string upper = SxTest::ScratchPath("T2.XYZ");
    fs::copy_file(path, upper);
    EXPECT_EQ(StatusOfOpening(upper, true), Serr::StatusOk);
    // The second dialog fills its list from the store, not from the first dialog, so it shows what
    // was really written.
    TFileFormatsForm again(nullptr, *manager);
    EXPECT_EQ(again.CustomList->topLevelItemCount(), 1);
    EXPECT_EQ(again.CustomList->topLevelItem(0)->text(3), "8000");
}

TEST_F(FileFormats, AListedExtensionIsReplacedOnlyAfterAskingAndEditKeepsItsExtension)
{
    TFileFormatsForm form(nullptr, *manager);
    AnswerAssociation("xyz", 8000);
    form.AddAction->Execute();

    // The order matters: after No the first rate must still be there, and Yes then replaces it.
    // The other way round, the No round would start from 11025 and could not show that nothing was
    // written.
    struct Case {
        TModalResult answer;
        const char* rate; // the rate stored and listed afterwards
    } cases[] = {{mrNo, "8000"}, {mrYes, "11025"}};
    for (const Case& c : cases) {
        // Emptied each round, so that entry 0 is this round's question.
        boxes.Shown.clear();
        boxes.Answers = {c.answer};
        AnswerAssociation("XYZ", 11025);
        form.AddAction->Execute();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        // The question shows the extension as it was typed, while the list and the store keep the
        // one entry named xyz.
        EXPECT_EQ(boxes.Shown[0].Text, "XYZ\n关联已经存在，需要替换它吗？");
        ASSERT_EQ(form.CustomList->topLevelItemCount(), 1);
        EXPECT_EQ(form.CustomList->topLevelItem(0)->text(3), c.rate);
        // The default of 0 matches neither rate, so a missing value cannot pass for a stored one.
        EXPECT_EQ(std::to_string(SXRegistry(kAssociationsKey, "xyz").ReadInteger("Rate", 0)), c.rate);
    }

    // Edit: the extension is shown and cannot be changed; the new choice is stored under it.
    SxTest::AnswerModal<TAssociateFormatForm>([](TAssociateFormatForm& dialog) {
        EXPECT_FALSE(dialog.Type->isEnabled());
        EXPECT_EQ(dialog.Type->text(), "xyz");
        // The dialog opens with the rate that the Yes round stored.
        EXPECT_EQ(qobject_cast<TRawFormatFrame*>(dialog.Format)->Rate->currentText(), "11025");
        ChooseRaw16Mono(*qobject_cast<TRawFormatFrame*>(dialog.Format), 22050);
        dialog.ButtonOk->click();
    });
    form.EditAction->Execute();
    EXPECT_EQ(form.CustomList->topLevelItem(0)->text(3), "22050");
    EXPECT_EQ(SXRegistry(kAssociationsKey, "xyz").ReadInteger("Rate", 0), 22050);
    EXPECT_EQ(AssociationNames(), std::vector<std::string>{"xyz"});
}

// An association the store refuses, added or edited: the user is told, the list shows what the store holds.
TEST_F(FileFormats, AnAssociationTheStoreRefusesIsToldAndNotListed)
{
    TFileFormatsForm form(nullptr, *manager);
    AnswerAssociation("xyz", 8000);
    form.AddAction->Execute();
    // Storing works before the refusal starts, so both messages counted below come from the
    // refused writes.
    ASSERT_TRUE(boxes.Shown.empty());
    {
        // Writes are refused until the end of this block. The checks after it therefore read the
        // store in its normal state.
        SettingsFile::RefusedWrites refused;
        AnswerAssociation("vox2", 8000);
        form.AddAction->Execute();
        SxTest::AnswerModal<TAssociateFormatForm>([](TAssociateFormatForm& dialog) {
            ChooseRaw16Mono(*qobject_cast<TRawFormatFrame*>(dialog.Format), 22050);
            dialog.ButtonOk->click();
        });
        // The refused addition made no row, so xyz is still current and is the association edited
        // here.
        form.EditAction->Execute();
    }
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Text, std::string("vox2\n") + kAssociationNotSavedText);
    EXPECT_EQ(boxes.Shown[1].Text, std::string("xyz\n") + kAssociationNotSavedText);
    EXPECT_EQ(boxes.Shown[1].Type, mtWarning);
    ASSERT_EQ(form.CustomList->topLevelItemCount(), 1);
    // The row keeps its old rate too: the list must not run ahead of the store.
    EXPECT_EQ(form.CustomList->topLevelItem(0)->text(3), "8000");
    EXPECT_EQ(SXRegistry(kAssociationsKey, "xyz").ReadInteger("Rate", 0), 8000);
    EXPECT_EQ(AssociationNames(), std::vector<std::string>{"xyz"});
}

TEST_F(FileFormats, UncheckingTheBuiltInModuleStopsWavRecognitionAndTheOrderIsKept)
{
    const std::string wav = SxTest::ScratchPath("tone.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(wav) + " synth 0.1 sine 300"));
    // Shows that the file is recognised while the built-in module is enabled, so the later refusal
    // is due to unchecking it.
    EXPECT_EQ(StatusOfOpening(wav, true), Serr::StatusOk);

    // Only armed here; it runs inside OptionFileFormatsExecute below, which returns once the
    // dialog is closed.
    SxTest::AnswerModal<TFileFormatsForm>([this](TFileFormatsForm& form) {
        EXPECT_EQ(Rows(form), (std::vector<std::string>{"Sonatrix*", "Plain"}));
        EXPECT_EQ(form.PrecedenceList->topLevelItem(1)->text(1), "Plain, Plain Raw");
        form.Pages->setCurrentIndex(1);
        Shot(form, "FileFormatsPrecedence.png");
        EXPECT_FALSE(form.UpAction->isEnabled()) << "the first row cannot go up";
        EXPECT_TRUE(form.DownAction->isEnabled());
        // Unchecked before it is moved, to see that the check mark travels with its row.
        form.PrecedenceList->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        form.DownAction->Execute();
        EXPECT_EQ(Rows(form), (std::vector<std::string>{"Plain", "Sonatrix* (off)"}));
        EXPECT_EQ(form.PrecedenceList->currentItem(), form.PrecedenceList->topLevelItem(1)) << "the moved row";
        EXPECT_FALSE(form.DownAction->isEnabled());
        // One step up and one down again must leave both the place and the missing check mark as
        // they were.
        form.UpAction->Execute();
        form.DownAction->Execute();
        EXPECT_EQ(Rows(form), (std::vector<std::string>{"Plain", "Sonatrix* (off)"}));
        form.ButtonOk->click();
    });
    OptionFileFormatsExecute(nullptr, *manager);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Plain", "Sonatrix* (off)"}));
    EXPECT_EQ(StatusOfOpening(wav, true), Serr::StatusTypeNotSupported);
    const auto stored = SettingsFile::Values({AudioManager::PrecedenceKey});
    // Each module has a value under its own name, 1 for enabled and 0 for disabled. The order is
    // proved by the new manager below.
    EXPECT_EQ(SettingsFile::Text({AudioManager::PrecedenceKey}, "Sonatrix*"), "0");
    EXPECT_EQ(SettingsFile::Text({AudioManager::PrecedenceKey}, "Plain"), "1");

    // A restart reads the same order.
    manager.reset();
    // The old manager is destroyed first, so the module is loaded afresh and the order can only
    // come from the store.
    manager = std::make_unique<AudioManager>(true, base);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Plain", "Sonatrix* (off)"}));
    EXPECT_EQ(StatusOfOpening(wav, true), Serr::StatusTypeNotSupported);
}

TEST_F(FileFormats, CancelKeepsThePrecedenceButARemovedAssociationStaysRemoved)
{
    {
        TFileFormatsForm form(nullptr, *manager);
        AnswerAssociation("xyz", 8000);
        form.AddAction->Execute();
        AnswerAssociation("vox2", 8000);
        form.AddAction->Execute();
        // OK writes the precedence even though no row was changed, which gives the stored state to
        // compare with after Cancel.
        form.ButtonOk->click();
    }
    const auto precedence = SettingsFile::Values({AudioManager::PrecedenceKey});
    // One entry for each module. Without this check, two empty results would also compare equal at
    // the end.
    ASSERT_EQ(precedence.size(), 2u);

    SxTest::AnswerModal<TFileFormatsForm>([](TFileFormatsForm& form) {
        ASSERT_EQ(form.CustomList->topLevelItemCount(), 2);
        form.CustomList->setCurrentItem(form.CustomList->topLevelItem(0));
        form.RemoveAction->Execute();
        EXPECT_EQ(form.CustomList->topLevelItemCount(), 1);
        // From here on the dialog changes things that Cancel has to discard: a check mark, the
        // order and a save option. The removal above was carried out at once.
        form.PrecedenceList->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        form.PrecedenceList->setCurrentItem(form.PrecedenceList->topLevelItem(1));
        form.UpAction->Execute();
        form.UseEverywhere->setChecked(true);
        form.ButtonCancel->click();
    });
    OptionFileFormatsExecute(nullptr, *manager);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Sonatrix*", "Plain"}));
    EXPECT_EQ(SettingsFile::Values({AudioManager::PrecedenceKey}), precedence);
    EXPECT_EQ(AssociationNames(), std::vector<std::string>{"vox2"});
    // The discarded option must have reached neither the running program nor the store.
    EXPECT_FALSE(Options.UseDefaultSave);
    EXPECT_EQ(SettingsFile::Values({"Options"}).count("UseDefaultSave"), 0u);
}

TEST_F(FileFormats, TheSavePageShowsAndStoresTheDefaultSaveOptions)
{
    // The two options start as the opposite of what is chosen in the dialog, so each has to change
    // for the checks to pass.
    Options.ForceDefaultSave = true;
    std::string type, attributes;
    SxTest::AnswerModal<TFileFormatsForm>([&](TFileFormatsForm& form) {
        EXPECT_TRUE(form.ForceDefault->isChecked());
        EXPECT_FALSE(form.UseEverywhere->isChecked());
        form.Pages->setCurrentIndex(2);
        form.UseEverywhere->setChecked(true);
        form.ForceDefault->setChecked(false);
        ASSERT_GT(form.Format->SaveType->count(), 1);
        // Not the first type in the list, so a box left at its first entry cannot pass for the
        // stored choice.
        form.Format->SaveType->setCurrentIndex(1);
        form.Format->SaveTypeChange();
        Shot(form, "FileFormatsSave.png");
        // The texts are copied out while the dialog is open; the checks after it has closed need
        // them.
        type = form.Format->SaveType->currentText().toStdString();
        attributes = form.Format->Attributes->currentText().toStdString();
        form.ButtonOk->click();
    });
    OptionFileFormatsExecute(nullptr, *manager);
    EXPECT_TRUE(Options.UseDefaultSave);
    EXPECT_FALSE(Options.ForceDefaultSave);
    EXPECT_EQ(Options.DefaultSaveType, type);
    EXPECT_EQ(Options.DefaultSaveAttributes, attributes);
    EXPECT_EQ(SettingsFile::Text({"Options"}, "DefaultSaveType"), type);
    EXPECT_EQ(SettingsFile::Text({"Options"}, "UseDefaultSave"), "1");

    // The next time the page shows the stored type and attributes.
    SxTest::AnswerModal<TFileFormatsForm>([&](TFileFormatsForm& form) {
        EXPECT_EQ(form.Format->SaveType->currentText().toStdString(), type);
        EXPECT_EQ(form.Format->Attributes->currentText().toStdString(), attributes);
        form.ButtonCancel->click();
    });
    OptionFileFormatsExecute(nullptr, *manager);
}

TEST_F(FileFormats, ARandomFileBringsUpTheFormatDialogWithPythonsDumpAndTheChoiceIsKept)
{
    // Lives on the stack, so it has to outlast each opening in this test that may ask; TearDown
    // unregisters it.
    DialogFileFormatAsker asker;
    SetFileFormatAsker(&asker);
    const std::string path = SxTest::ScratchPath("noise.bin");
    // More than the 128 bytes shown, so the dump has to stop before the end of the file.
    WriteBytes(path, RandomBytes(300, 145));

    // Filled in by the dialog's answer and checked after it. The starting values fail those
    // checks, so a dialog that never appears cannot go unnoticed.
    int heightBefore = 0, heightAfter = 0;
    std::string dump, clipboard;
    bool dataEnabledAfter = true;
    SxTest::AnswerModal<TFileFormatForm>([&, path](TFileFormatForm& form) {
        EXPECT_EQ(form.FileLabel->text().toStdString(), fs::path(path).filename().string());
        EXPECT_FALSE(form.Dump->isVisible());
        heightBefore = form.height();
        form.Data->click();
        form.Data->click(); // disabled: nothing more happens
        heightAfter = form.height();
        dataEnabledAfter = form.Data->isEnabled();
        EXPECT_TRUE(form.Dump->isVisible());
        // The dump is also put on the clipboard, and this must leave no selection and no moved
        // cursor behind.
        EXPECT_EQ(form.Dump->textCursor().position(), 0);
        EXPECT_FALSE(form.Dump->textCursor().hasSelection());
        dump = form.Dump->toPlainText().toStdString();
        clipboard = QApplication::clipboard()->text().toStdString();
        Shot(form, "FileFormat.png");
        ChooseRaw16Mono(*form.Format, 8000);
        form.ButtonOk->click();
    });
    PluginPtr<Sap::AudioFile> file(OpenAudioFileWithoutLists(path.c_str(), false));
    ASSERT_TRUE(file);
    // The window grows by 115 once; if the second click had counted, it would be 230.
    EXPECT_EQ(heightAfter, heightBefore + 115);
    EXPECT_FALSE(dataEnabledAfter);
    const std::string python = PythonDump(path);
    ASSERT_FALSE(python.empty());
    EXPECT_EQ(dump, python);
    EXPECT_EQ(clipboard, python);
    // 128 bytes at 8 a line make 16 lines, with 15 breaks between them and none after the last.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 15) << "16 lines";
    PluginPtr<Sap::Format> format(file->GetFormat());
    EXPECT_EQ(format->GetRate(), 8000);
    // The bytes were never meant as sound, yet read in the chosen format they must come out
    // unchanged: 300 bytes, 150 samples.
    EXPECT_EQ(Samples(*file), LittleEndian16(Bytes(path)));

    // The next unrecognised file starts from the same choice; a short file's dump ends in blank places; Cancel
    // ends the opening as cancelled.
    const std::string small = SxTest::ScratchPath("short.bin");
    WriteBytes(small, RandomBytes(20, 7));
    SxTest::AnswerModal<TFileFormatForm>([&](TFileFormatForm& form) {
        // A second frame set in the same way supplies the expected texts, so they need not be
        // spelled out here.
        TRawFormatFrame reference;
        ChooseRaw16Mono(reference, 8000);
        EXPECT_EQ(form.Format->Type->currentText(), reference.Type->currentText());
        EXPECT_EQ(form.Format->Attributes->currentText(), reference.Attributes->currentText());
        EXPECT_EQ(form.Format->Rate->currentText(), "8000");
        form.DataClick();
        dump = form.Dump->toPlainText().toStdString();
        form.ButtonCancel->click();
    });
    EXPECT_EQ(StatusOfOpening(small, false), Serr::StatusCancelled);
    EXPECT_EQ(dump, PythonDump(small));
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2) << "three lines";

    // Quiet: nobody is asked, and the file stays unknown.
    bool asked = false;
    // Keeps the test from hanging if a dialog does appear: a modal dialog runs its own event loop,
    // in which this timer fires, notes the dialog and cancels it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&asked] {
        if (auto* form = qobject_cast<TFileFormatForm*>(QApplication::activeModalWidget())) {
            asked = true;
            form->ButtonCancel->click();
        }
    });
    watch.start(1);
    EXPECT_EQ(StatusOfOpening(small, true), Serr::StatusTypeNotSupported);
    // Lets a timeout that is already due run before the result is checked.
    QApplication::processEvents();
    EXPECT_FALSE(asked);
}

TEST(HexDump, LinesOfEightBytesWithPrintableCharacters)
{
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first one. The 17th byte starts a third line with a single value.
    const std::string riff("RIFF\x24\x08\x00\x00WAVEfmt \x10", 17);
    EXPECT_EQ(HexDumpText(reinterpret_cast<const unsigned char*>(riff.data()), riff.size()),
              "000: 52 49 46 46  24 08 00 00  RIFF$...\n"
              "008: 57 41 56 45  66 6D 74 20  WAVEfmt \n"
              "016: 10                        .       ");
    // No bytes give no line at all, and the null pointer is acceptable with a length of 0.
    EXPECT_EQ(HexDumpText(nullptr, 0), "");
    // 1F and 7F lie just outside the printable range 20 to 7E. C3 A9 is one letter in UTF-8, but
    // bytes are judged singly, so it becomes two dots.
    const unsigned char edges[] = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0xC3, 0xA9};
    EXPECT_EQ(HexDumpText(edges, sizeof edges), "000: 1F 20 7E 7F  80 FF C3 A9  . ~....."); // always valid UTF-8
}
