// The evaluator run over real sound documents: the OK result, held and as sox reads it from a saved file, against
// Python's float32 evaluation, the recursion over new values, the channel modes, the untouched channel, one undo step,
// cancelling, and a preview pulled on a player thread whose every pass gives what OK writes.
#include "tools/expression/ExpressionRun.h"

#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/MemoryStorage.h"
#include "engine/ProgressFactory.h"
#include "engine/SaveSound.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "engine/VirtualStorage.h"
#include "formats/Wave.h"
#include "tests/support/ToolOracle.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A memory document holding the interleaved samples, all selected.
std::unique_ptr<AudioEditor> Document(const std::vector<float>& samples, int channels, int rate)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(channels);
    sound->SetRate(rate);
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
    storage->Write(samples.data(), 0, static_cast<int>(frames));
    sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    sound->SetStart(0);
    sound->SetFinish(frames);
    sound->SetCursorPosition(0);
    return sound;
}

std::vector<float> Samples(AudioEditor& sound)
{
    std::vector<float> out(static_cast<size_t>(sound.TotalLength() * sound.GetChannels()));
    auto reader = sound.CreateReader();
    int64_t done = 0;
    while (done < sound.TotalLength()) {
        const int got = reader->Read(out.data() + done * sound.GetChannels(), done,
                                     static_cast<int>(std::min<int64_t>(65536, sound.TotalLength() - done)));
        if (got <= 0)
            break;
        done += got;
    }
    return out;
}

// A ramp of distinct values, with the right channel negated.
std::vector<float> Ramp(int frames, int channels, float step = 1.0f / 65536)
{
    std::vector<float> s(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i) * channels + c] = (c ? -1.0f : 1.0f) * (0.25f + i * step);
    return s;
}

// Prepares and applies; the result code.
int Apply(std::vector<AudioEditor*> sounds, int destination, const std::string& text, double t0 = 0, double f = 500)
{
    EvaluationRequest request;
    request.sounds = std::move(sounds);
    request.destination = destination;
    request.text = text;
    request.t = t0;
    request.f = f;
    int result = -1, offset = -1;
    auto transform = PrepareEvaluation(request, result, offset);
    if (!transform)
        return result;
    return ApplyEvaluation(std::move(transform), *request.sounds[destination]);
}

// The Wave type as the only save type.
class WaveTypes : public SaveFileTypes {
public:
    WaveTypes() { SetSaveFileTypes(this); }
    ~WaveTypes() override { SetSaveFileTypes(nullptr); }
    bool HasModule(const char*) override { return true; }
    Sap::AudioFile* CreateAudioFile(const char*, const char*) override { return new Wave(); }
};

// Saves the sound as 32-bit float Wave and answers the samples sox reads back from the file.
std::vector<float> SavedThroughSox(AudioEditor& sound, const std::string& name)
{
    WaveTypes types;
    Wave wave;
    Sap::FormatList* list = wave.CreateFormatList();
    Sap::Format* format = nullptr;
    for (int i = 0; i < list->count && !format; ++i) {
        Sap::Format* candidate = list->Get(i);
        if (std::string(candidate->GetDescription()).find("32") != std::string::npos &&
            candidate->GetChannels() == sound.GetChannels() && i >= 10 && i < 14)
            format = candidate->Clone();
    }
    list->Release();
    EXPECT_NE(format, nullptr);
    if (!format)
        return {};
    format->moduleName = "Sonatrix*";
    const std::string path = SxTest::ScratchPath(name);
    EXPECT_EQ(SaveSoundAs(sound, path.c_str(), format, false), 0);
    format->Release();
    const std::string bytes = SxTest::Output("sox -D " + SxTest::Quote(path) + " -t raw -e floating-point -b 32 -L -");
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

TEST(EvaluatorRun, ASineReadBackBySoxEqualsPythonsFloatEvaluation)
{
    if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("python3"))
        GTEST_SKIP() << "sox and python3 are the oracles of this test";
    constexpr int rate = 8000, frames = 12000, start = 1000, finish = 11000;
    auto sound = Document(std::vector<float>(frames, 0.0f), 1, rate);
    sound->SetStart(start);
    sound->SetFinish(finish);
    const double t0 = static_cast<double>(start) / rate;
    ASSERT_EQ(Apply({sound.get()}, 0, "sin(2*pi*f*t)", t0, 440), ExprDone);
    EXPECT_EQ(sound->UndoCount(), 1u);
    EXPECT_STREQ(sound->GetUndoName(0), "赋值");
    EXPECT_EQ(sound->TotalLength(), frames);

    // t grows by repeated additions of T, as the run accumulates it.
    std::ostringstream script;
    script << "import math, struct, sys\n"
              "pi = 3.14159265358978\n"
              "f, T, t = 440.0, 1/"
           << rate << ", " << start << "/" << rate
           << "\n"
              "out = []\n"
              "for i in range("
           << finish - start
           << "):\n"
              "    out.append(struct.pack('<f', math.sin(2*pi*f*t)))\n"
              "    t += T\n"
              "sys.stdout.buffer.write(b''.join(out))\n";
    const std::string path = SxTest::ScratchPath("sine.py");
    std::ofstream(path) << script.str();
    const std::string bytes = SxTest::Output("python3 " + SxTest::Quote(path));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(finish - start) * 4);
    std::vector<float> expected(finish - start);
    std::memcpy(expected.data(), bytes.data(), bytes.size());

    // The sound holds exactly Python's values; sox, whose own float conversions are not exact (a float file copied
    // by sox moves samples by up to 2^-25), reads them back from the saved file within that.
    const std::vector<float> held = Samples(*sound);
    const std::vector<float> read = SavedThroughSox(*sound, "sine.wav");
    ASSERT_EQ(read.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float want = i < start || i >= finish ? 0.0f : expected[i - start];
        ASSERT_EQ(held[i], want) << "frame " << i;
        ASSERT_NEAR(read[i], want, std::ldexp(1.0, -24)) << "frame " << i;
    }
}

TEST(EvaluatorRun, ARecursionReadsTheNewValuesAndFrameMinusOneReadsSilence)
{
    // Three blocks and a piece, so the recursion crosses the cache's block boundaries.
    constexpr int frames = 3 * 4096 + 100;
    const std::vector<float> x = Ramp(frames, 2);
    auto sound = Document(x, 2, 44100);
    ASSERT_EQ(Apply({sound.get()}, 0, "wave(n-1)*0.5+wave(n)"), ExprDone);
    const std::vector<float> got = Samples(*sound);
    for (int c = 0; c < 2; ++c) {
        float previous = 0; // frame -1 reads 0: the first frame is x0 itself, not 1.5 x0
        for (int i = 0; i < frames; ++i) {
            const float want = static_cast<float>(static_cast<double>(previous) * 0.5 + x[i * 2 + c]);
            ASSERT_EQ(got[i * 2 + c], want) << "frame " << i << " channel " << c;
            previous = want;
        }
    }
    EXPECT_EQ(got[0], x[0]);
}

TEST(EvaluatorRun, ALookAheadReadsTheSamplesNotYetReplaced)
{
    constexpr int frames = 5000;
    const std::vector<float> x = Ramp(frames, 1);
    auto sound = Document(x, 1, 8000);
    ASSERT_EQ(Apply({sound.get()}, 0, "wave(n+1)"), ExprDone);
    const std::vector<float> got = Samples(*sound);
    for (int i = 0; i + 1 < frames; ++i)
        ASSERT_EQ(got[i], x[i + 1]) << i;
    EXPECT_EQ(got[frames - 1], 0.0f); // past the end of the range
}

TEST(EvaluatorRun, ChannelModesMixDownAndSpreadAndFramesOutsideASourceReadSilence)
{
    constexpr int frames = 6000, sourceFrames = 5000;
    const std::vector<float> stereo = Ramp(sourceFrames, 2, 1.0f / 8192);
    const std::vector<float> mono = Ramp(sourceFrames, 1, 1.0f / 4096);

    // A mono destination reads a stereo source with both channels selected as the average of the two.
    auto monoTarget = Document(std::vector<float>(frames, 0.5f), 1, 8000);
    auto stereoSource = Document(stereo, 2, 8000);
    ASSERT_EQ(Apply({stereoSource.get(), monoTarget.get()}, 1, "wave1(n)+wave1(n-1)"), ExprDone);
    std::vector<float> got = Samples(*monoTarget);
    for (int i = 0; i < frames; ++i) {
        const auto average = [&](int k) {
            return k < 0 || k >= sourceFrames ? 0.0 : (double{stereo[k * 2]} + stereo[k * 2 + 1]) / 2;
        };
        ASSERT_EQ(got[i], static_cast<float>(average(i) + average(i - 1))) << i;
    }

    // A stereo destination reads a mono source as the same sample on both channels.
    auto stereoTarget = Document(std::vector<float>(frames * 2, 0.5f), 2, 8000);
    auto monoSource = Document(mono, 1, 8000);
    ASSERT_EQ(Apply({stereoTarget.get(), nullptr, monoSource.get()}, 0, "wave3(n)"), ExprDone);
    got = Samples(*stereoTarget);
    for (int i = 0; i < frames; ++i) {
        const float want = i < sourceFrames ? mono[i] : 0.0f;
        ASSERT_EQ(got[i * 2], want) << i;
        ASSERT_EQ(got[i * 2 + 1], want) << i;
    }

    // A window without a sound (a closed one) has no wave: 13, and the sound stays as it was.
    EXPECT_EQ(Apply({stereoTarget.get(), nullptr}, 0, "wave2(n)"), ExprNoWave);
    EXPECT_EQ(Samples(*stereoTarget), got);
    EXPECT_EQ(stereoTarget->UndoCount(), 1u);
}

TEST(EvaluatorRun, OnlyTheSelectedChannelChanges)
{
    constexpr int frames = 9000;
    const std::vector<float> x = Ramp(frames, 2);
    for (int selection : {1, 2}) {
        auto sound = Document(x, 2, 44100);
        sound->SetStart(100);
        sound->SetFinish(8100);
        sound->SetChannelSelection(selection);
        ASSERT_EQ(Apply({sound.get()}, 0, "wave(n)*2+0.125"), ExprDone);
        const std::vector<float> got = Samples(*sound);
        const int edited = selection == 2 ? 1 : 0;
        for (int i = 0; i < frames; ++i) {
            const bool inside = i >= 100 && i < 8100;
            const float want = inside ? static_cast<float>(double{x[i * 2 + edited]} * 2 + 0.125) : x[i * 2 + edited];
            ASSERT_EQ(got[i * 2 + edited], want) << i;
            // The other channel is bit-identical.
            ASSERT_EQ(std::memcmp(&got[i * 2 + 1 - edited], &x[i * 2 + 1 - edited], sizeof(float)), 0) << i;
        }
    }
}

TEST(EvaluatorRun, WritingManyFramesAtOnceStoresWhatSingleWritesStore)
{
    // Both channels, the left and the right one of a stereo sound; pieces that cross the cache's blocks and run past
    // the end of the range, where the first refused value ends the write.
    constexpr int frames = 9000, first = 100, last = 8100, length = last - first;
    const std::vector<float> x = Ramp(frames, 2);
    for (int selection : {-1, 1, 2}) {
        auto sound = Document(x, 2, 44100);
        sound->SetStart(first);
        sound->SetFinish(last);
        sound->SetChannelSelection(selection);
        const int edited = selection == -1 ? 2 : 1;
        const auto wave = [&] {
            return AudioWave(*sound, edited, sound->CreateStorage(length, -1, AudioEditor::StorageMemory, false));
        };
        AudioWave single = wave(), many = wave();
        std::vector<double> values(static_cast<size_t>(length + 50) * edited);
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = 0.001 * static_cast<double>(k) - 3;

        int64_t storedSingly = 0;
        for (int64_t frame = 0, k = 0; frame < length + 50; ++frame)
            for (int c = 0; c < edited; ++c, ++k)
                storedSingly += single.Write(frame, c, values[k]);
        int64_t storedAtOnce = 0, frame = 0;
        for (int piece : {1000, 3000, 4100, 20}) {
            const int64_t stored = many.WriteFrames(frame, piece, values.data() + frame * edited);
            storedAtOnce += stored;
            EXPECT_EQ(stored, std::min<int64_t>(piece, std::max<int64_t>(length - frame, 0)) * edited) << frame;
            frame += piece;
        }
        EXPECT_EQ(storedAtOnce, storedSingly);
        EXPECT_EQ(many.WriteFrames(-1, 1, values.data()), 0);

        single.SelectWriteBlock(0, false);
        many.SelectWriteBlock(0, false);
        std::vector<float> a(static_cast<size_t>(length) * 2), b(a.size());
        ASSERT_EQ(single.Storage()->Read(a.data(), 0, length), length);
        ASSERT_EQ(many.Storage()->Read(b.data(), 0, length), length);
        EXPECT_EQ(a, b) << "selection " << selection;
        EXPECT_EQ(a[2 * (length - 1) + (selection == 2 ? 1 : 0)],
                  static_cast<float>(values[static_cast<size_t>(length - 1) * edited]));
    }
}

TEST(EvaluatorRun, FailuresAndCancelLeaveTheSoundUnchanged)
{
    const std::vector<float> x = Ramp(20000, 1);
    auto sound = Document(x, 1, 8000);

    EvaluationRequest request;
    request.sounds = {sound.get()};
    request.text = "sin(x";
    int result = -1, offset = -1;
    EXPECT_EQ(PrepareEvaluation(request, result, offset), nullptr);
    EXPECT_EQ(result, ExprMissingClose);
    EXPECT_EQ(offset, 5);

    // Division by zero at one frame (n = 9000) stops the run: nothing is replaced.
    EXPECT_EQ(Apply({sound.get()}, 0, "1/(n-9000)"), ExprDivisionByZero);
    EXPECT_EQ(Samples(*sound), x);
    EXPECT_EQ(sound->UndoCount(), 0u);

    HeadlessProgressFactory factory;
    factory.cancelAfterUpdates = 1;
    SetProgressFactory(&factory);
    EXPECT_EQ(Apply({sound.get()}, 0, "0"), ExprCancelled);
    SetProgressFactory(nullptr);
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(Samples(*sound), x);
    EXPECT_EQ(sound->UndoCount(), 0u);
}

// A formula that names a window without a sound cannot begin: the preview answers why, with the code OK gives.
TEST(EvaluatorRun, APreviewThatCannotBeginAnswersWhatOkAnswers)
{
    auto one = Document(Ramp(1000, 1), 1, 8000);
    auto two = Document(Ramp(1000, 1), 1, 8000);
    EvaluationRequest request;
    request.sounds = {one.get(), two.get()};
    request.text = "wave9(n)";
    int result = -1, offset = -1;
    std::unique_ptr<EvalTransform> transform = PrepareEvaluation(request, result, offset);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(MakeEvaluationPreview(std::move(transform), result), nullptr);
    EXPECT_EQ(result, ExprNoWave);
    EXPECT_EQ(Apply({one.get(), two.get()}, 0, "wave9(n)"), ExprNoWave);
}

// Stands in for the control window: pulls the preview chain on a thread of its own in device-sized blocks, as the
// player's worker does, and hands it back (Release) when it ends.
class PullingTransport : public TransportServices {
public:
    PullingTransport() { SetTransportServices(this); }
    ~PullingTransport() override
    {
        Join();
        SetTransportServices(nullptr);
    }
    void ControlPlayTrain(Train* train) override
    {
        Join();
        train->MarkInUse();
        worker = std::thread([this, train] {
            std::vector<float> block(1000 * static_cast<size_t>(train->Channels()));
            for (int n; (n = train->Read(block.data(), 1000)) > 0;)
                heard.insert(heard.end(), block.begin(), block.begin() + n * train->Channels());
            train->Release();
        });
    }
    void ControlStopPlay() override { Join(); }
    void Join()
    {
        if (worker.joinable())
            worker.join();
    }
    std::thread worker;
    std::vector<float> heard;
};

TEST(EvaluatorRun, EveryPreviewPassGivesWhatOkWrites)
{
    constexpr int frames = 10000;
    const std::vector<float> x = Ramp(frames, 2);
    auto sound = Document(x, 2, 8000);
    sound->SetStart(500);
    sound->SetFinish(9500);
    sound->SetChannelSelection(1);
    const std::string text = "wave(n-1)*0.9+wave(n)*0.1+rand(0)";

    PullingTransport player;
    EvaluationRequest request;
    request.sounds = {sound.get()};
    request.text = text;
    int result = -1, offset = -1;
    std::unique_ptr<TrainEffect> preview = MakeEvaluationPreview(PrepareEvaluation(request, result, offset), result);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->Channels(), 2);
    Transport().ControlPlayTrain(preview.get());
    player.Join(); // the release rewound the chain: a second pass starts afresh
    const std::vector<float> first = player.heard;
    player.heard.clear();
    Transport().ControlPlayTrain(preview.get());
    player.Join();
    EXPECT_EQ(player.heard, first);
    preview.reset();
    EXPECT_EQ(Samples(*sound), x); // a preview changes nothing

    ASSERT_EQ(Apply({sound.get()}, 0, text), ExprDone);
    const std::vector<float> written = Samples(*sound);
    ASSERT_EQ(first.size(), static_cast<size_t>(9000 * 2));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), written.begin() + 500 * 2));
}

} // namespace
