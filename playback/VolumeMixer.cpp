/*
 * Loads the volume, mute and input-selection controls of one mixer card into line descriptions and
 * writes changes back to it. A load runs OpenToLoad, then SourcesOf, then LoadLines, and for
 * capture LoadSelection; only then is `loaded_` set, and Clear must come before another load.
 * Getters answer from the remembered state, while setters reopen the card and update that state
 * only after the write succeeds. Lines, elements and selection items refer to each other by index,
 * through `lineElements_`, `selectionIndex` and `select_.elements`, so they must be built and
 * dropped together.
 */
#include "playback/VolumeMixer.h"

#include "formats/SampleConvert.h"
#include "platform/system/AsciiCase.h"

#include <algorithm>
#include <climits>

namespace {

constexpr size_t kNameBytes = 31;
constexpr const char* kPlaybackMaster = "Master";
constexpr const char* kCaptureMaster = "Capture";

// What a source is for, from the name ALSA's drivers give it.
uint32_t ComponentOf(const std::string& name)
{
    static const struct {
        const char* prefix;
        uint32_t type;
    } kTable[] = {
        {"Mic", ComponentMicrophone},    {"Line", ComponentLine},
        {"CD", ComponentCompactDisc},    {"PCM", ComponentWave},
        {"Synth", ComponentSynthesizer}, {"MIDI", ComponentSynthesizer},
        {"Aux", ComponentAuxiliary},     {"Headphone", ComponentHeadphones},
        {"IEC958", ComponentDigital},    {"S/PDIF", ComponentDigital},
        {"SPDIF", ComponentDigital},     {"Digital", ComponentDigital},
    };
    // The first matching prefix wins, whatever its case: "Mic Boost" and "mic" both count as a
    // microphone. A name that matches none stays undefined but still gets its line.
    for (const auto& entry : kTable) {
        if (SxSys::StartsWithNoCase(name, entry.prefix))
            return entry.type;
    }
    return ComponentUndefined;
}

bool HasSide(const SxMixer::ElementInfo& e, SxMixer::Side side)
{
    // Either control is enough, so an element with just a switch becomes a line without a volume.
    return side == SxMixer::Side::Playback ? e.playbackVolume || e.playbackSwitch : e.captureVolume || e.captureSwitch;
}

} // namespace

// ---- MixerList ----

MixerList::MixerList(SxMixer::MixerSystem& system)
{
    for (std::string name : system.Cards()) {
        if (name.size() > kNameBytes)
            name.resize(kNameBytes);
        names.push_back(std::move(name));
    }
}

// ---- VolumeMixer ----

VolumeMixer::VolumeMixer(SxMixer::MixerSystem& system) : system_(system) {}

VolumeMixer::~VolumeMixer()
{
    // A virtual call in a destructor does not reach derived classes; naming the class makes that
    // plain. RecordMixer clears its own part in its own destructor.
    VolumeMixer::Clear();
}

std::unique_ptr<SxMixer::MixerCard> VolumeMixer::Open()
{
    // The index is the one given to the last load, so later writes go to the same card the lines
    // were read from.
    return system_.Open(deviceIndex_);
}

void VolumeMixer::Clear()
{
    // The device index and the side stay as they were; the next load sets them again.
    lines_.clear();
    lineElements_.clear();
    lineCount_ = 0;
    loaded_ = false;
    master_ = false;
}

int VolumeMixer::Percent(int64_t value, int64_t minimum, int64_t maximum)
{
    // A control with a single setting has no range to divide by.
    if (maximum <= minimum)
        return 0;
    int64_t span = maximum - minimum;
    // A value outside the range counts as the nearest end, which keeps the result within 0..100.
    // For a range of 10..74, the value 58 gives part 48 of span 64, which is 75 percent.
    int64_t part = std::clamp<int64_t>(value - minimum, 0, span);
    // Both numbers are halved together until they fit an int, which keeps their ratio nearly the
    // same. A span of 2^32 is halved twice, down to 2^30.
    while (span > (int64_t{1} << 30)) {
        span >>= 1;
        part >>= 1;
    }
    return MulDivRound(static_cast<int>(part), 100, static_cast<int>(span));
}

int64_t VolumeMixer::ValueOf(int percent, int64_t minimum, int64_t maximum)
{
    if (maximum <= minimum)
        return minimum;
    const int64_t span = maximum - minimum;
    // Such a span does not fit the int that MulDivRound takes. Dividing before multiplying keeps
    // the product within the span, at the cost of the remainder: for 2^32 and 50 percent, 42949672
    // * 50 is added to the minimum.
    if (span > INT_MAX)
        return minimum + span / 100 * percent;
    // This reverses Percent: 75 percent of the range 10..74 is 48 + 10 = 58.
    return MulDivRound(percent, static_cast<int>(span), 100) + minimum;
}

bool VolumeMixer::SetVolume(int line, int percent)
{
    // HasVolume also checks the line number, so `lines_[line]` below is within bounds.
    if (!loaded_ || !HasVolume(line))
        return false;
    const auto card = Open();
    if (!card)
        return false;
    percent = std::clamp(percent, 0, 100);
    VolumeControl& l = lines_[line];
    if (!card->SetVolume(static_cast<int>(l.volumeControl), side_, ValueOf(percent, l.minimum, l.maximum)))
        return false;
    // The requested percent is kept, not the value the control ended up with. On a control with
    // few steps a later GetVolume therefore still returns what was asked for.
    l.volume = percent;
    return true;
}

int VolumeMixer::GetVolume(int line)
{
    return HasVolume(line) ? lines_[line].volume : 0;
}

bool VolumeMixer::SetMute(int line, bool on)
{
    if (!Valid(line) || !loaded_ || !HasMute(line))
        return false;
    const auto card = Open();
    // The switch lets the sound through: it is off for a muted line.
    if (!card || !card->SetSwitch(static_cast<int>(lines_[line].muteControl), side_, !on))
        return false;
    // The remembered state changes only after the card has taken the switch, so a failed call
    // leaves it alone.
    lines_[line].muted = on ? 1 : 0;
    return true;
}

bool VolumeMixer::GetMute(int line)
{
    return HasMute(line) && lines_[line].muted != 0;
}

int VolumeMixer::FindComponent(uint32_t type) const
{
    // The search covers the counted lines, so the destination can be found only when it has a
    // volume of its own.
    for (int i = 0; i < lineCount_; ++i) {
        if (lines_[i].componentType == type)
            return i;
    }
    return -1;
}

std::unique_ptr<SxMixer::MixerCard> VolumeMixer::OpenToLoad(int index, std::vector<SxMixer::ElementInfo>& elements)
{
    // Lines already loaded are never replaced silently: the caller has to call Clear first.
    if (loaded_)
        return nullptr;
    // Open reads this index, so it has to be set first. It stays changed even when the card then
    // cannot be opened.
    deviceIndex_ = std::max(index, 0);
    auto card = Open();
    if (!card || !Elements(*card, elements))
        return nullptr;
    return card;
}

bool VolumeMixer::Elements(SxMixer::MixerCard& card, std::vector<SxMixer::ElementInfo>& elements)
{
    // A negative count is treated as no elements. Reading then succeeds, and the load fails later
    // for want of sources.
    elements.assign(static_cast<size_t>(std::max(card.ElementCount(), 0)), {});
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!card.Element(static_cast<int>(i), elements[i]))
            return false;
    }
    return true;
}

int VolumeMixer::MasterOf(const std::vector<SxMixer::ElementInfo>& elements, SxMixer::Side side)
{
    const char* name = side == SxMixer::Side::Playback ? kPlaybackMaster : kCaptureMaster;
    for (size_t i = 0; i < elements.size(); ++i) {
        // The name must match exactly, including case, and the element needs a control on this
        // side: a "Capture" element without capture controls is not the destination.
        if (elements[i].name == name && HasSide(elements[i], side))
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<VolumeMixer::Source> VolumeMixer::SourcesOf(const std::vector<SxMixer::ElementInfo>& elements,
                                                        SxMixer::Side side)
{
    const int master = MasterOf(elements, side);
    std::vector<Source> sources;
    for (size_t i = 0; i < elements.size(); ++i) {
        // Only the destination of this side is left out, so an element with controls on both sides
        // is a source for playback as well as for capture.
        if (static_cast<int>(i) != master && HasSide(elements[i], side))
            sources.push_back({static_cast<int>(i), elements[i].name});
    }
    return sources;
}

bool VolumeMixer::LoadLines(SxMixer::MixerCard& card, const std::vector<SxMixer::ElementInfo>& elements,
                            const std::vector<Source>& sources, SxMixer::Side side)
{
    const int n = static_cast<int>(sources.size());
    // Nothing has been changed at this point, so a card without sources leaves the members
    // untouched.
    if (n == 0)
        return false;
    // LoadLine picks its controls by this member, so it must be set before the first call.
    side_ = side;
    // The entry after the sources is made even when the card has no destination element;
    // `lineCount_` then keeps it out of reach.
    lines_.assign(static_cast<size_t>(n) + 1, {});
    lineElements_.assign(static_cast<size_t>(n) + 1, -1);
    const int master = MasterOf(elements, side);
    lineElements_[n] = master;
    VolumeControl& destination = lines_[n];
    destination.name = destination.shortName = side == SxMixer::Side::Playback ? kPlaybackMaster : kCaptureMaster;
    LoadLine(card, master >= 0 ? &elements[master] : nullptr, master, destination,
             side == SxMixer::Side::Playback ? ComponentSpeakers : ComponentWaveIn);
    // A destination with only a mute switch does not count as a master, and its line stays hidden.
    master_ = (destination.flags & HasVolumeFlag) != 0;
    for (int i = 0; i < n; ++i) {
        const Source& s = sources[i];
        lines_[i].name = lines_[i].shortName = s.name;
        lineElements_[i] = s.element;
        LoadLine(card, s.element >= 0 ? &elements[s.element] : nullptr, s.element, lines_[i], ComponentOf(s.name));
    }
    // With 3 sources and a master the valid lines are 0..3; without one they are 0..2, and Valid
    // rejects the spare entry 3.
    lineCount_ = master_ ? n + 1 : n;
    return true;
}

void VolumeMixer::LoadLine(SxMixer::MixerCard& card, const SxMixer::ElementInfo* element, int index,
                           VolumeControl& line, uint32_t componentType)
{
    line.componentType = componentType;
    // Without an element the line keeps its type and name but gets no flags, so volume and mute
    // calls on it are refused.
    if (!element)
        return;
    const bool playback = side_ == SxMixer::Side::Playback;
    if (playback ? element->playbackVolume : element->captureVolume) {
        std::vector<long> values;
        line.volumeControl = static_cast<uint32_t>(index);
        line.minimum = playback ? element->playbackMin : element->captureMin;
        line.maximum = playback ? element->playbackMax : element->captureMax;
        const bool joined = playback ? element->playbackVolumeJoined : element->captureVolumeJoined;
        line.volumeChannels = joined ? 1 : (playback ? element->playbackChannels : element->captureChannels);
        if (card.GetVolume(index, side_, values)) {
            // The loudest channel stands for the line: channels at 40 and 64 in a range of 0..64
            // read 100 percent. If the read fails, the percent stays 0, but the line still counts
            // as having a volume.
            int64_t loudest = line.minimum;
            for (long v : values)
                loudest = std::max<int64_t>(loudest, v);
            line.volume = Percent(loudest, line.minimum, line.maximum);
        }
        line.flags |= HasVolumeFlag;
    }
    // A capture source's switch chooses it as an input (the input selection); every other switch is a mute.
    const bool destination = componentType == ComponentSpeakers || componentType == ComponentWaveIn;
    if ((playback || destination) && (playback ? element->playbackSwitch : element->captureSwitch)) {
        std::vector<bool> on;
        line.muteControl = static_cast<uint32_t>(index);
        const bool joined = playback ? element->playbackSwitchJoined : element->captureSwitchJoined;
        line.muteChannels = joined ? 1 : (playback ? element->playbackChannels : element->captureChannels);
        // The first channel's switch decides for the whole line. When it cannot be read, the line
        // counts as not muted.
        if (card.GetSwitch(index, side_, on) && !on.empty())
            line.muted = on.front() ? 0 : 1;
        line.flags |= HasMuteFlag;
    }
}

// ---- PlaybackMixer ----

PlaybackMixer::PlaybackMixer(SxMixer::MixerSystem& system) : VolumeMixer(system) {}

bool PlaybackMixer::Load(int index)
{
    std::vector<SxMixer::ElementInfo> elements;
    const auto card = OpenToLoad(index, elements);
    if (!card)
        return false;
    if (!LoadLines(*card, elements, SourcesOf(elements, SxMixer::Side::Playback), SxMixer::Side::Playback)) {
        Clear();
        return false;
    }
    // Set last, because from here on the setters accept the lines and a second load is refused.
    loaded_ = true;
    return true;
}

// ---- RecordMixer ----

RecordMixer::RecordMixer(SxMixer::MixerSystem& system) : VolumeMixer(system) {}

RecordMixer::~RecordMixer()
{
    RecordMixer::Clear();
}

void RecordMixer::Clear()
{
    VolumeMixer::Clear();
    // The items belong to the lines just dropped, so the selection has to go with them.
    select_ = {};
}

bool RecordMixer::Load(int index)
{
    std::vector<SxMixer::ElementInfo> elements;
    const auto card = OpenToLoad(index, elements);
    if (!card)
        return false;
    const SxMixer::Side side = speakers ? SxMixer::Side::Playback : SxMixer::Side::Capture;
    std::vector<Source> sources = SourcesOf(elements, side);
    int source = -1;
    // This must run before items without an element are added below, since their element of -1
    // would index outside the list.
    const bool switched =
        std::any_of(sources.begin(), sources.end(), [&](const Source& s) { return elements[s.element].captureSwitch; });
    if (side == SxMixer::Side::Capture && !switched) {
        // No source switches: an enumerated capture source chooses the input. Its items without a line of their
        // own become lines, so that every input can be chosen.
        for (size_t i = 0; i < elements.size() && source < 0; ++i) {
            // The first enumerated capture element that has items is taken; later ones are
            // ignored.
            if (elements[i].enumCapture && !elements[i].items.empty())
                source = static_cast<int>(i);
        }
        if (source >= 0) {
            for (const std::string& item : elements[source].items) {
                // Names are compared without case. With a source "Mic" and the items "mic" and
                // "Line", only "Line" is added. Added items join the list being searched, so a
                // repeated item makes one line.
                if (std::none_of(sources.begin(), sources.end(),
                                 [&](const Source& s) { return SxSys::EqualsNoCase(s.name, item); }))
                    sources.push_back({-1, item});
            }
        }
    }
    if (!LoadLines(*card, elements, sources, side)) {
        Clear();
        return false;
    }
    // This needs the finished lines, their elements and `master_`, so it follows LoadLines. On the
    // playback side the selection stays empty, and IsOn and Select work on the mutes instead.
    if (side == SxMixer::Side::Capture)
        LoadSelection(*card, elements, source);
    loaded_ = true;
    return true;
}

void RecordMixer::LoadSelection(SxMixer::MixerCard& card, const std::vector<SxMixer::ElementInfo>& elements, int source)
{
    select_ = {};
    const int sources = master_ ? lineCount_ - 1 : lineCount_;
    if (source < 0) {
        // The sources' capture switches, one item each.
        int group = -2; // -2: none seen yet; -1: no common exclusive group
        for (int i = 0; i < sources; ++i) {
            const int element = lineElements_[i];
            if (element < 0 || !elements[element].captureSwitch)
                continue;
            std::vector<bool> on;
            const bool selected = card.GetSwitch(element, SxMixer::Side::Capture, on) && !on.empty() && on.front();
            // The item number equals the position in both lists filled below, so `items` and
            // `elements` must grow together, one entry per switch.
            lines_[i].selectionIndex = select_.count++;
            lines_[i].flags |= SelectableFlag;
            select_.items.push_back(selected ? 1 : 0);
            select_.elements.push_back(element);
            const int g = elements[element].captureGroup;
            // The first switch sets the group, and any different one turns it to -1 for good:
            // groups 0, 0 give 0, while 0, 1, 0 give -1.
            group = group == -2 ? g : (group == g ? group : -1);
        }
        // A negative group, whether from the card or from differing groups, lets any number of
        // inputs be on.
        select_.singleSelect = select_.count > 0 && group >= 0;
        return;
    }
    const std::vector<std::string>& texts = elements[source].items;
    int chosen = -1;
    // When the current item cannot be read, no item is marked as chosen, but the lines still
    // become selectable.
    if (!card.GetItem(source, chosen))
        chosen = -1;
    select_.control = source;
    select_.count = static_cast<int>(texts.size());
    select_.singleSelect = select_.count > 0;
    for (int k = 0; k < select_.count; ++k) {
        select_.items.push_back(k == chosen ? 1 : 0);
        for (int i = 0; i < lineCount_; ++i) {
            // The first line with the item's name takes it; a second line of that name stays
            // unselectable.
            if (SxSys::EqualsNoCase(lines_[i].name, texts[k])) {
                lines_[i].selectionIndex = k;
                lines_[i].flags |= SelectableFlag;
                break;
            }
        }
    }
}

bool RecordMixer::IsOn(int line)
{
    if (IsSelectable(line))
        return select_.items[static_cast<size_t>(lines_[line].selectionIndex)] != 0;
    // Reached for a line outside the selection, including an invalid one, for which HasMute
    // answers false.
    return HasMute(line) && !lines_[line].muted;
}

bool RecordMixer::Select(int line, bool on)
{
    if (!Valid(line) || !loaded_)
        return false;
    // A switch that is on lets the sound through, so choosing such a line means unmuting it.
    if (!IsSelectable(line))
        return SetMute(line, !on);
    const auto card = Open();
    if (!card)
        return false;
    const auto item = static_cast<size_t>(lines_[line].selectionIndex);
    const bool single = select_.singleSelect || exclusive;
    // With one choice at a time the chosen item is left alone whatever `on` says, so it is given
    // up by choosing another, and no write is made.
    if (single && select_.items[item])
        return true;
    // Kept so that the remembered items can be put back if the card refuses the write.
    const SelectState before = select_;
    if (single)
        std::fill(select_.items.begin(), select_.items.end(), 0);
    select_.items[item] = on ? 1 : 0;
    if (!WriteSelection(*card)) {
        select_ = before;
        return false;
    }
    // The mute follows the choice. If this switch fails, the old mute state is kept and the call
    // still succeeds, because the selection itself was written.
    if (HasMute(line) && card->SetSwitch(static_cast<int>(lines_[line].muteControl), side_, on))
        lines_[line].muted = on ? 0 : 1;
    return true;
}

bool RecordMixer::WriteSelection(SxMixer::MixerCard& card)
{
    if (select_.control >= 0) {
        const auto chosen = std::find(select_.items.begin(), select_.items.end(), 1);
        // An enumerated source always has one item chosen: with none selected it stays as it is.
        if (chosen == select_.items.end())
            return true;
        // The position of the chosen entry is also the item number on the card, as LoadSelection
        // filled the list in that order.
        return card.SetItem(select_.control, static_cast<int>(chosen - select_.items.begin()));
    }
    // Switches off first, so that an exclusive group never sees two on.
    for (int pass = 0; pass < 2; ++pass) {
        // Every switch is written, not only the changed one. For the items 0, 1, 0 the first pass
        // turns off 0 and 2, and the second turns on 1.
        for (int k = 0; k < select_.count; ++k) {
            const bool on = select_.items[static_cast<size_t>(k)] != 0;
            if (on == (pass == 1) &&
                !card.SetSwitch(select_.elements[static_cast<size_t>(k)], SxMixer::Side::Capture, on))
                return false;
        }
    }
    return true;
}
