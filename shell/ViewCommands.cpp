// The main window's view menu: the visible range of the active sound window (the whole sound, the selection, zooms
// by ratio, by time span and by steps, the previous range, the markers and the ends brought into view), its
// vertical zoom, the specify-view dialog and the auto-scroll option.
#include "components/Action.h"
#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "shell/MainForm.h"
#include "tools/dialogs/FormViewExtent.h"

#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <cmath>

namespace {

// The smallest vertical span: one step of a 24-bit sample.
constexpr double kMinVerticalSpan = 1.1920928955078125e-7;

// Both ends count as in view: with a view from 100 to 200, a marker at 200 is inside and one at
// 201 is not.
bool MarkerInView(const TWaveView& w, int64_t marker)
{
    return w.ViewStart() <= marker && marker <= w.ViewEnd();
}

// Frames of `seconds` at the sound's rate, rounded.
int64_t FramesOf(const TWaveView& w, double seconds)
{
    // Adding a half before cutting off rounds to the nearest frame for times from 0 up: half a
    // second at 11025 is 5512.5 and gives 5513.
    return static_cast<int64_t>(std::trunc(w.Sound().GetRate() * seconds + 0.5));
}

} // namespace

// The order of these calls is the order of the menu's entries; the two groups of zooms by size go
// into submenus of their own.
void TMainForm::BuildViewMenu()
{
    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    AddViewRangeCommands(view);
    view->addSeparator();
    AddZoomCommands(view);
    AddZoomToCommands(view->addMenu(QStringLiteral("缩放到(&T)")));
    AddVerticalZoomCommands(view->addMenu(QStringLiteral("垂直缩放(&V)")));
    view->addSeparator();
    AddPositionCommands(view);
    view->addSeparator();
    TMainAction* autoScroll =
        AddAction(view, "ViewAutoScroll", QStringLiteral("自动滚动(&U)"), QKeySequence(Qt::CTRL | Qt::Key_L));
    autoScroll->setCheckable(true);
    // Only the option is flipped here; the check mark follows it through the update handler. The
    // marker and end commands below read the same option to decide whether the play position moves
    // along.
    autoScroll->OnExecute = [](TAction*) { Options.AutoScroll = !Options.AutoScroll; };
    autoScroll->OnUpdate = [](TAction* a) { a->setChecked(Options.AutoScroll); };
}

void TMainForm::AddViewRangeCommands(QMenu* menu)
{
    TMainAction* viewAll =
        AddAction(menu, "ViewAll", QStringLiteral("查看全部(&W)"), QKeySequence(Qt::SHIFT | Qt::Key_A));
    viewAll->OnExecute = OnIdleWindow(&TWaveForm::ViewAll);
    viewAll->OnUpdate = [this](TAction* a) { ViewAllEnable(a); };
    TMainAction* viewSelection =
        AddAction(menu, "ViewSelection", QStringLiteral("查看选区(&L)"), QKeySequence(Qt::SHIFT | Qt::Key_S));
    viewSelection->OnExecute = OnIdleWindow(&TWaveForm::ViewSelection);
    viewSelection->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        // The selection is tested first, so w is not read while there is none; this relies on
        // IdleSelection being above 0 only when there is an idle window. The command is off when
        // the view already matches the selection at both ends.
        a->setEnabled(IdleSelection() > 0 && (w->GetStart() != w->ViewStart() || w->GetFinish() != w->ViewEnd()));
    };
    TMainAction* previous =
        AddAction(menu, "ViewPrevious", QStringLiteral("上一视图(&P)"), QKeySequence(Qt::SHIFT | Qt::Key_P));
    previous->OnExecute = OnIdleWindow(&TWaveForm::ViewPrevious);
    previous->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && w->HasPreviousView());
    };
    TMainAction* specify =
        AddAction(menu, "ViewSpecify", QStringLiteral("指定查看(&F)..."), QKeySequence(Qt::SHIFT | Qt::Key_Y));
    specify->OnExecute = [this](TAction*) { ViewSpecifyExecute(); };
    specify->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && w->Sound().TotalLength() > 0);
    };
}

// Compares lengths only, which is enough to tell whether the view shows less than the whole sound.
// Zooming out shares this test, as there is nothing more to show at full length.
void TMainForm::ViewAllEnable(TAction* a)
{
    TWaveView* w = IdleWindow();
    a->setEnabled(w && w->ViewLength() != w->Sound().TotalLength());
}

void TMainForm::AddZoomCommands(QMenu* menu)
{
    TMainAction* in = AddAction(menu, "ViewZoomIn", QStringLiteral("放大(&I)"), QKeySequence(Qt::SHIFT | Qt::Key_Up));
    in->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow()) {
            // An eighth is taken off each end, so about three quarters remain: a length of 800
            // gives 801 / 8 = 100 and leaves 600. Below 7 frames the division gives 0, and the
            // step is raised to 1 so that the view still changes.
            const int64_t d = std::max<int64_t>((w->ViewLength() + 1) / 8, 1);
            w->SetView(w->ViewStart() + d, w->ViewEnd() - d);
        }
    };
    in->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && w->ViewLength() >= 2);
    };
    TMainAction* out =
        AddAction(menu, "ViewZoomOut", QStringLiteral("缩小(&O)"), QKeySequence(Qt::SHIFT | Qt::Key_Down));
    out->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow()) {
            // A sixth is added at each end, which undoes one zoom in: 600 grows by 100 on each
            // side to 800. The wanted range may begin before 0 or end past the sound, so it goes
            // to FitView and not to SetView.
            const int64_t d = std::max<int64_t>(w->ViewLength() / 6, 1);
            w->FitView(w->ViewStart() - d, w->ViewEnd() + d);
        }
    };
    out->OnUpdate = [this](TAction* a) { ViewAllEnable(a); };
}

void TMainForm::AddZoomToCommands(QMenu* menu)
{
    struct RatioItem {
        const char* name;
        const char* caption;
        int tag; // frames a pixel
        QKeySequence key;
    };
    for (const RatioItem& r : {RatioItem{"ViewZoom10to1", "10:1", 10, QKeySequence(Qt::SHIFT | Qt::Key_0)},
                               RatioItem{"ViewZoom1to1", "1:1", 1, QKeySequence(Qt::SHIFT | Qt::Key_1)}}) {
        TMainAction* a = AddAction(menu, r.name, QString::fromUtf8(r.caption), r.key);
        // Copied out of the table because the handler runs long after the loop, when the list that
        // r refers to is gone.
        const int tag = r.tag;
        a->OnExecute = [this, tag](TAction*) {
            // The tag divides the wave's width: a width of 1200 shows 120 frames for 10:1 and 1200
            // for 1:1, beginning at the start marker.
            if (TWaveView* w = IdleWindow())
                w->FitView(w->GetStart(), w->GetStart() + w->GetWaveWidth() / tag);
        };
        a->OnUpdate = [this, tag](TAction* action) {
            TWaveView* w = IdleWindow();
            // Off only when the view has this length and also shows the start marker; after
            // scrolling away, the same zoom can be chosen again to come back to it.
            action->setEnabled(w && !(w->ViewLength() == w->GetWaveWidth() / tag && MarkerInView(*w, w->GetStart())));
        };
    }
    menu->addSeparator();
    struct TimeItem {
        const char* name;
        const char* caption;
        int tag; // seconds
        QKeySequence key;
    };
    for (const TimeItem& t : {TimeItem{"View1Second", "1 秒", 1, QKeySequence(Qt::SHIFT | Qt::Key_2)},
                              TimeItem{"View10Seconds", "10 秒", 10, QKeySequence(Qt::SHIFT | Qt::Key_3)},
                              TimeItem{"View1Minute", "1 分钟", 60, QKeySequence(Qt::SHIFT | Qt::Key_4)},
                              TimeItem{"View10Minutes", "10 分钟", 600, QKeySequence(Qt::SHIFT | Qt::Key_5)},
                              TimeItem{"View1Hour", "1 小时", 3600, QKeySequence(Qt::SHIFT | Qt::Key_6)}}) {
        TMainAction* a = AddAction(menu, t.name, QString::fromUtf8(t.caption), t.key);
        const int tag = t.tag;
        a->OnExecute = [this, tag](TAction*) {
            // The rate is widened to 64 bits before the product: 768000 frames a second for an
            // hour are 2764800000, more than a 32-bit int can hold.
            if (TWaveView* w = IdleWindow())
                w->FitView(w->GetStart(), w->GetStart() + int64_t{w->Sound().GetRate()} * tag);
        };
        a->OnUpdate = [this, tag](TAction* action) {
            TWaveView* w = IdleWindow();
            // For whole seconds FramesOf gives the same count as the product used above, so the
            // two can be compared exactly.
            action->setEnabled(w && !(w->ViewLength() == FramesOf(*w, tag) && MarkerInView(*w, w->GetStart())));
        };
    }
    menu->addSeparator();
    TMainAction* preset =
        AddAction(menu, "ViewPreset", QStringLiteral("预设缩放(&P)"), QKeySequence(Qt::SHIFT | Qt::Key_U));
    // The preset is read from the options at each use, not captured, so a changed setting applies
    // at once. It is in seconds and may have a fraction, hence FramesOf.
    preset->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow())
            w->FitView(w->GetStart(), w->GetStart() + FramesOf(*w, Options.PresetZoom));
    };
    preset->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        // Only the length decides here; where the start marker lies is not looked at, unlike in
        // the entries above.
        a->setEnabled(w && w->ViewLength() != FramesOf(*w, Options.PresetZoom));
    };
}

void TMainForm::AddVerticalZoomCommands(QMenu* menu)
{
    TMainAction* all =
        AddAction(menu, "ViewVerticalZoomAll", QStringLiteral("全部(&A)"), QKeySequence(Qt::SHIFT | Qt::Key_V));
    all->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow())
            w->SetVerticalRange(-1.0, 1.0);
    };
    all->OnUpdate = [this](TAction* a) { VerticalZoomAllEnable(a); };
    TMainAction* in =
        AddAction(menu, "ViewVerticalZoomIn", QStringLiteral("放大(&I)"), QKeySequence(Qt::CTRL | Qt::Key_Up));
    in->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow()) {
            // Each end moves in by an eighth of the span: from -1 to 1 the step is 0.25, which
            // leaves -0.75 to 0.75. A step under the smallest span changes nothing, so repeated
            // zooming comes to a stop.
            const double a = w->GetVerticalSpan() * 0.125;
            if (a >= kMinVerticalSpan)
                w->SetVerticalRange(w->GetVerticalLow() + a, w->GetVerticalHigh() - a);
        }
    };
    in->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && w->GetVerticalSpan() > kMinVerticalSpan);
    };
    TMainAction* out =
        AddAction(menu, "ViewVerticalZoomOut", QStringLiteral("缩小(&O)"), QKeySequence(Qt::CTRL | Qt::Key_Down));
    out->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow()) {
            // A sixth of the span at each end undoes one zoom in: 1.5 / 6 = 0.25 takes -0.75 to
            // 0.75 back to -1 to 1. The lower limit keeps the step from vanishing on a tiny span.
            const double a = std::max(w->GetVerticalSpan() / 6, kMinVerticalSpan);
            w->SetVerticalRange(w->GetVerticalLow() - a, w->GetVerticalHigh() + a);
        }
    };
    out->OnUpdate = [this](TAction* a) { VerticalZoomAllEnable(a); };
}

// Serves both the full range and the zoom out commands. The comparison with -1 and 1 is exact, so
// a range that is only nearly full still leaves them enabled.
void TMainForm::VerticalZoomAllEnable(TAction* a)
{
    TWaveView* w = IdleWindow();
    a->setEnabled(w && (w->GetVerticalLow() != -1.0 || w->GetVerticalHigh() != 1.0));
}

void TMainForm::AddPositionCommands(QMenu* menu)
{
    struct PositionItem {
        const char* name;
        const char* caption;
        QKeySequence key;
        // The handlers take a reference, as the null test is done once for all four in the shared
        // execute handler.
        void (TMainForm::*execute)(TWaveView&);
    };
    for (const PositionItem& p :
         {PositionItem{"ViewStart", "开始标记(&R)", QKeySequence(Qt::Key_Home), &TMainForm::ViewStartExecute},
          PositionItem{"ViewFinish", "结束标记(&N)", QKeySequence(Qt::Key_End), &TMainForm::ViewFinishExecute},
          PositionItem{"ViewBeginning", "开头(&B)", QKeySequence(Qt::CTRL | Qt::Key_Home),
                       &TMainForm::ViewBeginningExecute},
          PositionItem{"ViewEnd", "结尾(&E)", QKeySequence(Qt::CTRL | Qt::Key_End), &TMainForm::ViewEndExecute}}) {
        TMainAction* a = AddAction(menu, p.name, QString::fromUtf8(p.caption), p.key);
        // A copy for the handler, which outlives the table.
        const auto execute = p.execute;
        a->OnExecute = [this, execute](TAction*) {
            if (TWaveView* w = IdleWindow())
                (this->*execute)(*w);
        };
        a->OnUpdate = [this](TAction* action) { action->setEnabled(IdleWindow() != nullptr); };
    }
}

// Moves the view so that the marker is in its middle and keeps its length, also when that is odd:
// a length of 101 gives half = 50 and a range from marker - 50 to marker + 51. A view of 0 or 1
// frames has no middle to speak of and is left alone, and the play position with it.
void TMainForm::CentreOnMarker(TWaveView& w, int64_t marker)
{
    const int64_t width = w.ViewLength();
    const int64_t half = width / 2;
    if (half == 0)
        return;
    w.FitView(marker - half, marker + width - half);
    if (Options.AutoScroll)
        w.SetPlayPosition(marker);
}

void TMainForm::ViewStartExecute(TWaveView& w)
{
    CentreOnMarker(w, w.GetStart());
}

void TMainForm::ViewFinishExecute(TWaveView& w)
{
    CentreOnMarker(w, w.GetFinish());
}

void TMainForm::ViewBeginningExecute(TWaveView& w)
{
    w.ScrollTo(0);
    if (Options.AutoScroll)
        w.SetPlayPosition(0);
}

void TMainForm::ViewEndExecute(TWaveView& w)
{
    // The target is the sound's length itself, not a view start worked out from it; how far the
    // view can go is left to ScrollTo.
    const int64_t length = w.Sound().TotalLength();
    w.ScrollTo(length);
    if (Options.AutoScroll)
        w.SetPlayPosition(length);
}

void TMainForm::ViewSpecifyExecute()
{
    TWaveView* w = IdleWindow();
    if (!w)
        return;
    // Kept as a double so that the divisions below give fractions of a second and not whole ones.
    const double rate = w->Sound().GetRate();
    TSpecifyViewForm form(this);
    form.Start->SetMax(w->Sound().TotalLength() / rate);
    // The dialog works in seconds and proposes the start marker: frame 88200 at 44100 appears as
    // 2.
    form.Start->SetValue(w->GetStart() / rate);
    // Any other result leaves both the view and the stored settings as they were.
    if (form.ShowModal() != mrOk)
        return;
    form.KeepSettings();
    // Rounded, because a frame turned into seconds and back can come out a hair below its whole
    // number, and cutting off alone would then lose a frame.
    const int64_t from = static_cast<int64_t>(std::trunc(rate * form.Start->Value() + 0.5));
    // The length comes either from seconds or from a ratio that multiplies the wave's width: 2.5
    // at a width of 1000 gives 2500 frames. Both are cut off to whole frames.
    const int64_t span = form.LengthRadio->isChecked()
                             ? static_cast<int64_t>(std::trunc(rate * form.Length->Value()))
                             : static_cast<int64_t>(std::trunc(form.Ratio->Value() * w->GetWaveWidth()));
    w->FitView(from, from + span);
}
