// The settings key "Control": the defaults of an empty key, a round trip of every value through the real settings
// store, the types the values are stored with, which values only the window's destruction writes, and values that
// are missing, stored with another type or out of range, which read as their defaults.
#include "playback/ControlSet.h"
#include "engine/SXRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

// Gives each test an empty settings key, so that values left by an earlier test or an earlier run
// cannot pass for ones this test stored or for defaults.
class ControlSettings : public testing::Test {
protected:
    void SetUp() override
    {
        // The store opened here is closed again when SetUp returns. Each test then opens its own
        // or goes through the read and write functions.
        SXRegistry reg(kControlKey);
        reg.ClearKey();
    }
};

TEST_F(ControlSettings, AnEmptyKeyGivesTheDefaults)
{
    // Both records start with values that differ from the defaults, so a read that skipped a
    // missing value instead of assigning its default would leave 2 in recordMode or 3 in volume
    // and fail below.
    ControlSet c;
    c.greenLoop = true; // whatever the record held before is replaced
    c.recordMode = 2;
    ControlWindowSettings w;
    w.volume = 3;
    ReadControlSettings(c, w);
    EXPECT_FALSE(c.greenLoop);
    EXPECT_TRUE(c.yellowLoop);
    EXPECT_EQ(c.greenRegion, 3);  // from the cursor
    EXPECT_EQ(c.yellowRegion, 1); // the selection
    EXPECT_EQ(c.greenLoopCount, 10);
    EXPECT_EQ(c.yellowLoopCount, 10);
    // The doubles are compared exactly. That holds because a default is assigned and not computed:
    // the same decimal literal gives the same double, even for 0.1, which binary cannot hold
    // exactly.
    EXPECT_EQ(c.fastSpeed, 2.0);
    EXPECT_EQ(c.rewindSpeed, 1.0);
    EXPECT_EQ(c.scrubTime, 0.0);
    EXPECT_EQ(c.recordMode, 0);
    EXPECT_EQ(c.recordMonoSource, 0);
    EXPECT_EQ(c.recordDay, 0);
    EXPECT_EQ(c.playResolution, 0);
    EXPECT_EQ(c.recordResolution, 0);
    EXPECT_FALSE(c.recordMonitor);
    EXPECT_FALSE(c.recordSafety);
    EXPECT_TRUE(c.recordSetFinish);
    EXPECT_TRUE(c.recordShowSettings);
    EXPECT_FALSE(c.recordTimer);
    EXPECT_FALSE(c.recordLevel);
    EXPECT_FALSE(c.recordTimeStamp);
    EXPECT_FALSE(c.recordAutoSave);
    EXPECT_FALSE(c.recordPowerDown);
    EXPECT_EQ(c.recordTime, 43200.0); // 12:00:00, a time of day
    EXPECT_EQ(c.recordThreshold, 0.1);
    EXPECT_EQ(c.recordDuration, 1.0);
    EXPECT_EQ(c.recordPrebuffer, 1.0);
    EXPECT_EQ(c.recordTimeStampFormat, "%d %b %y, %H:%M:%S");
    EXPECT_EQ(c.volumeDevice, "");
    for (const ControlSet::VisualList& slot : c.quickList) {
        EXPECT_EQ(slot.identity, "");
        EXPECT_EQ(slot.flags, 0);
    }
    EXPECT_EQ(w.fftWindow, 3);
    EXPECT_EQ(w.frameRate, 60);
    EXPECT_FALSE(w.textDbUnits);
    EXPECT_EQ(w.playbackDevice, "");
    EXPECT_EQ(w.recordDevice, "");
    EXPECT_EQ(w.joystickMode, 0);
    EXPECT_EQ(w.pedalMask, 0x20103);
    EXPECT_EQ(w.layout, -1);
    // Missing bounds read as no value at all, so the caller can tell them from every real
    // rectangle.
    EXPECT_FALSE(w.location.has_value());
    EXPECT_FALSE(w.recordFilterOffset);
    EXPECT_EQ(w.volume, 100);
    EXPECT_EQ(w.balance, 0);
    EXPECT_EQ(w.latencyTime, 0.7);
    EXPECT_FALSE(w.delayStart);
    EXPECT_EQ(w.quickCount, -1);
}

// Every value different from its default.
void Changed(ControlSet& c, ControlWindowSettings& w)
{
    // A value here must differ from its default and also lie in the range the reader accepts, or
    // it would come back as the default and fail the round trip. Several sit right at the edge:
    // region 8 is read but 9 is refused, day 6 but not 7, 86399 seconds but not 86400. A new
    // setting needs a value here and a comparison in the round trip.
    c.greenLoop = true;
    c.yellowLoop = false;
    c.greenRegion = 8;
    c.yellowRegion = 0;
    c.greenLoopCount = 9999;
    c.yellowLoopCount = 0;
    c.fastSpeed = 4.25;
    c.rewindSpeed = 0.1;
    c.scrubTime = 1.875;
    c.recordMode = 2;
    c.recordMonoSource = 2;
    c.recordDay = 6;
    c.playResolution = 2;
    c.recordResolution = 1;
    c.recordMonitor = true;
    c.recordSafety = true;
    c.recordSetFinish = false;
    c.recordShowSettings = false;
    c.recordTimer = true;
    c.recordLevel = true;
    c.recordTimeStamp = true;
    c.recordAutoSave = true;
    c.recordPowerDown = true;
    c.recordTime = 86399.0;
    c.recordThreshold = 0.0125;
    c.recordDuration = 10000.0;
    c.recordPrebuffer = 0.25;
    // Text outside ASCII checks that the string comes back unchanged byte for byte.
    c.recordTimeStampFormat = "%H 时 %M 分";
    c.volumeDevice = "HDA Intel PCH";
    // Each slot gets its own text, so slots stored under each other's names would show up in the
    // comparison.
    for (int slot = 0; slot < ControlSet::kQuickSlots; ++slot)
        c.quickList[slot].identity = "Visual " + std::to_string(slot) + " <Built-in>";
    w.fftWindow = 0;
    w.frameRate = 200;
    w.textDbUnits = true;
    w.playbackDevice = "Loopback output";
    w.recordDevice = "Loopback input";
    w.joystickMode = 3;
    w.pedalMask = 0x70605;
    w.layout = 2;
    // The negative coordinate matters because the bounds are stored as text, and the sign has to
    // survive both formatting and parsing.
    w.location = SXRect{-10, 20, 610, 420};
    w.recordFilterOffset = true;
    w.volume = 0;
    w.balance = -100;
    w.latencyTime = 2.0;
    w.delayStart = true;
    w.quickCount = 16;
}

TEST_F(ControlSettings, EveryValueMakesTheRoundTrip)
{
    ControlSet written;
    ControlWindowSettings windowWritten;
    Changed(written, windowWritten);
    WriteControlDialogSettings(written, windowWritten);
    // The two writers together cover the whole key. Both flags are true here because with both
    // false the exit writer leaves out the bounds and the decibel flag.
    WriteControlExitSettings(windowWritten, true, true);

    // Reading goes into fresh records, so nothing can match merely because it was still in memory.
    // A setting that was never stored comes back as its default, for example volume 100 where 0
    // was written.
    ControlSet c;
    ControlWindowSettings w;
    ReadControlSettings(c, w);
    EXPECT_EQ(c.greenLoop, written.greenLoop);
    EXPECT_EQ(c.yellowLoop, written.yellowLoop);
    EXPECT_EQ(c.greenRegion, written.greenRegion);
    EXPECT_EQ(c.yellowRegion, written.yellowRegion);
    EXPECT_EQ(c.greenLoopCount, written.greenLoopCount);
    EXPECT_EQ(c.yellowLoopCount, written.yellowLoopCount);
    // Exact equality is intended: the speeds and times must not lose digits on the way through the
    // store.
    EXPECT_EQ(c.fastSpeed, written.fastSpeed);
    EXPECT_EQ(c.rewindSpeed, written.rewindSpeed);
    EXPECT_EQ(c.scrubTime, written.scrubTime);
    EXPECT_EQ(c.recordMode, written.recordMode);
    EXPECT_EQ(c.recordMonoSource, written.recordMonoSource);
    EXPECT_EQ(c.recordDay, written.recordDay);
    EXPECT_EQ(c.playResolution, written.playResolution);
    EXPECT_EQ(c.recordResolution, written.recordResolution);
    EXPECT_EQ(c.recordMonitor, written.recordMonitor);
    EXPECT_EQ(c.recordSafety, written.recordSafety);
    EXPECT_EQ(c.recordSetFinish, written.recordSetFinish);
    EXPECT_EQ(c.recordShowSettings, written.recordShowSettings);
    EXPECT_EQ(c.recordTimer, written.recordTimer);
    EXPECT_EQ(c.recordLevel, written.recordLevel);
    EXPECT_EQ(c.recordTimeStamp, written.recordTimeStamp);
    EXPECT_EQ(c.recordAutoSave, written.recordAutoSave);
    EXPECT_EQ(c.recordPowerDown, written.recordPowerDown);
    EXPECT_EQ(c.recordTime, written.recordTime);
    EXPECT_EQ(c.recordThreshold, written.recordThreshold);
    EXPECT_EQ(c.recordDuration, written.recordDuration);
    EXPECT_EQ(c.recordPrebuffer, written.recordPrebuffer);
    EXPECT_EQ(c.recordTimeStampFormat, written.recordTimeStampFormat);
    EXPECT_EQ(c.volumeDevice, written.volumeDevice);
    for (int slot = 0; slot < ControlSet::kQuickSlots; ++slot)
        EXPECT_EQ(c.quickList[slot].identity, written.quickList[slot].identity);
    EXPECT_EQ(w.fftWindow, windowWritten.fftWindow);
    EXPECT_EQ(w.frameRate, windowWritten.frameRate);
    EXPECT_EQ(w.textDbUnits, windowWritten.textDbUnits);
    EXPECT_EQ(w.playbackDevice, windowWritten.playbackDevice);
    EXPECT_EQ(w.recordDevice, windowWritten.recordDevice);
    EXPECT_EQ(w.joystickMode, windowWritten.joystickMode);
    EXPECT_EQ(w.pedalMask, windowWritten.pedalMask);
    EXPECT_EQ(w.layout, windowWritten.layout);
    EXPECT_EQ(w.location, windowWritten.location);
    EXPECT_EQ(w.recordFilterOffset, windowWritten.recordFilterOffset);
    EXPECT_EQ(w.volume, windowWritten.volume);
    EXPECT_EQ(w.balance, windowWritten.balance);
    EXPECT_EQ(w.latencyTime, windowWritten.latencyTime);
    EXPECT_EQ(w.delayStart, windowWritten.delayStart);
    EXPECT_EQ(w.quickCount, windowWritten.quickCount);
}

TEST_F(ControlSettings, ValuesKeepTheirStoredTypes)
{
    ControlSet c;
    ControlWindowSettings w;
    Changed(c, w);
    WriteControlDialogSettings(c, w);
    WriteControlExitSettings(w, true, true);
    SXRegistry reg(kControlKey);
    // The round trip would still pass if writer and reader changed a type together, but settings
    // already stored would then stop being read. These checks look at the raw values instead:
    // booleans are the text 1 or 0.
    EXPECT_EQ(reg.ReadString(ControlValue::GreenLoop, ""), "1");
    EXPECT_EQ(reg.ReadString(ControlValue::YellowLoop, ""), "0");
    // Eight bytes is the size of a double. The speed 4.25 kept as text or as a float would have
    // another size.
    EXPECT_EQ(reg.GetDataSize(ControlValue::FastSpeed), 8);
    EXPECT_EQ(reg.GetDataSize(ControlValue::RecordTime), 8);
    // The fallback -1 is neither the stored 2 nor the default 0, so a missing or mistyped value
    // cannot pass.
    EXPECT_EQ(reg.ReadInteger(ControlValue::RecordMode, -1), 2);
    EXPECT_EQ(reg.ReadString(ControlValue::Location, ""), "(-10, 20)-(610, 420)");
    // A slot's value name is the common prefix followed by its number in decimal, counted from 0,
    // so the sixteenth slot ends in 15.
    std::string lastSlot = ControlValue::QuickName;
    lastSlot += "15";
    EXPECT_EQ(reg.ReadString(lastSlot, ""), "Visual 15 <Built-in>");
}

TEST_F(ControlSettings, TheWindowsBoundsAndTheDecibelFlagAreWrittenOnlyWhenTheyExist)
{
    ControlWindowSettings w;
    // Bounds and the decibel flag are both set in the record, so their absence from the store can
    // come only from the two false arguments.
    w.location = SXRect{1, 2, 3, 4};
    w.textDbUnits = true;
    w.layout = 1;
    WriteControlExitSettings(w, false, false);
    SXRegistry reg(kControlKey);
    EXPECT_FALSE(reg.ValueExists(ControlValue::Location));
    EXPECT_FALSE(reg.ValueExists(ControlValue::TextDbUnits));
    // Layout, volume and balance do not depend on the flags and are written either way.
    EXPECT_EQ(reg.ReadInteger(ControlValue::Layout, -1), 1);
    EXPECT_TRUE(reg.ValueExists(ControlValue::Volume));
    EXPECT_TRUE(reg.ValueExists(ControlValue::Balance));
}

TEST_F(ControlSettings, MistypedAndOutOfRangeValuesReadAsDefaults)
{
    {
        // Values go straight into the store, since the normal writers would give them the right
        // types. The block closes this store before the settings are read.
        SXRegistry reg(kControlKey);
        // Stored with another type.
        reg.WriteString(ControlValue::RecordMode, "2");
        // The number itself would do as a speed; only its type is wrong. The reader does not
        // convert it, so 2.0 is expected and not 3.0.
        reg.WriteInteger(ControlValue::FastSpeed, 3);
        reg.WriteBinary(ControlValue::RewindSpeed, "abcd", 4);
        reg.WriteInteger(ControlValue::RecordTimeStampFormat, 5);
        // A conversion would turn this into true, while the default is false, so the check below
        // tells the two apart.
        reg.WriteFloat(ControlValue::GreenLoop, 1.0);
        // One pair of numbers where the stored form has two, so no rectangle can be read from it.
        reg.WriteString(ControlValue::Location, "(1, 2)");
        // Outside the ranges the properties dialog allows.
        reg.WriteInteger(ControlValue::GreenRegion, 9);
        reg.WriteInteger(ControlValue::RecordMonoSource, -1);
        reg.WriteInteger(ControlValue::RecordDay, 7);
        reg.WriteInteger(ControlValue::FrameRate, 5);
        reg.WriteInteger(ControlValue::Volume, 101);
        // Out of range means the default, not the nearest limit: -300 reads as 0, although -100 is
        // accepted.
        reg.WriteInteger(ControlValue::Balance, -300);
        reg.WriteFloat(ControlValue::RecordThreshold, 2.0);
        // 24 times 3600 seconds is already the next midnight, so the last whole second accepted is
        // 86399.
        reg.WriteFloat(ControlValue::RecordTime, 86400.0);
        // NaN compares false with every bound, so a check that only asks whether a value is below
        // the minimum or above the maximum would let it through.
        reg.WriteFloat(ControlValue::ScrubTime, std::numeric_limits<double>::quiet_NaN());
        reg.WriteFloat(ControlValue::LatencyTime, 0.05);
        // Good values next to them still count.
        reg.WriteInteger(ControlValue::YellowRegion, 8);
        // One bad value costs only itself: the rest of the key is still read, and these three
        // differ from their defaults to prove it.
        reg.WriteFloat(ControlValue::RecordPrebuffer, 0.5);
        reg.WriteBool(ControlValue::RecordTimer, true);
    }
    ControlSet c;
    ControlWindowSettings w;
    ReadControlSettings(c, w);
    EXPECT_EQ(c.recordMode, 0);
    EXPECT_EQ(c.fastSpeed, 2.0);
    EXPECT_EQ(c.rewindSpeed, 1.0);
    EXPECT_EQ(c.recordTimeStampFormat, "%d %b %y, %H:%M:%S");
    EXPECT_FALSE(c.greenLoop);
    EXPECT_FALSE(w.location.has_value());
    EXPECT_EQ(c.greenRegion, 3);
    EXPECT_EQ(c.recordMonoSource, 0);
    EXPECT_EQ(c.recordDay, 0);
    EXPECT_EQ(w.frameRate, 60);
    EXPECT_EQ(w.volume, 100);
    EXPECT_EQ(w.balance, 0);
    EXPECT_EQ(c.recordThreshold, 0.1);
    EXPECT_EQ(c.recordTime, 43200.0);
    EXPECT_EQ(c.scrubTime, 0.0);
    EXPECT_EQ(w.latencyTime, 0.7);
    EXPECT_EQ(c.yellowRegion, 8);
    EXPECT_EQ(c.recordPrebuffer, 0.5);
    EXPECT_TRUE(c.recordTimer);
}

} // namespace

// A longer quick list than the menu holds lists the first 16; a negative count lists every entry.
TEST_F(ControlSettings, TheQuickCountIsHeldToTheMenusSixteenItems)
{
    // Pairs of stored and expected count. Unlike the other numbers, a count that is too high is
    // cut to the limit and not replaced by the default: 17 gives 16, where the default would be
    // -1. Zero stays zero and so differs from a negative count, and -5 becomes -1, the single
    // value that stands for no limit.
    const std::pair<int, int> cases[] = {{17, 16}, {20, 16}, {16, 16}, {3, 3}, {0, 0}, {-1, -1}, {-5, -1}};
    for (const auto& [stored, read] : cases) {
        // The temporary store closes at the end of this statement, before the read. Each pass
        // overwrites the value of the one before, so the key needs no clearing in between.
        SXRegistry(kControlKey).WriteInteger(ControlValue::QuickCount, stored);
        ControlSet c;
        ControlWindowSettings w;
        ReadControlSettings(c, w);
        // The stored count is added to the failure message, as the line alone would not tell which
        // pair failed.
        EXPECT_EQ(w.quickCount, read) << stored;
    }
}
