// Small drawing routines every self-drawn control uses: one-pixel lines and fills that leave the canvas
// brush as they found it, frames, bevels in the button colours, text in relief styles, colour mixing,
// a font-height fitter, the desktop work area and rectangle helpers.
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Types.h"

// Fills r with colour. The brush colour and style stay as they were (a clear brush does not stop the fill).
void FillSolidRect(TCanvas* canvas, const TRect* r, TColor colour);
// The column x from top to bottom (bottom excluded).
void DrawVLine(TCanvas* canvas, int top, int bottom, int x, TColor colour);
void DrawVLineInRect(TCanvas* canvas, const TRect* r, int x, TColor colour);
// The row y from left to right (right excluded).
void DrawHLine(TCanvas* canvas, int left, int right, int y, TColor colour);
void DrawHLineInRect(TCanvas* canvas, const TRect* r, int y, TColor colour);
// A frame `width` pixels thick lying inside r.
void DrawFrame(TCanvas* canvas, const TRect* r, int width, TColor colour);
// A bevel `depth` rings deep: raised for depth >= 0, sunken below 0. With fillInside the rest of r is
// filled with the button face.
void DrawBevel(TCanvas* canvas, const TRect* r, int depth, bool fillInside);
// Text in one of five looks: 0 engraved, 1 embossed, 2 plain in the font colour, 3 plain in the window-text
// colour, 4 white over a shadow in the font colour. Clipped to clip when given. The font colour is restored.
void DrawStyledText(TCanvas* canvas, int x, int y, const char* text, int style, const TRect* clip);

// The three colour bytes of a become the mean of a's and b's; a's high byte stays.
void AverageColour(TColor& a, TColor b);
// Adds trunc((factor - 1) * 255) to red, green and blue, each kept within 0..255.
TColor BrightenColour(TColor colour, double factor);
// Recolours one blue-green-red pixel by its brightness between two red-green-blue colours.
void TintPixel(unsigned char pixel[3], const unsigned char from[3], const unsigned char to[3], int divisor,
               double offset, bool keepOrder);
// The nearest colour the canvas's surface can hold (the colour itself on true-colour surfaces).
TColor GetNearestColor(TCanvas* canvas, TColor colour);

// Sets font->Height so that the text "X" comes as close to `height` pixels as the font allows without
// growing past it.
void FitFontHeight(TFont* font, int height);

// The desktop without panels and task bars; all zero when there is no screen.
TRect GetWorkArea();
TRect& InflateRectBy(TRect& r, int dx, int dy);
void MoveRectTo(TRect& r, int x, int y);
TRect& OffsetRectBy(TRect& r, int dx, int dy);
