/*
 * Paints the entire sound across one box, with a bevelled frame over the stretch the main view
 * shows. Its range runs from 0 to the sound's total length, so the coordinate and column code of
 * TWaveBox serves here as it is, while the background is the selection colouring without grid or
 * scale. The frame is worked out from the owner's view whenever the marks are drawn, so none of it
 * is stored.
 */
#include "display/OverviewBox.h"

#include "display/DisplayColours.h"
#include "display/DrawHelpers.h"
#include "display/WaveForm.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"

#include <algorithm>

TOverviewBox::TOverviewBox(TWaveForm* owner) : TWaveBox(owner, false) {}

int64_t TOverviewBox::ViewEnd() const
{
    return sound_->TotalLength();
}

void TOverviewBox::LayoutChannels()
{
    leftArea_ = rightArea_ = ClientRect();
    if (sound_->GetChannels() >= 2) {
        const TRect c = ClientRect();
        // The areas meet without a separator: with rows 0 to 100 both take 50, and the upper one
        // excludes row 50.
        leftArea_.Bottom = rightArea_.Top = (c.Top + c.Bottom) / 2;
    }
}

void TOverviewBox::DrawBackground(TCanvas* canvas)
{
    DrawSelectionBackground(canvas);
}

void TOverviewBox::DrawWave(TCanvas* canvas)
{
    if (Options.DrawOverview) {
        TWaveBox::DrawWave(canvas);
        return;
    }
    const int sx = XOfSample(sound_->GetStart()), fx = XOfSample(sound_->GetFinish());
    const int channels = std::min(sound_->GetChannels(), 2);
    for (int ch = 0; ch < channels; ++ch) {
        const TRect& a = ch == 0 ? leftArea_ : rightArea_;
        const int row = RowOfValue(0, a, true);
        const int selection = sound_->GetChannelSelection();
        const bool selected = selection == -1 || (selection & (1 << ch)) != 0;
        DrawHLineInRect(canvas, &a, row, DisplayColours[ch == 0 ? dcLeft : dcRight]);
        DrawHLine(
            canvas, std::max(sx, a.Left), std::min(fx + 1, a.Right), row,
            DisplayColours[ch == 0 ? (selected ? dcSelectedLeft : dcLeft) : (selected ? dcSelectedRight : dcRight)]);
    }
}

TRect TOverviewBox::VisibleFrame() const
{
    const TRect client = ClientRect();
    TRect r = client;
    if (sound_->TotalLength() > 0) {
        r.Left = XOfSample(owner_->ViewStart());
        r.Right = XOfSample(owner_->ViewEnd()) + 1;
    }
    if (r.Width() <= 7) {
        // A narrow frame grows on both sides: a width of 3 gives d = 3 and so a width of 9. The
        // branches below shift a frame that leaves the box back inside without changing its width.
        const int d = (r.Left - r.Right + 9) / 2;
        r.Left -= d;
        r.Right += d;
        if (r.Left < client.Left) {
            r.Right += client.Left - r.Left;
            r.Left = client.Left;
        } else if (r.Right > client.Right) {
            r.Left -= r.Right - client.Right;
            r.Right = client.Right;
        }
    }
    return r;
}

void TOverviewBox::DrawMarks(TCanvas* canvas)
{
    TRect r = VisibleFrame();
    DrawBevel(canvas, &r, 1, false);
    InflateRectBy(r, -1, -1);
    DrawFrame(canvas, &r, 1, clBtnFace);
    InflateRectBy(r, -1, 0);
    DrawBevel(canvas, &r, -1, false);
}
