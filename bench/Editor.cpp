// The sound document's editing cost. A 4-hour 48 kHz stereo sound backed by a temporary sample file (sparse:
// only its last frame is written) in 1, 1,000 or 100,000 links: the time of cut, paste (at the start marker, the
// beginning and the end), delete, trim, replace, overwrite, mute, undo and redo and the sample bytes each reads
// (the counter "bytes_read"; these edits should read none). Mix and crossfade must read: a 10-second clipboard
// mixed into the long sound and crossfaded over 5 seconds at its selection's end, in bytes per second. Beside them:
// reading across 4,000 links against memcpy of the same bytes, and a one-channel delete that rewrites a fragmented
// sound into one storage, in bytes per second. At the end, mix and crossfade into memory are printed beside the
// chain benchmark's chain (reader -> volume -> writer in memory) run in the same program, in bytes per second of
// the processor's clock (goal: the mix at least half its speed, the crossfade 0.85 of it), with the build of the
// vector routines that ran, and the first mix and crossfade of a process (their results in memory the process never
// had) beside their limits: the chain's time for the same bytes plus a first touch of the result's bytes in fresh
// memory mapped as the block pool maps it; with --benchmark_repetitions the figures are medians.
#include "bench/FreshMemory.h"
#include "bench/Medians.h"
#include "engine/AudioEditor.h"
#include "engine/BlockPool.h"
#include "engine/FileStorage.h"
#include "engine/MemoryStorage.h"
#include "engine/Options.h"
#include "engine/Train.h"
#include "engine/Transform.h"
#include "engine/VectorMath.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int64_t kLongFrames = int64_t{4} * 3600 * kRate;

std::atomic<int64_t> bytesRead{0};

// Counts every sample byte read from the file, through whatever view reads it.
class CountingFileStorage : public FileStorage {
public:
    using FileStorage::FileStorage;
    int Read(float* frames, int64_t position, int count) override
    {
        const int n = FileStorage::Read(frames, position, count);
        if (n > 0)
            bytesRead += static_cast<int64_t>(n) * Channels() * static_cast<int64_t>(sizeof(float));
        return n;
    }
    const float* View(int64_t position, int count, int& frames) override
    {
        const float* const shown = FileStorage::View(position, count, frames);
        if (shown)
            bytesRead += static_cast<int64_t>(frames) * Channels() * static_cast<int64_t>(sizeof(float));
        return shown;
    }
};

// The long sample file, made once.
const RegionRef& LongStorage()
{
    static RegionRef storage;
    if (!storage) {
        storage = MakeRegion<CountingFileStorage>(kLongFrames, 2, kRate, false);
        const float last[2] = {0.5f, -0.5f};
        storage->Write(last, kLongFrames - 1, 1);
    }
    return storage;
}

// A sound over the long file in `links` links of equal length, keeping new material in the storage mode.
std::unique_ptr<AudioEditor> MakeLongSound(int links, int mode)
{
    auto sound = std::make_unique<AudioEditor>(0.0, kRate, 2, mode);
    const int64_t each = kLongFrames / links;
    for (int i = 0; i < links; ++i) {
        const int64_t from = i * each;
        const int64_t length = i == links - 1 ? kLongFrames - from : each;
        sound->AppendLink(VirtualStorage::RegionLink(LongStorage()->SubRegion(from, length)));
    }
    return sound;
}

// The long sound in `links` links of equal length, made once per link count.
AudioEditor& LongSound(int links)
{
    static std::unique_ptr<AudioEditor> sound;
    static int made = 0;
    if (!sound || made != links) {
        sound = MakeLongSound(links, AudioEditor::StorageFile);
        made = links;
    }
    AudioEditor& s = *sound;
    s.SetChannelSelection(-1);
    return s;
}

void Select(AudioEditor& sound)
{
    // One hour from the first hour on, away from every link boundary of the even split.
    sound.SetStart(int64_t{3600} * kRate + 12345);
    sound.SetFinish(int64_t{7200} * kRate + 23456);
}

enum class Edit { Cut, Paste, PasteAtBeginning, PasteAtEnd, Delete, Trim, Replace, Overwrite, Mute, Undo, Redo };

void EditBenchmark(benchmark::State& state, Edit edit)
{
    Options.UndoLevels = 15;
    AudioEditor& sound = LongSound(static_cast<int>(state.range(0)));
    Select(sound);
    sound.Copy();
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Select(sound);
        if (edit == Edit::Undo || edit == Edit::Redo)
            sound.Delete(true);
        if (edit == Edit::Redo)
            sound.Undo();
        const int64_t before = bytesRead.load();
        state.ResumeTiming();
        switch (edit) {
        case Edit::Cut:
            sound.Cut(true);
            break;
        case Edit::Paste:
            sound.Paste(int64_t{1800} * kRate + 777, true);
            break;
        case Edit::PasteAtBeginning:
            sound.Paste(0, true);
            break;
        case Edit::PasteAtEnd:
            sound.Paste(sound.TotalLength(), true);
            break;
        case Edit::Delete:
            sound.Delete(true);
            break;
        case Edit::Trim:
            sound.Trim(true);
            break;
        case Edit::Replace:
            sound.Replace(true);
            break;
        case Edit::Overwrite:
            sound.Overwrite(true);
            break;
        case Edit::Mute:
            sound.Mute(true);
            break;
        case Edit::Undo:
            sound.Undo();
            break;
        case Edit::Redo:
            sound.Redo();
            break;
        }
        state.PauseTiming();
        read += bytesRead.load() - before;
        // Back to the same sound for the next round.
        if (edit != Edit::Undo)
            sound.Undo();
        state.ResumeTiming();
    }
    state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
    state.counters["links"] = static_cast<double>(sound.LinkCount());
}

void Cut(benchmark::State& state)
{
    EditBenchmark(state, Edit::Cut);
}
void Paste(benchmark::State& state)
{
    EditBenchmark(state, Edit::Paste);
}
void Delete(benchmark::State& state)
{
    EditBenchmark(state, Edit::Delete);
}
void Undo(benchmark::State& state)
{
    EditBenchmark(state, Edit::Undo);
}
void Redo(benchmark::State& state)
{
    EditBenchmark(state, Edit::Redo);
}

void PasteAtBeginning(benchmark::State& state)
{
    EditBenchmark(state, Edit::PasteAtBeginning);
}
void PasteAtEnd(benchmark::State& state)
{
    EditBenchmark(state, Edit::PasteAtEnd);
}
void Trim(benchmark::State& state)
{
    EditBenchmark(state, Edit::Trim);
}
void Replace(benchmark::State& state)
{
    EditBenchmark(state, Edit::Replace);
}
void Overwrite(benchmark::State& state)
{
    EditBenchmark(state, Edit::Overwrite);
}
void Mute(benchmark::State& state)
{
    EditBenchmark(state, Edit::Mute);
}

BENCHMARK(Cut)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paste)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Delete)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Undo)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Redo)->Arg(1)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PasteAtBeginning)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PasteAtEnd)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Trim)->Arg(1)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Replace)->Arg(1)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Overwrite)->Arg(1)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Mute)->Arg(1)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The two edits that make new samples: a 10-second clipboard from the long sound mixed in half an hour in, and
// crossfaded over 5 seconds at the end of the one-hour selection, the result kept in memory (second argument 0) or
// in a temporary file (1). Bytes are the frames read from the two sounds, as the chain benchmark counts its reads.
constexpr int64_t kClipboardFrames = int64_t{10} * kRate;

enum class Making { Mix, Crossfade };

// The frames an edit makes, and the bytes it reads for them (from the two sounds) and writes.
int64_t MadeFrames(Making making)
{
    return making == Making::Mix ? kClipboardFrames : int64_t{5} * kRate;
}
int64_t ReadBytes(Making making)
{
    return MadeFrames(making) * 2 * 2 * static_cast<int64_t>(sizeof(float));
}
int64_t ResultBytes(Making making)
{
    return MadeFrames(making) * 2 * static_cast<int64_t>(sizeof(float));
}

// The long sound in `links` links keeping new material in the storage mode, its clipboard the 10 seconds at the
// start of the selection.
std::unique_ptr<AudioEditor> MakingSound(int links, int mode)
{
    Options.UndoLevels = 15;
    std::unique_ptr<AudioEditor> sound = MakeLongSound(links, mode);
    sound->SetStart(int64_t{3600} * kRate + 12345);
    sound->SetFinish(sound->GetStart() + kClipboardFrames);
    sound->Copy();
    return sound;
}

void Make(AudioEditor& sound, Making making)
{
    if (making == Making::Mix)
        sound.Mix(int64_t{1800} * kRate + 777, 0.5, true);
    else
        sound.Crossfade(5.0, 1, 1, true);
}

// One edit per iteration, undone outside the clock. With `freshMemory` the pool lets go of every block it kept before
// each one, as a process that has just started has none, so that the result goes into memory the process never had
// (the first edit of a process).
void MakingBenchmark(benchmark::State& state, Making making, bool freshMemory)
{
    const int mode = freshMemory ? AudioEditor::StorageMemory : static_cast<int>(state.range(1));
    const std::unique_ptr<AudioEditor> made = MakingSound(static_cast<int>(state.range(0)), mode);
    AudioEditor& sound = *made;
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Select(sound);
        if (freshMemory)
            BlockPool::Shared().GiveKeptBack();
        const int64_t before = bytesRead.load();
        state.ResumeTiming();
        Make(sound, making);
        state.PauseTiming();
        read += bytesRead.load() - before;
        sound.Undo();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * ReadBytes(making));
    state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}

void Mix(benchmark::State& state)
{
    MakingBenchmark(state, Making::Mix, false);
}
void Crossfade(benchmark::State& state)
{
    MakingBenchmark(state, Making::Crossfade, false);
}
BENCHMARK(Mix)
    ->Args({100000, AudioEditor::StorageMemory})
    ->Args({100000, AudioEditor::StorageFile})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Crossfade)
    ->Args({100000, AudioEditor::StorageMemory})
    ->Args({100000, AudioEditor::StorageFile})
    ->Unit(benchmark::kMillisecond);

void FirstMix(benchmark::State& state)
{
    MakingBenchmark(state, Making::Mix, true);
}
void FirstCrossfade(benchmark::State& state)
{
    MakingBenchmark(state, Making::Crossfade, true);
}
BENCHMARK(FirstMix)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstCrossfade)->Arg(100000)->Unit(benchmark::kMillisecond);

// A result's bytes written once into fresh memory: what the system charges for memory a process never had.
using BenchFresh::FirstTouch;
BENCHMARK(FirstTouch)
    ->Arg(ResultBytes(Making::Mix))
    ->Arg(ResultBytes(Making::Crossfade))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// One minute of stereo in memory.
constexpr int64_t kMinute = int64_t{60} * kRate;

RegionRef MinuteStorage()
{
    auto storage = MakeRegion<MemoryStorage>(kMinute, 2, false);
    std::vector<float> block(2 * 8192);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(i % 300) / 300.0f - 0.5f;
    for (int64_t at = 0; at < kMinute; at += 8192)
        storage->Write(block.data(), at, static_cast<int>(std::min<int64_t>(8192, kMinute - at)));
    return storage;
}

void Fragment(AudioEditor& sound, const RegionRef& storage, int links)
{
    const int64_t each = kMinute / links;
    for (int i = 0; i < links; ++i) {
        const int64_t from = i * each;
        sound.AppendLink(VirtualStorage::RegionLink(storage->SubRegion(from, i == links - 1 ? kMinute - from : each)));
    }
}

void ReadAcross4000Links(benchmark::State& state)
{
    const RegionRef storage = MinuteStorage();
    AudioEditor sound(0.0, kRate, 2, AudioEditor::StorageMemory);
    Fragment(sound, storage, 4000);
    std::vector<float> block(2 * 8192);
    auto reader = sound.CreateReader();
    for (auto _ : state) {
        for (int64_t at = 0; at < kMinute; at += 8192)
            benchmark::DoNotOptimize(reader->Read(block.data(), at, 8192));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kMinute * 2 * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(ReadAcross4000Links)->Unit(benchmark::kMillisecond);

void MemcpySameBytes(benchmark::State& state)
{
    std::vector<float> source(static_cast<size_t>(kMinute) * 2, 0.25f);
    std::vector<float> block(2 * 8192);
    for (auto _ : state) {
        for (int64_t at = 0; at < kMinute; at += 8192) {
            const int64_t n = std::min<int64_t>(8192, kMinute - at);
            std::memcpy(block.data(), source.data() + at * 2, static_cast<size_t>(n) * 2 * sizeof(float));
            benchmark::DoNotOptimize(block.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kMinute * 2 * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(MemcpySameBytes)->Unit(benchmark::kMillisecond);

// Deleting a stretch of one channel of a sound in 4,000 links leaves more than 4,000: the whole minute is
// rewritten into one memory storage.
void OneChannelDeleteDefragments(benchmark::State& state)
{
    Options.UndoLevels = 15;
    const RegionRef storage = MinuteStorage();
    AudioEditor sound(0.0, kRate, 2, AudioEditor::StorageMemory);
    Fragment(sound, storage, 4000);
    for (auto _ : state) {
        state.PauseTiming();
        sound.SetChannelSelection(1);
        sound.SetStart(kRate);
        sound.SetFinish(2 * kRate);
        state.ResumeTiming();
        sound.Delete(true);
        state.PauseTiming();
        if (sound.LinkCount() != 1)
            state.SkipWithError("no defragmenting");
        sound.Undo();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kMinute * 2 * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(OneChannelDeleteDefragments)->Unit(benchmark::kMillisecond);

// The chain benchmark's chain, here so that its speed is taken in the same run as the edits compared with it: a
// reader of one minute of stereo in memory, a volume stage and a writer into a storage made once.
class RegionSource : public Sfx::Transform {
public:
    explicit RegionSource(Region* region) : region(RegionRef::Retain(region)) { channels = region->Channels(); }
    int Read(float* frames, int count) override
    {
        const int n = region->Read(frames, position, count);
        position += n;
        return n;
    }
    void Rewind() override { position = 0; }
    long double Position() override { return static_cast<long double>(position) / rate; }

private:
    RegionRef region;
    int64_t position = 0;
};

void ChainReaderVolumeWriter(benchmark::State& state)
{
    const RegionRef sound = MinuteStorage();
    auto target = MakeRegion<MemoryStorage>(kMinute, 2, false);
    Train train(nullptr, new RegionSource(sound.Get()));
    auto* volume = new TransformVolume;
    volume->leftGain = volume->rightGain = 0.5f;
    train.Append(volume);
    train.Append(new TransformWriter(target.Get()));
    for (auto _ : state) {
        train.Rewind();
        benchmark::DoNotOptimize(train.Run());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kMinute * 2 * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(ChainReaderVolumeWriter)->Unit(benchmark::kMillisecond);

// Mix and crossfade into memory beside the chain, and the first of a process beside the chain's time for the same
// bytes plus a first touch of its result's bytes, from the same run and on the same clock.
void CompareWithChain(const BenchMedians::Reporter& figures)
{
    const double chain = figures.Counter("ChainReaderVolumeWriter", "bytes_per_second");
    for (const auto& [name, label, goal] :
         {std::tuple{"Mix/100000/0", "mix", 0.5}, std::tuple{"Crossfade/100000/0", "crossfade", 0.85}}) {
        const double made = figures.Counter(name, "bytes_per_second");
        if (chain > 0 && made > 0)
            std::printf("[%s] %s into memory: %.2f GiB/s against the chain's %.2f GiB/s (medians of %zu and %zu): "
                        "%.2f of it (goal >= %.2f)\n",
                        VectorMath::BuildName(VectorMath::RunningBuild()), label, made / (1 << 30), chain / (1 << 30),
                        figures.Repetitions(name), figures.Repetitions("ChainReaderVolumeWriter"), made / chain, goal);
    }
    for (const auto& [making, name, label] : {std::tuple{Making::Mix, "FirstMix/100000", "mix"},
                                              std::tuple{Making::Crossfade, "FirstCrossfade/100000", "crossfade"}}) {
        const std::string touchName = "FirstTouch/" + std::to_string(ResultBytes(making));
        const double first = figures.Seconds(name);
        const double touch = figures.Seconds(touchName);
        if (chain <= 0 || first <= 0 || touch <= 0)
            continue;
        const double chainSeconds = static_cast<double>(ReadBytes(making)) / chain;
        std::printf("%s into memory, first of a process: %.2f ms against the chain's time for its bytes %.2f ms plus "
                    "a first touch of the result's %.2f MiB %.2f ms, its limit (medians of %zu, %zu and %zu): %.2fx "
                    "the limit, %.2f of the chain's speed\n",
                    label, first * 1e3, chainSeconds * 1e3, static_cast<double>(ResultBytes(making)) / (1 << 20),
                    touch * 1e3, figures.Repetitions(name), figures.Repetitions("ChainReaderVolumeWriter"),
                    figures.Repetitions(touchName), first / (chainSeconds + touch), chainSeconds / first);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMedians::Main(argc, argv, CompareWithChain);
}
