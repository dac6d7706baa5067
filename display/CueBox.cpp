/*
 * Shows a strip of cue triangles over a time grid and turns mouse events into hovering, dragging,
 * editing and the cue menu. CueAt is the hit test shared by the mouse handlers. A left press on a
 * cue stores its index in dragged_ and the column in pressX_, moves then only update the owner's
 * cue line, and the release writes the new position. While dragged_ is not -1, hovering stands
 * still and further presses are ignored.
 */
#include "display/CueBox.h"

#include "display/Axis.h"
#include "display/DrawHelpers.h"
#include "display/SoundWindowServices.h"
#include "display/WaveBox.h"
#include "display/WaveForm.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/Texts.h"

#include <QMenu>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <vector>

std::string EllipsisText(const std::string& text, int n)
{
    // Counted in characters, not bytes: a cut never splits a UTF-8 sequence.
    const std::u32string characters = QString::fromStdString(text).toStdU32String();
    // The three dots count towards the limit, so a cut never makes a text longer. With n = 60, 63
    // characters stay whole and 64 become 60 plus the dots.
    if (static_cast<int>(characters.size()) <= n + 3)
        return text;
    return QString::fromStdU32String(characters.substr(0, n)).toStdString() + "...";
}

CueBox::CueBox(TWaveForm* owner, AudioEditor* sound) : TCustomControl(owner), owner_(owner), sound_(sound)
{
    SetColor(clBlack);
}

int CueBox::CueAt(int x) const
{
    const SXCueList& cues = sound_->Cues();
    // Distances are compared in pixels, so the time span that a hit covers changes with the zoom
    // of the view.
    for (int i = 0; i < cues.count; ++i)
        if (std::abs(owner_->XOfTimeInView(cues.At(i)->position) - x) <= 3)
            return i;
    return -1;
}

void CueBox::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect c = ClientRect();
    FillSolidRect(canvas, &c, clBlack);
    DrawHLine(canvas, c.Left, c.Right, c.Top, clBtnHighlight);
    DrawHLine(canvas, c.Left, c.Right, c.Top + 1, clBtnShadow);
    // A sound without length gets no grid. The axis works in seconds, hence the division of the
    // view limits by the rate.
    if (sound_->TotalLength() > 0) {
        const double rate = sound_->GetRate();
        XAxis axis(owner_->ViewStart() / rate, owner_->ViewEnd() / rate, c.Width(), 2);
        axis.LabelFormat = Options.XAxis;
        const TRect grid{c.Left, c.Top + 2, c.Right, c.Bottom};
        axis.DrawGrid(canvas, &grid, clGray, nullptr);
    }
    // b is both the height of a triangle and half its width. In a strip from 0 to 20, top is 2 and
    // b is 16: the tip lies at row 19, the upper corners at row 3, 16 pixels to each side.
    const int top = c.Top + 2, b = c.Bottom - top - 2;
    const SXCueList& cues = sound_->Cues();
    std::vector<int> rights;
    for (int i = 0; i < cues.count; ++i) {
        const int x = owner_->XOfTimeInView(cues.At(i)->position);
        // A cue whose tip is outside the strip is still painted when one of its upper corners
        // reaches in.
        if (x + b < c.Left || x - b >= c.Right)
            continue;
        // b is the same for all cues, so an equal right corner means an equal column. The later
        // cue covers the earlier one exactly, and its aqua fill shows that more than one lies
        // there.
        const bool twin = std::find(rights.begin(), rights.end(), x + b) != rights.end();
        rights.push_back(x + b);
        canvas->Brush.Color = twin ? clAqua : clBlue;
        canvas->Brush.Style = bsSolid;
        canvas->Pen.Color = clYellow;
        canvas->Pen.Style = psSolid;
        canvas->Polygon({{x, c.Bottom - 1}, {x - b, top + 1}, {x + b, top + 1}});
    }
}

void CueBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // A second button pressed during a drag must not overwrite pressX_, which the release compares
    // with.
    if (dragged_ >= 0)
        return;
    pressX_ = x;
    if (button == mbLeft) {
        // A press reported as double, or the first left press after DblClick set the flag, uses up
        // the flag and starts no drag.
        if (doubleClicked_ || (shift & ssDouble)) {
            doubleClicked_ = false;
            return;
        }
        dragged_ = CueAt(x);
        if (dragged_ >= 0) {
            // The second argument is the phase of the drag: 0 at the press, 1 while moving, 2 at
            // the end.
            owner_->ShowCueLine(x, 0);
            hint_.clear();
            setToolTip(QString());
        }
    } else if (button == mbRight) {
        rightPressed_ = true;
        if (!owner_->isActiveWindow())
            owner_->activateWindow();
    }
}

void CueBox::MouseMove(TShiftState shift, int x, int y)
{
    if (dragged_ >= 0) {
        // Back at the press column the normal cursor returns, because a release there leaves the
        // cue where it was.
        if (x == pressX_) {
            unsetCursor();
        } else {
            setCursor(SoundWindowHost().Cursor(crCue));
            owner_->ShowCueLine(x, 1);
        }
        return;
    }
    const int cue = CueAt(x);
    // The tool tip is rebuilt only when the cue under the pointer changes, not at each move.
    if (cue == hovered_)
        return;
    hovered_ = cue;
    hint_.clear();
    if (cue >= 0) {
        const Sap::Cue* c = sound_->Cues().At(cue);
        std::string text = EllipsisText(c->name ? c->name : "", 60);
        if (c->text && *c->text)
            text += "\n" + EllipsisText(c->text, 60);
        hint_ = QString::fromStdString(text);
    }
    setToolTip(hint_);
    if (hint_.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(mapToGlobal(QPoint(x, y)), hint_, this);
}

void CueBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (dragged_ >= 0) {
        // Releasing another button, or releasing at the press column, ends the drag with no change
        // and no undo step.
        if (button == mbLeft && x != pressX_) {
            const double rate = sound_->GetRate();
            // Cue positions are in seconds. The clamp keeps a drag past either end within the
            // sound: 88200 samples at a rate of 44100 allow 0 to 2 seconds.
            const double seconds = std::clamp(owner_->SampleAtX(x) / rate, 0.0, sound_->TotalLength() / rate);
            // The undo step is pushed while the list still has the old position.
            sound_->PushCueUndo(InterfaceText(Text::MoveCue), true);
            sound_->Cues().SetPosition(dragged_, seconds);
            owner_->Refresh(rfAfterCue);
        }
        owner_->ShowCueLine(0, 2);
        dragged_ = -1;
        unsetCursor();
    }
    // The menu needs both press and release over the strip. pressX_ takes the release column, so
    // PressX() tells where the menu was opened.
    if (button == mbRight && rightPressed_ && ClientRect().Contains(x, y)) {
        pressX_ = x;
        if (QMenu* menu = owner_->CueMenu())
            menu->popup(mapToGlobal(QPoint(x, y)));
    }
    rightPressed_ = false;
}

void CueBox::DblClick()
{
    if (CueAt(pressX_) < 0)
        return;
    // The drag is dropped before editing starts, so that a release arriving later cannot move the
    // cue.
    dragged_ = -1;
    unsetCursor();
    owner_->ShowCueLine(0, 2);
    doubleClicked_ = true;
    owner_->EditCue(hovered_);
}
