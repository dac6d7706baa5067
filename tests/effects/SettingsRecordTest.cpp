// The settings an effect declares as a field table: the record it stores (fields in table order, each
// little-endian in its own width, arrays element by element), the range check with the name of the field that
// fails it, the whole-or-nothing read through the real settings store, and the lock's refusal of settings out of
// range, and the effects whose record write turns a refusing stream into false. The effects' own stored blocks are
// pinned byte by byte in their tests.
#include "EffectFixtures.h"

#include "effects/SettingsRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

using namespace EffectTest;

namespace {

struct Sample {
    double level = 0.5;
    int32_t count = 3;
    uint8_t flag = 1;
    std::array<double, 2> pair = {0.25, -0.25};
    uint8_t tail = 0;

    // The count is odd.
    bool Consistent() const { return count % 2 == 1; }

    static constexpr auto Fields()
    {
        return SettingsTable(Field("level", &Sample::level, 0.0, 1.0), Field("count", &Sample::count, 1, 9),
                             Field("flag", &Sample::flag, 0, 1), Field("pair", &Sample::pair, -1.0, 1.0),
                             Field("tail", &Sample::tail, 0, 1));
    }
};

// The record of a Sample written out by hand.
Bytes Record(double level, int32_t count, uint8_t flag, double a, double b, uint8_t tail)
{
    Bytes bytes;
    PutDouble(bytes, level);
    PutInt32(bytes, count);
    bytes.push_back(flag);
    PutDouble(bytes, a);
    PutDouble(bytes, b);
    bytes.push_back(tail);
    return bytes;
}

Bytes WrittenRecord(const Sample& sample)
{
    SXWriteConfig stream;
    SettingsRecord::Write(&stream, sample);
    return Bytes(stream.Data(), stream.Data() + stream.Used());
}

constexpr double SettingsRecordNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(SettingsRecord, FieldsAreStoredInTableOrderEachInItsOwnWidth)
{
    static_assert(SettingsRecord::Bytes<Sample> == 8 + 4 + 1 + 16 + 1);
    static_assert(SettingsRecord::BytesOf<Sample>(2) == 12);
    static_assert(SettingsRecord::BytesOf<Sample>(4) == 29);
    EXPECT_EQ(WrittenRecord(Sample{}), Record(0.5, 3, 1, 0.25, -0.25, 0));
    const Sample other{-0.125, -7, 255, {1e-300, 3.0}, 1};
    EXPECT_EQ(WrittenRecord(other), Record(-0.125, -7, 255, 1e-300, 3.0, 1));

    // Decoding the first n fields leaves the others as they were.
    const Bytes bytes = Record(0.75, 5, 0, 0.5, 0.125, 1);
    Sample part;
    SettingsRecord::Decode(bytes.data(), part, 2);
    EXPECT_EQ(part.level, 0.75);
    EXPECT_EQ(part.count, 5);
    EXPECT_EQ(part.flag, 1);
    EXPECT_EQ(part.pair[1], -0.25);
    Sample whole;
    SettingsRecord::Decode(bytes.data(), whole);
    EXPECT_EQ(WrittenRecord(whole), bytes);
}

TEST(SettingsRecord, TheRangeCheckNamesTheFirstFieldOutsideItsRange)
{
    struct Case {
        Sample sample;
        const char* outside; // null: every field within its range
        bool valid;
    };
    const Case cases[] = {
        {Sample{}, nullptr, true},
        {Sample{1.0, 9, 0, {-1.0, 1.0}, 1}, nullptr, true}, // both ends belong to the range
        {Sample{SettingsRecordNaN, 3, 1, {0, 0}, 0}, "level", false},
        {Sample{std::numeric_limits<double>::infinity(), 3, 1, {0, 0}, 0}, "level", false},
        {Sample{0.5, 0, 1, {0, 0}, 0}, "count", false},
        {Sample{0.5, 3, 2, {0, 0}, 0}, "flag", false},
        {Sample{0.5, 3, 1, {0, 1.5}, 0}, "pair", false}, // any element of an array
        {Sample{0.5, 3, 1, {SettingsRecordNaN, 0}, 0}, "pair", false},
        {Sample{1.5, 30, 1, {0, 0}, 0}, "level", false}, // the first one
        {Sample{0.5, 4, 1, {0, 0}, 0}, nullptr, false},  // in range, but not consistent
    };
    for (const Case& c : cases) {
        const char* outside = SettingsRecord::OutOfRange(c.sample);
        EXPECT_EQ(std::string(outside ? outside : "-"), std::string(c.outside ? c.outside : "-"));
        EXPECT_EQ(SettingsRecord::Valid(c.sample), c.valid) << (c.outside ? c.outside : "-");
    }
    EXPECT_TRUE(SettingsRecord::Valid(std::vector<Sample>{}));
    EXPECT_FALSE(SettingsRecord::Valid(std::vector<Sample>{Sample{}, Sample{0.5, 2, 1, {0, 0}, 0}}));
}

TEST(SettingsRecord, ARecordIsReadWholeOrNotAtAll)
{
    const Bytes record = Record(0.75, 5, 0, 0.5, 0.125, 1);
    Bytes twice = record;
    twice.insert(twice.end(), record.begin(), record.end());
    twice.pop_back();
    Stored stored(twice);
    Sample first;
    ASSERT_TRUE(SettingsRecord::Read(stored.get(), first));
    EXPECT_EQ(WrittenRecord(first), record);
    // One byte short: nothing changes and nothing is taken from the stream.
    Sample second;
    EXPECT_FALSE(SettingsRecord::Read(stored.get(), second));
    EXPECT_EQ(WrittenRecord(second), WrittenRecord(Sample{}));
    uint8_t rest[SettingsRecord::Bytes<Sample> - 1];
    EXPECT_TRUE(stored.get()->Read(rest, sizeof rest));
    EXPECT_FALSE(SettingsRecord::Read(nullptr, second));
}

TEST(SettingsRecord, TheLockTakesOnlyValidSettingsAndTellsWhatTheyReplaced)
{
    LockedSettings<Sample> settings;
    std::vector<double> replaced;
    auto note = [&](const Sample& before) { replaced.push_back(before.level); };
    EXPECT_TRUE(settings.Set(Sample{0.25, 1, 0, {0, 0}, 0}, note));
    EXPECT_FALSE(settings.Set(Sample{0.75, 2, 0, {0, 0}, 0}, note));
    EXPECT_FALSE(settings.Set(Sample{SettingsRecordNaN, 1, 0, {0, 0}, 0}, note));
    EXPECT_TRUE(settings.Set(Sample{0.125, 7, 1, {0, 0}, 0}, note));
    EXPECT_EQ(replaced, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(settings.Get().level, 0.125);
    EXPECT_EQ(settings.Get().count, 7);
}

// A stream that refuses part of the record makes the write answer false, wherever the refusal falls (in the version
// word of the effects that write one, inside the fields, at the last byte); a stream with room for it all takes it.
TEST(SettingsRecord, AnEffectAnswersFalseWhenTheStreamRefusesItsRecord)
{
    for (Text name : {Text::BandPassStop, Text::Equalizer, Text::Flanger, Text::MatchVolume, Text::TimeWarp,
                      Text::ChannelMixer, Text::Echo, Text::CompressorExpander, Text::SilenceReduction}) {
        SCOPED_TRACE(InterfaceText(name));
        EffectPtr effect = Make(name);
        ASSERT_NE(effect, nullptr);
        const int whole = static_cast<int>(Written(*effect).size());
        ASSERT_GT(whole, 4);
        for (int room : {0, 3, whole / 2, whole - 1}) {
            FullStream full(room);
            EXPECT_FALSE(effect->WriteConfig(&full)) << room;
        }
        FullStream enough(whole);
        EXPECT_TRUE(effect->WriteConfig(&enough));
        EXPECT_EQ(enough.room, 0);
    }
}
