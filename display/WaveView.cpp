/*
 * Turns user input on one sound's wave window into changes of the view, the selection, the cues
 * and the playback cursor. Menus, keys, wheel and scroll bars end in the calls inherited from
 * TWaveForm, which then reports back through Refresh and the two bar updates, so bars and status
 * panels follow the view rather than lead it. Cue changes store undo data before they touch the
 * list and call Refresh afterwards. The main window and the player are reached only through
 * SoundWindowHost() and Transport(). The constructor needs the bars and menus in place before it
 * sets the cue lines and updates the horizontal bar.
 */
#include "display/WaveView.h"

#include "display/CueBox.h"
#include "display/OverviewBox.h"
#include "display/SoundWindowServices.h"
#include "display/WaveBox.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// Both bars count in this fixed range, whatever the sound's length, so 64-bit frame numbers never
// have to fit a slider's int. Vertically half of it, 8192, stands for an amplitude of 1: the top
// of the bar is +1, the bottom -1.
constexpr int kBarRange = 16384;

// Cue positions are seconds. The product is cut towards zero: 1.5 s at 44100 frames per second
// gives frame 66150.
int64_t CueFrame(const Sap::Cue* cue, int rate)
{
    return static_cast<int64_t>(std::trunc(cue->position * rate));
}

} // namespace

TWaveView::TWaveView(QWidget* main, std::unique_ptr<AudioEditor> sound)
    : TWaveForm(main, std::move(sound)), image_(PlayCursorImage())
{
    setObjectName(QStringLiteral("WaveView"));
    // The widget deletes itself once a close is accepted, so no pointer to it may be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without this flag a widget that has a parent would be embedded in it instead of standing as
    // a window.
    setWindowFlag(Qt::Window);
    setMinimumHeight(140);
    SetClientSize(343, 174);
    if (!Sound().GetFileName().empty())
        setWindowTitle(QString::fromStdString(std::filesystem::path(Sound().GetFileName()).filename().string()));

    VBar = new QScrollBar(Qt::Vertical, this);
    VBar->setRange(0, kBarRange);
    VBar->setFocusPolicy(Qt::NoFocus);
    // A child left alone is shown together with its parent. Hiding it explicitly keeps it away
    // until UpdateVerticalBar finds the view magnified.
    VBar->hide();
    HBar = new QScrollBar(Qt::Horizontal, this);
    HBar->setRange(0, kBarRange);
    HBar->setFocusPolicy(Qt::NoFocus);
    // Translates Qt's slider signals into the scroll codes of HScroll and VScroll. Qt emits
    // actionTriggered after moving the slider position but before taking it over as the value, so
    // a handler may still correct the position. Setting a value from code doesn't emit it, which
    // keeps the bar updates from scrolling the view again.
    auto scroll = [this](QScrollBar* bar, bool horizontal) {
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, horizontal](int action) {
            ScrollCode code;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                code = scLineUp;
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                code = scLineDown;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = scPageUp;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = scPageDown;
                break;
            case QAbstractSlider::SliderMove:
                code = scTrack;
                break;
            // Jumps to either end of the bar and the empty action are not scrolled by this
            // handler.
            default:
                return;
            }
            horizontal ? HScroll(code, bar->sliderPosition()) : VScroll(code, bar->sliderPosition());
        });
        // Letting the thumb go reports the final place under a code of its own, apart from the
        // moves during the drag.
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar, horizontal] {
            horizontal ? HScroll(scPosition, bar->sliderPosition()) : VScroll(scPosition, bar->sliderPosition());
        });
    };
    scroll(VBar, false);
    scroll(HBar, true);

    BuildMenus();
    if (Options.SoundWindowMode == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
    // Setting the check mark doesn't emit triggered, the signal the window's own menu item listens
    // to, so the lines themselves have to be switched by the separate call that follows.
    // BuildMenus must have run, since it chooses the action behind MenuCueLines.
    MenuCueLines->setChecked(Options.CueLines);
    ShowCueLines(Options.CueLines);
    UpdateHorizontalBar();
}

// The file name has to be read before ReleaseSound, while the sound is still held. sound_ may
// already be null here, and a sound without a file name leaves no entry in the recent files. The
// request to tile comes last, and only in window mode 2.
TWaveView::~TWaveView()
{
    if (sound_ && !sound_->GetFileName().empty())
        SoundWindowHost().AddRecentFile(sound_->GetFileName());
    ReleaseSound();
    if (Options.SoundWindowMode == 2)
        SoundWindowHost().RequestTile();
}

// Adds the main window's own action, so its check mark, shortcut and enabled state are shared with
// the other places that show it. If the host has no such command the menu just lacks the entry.
void TWaveView::AddCommand(QMenu* menu, int command)
{
    if (TAction* action = SoundWindowHost().Command(static_cast<MainCommand>(command)))
        menu->addAction(action);
}

// The menus are children of the window and go with it. The point and cue menus get their enabled
// state later, in PointMenu and MenuCuePopup, because it depends on where the user clicked.
void TWaveView::BuildMenus()
{
    MenuWave = new QMenu(this);
    SetStartMarker = MenuWave->addAction(QStringLiteral("设置开始标记(&S)"), this, [this] { SetStartFromPoint(); });
    SetFinishMarker = MenuWave->addAction(QStringLiteral("设置结束标记(&F)"), this, [this] { SetFinishFromPoint(); });
    SetPlaybackCursorItem = MenuWave->addAction(QStringLiteral("设置回放光标"), this, [this] { SetCursorFromPoint(); });
    PlayFromHereItem = MenuWave->addAction(QStringLiteral("从这里播放"), this, [this] { PlayFromPoint(); });
    PlayFromHereItem->setShortcut(QKeySequence(Qt::Key_H));
    AddCommand(MenuWave, static_cast<int>(MainCommand::SelectAll));
    AddCommand(MenuWave, static_cast<int>(MainCommand::ViewAll));
    AddCommand(MenuWave, static_cast<int>(MainCommand::ViewSelection));
    MenuWave->addSeparator();
    AddCommand(MenuWave, static_cast<int>(MainCommand::Undo));
    AddCommand(MenuWave, static_cast<int>(MainCommand::Copy));
    AddCommand(MenuWave, static_cast<int>(MainCommand::Channel));

    MenuWaveRange = new QMenu(this);
    RangeSelect = MenuWaveRange->addAction(QStringLiteral("选择(&S)"), this, [this] { SelectRange(); });
    RangeZoom = MenuWaveRange->addAction(QStringLiteral("缩放(&Z)"), this, [this] { ViewRange(); });
    RangePlay = MenuWaveRange->addAction(QStringLiteral("播放"), this, [this] { PlayRange(); });
    RangeCopy = MenuWaveRange->addAction(QStringLiteral("复制"));
    RangeCopy->setVisible(false);

    MenuCue = new QMenu(this);
    MenuCuePlay = MenuCue->addAction(QStringLiteral("从提示处播放"), this, [this] {
        if (HoveredCue() < 0)
            return;
        // PlayFromPoint takes no argument, so the cue's frame is handed over as the dragged start;
        // the dragged finish stays as it was.
        SetDragged(HoveredFrame(), DraggedFinish());
        PlayFromPoint();
    });
    // Adding a half before cutting gives the nearest frame. A cue set from frame 100 may come back
    // from seconds as 99.9999999, which plain truncation would turn into 99.
    MenuCueMoveStart = MenuCue->addAction(QStringLiteral("设置开始标记"), this, [this] {
        if (HoveredCue() >= 0)
            SetSelection(
                static_cast<int64_t>(std::trunc(Sound().Cues().At(HoveredCue())->position * Sound().GetRate() + 0.5)),
                GetFinish(), true);
    });
    MenuCueMoveFinish = MenuCue->addAction(QStringLiteral("设置结束标记"), this, [this] {
        if (HoveredCue() >= 0)
            SetSelection(
                GetStart(),
                static_cast<int64_t>(std::trunc(Sound().Cues().At(HoveredCue())->position * Sound().GetRate() + 0.5)),
                true);
    });
    // Both items share one function, and the flag picks the selection edge that the cue moves to.
    MenuCueMoveToStart = MenuCue->addAction(QStringLiteral("移动提示到开始位置"), this, [this] { MoveHovered(true); });
    MenuCueMoveToFinish =
        MenuCue->addAction(QStringLiteral("移动提示到结束位置"), this, [this] { MoveHovered(false); });
    MenuMoveCueToPlayback =
        MenuCue->addAction(QStringLiteral("移动提示到回放位置"), this, [this] { MenuCueMoveToPlaybackClick(); });
    N2 = MenuCue->addSeparator();
    MenuCueNew = MenuCue->addAction(QStringLiteral("新建提示..."), this, [this] { MenuCueNewClick(); });
    MenuCueEdit = MenuCue->addAction(QStringLiteral("编辑提示..."), this, [this] {
        if (HoveredCue() >= 0)
            EditCue(HoveredCue());
    });
    MenuCueDelete = MenuCue->addAction(QStringLiteral("删除提示"), this, [this] { DeleteHovered(); });
    // With a host the item is the main window's action, and its trigger is handled there. No
    // handler is connected here in that case.
    if (TAction* lines = SoundWindowHost().Command(MainCommand::CueLines)) {
        MenuCueLines = lines;
        MenuCue->addAction(lines);
    } else {
        // Without the main window the item toggles the cue lines itself.
        MenuCueLines = MenuCue->addAction(QStringLiteral("提示点线"), this, [this](bool on) { ShowCueLines(on); });
    }
    MenuCueLines->setCheckable(true);
    MenuCueSelect = MenuCue->addAction(QStringLiteral("选择两者提示点"), this, [this] { MenuCueSelectClick(); });
    // The hovered cue changes between two openings, so visibility and enabled state are worked out
    // anew right before the menu appears.
    connect(MenuCue, &QMenu::aboutToShow, this, [this] { MenuCuePopup(); });
}

// ---------------------------------------------------------------------------------------------- layout, status

void TWaveView::Layout()
{
    TWaveForm::Layout();
    if (!HBar)
        return;
    // Before the window is shown its children report isVisible() as false even if they are going
    // to appear. In that state the explicit hidden flag is asked instead, so the first layout
    // already leaves room for the bar.
    const bool h = HBar->isVisible() || (!isVisible() && !HBar->isHidden()), v = !VBar->isHidden();
    // Where both bars show, the corner between them stays free. At a width of 343 the horizontal
    // bar takes 326 pixels and the vertical one starts at 326.
    HBar->setGeometry(0, height() - 16, width() - (v ? 17 : 0), 16);
    VBar->setGeometry(width() - 17, 0, 17, height() - (h ? 16 : 0));
}

void TWaveView::resizeEvent(QResizeEvent* event)
{
    TWaveForm::resizeEvent(event);
    // Panel 5 is also the one updated on a zoom: another width changes the scale even if the range
    // in view stays the same.
    SoundWindowHost().UpdateStatusPanel(5);
    update();
}

void TWaveView::showEvent(QShowEvent* event)
{
    TWaveForm::showEvent(event);
    Layout();
}

void TWaveView::changeEvent(QEvent* event)
{
    TWaveForm::changeEvent(event);
    // The event comes for losing activation as well. Only the window that gains it may fill the
    // status bar, or the one left behind would overwrite the new window's figures.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        SoundWindowHost().UpdateStatusBar();
}

// Extends the base refresh, which runs first, by the status panels that depend on the changed
// flags. Several flags may be set at once, so the tests are independent of one another.
void TWaveView::Refresh(int flags)
{
    TWaveForm::Refresh(flags);
    SoundWindowServices& host = SoundWindowHost();
    if (flags & rfLength)
        host.UpdateStatusPanel(1);
    if (flags & (rfFinishMarker | rfStartMarker | rfLength | rfOverview | rfDrag))
        host.UpdateStatusPanel(2);
    if (flags & rfModified)
        host.UpdateStatusPanel(4);
    if (flags & rfChannels)
        host.UpdateStatusPanel(0);
    if (flags & rfZoom)
        host.UpdateStatusPanel(5);
    if (flags & rfFormat)
        host.UpdateStatusPanel(6);
    // During a drag the player shows the edge being moved, start or finish. Once the drag is over
    // the same flag arrives with Dragging() false, and the null view with position 0 ends that
    // display.
    if (flags & rfDrag)
        Transport().VisualizePosition(Dragging() ? this : nullptr,
                                      Dragging() ? (DraggingStart() ? DraggedStart() : DraggedFinish()) : 0);
    // An empty hint makes panel 3 show its regular content again, so a hint from before the change
    // doesn't linger.
    if (flags & (rfModified | rfColumns | rfZoom))
        ShowStatusHint(QString());
}

void TWaveView::SoundReplaced(bool boxes)
{
    TWaveForm::SoundReplaced(boxes);
    SoundWindowHost().UpdateStatusBar();
}

void TWaveView::ShowStatusHint(const QString& text)
{
    if (text.isEmpty())
        SoundWindowHost().UpdateStatusPanel(3);
    else
        SoundWindowHost().ShowStatusText(text);
}

// ---------------------------------------------------------------------------------------------- menus

QMenu* TWaveView::PointMenu()
{
    // The clicked point is kept as the dragged start. A marker can be set there only if the
    // selection keeps a length: with a selection of 100 to 500, a click at 300 allows both
    // markers, one at 600 only the finish, one at 50 only the start.
    const bool notEmpty = Sound().TotalLength() > 0;
    SetStartMarker->setEnabled(DraggedStart() < GetFinish());
    SetFinishMarker->setEnabled(GetStart() < DraggedStart());
    SetPlaybackCursorItem->setEnabled(notEmpty);
    PlayFromHereItem->setEnabled(notEmpty);
    // This action belongs to the main window and is shared by the sound windows, so its state has
    // to be set for this sound at each opening.
    if (TAction* channel = SoundWindowHost().Command(MainCommand::Channel))
        channel->setEnabled(Sound().GetChannels() >= 2);
    return MenuWave;
}

// While this view is playing, a new cursor means stopping and starting again from there. At the
// total length or beyond nothing is left to play, so playback stays stopped with the cursor set.
// Playback of another view is not disturbed.
void TWaveView::SetPlaybackCursor(int64_t pos)
{
    TransportServices& transport = Transport();
    if (transport.IsPlayingView(this)) {
        transport.ControlStopPlay();
        SetPlayPosition(pos);
        if (pos < Sound().TotalLength())
            PlayFrom(pos);
    } else {
        SetPlayPosition(pos);
    }
}

// Needs a hovered cue: the index goes to At() unchecked, so callers test HoveredCue() first.
int64_t TWaveView::HoveredFrame() const
{
    return CueFrame(Sound().Cues().At(HoveredCue()), Sound().GetRate());
}

void TWaveView::MenuCuePopup()
{
    const int h = HoveredCue();
    // The upper bound matters too, since the list may have become shorter since the cue was
    // hovered.
    const bool hovered = h >= 0 && h < Sound().Cues().count;
    for (QAction* item : MenuCue->actions())
        item->setVisible(hovered || item == MenuCueNew || item == MenuCueLines);
    // Has to follow the loop, which hides this item when no cue is hovered. Selecting between cues
    // works from the clicked place as well, so one cue anywhere is enough.
    MenuCueSelect->setVisible(Sound().Cues().count > 0);
    MenuCueLines->setChecked(CueLinesShown());
    // The rest asks for the frame of the hovered cue and may not run without one.
    if (!hovered)
        return;
    const int64_t c = HoveredFrame();
    // Equality is allowed, which yields an empty selection at the cue. Past the finish the start
    // would overtake it, and the finish item mirrors this.
    MenuCueMoveStart->setEnabled(c <= GetFinish());
    MenuCueMoveFinish->setEnabled(c >= GetStart());
    // One position is enough; a negative value means that there is none.
    MenuMoveCueToPlayback->setEnabled(!(GetPlayPosition() < 0 && GetRecordPosition() < 0));
}

void TWaveView::MoveHovered(bool toStart)
{
    const int h = HoveredCue();
    if (h < 0)
        return;
    // The undo data must be taken before the position changes. With true the call files it at
    // once, as nothing can be cancelled from here on.
    Sound().PushCueUndo(InterfaceText(Text::MoveCue), true);
    // The cast keeps the fraction of a second: frame 22050 at a rate of 44100 becomes 0.5, not 0.
    Sound().Cues().SetPosition(h, static_cast<double>(toStart ? GetStart() : GetFinish()) / Sound().GetRate());
    Refresh(rfAfterCue);
}

void TWaveView::MenuCueMoveToPlaybackClick()
{
    const int h = HoveredCue();
    if (h < 0)
        return;
    // The play position wins if both exist, and the record position is used only when nothing is
    // at a play position.
    const int64_t p = GetPlayPosition() >= 0 ? GetPlayPosition() : GetRecordPosition();
    if (p < 0)
        return;
    Sound().PushCueUndo(InterfaceText(Text::MoveCue), true);
    Sound().Cues().SetPosition(h, static_cast<double>(p) / Sound().GetRate());
    Refresh(rfAfterCue);
}

void TWaveView::DeleteHovered()
{
    const int h = HoveredCue();
    if (h < 0)
        return;
    Sound().PushCueUndo(InterfaceText(Text::DeleteCue), true);
    Sound().Cues().Delete(h);
    // After the deletion the index points at another cue or past the end of the list. It is
    // cleared before Refresh, so that the refresh doesn't work with it.
    ClearHoveredCue();
    Refresh(rfAfterCue);
}

// Selects the stretch between two neighbouring cues. With cues at 1.0, 2.5 and 4.0 s, hovering the
// one at 2.5 or clicking at 3.0 both select 2.5 to 4.0. Before the first cue the selection begins
// at 0, after the last it reaches the sound's end. Both loops look through the whole list, so its
// order doesn't matter.
void TWaveView::MenuCueSelectClick()
{
    const double rate = Sound().GetRate();
    const int h = HoveredCue();
    const double reference = h >= 0 ? Sound().Cues().At(h)->position : SampleAtX(CuePressX()) / rate;
    double f = 0, g = Sound().TotalLength() / rate;
    bool found = false;
    const SXCueList& cues = Sound().Cues();
    for (int i = 0; i < cues.count; ++i) {
        const double t = cues.At(i)->position;
        // The flag lets the first match replace the default 0 whatever its time is; after that
        // only a later cue does.
        if (t <= reference && (!found || t > f)) {
            f = t;
            found = true;
        }
    }
    for (int i = 0; i < cues.count; ++i) {
        const double t = cues.At(i)->position;
        // Because g starts at the sound's end, a cue lying beyond it is passed over.
        if (t > reference && t < g)
            g = t;
    }
    SetSelection(static_cast<int64_t>(std::trunc(f * rate + 0.5)), static_cast<int64_t>(std::trunc(g * rate + 0.5)),
                 true);
}

void TWaveView::EditCue(int index)
{
    const double rate = Sound().GetRate();
    // The record is taken before the dialog, since the dialog works on the live cue list. It is
    // filed only after the dialog was confirmed, and otherwise dropped with this function. It may
    // be null, which is tested before filing.
    std::unique_ptr<AudioEditor::UndoData> record = Sound().PushCueUndo(InterfaceText(Text::CueChange), false);
    if (SoundWindowHost().EditCue(this, index, GetStart() / rate, GetFinish() / rate, Sound().Cues(), -1)) {
        if (record)
            Sound().AddUndo(std::move(record), false);
        Refresh(rfAfterCue);
        ClearHoveredCue();
    }
}

void TWaveView::MenuCueNewClick()
{
    const double rate = Sound().GetRate();
    std::unique_ptr<AudioEditor::UndoData> record = Sound().PushCueUndo(InterfaceText(Text::AddCue), false);
    // Index -1 asks for a new cue, and the last argument proposes its time: the place where the
    // menu was opened, in seconds. EditCue passes a real index and -1 there instead.
    if (SoundWindowHost().EditCue(this, -1, GetStart() / rate, GetFinish() / rate, Sound().Cues(),
                                  SampleAtX(CuePressX()) / rate)) {
        if (record)
            Sound().AddUndo(std::move(record), false);
        Refresh(rfAfterCue);
        ClearHoveredCue();
    }
}

// ---------------------------------------------------------------------------------------------- scroll bars

void TWaveView::UpdateHorizontalBar()
{
    if (!HBar)
        return;
    const int64_t length = Sound().TotalLength();
    const bool show = ViewLength() < length;
    // True exactly when the wanted state differs from the present one: wanted but hidden, or
    // unwanted but shown. A layout costs a repaint, so it runs only on a change.
    if (show == HBar->isHidden()) {
        HBar->setVisible(show);
        Layout();
        update();
    }
    // Guards the divisions by length that follow.
    if (length <= 0)
        return;
    // The thumb covers the view's share of the sound. For a length of 1,000,000 and a view of
    // 250,000 to 500,000 the position is 4096, the page 4096 and the maximum 12288, so the thumb
    // touches the right end when position plus page reach the full range.
    const int position = static_cast<int>(std::trunc(static_cast<double>(ViewStart()) / length * kBarRange));
    const int page =
        std::max(1, static_cast<int>(std::trunc(static_cast<double>(ViewEnd()) / length * kBarRange)) - position);
    // The maximum has to be set before the value, because the bar clamps a value to its present
    // range.
    if (HBar->pageStep() != page) {
        HBar->setPageStep(page);
        HBar->setMaximum(kBarRange - page);
    }
    if (HBar->value() != position)
        HBar->setValue(position);
}

void TWaveView::HScroll(ScrollCode code, int position)
{
    // An empty view would make the page steps stand still, so at least one frame is assumed. An
    // arrow moves by a tenth of the view.
    int64_t len = ViewLength();
    if (len <= 0)
        len = 1;
    const int64_t line = std::max<int64_t>(1, len / 10);
    const int64_t length = Sound().TotalLength();
    switch (code) {
    case scLineUp:
        ScrollTo(ViewStart() - line);
        break;
    case scLineDown:
        ScrollTo(ViewStart() + line);
        break;
    case scPageUp:
        ScrollTo(ViewStart() - len);
        break;
    case scPageDown:
        ScrollTo(ViewStart() + len);
        break;
    case scTrack:
        if (len > 2000LL * MainBox()->LeftArea().Width())
            break;
        [[fallthrough]];
    case scPosition:
        // The inverse of the mapping in UpdateHorizontalBar: position 4096 in a sound of 1,000,000
        // frames scrolls to frame 250,000.
        ScrollTo(static_cast<int64_t>(std::trunc(position / static_cast<double>(kBarRange) * length)));
        break;
    default:
        break;
    }
    // The view is read back instead of trusting the requested position, so the thumb stands where
    // the view really went.
    if (length > 0)
        HBar->setSliderPosition(static_cast<int>(std::trunc(static_cast<double>(ViewStart()) / length * kBarRange)));
}

void TWaveView::UpdateVerticalBar()
{
    if (!VBar)
        return;
    // The amplitudes run from -1 to 1, so a span of 2 shows everything and needs no bar.
    const bool show = GetVerticalSpan() < 2 && Sound().TotalLength() > 0;
    if (show == VBar->isHidden()) {
        VBar->setVisible(show);
        Layout();
    }
    // For a view of -0.5 to 0.5 the page is 4096 - (-4096) = 8192 and the position (1 - 0.5) *
    // 8192 = 4096. The position is measured down from +1, because sliders grow downwards and
    // amplitudes upwards.
    const int page = std::max(1, static_cast<int>(std::trunc(GetVerticalHigh() * kBarRange * 0.5)) -
                                     static_cast<int>(std::trunc(GetVerticalLow() * kBarRange * 0.5)));
    const int position = static_cast<int>(std::trunc((1 - GetVerticalHigh()) * kBarRange * 0.5));
    if (VBar->pageStep() != page) {
        VBar->setPageStep(page);
        VBar->setMaximum(kBarRange - page);
    }
    if (VBar->value() != position)
        VBar->setValue(position);
}

// Works on the upper edge alone and derives the lower one from the span, so scrolling never
// changes the magnification. Arrows move a tenth of the span, pages a whole one; up means towards
// higher amplitudes.
void TWaveView::VScroll(ScrollCode code, int position)
{
    const double span = GetVerticalSpan();
    double top = GetVerticalHigh();
    switch (code) {
    case scLineUp:
        top += span * 0.1;
        break;
    case scLineDown:
        top -= span * 0.1;
        break;
    case scPageUp:
        top += span;
        break;
    case scPageDown:
        top -= span;
        break;
    case scTrack:
    case scPosition:
        // The inverse of the position in UpdateVerticalBar: 0 gives a top of 1, 4096 gives 0.5.
        top = (8192.0 - position) / 8192.0;
        break;
    default:
        break;
    }
    SetVerticalRange(top - span, top);
    VBar->setSliderPosition(static_cast<int>(std::trunc((1 - GetVerticalHigh()) * 8192)));
}

// ---------------------------------------------------------------------------------------------- keys, wheel

bool TWaveView::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Every key is refused on an empty sound. A false answer passes the key on to the base form,
    // so only keys that belong to this window may return true.
    const int64_t length = Sound().TotalLength();
    if (length <= 0)
        return false;
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    default:
        return false;
    }
    // The mask drops flags such as the keypad one, which would otherwise keep the keypad's arrows
    // from matching.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == Qt::NoModifier)
        return PlainKeyDown(key, length);
    if (mods == Qt::ShiftModifier)
        return ShiftKeyDown(key);
    if (mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return ShiftControlKeyDown(key, length);
    return false;
}

bool TWaveView::PlainKeyDown(int key, int64_t length)
{
    // For a view of 1000 frames a page key moves by 1001 and an arrow by 100.
    const int64_t L = ViewLength() + 1;
    int64_t move = 0;
    switch (key) {
    case Qt::Key_PageUp:
        move = -L;
        break;
    case Qt::Key_PageDown:
        move = L;
        break;
    case Qt::Key_Left:
        move = -L / 10;
        break;
    case Qt::Key_Right:
        move = L / 10;
        break;
    case Qt::Key_Up:
        // The position is ignored for line steps, so 0 is passed.
        VScroll(scLineUp, 0);
        return true;
    case Qt::Key_Down:
        VScroll(scLineDown, 0);
        return true;
    default:
        return true;
    }
    // This option decides what the keys move: the view when it is off, the playback cursor when it
    // is on, with the view following it.
    if (!Options.AutoScroll) {
        ScrollTo(ViewStart() + move);
        return true;
    }
    const int64_t p = std::clamp<int64_t>(GetPlayPosition() + move, 0, length);
    const int64_t len = ViewLength();
    // If the cursor leaves the view but lands on the page next to it, the view turns by exactly
    // one page, as it would in playback. Otherwise it jumps so that it begins at the cursor. From
    // a view starting at 1000 with length 1000, a cursor at 2050 scrolls to 2000, one at 5000 to
    // 5000.
    if (p < ViewStart() || p >= ViewEnd()) {
        const int64_t neighbour = move > 0 ? ViewStart() + len : ViewStart() - len;
        if (p >= neighbour && p < neighbour + len)
            ScrollTo(neighbour);
        else
            ScrollTo(p);
    }
    SetPlaybackCursor(p);
    return true;
}

int64_t TWaveView::KeyStep() const
{
    return std::max<int64_t>(1, ViewLength() / 100);
}

bool TWaveView::ShiftKeyDown(int key)
{
    int64_t start = Sound().GetStart();
    const int64_t finish = Sound().GetFinish();
    switch (key) {
    case Qt::Key_Home:
        SetSelection(0, finish, true);
        return true;
    case Qt::Key_End:
        SetSelection(finish, finish, true);
        return true;
    case Qt::Key_Left:
        start -= KeyStep();
        break;
    case Qt::Key_Right:
        start += KeyStep();
        break;
    default:
        return true;
    }
    // The start may not pass the finish; it pushes it along instead. With a start of 480, a finish
    // of 500 and a step of 30 the selection collapses to 510.
    if (start > finish)
        SetSelection(start, start, true);
    else
        SetSelection(start, finish, true);
    // Only the arrows get here: Home and End have returned without a preview.
    Transport().ControlPreviewStart();
    return true;
}

bool TWaveView::ShiftControlKeyDown(int key, int64_t length)
{
    const int64_t start = Sound().GetStart();
    int64_t finish = Sound().GetFinish();
    switch (key) {
    case Qt::Key_Home:
        SetSelection(start, start, true);
        return true;
    case Qt::Key_End:
        SetSelection(start, length, true);
        return true;
    case Qt::Key_Left:
        finish -= KeyStep();
        break;
    case Qt::Key_Right:
        finish += KeyStep();
        break;
    default:
        return true;
    }
    // The mirror of the Shift keys: a finish moved before the start takes the start with it and
    // leaves an empty selection there.
    if (finish < start)
        SetSelection(finish, finish, true);
    else
        SetSelection(start, finish, true);
    Transport().ControlPreviewFinish();
    return true;
}

void TWaveView::keyPressEvent(QKeyEvent* event)
{
    if (FormKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // Escape does not close a sound window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TWaveForm::keyPressEvent(event);
}

// Option 2 turns the wheel into arrow keys: plain ones scroll, Shift moves the selection's start
// and Ctrl alone scrolls vertically. Option 0 zooms, in time or, with Ctrl, in amplitude. Other
// values, and Shift while zooming, are left unhandled.
bool TWaveView::OnWheel(Qt::KeyboardModifiers modifiers, int delta, QPoint position)
{
    const bool away = delta > 0;
    const bool shift = modifiers & Qt::ShiftModifier, ctrl = modifiers & Qt::ControlModifier;
    if (Options.MouseWheel == 2) {
        if (ctrl && !shift)
            return FormKeyDown(away ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        return FormKeyDown(away ? Qt::Key_Left : Qt::Key_Right, shift ? Qt::ShiftModifier : Qt::NoModifier);
    }
    if (Options.MouseWheel != 0 || shift)
        return false;
    const QRect main = MainBox()->geometry(), over = Overview()->geometry();
    if (!ctrl) {
        const int64_t h = ViewLength() / 2;
        // The number of frames the view loses. With 1200 frames in view, h is 600: turning away
        // takes 300 off and leaves 900, turning back adds 400 and gives 1600. The factors 3/4 and
        // 4/3 undo each other. The minimum of 3 makes even a tiny view grow by two frames.
        const int64_t s = away ? h / 2 : -2 * std::max<int64_t>(h, 3) / 3;
        if (main.contains(position)) {
            // The pointer's share of the width splits the change between both edges, so the frame
            // under the pointer stays in place.
            const double q = std::clamp((position.x() - main.left()) / static_cast<double>(main.width()), 0.0, 1.0);
            SetView(static_cast<int64_t>(std::trunc(ViewStart() + s * q)),
                    static_cast<int64_t>(std::trunc(ViewEnd() - s * (1 - q))));
        } else if (over.contains(position)) {
            // The overview centres the view on the clicked sample: with c at 10000, h 600 and s
            // 300 it becomes 9550 to 10450.
            const int64_t c = OverviewSampleAt(position.x() - over.left());
            SetView(c + s / 2 - h, c + h - s / 2);
        }
        return true;
    }
    const double span = GetVerticalSpan();
    // The same factors as in time, 3/4 inwards and 4/3 outwards.
    const double s = away ? span / 4 : -span / 3;
    double q = 0.5;
    if (main.contains(position)) {
        const QPoint p = position - main.topLeft();
        // The pointer's height counts within the area of the channel it is over. It is measured
        // from the bottom, as amplitudes grow upwards; outside the wave box the middle stays
        // fixed.
        const TRect& a = MainBox()->ChannelAt(p.x(), p.y()) == 2 ? MainBox()->RightArea() : MainBox()->LeftArea();
        if (a.Height() > 0)
            q = std::clamp(static_cast<double>(a.Bottom - p.y()) / a.Height(), 0.0, 1.0);
    }
    SetVerticalRange(GetVerticalLow() + s * q, GetVerticalHigh() - s * (1 - q));
    return true;
}

void TWaveView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // A purely horizontal turn has no vertical delta. Ignoring the event lets it travel on to the
    // parent.
    if (delta != 0 && OnWheel(event->modifiers(), delta, event->position().toPoint()))
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------------------------- close

bool TWaveView::FormCloseQuery()
{
    // An operation of this sound is running under a progress window: the sound must outlive it.
    if (Busy())
        return false;
    // Comes before the question, so the sound is neither played nor changed by the transport while
    // the dialog waits.
    Transport().ControlStopWave(this);
    if (!Sound().IsModified())
        return true;
    SoundWindowServices& host = SoundWindowHost();
    const int state = host.CloseAllState();
    // When all windows are being closed, an earlier answer for all of them settles this one
    // without a dialog. "No to all" lets the changes go.
    if (state & CloseAllRunning) {
        if (state & CloseAllYesToAll)
            return host.SaveWave(this);
        if (state & CloseAllNoToAll)
            return true;
    }
    const std::string name = std::filesystem::path(Sound().GetFileName()).filename().string();
    // A sound never saved has no file name and is named by its window title.
    const std::string text =
        "\"" + (name.empty() ? windowTitle().toStdString() : name) + "\" " + InterfaceText(Text::SaveChangesQuestion);
    TMsgDlgButtons buttons = mbYes | mbNo | mbCancel;
    if ((state & CloseAllRunning) && (state & CloseAllOfferAll))
        buttons |= mbYesToAll | mbNoToAll;
    switch (MessageDlg(text, mtConfirmation, buttons)) {
    case mrYesToAll:
        // The state is read again and only one bit is added, so nothing that changed while the
        // dialog was open gets lost.
        host.SetCloseAllState(host.CloseAllState() | CloseAllYesToAll);
        // The result of saving decides about closing: if it answers false, the window stays open
        // with its changes.
        return host.SaveWave(this);
    case mrYes:
        return host.SaveWave(this);
    case mrNoToAll:
        host.SetCloseAllState(host.CloseAllState() | CloseAllNoToAll);
        return true;
    case mrNo:
        return true;
    // Cancel, or closing the dialog without an answer, keeps the window.
    default:
        return false;
    }
}
