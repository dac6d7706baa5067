// The time-and-status visual of the Status pane: the play or record time in large digits and, in a strip at
// the right, the transport symbols, which dim step by step while active and come back at full brightness
// every 1.6 seconds, so that they pulse.
//
// Threads: Paint and SetState under the pane's lock. No settings.
#pragma once

#include "visuals/VisualBase.h"

class InfoVisual final : public DelphiVisual {
public:
    InfoVisual();

    // The base behaviour; a new frame rate sets the periods and restarts the countdowns.
    void SetState(const Svp::State* state, int mask) override;
    bool Paint(const Svp::DrawInfo* info) override;

    int lastTenths = -1;
    int lastPlay = -1;
    int lastRecord = -1;
    int playRedraw = 0;
    int recordRedraw = 0;
    int playFade = 0;
    int recordFade = 0;
    int redrawPeriod = 100;
    int fadePeriod = 7;

private:
    // One symbol block: fades while active, redraws on a change of state or when its countdown runs out.
    bool PaintSymbol(const Svp::DrawInfo* info, bool record, int state, int& last, int& redraw, int& fade);
    void DrawPlaySymbol(int state, int left, int top);
    void DrawRecordSymbol(int state, int left, int top);
};
