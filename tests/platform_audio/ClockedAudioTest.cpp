// The devices without hardware: the null device consumes at the rate of its format as the clock moves, the
// loopback hands what was played to its input after the delay, and a device that goes away loses its buffers for
// good. Also the wave format of the device buffers and the split of a ring range.
#include "platform/audio/ClockedAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace SxAudio;

namespace {

// Runs the simulated devices on a clock that the tests advance by hand, so positions and samples
// can be compared exactly instead of within a tolerance. A typical test opens a device from a
// ClockedBackend, creates a ring buffer in some WaveFormat, starts it, advances the clock and only
// then asks for the position. Sample data goes in and out through Lock, which describes the range
// as LockedParts, followed by Unlock. The format and ring-splitting helpers are checked on their
// own first.
TEST(WaveFormat, DescribesTheThreeSampleSizes)
{
    const WaveFormat pcm = BuildWaveFormat(44100, 16);
    EXPECT_EQ(pcm.formatTag, 1);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.blockAlign, 4);
    // 44100 frames of 4 bytes each, two channels of 2 bytes, give 176400.
    EXPECT_EQ(pcm.avgBytesPerSec, 176400u);
    EXPECT_EQ(pcm.extraSize, 0);

    const WaveFormat packed = BuildWaveFormat(48000, 24);
    EXPECT_EQ(packed.formatTag, 0xFFFE);
    // Three bytes per sample with no padding: 2 channels make 6, and 48000 times 6 is 288000 bytes
    // a second.
    EXPECT_EQ(packed.blockAlign, 6);
    EXPECT_EQ(packed.avgBytesPerSec, 288000u);
    EXPECT_EQ(packed.extraSize, 22);
    EXPECT_EQ(packed.validBits, 24);
    EXPECT_EQ(packed.channelMask, 3u);
    EXPECT_EQ(packed.subFormat[0], 1);
    EXPECT_EQ(packed.subFormat[15], 0x71);

    const WaveFormat real = BuildWaveFormat(192000, 32);
    EXPECT_EQ(real.formatTag, 3);
    EXPECT_EQ(real.blockAlign, 8);
}

TEST(SplitRing, GivesOneOrTwoParts)
{
    std::vector<uint8_t> ring(100);
    LockedParts parts;
    ASSERT_TRUE(SplitRing(ring.data(), 100, 10, 50, parts));
    EXPECT_EQ(parts.first, ring.data() + 10);
    EXPECT_EQ(parts.firstBytes, 50);
    EXPECT_EQ(parts.secondBytes, 0);
    // The range 80 to 130 runs past the end of 100: 20 bytes fit before it and the other 30
    // continue at the start of the ring.
    ASSERT_TRUE(SplitRing(ring.data(), 100, 80, 50, parts));
    EXPECT_EQ(parts.firstBytes, 20);
    EXPECT_EQ(parts.second, ring.data());
    EXPECT_EQ(parts.secondBytes, 30);
    // An offset equal to the ring's size is already outside it, and a range may not be longer than
    // the ring.
    EXPECT_FALSE(SplitRing(ring.data(), 100, 100, 1, parts));
    EXPECT_FALSE(SplitRing(ring.data(), 100, 0, 101, parts));
}

// Bundles a clock, a backend and its default output for one test. The member order matters: the
// backend is constructed with the clock, and the output is opened from the backend, so they are
// built in that order and destroyed in reverse.
struct Device {
    explicit Device(ClockedOptions options = {}) : backend(clock, options)
    {
        std::string error;
        output = backend.OpenOutput(DeviceId{}, error);
    }
    ManualAudioClock clock;
    ClockedBackend backend;
    std::unique_ptr<OutputDevice> output;
};

TEST(NullDevice, ConsumesAtTheRateOfItsFormatAsTheClockMoves)
{
    Device d;
    std::string error;
    auto buffer = d.output->CreateBuffer(BuildWaveFormat(48000, 16), 4 * 48000, error);
    ASSERT_NE(buffer, nullptr) << error;
    int play = -1, write = -1;
    d.clock.AdvanceMs(500);
    ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
    EXPECT_EQ(play, 0); // not playing yet
    ASSERT_TRUE(buffer->Play());
    EXPECT_EQ(d.backend.LastPlayNs(), 500000000);
    d.clock.AdvanceMs(250);
    ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
    // 250 ms at 48000 Hz is 12000 frames of 4 bytes; the 500 ms before Play do not count.
    EXPECT_EQ(play, 12000 * 4);
    EXPECT_EQ(d.backend.FramesConsumed(), 12000);
    d.clock.AdvanceMs(1000); // wraps the one-second ring
    ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
    // The total is now 12000 + 48000 = 60000 frames. Modulo the ring of 48000 that is 12000 again,
    // so only FramesConsumed tells the two moments apart.
    EXPECT_EQ(play, 12000 * 4);
    EXPECT_EQ(d.backend.FramesConsumed(), 60000);
    unsigned status = 0;
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, OutputBuffer::StatusPlaying);

    ASSERT_TRUE(buffer->Stop());
    d.clock.AdvanceMs(1000);
    ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
    // A full second passed after Stop, yet the position stayed where it was.
    EXPECT_EQ(play, 12000 * 4);
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(buffer->SetCurrentPosition(400));
    ASSERT_TRUE(buffer->GetCurrentPosition(play, write));
    EXPECT_EQ(play, 400);
}

TEST(LoopbackDevice, ItsInputHearsTheOutputAfterTheDelay)
{
    ClockedOptions options;
    options.loopback = true;
    options.delayNs = 50000000; // 50 ms = 2205 frames
    Device d(options);
    std::string error;
    const WaveFormat format = BuildWaveFormat(44100, 32);
    auto out = d.output->CreateBuffer(format, 8 * 44100, error);
    auto inputDevice = d.backend.OpenInput(DeviceId{}, error);
    auto in = inputDevice->CreateBuffer(format, 8 * 44100, error);
    ASSERT_TRUE(out && in) << error;

    // Frame i holds i on both sides.
    LockedParts parts;
    ASSERT_EQ(out->Lock(0, 8 * 44100, parts), LockResult::Ok);
    // The whole ring is locked from offset 0, so it comes as one part and parts.first reaches
    // every frame. Whole numbers up to 44099 are exact in a float, which allows the comparison for
    // equality later.
    for (int i = 0; i < 44100; ++i) {
        const float v[2] = {static_cast<float>(i), static_cast<float>(i)};
        std::memcpy(parts.first + 8 * i, v, 8);
    }
    out->Unlock(parts);
    ASSERT_TRUE(in->Start());
    ASSERT_TRUE(out->Play());
    d.clock.AdvanceMs(300);
    int capture = 0, read = 0;
    ASSERT_TRUE(in->GetCurrentPosition(capture, read));
    // 300 ms at 44100 Hz is 13230 frames, each of two 4-byte floats.
    EXPECT_EQ(read, 13230 * 8);
    ASSERT_EQ(in->Lock(0, read, parts), LockResult::Ok);
    std::vector<float> got(static_cast<size_t>(read / 4));
    CopyFromParts(parts, reinterpret_cast<uint8_t*>(got.data()));
    in->Unlock(parts);
    for (int j = 0; j < 13230; ++j) {
        // Input frame j holds output frame j - 2205. The first 2205 frames are silence, frame 2205
        // holds output frame 0, which is zero too, and frame 2206 is the first to hold 1.
        const float expected = j < 2205 ? 0.0f : static_cast<float>(j - 2205);
        ASSERT_EQ(got[2 * j], expected) << j;
    }
}

TEST(LoopbackDevice, AnInputOfAnotherFormatHearsSilence)
{
    ClockedOptions options;
    options.loopback = true;
    Device d(options);
    std::string error;
    auto out = d.output->CreateBuffer(BuildWaveFormat(44100, 16), 4 * 44100, error);
    auto inputDevice = d.backend.OpenInput(DeviceId{}, error);
    auto in = inputDevice->CreateBuffer(BuildWaveFormat(48000, 16), 4 * 48000, error);
    LockedParts parts;
    ASSERT_EQ(out->Lock(0, 4 * 44100, parts), LockResult::Ok);
    // A nonzero pattern, so that any output leaking into the input would show up against the
    // expected zeros.
    std::memset(parts.first, 0x55, static_cast<size_t>(parts.firstBytes));
    out->Unlock(parts);
    in->Start();
    out->Play();
    d.clock.AdvanceMs(200);
    int capture = 0, read = 0;
    ASSERT_TRUE(in->GetCurrentPosition(capture, read));
    ASSERT_EQ(in->Lock(0, read, parts), LockResult::Ok);
    // 200 ms at 48000 Hz is 9600 frames, less than the one-second ring, so the range read from
    // offset 0 lies in the first part.
    for (int i = 0; i < parts.firstBytes; ++i)
        ASSERT_EQ(parts.first[i], 0) << i;
    in->Unlock(parts);
}

TEST(ClockedDevice, ADisconnectedDeviceLosesItsBuffersForGood)
{
    Device d;
    std::string error;
    auto buffer = d.output->CreateBuffer(BuildWaveFormat(44100, 16), 4 * 44100, error);
    ASSERT_TRUE(buffer->Play());
    d.backend.Disconnect();
    unsigned status = 0;
    // The status query itself still succeeds after the loss and reports it, while Restore, Lock
    // and the position query fail.
    ASSERT_TRUE(buffer->GetStatus(status));
    EXPECT_EQ(status, OutputBuffer::StatusLost);
    EXPECT_FALSE(buffer->Restore());
    LockedParts parts;
    EXPECT_EQ(buffer->Lock(0, 4, parts), LockResult::Lost);
    int play, write;
    EXPECT_FALSE(buffer->GetCurrentPosition(play, write));
    // The loss reaches beyond existing buffers: the open device creates no new one, and the
    // backend opens no further output.
    EXPECT_EQ(d.output->CreateBuffer(BuildWaveFormat(44100, 16), 4 * 44100, error), nullptr);
    EXPECT_EQ(d.backend.OpenOutput(DeviceId{}, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(ClockedDevice, RefusesWhatItIsToldToAndWhatNoDeviceTakes)
{
    Device d;
    std::string error;
    d.backend.RefuseBits(24);
    EXPECT_EQ(d.output->CreateBuffer(BuildWaveFormat(44100, 24), 6 * 44100, error), nullptr);
    EXPECT_NE(error.find("24 bits"), std::string::npos);
    EXPECT_EQ(d.output->CreateBuffer(BuildWaveFormat(384000, 16), 4 * 44100, error), nullptr);
    // The refusal is tied to the sample size, so 32 bits still work on the same device after 24
    // were turned down.
    EXPECT_NE(d.output->CreateBuffer(BuildWaveFormat(44100, 32), 8 * 44100, error), nullptr);
}

TEST(ClockedDevice, ListsADefaultEntryFirst)
{
    ManualAudioClock clock;
    ClockedBackend null(clock, {});
    const auto outputs = null.Outputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].id, DeviceId{});
    // The second entry has an id of its own, so it can be told apart from the default one.
    EXPECT_FALSE(outputs[1].id == DeviceId{});
    EXPECT_EQ(null.Inputs().size(), 2u);
}

} // namespace

namespace {

TEST(ClockedDevice, TheNullInputCapturesWhatItsGeneratorMakes)
{
    ClockedOptions options;
    options.generator = [](int64_t frame, uint8_t* bytes, int align) {
        const int16_t samples[2] = {static_cast<int16_t>(frame), static_cast<int16_t>(-frame)};
        // The generator fills one frame per call. For 16-bit stereo align is 4, exactly the size
        // of the two samples; a wider format would need a larger array here.
        std::memcpy(bytes, samples, static_cast<size_t>(align));
    };
    ManualAudioClock clock;
    ClockedBackend backend(clock, options);
    std::string error;
    auto device = backend.OpenInput(DeviceId{}, error);
    ASSERT_NE(device, nullptr) << error;
    auto in = device->CreateBuffer(BuildWaveFormat(44100, 16), 4 * 44100, error);
    ASSERT_NE(in, nullptr) << error;
    ASSERT_TRUE(in->Start());
    clock.AdvanceMs(10);
    int capture = 0;
    int read = 0;
    ASSERT_TRUE(in->GetCurrentPosition(capture, read));
    // 10 ms at 44100 Hz is 441 frames of 4 bytes.
    ASSERT_EQ(read, 441 * 4);
    LockedParts parts;
    ASSERT_EQ(in->Lock(0, read, parts), LockResult::Ok);
    std::vector<int16_t> samples(441 * 2);
    CopyFromParts(parts, reinterpret_cast<uint8_t*>(samples.data()));
    in->Unlock(parts);
    for (int i = 0; i < 441; ++i) {
        // The left sample equals the frame number and the right its negative, so a skipped frame,
        // a shift or swapped channels would each fail. Numbering starts at 0 with the capture, and
        // 440 is well within 16 bits.
        ASSERT_EQ(samples[i * 2], i);
        ASSERT_EQ(samples[i * 2 + 1], -i);
    }
}

} // namespace
