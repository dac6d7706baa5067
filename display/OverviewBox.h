// The overview box: a wave box that always shows the whole sound and frames the part visible in the main box.
//
// Threads: main thread only.
#pragma once

#include "display/WaveBox.h"

class TOverviewBox : public TWaveBox {
public:
    explicit TOverviewBox(TWaveForm* owner);

    void LayoutChannels() override;
    int64_t ViewStart() const override { return 0; }
    int64_t ViewEnd() const override;

    // The frame of the visible range, widened to 9 pixels when narrower than 8 and kept inside the box.
    TRect VisibleFrame() const;

protected:
    void DrawBackground(TCanvas* canvas) override;
    void DrawWave(TCanvas* canvas) override;
    void DrawMarks(TCanvas* canvas) override;
};
