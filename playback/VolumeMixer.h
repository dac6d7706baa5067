// The mixer lines: the system's mixer devices, and for one device the source lines of its playback destination
// (PlaybackMixer) or of its capture destination (RecordMixer) with their volume and mute controls, plus, for
// recording, the input selection. The volume page of the control properties and the record-source menu use them.
//
// Over the ALSA simple mixer: the playback destination's own line is the element "Master", the capture
// destination's the element "Capture"; the other elements with a playback (capture) volume or switch are the
// sources, in the card's order. A switch is the inverse of a mute. The input selection is the sources' capture
// switches (one choice when they share an exclusive group, else any number), or else an enumerated capture source,
// whose items mark the lines of the same name (items without a line become lines of their own, with neither volume
// nor mute). Volumes are percent 0..100 of a control's range.
//
// Every operation opens the card, does its work and closes it again; the wrapper keeps only the line descriptions
// and the last known states. A failing call leaves them as they were and answers false. No card is an empty list.
//
// Threads: main thread.
#pragma once

#include "platform/mixer/Mixer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The names of the mixer devices, each at most 31 bytes; an empty list without a card.
class MixerList {
public:
    explicit MixerList(SxMixer::MixerSystem& system = SxMixer::Mixers());
    int Count() const { return static_cast<int>(names.size()); }

    std::vector<std::string> names;
};

// What a line is for.
enum ComponentType : uint32_t {
    ComponentUndefined = 0,
    ComponentSpeakers, // the playback destination
    ComponentWaveIn,   // the capture destination
    ComponentMicrophone,
    ComponentLine,
    ComponentCompactDisc,
    ComponentWave,
    ComponentSynthesizer,
    ComponentAuxiliary,
    ComponentHeadphones,
    ComponentDigital,
};

// One line.
struct VolumeControl {
    uint8_t muted = 0; // last known
    uint8_t flags = 0; // VolumeMixer::HasVolume, HasMute, Selectable
    uint32_t volumeControl = 0;
    uint32_t muteControl = 0;
    int64_t minimum = 0;
    int64_t maximum = 0;
    uint32_t componentType = ComponentUndefined;
    int32_t volume = 0;         // last known, percent
    int32_t volumeChannels = 0; // 1 for a uniform control, else the line's channel count
    int32_t muteChannels = 0;
    int32_t selectionIndex = -1; // its item in the input selection
    std::string name;
    std::string shortName; // the name when there is no short one
};

class VolumeMixer {
public:
    enum : uint8_t { HasVolumeFlag = 1, HasMuteFlag = 2, SelectableFlag = 4 };

    explicit VolumeMixer(SxMixer::MixerSystem& system);
    virtual ~VolumeMixer();
    VolumeMixer(const VolumeMixer&) = delete;
    VolumeMixer& operator=(const VolumeMixer&) = delete;

    // Opens the device of this mixer; null when it cannot be opened.
    virtual std::unique_ptr<SxMixer::MixerCard> Open();
    // Loads the lines of device `index` (negative counts as 0); false, and nothing loaded, when lines are already
    // loaded, the device cannot be opened or has no such destination or sources.
    virtual bool Load(int index) = 0;
    virtual void Clear();
    // Percent 0..100 written to every channel; false unless loaded and the line has a volume control.
    virtual bool SetVolume(int line, int percent);
    // The last known percent; 0 without a volume control.
    virtual int GetVolume(int line);
    virtual bool SetMute(int line, bool on);
    // The last known state; false without a mute control.
    virtual bool GetMute(int line);

    bool HasVolume(int line) const { return Valid(line) && (lines_[line].flags & HasVolumeFlag); }
    bool HasMute(int line) const { return Valid(line) && (lines_[line].flags & HasMuteFlag); }
    bool IsSelectable(int line) const { return Valid(line) && (lines_[line].flags & SelectableFlag); }
    // Null outside the lines.
    const char* Name(int line) const { return Valid(line) ? lines_[line].name.c_str() : nullptr; }
    const char* ShortName(int line) const { return Valid(line) ? lines_[line].shortName.c_str() : nullptr; }
    // The first line of that component type; -1 when none.
    int FindComponent(uint32_t type) const;
    int LineCount() const { return lineCount_; }
    bool Loaded() const { return loaded_; }
    // The destination has a volume of its own and is the last line.
    bool Master() const { return master_; }
    const VolumeControl* Line(int line) const { return Valid(line) ? &lines_[line] : nullptr; }
    int DeviceIndex() const { return deviceIndex_; }

    // A percent of a control's range, and back; a control whose range is empty reads 0 and writes its minimum.
    static int Percent(int64_t value, int64_t minimum, int64_t maximum);
    static int64_t ValueOf(int percent, int64_t minimum, int64_t maximum);

protected:
    // A source to be: its element, or -1 for an item of the input selection that has no element of its own.
    struct Source {
        int element;
        std::string name;
    };

    bool Valid(int line) const { return line >= 0 && line < lineCount_; }
    // The first step of a load: the card of device `index` (negative counts as 0) with its elements read. Null
    // when lines are already loaded, the device cannot be opened or the card fails.
    std::unique_ptr<SxMixer::MixerCard> OpenToLoad(int index, std::vector<SxMixer::ElementInfo>& elements);
    // Reads the elements; false when the card fails.
    static bool Elements(SxMixer::MixerCard& card, std::vector<SxMixer::ElementInfo>& elements);
    // The destination's own element (-1 when none) and its sources.
    static int MasterOf(const std::vector<SxMixer::ElementInfo>& elements, SxMixer::Side side);
    static std::vector<Source> SourcesOf(const std::vector<SxMixer::ElementInfo>& elements, SxMixer::Side side);
    // Makes the lines: the sources in order, the destination in the entry after them; false without sources.
    bool LoadLines(SxMixer::MixerCard& card, const std::vector<SxMixer::ElementInfo>& elements,
                   const std::vector<Source>& sources, SxMixer::Side side);
    // The side whose controls the lines use.
    SxMixer::Side side_ = SxMixer::Side::Playback;

    SxMixer::MixerSystem& system_;
    int deviceIndex_ = 0;
    int lineCount_ = 0;
    std::vector<VolumeControl> lines_; // one more than the sources
    std::vector<int> lineElements_;    // each line's element; -1 for none
    bool loaded_ = false;
    bool master_ = false;

private:
    void LoadLine(SxMixer::MixerCard& card, const SxMixer::ElementInfo* element, int index, VolumeControl& line,
                  uint32_t componentType);
};

class PlaybackMixer : public VolumeMixer {
public:
    explicit PlaybackMixer(SxMixer::MixerSystem& system = SxMixer::Mixers());
    bool Load(int index) override;
};

class RecordMixer : public VolumeMixer {
public:
    struct SelectState {
        std::vector<uint8_t> items; // 1 selected
        int count = 0;
        int control = -1; // the enumerated element; -1 when the items are capture switches
        bool singleSelect = false;
        std::vector<int> elements; // each item's element when the items are capture switches
    };

    explicit RecordMixer(SxMixer::MixerSystem& system = SxMixer::Mixers());
    ~RecordMixer() override;

    // The capture destination's lines and its input selection; the playback destination's when `speakers` is set
    // (the control window sets it while Ctrl and Alt are held).
    bool Load(int index) override;
    void Clear() override;
    // A selectable line's item state; else true when the line has a mute control and is not muted.
    bool IsOn(int line);
    // Selects or unselects a line's input: for a line that is not selectable, its mute. Selecting an input that is
    // already selected changes nothing in a single or forced single selection.
    bool Select(int line, bool on);
    const SelectState& Selection() const { return select_; }

    bool exclusive = true; // forces one input at a time, whatever the device allows
    bool speakers = false;

private:
    void LoadSelection(SxMixer::MixerCard& card, const std::vector<SxMixer::ElementInfo>& elements, int source);
    bool WriteSelection(SxMixer::MixerCard& card);

    SelectState select_;
};
