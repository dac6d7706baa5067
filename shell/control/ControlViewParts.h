// What the parts of TControlView share and no other unit includes: the panel's fader metrics, which the building and
// the layouts both use, and the played window as the document player reads it, which the transport makes, the timer
// follows and the window's end lets go.
#pragma once

#include "display/WaveView.h"
#include "playback/DevicePlayer.h"
#include "shell/control/ControlView.h"

#include <atomic>
#include <cstdint>

// The faders' left edge on the panel and their height; they take the width the buttons leave.
inline constexpr int kFaderLeft = 107;
inline constexpr int kFaderHeight = 16;

// What the document player reads of the played window: its document, and the visible range as it was when the
// timer last looked (the player reads it on its worker).
class TControlView::ViewSource : public PlayerWindow {
public:
    explicit ViewSource(TWaveView& view) : document_(view.Sound()) { Follow(view); }
    AudioEditor& Document() override { return document_; }
    void VisibleRange(int64_t& start, int64_t& finish) override
    {
        start = start_.load();
        finish = finish_.load();
    }
    void Follow(const TWaveView& view)
    {
        start_.store(view.ViewStart());
        finish_.store(view.ViewEnd());
    }

private:
    AudioEditor& document_;
    std::atomic<int64_t> start_{0};
    std::atomic<int64_t> finish_{0};
};
