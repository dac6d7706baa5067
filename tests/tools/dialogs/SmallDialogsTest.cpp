// The small tool dialogs as a user meets them: the file information with its clipboard and its settings values,
// the add-folder dialog's checks, and the remembered choices of the insert-silence, auto-trim and specify-view
// dialogs. Real widgets offscreen, the settings read back from the real settings file.
#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "sdk/Sap.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tools/dialogs/FormAutoTrim.h"
#include "tools/batch/FormFilePattern.h"
#include "tools/dialogs/FormInformation.h"
#include "tools/dialogs/FormInsertSilence.h"
#include "tools/dialogs/FormViewExtent.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Finds a child line edit by its object name, and gives null when no line edit has that name. The
// tests use the result unchecked, so the name must be exact. The description cannot be fetched
// this way, because its box is a QPlainTextEdit.
QLineEdit* Box(TInformationForm& form, const char* name)
{
    return form.findChild<QLineEdit*>(QString::fromLatin1(name));
}

std::string Field(Sap::InfoList& list, int field)
{
    const char* text = list.Get(field);
    return text ? text : "<none>";
}

// The fields a user fills in, each a text of its own.
void FillAll(SXInfoList& list)
{
    // Gives a field such as the title "Title text". The track gets a short text of its own because
    // its box takes 7 characters: a longer one would be cut when shown and no longer equal the
    // list.
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        list.Set(i, i == Sap::InfoTrack ? "3/12" : (std::string(InfoFieldName(i)) + " text").c_str());
}

} // namespace

TEST(InformationForm, ShowsAndWritesBackEveryFieldButTheTool)
{
    SXInfoList list;
    FillAll(list);
    TInformationForm form(nullptr, list);
    // Every field but the tool has its box, showing the field's text.
    for (int i = 0; i < Sap::InfoFieldCount; ++i) {
        SCOPED_TRACE(InfoFieldName(i));
        // Looked up as a plain QWidget, since one of the boxes is of another class than the rest.
        // The object names must equal what InfoFieldName gives.
        QWidget* box = form.findChild<QWidget*>(QString::fromLatin1(InfoFieldName(i)));
        if (i == Sap::InfoTool) {
            EXPECT_EQ(box, nullptr);
            continue;
        }
        // An assertion rather than an expectation: the casts below would otherwise work on a null
        // box.
        ASSERT_NE(box, nullptr);
        const QString shown = i == Sap::InfoDescription ? static_cast<QPlainTextEdit*>(box)->toPlainText()
                                                        : static_cast<QLineEdit*>(box)->text();
        EXPECT_EQ(shown.toStdString(), Field(list, i));
    }
    EXPECT_EQ(Box(form, "TrackNumber")->maxLength(), 7);
    EXPECT_EQ(Box(form, "Title")->maxLength(), 200);
    Box(form, "Title")->clear();
    Box(form, "Artist")->setText(QStringLiteral("新的艺术家"));
    // The handler is called directly, with no modal loop running. The form edits the caller's
    // list, so the results are read from there.
    form.ButtonOkClick();
    EXPECT_EQ(Field(list, Sap::InfoTitle), "<none>") << "a cleared box unsets its field";
    EXPECT_EQ(Field(list, Sap::InfoArtist), "新的艺术家");
    EXPECT_EQ(Field(list, Sap::InfoTool), "Tool text") << "the dialog leaves the tool alone";
    EXPECT_EQ(Field(list, Sap::InfoAlbum), "Album text");
}

TEST(InformationForm, CancelChangesNothingAndTheDescriptionKeepsItsLimit)
{
    SXInfoList list;
    list.Set(Sap::InfoTitle, "kept");
    // The answer is set up before EditInformation opens its modal dialog; the lambda then plays
    // the user inside it.
    SxTest::AnswerModal<TInformationForm>([](TInformationForm& form) {
        Box(form, "Title")->setText(QStringLiteral("typed"));
        form.ButtonCancel->click();
    });
    EXPECT_FALSE(EditInformation(nullptr, list));
    EXPECT_EQ(Field(list, Sap::InfoTitle), "kept");

    TInformationForm form(nullptr, list);
    auto* description = form.findChild<QPlainTextEdit*>(QStringLiteral("Description"));
    ASSERT_NE(description, nullptr);
    // The limit must hold for text set from code as well as for typing: of 600 characters 500
    // stay.
    description->setPlainText(QString(600, QLatin1Char('x')));
    EXPECT_EQ(description->toPlainText().size(), 500);
}

// The clipboard is the program's: a copy in one dialog pastes in any later one, and until the first copy there is
// nothing to paste. (This test must run before any other test of this program copies.)
TEST(InformationForm, TheClipboardCarriesAllFieldsFromOneDialogToTheNext)
{
    SXInfoList first, second;
    FillAll(first);
    // Only the tool is set here, with a text unlike the one in the first list, so a paste that
    // carried the tool over would show at the end.
    second.Set(Sap::InfoTool, "second's tool");
    {
        TInformationForm form(nullptr, second);
        // The idle pass runs before the paste action's enabled state is read, both here and in the
        // last dialog.
        IdleRunner::RunOnce();
        EXPECT_FALSE(form.ActionPaste->isEnabled()) << "nothing was copied since the start";
        EXPECT_FALSE(form.Paste->isEnabled());
    }
    {
        TInformationForm form(nullptr, first);
        form.ActionCopy->trigger();
        // Copies a second time through the button, so both ways of copying are run. No idle pass
        // follows: Paste is expected to be enabled straight after the copy.
        form.Copy->Click();
        EXPECT_TRUE(form.Paste->isEnabled());
    }
    // The dialog that copied is destroyed by now, so what is pasted has to outlive its form.
    TInformationForm form(nullptr, second);
    IdleRunner::RunOnce();
    ASSERT_TRUE(form.ActionPaste->isEnabled());
    form.Paste->Click();
    form.ButtonOkClick();
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        EXPECT_EQ(Field(second, i), i == Sap::InfoTool ? "second's tool" : Field(first, i)) << InfoFieldName(i);
}

TEST(InformationValues, AnUnsetFieldDeletesItsValueAndAnEmptyValueReadsUnset)
{
    SXRegistry key("Batch Test Info");
    // Values left by an earlier run would otherwise satisfy or spoil the checks for present and
    // absent values.
    key.ClearKey();
    SXInfoList list;
    FillAll(list);
    WriteInfoValues(key, list);
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        EXPECT_EQ(key.ReadString(InfoFieldName(i), "<absent>"), Field(list, i));
    // Null and an empty text are different things to the list when it is written: the first takes
    // the value away, the second stores an empty one.
    list.Set(Sap::InfoTitle, nullptr);
    list.Set(Sap::InfoGenre, "");
    WriteInfoValues(key, list);
    EXPECT_FALSE(key.ValueExists("Title")) << "an unset field deletes its value";
    EXPECT_TRUE(key.ValueExists("Genre")) << "an empty text is written";

    SXInfoList read;
    // Gives the field an old text first, to show that reading unsets a field whose value is absent
    // instead of leaving it alone.
    read.Set(Sap::InfoTitle, "stale");
    ReadInfoValues(key, read);
    EXPECT_EQ(Field(read, Sap::InfoTitle), "<none>");
    EXPECT_EQ(Field(read, Sap::InfoGenre), "<none>") << "an empty value reads as unset";
    EXPECT_EQ(Field(read, Sap::InfoAlbumArtist), "AlbumArtist text");
    // Deleting what is not there is no fault.
    WriteInfoValues(key, read);
    // The empty genre was read back as unset, so writing the same list again removes its value: an
    // empty text does not survive a full round of write, read and write.
    EXPECT_FALSE(key.ValueExists("Genre"));
}

TEST(FilePatternForm, AFilterIsOneStarOneDotAndAnExtension)
{
    // The extension may be empty, as in "*.", or a star itself, as in "*.*". A second dot, or
    // anything before the star, makes the filter invalid.
    const struct {
        const char* filter;
        bool valid;
    } cases[] = {{"*.wav", true}, {"*.*", true},       {"*.", true},      {"wav", false},
                 {"*wav", false}, {"*.tar.gz", false}, {"a*.wav", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FilterTextValid(c.filter), c.valid) << c.filter;
}

TEST(FilePatternForm, ChecksOnOkOnlyAndAlwaysClosesOnCancel)
{
    const std::string folder = SxTest::ScratchPath("pattern");
    std::filesystem::create_directories(folder);
    const std::string missing = folder + "/missing";
    struct Case {
        const char* what;
        std::string folder;
        const char* filter;
        bool ok; // OK rather than Cancel
        bool closes;
        const char* message; // the error box's text, null for none
    } cases[] = {
        {"a good choice", folder, "*.wav", true, true, nullptr},
        {"a missing folder", missing, "*.wav", true, false, InterfaceText(Text::FolderMissing)},
        {"a bad filter", folder, "*.tar.gz", true, false, InterfaceText(Text::FilterNeedsPattern)},
        {"cancel with a missing folder", missing, "wav", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sink for each case, so the count of boxes below belongs to that case alone.
        ScriptedMessageSink boxes;
        TFilePatternForm form;
        // Also holds in the rounds after the accepted "*.wav": a new form starts from its
        // defaults.
        EXPECT_EQ(form.Filter->currentText(), QStringLiteral("*.*"));
        EXPECT_FALSE(form.SubFolder->isChecked());
        form.Folder->Folder->setText(QString::fromStdString(c.folder));
        form.Filter->setEditText(QString::fromLatin1(c.filter));
        form.SubFolder->setChecked(true);
        // Set before CloseQuery, whose answer depends on it: the same missing folder is refused
        // with mrOk and let through with mrCancel.
        form.SetModalResult(c.ok ? mrOk : mrCancel);
        EXPECT_EQ(form.CloseQuery(), c.closes);
        ASSERT_EQ(boxes.Shown.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes.Shown[0].Text, c.message);
        }
        EXPECT_FALSE(std::filesystem::exists(missing)) << "the folder is never made";
    }
    // Through the entry function, the close box leaves whatever the fields hold.
    FilePattern chosen;
    SxTest::AnswerModal<TFilePatternForm>([&](TFilePatternForm& form) {
        form.Folder->Folder->setText(QString::fromStdString(missing));
        form.close();
    });
    EXPECT_FALSE(AskFilePattern(nullptr, chosen));
    SxTest::AnswerModal<TFilePatternForm>([&](TFilePatternForm& form) {
        form.Folder->Folder->setText(QString::fromStdString(folder));
        form.Filter->setEditText(QStringLiteral("*.mp3"));
        form.SubFolder->setChecked(true);
        form.ButtonOk->click();
    });
    ASSERT_TRUE(AskFilePattern(nullptr, chosen));
    EXPECT_EQ(chosen.Folder, folder);
    EXPECT_EQ(chosen.Filter, "*.mp3");
    EXPECT_TRUE(chosen.SubFolders);
}

TEST(AutoTrimForm, StartsAtItsDefaultsAndRemembersAConfirmedChoice)
{
    SXRegistry("AutoTrimForm").ClearKey();
    {
        TAutoTrimForm form;
        // The box shows decibels: 20 * log10(0.0158) is about -36.03.
        EXPECT_NEAR(form.Volume->Value(), -36.03, 0.005) << "a gain of 0.0158";
        EXPECT_EQ(form.Length->Value(), 0.5);
        EXPECT_EQ(form.TrimMode(), 2);
        const AutoTrimChoice choice = form.Choice();
        // The choice counts modes from 1 while the form counts from 0, so index 2 becomes mode 3.
        // Further down, the first radio button gives mode 1 and is stored as 0.
        EXPECT_EQ(choice.Mode, 3) << "both ends";
        // 10^(-36.03/20) is about 0.015794, not 0.0158. The tolerance is tight enough to tell the
        // rounded level in the box from the gain it came from.
        EXPECT_NEAR(choice.Threshold, std::pow(10.0, -36.03 / 20), 1e-9) << "the level the box shows";
    }
    AutoTrimChoice choice;
    SxTest::AnswerModal<TAutoTrimForm>([](TAutoTrimForm& form) {
        form.Length->SetValue(1.25);
        form.Volume->SetValue(-60);
        form.TrimModes[0]->setChecked(true);
        form.ButtonOk->click();
    });
    ASSERT_TRUE(AskAutoTrim(nullptr, choice));
    EXPECT_EQ(choice.Seconds, 1.25);
    EXPECT_NEAR(choice.Threshold, 0.001, 1e-12);
    EXPECT_EQ(choice.Mode, 1);
    const SXRegistry key("AutoTrimForm");
    EXPECT_EQ(key.ReadFloat("Length", 0), 1.25);
    // The settings keep the gain, not the decibels: -60 dB is stored as 10^(-60/20) = 0.001.
    EXPECT_NEAR(key.ReadFloat("Volume", 0), 0.001, 1e-12);
    // The fallback of -1 is no mode's index, so a value that was never written cannot pass for the
    // first mode.
    EXPECT_EQ(key.ReadInteger("TrimMode", -1), 0);
    // Cancel stores nothing.
    SxTest::AnswerModal<TAutoTrimForm>([](TAutoTrimForm& form) {
        form.Length->SetValue(3);
        form.ButtonCancel->click();
    });
    EXPECT_FALSE(AskAutoTrim(nullptr, choice));
    EXPECT_EQ(SXRegistry("AutoTrimForm").ReadFloat("Length", 0), 1.25);
}

TEST(InsertSilenceForm, OffersTheLastLengthAndRefusesBadNumbers)
{
    SXRegistry("Insert Silence").ClearKey();
    double seconds = 0;
    SxTest::AnswerModal<TInsertSilenceForm>([](TInsertSilenceForm& form) {
        EXPECT_EQ(form.Time->Value(), 60);
        // Minutes and seconds: 1 * 60 + 30 gives the 90 seconds expected below.
        form.Time->setEditText(QStringLiteral("1:30"));
        form.ButtonOk->click();
    });
    ASSERT_TRUE(AskSilenceLength(nullptr, seconds));
    EXPECT_EQ(seconds, 90);
    EXPECT_EQ(SXRegistry("Insert Silence").ReadFloat("Time", 0), 90);

    // Out of range, not a number, or written with the decimal comma of the user's locale: refused with the
    // field's message, and the dialog stays.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the string setlocale returns may be overwritten by the next call to
    // it.
    const std::string saved = previous ? previous : "C";
    // Null means the locale is not installed, and the current one then stays in force. The loop
    // runs either way.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    for (const char* bad : {"0", "-1", "2000000", "nan", "1e400", "1,5", "abc"}) {
        SCOPED_TRACE(bad);
        ScriptedMessageSink boxes;
        TInsertSilenceForm form;
        form.Time->setEditText(QString::fromLatin1(bad));
        form.SetModalResult(mrOk);
        EXPECT_FALSE(form.CloseQuery());
        EXPECT_EQ(boxes.Shown.size(), 1u);
    }
    // The locale belongs to the whole process, so it is put back before the skip below can leave
    // the test.
    std::setlocale(LC_ALL, saved.c_str());
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not generated here: \"1,5\" was tried in the C locale only";
}

TEST(SpecifyViewForm, RemembersTheChoiceAndEnablesOnlyItsField)
{
    SXRegistry("SpecifyViewForm").ClearKey();
    {
        TSpecifyViewForm form;
        EXPECT_TRUE(form.LengthRadio->isChecked());
        EXPECT_EQ(form.Length->Value(), 60);
        EXPECT_EQ(form.Ratio->Value(), 1);
        EXPECT_TRUE(form.Length->isEnabled());
        EXPECT_FALSE(form.Ratio->isEnabled());
        form.RatioRadio->click();
        EXPECT_FALSE(form.Length->isEnabled());
        EXPECT_TRUE(form.Ratio->isEnabled());
        form.Ratio->setEditText(QStringLiteral("12.5"));
        form.SetModalResult(mrOk);
        ASSERT_TRUE(form.CloseQuery());
        form.KeepSettings(); // as the command does after OK
    }
    // The fallbacks in the next checks differ from the values expected, so only values really
    // stored can pass.
    const SXRegistry key("SpecifyViewForm");
    EXPECT_FALSE(key.ReadBool("LengthRadio", true));
    EXPECT_EQ(key.ReadFloat("Ratio", 0), 12.5);
    TSpecifyViewForm again;
    EXPECT_TRUE(again.RatioRadio->isChecked());
    // Nothing was clicked in this second form: the enabled state has to follow from the restored
    // radio button.
    EXPECT_FALSE(again.Length->isEnabled());
}
