/*
 * Runs the effect settings window through ShowEffectSettings, using a fake effect with one number
 * and a fake page with one text field. The call blocks until the window closes, so a test first
 * registers a callback with WhenShown, which finds the visible window, works its controls and ends
 * it. The result is null after OK and a message text otherwise. Tests reach the page through the
 * effect's page pointer, which is set when the window asks for a page. Global options,
 * floating-point traps and stored presets outlive a single window, so the tests that change them
 * restore or clear them.
 */
#include "tools/chains/FormEffect.h"

#include "components/Bitton.h"
#include "components/FramePreview.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/ConfigStream.h"
#include "tests/support/ModalAnswer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// An effect whose settings are one number, entered in the single field of its page.
struct KnobEffect : Sfx::Effect {
    int value = 0;
    // A test sets this to 0 to get an effect without settings.
    uint32_t abilities = Sfx::EffectHasSettings;
    // The page created last, or null while none has been asked for. Tests use it to fill in the
    // field and to choose how Apply behaves.
    struct KnobPage* page = nullptr;
    // The module name and the name from GetName form the registry path of the presets, which
    // StoredDefault reads. Changing either one means changing that path too.
    KnobEffect() { moduleName = "Sonatrix*"; }
    const char* GetName() override { return "Knob"; }
    uint32_t GetAbilities() override { return abilities; }
    // Defined further down, because it needs the complete KnobPage.
    Sbase::Page* CreatePage() override;
    bool WriteConfig(Sbase::ConfigWrite* stream) override
    {
        // The whole configuration is this one int, so a stored preset is four bytes long.
        WriteConfigField(stream, value);
        return true;
    }
    bool ReadConfig(Sbase::ConfigRead* stream) override
    {
        ReadConfigField(stream, value);
        return true;
    }
    // Passes the sound through unchanged. Without a source it delivers 0 frames.
    int Read(float* frames, int count) override { return source ? source->Read(frames, count) : 0; }
};

// What the page does when asked to apply its values.
enum class OnApply { Accept, Refuse, Throw, Fault };

// Copies the effect's value into the field when its window is created and writes it back only in
// Apply. Cancelling without Apply therefore leaves the effect as it was.
struct KnobPage : Sbase::Page {
    KnobEffect* knob;
    OnApply onApply = OnApply::Accept;
    // Null until CreateWindow has run. The field is a child of the page's window and is deleted
    // with it.
    QLineEdit* field = nullptr;
    int hides = 0;
    explicit KnobPage(KnobEffect* effect) : knob(effect) {}
    QWidget* CreateWindow(QWidget* parent) override
    {
        auto* window = new QWidget(parent);
        window->resize(GetWidth(), GetHeight());
        field = new QLineEdit(window);
        field->setGeometry(5, 5, 80, 21);
        field->setText(QString::number(knob->value));
        return window;
    }
    void Show() override {}
    void Hide() override { ++hides; }
    bool Apply() override
    {
        switch (onApply) {
        case OnApply::Refuse:
            // The refusing and failing cases leave before the value is copied, so the effect keeps
            // its old number.
            return false;
        case OnApply::Throw:
            throw std::runtime_error("the page gave up");
        case OnApply::Fault: {
            // Writes to a low address that is not mapped, which raises a real memory fault instead
            // of a C++ exception. The pointer is volatile so that the compiler cannot reason about
            // its value and drop the write.
            int* volatile target = reinterpret_cast<int*>(uintptr_t{16});
            *target = 1;
            return false;
        }
        case OnApply::Accept:
            break;
        }
        // Text that is not a number gives 0, because toInt returns 0 when it cannot convert.
        knob->value = field->text().toInt();
        return true;
    }
    int GetWidth() override { return 300; }
    int GetHeight() override { return 40; }
    uint32_t GetFlags() override { return Sbase::PageCanApply; }
};

Sbase::Page* KnobEffect::CreatePage()
{
    // The pointer is kept so that a callback can reach the page while ShowEffectSettings is still
    // blocking. A further call replaces it.
    page = new KnobPage(this);
    return page;
}

// The control window's transport as a preview sees it: a played chain stays in use until it is stopped.
struct EffectFormPlayer : TransportServices {
    std::vector<Train*> played;
    Train* playing = nullptr;
    EffectFormPlayer() { SetTransportServices(this); }
    ~EffectFormPlayer() override
    {
        // A train still playing gets its mark released before the global pointer is cleared.
        ControlStopPlay();
        SetTransportServices(nullptr);
    }
    void ControlStopPlay() override
    {
        // Clearing the pointer before Release makes a repeated stop harmless.
        if (Train* t = std::exchange(playing, nullptr))
            t->Release();
    }
    void ControlPlayTrain(Train* train) override
    {
        // Starting again, even with the same train, first gives back the earlier mark, so one
        // final stop leaves the train out of use.
        ControlStopPlay();
        train->MarkInUse();
        played.push_back(train);
        playing = train;
    }
};

// The settings window while it runs, or null.
TEffectWrapper* Shown()
{
    // The window is created inside ShowEffectSettings, so it is looked up among the application's
    // top-level widgets. A hidden one does not count as running.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wrapper = qobject_cast<TEffectWrapper*>(w); wrapper && wrapper->isVisible())
            return wrapper;
    return nullptr;
}

// Runs act on the settings window once it shows.
void WhenShown(std::function<void(TEffectWrapper&)> act)
{
    // Polls until a window is found, then runs the action once. It must be called before
    // ShowEffectSettings, which does not return while the window is open.
    SxTest::PollUntil([act = std::move(act)] {
        TEffectWrapper* w = Shown();
        if (w)
            act(*w);
        return w != nullptr;
    });
}

// Reads the default preset of KnobEffect straight from the registry. It gives -1 unless exactly
// four bytes are stored.
int StoredDefault()
{
    SXRegistry key("Presets\\Effect\\Sonatrix*\\Knob");
    uint8_t bytes[4] = {};
    if (key.ReadBinary(InterfaceText(Text::DefaultPreset), bytes, sizeof bytes) != 4)
        return -1;
    // The lowest byte comes first, so 42 is stored as 42, 0, 0, 0.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
}

// Saves the global options and puts them back at the end of the scope, also when a failed ASSERT
// leaves the test early.
struct OptionsScope {
    SXOptions saved = Options;
    uint32_t savedStartup = StartupOptions;
    ~OptionsScope()
    {
        Options = saved;
        StartupOptions = savedStartup;
    }
};

} // namespace

TEST(EffectSettings, AnEffectWithoutSettingsOrPageAnswersAtOnce)
{
    // No callback is registered here. The call must return at once, since nothing would close a
    // window if one opened.
    KnobEffect plain;
    plain.abilities = 0;
    EXPECT_STREQ(ShowEffectSettings(&plain, nullptr, nullptr, nullptr), InterfaceText(Text::EffectHasNoSettings));
    EXPECT_EQ(plain.page, nullptr) << "no page is asked for";
    EXPECT_STREQ(ShowEffectSettings(nullptr, nullptr, nullptr, nullptr), InterfaceText(Text::EffectHasNoSettings));
}

// Each row is one run of the window. The default preset is written only when OK, the option and an
// owner come together, as in the second row; the other rows each lack one of these.
TEST(EffectSettings, OkCancelAndTheDefaultPreset)
{
    OptionsScope options;
    QWidget owner;
    owner.show();
    struct Case {
        const char* what;
        bool ok;
        bool update;     // the option UpdateDefaultPreset
        bool withOwner;  // the chain editor runs the window without one
        int storedAfter; // the default preset's value, -1 none
    } cases[] = {
        {"OK, option off", true, false, true, -1},
        {"OK, option on", true, true, true, 42},
        {"OK, option on, no owner", true, true, false, -1},
        {"Cancel, option on", false, true, true, -1},
    };
    for (const Case& c : cases) {
        // Cleared for each row, or the 42 stored by the second row would still be found in the
        // third.
        SXRegistry("Presets\\Effect\\Sonatrix*\\Knob").ClearKey();
        Options.UpdateDefaultPreset = c.update;
        KnobEffect knob;
        TEffectWrapper* during = nullptr;
        TEffectWrapper* seen = nullptr;
        bool ownerEnabled = true;
        // The values are noted while the window runs, because the owner's state has changed back
        // by the time the call returns.
        WhenShown([&](TEffectWrapper& w) {
            seen = &w;
            ownerEnabled = owner.isEnabled();
            EXPECT_TRUE(w.isEnabled()) << c.what;
            EXPECT_EQ(w.windowTitle(), "Knob") << c.what;
            knob.page->field->setText("42");
            (c.ok ? w.ButtonOk : w.ButtonCancel)->click();
        });
        const char* result = ShowEffectSettings(&knob, c.withOwner ? &owner : nullptr, nullptr, &during);
        EXPECT_EQ(result == nullptr, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_STREQ(result, InterfaceText(Text::SettingsCancelled)) << c.what;
        }
        // The field reads 42 in every row, but only OK applies it. After Cancel the effect still
        // has its initial 0.
        EXPECT_EQ(knob.value, c.ok ? 42 : 0) << c.what;
        EXPECT_EQ(StoredDefault(), c.storedAfter) << c.what;
        EXPECT_NE(seen, nullptr) << c.what;
        EXPECT_EQ(during, nullptr) << c.what << ": the out pointer is cleared afterwards";
        // In the row without an owner this widget was never passed in, so it stays enabled while
        // the window runs.
        EXPECT_EQ(ownerEnabled, !c.withOwner) << c.what << ": the owner is disabled while the window runs";
        EXPECT_TRUE(owner.isEnabled()) << c.what;
        EXPECT_EQ(Shown(), nullptr) << c.what;
    }
}

TEST(EffectSettings, APageThatRefusesKeepsTheWindowOpen)
{
    KnobEffect knob;
    int tries = 0;
    WhenShown([&](TEffectWrapper& w) {
        knob.page->onApply = OnApply::Refuse;
        w.ButtonOk->click();
        ++tries;
        // The wait lets the window's loop run on after the refused OK, so a window that was going
        // to close would have done so. The timer belongs to the window and dies with it.
        QTimer::singleShot(20, &w, [&] {
            EXPECT_TRUE(w.isVisible()) << "a refused OK keeps the window";
            EXPECT_EQ(w.ModalResult(), mrNone);
            knob.page->onApply = OnApply::Accept;
            w.ButtonOk->click();
        });
    });
    EXPECT_EQ(ShowEffectSettings(&knob, nullptr, nullptr, nullptr), nullptr);
    // Shows that the callback ran, and ran once.
    EXPECT_EQ(tries, 1);
}

TEST(EffectSettings, ApplyIsOfferedOnlyWhileThePreviewPlays)
{
    EffectFormPlayer player;
    AudioEditor sound(1.0, 44100, 2, AudioEditor::StorageMemory);
    TrainEffect train(&sound, 0, sound.TotalLength(), nullptr);
    KnobEffect* knob = new KnobEffect;
    ASSERT_TRUE(train.Append(knob));
    // Each flag starts opposite to its expected value, so a callback that never runs cannot pass.
    struct Seen {
        bool buttonsShown = false;
        bool applyBefore = true, applyPlaying = false, applyStopped = true;
        int playedAfterFirst = 0;
        bool rewoundBeforeSecond = false;
    } seen;
    WhenShown([&](TEffectWrapper& w) {
        seen.buttonsShown = w.Preview->PreviewPlay->isVisible() && w.Preview->PreviewStop->isVisible();
        // The enabled state of the action is brought up to date in idle processing. The test runs
        // one round by hand before reading it, here and after each start or stop.
        IdleRunner::RunOnce();
        seen.applyBefore = w.ApplyAction->isEnabled();
        w.Preview->PreviewAction->Execute();
        IdleRunner::RunOnce();
        seen.applyPlaying = w.ApplyAction->isEnabled();
        // The player has read part of the chain; a second start begins at its start again.
        float block[2 * 1000];
        train.Read(block, 1000);
        knob->page->field->setText("7");
        w.ApplyAction->Execute();
        // Noted before Cancel is clicked, so the 7 can only come from Apply.
        seen.playedAfterFirst = knob->value;
        w.Preview->PreviewAction->Execute();
        seen.rewoundBeforeSecond = train.Position() == 0;
        w.Preview->StopAction->Execute();
        IdleRunner::RunOnce();
        seen.applyStopped = w.ApplyAction->isEnabled();
        w.ButtonCancel->click();
    });
    EXPECT_STREQ(ShowEffectSettings(knob, nullptr, &train, nullptr), InterfaceText(Text::SettingsCancelled));
    EXPECT_TRUE(seen.buttonsShown);
    EXPECT_FALSE(seen.applyBefore);
    EXPECT_TRUE(seen.applyPlaying);
    EXPECT_EQ(seen.playedAfterFirst, 7) << "Apply reaches the effect while it plays";
    EXPECT_TRUE(seen.rewoundBeforeSecond);
    EXPECT_FALSE(seen.applyStopped);
    EXPECT_EQ(player.played.size(), 2u);
    // The window must not mark the caller's train for deletion. Here the train is a local object,
    // so deleting it on release would be an error.
    EXPECT_EQ(train.deleteOnRelease, 0) << "the chain stays the caller's";
    EXPECT_FALSE(train.InUse());
}

TEST(EffectSettings, WithoutAPreviewChainThePreviewButtonsAreHiddenAndApplyStaysOff)
{
    KnobEffect knob;
    bool buttons = true, apply = true;
    WhenShown([&](TEffectWrapper& w) {
        // Joined with "or", so a single visible button is enough to fail the test.
        buttons = w.Preview->PreviewPlay->isVisible() || w.Preview->PreviewStop->isVisible();
        IdleRunner::RunOnce();
        apply = w.ApplyAction->isEnabled();
        w.ButtonCancel->click();
    });
    ShowEffectSettings(&knob, nullptr, nullptr, nullptr);
    EXPECT_FALSE(buttons);
    EXPECT_FALSE(apply);
}

TEST(EffectSettings, TheWindowStaysOnTopUnlessTheStartUpOptionSaysOtherwise)
{
    OptionsScope options;
    for (const bool notOnTop : {false, true}) {
        StartupOptions = notOnTop ? uint32_t{StartupNotOnTop} : 0u;
        KnobEffect knob;
        // The window is only built, not run, since the option's effect can already be read from
        // the new object.
        TEffectWrapper wrapper(nullptr, knob.CreatePage(), &knob, nullptr);
        EXPECT_EQ(wrapper.StayOnTop(), !notOnTop);
    }
}

TEST(EffectSettings, FloatingPointTrapsAreMaskedWhileTheWindowRunsWhenAsked)
{
    OptionsScope options;
    for (const bool mask : {false, true}) {
        StartupOptions = mask ? uint32_t{StartupMaskFloatExceptions} : 0u;
        // Traps on division by zero for this thread, which is the caller's state that the window
        // has to bring back.
        feenableexcept(FE_DIVBYZERO);
        int inside = -1;
        KnobEffect knob;
        WhenShown([&](TEffectWrapper& w) {
            // Read inside the window's loop. It is 0 when masking is asked for; otherwise the trap
            // set above is still on.
            inside = fegetexcept();
            w.ButtonCancel->click();
        });
        ShowEffectSettings(&knob, nullptr, nullptr, nullptr);
        const int after = fegetexcept();
        // Traps are switched off after the state has been read and before the checks, so that
        // neither the test framework nor later tests run with them.
        fedisableexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(inside, mask ? 0 : int{FE_DIVBYZERO}) << mask;
        EXPECT_EQ(after, int{FE_DIVBYZERO}) << mask << ": the caller's state comes back";
    }
}

// Covers a C++ exception and a memory fault raised in the page's Apply. In both cases one message
// is shown, the window is taken down, and the error still reaches the caller.
TEST(EffectSettings, APageFaultShowsThePluginTextAndPassesOn)
{
    QWidget owner;
    owner.show();
    for (const OnApply how : {OnApply::Throw, OnApply::Fault}) {
        // Created anew for each kind of failure, so the count of one message applies to that run
        // alone.
        ScriptedMessageSink boxes;
        KnobEffect knob;
        WhenShown([&](TEffectWrapper& w) {
            knob.page->onApply = how;
            w.ButtonOk->click();
        });
        bool passedOn = false;
        try {
            ShowEffectSettings(&knob, &owner, nullptr, nullptr);
        } catch (const std::runtime_error&) {
            // Counts only when the exception type fits the failure that was set up, so a fault
            // arriving as a runtime_error would not pass.
            passedOn = how == OnApply::Throw;
        } catch (const SException& e) {
            // 0xC0000005 is the Windows code for an access violation, which the bad write in Apply
            // has to be reported as.
            passedOn = how == OnApply::Fault && e.code == 0xC0000005u;
        }
        EXPECT_TRUE(passedOn);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::PluginException));
        EXPECT_EQ(Shown(), nullptr) << "the window is gone";
        EXPECT_TRUE(owner.isEnabled()) << "the owner gets its state back";
    }
}

TEST(EffectSettings, QuittingTheApplicationEndsTheWindowWithCancel)
{
    KnobEffect knob;
    const char* result = nullptr;
    // The window is opened from a timer so that it runs inside the application's main loop.
    // Quitting has an effect only while such a loop is running.
    QTimer::singleShot(0, qApp, [&] {
        WhenShown([](TEffectWrapper&) { QCoreApplication::quit(); });
        result = ShowEffectSettings(&knob, nullptr, nullptr, nullptr);
        // Ends the outer loop once the window has returned, so exec below comes back and the
        // result can be checked.
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    EXPECT_STREQ(result, InterfaceText(Text::SettingsCancelled));
}
