// The edit commands of a batch process list: set the markers, copy, cut, paste, overwrite, delete, trim, silence,
// mix, insert silence, replace, auto-trim and choose channels. Each command applies itself to a sound without undo
// (a batch document keeps none), names and describes itself for the batch list, and stores itself as one binary
// value of a batch preset.
//
// Stored records (little-endian, packed): kinds 1-7 and 10 are the int32 kind alone; every other kind is the kind,
// an int32 count of the bytes that follow and its fields. A stored record is outside input (a restored settings
// backup): sizes are checked, non-finite numbers refuse the record and finite ones are brought into the ranges the
// add-edit dialog allows.
//
// No Qt here. The commands that fill or read the clipboard sound run on the main thread; the others run on the thread
// that holds their sound (a batch's worker).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class AudioEditor;
class BatchReport;
class SXRegistry;

// Where a marker goes: a percentage of the sound's length, or seconds measured from a reference.
struct PositionSpec {
    enum : int32_t { FromBeginning = 0, AfterStart = 1, BeforeEnd = 2, AfterFinish = 3 };
    static constexpr int kBytes = 13; // uint8 percent, double value, int32 reference

    uint8_t percent = 0;
    double value = 0;
    int32_t reference = FromBeginning;

    bool operator==(const PositionSpec&) const = default;
};

// The ranges of the add-edit dialog, which loaded records are brought into.
namespace EditLimits {
constexpr double kMaxSeconds = 1000000;
constexpr double kMinSilence = 0.001;
constexpr double kMinMixDb = -60;
constexpr double kMaxMixDb = 10;
constexpr double kMaxKeptSilence = 10;
constexpr double kMinThresholdDb = -90;
constexpr double kMaxThresholdDb = 0;
} // namespace EditLimits

class EditCommand {
public:
    // The kinds, in the order of the add-edit dialog's list.
    enum : int32_t {
        SetMarkers = 0,
        Copy = 1,
        Cut = 2,
        Paste = 3,
        Overwrite = 4,
        Delete = 5,
        Trim = 6,
        Mute = 7,
        Mix = 8,
        InsertSilence = 9,
        Replace = 10,
        AutoTrim = 11,
        Channel = 12,
        KindCount = 13,
    };

    virtual ~EditCommand() = default;
    // Performs the step on the sound as it is now. Warnings go to the report as warning lines ("name: text"); the
    // edit is made in any case, and the engine's exceptions reach the caller.
    virtual void Apply(BatchReport& report, AudioEditor& sound) = 0;
    // The parameter text beside the name in the batch list.
    virtual std::string Describe() const = 0;
    virtual std::string GetName() const = 0;
    // The stored record, as Save writes it.
    virtual std::string Record() const = 0;
    // Writes the record as a binary value of the open key.
    bool Save(std::string_view valueName, SXRegistry& key) const;

    virtual int32_t Kind() const = 0;

protected:
    void Warn(BatchReport& report, const char* text) const;
};

// The command's name for a kind (empty outside 0..12).
std::string EditCommandName(int32_t kind);

class SimpleEdit : public EditCommand {
public:
    explicit SimpleEdit(int32_t kind) : kind(kind) {}
    void Apply(BatchReport& report, AudioEditor& sound) override;
    std::string Describe() const override { return {}; }
    std::string GetName() const override { return EditCommandName(kind); }
    std::string Record() const override;
    int32_t Kind() const override { return kind; }

    int32_t kind;
};

class Silence : public SimpleEdit {
public:
    explicit Silence(double seconds) : SimpleEdit(InsertSilence), seconds(seconds) {}
    void Apply(BatchReport& report, AudioEditor& sound) override;
    std::string Describe() const override;
    std::string Record() const override;

    double seconds; // the mix gain (a linear factor) in a Mix
};

class Mix : public Silence {
public:
    explicit Mix(double gain) : Silence(gain) { kind = EditCommand::Mix; }
    void Apply(BatchReport& report, AudioEditor& sound) override;
    std::string Describe() const override;
    double Gain() const { return seconds; }
};

class AutoTrim : public SimpleEdit {
public:
    // Mode bits: 1 leading silence, 2 trailing silence.
    AutoTrim(double keptSeconds, double threshold, int32_t mode)
        : SimpleEdit(EditCommand::AutoTrim), keptSeconds(keptSeconds), threshold(threshold), mode(mode)
    {
    }
    void Apply(BatchReport& report, AudioEditor& sound) override;
    std::string Describe() const override;
    std::string Record() const override;

    double keptSeconds;
    double threshold; // linear gain
    int32_t mode;
};

class Channel : public SimpleEdit {
public:
    explicit Channel(int32_t mask = 3) : SimpleEdit(EditCommand::Channel), mask(mask) {}
    void Apply(BatchReport& report, AudioEditor& sound) override;
    std::string Describe() const override;
    std::string Record() const override;

    int32_t mask; // 1 left, 2 right, 3 both
};

class Selection : public EditCommand {
public:
    Selection(const PositionSpec& start, const PositionSpec& finish) : start(start), finish(finish) {}
    void Apply(BatchReport& report, AudioEditor& sound) override;
    std::string Describe() const override;
    std::string GetName() const override { return EditCommandName(SetMarkers); }
    std::string Record() const override;
    int32_t Kind() const override { return SetMarkers; }

    // The frame a position names in the sound as it is now, with a warning when it had to be brought into it.
    int64_t ComputePosition(BatchReport& report, const AudioEditor& sound, const PositionSpec& where) const;

    PositionSpec start;
    PositionSpec finish;
};

// "12.5%" for a percentage, else the reference's prefix ("", "S+", "T-", "F+") and the time with two decimals.
std::string FormatPositionSpec(const PositionSpec& where);

// The command a stored record holds; null when the record breaks the rules of its kind.
std::unique_ptr<EditCommand> ParseEditCommand(std::string_view record);
// Reads one binary value of the open key and parses it; null when it is absent, too short or too long.
std::unique_ptr<EditCommand> LoadEditCommand(std::string_view valueName, const SXRegistry& key);
