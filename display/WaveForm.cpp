/*
 * Holds one sound together with its visible range and marker drag, and keeps the strips in step
 * with them. View changes, edits and selection changes alter the sound or the range first and then
 * call Refresh, whose flag bits decide which strips recompute their columns and which only
 * repaint. Edits such as Cut and Paste stop a running recording before they touch the sound.
 * During a marker drag a second pair of positions stands in for the sound's own selection, which
 * changes only when the drag ends.
 */
#include "display/WaveForm.h"

#include "display/AxisBox.h"
#include "display/CueBox.h"
#include "display/DrawHelpers.h"
#include "display/OverviewBox.h"
#include "display/SoundWindowServices.h"
#include "display/WaveBox.h"
#include "engine/AudioEditor.h"
#include "engine/File.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

// Shared by all forms, so that a range saved with Ctrl held in one window can be recalled in
// another; -1 means none is saved.
int64_t GlobalSavedStart = -1, GlobalSavedFinish = -1;

bool CtrlHeld()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

namespace {

// Seconds shown at first by the InitialZoom options 2..15.
constexpr int64_t kInitialZoomSeconds[] = {1, 2, 5, 10, 30, 60, 120, 300, 600, 1800, 3600, 7200, 18000, 36000};

// The frame of cue i at the rate, rounded to the nearest.
int64_t CueFrame(const AudioEditor& sound, int i, double rate)
{
    return static_cast<int64_t>(std::trunc(sound.Cues().At(i)->position * rate + 0.5));
}

// The jump to a cue: the selection's start (or end) goes to the target, the other end following where it would
// cross, and the view centres on the target.
void MoveMarkTo(TWaveForm& form, bool start, int64_t target)
{
    // With 1000 to 2000 selected, moving the start to 3000 gives the empty selection 3000 to 3000,
    // while moving it to 1500 keeps the finish at 2000.
    if (start)
        form.SetSelection(target, std::max(form.GetFinish(), target), true);
    else
        form.SetSelection(std::min(form.GetStart(), target), target, true);
    // ScrollTo keeps the view inside the sound, so a target near either end is shown off centre.
    form.ScrollTo(target - form.ViewLength() / 2);
}

} // namespace

TWaveForm::TWaveForm(QWidget* owner, std::unique_ptr<AudioEditor> sound) : TForm(owner), sound_(std::move(sound))
{
    // Qt no longer clears the background with this attribute, so paintEvent has to cover the whole
    // form itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int64_t length = sound_->TotalLength();
    viewEnd_ = length;
    // Option 5 at 48000 Hz takes entry 3 of the table, 10 seconds, and shows 480000 frames or the
    // whole sound if it is shorter. A value outside 1 to 15 leaves the whole sound in view.
    if (Options.InitialZoom == 1) {
        viewEnd_ = -1; // one frame per pixel, set at the first paint
    } else if (Options.InitialZoom >= 2 && Options.InitialZoom <= 15) {
        // 64 bits: ten hours at 96 kHz are more frames than 32 bits hold.
        viewEnd_ =
            std::min(length, static_cast<int64_t>(sound_->GetRate()) * kInitialZoomSeconds[Options.InitialZoom - 2]);
    }
    cueBox_ = new CueBox(this, sound_.get());
    mainBox_ = new TWaveBox(this, true);
    overview_ = new TOverviewBox(this);
    mainRuler_ = new AxisBox(this, false);
    mainRuler_->SetFont(QStringLiteral("Tahoma"), 13);
    overviewRuler_ = new AxisBox(this, true);
    overviewRuler_->SetFont(QStringLiteral("Tahoma"), 11);
    // Control order: cue strip, main ruler, main box, overview box, overview ruler.
    mainRuler_->stackUnder(mainBox_);
    cueBox_->stackUnder(mainRuler_);
    UpdateHorizontalBar();
}

TWaveForm::~TWaveForm()
{
    ReleaseSound();
}

// The pointers are cleared, so the destructor may run this a second time, and Layout, paintEvent
// and Refresh return early on a null mainBox_. Methods such as GetStart and SetView use sound_
// without a test and must not be called afterwards.
void TWaveForm::ReleaseSound()
{
    // The strips first: their column threads read the sound until they are joined.
    delete mainBox_;
    delete overview_;
    delete cueBox_;
    delete mainRuler_;
    delete overviewRuler_;
    mainBox_ = nullptr;
    overview_ = nullptr;
    cueBox_ = nullptr;
    mainRuler_ = overviewRuler_ = nullptr;
    sound_.reset();
}

// With a null view StopWave and PlayRange do nothing, and PlayFrom starts no playback.
TWaveView* TWaveForm::View()
{
    return nullptr;
}

void TWaveForm::StopWave()
{
    if (TWaveView* view = View())
        Transport().ControlStopWave(view);
}

const QImage* TWaveForm::GetImages(double ratio)
{
    return &PlayCursorImage(ratio);
}

// ---------------------------------------------------------------------------------------------- layout, paint

void TWaveForm::Layout()
{
    if (!mainBox_)
        return;
    // At a height of 400 with the whole sound in view h is 320: the cue strip lies at 322, the
    // main ruler at 332, the overview at 354 and its ruler from 384 to 398. With only a part in
    // view the main box is 18 points lower in height and the strips below it move up by as much.
    const int w = width() - 36;
    const int h = height() - (ViewLength() < sound_->TotalLength() ? 98 : 80);
    mainBox_->setGeometry(16, 2, std::max(w, 0), std::max(h, 0));
    cueBox_->setGeometry(16, h + 2, std::max(w, 0), 10);
    mainRuler_->setGeometry(16, h + 12, std::max(w, 0), 16);
    overview_->setGeometry(16, h + 34, std::max(w, 0), 30);
    overviewRuler_->setGeometry(16, h + 64, std::max(w, 0), 14);
}

void TWaveForm::resizeEvent(QResizeEvent* event)
{
    TForm::resizeEvent(event);
    Layout();
}

void TWaveForm::paintEvent(QPaintEvent* event)
{
    if (isMinimized() || !mainBox_)
        return;
    // The one-frame-per-pixel view waits until here because its length is the column count of the
    // laid-out main box: 900 columns over a longer sound give the view 0 to 900. The refresh then
    // replaces what was prepared for the placeholder end.
    if (viewEnd_ == -1) {
        viewEnd_ = std::min<int64_t>(GetWaveWidth(), sound_->TotalLength());
        Refresh(rfAfterView);
    }
    // Made at the window's device pixel ratio, so that the bevels are drawn at the screen's own pixels.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5 a form 801 points wide gets 1202 pixels. The lower limit of 1 matters
    // because a QImage without width or height is null and cannot be painted on.
    QImage surface(std::max(1, qRound(width() * ratio)), std::max(1, qRound(height() * ratio)), QImage::Format_RGB32);
    surface.setDevicePixelRatio(ratio);
    surface.fill(ToQColor(clBtnFace));
    {
        TCanvas canvas(&surface);
        const QPoint m = mainBox_->pos(), o = overview_->pos();
        TRect main = mainBox_->LeftArea();
        if (sound_->GetChannels() >= 2)
            main.Bottom = mainBox_->RightArea().Bottom;
        // The areas are relative to their own boxes, so they are moved by the box position into
        // the form's coordinates before the frame is drawn.
        OffsetRectBy(main, m.x(), m.y());
        InflateRectBy(main, 2, 2);
        // Takes the cue strip (10 points) and the main ruler (16 points) into the same frame as
        // the waveform; it must change together with their heights in Layout.
        main.Bottom += 26;
        DrawBevel(&canvas, &main, -2, false);
        TRect over = overview_->LeftArea();
        over.Bottom = overview_->RightArea().Bottom + overviewRuler_->height();
        OffsetRectBy(over, o.x(), o.y());
        InflateRectBy(over, 2, 2);
        DrawBevel(&canvas, &over, -2, false);
        const TRect above{over.Left, over.Top - 2, over.Right, over.Top},
            below{over.Left, over.Bottom, over.Right, over.Bottom + 2};
        // These two bands are filled after the bevel, since they paint over whatever it left
        // there.
        FillSolidRect(&canvas, &above, clBtnFace);
        FillSolidRect(&canvas, &below, clBtnFace);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), surface);
}

void TWaveForm::closeEvent(QCloseEvent* event)
{
    StopWave();
    TForm::closeEvent(event);
}

// With boxes false only the transport is stopped and the title renewed; the strips keep their
// present columns. A sound without a file name leaves the title as it was.
void TWaveForm::SoundReplaced(bool boxes)
{
    StopWave();
    if (!sound_->GetFileName().empty())
        setWindowTitle(QString::fromStdString(FileNamePart(sound_->GetFileName())));
    if (boxes) {
        mainBox_->SoundChanged();
        overview_->SoundChanged();
        Refresh(rfAfterEdit);
    }
}

// ---------------------------------------------------------------------------------------------- refresh

void TWaveForm::ClampToLength(int& flags)
{
    const int64_t length = sound_->TotalLength();
    viewStart_ = std::min(viewStart_, length);
    viewEnd_ = std::min(viewEnd_, length);
    // If the sound shrinks to 4000 frames, a view of 5000 to 8000 becomes 4000 to 4000 and is
    // reopened as 0 to 4000. A view of 0 to 0, left from an empty sound, grows to the new length.
    if (viewStart_ == viewEnd_) {
        viewStart_ = 0;
        if (viewEnd_ == 0)
            viewEnd_ = length;
    }
    // The marker bit goes back through the reference, so that Refresh, which runs this before its
    // marker step, redraws lines whose positions were cut.
    if (sound_->GetStart() > length || sound_->GetFinish() > length) {
        sound_->SetStart(std::min(sound_->GetStart(), length));
        sound_->SetFinish(std::min(sound_->GetFinish(), length));
        flags |= rfStartMarker;
    }
}

void TWaveForm::Refresh(int flags)
{
    // Each refresh drops a waiting deferred one, even when it carries fewer flags. Passing
    // deferred_ itself is fine, as flags is a copy.
    deferred_ = 0;
    if (!mainBox_)
        return;
    // This branch and the drag branch below end the refresh, so the bits tested further down have
    // no effect when combined with them.
    if (flags & rfCues) {
        cueBox_->Invalidate();
        if (mainBox_->ShowCues())
            mainBox_->Invalidate();
        return;
    }
    if (flags & rfDrag)
        return; // a marker drag: the strips follow through RedrawMarkers
    if (flags & rfLength)
        ClampToLength(flags);
    if (flags & (rfStartMarker | rfFinishMarker | rfOverview))
        RedrawMarkers(flags & rfStartMarker, flags & rfFinishMarker);
    if (flags & rfHorizontalBar)
        UpdateHorizontalBar();
    if (flags & rfOverviewColumns) {
        overview_->ResetColumns();
        overviewRuler_->Invalidate();
    } else if (flags & rfOverview) {
        overview_->Invalidate();
        if (flags & rfLength)
            overviewRuler_->Invalidate();
    }
    // The main box is repainted either way; without rfColumns it keeps the min/max columns it has,
    // so a change of samples or of the visible range needs the bit.
    if (flags & rfColumns) {
        mainBox_->ResetColumns();
        mainRuler_->Invalidate();
        cueBox_->Invalidate();
    } else {
        mainBox_->Invalidate();
        mainRuler_->Invalidate();
    }
    // Qt's repaint paints before it returns, whereas the invalidations are left to the strips' own
    // repainting.
    if (flags & rfNow)
        repaint();
}

// Replaces flags still waiting rather than adding to them. They are carried out by the next
// SetPlayPosition or SetRecordPosition, unless another Refresh clears them first.
void TWaveForm::DeferUpdate(int flags)
{
    deferred_ = flags;
    update();
}

// ---------------------------------------------------------------------------------------------- coordinates

int TWaveForm::GetWaveWidth() const
{
    return mainBox_->Columns();
}

int64_t TWaveForm::SampleAtX(int x) const
{
    return mainBox_->SampleAtX(x);
}

int64_t TWaveForm::OverviewSampleAt(int x) const
{
    return overview_->SampleAtX(x);
}

int TWaveForm::XOfFrameInView(int64_t s) const
{
    const int L = overview_->LeftArea().Left, R = overview_->LeftArea().Right;
    const int64_t len = ViewLength();
    if (len <= 0)
        return L;
    // Stretches the main view over the overview's width. With L = 0, R = 601 and a view of 1000 to
    // 4000, frame 2500 lands at 1500 * 600 / 3000 = 300, and the view's end on the last column,
    // 600.
    const double x = L + static_cast<double>(s - viewStart_) * (R - L - 1) / len;
    // Frames far outside the view are held within one width of either edge, which also keeps the
    // value in the range of int.
    return static_cast<int>(std::clamp<double>(std::round(x), L - (R - L), R + (R - L)));
}

int TWaveForm::XOfTimeInView(double seconds) const
{
    return XOfFrameInView(static_cast<int64_t>(std::trunc(sound_->GetRate() * seconds + 0.5)));
}

// ---------------------------------------------------------------------------------------------- view

bool TWaveForm::SetView(int64_t start, int64_t end)
{
    // An empty range at 500 is widened to 499 to 500. At 0 there is no frame to the left, so the
    // range stays empty and is refused, as is a start at or beyond the end of the sound.
    end = std::min(end, sound_->TotalLength());
    if (start == end)
        --start;
    start = std::max<int64_t>(start, 0);
    if ((start == viewStart_ && end == viewEnd_) || start >= end)
        return false;
    // Only one earlier view is kept, and ViewPrevious comes through here too, so calling it
    // repeatedly switches between two views.
    previousStart_ = viewStart_;
    previousEnd_ = viewEnd_;
    viewStart_ = start;
    viewEnd_ = end;
    Refresh(rfAfterView);
    return true;
}

// Slides a range into the sound without changing its width: with 10000 frames, -500 to 1500
// becomes 0 to 2000, and 9000 to 11000 becomes 8000 to 10000. A range wider than the sound gets a
// negative start, which SetView raises to 0, so the whole sound is shown.
bool TWaveForm::FitView(int64_t start, int64_t end)
{
    const int64_t width = end - start, length = sound_->TotalLength();
    if (start < 0) {
        start = 0;
        end = width;
    }
    if (end > length) {
        end = length;
        start = length - width;
    }
    return SetView(start, end);
}

bool TWaveForm::ScrollTo(int64_t s)
{
    const int64_t len = ViewLength();
    // The limit at 0 has to come second: when the view is longer than the sound, the first limit
    // is negative.
    s = std::min(s, sound_->TotalLength() - len);
    s = std::max<int64_t>(s, 0);
    return SetView(s, s + len);
}

bool TWaveForm::ShowPosition(int64_t s)
{
    // The end of the view counts as visible here, unlike in FollowPosition. A position outside
    // becomes the left edge, as far as the sound's length allows.
    if (s >= viewStart_ && s <= viewEnd_)
        return false;
    return ScrollTo(s);
}

void TWaveForm::ViewAll()
{
    SetView(0, sound_->TotalLength());
}

void TWaveForm::ViewSelection()
{
    SetView(sound_->GetStart(), sound_->GetFinish());
}

void TWaveForm::ViewRange()
{
    SetView(draggedStart_, draggedFinish_);
}

void TWaveForm::ViewPrevious()
{
    if (previousStart_ >= 0 && previousEnd_ >= 0)
        SetView(previousStart_, previousEnd_);
}

bool TWaveForm::SetVerticalRange(double low, double high)
{
    if (!mainBox_->SetVerticalRange(low, high))
        return false;
    UpdateVerticalBar();
    return true;
}

double TWaveForm::GetVerticalLow() const
{
    return mainBox_->Low();
}

double TWaveForm::GetVerticalHigh() const
{
    return mainBox_->High();
}

void TWaveForm::FollowPosition(int64_t pos)
{
    if (!Options.AutoScroll || pos == -1 || mainBox_->MouseActionInProgress())
        return;
    // Views of a twentieth of a second or less, 2400 frames at 48000 Hz, are not followed, since
    // they would have to jump at least twenty times per second of sound.
    if ((pos >= viewStart_ && pos < viewEnd_) || ViewLength() <= sound_->GetRate() / 20)
        return;
    // Turns a whole page: a view of 0 to 96000 reached by position 96000 moves to 96000 to 192000
    // if the sound is that long. A position before the view ends up at its right edge instead.
    ScrollTo(pos >= viewEnd_ ? pos : pos - ViewLength());
}

// ---------------------------------------------------------------------------------------------- selection

bool TWaveForm::SetSelection(int64_t start, int64_t finish, bool remember)
{
    // In a sound of 1000 frames, -50 to 1200 becomes 0 to 1000. A negative finish is not raised,
    // but start is at least 0 by then, so the range is refused as reversed.
    const int64_t length = sound_->TotalLength();
    start = std::clamp<int64_t>(start, 0, length);
    finish = std::min(finish, length);
    if ((start == sound_->GetStart() && finish == sound_->GetFinish()) || start > finish)
        return false;
    // The old markers must be recorded before they are overwritten; a refused or unchanged
    // selection has already returned and leaves no entry.
    if (remember)
        sound_->PushMarkerHistory();
    sound_->SetStart(start);
    sound_->SetFinish(finish);
    RedrawMarkers(true, true);
    Refresh(rfAfterSelection);
    return true;
}

bool TWaveForm::PreviousSelection()
{
    // Goes past SetSelection, so stepping back does not itself add to the marker history.
    if (!sound_->PopMarkerHistory())
        return false;
    RedrawMarkers(true, true);
    Refresh(rfAfterSelection);
    return true;
}

int64_t TWaveForm::GetStart() const
{
    // While a drag is on, callers see the moving marker; the selection stored in the sound is
    // still the one from before the drag.
    return dragging_ ? draggedStart_ : sound_->GetStart();
}

int64_t TWaveForm::GetFinish() const
{
    return dragging_ ? draggedFinish_ : sound_->GetFinish();
}

void TWaveForm::SelectAll()
{
    SetSelection(0, sound_->TotalLength(), true);
}

void TWaveForm::SelectView()
{
    SetSelection(viewStart_, viewEnd_, true);
}

void TWaveForm::SelectRange()
{
    // Reads the dragged pair directly, because outside a drag GetStart and GetFinish would return
    // the present selection. The snaps follow because they work on markers already set.
    SetSelection(draggedStart_, draggedFinish_, true);
    mainBox_->SnapToZero(TWaveBox::mmStartMarker);
    mainBox_->SnapToZero(TWaveBox::mmFinishMarker);
}

void TWaveForm::SetStartFromPoint()
{
    // A point beyond the finish makes the range reversed, so SetSelection refuses it and the
    // selection stays.
    SetSelection(draggedStart_, sound_->GetFinish(), true);
    mainBox_->SnapToZero(TWaveBox::mmStartMarker);
    mainBox_->SnapToZero(TWaveBox::mmFinishMarker);
}

void TWaveForm::SetFinishFromPoint()
{
    SetSelection(sound_->GetStart(), draggedStart_, true);
    mainBox_->SnapToZero(TWaveBox::mmStartMarker);
    mainBox_->SnapToZero(TWaveBox::mmFinishMarker);
}

void TWaveForm::BeginMarkerDrag(bool start)
{
    // A repeated call during a drag must not copy the sound's markers again, or the distance
    // already dragged would be lost.
    if (dragging_)
        return;
    dragging_ = true;
    dragStart_ = start;
    draggedStart_ = sound_->GetStart();
    draggedFinish_ = sound_->GetFinish();
    Refresh(rfDrag);
}

void TWaveForm::DragMarkerTo(int64_t s)
{
    s = std::clamp<int64_t>(s, 0, sound_->TotalLength());
    // The moving marker stops at the other one: with 1000 to 2000 selected, dragging the start to
    // 2500 gives 2000 to 2000.
    if (dragStart_)
        draggedStart_ = std::min(s, sound_->GetFinish());
    else
        draggedFinish_ = std::max(s, sound_->GetStart());
    RedrawMarkers(dragStart_, !dragStart_);
    Refresh(rfDrag);
}

void TWaveForm::EndMarkerDrag(int64_t s)
{
    const int64_t start = dragStart_ ? std::min(s, draggedFinish_) : draggedStart_;
    const int64_t finish = dragStart_ ? draggedFinish_ : std::max(s, draggedStart_);
    // Cleared before SetSelection, so that GetStart and GetFinish answer from the sound again when
    // the markers are redrawn. A position outside the sound is limited there as well.
    dragging_ = false;
    if (!SetSelection(start, finish, true))
        RedrawMarkers(true, true); // the lines go back where the markers are
    Refresh(rfDrag);
}

void TWaveForm::RedrawMarkers(bool start, bool finish)
{
    mainBox_->RedrawMarkers(start, finish);
    overview_->RedrawMarkers(start, finish);
}

void TWaveForm::SaveRange()
{
    // Taken through GetStart and GetFinish, so a save during a drag stores the dragged range. The
    // form's own copy is written with or without Ctrl.
    savedStart_ = GetStart();
    savedFinish_ = GetFinish();
    if (CtrlHeld()) {
        GlobalSavedStart = savedStart_;
        GlobalSavedFinish = savedFinish_;
    }
}

void TWaveForm::RecallRange()
{
    // Ctrl without a shared range falls back to the form's own. A range from a longer sound is
    // limited by SetSelection: 5000 to 6000 in a sound of 4000 frames becomes 4000 to 4000.
    if (CtrlHeld() && GlobalSavedStart >= 0 && GlobalSavedFinish >= 0)
        SetSelection(GlobalSavedStart, GlobalSavedFinish, true);
    else if (HasSavedRange())
        SetSelection(savedStart_, savedFinish_, true);
}

void TWaveForm::SetChannel(int mask)
{
    sound_->SetChannelSelection(mask);
    Refresh(rfAfterChannel);
}

void TWaveForm::CycleChannel()
{
    if (sound_->GetChannels() >= 2) {
        const int now = sound_->GetChannelSelection();
        // Steps from -1 to 1, to 2 and back to -1; a value outside this cycle returns to -1 too.
        sound_->SetChannelSelection(now == -1 ? 1 : now == 1 ? 2 : -1);
    }
    Refresh(rfAfterChannel);
}

// ---------------------------------------------------------------------------------------------- editing

void TWaveForm::StopRecordingFirst()
{
    // The recording is spliced when it stops; that must come before the edit, which would otherwise leave it
    // nowhere to go.
    if (sound_->IsRecording())
        StopWave();
}

void TWaveForm::EndEdit(int flags)
{
    Refresh(flags);
}

void TWaveForm::Undo()
{
    BusyScope busy(*this);
    // Called whether or not a recording runs, where the edits below call it only for a recording.
    StopWave();
    sound_->Undo();
    Refresh(rfAfterUndo);
}

void TWaveForm::Redo()
{
    BusyScope busy(*this);
    StopWave();
    sound_->Redo();
    Refresh(rfAfterUndo);
}

void TWaveForm::Cut()
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Cut(true);
    EndEdit(rfAfterEdit);
}

void TWaveForm::Copy()
{
    BusyScope busy(*this);
    sound_->Copy();
}

void TWaveForm::Delete()
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Delete(true);
    // Must precede the refresh. With the sound cut to 7000 frames, a view of 6000 to 9000 slides
    // to 4000 to 7000 and keeps its width, where the limit in ClampToLength would shorten it to
    // 6000 to 7000.
    if (viewEnd_ > sound_->TotalLength())
        FitView(viewStart_, viewEnd_);
    EndEdit(rfAfterEdit);
}

void TWaveForm::Trim()
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Trim(true);
    EndEdit(rfAfterEdit);
}

void TWaveForm::Replace()
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Replace(true);
    EndEdit(rfAfterEdit);
}

void TWaveForm::Overwrite()
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Overwrite(true);
    EndEdit(rfAfterOverwrite);
}

void TWaveForm::Mute()
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Mute(true);
    EndEdit(rfAfterOverwrite);
}

void TWaveForm::Paste(int64_t pos)
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Paste(pos, true);
    EndEdit(rfAfterEdit);
    // Comes after the edit because ScrollTo limits the view by the sound's length, which the paste
    // may have changed.
    ShowPosition(pos);
}

void TWaveForm::Mix(int64_t pos, double volume)
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Mix(pos, volume, true);
    EndEdit(rfAfterEdit);
    ShowPosition(pos);
}

void TWaveForm::Crossfade(double seconds, int fadeOutCurve, int fadeInCurve, bool atFinish)
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->Crossfade(seconds, fadeOutCurve, fadeInCurve, atFinish);
    EndEdit(rfAfterEdit);
    ShowPosition(viewStart_);
}

void TWaveForm::AutoTrim(double seconds, double volume, int mode)
{
    BusyScope busy(*this);
    StopRecordingFirst();
    sound_->AutoTrim(seconds, volume, mode, true);
    EndEdit(rfAfterEdit);
}

void TWaveForm::InsertSilence(double seconds)
{
    BusyScope busy(*this);
    StopRecordingFirst();
    // A fraction of a frame is dropped: half a second at 11025 Hz is 5512.5 frames and inserts
    // 5512.
    sound_->InsertSilence(static_cast<int64_t>(std::trunc(sound_->GetRate() * seconds)), true);
    EndEdit(rfAfterEdit);
    ShowPosition(viewStart_);
}

bool TWaveForm::ApplyTrain(const std::string& name, Train* train, double startSeconds, double finishSeconds,
                           Sfx::Transform* source)
{
    BusyScope busy(*this);
    StopRecordingFirst();
    // The train is dereferenced and must not be null. If the effect is not applied there is no
    // refresh, though a recording has been stopped by then.
    const bool done = sound_->ApplyEffect(name, *train, startSeconds, finishSeconds, source);
    if (done)
        EndEdit(rfAfterEdit);
    return done;
}

bool TWaveForm::ApplyTrainToSelection(const std::string& name, Train* train, Sfx::Transform* source)
{
    // Held as a double so that the frame positions divide into fractions of a second: 22050 /
    // 44100 gives 0.5, not 0.
    const double rate = sound_->GetRate();
    return ApplyTrain(name, train, GetStart() / rate, GetFinish() / rate, source);
}

bool TWaveForm::SetRate(int rate)
{
    const bool taken = sound_->SetRate(rate);
    sound_->SetModified(true);
    Refresh(rfAfterRate);
    StopWave();
    return taken;
}

// ---------------------------------------------------------------------------------------------- playback

void TWaveForm::PlayFrom(int64_t s)
{
    const int64_t length = sound_->TotalLength();
    // With the selection's finish at 2000 in a sound of 9000 frames, a start at 500 passes -1 as
    // the end and a start at 2000 passes 9000. A start at or past the sound's end stops playback
    // instead.
    const int64_t end = s >= sound_->GetFinish() ? length : -1;
    if (s < length) {
        if (TWaveView* view = View())
            Transport().ControlPlayRange(view, s, end);
    } else {
        Transport().ControlStopPlay();
    }
}

void TWaveForm::PlayFromMouse()
{
    const QPoint p = mapFromGlobal(QCursor::pos());
    if (!rect().contains(p))
        return;
    // The cue strip and the main ruler lie above the overview, so a pointer over them plays from
    // the main view's position; from the overview's top down its own scale counts.
    if (p.y() < overview_->y())
        PlayFrom(SampleAtX(mainBox_->mapFrom(this, p).x()));
    else
        PlayFrom(OverviewSampleAt(overview_->mapFrom(this, p).x()));
}

void TWaveForm::PlayFromPoint()
{
    PlayFrom(draggedStart_);
}

void TWaveForm::PlayRange()
{
    if (TWaveView* view = View())
        Transport().ControlPlayRange(view, draggedStart_, draggedFinish_);
}

void TWaveForm::SetCursorFromPoint()
{
    SetPlaybackCursor(draggedStart_);
}

void TWaveForm::SetPlayPosition(int64_t pos)
{
    if (pos != sound_->GetCursor() && pos >= 0) {
        sound_->SetCursorPosition(pos);
        mainBox_->SetPlayLine(pos);
        overview_->SetPlayLine(pos);
        // While a record line is shown, SetRecordPosition moves the view; following the play
        // position too would make the two pull it back and forth.
        if (mainBox_->GetRecordPosition() < 0)
            FollowPosition(pos);
    }
    // Outside the test above, so that a deferred refresh is carried out even when the position has
    // not moved.
    if (deferred_)
        Refresh(deferred_);
}

void TWaveForm::SetRecordPosition(int64_t pos)
{
    mainBox_->SetRecordLine(pos);
    overview_->SetRecordLine(pos);
    FollowPosition(pos);
    if (deferred_)
        Refresh(deferred_);
}

int64_t TWaveForm::GetPlayPosition() const
{
    return sound_->GetCursor();
}

int64_t TWaveForm::GetRecordPosition() const
{
    return mainBox_->GetRecordPosition();
}

void TWaveForm::RestorePlayCursor()
{
    if (!sound_->IsPlaying()) {
        mainBox_->HidePlayLine();
        overview_->HidePlayLine();
    }
}

// ---------------------------------------------------------------------------------------------- cues

void TWaveForm::DropCue(int where)
{
    // Values other than 1 and 2 take the live position: the record line first, then the play
    // cursor, and the selection's start when neither runs.
    int64_t position;
    if (where == 1)
        position = GetStart();
    else if (where == 2)
        position = GetFinish();
    else if (mainBox_->GetRecordPosition() >= 0)
        position = mainBox_->GetRecordPosition();
    else if (sound_->IsPlaying())
        position = sound_->GetCursor();
    else
        position = GetStart();
    // Cues are stored in seconds, not frames; CueFrame turns them back with the sound's current
    // rate.
    const double seconds = static_cast<double>(position) / sound_->GetRate();
    std::string name = SoundWindowHost().MakeCueName(seconds, sound_->Cues().count, -1);
    if (name.empty())
        return; // a cue needs a name: without the naming there is no cue and no undo step
    std::string text;
    Sap::Cue cue{seconds, name.data(), text.data()};
    // The record keeps the list as it was; it becomes an undo step only when the list takes the cue.
    std::unique_ptr<AudioEditor::UndoData> record = sound_->PushCueUndo(InterfaceText(Text::AddCue), false);
    if (!sound_->Cues().Add(&cue))
        return;
    if (record)
        sound_->AddUndo(std::move(record), false);
    Refresh(rfAfterCue);
    // Opens the editor on the last entry of the list, taking the added cue to be there.
    if (where == 3 && !dragging_)
        EditCue(sound_->Cues().count - 1);
}

// Tests every cue, so the list need not be sorted. With cues at 700, 100 and 300 in a sound of
// 1000 frames, a mark at 100 goes to 300, then 700, then the end at 1000, and from there round to
// 0. The strict comparison keeps a mark that stands on a cue from finding that cue again.
void TWaveForm::JumpToNextCue(bool start)
{
    const int64_t length = sound_->TotalLength(), m = start ? GetStart() : GetFinish();
    const double rate = sound_->GetRate();
    int64_t target = length;
    if (m >= length) {
        target = 0;
    } else {
        for (int i = 0; i < sound_->Cues().count; ++i) {
            const int64_t f = CueFrame(*sound_, i, rate);
            if (f > m && f < target)
                target = f;
        }
    }
    MoveMarkTo(*this, start, target);
}

// The mirror of JumpToNextCue: with the same cues a mark at 300 goes to 100, then 0, and from
// there round to 1000.
void TWaveForm::JumpToPreviousCue(bool start)
{
    const int64_t length = sound_->TotalLength(), m = start ? GetStart() : GetFinish();
    const double rate = sound_->GetRate();
    int64_t target = 0;
    if (m <= 0) {
        target = length;
    } else {
        for (int i = 0; i < sound_->Cues().count; ++i) {
            const int64_t f = CueFrame(*sound_, i, rate);
            if (f < m && f > target)
                target = f;
        }
    }
    MoveMarkTo(*this, start, target);
}

void TWaveForm::ShowCueLines(bool show)
{
    mainBox_->SetShowCues(show);
}

bool TWaveForm::CueLinesShown() const
{
    return mainBox_->ShowCues();
}

int TWaveForm::HoveredCue() const
{
    return cueBox_->Hovered();
}

void TWaveForm::ClearHoveredCue()
{
    cueBox_->ClearHovered();
}

int TWaveForm::CuePressX() const
{
    return cueBox_->PressX();
}

void TWaveForm::ShowCueLine(int x, int mode)
{
    mainBox_->ShowCueLine(x, mode);
}
