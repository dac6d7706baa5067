// The ALSA simple mixer: a card is "hw:<number>", its active simple elements in ALSA's order.
#include "platform/audio/SoundLibraries.h"
#include "platform/mixer/Mixer.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <string>

namespace SxMixer {

namespace {

// Asks about each channel id from 0 up to and including SND_MIXER_SCHN_LAST, because the ids an
// element has need not be consecutive. A side the element lacks counts 0.
int ChannelsOf(snd_mixer_elem_t* element, Side side)
{
    int count = 0;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (side == Side::Playback ? snd_mixer_selem_has_playback_channel(element, channel)
                                   : snd_mixer_selem_has_capture_channel(element, channel))
            ++count;
    }
    return count;
}

// Owns one mixer handle from Open until destruction. The pointers in elements_ belong to that
// handle and are dead once it is closed. Callers name an element by its position in elements_,
// which stays fixed after Open has filled it.
class AlsaCard : public MixerCard {
public:
    ~AlsaCard() override
    {
        if (mixer_)
            snd_mixer_close(mixer_);
    }

    bool Open(int card)
    {
        const std::string name = "hw:" + std::to_string(card);
        if (snd_mixer_open(&mixer_, 0) < 0) {
            // Null tells the destructor that there is no handle to close.
            mixer_ = nullptr;
            return false;
        }
        // The order matters: the simple element class must be registered on the attached card
        // before the load, which is what creates the elements walked below. On a failure here the
        // handle stays in mixer_, and the destructor closes it.
        if (snd_mixer_attach(mixer_, name.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0)
            return false;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
            // Inactive elements are left out, so a position in elements_ can be lower than the
            // element's place in ALSA's own list.
            if (snd_mixer_selem_is_active(e))
                elements_.push_back(e);
        }
        return true;
    }

    int ElementCount() override { return static_cast<int>(elements_.size()); }

    bool Element(int element, ElementInfo& info) override
    {
        snd_mixer_elem_t* e = At(element);
        if (!e)
            return false;
        // Clears what the caller's struct held before, so a side without a volume reports the
        // range 0 to 0 and an element without an exclusive capture switch reports group -1.
        info = {};
        info.name = snd_mixer_selem_get_name(e);
        // ALSA tells elements of the same name apart by index: two called "Mic" with indexes 0 and
        // 1 become "Mic" and "Mic 1".
        if (const unsigned index = snd_mixer_selem_get_index(e); index > 0)
            info.name += " " + std::to_string(index);
        info.playbackVolume = snd_mixer_selem_has_playback_volume(e);
        info.playbackSwitch = snd_mixer_selem_has_playback_switch(e);
        info.captureVolume = snd_mixer_selem_has_capture_volume(e);
        info.captureSwitch = snd_mixer_selem_has_capture_switch(e);
        info.playbackVolumeJoined = snd_mixer_selem_has_playback_volume_joined(e);
        info.captureVolumeJoined = snd_mixer_selem_has_capture_volume_joined(e);
        info.playbackSwitchJoined = snd_mixer_selem_has_playback_switch_joined(e);
        info.captureSwitchJoined = snd_mixer_selem_has_capture_switch_joined(e);
        info.playbackChannels = ChannelsOf(e, Side::Playback);
        info.captureChannels = ChannelsOf(e, Side::Capture);
        if (info.playbackVolume)
            snd_mixer_selem_get_playback_volume_range(e, &info.playbackMin, &info.playbackMax);
        if (info.captureVolume)
            snd_mixer_selem_get_capture_volume_range(e, &info.captureMin, &info.captureMax);
        if (info.captureSwitch && snd_mixer_selem_has_capture_switch_exclusive(e))
            info.captureGroup = snd_mixer_selem_get_capture_group(e);
        if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e)) {
            info.enumCapture = true;
            const int items = snd_mixer_selem_get_enum_items(e);
            for (int i = 0; i < items; ++i) {
                char text[64] = {};
                // The size passed is 63 of the 64 zeroed bytes, so the last byte stays zero and
                // the text is terminated even when a name fills the rest.
                if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof text - 1, text) < 0) {
                    // One unreadable name drops the whole list, so a caller sees either every item
                    // or none; enumCapture stays true.
                    info.items.clear();
                    break;
                }
                info.items.emplace_back(text);
            }
        }
        return true;
    }

    // Channels the element lacks are skipped, so a position in values is not an ALSA channel id:
    // with ids 0, 1 and 3 present, values[2] belongs to id 3. When a read fails midway, values
    // keeps the channels read before it.
    bool GetVolume(int element, Side side, std::vector<long>& values) override
    {
        snd_mixer_elem_t* e = At(element);
        if (!e)
            return false;
        values.clear();
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            long value = 0;
            if (side == Side::Playback) {
                if (!snd_mixer_selem_has_playback_channel(e, channel))
                    continue;
                if (snd_mixer_selem_get_playback_volume(e, channel, &value) < 0)
                    return false;
            } else {
                if (!snd_mixer_selem_has_capture_channel(e, channel))
                    continue;
                if (snd_mixer_selem_get_capture_volume(e, channel, &value) < 0)
                    return false;
            }
            values.push_back(value);
        }
        return true;
    }

    bool SetVolume(int element, Side side, long value) override
    {
        snd_mixer_elem_t* e = At(element);
        if (!e)
            return false;
        // ALSA answers a negative code on failure, so zero and above count as success.
        return (side == Side::Playback ? snd_mixer_selem_set_playback_volume_all(e, value)
                                       : snd_mixer_selem_set_capture_volume_all(e, value)) >= 0;
    }

    // Walks the channels as GetVolume does, so both give a side's channels in the same order.
    bool GetSwitch(int element, Side side, std::vector<bool>& on) override
    {
        snd_mixer_elem_t* e = At(element);
        if (!e)
            return false;
        on.clear();
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            int value = 0;
            if (side == Side::Playback) {
                if (!snd_mixer_selem_has_playback_channel(e, channel))
                    continue;
                if (snd_mixer_selem_get_playback_switch(e, channel, &value) < 0)
                    return false;
            } else {
                if (!snd_mixer_selem_has_capture_channel(e, channel))
                    continue;
                if (snd_mixer_selem_get_capture_switch(e, channel, &value) < 0)
                    return false;
            }
            on.push_back(value != 0);
        }
        return true;
    }

    bool SetSwitch(int element, Side side, bool on) override
    {
        snd_mixer_elem_t* e = At(element);
        if (!e)
            return false;
        return (side == Side::Playback ? snd_mixer_selem_set_playback_switch_all(e, on ? 1 : 0)
                                       : snd_mixer_selem_set_capture_switch_all(e, on ? 1 : 0)) >= 0;
    }

    bool GetItem(int element, int& item) override
    {
        snd_mixer_elem_t* e = At(element);
        unsigned value = 0;
        // Front left stands for the whole element, in line with SetItem, which offers the same
        // item to every channel. item is left untouched on failure.
        if (!e || snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            return false;
        item = static_cast<int>(value);
        return true;
    }

    // Tries every channel id without asking first which ones exist; refusals are expected, and one
    // accepted channel is enough for success. A negative item is turned away before the cast would
    // make it a huge unsigned number.
    bool SetItem(int element, int item) override
    {
        snd_mixer_elem_t* e = At(element);
        if (!e || item < 0)
            return false;
        bool done = false;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            if (snd_mixer_selem_set_enum_item(e, channel, static_cast<unsigned>(item)) >= 0)
                done = true;
        }
        return done;
    }

private:
    // The bounds check for every method that takes an element: null for a position outside
    // elements_, which the callers turn into false.
    snd_mixer_elem_t* At(int element) const
    {
        return element >= 0 && element < static_cast<int>(elements_.size()) ? elements_[element] : nullptr;
    }

    snd_mixer_t* mixer_ = nullptr;
    std::vector<snd_mixer_elem_t*> elements_;
};

// Translates between the positions callers use and ALSA's card numbers, which can have gaps. With
// cards 0 and 2 present, numbers_ is {0, 2} and Open(1) opens "hw:2".
class AlsaMixerSystem : public MixerSystem {
public:
    std::vector<std::string> Cards() override
    {
        // Each call lists the cards afresh, so a position from an earlier list may mean another
        // card afterwards.
        numbers_.clear();
        std::vector<std::string> names;
        if (!SxAudio::AlsaAvailable())
            return names;
        // snd_card_next takes -1 as the request for the first card and sets -1 again after the
        // last, which ends the loop.
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            char* name = nullptr;
            // A card whose name cannot be read still gets an entry, an empty one, so names and
            // numbers_ stay in step.
            names.emplace_back(snd_card_get_name(card, &name) == 0 && name ? name : "");
            // ALSA allocates the name and leaves it to the caller to free; freeing null does
            // nothing.
            std::free(name);
            numbers_.push_back(card);
        }
        return names;
    }

    std::unique_ptr<MixerCard> Open(int card) override
    {
        // Lets Open work before the first call of Cards. While no card is found the list stays
        // empty, so each Open looks again.
        if (numbers_.empty())
            Cards();
        if (card < 0 || card >= static_cast<int>(numbers_.size()))
            return nullptr;
        auto opened = std::make_unique<AlsaCard>();
        // On failure the half-opened card is destroyed on return, which closes its handle.
        if (!opened->Open(numbers_[card]))
            return nullptr;
        return opened;
    }

private:
    std::vector<int> numbers_; // ALSA's card numbers, in the order of Cards
};

MixerSystem* installed = nullptr;

} // namespace

std::unique_ptr<MixerSystem> MakeAlsaMixer()
{
    return std::make_unique<AlsaMixerSystem>();
}

MixerSystem& Mixers()
{
    // Made once, at the first call, and kept, so the card numbers it has listed last from one call
    // to the next.
    static const std::unique_ptr<MixerSystem> alsa = MakeAlsaMixer();
    return installed ? *installed : *alsa;
}

void SetMixerSystem(MixerSystem* system)
{
    installed = system;
}

} // namespace SxMixer
