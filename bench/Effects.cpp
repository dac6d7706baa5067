// Built-in effects' throughput, in frames per second, on one minute of stereo 44.1 kHz float held in a document in
// memory: the chain of an effect run (document reader -> effect -> a writer that keeps nothing) built by the runner
// and pulled by Train::Run, for change volume, invert, reverse, maximize (its scan and the pass that applies it),
// offset and fade in, volume shape (an envelope rising over 20 s, flat, falling over 20 s), pan (half way to the
// left, mixing), the filters (low-pass and high-pass of one and of five sections), reverb, pitch (keeping the
// tempo), time warp (similarity), noise reduction and the spectrum filter (with their worker threads) and silence
// reduction, echo, compressor / expander, flanger, equalizer, band pass, channel mixer, Doppler, dynamics and
// mechanize. Effects with worker threads are timed by the clock on the wall (the time a user waits, whatever their
// threads overlap), the others by the calling thread's processor time. Beside them:
// - memcpy of the same bytes (the machine's limit for moving them);
// - sox doing the same effect on the same samples, written to a float WAV file in the same run. sox is timed as
//   a whole process, less the same process doing only the bare read and write of the file (without an effect), so
//   its figure is its effect alone: both runs of a pair are made inside one iteration, one after the other, and the
//   figure is the mean over the iterations. It is timed on the clock of the row it is held against: its processor
//   time beside an effect timed on the processor's clock, the clock on the wall beside pitch and noise reduction,
//   whose threads are timed so (sox runs one thread, so its wait is its work).
// The Effect menu's road for change volume (a first apply to a document, and a repeat on the same one) is printed at
// the end beside the same chain pulled by Train::Run alone over the same source in the same state (for the repeat, the
// result the repeat before wrote), both on the clock on the wall, so that work on any thread (helpers providing a
// storage's fresh pages) counts alike (goal: at most 1.35 times for the first apply to a document and for the
// repeat), the first apply also beside its floor, a copy of the same bytes into blocks of the block pool as its result
// takes, the repeat also beside its limit, a copy of the result's bytes into memory last written a full undo list ago
// (and that copy beside the repeat's peer: what the machine's memory alone sets for the goal), and the first apply of a
// process (its result in memory the process never had) beside its limit: the chain plus a first touch of the result's
// bytes in fresh memory mapped as the block pool maps it, on the wall clock too; reverb, compressor and flanger, as
// chains and as a user applies them from the menu (on the clock on the wall), are printed beside their sox peers (goal:
// at least twice sox's speed). With --benchmark_repetitions the figures are medians.
#include "bench/FreshMemory.h"
#include "bench/Medians.h"
#include "effects/BuiltinEffects.h"
#include "effects/EffectBand.h"
#include "effects/EffectChannelMix.h"
#include "effects/EffectDoppler.h"
#include "effects/EffectDynamics.h"
#include "effects/EffectEcho.h"
#include "effects/EffectEqualizer.h"
#include "effects/EffectExpander.h"
#include "effects/EffectFade.h"
#include "effects/EffectFlanger.h"
#include "effects/EffectFrequencyFilter.h"
#include "effects/EffectMaximize.h"
#include "effects/EffectMechanize.h"
#include "effects/EffectNoiseReduction.h"
#include "effects/EffectOffset.h"
#include "effects/EffectPan.h"
#include "effects/EffectPass.h"
#include "effects/EffectPitch.h"
#include "effects/EffectReverb.h"
#include "effects/EffectRunner.h"
#include "effects/EffectSilence.h"
#include "effects/EffectTimeWarp.h"
#include "effects/EffectVolume.h"
#include "effects/EffectVolumeShape.h"
#include "engine/AudioEditor.h"
#include "engine/BlockPool.h"
#include "engine/DocumentTrain.h"
#include "engine/MemoryStorage.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "engine/VectorMath.h"
#include "platform/system/ByteOrder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = 60 * kRate;

std::vector<float> Signal()
{
    std::vector<float> samples(static_cast<size_t>(2 * kFrames));
    for (int64_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        samples[static_cast<size_t>(2 * i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
        samples[static_cast<size_t>(2 * i + 1)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660 * t) + 0.01);
    }
    return samples;
}

const std::vector<float>& Samples()
{
    static const std::vector<float> samples = Signal();
    return samples;
}

// The minute as a document of one memory storage, the selection over all of it.
AudioEditor& Sound()
{
    // Held in memory, as the program holds a sound when its options say so: the menu path below writes its result
    // into storage of the document's kind, and a temporary file would time the disk rather than the path.
    static AudioEditor sound(0.0, kRate, 2, AudioEditor::StorageMemory);
    if (sound.TotalLength() == 0) {
        RegionRef storage = MakeRegion<MemoryStorage>(kFrames, 2, false);
        for (int64_t at = 0; at < kFrames; at += Sfx::BlockFrames) {
            const int n = static_cast<int>(std::min<int64_t>(Sfx::BlockFrames, kFrames - at));
            storage->Write(Samples().data() + 2 * at, at, n);
        }
        sound.AppendLink(VirtualStorage::RegionLink(std::move(storage)));
        sound.SetStart(0);
        sound.SetFinish(kFrames);
    }
    return sound;
}

// The end of the chain: reads everything and keeps nothing.
class NullWriter : public Sfx::Transform {
public:
    int Read(float* frames, int count) override { return source ? source->Read(frames, count) : 0; }
};

std::string Location(Text name)
{
    for (size_t i = 0; i < BuiltinEffects().size(); ++i)
        if (BuiltinEffects()[i].name == name)
            return BuiltinEffectLocation(static_cast<int>(i));
    return {};
}

// The runner builds the chain of the effect over the sound's selection (running the effect's analysis when it has
// one), `set` does what the settings page would, and Train::Run pulls it into a writer that keeps nothing. Answers the
// frames made, or -1 when the effect could not be added.
int64_t PullIntoNothing(EffectManager& manager, AudioEditor& sound, Text name,
                        const std::function<void(Sfx::Effect&)>& set)
{
    TrainEffect train(&sound, nullptr);
    Sfx::Effect* effect = nullptr;
    if (AddEffectToTrain(manager, Location(name), train, effect, "", nullptr))
        return -1;
    if (set)
        set(*effect);
    train.Append(new NullWriter);
    train.Rewind();
    return train.Run();
}

// One effect run per iteration over the minute (PullIntoNothing). Effects that change the sound's length answer their
// own count (lengthKept false).
void RunEffect(benchmark::State& state, Text name, const std::function<void(Sfx::Effect&)>& set, bool lengthKept = true)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    // The minute is made before the clock starts, not in the first run of whichever effect comes first.
    AudioEditor& sound = Sound();
    for (auto _ : state) {
        const int64_t made = PullIntoNothing(manager, sound, name, set);
        if (made < 0) {
            state.SkipWithError("the effect could not be added");
            return;
        }
        if (lengthKept ? made != kFrames : made <= 0)
            state.SkipWithError("short run");
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// Change volume's setting in the rows that apply it: half the level.
void Half(Sfx::Effect& e)
{
    dynamic_cast<VolumeEffect&>(e).SetGain(0.5);
}

void ChangeVolume(benchmark::State& state)
{
    RunEffect(state, Text::ChangeVolume, Half);
}
void Invert(benchmark::State& state)
{
    RunEffect(state, Text::Invert, nullptr);
}
void Reverse(benchmark::State& state)
{
    RunEffect(state, Text::Reverse, nullptr);
}
void Maximize(benchmark::State& state)
{
    RunEffect(state, Text::MaximizeVolume, [](Sfx::Effect& e) { dynamic_cast<MaximizeEffect&>(e).SetTarget(1.0); });
}
void Offset(benchmark::State& state)
{
    RunEffect(state, Text::Offset, [](Sfx::Effect& e) { dynamic_cast<OffsetEffect&>(e).SetOffsets(0.1, 0.1); });
}
void FadeIn(benchmark::State& state)
{
    RunEffect(state, Text::FadeIn, nullptr);
}
// The curve over the selection's seconds, given by its points.
void SetCurve(EffectShape& effect, std::initializer_list<ShapePoint> points)
{
    Shape curve = effect.Curve();
    curve.count = 0;
    for (const ShapePoint& p : points)
        curve.points[curve.count++] = p;
    effect.SetShape(curve, 0);
}
void VolumeShape(benchmark::State& state)
{
    RunEffect(state, Text::ShapeVolume, [](Sfx::Effect& e) {
        SetCurve(dynamic_cast<VolumeShapeEffect&>(e), {{0.0, 0.0}, {20.0, 1.0}, {40.0, 1.0}, {60.0, 0.0}});
    });
}
void Pan(benchmark::State& state)
{
    RunEffect(state, Text::Pan, [](Sfx::Effect& e) {
        SetCurve(dynamic_cast<PanEffect&>(e), {{0.0, 0.5}, {60.0, 0.5}});
    });
}

void LowPass(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    RunEffect(state, Text::LowHighPass,
              [sections](Sfx::Effect& e) { dynamic_cast<PassEffect&>(e).SetParameters(2000, 2000, sections, false); });
}
void HighPass(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    RunEffect(state, Text::LowHighPass,
              [sections](Sfx::Effect& e) { dynamic_cast<PassEffect&>(e).SetParameters(1000, 1000, sections, true); });
}
void SetReverb(Sfx::Effect& e)
{
    dynamic_cast<ReverbEffect&>(e).SetParameters(1.0, 1.0, 0.5);
}
void Reverb(benchmark::State& state)
{
    RunEffect(state, Text::Reverb, SetReverb);
}
// Its vocoder runs on two worker threads: timed by the clock on the wall, not by the reading thread's processor time,
// after a warm-up that makes the document and the transform's plans.
void Pitch(benchmark::State& state)
{
    RunEffect(state, Text::Pitch, [](Sfx::Effect& e) {
        dynamic_cast<PitchEffect&>(e).SetParameters({std::pow(2.0, 7.0 / 12.0), 11, 88, 1, 1});
    });
}
void TimeWarp(benchmark::State& state)
{
    RunEffect(
        state, Text::TimeWarp,
        [](Sfx::Effect& e) {
            dynamic_cast<TimeWarpEffect&>(e).SetSettings({TimeWarpEffect::Similarity, 1.25, 0.03, 0.005, 11, 88, 0, 1});
        },
        false);
}
void NoiseReduction(benchmark::State& state)
{
    RunEffect(state, Text::NoiseReduction, [](Sfx::Effect& e) {
        dynamic_cast<NoiseReductionEffect&>(e).ApplyNoiseSettings(NoiseReductionEffect::FromSpectrum, 0.0, 11, 8,
                                                                  NoiseReductionEffect::DefaultCurve(), 1.0);
    });
}
void SpectrumFilter(benchmark::State& state)
{
    RunEffect(state, Text::SpectrumFilter, [](Sfx::Effect& e) {
        dynamic_cast<SpectrumFilterEffect&>(e).Configure(12, 4, SpectrumFilterEffect::DefaultCurve(), 0.5);
    });
}
void SilenceReduction(benchmark::State& state)
{
    RunEffect(
        state, Text::SilenceReduction,
        [](Sfx::Effect& e) {
            dynamic_cast<SilencerEffect&>(e).SetSettings({0.1, 0.5, 0.01, 50.0});
        },
        false);
}
// Three repeats 20 ms apart with feedback, as sox's echos below.
void Echo(benchmark::State& state)
{
    RunEffect(state, Text::Echo, [](Sfx::Effect& e) {
        dynamic_cast<EchoEffect&>(e).SetSettings({0.02, 0.5, 0.25, 3, 0, 0});
    });
}
// A compressor of 2:1 above -15 dB, with look-ahead and smoother.
void SetCompressor(Sfx::Effect& e)
{
    dynamic_cast<ExpanderEffect&>(e).SetSettings({0.5, 0.17782794100389229, 0.01, 0.1, 0, 1, 1});
}
void Compressor(benchmark::State& state)
{
    RunEffect(state, Text::CompressorExpander, SetCompressor);
}
void SetFlanger(Sfx::Effect& e)
{
    dynamic_cast<FlangerEffect&>(e).SetSettings({0.7, 0.7, 0.3, 0.001, 0.002, 0.5, 1, 0});
}
void Flanger(benchmark::State& state)
{
    RunEffect(state, Text::Flanger, SetFlanger);
}
void Equalizer(benchmark::State& state)
{
    RunEffect(state, Text::Equalizer, [](Sfx::Effect& e) {
        EqualizerEffect::Settings s;
        s.gains = {2.0, 1.0, 0.5, 1.0, 1.4, 1.0, 0.7};
        dynamic_cast<EqualizerEffect&>(e).SetSettings(s);
    });
}

// A band of 250..500 Hz of one and of five fourth-order sections.
void BandPass(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    RunEffect(state, Text::BandPassStop, [sections](Sfx::Effect& e) {
        BandEffect::Settings s;
        s.steepness = sections;
        dynamic_cast<BandEffect&>(e).SetSettings(s);
    });
}
// Both outputs the mean of both inputs, as sox's remix below.
void ChannelMixer(benchmark::State& state)
{
    RunEffect(state, Text::ChannelMixer, [](Sfx::Effect& e) {
        dynamic_cast<ChannelMixEffect&>(e).SetSettings({0.5, 0.5, 0.5, 0.5});
    });
}
// A flat speed of 1.25 over the minute, as sox's speed below.
void Doppler(benchmark::State& state)
{
    RunEffect(
        state, Text::Doppler,
        [](Sfx::Effect& e) {
            auto& doppler = dynamic_cast<DopplerEffect&>(e);
            Shape curve = doppler.Curve();
            curve.points[0].y = 1.25;
            curve.points[1].y = 1.25;
            doppler.SetDopplerShape(curve, 0);
        },
        false);
}
// A transfer curve that keeps the quiet part and halves the slope above 0.18 (about -15 dB), as sox's compand
// below does on levels.
void Dynamics(benchmark::State& state)
{
    RunEffect(state, Text::Dynamics, [](Sfx::Effect& e) {
        auto& dynamics = dynamic_cast<DynamicsEffect&>(e);
        Shape curve = dynamics.Curve();
        const ShapePoint points[] = {{-1.0, -0.59}, {-0.18, -0.18}, {0.18, 0.18}, {1.0, 0.59}};
        curve.count = 4;
        std::copy(std::begin(points), std::end(points), curve.points);
        dynamics.SetCurve(curve);
    });
}
// A 100 Hz sine modulator, as sox's tremolo below.
void Mechanize(benchmark::State& state)
{
    RunEffect(state, Text::Mechanize, [](Sfx::Effect& e) {
        auto& mechanize = dynamic_cast<MechanizeEffect&>(e);
        mechanize.SetModulator(MechanizeEffect::Sine);
        mechanize.SetFrequency(100.0);
    });
}

BENCHMARK(ChangeVolume)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Invert)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Reverse)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Maximize)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Offset)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(FadeIn)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(VolumeShape)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Pan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(LowPass)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(HighPass)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Reverb)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Pitch)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MinWarmUpTime(1.0)->UseRealTime();
BENCHMARK(TimeWarp)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(NoiseReduction)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(SpectrumFilter)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(SilenceReduction)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Echo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Compressor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Flanger)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Equalizer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BandPass)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ChannelMixer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Doppler)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Dynamics)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Mechanize)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The Effect menu's road without its settings window and sound window: the runner builds the effect into a chain over
// the document's selection, `set` does what the settings page would, and the document runs the chain into new
// storage, pushes the undo step and splices the result in (what the sound window's apply does around its refresh).
// False when it failed.
bool ApplyFromMenu(EffectManager& manager, AudioEditor& document, Text name,
                   const std::function<void(Sfx::Effect&)>& set)
{
    TrainEffect train(&document, nullptr);
    Sfx::Effect* effect = nullptr;
    if (AddEffectToTrain(manager, Location(name), train, effect, "", nullptr))
        return false;
    set(*effect);
    train.Rewind();
    return document.ApplyEffect(InterfaceText(name), train, 0.0, static_cast<double>(kFrames) / kRate, nullptr);
}

bool ApplyChangeVolume(EffectManager& manager, AudioEditor& document, double gain)
{
    return ApplyFromMenu(manager, document, Text::ChangeVolume,
                         [gain](Sfx::Effect& e) { dynamic_cast<VolumeEffect&>(e).SetGain(gain); });
}

// A first apply to a document: each iteration works on a copy of the minute's document that shares its storage, so
// the undo list starts empty and does not grow; compare with MenuPathChain (the same chain pulled by Train::Run alone)
// and Memcpy. Its result takes the blocks the one before gave back to the pool, unless `freshMemory` has the pool let
// go of every block it kept first, as a process that has just started has none: the result is then written into
// memory the process never had, which the system must first hand out and clear.
void FirstApply(benchmark::State& state, bool freshMemory)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    AudioEditor& sound = Sound();
    for (auto _ : state) {
        AudioEditor document(0.0, kRate, 2, AudioEditor::StorageMemory);
        document.CopyFrom(sound);
        if (freshMemory) {
            state.PauseTiming();
            BlockPool::Shared().GiveKeptBack();
            state.ResumeTiming();
        }
        if (!ApplyChangeVolume(manager, document, 0.5))
            state.SkipWithError("the run failed");
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
void MenuPathChangeVolume(benchmark::State& state)
{
    FirstApply(state, false);
}
BENCHMARK(MenuPathChangeVolume)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The menu path's peer: the chain of ChangeVolume pulled by Train::Run alone, on the clock on the wall as the menu
// path is timed (ChangeVolume itself, held against sox, keeps its own clock).
void MenuPathChain(benchmark::State& state)
{
    ChangeVolume(state);
}
BENCHMARK(MenuPathChain)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// A first apply of a process; its limit is MenuPathChain plus FirstTouch of the result's bytes.
void MenuPathChangeVolumeFirstOfProcess(benchmark::State& state)
{
    FirstApply(state, true);
}
BENCHMARK(MenuPathChangeVolumeFirstOfProcess)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Reverb, compressor and flanger as a user applies them: from the menu to a document of the minute (a copy sharing its
// storage, so the undo list starts empty), the result written into the document's storage in memory, on the clock on
// the wall. These are the figures held against sox's.
void MenuPathEffect(benchmark::State& state, Text name, void (*set)(Sfx::Effect&))
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    AudioEditor& sound = Sound();
    for (auto _ : state) {
        AudioEditor document(0.0, kRate, 2, AudioEditor::StorageMemory);
        document.CopyFrom(sound);
        if (!ApplyFromMenu(manager, document, name, set))
            state.SkipWithError("the run failed");
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
void MenuPathReverb(benchmark::State& state)
{
    MenuPathEffect(state, Text::Reverb, SetReverb);
}
void MenuPathCompressor(benchmark::State& state)
{
    MenuPathEffect(state, Text::CompressorExpander, SetCompressor);
}
void MenuPathFlanger(benchmark::State& state)
{
    MenuPathEffect(state, Text::Flanger, SetFlanger);
}
BENCHMARK(MenuPathReverb)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(MenuPathCompressor)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(MenuPathFlanger)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The result's bytes written once into fresh memory: what the system charges for memory a process never had.
constexpr size_t kResultBytes = static_cast<size_t>(2 * kFrames) * sizeof(float);
using BenchFresh::FirstTouch;
BENCHMARK(FirstTouch)->Arg(kResultBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// A repeat: the effect applied again and again to one document, each time to the result of the one before, once
// its undo list is full, as after a while of work: each apply lets go of the storage of the step that falls off the
// list. (Until then every apply keeps all the results before it, and its result takes memory the process never had:
// what the system costs to hand out fresh pages, which no pool saves.) The gain alternates between a half and two,
// so the samples neither fade into denormal numbers nor change from one pair of runs to the next. One document serves
// the repeat and its peer, made (and its undo list filled) before either is timed.
struct RepeatDocument {
    EffectManager manager{BuiltinModuleName, &BuiltinEffectRecord(), false};
    bool half = true;
    AudioEditor document{0.0, kRate, 2, AudioEditor::StorageMemory};
    RepeatDocument()
    {
        document.CopyFrom(Sound());
        for (int i = 0; i <= Options.UndoLevels; ++i)
            Apply();
    }
    bool Apply()
    {
        const bool done = ApplyChangeVolume(manager, document, half ? 0.5 : 2.0);
        half = !half;
        return done;
    }
};
RepeatDocument& Repeated()
{
    static RepeatDocument made;
    return made;
}
void MenuPathChangeVolumeRepeat(benchmark::State& state)
{
    RepeatDocument& repeated = Repeated();
    for (auto _ : state) {
        if (!repeated.Apply())
            state.SkipWithError("the run failed");
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(MenuPathChangeVolumeRepeat)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The repeat's peer: the same chain pulled by Train::Run alone over the repeat's document right after a repeat (not
// timed), so that its source is the result just written, in the caches as much or as little as the next repeat finds
// it. MenuPathChain reads a minute that stays in the caches from one run to the next, which no repeat ever does.
void MenuPathChainAfterRepeat(benchmark::State& state)
{
    RepeatDocument& repeated = Repeated();
    for (auto _ : state) {
        state.PauseTiming();
        const bool applied = repeated.Apply();
        repeated.document.SetStart(0);
        repeated.document.SetFinish(kFrames);
        state.ResumeTiming();
        const int64_t made =
            applied ? PullIntoNothing(repeated.manager, repeated.document, Text::ChangeVolume, Half) : -1;
        if (made < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        if (made != kFrames)
            state.SkipWithError("short run");
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(MenuPathChainAfterRepeat)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The same chain pulled by Train::Run into fresh growable storage in memory, as the menu path writes its result:
// the difference to MenuPathChain is the cost of the result's memory (its blocks come back from the pool of freed
// ones), the difference to MenuPathChangeVolume what the path itself adds.
void ChangeVolumeIntoStorage(benchmark::State& state)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    AudioEditor& sound = Sound();
    for (auto _ : state) {
        TrainEffect train(&sound, nullptr);
        Sfx::Effect* effect = nullptr;
        if (AddEffectToTrain(manager, Location(Text::ChangeVolume), train, effect, "", nullptr)) {
            state.SkipWithError("the effect could not be added");
            return;
        }
        Half(*effect);
        RegionRef storage = MakeRegion<MemoryStorage>(0, 2, true);
        train.AppendWriter(new TransformWriter(storage.Get()));
        train.Rewind();
        if (train.Run() != kFrames)
            state.SkipWithError("short run");
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ChangeVolumeIntoStorage)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The repeat's limit: the minute's bytes copied into memory last written as many results ago as the undo list
// holds plus one, as the repeat's result takes the blocks of the step that falls off the list, long out of the
// processor's caches. (The gain itself costs nothing beside the memory it reads and writes.)
void MemcpyIntoOldResult(benchmark::State& state)
{
    std::vector<std::vector<float>> results(static_cast<size_t>(Options.UndoLevels) + 1,
                                            std::vector<float>(Samples().size(), 1.0f));
    size_t next = 0;
    for (auto _ : state) {
        std::vector<float>& to = results[next];
        next = (next + 1) % results.size();
        std::memcpy(to.data(), Samples().data(), Samples().size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(MemcpyIntoOldResult)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The first apply's floor: the minute's bytes copied as they stand into as many blocks of the shared pool as its
// result takes, given back after each copy as the result's are when its document goes (the menu path's result is
// made straight in such blocks).
void CopyIntoPoolBlocks(benchmark::State& state)
{
    constexpr size_t kBlockBytes = static_cast<size_t>(MemoryStorage::kBlockFrames) * 2 * sizeof(float);
    const auto* const from = reinterpret_cast<const char*>(Samples().data());
    const size_t bytes = Samples().size() * sizeof(float);
    std::vector<float*> blocks((bytes + kBlockBytes - 1) / kBlockBytes);
    BlockPool& pool = BlockPool::Shared();
    for (auto _ : state) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            blocks[i] = pool.Take(kBlockBytes);
            if (!blocks[i]) {
                state.SkipWithError("no memory");
                return;
            }
            const size_t at = i * kBlockBytes;
            std::memcpy(blocks[i], from + at, std::min(kBlockBytes, bytes - at));
        }
        benchmark::ClobberMemory();
        for (float* block : blocks)
            pool.Give(block, kBlockBytes);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CopyIntoPoolBlocks)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The limit: the minute's bytes copied once.
void Memcpy(benchmark::State& state)
{
    std::vector<float> to(Samples().size());
    for (auto _ : state) {
        std::memcpy(to.data(), Samples().data(), Samples().size() * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- sox ----

// The minute as a 32-bit float WAV file in a temporary folder, made on first use and removed at the end.
class SoxFiles {
public:
    ~SoxFiles()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    const std::string& Input()
    {
        if (!input.empty())
            return input;
        std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        input = folder + "/minute.wav";
        const auto bytes = static_cast<uint32_t>(Samples().size() * sizeof(float));
        SxSys::ByteWriter head;
        head.Id("RIFF");
        head.Le32(38 + bytes);
        head.Id("WAVE");
        head.Id("fmt ");
        head.Le32(18);
        head.Le16(3); // IEEE float
        head.Le16(2);
        head.Le32(kRate);
        head.Le32(kRate * 8);
        head.Le16(8);
        head.Le16(32);
        head.Le16(0); // no extra format bytes
        head.Id("data");
        head.Le32(bytes);
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.Data()), static_cast<std::streamsize>(head.Size()));
        // The samples as the host keeps them: the benchmarks run on little-endian machines.
        out.write(reinterpret_cast<const char*>(Samples().data()), bytes);
        return input;
    }
    std::string Output() const { return folder + "/out.wav"; }
    // sox's noise profile of the minute's first second, made on first use.
    const std::string& Profile()
    {
        if (profile.empty()) {
            const std::string path = folder + "/noise.prof";
            const std::string command = "sox -V1 '" + Input() + "' -n trim 0 1 noiseprof '" + path + "' 2>/dev/null";
            if (std::system(command.c_str()) != 0)
                std::abort();
            profile = path;
        }
        return profile;
    }

private:
    std::string folder;
    std::string input;
    std::string profile;
};
SoxFiles Files;

double ChildSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// How a sox run is timed: by its processes' processor time (user and system), which other work on a shared machine
// does not blur, beside an effect timed on the processor's clock; by the clock on the wall beside an effect whose
// worker threads are timed so.
enum class SoxClock { Processor, Wall };

// The seconds the command took on the clock; -1 when it failed.
double SecondsOf(const std::string& command, SoxClock clock)
{
    const double before = ChildSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " 2>/dev/null").c_str()) != 0)
        return -1.0;
    if (clock == SoxClock::Wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ChildSeconds() - before;
}

// sox reading the file, applying the effect (none for the bare run) and writing 32-bit float; an iteration's time
// is the effect run less the bare run made right before it.
void Sox(benchmark::State& state, const std::string& effect, SoxClock clock = SoxClock::Processor)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const std::string run = "sox -V1 -D '" + Files.Input() + "' -e floating-point -b 32 '" + Files.Output() + "' ";
    for (auto _ : state) {
        const double bare = SecondsOf(run, clock);
        const double with = SecondsOf(run + effect, clock);
        if (bare < 0 || with < 0) {
            state.SkipWithError("sox failed");
            return;
        }
        state.SetIterationTime(std::max(with - bare, 1e-6));
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void SoxVol(benchmark::State& state)
{
    Sox(state, "vol 0.5");
}
void SoxInvert(benchmark::State& state)
{
    Sox(state, "vol -1");
}
void SoxReverse(benchmark::State& state)
{
    Sox(state, "reverse");
}
void SoxGainNormalise(benchmark::State& state)
{
    Sox(state, "gain -n");
}
void SoxDcShift(benchmark::State& state)
{
    Sox(state, "dcshift 0.1");
}
void SoxFadeIn(benchmark::State& state)
{
    Sox(state, "fade t 60");
}
// The envelope of the volume shape run: linear fades in and out of 20 s each.
void SoxFadeInOut(benchmark::State& state)
{
    Sox(state, "fade t 20 60 20");
}
// The pan run's mix: left + half the right on the left, half the right on the right.
void SoxRemix(benchmark::State& state)
{
    Sox(state, "remix -m 1,2v0.5 2v0.5");
}

void SoxLowPass(benchmark::State& state)
{
    Sox(state, "lowpass 2000");
}
void SoxHighPass(benchmark::State& state)
{
    Sox(state, "highpass 1000");
}
void SoxReverb(benchmark::State& state)
{
    Sox(state, "reverb");
}
void SoxPitch(benchmark::State& state)
{
    Sox(state, "pitch 700", SoxClock::Wall);
}
void SoxTempo(benchmark::State& state)
{
    Sox(state, "tempo 1.25");
}
void SoxNoiseReduction(benchmark::State& state)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    Sox(state, "noisered '" + Files.Profile() + "' 0.21", SoxClock::Wall);
}
void SoxSilence(benchmark::State& state)
{
    Sox(state, "silence -l 1 0.1 1% -1 0.1 1%");
}
void SoxEchos(benchmark::State& state)
{
    Sox(state, "echos 1 1 20 0.5 40 0.25 60 0.125");
}
void SoxCompand(benchmark::State& state)
{
    Sox(state, "compand 0.01,0.1 -90,-90,-15,-15,0,-7.5");
}
void SoxFlanger(benchmark::State& state)
{
    Sox(state, "flanger 1 2 30 70 0.5");
}
// sox's equalizer is one peaking section; seven of them stand for the bank.
void SoxEqualizer(benchmark::State& state)
{
    Sox(state, "equalizer 60 1q 6 equalizer 150 1q 0 equalizer 400 1q -6 equalizer 1000 1q 0 equalizer 2400 1q 3 "
               "equalizer 6000 1q 0 equalizer 15000 1q -3");
}
// The band pass runs: one two-pole section about the band's centre, and a windowed-sinc band of 250..500 Hz.
void SoxBandPass(benchmark::State& state)
{
    Sox(state, "bandpass 354 250h");
}
void SoxSinc(benchmark::State& state)
{
    Sox(state, "sinc 250-500");
}
void SoxChannelMix(benchmark::State& state)
{
    Sox(state, "remix -m 1v0.5,2v0.5 1v0.5,2v0.5");
}
// The nearest to a Doppler run: a constant change of speed, done by resampling.
void SoxSpeed(benchmark::State& state)
{
    Sox(state, "speed 1.25");
}
// The nearest to mechanize: amplitude modulation by a 100 Hz sine at full depth.
void SoxTremolo(benchmark::State& state)
{
    Sox(state, "tremolo 100 100");
}

BENCHMARK(SoxVol)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxInvert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxReverse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxGainNormalise)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxDcShift)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxFadeIn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxFadeInOut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxRemix)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxLowPass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxHighPass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxReverb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(SoxPitch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(SoxTempo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(SoxNoiseReduction)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(SoxSilence)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxEchos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxCompand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxFlanger)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxEqualizer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxBandPass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxSinc)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxChannelMix)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxSpeed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(SoxTremolo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The menu path beside the chain alone, and a process's first apply beside the chain plus a first touch of its
// result's bytes, from the same run and all on the clock on the wall.
void CompareMenuPath(const BenchMedians::Reporter& figures)
{
    const double chain = figures.Seconds("MenuPathChain");
    const std::string touchName = "FirstTouch/" + std::to_string(kResultBytes);
    const double touch = figures.Seconds(touchName);
    const double first = figures.Seconds("MenuPathChangeVolumeFirstOfProcess");
    if (chain > 0 && touch > 0 && first > 0)
        std::printf("change volume from the menu, first apply of a process: %.2f ms against the chain %.2f ms plus a "
                    "first touch of the result's %.1f MiB %.2f ms, its limit (medians of %zu, %zu and %zu): %.2fx the "
                    "limit, %.2fx the chain\n",
                    first * 1e3, chain * 1e3, static_cast<double>(kResultBytes) / (1 << 20), touch * 1e3,
                    figures.Repetitions("MenuPathChangeVolumeFirstOfProcess"), figures.Repetitions("MenuPathChain"),
                    figures.Repetitions(touchName), first / (chain + touch), first / chain);
    // The goal holds against the chain alone; the copy of the same bytes into the pool's blocks, the road's floor,
    // is printed beside it on the same line.
    const double firstApply = figures.Seconds("MenuPathChangeVolume");
    const double copy = figures.Seconds("CopyIntoPoolBlocks");
    if (chain > 0 && firstApply > 0 && copy > 0)
        std::printf("[%s] change volume from the menu, first apply to a document: %.2f ms against Train::Run into a "
                    "writer that keeps nothing %.2f ms (medians of %zu and %zu): %.2fx (goal <= 1.35); against a copy "
                    "of the same bytes into the pool's blocks %.2f ms (median of %zu): %.2fx\n",
                    VectorMath::CloneName(), firstApply * 1e3, chain * 1e3, figures.Repetitions("MenuPathChangeVolume"),
                    figures.Repetitions("MenuPathChain"), firstApply / chain, copy * 1e3,
                    figures.Repetitions("CopyIntoPoolBlocks"), firstApply / copy);
    // The repeat reads the result the one before it wrote; its peer reads that same result, the other chain a minute
    // that never leaves the caches (printed beside it, as it is not the same work).
    const double repeat = figures.Seconds("MenuPathChangeVolumeRepeat");
    const double peer = figures.Seconds("MenuPathChainAfterRepeat");
    if (repeat > 0 && peer > 0 && chain > 0)
        std::printf("change volume from the menu, repeat: %.2f ms against Train::Run into a writer that keeps nothing "
                    "over the result of the repeat before, as the repeat reads it, %.2f ms (medians of %zu and %zu): "
                    "%.2fx (goal <= 1.35); against the same over a minute that stays in the caches from run to run "
                    "%.2f ms: %.2fx\n",
                    repeat * 1e3, peer * 1e3, figures.Repetitions("MenuPathChangeVolumeRepeat"),
                    figures.Repetitions("MenuPathChainAfterRepeat"), repeat / peer, chain * 1e3, repeat / chain);
    const double old = figures.Seconds("MemcpyIntoOldResult");
    if (repeat > 0 && old > 0 && peer > 0)
        std::printf("change volume from the menu, repeat: %.2f ms against a copy of the result's bytes into the memory "
                    "of the result that falls off the undo list %.2f ms, its limit (medians of %zu and %zu): %.2fx the "
                    "limit; the copy alone is %.2fx the repeat's peer\n",
                    repeat * 1e3, old * 1e3, figures.Repetitions("MenuPathChangeVolumeRepeat"),
                    figures.Repetitions("MemcpyIntoOldResult"), repeat / old, old / peer);
}

// Every effect beside its sox peer from the same run (the pass filters of one section, as sox's are), on one clock for
// both (see the top), and the build of the vector routines that ran, as the figures hold for it alone: the chains
// alone, and reverb, compressor and flanger from the menu as a user applies them on the clock on the wall (sox's figure
// is its process less its bare run: one thread, so about the same on either clock).
void CompareWithSox(const BenchMedians::Reporter& figures)
{
    for (const auto& [effect, peer, command] : {std::tuple{"ChangeVolume", "SoxVol", "vol"},
                                                std::tuple{"Invert", "SoxInvert", "vol -1"},
                                                std::tuple{"Reverse", "SoxReverse", "reverse"},
                                                std::tuple{"Maximize", "SoxGainNormalise", "gain -n"},
                                                std::tuple{"Offset", "SoxDcShift", "dcshift"},
                                                std::tuple{"FadeIn", "SoxFadeIn", "fade"},
                                                std::tuple{"VolumeShape", "SoxFadeInOut", "fade"},
                                                std::tuple{"Pan", "SoxRemix", "remix"},
                                                std::tuple{"LowPass/1", "SoxLowPass", "lowpass"},
                                                std::tuple{"HighPass/1", "SoxHighPass", "highpass"},
                                                std::tuple{"Reverb", "SoxReverb", "reverb"},
                                                std::tuple{"Pitch", "SoxPitch", "pitch"},
                                                std::tuple{"TimeWarp", "SoxTempo", "tempo"},
                                                std::tuple{"NoiseReduction", "SoxNoiseReduction", "noisered"},
                                                std::tuple{"SilenceReduction", "SoxSilence", "silence"},
                                                std::tuple{"Echo", "SoxEchos", "echos"},
                                                std::tuple{"Compressor", "SoxCompand", "compand"},
                                                std::tuple{"Flanger", "SoxFlanger", "flanger"},
                                                std::tuple{"Equalizer", "SoxEqualizer", "equalizer x7"},
                                                std::tuple{"BandPass/1", "SoxBandPass", "bandpass"},
                                                std::tuple{"BandPass/5", "SoxSinc", "sinc"},
                                                std::tuple{"ChannelMixer", "SoxChannelMix", "remix"},
                                                std::tuple{"Doppler", "SoxSpeed", "speed"},
                                                std::tuple{"Dynamics", "SoxCompand", "compand"},
                                                std::tuple{"Mechanize", "SoxTremolo", "tremolo"},
                                                std::tuple{"MenuPathReverb", "SoxReverb", "reverb"},
                                                std::tuple{"MenuPathCompressor", "SoxCompand", "compand"},
                                                std::tuple{"MenuPathFlanger", "SoxFlanger", "flanger"}}) {
        const double ours = figures.Seconds(effect);
        const double theirs = figures.Seconds(peer);
        if (ours > 0 && theirs > 0)
            std::printf("[%s] %s: %.2f ms against sox's %s %.2f ms (medians of %zu and %zu): %.2fx sox's speed (goal "
                        ">= 2)\n",
                        VectorMath::CloneName(), effect, ours * 1e3, command, theirs * 1e3, figures.Repetitions(effect),
                        figures.Repetitions(peer), theirs / ours);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return BenchMedians::Main(argc, argv, [](const BenchMedians::Reporter& figures) {
        CompareMenuPath(figures);
        CompareWithSox(figures);
    });
}
