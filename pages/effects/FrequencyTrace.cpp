/*
 * DrawSpectrum turns the bins of one channel after another into pixel points, and Trace joins
 * them. Trace holds back the current pixel column until a point in another column arrives, so End
 * must follow the last point or that column is lost.
 */
#include "pages/effects/FrequencyTrace.h"

#include "engine/Fourier.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"

#include <algorithm>

namespace {

// Joins the points of one channel, a column of several points becoming one vertical line.
class Trace {
public:
    explicit Trace(TCanvas* target) : canvas(target) {}

    void Add(TPoint p)
    {
        if (!started) {
            canvas->MoveTo(p.x, p.y);
            column = p.x, lo = hi = last = p.y;
            started = true;
            return;
        }
        if (p.x == column) {
            lo = std::min(lo, p.y), hi = std::max(hi, p.y), last = p.y;
            return;
        }
        // The flush leaves the pen at the column's last point, so the joining line starts where
        // the spectrum left that column.
        FlushColumn();
        canvas->LineTo(p.x, p.y);
        column = p.x, lo = hi = last = p.y;
    }
    void End()
    {
        if (started)
            FlushColumn();
    }

private:
    void FlushColumn()
    {
        // A column with a single height needs no vertical line. The end lies one below hi so that
        // hi itself is covered: 10 to 14 is drawn towards 15.
        if (hi > lo) {
            canvas->MoveTo(column, lo);
            canvas->LineTo(column, hi + 1);
        }
        canvas->MoveTo(column, last);
    }

    TCanvas* canvas;
    bool started = false;
    int column = 0;
    int lo = 0;
    int hi = 0;
    int last = 0;
};

} // namespace

void DrawSpectrum(TCanvas* canvas, Fourier& fourier, const SpectrumSound& sound, double xMin, double xMax,
                  const std::function<TPoint(double frequency, double dB)>& toPixel)
{
    const int n = 1 << sound.exponent;
    // Also catches the zero channels by which SoundOf reports a failed read.
    if (sound.channels < 1 || sound.exponent < 1 || static_cast<int>(sound.frames.size()) < n * sound.channels)
        return;
    fourier.SetSize(sound.exponent);
    const int half = n / 2;
    // At 44100 Hz and exponent 11 this is 22050 / 1024, about 21.5 Hz per bin.
    const double binWidth = static_cast<double>(sound.rate / 2) / half;
    for (int c = 0; c < std::min(sound.channels, 2); ++c) {
        canvas->Pen.Color = c == 0 ? clLime : clRed;
        // The left channel is drawn first and wider, so it still shows where the right one covers
        // it.
        canvas->Pen.Width = c == 0 && sound.channels > 1 ? 2 : 1;
        // The frames are interleaved: reading starts at sample c and advances by the number of
        // channels.
        const float* levels = fourier.Spectrum(sound.frames.data() + c, 100, sound.channels);
        Trace trace(canvas);
        for (int bin = 1; bin < half; ++bin) {
            const double f = bin * binWidth;
            if (f < xMin)
                continue;
            if (f > xMax)
                break;
            trace.Add(toPixel(f, levels[bin]));
        }
        trace.End();
    }
    canvas->Pen.Width = 1;
}
