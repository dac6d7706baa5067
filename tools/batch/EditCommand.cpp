/*
 * Converts batch edit steps between three forms: command objects, the binary records of a preset,
 * and actions on a sound. LoadEditCommand reads a stored value and passes it to ParseEditCommand,
 * which picks a parser by kind, checks the sizes and limits the numbers before it builds a
 * command; Record and Save go the opposite way. Apply works on the sound's current start and
 * finish markers, so the order of steps matters: a Selection sets the range that a later Cut or
 * Mute acts on. Copied audio passes between steps through the shared clipboard sound.
 */
#include "tools/batch/EditCommand.h"

#include "engine/AudioEditor.h"
#include "engine/LevelConversion.h"
#include "engine/NumText.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/system/ByteOrder.h"
#include "tools/batch/BatchReport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kHeaderBytes = 8; // kind and payload size
// Two positions of 13 bytes give 26, so a whole marker record is 34 bytes with its header.
constexpr int kSelectionPayload = 2 * PositionSpec::kBytes;
// Bounds the buffer LoadEditCommand allocates as well as what the parser accepts. The longest
// record written here, the marker record, is far below it.
constexpr int kMaxRecordBytes = 32768;

bool ClipboardEmpty()
{
    return ClipboardSound().TotalLength() == 0;
}

// Seconds to a frame number: trunc(rate x seconds + 0.5), kept within 64 bits.
int64_t SecondsToFrame(double seconds, int rate)
{
    // Adding 0.5 before truncating rounds a positive time to the nearest frame: 0.00002 s at 44100
    // Hz is 0.882 frames, so 1.382 becomes frame 1.
    const double frame = std::trunc(seconds * rate + 0.5);
    constexpr double kLimit = 9223372036854775807.0;
    return static_cast<int64_t>(std::clamp(frame, -kLimit, kLimit));
}

// Builds a record field by field in little-endian order. A negative payload leaves the size field
// out, as the four-byte records need. The payload is declared up front and not compared with what
// is then written, so a new field means changing the caller's number too.
class RecordWriter {
public:
    explicit RecordWriter(int32_t kind, int payload = -1)
    {
        out.Le32(static_cast<uint32_t>(kind));
        if (payload >= 0)
            out.Le32(static_cast<uint32_t>(payload));
    }
    void Double(double value) { out.Le64(std::bit_cast<uint64_t>(value)); }
    void Int(int32_t value) { out.Le32(static_cast<uint32_t>(value)); }
    void Position(const PositionSpec& where)
    {
        out.U8(where.percent);
        Double(where.value);
        Int(where.reference);
    }
    // The string carries raw bytes, zeros among them, so its size() has to travel with it; it is
    // not C text.
    std::string Text() const { return std::string(out.bytes.begin(), out.bytes.end()); }

private:
    SxSys::ByteWriter out;
};

// Makes no bounds check: each parser compares the record's length before it reads a field.
const uint8_t* Bytes(std::string_view record, size_t at)
{
    return reinterpret_cast<const uint8_t*>(record.data()) + at;
}

int32_t IntAt(std::string_view record, size_t at)
{
    return static_cast<int32_t>(SxSys::GetLe32(Bytes(record, at)));
}

double DoubleAt(std::string_view record, size_t at)
{
    return std::bit_cast<double>(SxSys::GetLe64(Bytes(record, at)));
}

// A stored number in the dialog's range; false (the record refused) when it is not finite.
bool Limit(double& value, double low, double high)
{
    // This must precede the clamp, since NaN compares false with both limits and would pass
    // through std::clamp unchanged.
    if (!std::isfinite(value))
        return false;
    value = std::clamp(value, low, high);
    return true;
}

// The limits are given in decibels but the stored value is a linear factor, so the limits are
// converted and not the value.
bool LimitGain(double& gain, double lowDb, double highDb)
{
    return Limit(gain, DbToGain(lowDb), DbToGain(highDb));
}

// Reads 13 packed bytes: percent at 0, value at 1, reference at 9. Any nonzero percent byte means
// a percentage, limited to 100. The reference is kept as stored, because ComputePosition and
// FormatPositionSpec both treat an unknown one as "after finish".
bool ParsePosition(std::string_view record, size_t at, PositionSpec& where)
{
    where.percent = *Bytes(record, at);
    where.value = DoubleAt(record, at + 1);
    where.reference = IntAt(record, at + 9);
    return Limit(where.value, 0, where.percent ? 100 : EditLimits::kMaxSeconds);
}

std::unique_ptr<EditCommand> ParseSelection(std::string_view record, int32_t size)
{
    // Both the real length and the declared count must match, 34 and 26, which puts the start at
    // bytes 8 to 20 and the finish at 21 to 33.
    if (record.size() != kHeaderBytes + kSelectionPayload || size != kSelectionPayload)
        return nullptr;
    PositionSpec start, finish;
    if (!ParsePosition(record, kHeaderBytes, start) ||
        !ParsePosition(record, kHeaderBytes + PositionSpec::kBytes, finish))
        return nullptr;
    return std::make_unique<Selection>(start, finish);
}

// The two kinds share one layout, a single double after the header, and differ just in its meaning
// and range. A finite value out of range is moved to the limit: a silence of 0 s loads as 0.001 s.
std::unique_ptr<EditCommand> ParseMixOrSilence(std::string_view record, int32_t kind, int32_t size)
{
    if (record.size() != 16 || size != 8)
        return nullptr;
    double value = DoubleAt(record, kHeaderBytes);
    if (kind == EditCommand::Mix) {
        if (!LimitGain(value, EditLimits::kMinMixDb, EditLimits::kMaxMixDb))
            return nullptr;
        return std::make_unique<Mix>(value);
    }
    if (!Limit(value, EditLimits::kMinSilence, EditLimits::kMaxSeconds))
        return nullptr;
    return std::make_unique<Silence>(value);
}

std::unique_ptr<EditCommand> ParseAutoTrim(std::string_view record, int32_t size)
{
    // Two layouts are accepted: 24 bytes without a mode and 28 bytes with one.
    if ((record.size() != 24 && record.size() != 28) || size < 16)
        return nullptr;
    double kept = DoubleAt(record, 8);
    double threshold = DoubleAt(record, 16);
    if (!Limit(kept, 0, EditLimits::kMaxKeptSilence) ||
        !LimitGain(threshold, EditLimits::kMinThresholdDb, EditLimits::kMaxThresholdDb))
        return nullptr;
    // The mode is read only when the record is long enough and its count covers it; otherwise both
    // ends are trimmed. A mode outside 1 to 3 also becomes 3 and does not refuse the record.
    int32_t mode = record.size() == 28 && size >= 20 ? IntAt(record, 24) : 3;
    if (mode < 1 || mode > 3)
        mode = 3;
    return std::make_unique<AutoTrim>(kept, threshold, mode);
}

} // namespace

// ---------------------------------------------------------------------------------------------- names

std::string EditCommandName(int32_t kind)
{
    if (kind < 0 || kind >= EditCommand::KindCount)
        return {};
    // Relies on the command texts standing in the Text enumeration consecutively, in the order of
    // the kinds: kind 2 (Cut) is CommandSetMarkers + 2.
    return InterfaceText(static_cast<Text>(static_cast<int>(Text::CommandSetMarkers) + kind));
}

void EditCommand::Warn(BatchReport& report, const char* text) const
{
    report.AddMessage(GetName() + ": " + text, BatchWarning);
}

bool EditCommand::Save(std::string_view valueName, SXRegistry& key) const
{
    const std::string record = Record();
    key.WriteBinary(valueName, record.data(), record.size());
    return true;
}

// ---------------------------------------------------------------------------------------------- simple edits

void SimpleEdit::Apply(BatchReport& report, AudioEditor& sound)
{
    // These three take their audio from the clipboard, so an empty clipboard is what they warn
    // about; the others act on the selection and warn when start equals finish.
    const bool readsClipboard = kind == Paste || kind == Overwrite || kind == Replace;
    if (!readsClipboard && sound.GetStart() == sound.GetFinish())
        Warn(report, InterfaceText(Text::NothingSelected));
    if (readsClipboard && ClipboardEmpty())
        Warn(report, InterfaceText(Text::ClipboardEmpty));
    switch (kind) {
    case Copy:
        sound.Copy();
        break;
    case Cut:
        sound.Cut(false);
        break;
    case Paste:
        sound.Paste(sound.GetStart(), false);
        break;
    case Overwrite:
        sound.Overwrite(false);
        break;
    case Delete:
        sound.Delete(false);
        break;
    case Trim:
        sound.Trim(false);
        break;
    case Mute:
        sound.Mute(false);
        break;
    case Replace:
        sound.Replace(false);
        break;
    default:
        break;
    }
}

std::string SimpleEdit::Record() const
{
    return RecordWriter(kind).Text();
}

void Silence::Apply(BatchReport&, AudioEditor& sound)
{
    sound.InsertSilence(SecondsToFrame(seconds, sound.GetRate()), false);
}

std::string Silence::Describe() const
{
    char text[kNumTextSize];
    return FormatTimeText(seconds, text, -1, 4);
}

std::string Silence::Record() const
{
    // Writes the kind member and not InsertSilence, because Mix inherits this method and stores
    // its gain in the same field.
    RecordWriter out(kind, 8);
    out.Double(seconds);
    return out.Text();
}

void Mix::Apply(BatchReport& report, AudioEditor& sound)
{
    if (ClipboardEmpty())
        Warn(report, InterfaceText(Text::ClipboardEmpty));
    sound.Mix(sound.GetStart(), Gain(), false);
}

std::string Mix::Describe() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3fdB", GainToDb(Gain()));
    return text;
}

void AutoTrim::Apply(BatchReport&, AudioEditor& sound)
{
    sound.AutoTrim(keptSeconds, threshold, mode, false);
}

std::string AutoTrim::Describe() const
{
    const Text words[] = {Text::TrimLeading, Text::TrimTrailing, Text::TrimBoth};
    // The mode is tested before it serves as an index, since the constructor accepts any number;
    // an unknown mode shows no word.
    const char* word = mode >= 1 && mode <= 3 ? InterfaceText(words[mode - 1]) : "";
    char text[160];
    std::snprintf(text, sizeof text, "%.3fs, %.2fdB, %s", keptSeconds, GainToDb(threshold), word);
    return text;
}

std::string AutoTrim::Record() const
{
    // Two doubles and an int32 make 20 bytes, so this writes the 28-byte layout that ParseAutoTrim
    // reads with its mode.
    RecordWriter out(kind, 20);
    out.Double(keptSeconds);
    out.Double(threshold);
    out.Int(mode);
    return out.Text();
}

void Channel::Apply(BatchReport&, AudioEditor& sound)
{
    // The mask is not limited on loading, so just its two low bits count: 4 leaves the channel
    // selection as it is. A mono sound is left alone too.
    if (sound.GetChannels() > 1 && (mask & 3) != 0)
        sound.SetChannelSelection(mask & 3);
}

std::string Channel::Describe() const
{
    return InterfaceText(mask == 1 ? Text::LeftChannel : mask == 2 ? Text::RightChannel : Text::Stereo);
}

std::string Channel::Record() const
{
    RecordWriter out(kind, 4);
    out.Int(mask);
    return out.Text();
}

// ---------------------------------------------------------------------------------------------- markers

int64_t Selection::ComputePosition(BatchReport& report, const AudioEditor& sound, const PositionSpec& where) const
{
    const int64_t length = sound.TotalLength();
    const int rate = sound.GetRate();
    int64_t position;
    if (where.percent) {
        // A percentage is truncated, not rounded: 50% of 1001 frames is 500.5 and gives frame 500.
        position = static_cast<int64_t>(std::trunc(static_cast<double>(length) * where.value * 0.01));
    } else {
        // The time is summed in seconds and turned into a frame once. In a 10 s sound at 44100 Hz,
        // 2 s before the end is 8 s, frame 352800.
        double seconds;
        switch (where.reference) {
        case PositionSpec::FromBeginning:
            seconds = where.value;
            break;
        case PositionSpec::AfterStart:
            seconds = static_cast<double>(sound.GetStart()) / rate + where.value;
            break;
        case PositionSpec::BeforeEnd:
            seconds = static_cast<double>(length) / rate - where.value;
            break;
        default:
            // AfterFinish and any unknown reference land here. For a start marker this is the
            // finish left by earlier steps, as Apply has not yet set the new one.
            seconds = static_cast<double>(sound.GetFinish()) / rate + where.value;
            break;
        }
        position = SecondsToFrame(seconds, rate);
    }
    // The result is kept within 0 to length, the end itself included, so a 5 s start before the
    // end of a 3 s sound becomes frame 0 with a warning.
    if (position < 0) {
        Warn(report, InterfaceText(Text::MarkerBeforeStart));
        position = 0;
    } else if (position > length) {
        Warn(report, InterfaceText(Text::MarkerBeyondEnd));
        position = length;
    }
    return position;
}

void Selection::Apply(BatchReport& report, AudioEditor& sound)
{
    const int64_t from = ComputePosition(report, sound, start);
    sound.SetStart(from);
    // Measured after the start is set, so a finish "after the start marker" uses the new start.
    int64_t to = ComputePosition(report, sound, finish);
    // A finish at 5 s with a start at 8 s is moved to 8 s, which leaves an empty selection at the
    // start marker.
    if (to < from) {
        Warn(report, InterfaceText(Text::FinishMarkerBeforeStart));
        to = from;
    }
    sound.SetFinish(to);
}

std::string Selection::Describe() const
{
    return "[" + FormatPositionSpec(start) + "] - [" + FormatPositionSpec(finish) + "]";
}

std::string Selection::Record() const
{
    RecordWriter out(SetMarkers, kSelectionPayload);
    out.Position(start);
    out.Position(finish);
    return out.Text();
}

std::string FormatPositionSpec(const PositionSpec& where)
{
    char text[64];
    if (where.percent) {
        std::snprintf(text, sizeof text, "%.1f%%", where.value);
        return text;
    }
    static const char* const prefixes[] = {"", "S+", "T-", "F+"};
    // The prefixes stand in the order of the reference values; an unknown one shows "F+", in step
    // with the default case of ComputePosition.
    const char* prefix = where.reference >= 0 && where.reference <= 3 ? prefixes[where.reference] : prefixes[3];
    char time[kNumTextSize];
    return std::string(prefix) + FormatTimeText(where.value, time, -2, 4);
}

// ---------------------------------------------------------------------------------------------- loading

std::unique_ptr<EditCommand> ParseEditCommand(std::string_view record)
{
    if (record.size() < 4 || record.size() > kMaxRecordBytes)
        return nullptr;
    const int32_t kind = IntAt(record, 0);
    // A record too short for a size field gets -1, which fails the size test of each kind that has
    // fields.
    const int32_t size = record.size() >= kHeaderBytes ? IntAt(record, 4) : -1;
    switch (kind) {
    case EditCommand::SetMarkers:
        return ParseSelection(record, size);
    case EditCommand::Mix:
    case EditCommand::InsertSilence:
        return ParseMixOrSilence(record, kind, size);
    case EditCommand::AutoTrim:
        return ParseAutoTrim(record, size);
    case EditCommand::Channel:
        if (record.size() != 12 || size != 4)
            return nullptr;
        return std::make_unique<Channel>(IntAt(record, 8));
    // These kinds need just the first four bytes; the count and anything after it are ignored.
    case EditCommand::Copy:
    case EditCommand::Cut:
    case EditCommand::Paste:
    case EditCommand::Overwrite:
    case EditCommand::Delete:
    case EditCommand::Trim:
    case EditCommand::Mute:
    case EditCommand::Replace:
        return std::make_unique<SimpleEdit>(kind);
    default:
        return nullptr;
    }
}

std::unique_ptr<EditCommand> LoadEditCommand(std::string_view valueName, const SXRegistry& key)
{
    const int size = key.GetDataSize(valueName);
    if (size < 4 || size > kMaxRecordBytes)
        return nullptr;
    std::vector<char> bytes(static_cast<size_t>(size));
    try {
        // A read that returns fewer bytes than the size reported is refused, so a partly filled
        // buffer is never parsed.
        if (key.ReadBinary(valueName, bytes.data(), bytes.size()) < size)
            return nullptr;
    } catch (const Registry::Error&) {
        return nullptr; // stored with another type
    }
    return ParseEditCommand(std::string_view(bytes.data(), bytes.size()));
}
