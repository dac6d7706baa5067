/*
 * Serves the mixer interface from plain tables in memory. FakeMixerSystem::Open hands out a card
 * object that holds only a reference to the system and an index, so its calls read and write the
 * system's own cards directly: a test sees each change at once, and its own edits reach cards
 * already open. The free functions build table entries whose flags, ranges and per-channel vectors
 * agree with each other. The system and its list of cards must therefore outlast every opened
 * card.
 */
#include "platform/mixer/FakeMixer.h"

#include <utility>

namespace SxMixer {

namespace {

// Counts itself in alive from construction to destruction. Copying is deleted because a copy would
// be subtracted on destruction without having been added.
class FakeOpenCard : public MixerCard {
public:
    FakeOpenCard(FakeMixerSystem& system, int card) : system_(system), card_(card) { ++system_.alive; }
    ~FakeOpenCard() override { --system_.alive; }
    FakeOpenCard(const FakeOpenCard&) = delete;
    FakeOpenCard& operator=(const FakeOpenCard&) = delete;

    int ElementCount() override { return static_cast<int>(Card().elements.size()); }

    bool Element(int element, ElementInfo& info) override
    {
        FakeElement* e = At(element);
        if (!e)
            return false;
        info = e->info;
        return true;
    }

    bool GetVolume(int element, Side side, std::vector<long>& values) override
    {
        FakeElement* e = At(element);
        if (!e)
            return false;
        // Copies the whole side; an element without a volume there gives an empty list and still
        // answers true.
        values = side == Side::Playback ? e->playback : e->capture;
        return true;
    }

    bool SetVolume(int element, Side side, long value) override
    {
        FakeElement* e = At(element);
        if (!e)
            return false;
        // Both branches are lvalues of the same type, so the loop writes into the stored vector,
        // not into a copy. The value is stored as given, without a comparison with the range.
        for (long& v : side == Side::Playback ? e->playback : e->capture)
            v = value;
        return true;
    }

    bool GetSwitch(int element, Side side, std::vector<bool>& on) override
    {
        FakeElement* e = At(element);
        if (!e)
            return false;
        on = side == Side::Playback ? e->playbackOn : e->captureOn;
        return true;
    }

    bool SetSwitch(int element, Side side, bool on) override
    {
        FakeElement* e = At(element);
        if (!e)
            return false;
        auto& states = side == Side::Playback ? e->playbackOn : e->captureOn;
        // Goes by index because the elements of a vector<bool> are proxies that a bool& cannot
        // bind to.
        for (size_t i = 0; i < states.size(); ++i)
            states[i] = on;
        // An exclusive capture group lets one element capture at a time.
        if (side == Side::Capture && on && e->info.captureGroup >= 0) {
            // With A and B both in group 0, turning A on turns all of B's channels off, while
            // turning A off leaves B as it is. Elements with the default group -1 never affect
            // each other.
            for (FakeElement& other : Card().elements) {
                if (&other != e && other.info.captureGroup == e->info.captureGroup)
                    other.captureOn.assign(other.captureOn.size(), false);
            }
        }
        return true;
    }

    bool GetItem(int element, int& item) override
    {
        FakeElement* e = At(element);
        if (!e || !e->info.enumCapture)
            return false;
        item = e->item;
        return true;
    }

    bool SetItem(int element, int item) override
    {
        FakeElement* e = At(element);
        // With three items, 0 to 2 are accepted; anything else leaves the chosen item unchanged.
        if (!e || !e->info.enumCapture || item < 0 || item >= static_cast<int>(e->info.items.size()))
            return false;
        e->item = item;
        return true;
    }

private:
    // Looks the card up anew on each call, so no pointer goes stale if the list of cards grows.
    // The index was checked by FakeMixerSystem::Open.
    FakeCard& Card() { return system_.cards[static_cast<size_t>(card_)]; }
    FakeElement* At(int element)
    {
        FakeCard& card = Card();
        // failing is read on each lookup, so a test can set it while the card is open and the next
        // element call fails.
        if (card.failing || element < 0 || element >= static_cast<int>(card.elements.size()))
            return nullptr;
        return &card.elements[static_cast<size_t>(element)];
    }

    FakeMixerSystem& system_;
    int card_;
};

} // namespace

FakeElement VolumeElement(const std::string& name, Side side, long min, long max, long value, bool on, int channels)
{
    FakeElement element;
    element.info.name = name;
    AddSide(element, side, min, max, value, on, channels);
    return element;
}

// Changes only the given side, so a second call with the other side makes an element with both.
// Returns the same element, not a copy.
FakeElement& AddSide(FakeElement& element, Side side, long min, long max, long value, bool on, int channels)
{
    ElementInfo& info = element.info;
    if (side == Side::Playback) {
        info.playbackVolume = info.playbackSwitch = true;
        info.playbackChannels = channels;
        // A single channel counts as a joined control; two or more are reported as separate.
        info.playbackVolumeJoined = info.playbackSwitchJoined = channels == 1;
        info.playbackMin = min;
        info.playbackMax = max;
        element.playback.assign(static_cast<size_t>(channels), value);
        element.playbackOn.assign(static_cast<size_t>(channels), on);
    } else {
        info.captureVolume = info.captureSwitch = true;
        info.captureChannels = channels;
        info.captureVolumeJoined = info.captureSwitchJoined = channels == 1;
        info.captureMin = min;
        info.captureMax = max;
        element.capture.assign(static_cast<size_t>(channels), value);
        element.captureOn.assign(static_cast<size_t>(channels), on);
    }
    return element;
}

// The volume flag stays false and the volume vector empty; only the switch state gets an entry per
// channel.
FakeElement SwitchElement(const std::string& name, Side side, bool on, int channels)
{
    FakeElement element;
    element.info.name = name;
    if (side == Side::Playback) {
        element.info.playbackSwitch = true;
        element.info.playbackChannels = channels;
        element.playbackOn.assign(static_cast<size_t>(channels), on);
    } else {
        element.info.captureSwitch = true;
        element.info.captureChannels = channels;
        element.captureOn.assign(static_cast<size_t>(channels), on);
    }
    return element;
}

FakeElement SourceElement(const std::string& name, std::vector<std::string> items, int item)
{
    FakeElement element;
    element.info.name = name;
    element.info.enumCapture = true;
    element.info.items = std::move(items);
    element.item = item;
    return element;
}

std::vector<std::string> FakeMixerSystem::Cards()
{
    std::vector<std::string> names;
    for (const FakeCard& card : cards)
        names.push_back(card.name);
    return names;
}

std::unique_ptr<MixerCard> FakeMixerSystem::Open(int card)
{
    // The index is checked first, since opens can only be read from an existing entry. A refused
    // open is not counted in opened.
    if (card < 0 || card >= static_cast<int>(cards.size()) || !cards[static_cast<size_t>(card)].opens)
        return nullptr;
    ++opened;
    return std::make_unique<FakeOpenCard>(*this, card);
}

} // namespace SxMixer
