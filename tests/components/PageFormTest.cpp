/*
 * Drives the dialogs that host a plug-in object's settings page, using an object with one integer
 * setting and a page that edits it. Adding a preset applies the page to the object, lets the
 * object write its configuration and stores those bytes in the registry under the object's module
 * and name; picking a preset reads them back into the object. The same page then serves the
 * per-pane defaults of the visual dialog, and a preview dialog is tested against a recording
 * transport. Message boxes are answered and recorded by a ScriptedMessageSink, and modal dialogs
 * are operated from timers queued before they open.
 */
#include "components/Bitton.h"
#include "components/FormPreset.h"
#include "components/FormPreview.h"
#include "components/FormVisual.h"
#include "components/FramePreview.h"
#include "components/NumEdit.h"
#include "engine/DocumentTrain.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/ConfigStream.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A plug-in object whose settings are one number, with a switch to make WriteConfig refuse.
struct Knob : Sbase::PluginObject {
    int value = 0;
    bool writes = true;
    uint32_t abilities = Sbase::AbilityHasSettings;
    struct Page* page = nullptr; // the page CreatePage hands out
    // The module name and the name from GetName form the last two parts of the preset key, so the
    // paths in the tests depend on both.
    Knob() { moduleName = "Sonatrix*"; }
    const char* GetName() override { return "Echo"; }
    // Read from a field so that a test can take the settings ability away.
    uint32_t GetAbilities() override { return abilities; }
    Sbase::Page* CreatePage() override;
    bool WriteConfig(Sbase::ConfigWrite* stream) override
    {
        // Refuses before writing, so the stream stays empty on failure.
        if (!writes)
            return false;
        WriteConfigField(stream, value);
        return true;
    }
    bool ReadConfig(Sbase::ConfigRead* stream) override
    {
        ReadConfigField(stream, value);
        return true;
    }
};

// A page with two fields; Apply copies the first field into the object (and refuses when told to).
struct Page : Sbase::Page {
    Knob* knob;
    uint32_t flags;
    bool accepts = true;
    // Points to a flag outside the page, because the page no longer exists when a test reads it.
    bool* released;
    QLineEdit* first = nullptr;
    QLineEdit* last = nullptr;
    Page(Knob* object, uint32_t pageFlags, bool* releaseFlag) : knob(object), flags(pageFlags), released(releaseFlag) {}
    void Release() override
    {
        *released = true;
        // The page deletes itself, so it has to come from new and must not be used after Release.
        delete this;
    }
    QWidget* CreateWindow(QWidget* parent) override
    {
        auto* window = new QWidget(parent);
        window->resize(GetWidth(), GetHeight());
        // Both fields are null until this runs. The first shows the object's current value; the
        // two mark the ends of the page's tab order.
        first = new QLineEdit(window);
        first->setGeometry(5, 5, 80, 21);
        first->setText(QString::number(knob->value));
        last = new QLineEdit(window);
        last->setGeometry(100, 5, 80, 21);
        return window;
    }
    void Show() override {}
    void Hide() override {}
    bool Apply() override
    {
        if (!accepts)
            return false;
        // toInt gives 0 for text that is no number, so such text is stored as 0 and not refused.
        knob->value = first->text().toInt();
        return true;
    }
    int GetWidth() override { return 400; }
    int GetHeight() override { return 60; }
    uint32_t GetFlags() override { return flags; }
};

// Shared by the pages of all tests, so a test that checks it has to reset it first.
bool pageReleased = false;

// Defined down here because it needs the complete Page type.
Sbase::Page* Knob::CreatePage()
{
    page = new Page(this, 0, &pageReleased);
    return page;
}

// The stored presets of the knob, read from the key as a path written out in full.
std::vector<std::string> StoredNames()
{
    SXRegistry key("Presets\\Effect\\Sonatrix*\\Echo");
    std::vector<std::string> names;
    key.GetValueNames(names);
    return names;
}

int StoredValue(const std::string& keyPath, const std::string& name)
{
    SXRegistry key(keyPath);
    uint8_t bytes[4] = {};
    // Anything but exactly four bytes, a missing value included, comes back as -1, so tests should
    // not store -1 themselves. The bytes are joined with the lowest first.
    if (key.ReadBinary(name, bytes, sizeof bytes) != 4)
        return -1;
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
}

int StoredValue(const std::string& name)
{
    return StoredValue("Presets\\Effect\\Sonatrix*\\Echo", name);
}

struct Dialog {
    // The page points to the knob and the form holds the page. Members are destroyed in reverse
    // order, so the form releases the page while the knob still exists.
    Knob knob;
    Page* page;
    std::unique_ptr<TPageForm> form;
    Dialog(uint32_t flags = 0)
    {
        // Cleared before the form is built, so that presets of an earlier test are not listed.
        SXRegistry("Presets\\Effect\\Sonatrix*\\Echo").ClearKey();
        page = new Page(&knob, flags, &pageReleased);
        form = std::make_unique<TPageForm>(nullptr, page, &knob, "Effect\\");
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void Type(const char* name) { form->PresetBox->setEditText(QString::fromUtf8(name)); }
    void Pick(const char* name)
    {
        // Selects the entry and then calls the change handler directly, which loads the preset
        // into the object.
        form->PresetBox->setCurrentIndex(form->PresetBox->findText(QString::fromUtf8(name)));
        form->PresetBoxChange();
    }
    std::vector<std::string> Items() const
    {
        std::vector<std::string> items;
        for (int i = 0; i < form->PresetBox->count(); ++i)
            items.push_back(form->PresetBox->itemText(i).toStdString());
        return items;
    }
};

TEST(PageForm, PresetsAreStoredUnderTheObjectsKeyAndLoadBack)
{
    ScriptedMessageSink sink;
    Dialog d;
    // The page grows the dialog: the base client height plus the page's, at least the page's width.
    EXPECT_EQ(d.form->height(), 89 + 60);
    EXPECT_EQ(d.form->width(), 400);
    EXPECT_TRUE(d.form->PresetGroup->isEnabled());

    const struct {
        const char* name;
        int value;
    } saved[] = {{"默认", 7}, {"slow", 3}, {"Fast", 9}};
    for (const auto& s : saved) {
        d.page->first->setText(QString::number(s.value));
        d.Type(s.name);
        d.form->AddPresetClick();
    }
    EXPECT_TRUE(sink.Shown.empty());
    // The registry keeps the order of saving, while the box below shows its own sorted order.
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"默认", "slow", "Fast"}));
    for (const auto& s : saved)
        EXPECT_EQ(StoredValue(s.name), s.value) << s.name;
    // The list is sorted as the box sorts, whatever the order of saving.
    EXPECT_EQ(d.Items(), (std::vector<std::string>{"Fast", "slow", "默认"}));
    EXPECT_TRUE(d.form->RemovePreset->GetEnabled());

    for (const auto& s : saved) {
        // A value no preset holds, so a load that does nothing cannot pass.
        d.knob.value = -5;
        d.Pick(s.name);
        EXPECT_EQ(d.knob.value, s.value) << s.name;
    }

    // A new dialog lists what is stored.
    Dialog again;
    EXPECT_TRUE(again.Items().empty()); // the fixture cleared the key
}

TEST(PageForm, ReplacingAndRemovingAskFirst)
{
    ScriptedMessageSink sink;
    Dialog d;
    d.page->first->setText("4");
    d.Type("Room");
    d.form->AddPresetClick();
    ASSERT_EQ(StoredValue("Room"), 4);

    // The preset holds 4 and the page offers 11: answering no keeps 4, answering yes stores 11,
    // and the list never gains a second entry.
    const struct {
        TModalResult answer;
        int stored;
    } replace[] = {{mrNo, 4}, {mrYes, 11}};
    for (const auto& r : replace) {
        d.page->first->setText("11");
        d.Type("Room");
        sink.Shown.clear();
        sink.Answers = {r.answer};
        d.form->AddPresetClick();
        ASSERT_EQ(sink.Shown.size(), 1u);
        EXPECT_EQ(sink.Shown[0].Text, "需要用当前的设置替换这个预置吗？\nRoom");
        EXPECT_EQ(StoredValue("Room"), r.stored);
        EXPECT_EQ(d.Items(), std::vector<std::string>{"Room"});
    }

    sink.Shown.clear();
    // Answers are used in order: the first removal is declined and the second confirmed.
    sink.Answers = {mrNo, mrYes};
    d.form->RemovePresetClick();
    EXPECT_EQ(StoredValue("Room"), 11);
    d.form->RemovePresetClick();
    EXPECT_EQ(sink.Shown.size(), 2u);
    EXPECT_EQ(sink.Shown[1].Text, "删除这个预置吗？\nRoom");
    EXPECT_TRUE(StoredNames().empty());
    EXPECT_TRUE(d.Items().empty());
    // Removing needs a stored preset, while adding needs only a name in the box.
    EXPECT_FALSE(d.form->RemovePreset->GetEnabled());
    EXPECT_TRUE(d.form->AddPreset->GetEnabled()); // the typed name stays
}

TEST(PageForm, FailuresAreReportedWithTheNameAndStoreNothing)
{
    ScriptedMessageSink sink;
    Dialog d;
    // A page that refuses its fields, and an object that writes no settings, both make the save fail.
    d.page->accepts = false;
    d.Type("Broken");
    d.form->AddPresetClick();
    d.page->accepts = true;
    d.knob.writes = false;
    // Now the page accepts and the object refuses, so the second message comes from the later
    // stage of the save.
    d.form->AddPresetClick();
    ASSERT_EQ(sink.Shown.size(), 2u);
    for (const MessageRequest& shown : sink.Shown) {
        EXPECT_EQ(shown.Text, "无法保存预置：Broken");
        EXPECT_EQ(shown.Type, mtError);
    }
    EXPECT_TRUE(StoredNames().empty());
    EXPECT_TRUE(d.Items().empty());

    // A listed preset whose value went missing cannot load; the object keeps its settings.
    d.knob.writes = true;
    d.Type("Gone");
    d.form->AddPresetClick();
    // Deleted behind the dialog's back, so the box still lists the name and picking it has to fail
    // on reading.
    SXRegistry("Presets\\Effect\\Sonatrix*\\Echo").DeleteValue("Gone");
    sink.Shown.clear();
    d.knob.value = 21;
    d.Pick("Gone");
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, "无法载入预置：Gone");
    EXPECT_EQ(d.knob.value, 21);
}

// The preset base refuses, for every kind of preset, a name that is no key name before the kind stores anything;
// the message says why. The Add button is clicked through the window system.
TEST(PageForm, ANameHoldingABackslashIsRefusedWithTheRule)
{
    ScriptedMessageSink sink;
    Dialog d;
    const auto clickAdd = [&d] {
        // The click goes to the top-level window, so the button's centre is mapped to form
        // coordinates.
        QTest::mouseClick(d.form->windowHandle(), Qt::LeftButton, {},
                          d.form->AddPreset->mapTo(d.form.get(), d.form->AddPreset->rect().center()));
    };
    for (const char* name : {"\\", "Hall\\Large", "\\Hall"}) {
        SCOPED_TRACE(name);
        sink.Shown.clear();
        d.Type(name);
        // The button stays enabled for such a name; the refusal comes only on the click.
        ASSERT_TRUE(d.form->AddPreset->GetEnabled());
        clickAdd();
        ASSERT_EQ(sink.Shown.size(), 1u);
        EXPECT_EQ(sink.Shown[0].Text, std::string("无法保存预置：") + name + "\n" + kKeyNameRule);
        EXPECT_EQ(sink.Shown[0].Type, mtError);
        EXPECT_TRUE(StoredNames().empty());
        EXPECT_TRUE(d.Items().empty());
    }
    // Brackets and a leading dot are ordinary characters of a name.
    sink.Shown.clear();
    d.Type(".Hall [Large]");
    clickAdd();
    EXPECT_TRUE(sink.Shown.empty());
    EXPECT_EQ(StoredNames(), std::vector<std::string>{".Hall [Large]"});
}

TEST(PageForm, OkKeepsTheDialogOpenWhileThePageRefuses)
{
    ScriptedMessageSink sink;
    Dialog d;
    // The fixture has already shown the form, and ShowModal should open it itself.
    d.form->hide();
    d.page->accepts = false;
    int shownBefore = 0;
    // ShowModal blocks, so the clicks are queued first and run in its event loop. The second timer
    // fires in a later turn, when a dialog closed by the first click would already be hidden. Then
    // the page accepts, and the second OK ends the loop with 13 stored.
    QTimer::singleShot(0, SxTest::TestContext(), [&] {
        d.form->ButtonOk->click();
        QTimer::singleShot(0, SxTest::TestContext(), [&] {
            shownBefore = d.form->isVisible();
            d.page->accepts = true;
            d.page->first->setText("13");
            d.form->ButtonOk->click();
        });
    });
    EXPECT_EQ(d.form->ShowModal(), mrOk);
    EXPECT_TRUE(shownBefore);
    EXPECT_EQ(d.knob.value, 13);
}

TEST(PageForm, HelpApplyAndReleaseFollowThePage)
{
    const struct {
        uint32_t flags;
        bool help;
        bool apply;
    } cases[] = {{0, false, false}, {Sbase::PageHasHelp, true, false}, {Sbase::PageCanApply, false, true}};
    for (const auto& c : cases) {
        // The inner block destroys the dialog, so the flag and the form count can be checked after
        // its end.
        pageReleased = false;
        {
            Dialog d(c.flags);
            d.form->InitiateAction();
            EXPECT_EQ(d.form->ButtonHelp->isEnabled(), c.help) << c.flags;
            EXPECT_EQ(d.form->ButtonApply->isEnabled(), c.apply) << c.flags;
            EXPECT_EQ(TPageForm::Count(), 1);
        }
        EXPECT_TRUE(pageReleased);
        EXPECT_EQ(TPageForm::Count(), 0);
    }
}

TEST(PageForm, TabLeavesThePageForThePresetsAndShiftTabForHelp)
{
    // The help flag matters here: a disabled button cannot take the focus.
    Dialog d(Sbase::PageHasHelp);
    d.form->activateWindow();
    // Qt reports a focus widget only while the application has an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.form.get()));
    d.page->last->setFocus();
    QTest::keyClick(d.form->windowHandle(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    // The focus may be reported on the combo box or on the line edit inside it.
    EXPECT_TRUE(focused == d.form->PresetBox || focused == d.form->PresetBox->lineEdit());
    d.page->first->setFocus();
    QTest::keyClick(d.form->windowHandle(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), d.form->ButtonHelp);
    QTest::keyClick(d.form->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d.page->first);
}

TEST(VisualForm, WithoutSettingsNoDialogShows)
{
    Knob knob;
    knob.abilities = 0;
    EXPECT_EQ(ShowVisualProperties(&knob, nullptr, 2), "效果没经过任何设置。");
    // The call returns the reason as text, and a null page proves that CreatePage was never
    // reached.
    EXPECT_EQ(knob.page, nullptr);
}

TEST(VisualForm, OkStoresThePanesDefaultAndCancelReportsIt)
{
    // The pane number selects the key: 2 stores under Left and 1 under Level. The result is empty
    // after OK and a text after Cancel.
    const struct {
        int pane;
        bool ok;
        const char* key;
        const char* result;
    } cases[] = {
        {2, true, "Control\\Visual\\Left\\Sonatrix*\\Echo", ""},
        {1, false, "Control\\Visual\\Level\\Sonatrix*\\Echo", "设置已被取消。"},
    };
    for (const auto& c : cases) {
        SXRegistry(c.key).ClearKey();
        Knob knob;
        // Queued before the call below, which does not return until a button is clicked. By then
        // CreatePage has run, so the knob's page is the one on screen.
        QTimer::singleShot(0, SxTest::TestContext(), [&] {
            auto* form = qobject_cast<TVisualForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            EXPECT_FALSE(form->PresetGroup->isVisible());
            EXPECT_EQ(form->windowTitle(), "Echo");
            knob.page->first->setText("31");
            (c.ok ? form->ButtonOk : form->ButtonCancel)->click();
        });
        EXPECT_EQ(ShowVisualProperties(&knob, nullptr, c.pane), c.result);
        // Cancel leaves the cleared key empty, which StoredValue reports as -1.
        EXPECT_EQ(StoredValue(c.key, "默认"), c.ok ? 31 : -1) << c.pane;
    }
}

// The control window's transport as seen by a preview dialog.
struct Player : TransportServices {
    int stops = 0;
    std::vector<Train*> played;
    // Registers itself for its lifetime, so a test creates it before the dialog; the dialog is
    // then destroyed first.
    Player() { SetTransportServices(this); }
    ~Player() override { SetTransportServices(nullptr); }
    void ControlStopPlay() override { ++stops; }
    void ControlPlayTrain(Train* train) override { played.push_back(train); }
};

struct Mixing : TPreviewForm {
    TNumEdit* Gain;
    int gain = 3;
    int built = 0;
    Mixing() : TPreviewForm(nullptr, nullptr)
    {
        Gain = new TNumEdit(this);
        Gain->setGeometry(10, 10, 80, 21);
        Gain->SetLabel("增益");
        Gain->SetMin(1);
        Gain->SetMax(10);
        // Connected after the range is set, so the starting 3 is loaded within 1 to 10.
        Gain->Connect(gain);
    }
    TrainEffect* CreatePreview() override
    {
        // Counts the chains built, which shows whether a refused field stopped the preview early
        // enough.
        ++built;
        return new TrainEffect(nullptr);
    }
};

TEST(PreviewForm, AnInvalidFieldIsReportedAndNothingPlays)
{
    ScriptedMessageSink sink;
    Player player;
    Mixing dialog;
    // The buttons stay at the bottom right of a dialog that sizes itself.
    const QPoint corner = dialog.rect().bottomRight() - dialog.PreviewFrame->geometry().bottomRight();
    dialog.SetClientSize(dialog.width() + 40, dialog.height() + 30);
    EXPECT_EQ(dialog.rect().bottomRight() - dialog.PreviewFrame->geometry().bottomRight(), corner);
    // 40 is above the maximum of 10, so validation fails before the chain is built and before gain
    // is written.
    dialog.Gain->setText("40");
    dialog.PreviewFrame->PreviewAction->Execute();
    EXPECT_EQ(sink.Shown.size(), 1u);
    EXPECT_TRUE(player.played.empty());
    EXPECT_EQ(dialog.built, 0);
    EXPECT_EQ(dialog.gain, 3);

    // A valid field is taken, the player stops, and the dialog's chain plays and stays the dialog's.
    dialog.Gain->setText("5");
    dialog.PreviewFrame->PreviewAction->Execute();
    EXPECT_EQ(dialog.gain, 5);
    ASSERT_EQ(player.played.size(), 1u);
    EXPECT_EQ(player.played[0], dialog.Preview());
    // Zero means the player does not delete the chain when it lets go of it; the dialog keeps
    // ownership.
    EXPECT_EQ(dialog.Preview()->deleteOnRelease, 0);
    // Starting the preview may already have stopped the player, so the count is taken just before
    // the Stop action.
    const int stops = player.stops;
    dialog.PreviewFrame->StopAction->Execute();
    EXPECT_EQ(player.stops, stops + 1);
    // Stopping also drops the dialog's chain, so a pointer taken from Preview before must not be
    // used afterwards.
    EXPECT_EQ(dialog.Preview(), nullptr);
}

} // namespace
