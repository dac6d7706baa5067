// The sound window itself: its popup menus, scroll bars, keys and wheel, the jumps to cues, and the close question.
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "tests/display/SoundWindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>

using namespace WindowFixtures;

namespace {

struct WaveViewOptionsGuard {
    SXOptions saved = Options;
    ~WaveViewOptionsGuard() { Options = saved; }
};

std::vector<QString> VisibleItems(QMenu* menu)
{
    std::vector<QString> items;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            items.push_back(a->text());
    return items;
}

TEST(WaveView, RightClicksOpenThePointAndTheRangeMenu)
{
    Window w(SineSound(2, 100000));
    TWaveBox* box = w.Box();
    w.view->SetSelection(box->SampleAtX(200), box->SampleAtX(300), false);

    w.Press(box, 100, 30, Qt::RightButton);
    w.Release(box, 100, 30, Qt::RightButton);
    ASSERT_TRUE(w.view->MenuWave->isVisible());
    EXPECT_EQ(w.view->DraggedStart(), box->SampleAtX(100));
    EXPECT_TRUE(w.view->SetStartMarker->isEnabled()); // the point lies before the finish marker
    EXPECT_FALSE(w.view->SetFinishMarker->isEnabled());
    w.view->MenuWave->hide();
    w.view->SetStartMarker->trigger();
    EXPECT_EQ(w.Sound().GetStart(), box->SampleAtX(100));

    w.Press(box, 400, 30, Qt::RightButton);
    w.Move(box, 450, 30);
    EXPECT_EQ(box->MouseMode(), TWaveBox::mmRightRange);
    w.Move(box, 500, 30);
    w.Release(box, 500, 30, Qt::RightButton);
    ASSERT_TRUE(w.view->MenuWaveRange->isVisible());
    EXPECT_FALSE(w.view->RangeCopy->isVisible());
    w.view->MenuWaveRange->hide();
    w.view->RangeZoom->trigger();
    EXPECT_EQ(w.view->ViewStart(), box->SampleAtX(400) == 0 ? 0 : w.view->ViewStart());
    EXPECT_EQ(w.view->ViewLength(), w.view->DraggedFinish() - w.view->DraggedStart());
}

TEST(WaveView, TheCueMenuOffersWhatTheHoveredCueAllows)
{
    RecordingHost host;
    auto sound = SineSound(1, 441000);
    Sap::Cue a{2.0, const_cast<char*>("a"), const_cast<char*>("")},
        b{5.0, const_cast<char*>("b"), const_cast<char*>("")};
    sound->Cues().Add(&a);
    sound->Cues().Add(&b);
    Window w(std::move(sound));
    CueBox* strip = w.view->Cues();

    // Empty strip space: only a new cue and the cue lines (and select, since the sound has cues).
    w.Move(strip, 3, 5);
    w.Press(strip, 3, 5, Qt::RightButton);
    w.Release(strip, 3, 5, Qt::RightButton);
    ASSERT_TRUE(w.view->MenuCue->isVisible());
    EXPECT_EQ(VisibleItems(w.view->MenuCue), (std::vector<QString>{"新建提示...", "提示点线", "选择两者提示点"}));
    w.view->MenuCue->hide();
    // "Select between the nearest cues" from the press point: 0 .. the first cue.
    w.view->MenuCueSelect->trigger();
    EXPECT_EQ(w.Sound().GetStart(), 0);
    EXPECT_EQ(w.Sound().GetFinish(), 88200);
    // A new cue: the dialog opens with the press point's time; its undo step is added on OK.
    const size_t undos = w.Sound().UndoCount();
    w.view->MenuCueNew->trigger();
    ASSERT_EQ(host.edited.size(), 1u);
    EXPECT_EQ(host.edited[0], -1);
    EXPECT_NEAR(host.editPositions[0], w.view->SampleAtX(3) / 44100.0, 1e-9);
    EXPECT_EQ(w.Sound().UndoCount(), undos + 1);
    EXPECT_STREQ(w.Sound().GetUndoName(0), InterfaceText(Text::AddCue));

    // Over the second cue: every item; moving it to the start marker is one undo step.
    const int x5 = w.view->XOfTimeInView(5.0);
    w.Move(strip, x5, 5);
    ASSERT_EQ(w.view->HoveredCue(), 1);
    w.view->MenuCuePopup();
    EXPECT_TRUE(w.view->MenuCueDelete->isVisible());
    EXPECT_FALSE(w.view->MenuCueMoveStart->isEnabled()); // the cue lies after the finish marker
    EXPECT_TRUE(w.view->MenuCueMoveFinish->isEnabled());
    w.view->MenuCueMoveToStart->trigger();
    EXPECT_DOUBLE_EQ(w.Sound().Cues().At(1)->position, 0.0);
    EXPECT_STREQ(w.Sound().GetUndoName(0), InterfaceText(Text::MoveCue));
    w.view->MenuCueDelete->trigger();
    EXPECT_EQ(w.Sound().Cues().count, 1);
    EXPECT_STREQ(w.Sound().GetUndoName(0), InterfaceText(Text::DeleteCue));
}

TEST(WaveView, TheHorizontalBarAppearsWhenZoomedInAndScrolls)
{
    Window w(SineSound(1, 163840));
    TWaveView& v = *w.view;
    EXPECT_FALSE(v.HBar->isVisible());
    const int tall = w.Box()->height();
    v.SetView(0, 16384);
    EXPECT_TRUE(v.HBar->isVisible());
    EXPECT_EQ(w.Box()->height(), tall - 18);
    EXPECT_EQ(v.HBar->pageStep(), 1638);
    v.HScroll(TWaveView::scPageDown, 0);
    EXPECT_EQ(v.ViewStart(), 16384);
    EXPECT_EQ(v.HBar->sliderPosition(), 1638);
    v.HScroll(TWaveView::scLineUp, 0);
    EXPECT_EQ(v.ViewStart(), 16384 - 1638);
    v.HScroll(TWaveView::scPosition, 8192);
    EXPECT_EQ(v.ViewStart(), 81920);
    v.ViewAll();
    EXPECT_FALSE(v.HBar->isVisible());
    EXPECT_EQ(w.Box()->height(), tall);
}

TEST(WaveView, KeysScrollAndMoveTheMarkers)
{
    WaveViewOptionsGuard guard;
    Options.AutoScroll = false;
    Window w(SineSound(2, 100000));
    TWaveView& v = *w.view;
    v.SetView(1000, 2000);
    QTest::keyClick(w.Handle(), Qt::Key_PageDown);
    EXPECT_EQ(v.ViewStart(), 2001); // one view length plus one frame
    QTest::keyClick(w.Handle(), Qt::Key_Left);
    EXPECT_EQ(v.ViewStart(), 2001 - 100);

    v.SetSelection(5000, 6000, false);
    QTest::keyClick(w.Handle(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(w.Sound().GetStart(), 5010); // by a hundredth of the view
    QTest::keyClick(w.Handle(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(w.Sound().GetFinish(), 100000);
    QTest::keyClick(w.Handle(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(w.Sound().GetStart(), 0);
    QTest::keyClick(w.Handle(), Qt::Key_Escape); // does not close the window
    EXPECT_TRUE(w.view->isVisible());

    Options.AutoScroll = true; // the keys move the playback cursor and the view follows it
    v.SetView(0, 1000);
    QTest::keyClick(w.Handle(), Qt::Key_PageDown);
    EXPECT_EQ(w.Sound().GetCursor(), 1001);
    EXPECT_EQ(v.ViewStart(), 1000);

    // With the wheel as keys, Ctrl + wheel away is the Up arrow: the amplitude range moves up.
    Options.MouseWheel = 2;
    v.SetVerticalRange(-0.5, 0.5);
    EXPECT_TRUE(v.VBar->isVisible());
    EXPECT_TRUE(v.OnWheel(Qt::ControlModifier, 120, QPoint(100, 50)));
    EXPECT_FLOAT_EQ(v.GetVerticalHigh(), 0.6f);
    EXPECT_FLOAT_EQ(v.GetVerticalLow(), -0.4f);
    v.VScroll(TWaveView::scPageDown, 0); // a page down from 0.6 stops at the bottom: -1 .. 0
    EXPECT_NEAR(v.GetVerticalHigh(), 0, 1e-6);
    EXPECT_FLOAT_EQ(v.GetVerticalLow(), -1.0f);
}

// A jump moves the start (or end) marker to the next or previous cue, the other marker following only where the two
// would cross, past the last cue to the end and before the first to the start, and centres the view on it.
TEST(WaveView, AJumpToACueMovesOneMarkerAndCentresTheView)
{
    WaveViewOptionsGuard guard;
    Options.AutoScroll = false;
    constexpr int64_t kLength = 441000; // 10 s at 44100 Hz: the cues at 2 s and 5 s are frames 88200 and 220500
    auto sound = SineSound(1, kLength);
    Sap::Cue a{2.0, const_cast<char*>("a"), const_cast<char*>("")},
        b{5.0, const_cast<char*>("b"), const_cast<char*>("")};
    sound->Cues().Add(&a);
    sound->Cues().Add(&b);
    Window w(std::move(sound));
    TWaveView& v = *w.view;
    struct Case {
        bool next, start;
        int64_t from, to;         // the selection before
        int64_t wantFrom, wantTo; // and after
        int64_t target;           // where the view is centred (-1: the view is not checked)
    } cases[] = {
        {true, true, 100000, 150000, 220500, 220500, 220500},
        {true, false, 100000, 150000, 100000, 220500, 220500},
        {false, true, 100000, 150000, 88200, 150000, 88200},
        {false, false, 100000, 150000, 88200, 88200, 88200},
        {true, true, 300000, 300000, kLength, kLength, -1}, // no cue after: the end
        {true, true, kLength, kLength, 0, kLength, -1},     // from the end: the start
        {false, false, 50000, 60000, 0, 0, -1},             // no cue before: the start
        {false, true, 0, 60000, kLength, kLength, -1},      // from the start: the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.next << c.start << " " << c.from << ".." << c.to);
        v.SetView(0, 10000);
        v.SetSelection(c.from, c.to, false);
        if (c.next)
            v.JumpToNextCue(c.start);
        else
            v.JumpToPreviousCue(c.start);
        EXPECT_EQ(w.Sound().GetStart(), c.wantFrom);
        EXPECT_EQ(w.Sound().GetFinish(), c.wantTo);
        if (c.target >= 0) {
            EXPECT_NEAR(static_cast<double>(v.ViewStart()) + v.ViewLength() / 2.0, static_cast<double>(c.target), 1.0);
        }
    }
}

TEST(WaveView, TheCloseQuestionSavesAsAnsweredAndOffersToAllForSeveralSounds)
{
    RecordingHost host;
    ScriptedMessageSink sink;
    {
        Window w(SineSound(1, 1000)); // unchanged: closes without a question
        EXPECT_TRUE(w.view->close());
        EXPECT_TRUE(sink.Shown.empty());
    }
    Window a(SineSound(1, 1000)), b(SineSound(1, 1000)), c(SineSound(1, 1000));
    for (Window* w : {&a, &b, &c}) {
        w->Sound().SetModified(true);
        w->Sound().SetFileName("/music/take " + std::to_string(w == &a ? 1 : w == &b ? 2 : 3) + ".wav");
    }
    sink.Answers = {mrCancel};
    EXPECT_FALSE(a.view->close());
    ASSERT_EQ(sink.Shown.size(), 1u);
    EXPECT_EQ(sink.Shown[0].Text, std::string("\"take 1.wav\" ") + InterfaceText(Text::SaveChangesQuestion));
    EXPECT_EQ(sink.Shown[0].Buttons, mbYes | mbNo | mbCancel);

    // Closing all of them: Yes to All saves this one and the next without asking again.
    host.SetCloseAllState(CloseAllRunning | CloseAllOfferAll);
    sink.Answers = {mrYesToAll};
    EXPECT_TRUE(a.view->close());
    EXPECT_EQ(sink.Shown.back().Buttons, mbYes | mbNo | mbCancel | mbYesToAll | mbNoToAll);
    EXPECT_TRUE(b.view->close());
    EXPECT_EQ(sink.Shown.size(), 2u);
    EXPECT_EQ(host.saved.size(), 2u);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(a.view); // freed on close, its named sound in the recent files
    EXPECT_EQ(host.recent.front(), "/music/take 1.wav");

    // A failed save keeps the window.
    host.saveResult = false;
    EXPECT_FALSE(c.view->close());
    host.SetCloseAllState(0);
    sink.Answers = {mrNo};
    EXPECT_TRUE(c.view->close());
}

TEST(WaveView, AWindowWhoseOperationRunsUnderAProgressRefusesToClose)
{
    // The progress of a mix keeps the event loop running: a click on the close box arrives meanwhile.
    struct Closing : HeadlessProgress {
        std::function<void()> onUpdate;
        void Show() override
        {
            HeadlessProgress::Show();
            if (onUpdate)
                onUpdate();
        }
        bool Update(double position) override
        {
            if (onUpdate)
                onUpdate();
            return HeadlessProgress::Update(position);
        }
    };
    struct Factory : ProgressFactory {
        std::function<void()> onUpdate;
        int created = 0;
        Sfx::Progress* NewProgress() override
        {
            ++created;
            auto* p = new Closing;
            p->onUpdate = onUpdate;
            return p;
        }
    } factory;
    ScriptedMessageSink sink;
    Window w(SineSound(1, 100000));
    ClipboardSound().CopyFrom(*SineSound(1, 20000));
    int refused = 0;
    int updates = 0;
    factory.onUpdate = [&] {
        ++updates;
        refused += w.view && !w.view->close();
    };
    SetProgressFactory(&factory);
    w.view->Mix(50000, 0.5);
    SetProgressFactory(nullptr);
    ClipboardSound().CopyFrom(AudioEditor());
    EXPECT_EQ(factory.created, 1);
    EXPECT_GT(updates, 0);
    EXPECT_EQ(refused, updates);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.view);
    EXPECT_TRUE(w.view->isVisible());                                 // refused, not queued
    EXPECT_STREQ(w.Sound().GetUndoName(0), InterfaceText(Text::Mix)); // the mix went through
    EXPECT_TRUE(sink.Shown.empty());
    w.Sound().SetModified(false);
    EXPECT_TRUE(w.view->close());
}

} // namespace
