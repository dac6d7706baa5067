// The play chain and its prefetch stage: ring sizing, a source that ends, fails or is slow, a seek while the
// worker is busy, the stages of mono and stereo sources, speed at high rates, and the wrapped preview chain.
#include "PlaybackFixtures.h"

#include "engine/Serr.h"
#include "engine/Texts.h"
#include "tests/engine/StageSources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace PlaybackTest;

namespace {

struct SizeCase {
    int asked;
    int capacity;
    int chunk;
};

TEST(Prefetch, SizesTheRingAndItsChunks)
{
    // Two rules meet at 16384. Below it the asked size is kept and the chunk is a fifth of it plus
    // one: 10000 / 5 + 1 = 2001. From 16384 on, the chunk is 8192 and the capacity is the nearest
    // multiple of it, a half going up: 28672 is 3.5 chunks and becomes 4, while 26460 is about 3.2
    // and becomes 3.
    const SizeCase cases[] = {{30000, 32768, 8192}, {10000, 10000, 2001}, {16383, 16383, 3277}, {16384, 16384, 8192},
                              {24577, 24576, 8192}, {28672, 32768, 8192}, {26460, 24576, 8192}};
    for (const SizeCase& c : cases) {
        const PrefetchTransform::Sizing size = PrefetchTransform::SizeFor(c.asked);
        EXPECT_EQ(size.capacity, c.capacity) << c.asked;
        EXPECT_EQ(size.chunk, c.chunk) << c.asked;
    }
}

// A ramp source of its own that can be slow, deliver short blocks, fail after some frames or fault.
class RampSource : public DevicePlayTransform {
public:
    // Read writes interleaved left and right samples, hence the two channels. The tests set the
    // other fields before building a chain, as the fields are plain and have no lock against the
    // prefetch worker.
    explicit RampSource(int64_t frames) : length(frames) { channels = 2; }
    int Read(float* frames, int count) override
    {
        // This sleeps in real time; no manual clock is involved here.
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // The volatile store keeps the compiler from dropping the write to address zero. It comes
        // before the status check, so with fault set the read faults instead of answering an
        // error.
        if (fault && position >= failAt)
            *static_cast<volatile int*>(nullptr) = 1;
        // Checked only when a read starts: a block that begins before failAt is delivered whole,
        // even if it runs past it.
        if (failAt >= 0 && position >= failAt)
            return -Serr::StatusCannotRead;
        // At the end length - position is 0, so the read answers 0; after a seek past the end it
        // is negative, and the clamps below turn it into 0 as well.
        const int n = static_cast<int>(std::min<int64_t>({count, length - position, block}));
        for (int i = 0; i < n; ++i) {
            frames[2 * i] = RampValue(position + i);
            frames[2 * i + 1] = -RampValue(position + i);
        }
        position += std::max(n, 0);
        return std::max(n, 0);
    }
    void Rewind() override {}
    long double Position() override { return static_cast<long double>(position) / rate; }
    void SeekOutput(double seconds) override { position = static_cast<int64_t>(seconds * rate + 0.5); }

    int64_t length;
    int64_t position = 0;
    int block = Sfx::BlockFrames;
    int delayMs = 0;
    int64_t failAt = -1;
    bool fault = false;
};

// Reads the chain to its end; answers the left samples as frame numbers and the final answer.
std::vector<int64_t> Drain(Train& chain, int block, int& last)
{
    // Two floats per frame, as the chain delivers stereo.
    std::vector<float> buffer(static_cast<size_t>(block) * 2);
    std::vector<int64_t> frames;
    for (;;) {
        // A short block does not end the loop. Zero means the end and a negative value is a
        // negated status; the caller tells them apart through last.
        last = chain.Read(buffer.data(), block);
        if (last <= 0)
            return frames;
        for (int i = 0; i < last; ++i)
            frames.push_back(std::llround(buffer[2 * i] * 131072.0f));
    }
}

// The frame numbers from up to but not including to, the form in which Drain answers.
std::vector<int64_t> Count(int64_t from, int64_t to)
{
    std::vector<int64_t> v;
    for (int64_t i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

TEST(Prefetch, ASlowSourceIsWaitedForAndNeverEndsEarly)
{
    auto* source = new RampSource(20000);
    // 20000 is 28 blocks of 700 and one of 400.
    source->block = 700; // short reads: the last one leaves a partial chunk
    source->delayMs = 2;
    DevicePlayTrain chain(source, nullptr);
    // 1000 is normal speed, so the output frames are the ramp frames unchanged.
    chain.SetSpeed(1000);
    int last = 1;
    EXPECT_EQ(Drain(chain, 4096, last), Count(0, 20000));
    EXPECT_EQ(last, 0);
    EXPECT_EQ(chain.PrefetchError(), "");
}

TEST(Prefetch, ASourceThatFailsEndsWithItsStatusAndText)
{
    auto* source = new RampSource(50000);
    // With blocks of 1000, three reads succeed and the fourth fails.
    source->failAt = 3000;
    source->block = 1000;
    DevicePlayTrain chain(source, nullptr);
    chain.SetSpeed(1000);
    int last = 0;
    Drain(chain, 512, last);
    EXPECT_EQ(last, -Serr::StatusCannotRead);
    EXPECT_EQ(chain.PrefetchError(), StatusText(Serr::StatusCannotRead));
    // The failure is lasting: taking again answers the same status. No frames are due, so there is
    // no buffer to pass.
    EXPECT_EQ(chain.Prefetch()->Take(nullptr, 10), -Serr::StatusCannotRead);
}

TEST(Prefetch, AFaultInTheSourceEndsPrefetchingWithItsText)
{
    auto* source = new RampSource(50000);
    source->failAt = 2000;
    source->fault = true;
    source->block = 1000;
    DevicePlayTrain chain(source, nullptr);
    chain.SetSpeed(1000);
    int last = 0;
    Drain(chain, 512, last);
    EXPECT_EQ(last, -Serr::StatusCancelled);
    EXPECT_NE(chain.PrefetchError(), "");
}

TEST(Prefetch, ASeekWhileTheWorkerFillsStartsCleanlyAtTheNewTime)
{
    auto sound = RampDocument(200000, 2, 44100);
    TestWindow window(*sound);
    DevicePlayTrain chain(new DevicePlayer(window, DevicePlayer::ModeAll, false, 0), nullptr);
    chain.SetSpeed(1000);
    std::vector<float> buffer(2 * 1000);
    // Each round reads 2000 frames, about 100000 in all, so the document of 200000 does not end
    // first.
    for (int round = 0; round < 50; ++round) {
        // Moves the chain on, so that each round seeks from a new place.
        ASSERT_EQ(chain.Read(buffer.data(), 1000), 1000);
        // Output time 1.0 s of the current timeline, wherever it maps.
        const double target = chain.Source()->DocumentTime(static_cast<double>(chain.ChainTime()));
        // The target was mapped to document time before this call, so the check does not depend on
        // how the seek changes the mapping.
        chain.Seek(static_cast<double>(chain.ChainTime()));
        ASSERT_EQ(chain.Read(buffer.data(), 1000), 1000);
        EXPECT_NEAR(buffer[0] * 131072.0f, target * 44100, 1.0) << round;
    }
}

TEST(PlayTrain, AMonoSourceGetsAStereoStageAndAStereoOneDoesNot)
{
    auto mono = RampDocument(1000, 1, 44100);
    auto stereo = RampDocument(1000, 2, 44100);
    TestWindow monoWindow(*mono);
    TestWindow stereoWindow(*stereo);
    DevicePlayTrain monoChain(new DevicePlayer(monoWindow, 0, false, 0), nullptr);
    DevicePlayTrain stereoChain(new DevicePlayer(stereoWindow, 0, false, 0), nullptr);
    EXPECT_EQ(monoChain.Count(), 5);
    // The stereo stage sits behind the rate stage, which is item 2.
    EXPECT_NE(dynamic_cast<TransformToStereo*>(monoChain.Item(3)), nullptr);
    EXPECT_EQ(stereoChain.Count(), 4);
    EXPECT_EQ(monoChain.Channels(), 2);
}

TEST(PlayTrain, SpeedAtHighRatesDoesNotOverflow)
{
    auto* source = new RampSource(1000);
    source->rate = 192000;
    DevicePlayTrain chain(source, nullptr);
    chain.SetSpeed(20000);
    auto* rate = dynamic_cast<TransformRate*>(chain.Item(2));
    ASSERT_NE(rate, nullptr);
    // 192000 * 20000 is 3.84 billion, more than a 32-bit int holds, so the product needs a wider
    // type before the division by 1000.
    EXPECT_EQ(rate->InputRate(), 3840000);
    EXPECT_EQ(rate->OutputRate(), 192000);
    EXPECT_EQ(chain.Speed(), 20000);
}

TEST(PlayTrain, BalanceAndVolumeOfAChainWithoutDevice)
{
    auto* source = new RampSource(100);
    DevicePlayTrain chain(source, nullptr);
    chain.SetSpeed(1000);
    chain.SetBalanceVolume(0.5, 0.5);
    std::vector<float> buffer(2 * 100);
    // A read may be short; frame 10, checked below, has to be in it.
    ASSERT_GT(chain.Read(buffer.data(), 100), 10);
    // Samples 20 and 21 are the two sides of frame 10. The volume halves both, and the positive
    // balance halves the left once more: 0.5 * 0.5 = 0.25.
    EXPECT_EQ(buffer[20], 0.25f * RampValue(10));
    EXPECT_EQ(buffer[21], -0.5f * RampValue(10));
}

TEST(PlayTrain, AWrappedChainMapsOutputTimeFromWhereItWas)
{
    auto stage = std::make_unique<SxTest::RangeSource>(std::vector<float>(2 * 441000, 0.25f), 2);
    // Set before wrapping, because the wrapper counts output time from the position it finds: 2.5
    // + 1.0 = 3.5.
    stage->position = 110250; // 2.5 s
    auto* inner = new Train(nullptr, stage.release());
    TrainToPlayTransform wrapped(inner);
    EXPECT_DOUBLE_EQ(wrapped.DocumentTime(1.0), 3.5);
    EXPECT_EQ(wrapped.Channels(), 2);
    std::vector<float> buffer(2 * 16);
    EXPECT_EQ(wrapped.Read(buffer.data(), 16), 16);
    EXPECT_EQ(buffer[0], 0.25f);
}

} // namespace
