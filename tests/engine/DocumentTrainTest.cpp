#include "engine/DocumentTrain.h"
#include "engine/Crossfade.h"
#include "engine/MemoryStorage.h"
#include "engine/ProgressFactory.h"
#include "engine/Resample.h"
#include "engine/Transform.h"

#include "StageSources.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

using SxTest::ReadAll;

namespace {

// A document of `frames` frames in links of at most `linkFrames`, whose every sample is value(frame, channel).
std::unique_ptr<AudioEditor> MakeDocument(int rate, int channels, int64_t frames,
                                          const std::function<float(int64_t, int)>& value, int64_t linkFrames = 12000)
{
    auto document = std::make_unique<AudioEditor>(0.0, rate, channels, AudioEditor::StorageMemory);
    for (int64_t at = 0; at < frames; at += linkFrames) {
        const int64_t n = std::min(linkFrames, frames - at);
        auto storage = MakeRegion<MemoryStorage>(n, channels, false);
        std::vector<float> samples(static_cast<size_t>(n) * channels);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<size_t>(i) * channels + c] = value(at + i, c);
        storage->Write(samples.data(), 0, static_cast<int>(n));
        document->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    }
    document->SetStart(0);
    document->SetFinish(document->TotalLength());
    return document;
}

float Ramp(int64_t frame, int channel)
{
    return static_cast<float>(frame) + (channel ? 0.5f : 0.0f);
}

TEST(TransformReader, BlocksRangeAndSeek)
{
    auto document = MakeDocument(8000, 2, 20000, Ramp);
    document->SetChannelSelection(Sfx::MaskRight);

    TransformReader empty(document.get(), 10000, 10000);
    float block[2 * 16];
    EXPECT_EQ(empty.Read(block, 16), 0);

    TransformReader reader(document.get(), 0, 20000);
    EXPECT_EQ(reader.Rate(), 8000);
    EXPECT_EQ(reader.Channels(), 2);
    EXPECT_EQ(reader.ChannelMask(), Sfx::MaskRight);
    std::vector<float> buffer(2 * 10000);
    std::vector<int> counts;
    std::vector<float> all;
    for (int n; (n = reader.Read(buffer.data(), 10000)) > 0;) {
        counts.push_back(n);
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * n);
    }
    EXPECT_EQ(counts, (std::vector<int>{8192, 8192, 3616}));
    ASSERT_EQ(all.size(), 2u * 20000);
    for (int64_t i = 0; i < 20000; i += 997) // across the links at 12000
        ASSERT_EQ(all[2 * i + 1], Ramp(i, 1)) << i;

    // A range in the middle: its times, its end as a seek target, and seeks outside it change nothing.
    TransformReader middle(document.get(), 4000, 16000);
    EXPECT_DOUBLE_EQ(static_cast<double>(middle.StartTime()), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(middle.EndTime()), 2.0);
    EXPECT_TRUE(middle.Seek(10000.0 / 8000));
    EXPECT_DOUBLE_EQ(static_cast<double>(middle.Position()), 1.25);
    EXPECT_FALSE(middle.Seek(16001.0 / 8000));
    EXPECT_FALSE(middle.Seek(3999.0 / 8000));
    EXPECT_EQ(middle.position, 10000);
    EXPECT_TRUE(middle.Seek(2.0));
    EXPECT_EQ(middle.Read(block, 16), 0);
    middle.Rewind();
    ASSERT_EQ(middle.Read(block, 16), 16);
    EXPECT_EQ(block[0], 4000.0f);

    // A range that runs past the document delivers what there is.
    TransformReader past(document.get(), 19990, 30000);
    EXPECT_EQ(ReadAll(past).size(), 2u * 10);
}

// A sound whose links are: part of a storage across its first block's end, silence, one channel of a storage
// on both sides, a whole storage. The gain reads the plain memory links where they lie and the others through
// the reader; either way it must give the reader's frames times the gain, sample for sample, in whole blocks.
TEST(TransformVolume, ReadsTheSoundWhereItLiesAndGivesWhatTheReaderGives)
{
    const auto storage = [](int64_t frames, int channels, float tag) {
        auto made = MakeRegion<MemoryStorage>(frames, channels, false);
        std::vector<float> samples(static_cast<size_t>(frames) * channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = tag + static_cast<float>(i) * 0.25f;
        made->Write(samples.data(), 0, static_cast<int>(frames));
        return made;
    };
    const auto makeSound = [&](int channels) {
        auto sound = std::make_unique<AudioEditor>(0.0, 8000, channels, AudioEditor::StorageMemory);
        const int64_t across = MemoryStorage::kBlockFrames + 3000;
        sound->AppendLink(VirtualStorage::RegionLink(storage(across, channels, 1.0f)->SubRegion(1000, across - 1500)));
        sound->AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(300, channels)));
        if (channels == 2)
            sound->AppendLink(VirtualStorage::RegionLink(storage(5000, 2, 3.0f)->ChannelAsStereo(1, 100, 4000)));
        sound->AppendLink(VirtualStorage::RegionLink(storage(9000, channels, 5.0f)));
        return sound;
    };
    struct Case {
        int channels, mask;
        float left, right;
        bool recording; // a recording in progress laid over the middle: the reader delivers it there
    } cases[] = {
        {2, Sfx::MaskBoth, 0.5f, 0.5f, false}, {2, Sfx::MaskBoth, 0.5f, 2.0f, false},
        {2, Sfx::MaskLeft, 0.5f, 2.0f, false}, {2, Sfx::MaskRight, 0.5f, 2.0f, true},
        {1, Sfx::MaskBoth, 2.0f, 0.5f, false}, {1, Sfx::MaskRight, 2.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, mask " << c.mask);
        auto sound = makeSound(c.channels);
        sound->SetChannelSelection(c.mask);
        if (c.recording)
            sound->SetRecordRegion(storage(20000, c.channels, 7.0f).Get(), 30000);
        const int64_t first = 500;
        const int64_t end = sound->TotalLength() - 200;

        std::vector<float> expected(static_cast<size_t>(end - first) * c.channels);
        ASSERT_EQ(sound->CreateReader()->Read(expected.data(), first, static_cast<int>(end - first)), end - first);
        for (size_t i = 0; i < expected.size(); ++i) {
            const bool right = c.channels == 2 && i % 2 == 1;
            const bool chosen = c.channels == 1 ? c.mask != Sfx::MaskRight : (c.mask & (right ? 2 : 1)) != 0;
            if (chosen)
                expected[i] *= right ? c.right : c.left;
        }

        TransformReader reader(sound.get(), first, end);
        TransformVolume volume;
        volume.SetSource(&reader);
        volume.leftGain = c.left;
        volume.rightGain = c.right;
        std::vector<float> block(Sfx::BlockFloats);
        std::vector<float> all;
        for (int n; (n = volume.Read(block.data(), Sfx::BlockFrames)) > 0;) {
            if (static_cast<int64_t>(all.size() / c.channels) + n < end - first) {
                ASSERT_EQ(n, Sfx::BlockFrames) << "a short block before the end";
            }
            all.insert(all.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n) * c.channels);
        }
        ASSERT_EQ(all.size(), expected.size());
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(all[i], expected[i]) << "sample " << i;
    }
}

TEST(TrainEffect, SelectionChainKeptForRepeatedUse)
{
    auto document = MakeDocument(44100, 1, 30000, Ramp);
    document->SetStart(1000);
    document->SetFinish(21000);
    auto* train = new TrainEffect(document.get(), new HeadlessProgress);
    ASSERT_NE(train->headReader, nullptr);
    EXPECT_EQ(train->Item(0), train->headReader);
    EXPECT_EQ(train->deleteOnRelease, 1);

    // Into a region through the writer: the selection, frame for frame.
    auto target = MakeRegion<MemoryStorage>(0, 1, true);
    ASSERT_TRUE(train->Append(new TransformWriter(target.Get())));
    EXPECT_EQ(train->Run(), 20000);
    ASSERT_EQ(target->Length(), 20000);
    float frames[4];
    ASSERT_EQ(target->Read(frames, 19999, 1), 1);
    EXPECT_EQ(frames[0], 20999.0f);

    train->deleteOnRelease = 0;
    train->MarkInUse();
    train->Release();
    EXPECT_FALSE(train->InUse());
    ASSERT_EQ(train->Read(frames, 2), 2);
    EXPECT_EQ(frames[0], 1000.0f); // from the beginning again

    EXPECT_TRUE(train->Seek(21000));
    EXPECT_FALSE(train->Seek(21001));
    EXPECT_TRUE(train->Seek(5000));
    ASSERT_EQ(train->Read(frames, 1), 1);
    EXPECT_EQ(frames[0], 5000.0f);

    TrainEffect headless(nullptr);
    EXPECT_EQ(headless.headReader, nullptr);
    EXPECT_FALSE(headless.Seek(0));

    train->deleteOnRelease = 1;
    train->Release(); // destroys it
}

std::vector<const std::type_info*> StageTypes(const Train& train)
{
    std::vector<const std::type_info*> types;
    for (int i = 0; i < train.Count(); ++i)
        types.push_back(&typeid(*train.Item(i)));
    return types;
}

TEST(TrainMix, AdaptsRateAndChannelsOnTheNarrowSide)
{
    // A mono 22050 Hz sound of 0.5 into a stereo 44100 Hz target of 0.25 from frame 1000: resample first,
    // then to stereo; the stream is the frame limit long (less the last interpolation step) and the sum of
    // the two.
    auto mixed = MakeDocument(22050, 1, 2205, [](int64_t, int) { return 0.5f; });
    auto target = MakeDocument(44100, 2, 20000, [](int64_t, int) { return 0.25f; });
    const int64_t limit = 4410;
    TrainMix mix(mixed.get(), target.get(), 1000, limit, 1.0);
    EXPECT_EQ(StageTypes(mix), (std::vector<const std::type_info*>{&typeid(TransformReader), &typeid(TransformResample),
                                                                   &typeid(TransformToStereo), &typeid(TransformMix)}));
    EXPECT_EQ(mix.mix, mix.Item(3));
    EXPECT_EQ(mix.headReader, mix.Item(0));
    const std::vector<float> out = ReadAll(mix);
    ASSERT_LE(out.size(), 2u * limit);
    ASSERT_GE(out.size(), 2u * (limit - 1));
    for (int64_t i = 500; i < 3900; i += 311) {
        EXPECT_NEAR(out[2 * i], 0.75f, 2e-3) << i;
        EXPECT_NEAR(out[2 * i + 1], 0.75f, 2e-3) << i;
    }

    // Stereo 44100 Hz into mono 22050 Hz: to mono first, then resample.
    auto wide = MakeDocument(44100, 2, 4410, Ramp);
    auto narrow = MakeDocument(22050, 1, 4410, Ramp);
    TrainMix down(wide.get(), narrow.get(), 0, 2205, 0.5);
    EXPECT_EQ(StageTypes(down),
              (std::vector<const std::type_info*>{&typeid(TransformReader), &typeid(TransformToMono),
                                                  &typeid(TransformResample), &typeid(TransformMix)}));

    // Equal layouts and rates with one channel of the target selected: the average goes into that channel.
    auto left = MakeDocument(44100, 2, 100, [](int64_t, int c) { return c ? 0.4f : 0.2f; });
    auto into = MakeDocument(44100, 2, 100, [](int64_t, int) { return 0.0f; });
    into->SetChannelSelection(Sfx::MaskLeft);
    TrainMix one(left.get(), into.get(), 0, 100, 1.0);
    EXPECT_EQ(StageTypes(one), (std::vector<const std::type_info*>{
                                   &typeid(TransformReader), &typeid(TransformChannelCombine), &typeid(TransformMix)}));
    const std::vector<float> averaged = ReadAll(one);
    ASSERT_EQ(averaged.size(), 200u);
    EXPECT_FLOAT_EQ(averaged[0], 0.3f);
    EXPECT_FLOAT_EQ(averaged[1], 0.0f);
}

TEST(TrainCrossfade, OverlapAtEitherEnd)
{
    // Document of 1.0 (1000 frames at 1 kHz, selection 200..800), clipboard of 2.0 (500 frames); 0.1 s.
    auto document = MakeDocument(1000, 1, 1000, [](int64_t, int) { return 1.0f; });
    document->SetStart(200);
    document->SetFinish(800);
    auto clipboard = MakeDocument(1000, 1, 500, [](int64_t, int) { return 2.0f; });

    TrainCrossfade atFinish(document.get(), clipboard.get(), 100, 0.1, 1, 1, true);
    ASSERT_NE(atFinish.crossfade, nullptr);
    EXPECT_EQ(atFinish.crossfade, atFinish.Item(atFinish.Count() - 1));
    const auto* documentSide = static_cast<TransformReader*>(atFinish.crossfade->second);
    EXPECT_EQ(documentSide->start, 700);
    EXPECT_EQ(documentSide->end, 800);
    EXPECT_EQ(atFinish.headReader->start, 0);
    EXPECT_EQ(atFinish.headReader->end, 500);
    std::vector<float> out = ReadAll(atFinish, 64);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_FLOAT_EQ(out[0], 1.0f);  // all document
    EXPECT_FLOAT_EQ(out[50], 1.5f); // half and half

    TrainCrossfade atStart(document.get(), clipboard.get(), 100, 0.1, 1, 1, false);
    documentSide = static_cast<TransformReader*>(atStart.crossfade->second);
    EXPECT_EQ(documentSide->start, 200);
    EXPECT_EQ(documentSide->end, 800);
    EXPECT_EQ(atStart.headReader->start, 400);
    out = ReadAll(atStart);
    ASSERT_EQ(out.size(), 100u); // the clipboard's last 100 frames decide the length
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[50], 1.5f);

    // A stereo clipboard at 2 kHz over a mono 1 kHz document: to mono, then resample to the frame limit.
    auto wide = MakeDocument(2000, 2, 1000, [](int64_t, int) { return 2.0f; });
    TrainCrossfade mixedRates(document.get(), wide.get(), 100, 0.1, 2, 1, true);
    EXPECT_EQ(StageTypes(mixedRates),
              (std::vector<const std::type_info*>{&typeid(TransformReader), &typeid(TransformToMono),
                                                  &typeid(TransformResample), &typeid(TransformCrossfade)}));
    out = ReadAll(mixedRates);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);

    // A fade longer than the selection reaches before it, never before the sound's first frame.
    TrainCrossfade longFade(document.get(), clipboard.get(), 2000, 2.0, 1, 1, true);
    EXPECT_EQ(static_cast<TransformReader*>(longFade.crossfade->second)->start, 0);
}

} // namespace
