// The vocoder's worker threads: the same output as without them, failures of a step reported to the reader
// with every thread still answering, a cancelled run that leaves nothing behind. Also run under
// ThreadSanitizer.
#include "engine/ProgressFactory.h"
#include "engine/Train.h"
#include "engine/Vocoder.h"
#include "platform/system/SystemHelpers.h"

#include "StageSources.h"
#include "StatusOf.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using SxTest::RangeSource;
using SxTest::ReadAll;
using SxTest::StatusOf;

namespace {

std::vector<float> Noise(int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> x(samples);
    for (float& v : x)
        v = uniform(random);
    return x;
}

TEST(VocoderConcurrent, TwoWorkersGiveTheOutputOfOneThread)
{
    if (GetProcessorCount() < 2)
        GTEST_SKIP() << "workers need two processors";
    const std::vector<float> input = Noise(2 * 30000, 1);
    const struct {
        double ratio;
        int overlap;
        double bank;
    } cases[] = {{0.8, 88, 0.0}, {1.25, 75, 0.0}, {1.0, 88, 1.5}};
    for (const auto& c : cases) {
        TransformVocoder single(c.ratio, 10, c.overlap, c.bank);
        TransformVocoderThreaded threaded(c.ratio, 10, c.overlap, c.bank);
        RangeSource first(input, 2), second(input, 2);
        ASSERT_TRUE(single.SetSource(&first));
        ASSERT_TRUE(threaded.SetSource(&second));
        ASSERT_TRUE(threaded.HasWorkers());
        const std::vector<float> expected = ReadAll(single, 1000);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadAll(threaded, 1000), expected) << c.ratio << " " << c.bank;
        // A second pass after Rewind runs on the same workers and repeats itself.
        threaded.Rewind();
        EXPECT_EQ(ReadAll(threaded, 4096), expected) << c.ratio << " " << c.bank;
    }
}

TEST(VocoderConcurrent, WorkersOnlyForTwoChannelsOnTwoProcessors)
{
    const std::vector<float> stereo = Noise(2 * 5000, 2);
    const std::vector<float> mono = Noise(5000, 3);
    TransformVocoderThreaded stage(1.0, 10, 75, 0.0);
    RangeSource one(mono, 1);
    ASSERT_TRUE(stage.SetSource(&one));
    EXPECT_FALSE(stage.HasWorkers());
    RangeSource leftOnly(stereo, 2);
    leftOnly.mask = Sfx::MaskLeft;
    ASSERT_TRUE(stage.SetSource(&leftOnly));
    EXPECT_FALSE(stage.HasWorkers());
    RangeSource both(stereo, 2);
    ASSERT_TRUE(stage.SetSource(&both));
    EXPECT_EQ(stage.HasWorkers(), GetProcessorCount() >= 2);
    // Fewer channels again: the workers go.
    ASSERT_TRUE(stage.SetSource(&leftOnly));
    EXPECT_FALSE(stage.HasWorkers());
    EXPECT_EQ(ReadAll(stage).size(), stereo.size());

    // On a thread allowed one processor, a stereo source gets no workers either.
    bool workers = true;
    std::thread pinned([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(set), &set), 0);
        TransformVocoderThreaded alone(1.0, 10, 75, 0.0);
        RangeSource source(stereo, 2);
        ASSERT_TRUE(alone.SetSource(&source));
        workers = alone.HasWorkers();
        EXPECT_EQ(ReadAll(alone).size(), stereo.size());
    });
    pinned.join();
    EXPECT_FALSE(workers);
}

// Kept in a variable the compiler cannot see through, so the read below stays a read.
volatile uintptr_t nowhere = 0x10;

// A worker whose steps fail in the ways a step can, by the step's number.
class FailingThread : public TransformThread {
public:
    ~FailingThread() override { Terminate(); }

    int steps = 0;

protected:
    void Process() override
    {
        switch (++steps) {
        case 1:
            throw Serr::Exception(Serr::StatusCannotRead);
        case 2:
            throw std::bad_alloc();
        case 3:
            throw std::runtime_error("anything else");
        case 4:
            // A processor fault: a read of an address no program owns.
            faulted = *reinterpret_cast<const volatile int*>(nowhere);
            break;
        default:
            break;
        }
    }

private:
    int faulted = 0;
};

TEST(VocoderConcurrent, AFailingStepIsReportedAndTheWorkerGoesOn)
{
    FailingThread worker;
    const int expected[] = {
        Serr::StatusCannotRead, Serr::StatusNoMemory, Serr::StatusUnknown, Serr::StatusUnknown, 0, 0};
    for (int status : expected) {
        worker.Start();
        EXPECT_EQ(worker.WaitDone(), status);
    }
    EXPECT_EQ(worker.steps, 6);

    // A worker that never ran a step, and one destroyed right after a start, end cleanly.
    {
        FailingThread idle;
    }
    {
        FailingThread started;
        started.Start();
    }
}

TEST(VocoderConcurrent, ACancelledRunStopsTheWorkersAndARewoundOneMatchesAFreshRun)
{
    const std::vector<float> input = Noise(2 * 200000, 4);
    // The reference: the whole run on a stage of its own.
    TransformVocoderThreaded reference(0.8, 11, 88, 0.0);
    RangeSource referenceSource(input, 2);
    ASSERT_TRUE(reference.SetSource(&referenceSource));
    const std::vector<float> expected = ReadAll(reference);

    auto* progress = new HeadlessProgress;
    progress->cancelAfterUpdates = 5;
    Train train(progress, new RangeSource(input, 2));
    auto* stage = new TransformVocoderThreaded(0.8, 11, 88, 0.0);
    ASSERT_TRUE(train.Append(stage));
    EXPECT_EQ(StatusOf([&] { train.Run(); }), Serr::StatusCancelled);
    EXPECT_EQ(progress->finishes, 1);
    EXPECT_LT(stage->Position(), 0.8L * input.size() / 2 / 44100);

    // The same chain, rewound, runs to the end with what a fresh stage gives.
    train.Rewind();
    std::vector<float> again;
    std::vector<float> block(Sfx::BlockFloats);
    for (int n; (n = train.Read(block.data(), Sfx::BlockFrames)) > 0;)
        again.insert(again.end(), block.begin(), block.begin() + 2 * n);
    EXPECT_EQ(again, expected);
}

TEST(VocoderConcurrent, StagesOnSeveralThreadsShareThePlans)
{
    // Four readers at once, two of them making the plans of a size nobody made before.
    const std::vector<float> input = Noise(2 * 20000, 5);
    std::vector<std::vector<float>> outputs(4);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            TransformVocoderThreaded stage(1.0, 12 + t % 2, 88, t < 2 ? 0.0 : 1.2);
            RangeSource source(input, 2);
            stage.SetSource(&source);
            outputs[t] = ReadAll(stage);
        });
    }
    for (auto& reader : readers)
        reader.join();
    for (int t = 0; t < 4; ++t) {
        TransformVocoder stage(1.0, 12 + t % 2, 88, t < 2 ? 0.0 : 1.2);
        RangeSource source(input, 2);
        ASSERT_TRUE(stage.SetSource(&source));
        EXPECT_EQ(ReadAll(stage), outputs[t]) << t;
    }
}

} // namespace
