// Mixers made from a table, for the tests of the mixer lines and the pages that use them: each card is a list of
// elements with their ranges, values, switches and chosen items, which the test sets up and reads back. A card can
// refuse to open, or fail every call once opened (a card that was unplugged).
//
// Threads: main thread.
#pragma once

#include "platform/mixer/Mixer.h"

#include <string>
#include <vector>

namespace SxMixer {

struct FakeElement {
    ElementInfo info;
    std::vector<long> playback; // a value per channel
    std::vector<long> capture;
    std::vector<bool> playbackOn;
    std::vector<bool> captureOn;
    int item = 0;
};

// An element with a volume and a switch on one side (channels, range, value and switch state).
FakeElement VolumeElement(const std::string& name, Side side, long min, long max, long value, bool on,
                          int channels = 2);
// Adds the other side's volume and switch to an element.
FakeElement& AddSide(FakeElement& element, Side side, long min, long max, long value, bool on, int channels = 2);
// An element with only a switch on one side.
FakeElement SwitchElement(const std::string& name, Side side, bool on, int channels = 2);
// An enumerated capture source with its items, the item chosen.
FakeElement SourceElement(const std::string& name, std::vector<std::string> items, int item);

struct FakeCard {
    std::string name;
    std::vector<FakeElement> elements;
    bool opens = true;
    bool failing = false; // opened, every call fails
};

class FakeMixerSystem : public MixerSystem {
public:
    std::vector<std::string> Cards() override;
    std::unique_ptr<MixerCard> Open(int card) override;

    std::vector<FakeCard> cards;
    int opened = 0; // how often a card was opened
    int alive = 0;  // cards open now
};

} // namespace SxMixer
