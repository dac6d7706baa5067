// The system's mixers as the mixer lines see them: cards, each with the elements of its simple mixer. An element
// has a playback and a capture side, each with a volume (a range and a value per channel) and a switch (on lets the
// sound through: the inverse of a mute), or it is an enumerated choice such as the capture source. The ALSA
// implementation opens a card for each call sequence and closes it again; a system without a card has no cards,
// which is not a failure. A table-driven stand-in (FakeMixer.h) serves the tests of everything above.
//
// Threads: main thread. The installed system is read by every caller; install before use.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace SxMixer {

enum class Side { Playback, Capture };

struct ElementInfo {
    std::string name; // the element's name, with " <index>" for an index above 0
    bool playbackVolume = false;
    bool playbackSwitch = false;
    bool captureVolume = false;
    bool captureSwitch = false;
    // One value for every channel of that side (a uniform control).
    bool playbackVolumeJoined = false;
    bool captureVolumeJoined = false;
    bool playbackSwitchJoined = false;
    bool captureSwitchJoined = false;
    int playbackChannels = 0;
    int captureChannels = 0;
    long playbackMin = 0;
    long playbackMax = 0;
    long captureMin = 0;
    long captureMax = 0;
    // The exclusive group of its capture switch: turning one on turns the others of the group off. -1: none.
    int captureGroup = -1;
    // An enumerated choice of the capture source, with its items.
    bool enumCapture = false;
    std::vector<std::string> items;
};

// An opened card. Every call answers false when the card failed (it went away).
class MixerCard {
public:
    virtual ~MixerCard() = default;
    virtual int ElementCount() = 0;
    virtual bool Element(int element, ElementInfo& info) = 0;
    // The values of every channel of that side.
    virtual bool GetVolume(int element, Side side, std::vector<long>& values) = 0;
    // The same value for every channel.
    virtual bool SetVolume(int element, Side side, long value) = 0;
    virtual bool GetSwitch(int element, Side side, std::vector<bool>& on) = 0;
    virtual bool SetSwitch(int element, Side side, bool on) = 0;
    virtual bool GetItem(int element, int& item) = 0;
    virtual bool SetItem(int element, int item) = 0;
};

class MixerSystem {
public:
    virtual ~MixerSystem() = default;
    // The cards' names; none without a card.
    virtual std::vector<std::string> Cards() = 0;
    // Null when the card cannot be opened.
    virtual std::unique_ptr<MixerCard> Open(int card) = 0;
};

// The installed system: the ALSA mixer unless a test installed another. Null restores ALSA; the caller keeps
// ownership and uninstalls before destroying it.
MixerSystem& Mixers();
void SetMixerSystem(MixerSystem* system);

// The ALSA simple mixer of the sound cards.
std::unique_ptr<MixerSystem> MakeAlsaMixer();

} // namespace SxMixer
