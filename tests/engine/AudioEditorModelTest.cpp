// A long seeded sequence of edits, undos and redos, checked after every step against a plain model: two
// arrays of samples, a list of cue frames and the three markers, edited the slow and obvious way.
#include "engine/AudioEditor.h"
#include "engine/Options.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace SoundFixtures;

namespace {

constexpr int kRate = 100;
// RunSequence writes this into Options.UndoLevels and Trim applies it to the model, so both sides
// drop their oldest record at the same depth.
constexpr size_t kUndoLevels = 15;

// A cue at frame c stands at (c + 0.5) / rate seconds: never on a splice boundary, so rounding in the
// seconds arithmetic cannot decide which side of a boundary it falls on.
struct Model {
    // A mono model leaves data[1] empty. With two channels both vectors must stay equally long,
    // because Total() looks at data[0] alone; edits of one channel therefore pad the other with
    // zeros.
    int channels = 2;
    std::vector<float> data[2];
    std::vector<int64_t> cues;
    int64_t start = 0, finish = 0, cursor = 0;
    // -1 selects the whole sound, 1 the first channel and 2 the second.
    int selection = -1;

    int64_t Total() const { return static_cast<int64_t>(data[0].size()); }
    bool All() const { return selection == -1 || channels == 1; }
    // Meaningful only when All() is false, since -1 also yields channel 0.
    int Selected() const { return selection == 2 ? 1 : 0; }

    // Drops cues in [from, from + length) and pulls later ones back. With cues 5, 130 and 300,
    // removing 50 frames from 100 leaves 5 and 250.
    void CueRemove(int64_t from, int64_t length)
    {
        std::vector<int64_t> kept;
        for (int64_t c : cues) {
            if (c >= from && c < from + length)
                continue;
            kept.push_back(c >= from + length ? c - length : c);
        }
        cues = kept;
    }
    // Existing cues move before the new ones are added, otherwise the added ones would be shifted
    // as well. A null list only makes room, and a length of 0 merges cues without moving any,
    // which mix and crossfade use.
    void CueInsert(const std::vector<int64_t>* other, int64_t from, int64_t length)
    {
        for (int64_t& c : cues)
            if (c >= from)
                c += length;
        if (other)
            for (int64_t c : *other)
                cues.push_back(c + from);
    }
    // Changes one channel only; the caller has to bring the other to the same length.
    void Insert(int channel, int64_t at, const std::vector<float>& values)
    {
        data[channel].insert(data[channel].begin() + at, values.begin(), values.end());
    }
    void Erase(int channel, int64_t from, int64_t to)
    {
        data[channel].erase(data[channel].begin() + from, data[channel].begin() + to);
    }
    std::vector<float> Slice(int channel, int64_t from, int64_t to) const
    {
        return std::vector<float>(data[channel].begin() + from, data[channel].begin() + to);
    }
};

// The model's clipboard. Its cues count from the start of the clip, so CueInsert can add the
// target position to them.
struct Clip {
    int channels = 1;
    std::vector<float> data[2];
    std::vector<int64_t> cues;
    int64_t Length() const { return static_cast<int64_t>(data[0].size()); }
    // The clip's stream as a sound of `channels` channels sees it; with averaged both sides become (L+R)/2.
    std::vector<float> As(int channel, int targetChannels, bool averaged) const
    {
        // A mono clip gives its one stream to whichever channel asks.
        if (channels == 1)
            return data[0];
        if (targetChannels == 1 || averaged) {
            std::vector<float> mono(data[0].size());
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] = (data[0][i] + data[1][i]) * 0.5f;
            return mono;
        }
        return data[channel];
    }
};

// Runs one random operation at a time on the real sound and on the model, then compares the two.
// Step picks the operation, the Model... methods carry it out the slow way, Record keeps the state
// from before it, and Check compares everything and stores the state the next step starts from.
// Begin must be called once before the first Step.
class ModelRun {
public:
    ModelRun(int channels, uint32_t seed) : sound(0.0, kRate, channels, AudioEditor::StorageMemory), random(seed)
    {
        model.channels = channels;
        // Three separate pieces put splices at frames 120 and 210 of 360 from the start, and the
        // cues below lie one in each piece.
        AppendTagged(sound, {{120, 0}, {90, 1000}, {150, 2000}});
        for (int c = 0; c < channels; ++c)
            model.data[c] = Join({Tagged(c, 120, 0), Tagged(c, 90, 1000), Tagged(c, 150, 2000)});
        for (int64_t c : {5, 130, 300}) {
            AddCue(sound, (c + 0.5) / kRate);
            model.cues.push_back(c);
        }
        model.finish = model.Total();
        // The clipboard is shared between runs, so it is emptied to agree with the fresh, empty
        // clip of the model.
        ClipboardSound().CopyFrom(AudioEditor());
    }

    // An ASSERT that fails here returns from Step before Check runs; RunSequence notices the
    // failure and stops.
    void Step(int index)
    {
        const int64_t total = model.Total();
        // Of the 17 equally likely outcomes three change the selection and two undo; each other
        // operation has one.
        switch (Pick(17)) {
        case 0:
        case 1:
        case 2: {
            int64_t a = Pick(total + 1), b = Pick(total + 1);
            if (a > b)
                std::swap(a, b);
            // The repeated -1 makes half of the stereo selections cover both channels. Mono uses
            // -1 only and draws no random number for it.
            int selection = model.channels == 2 ? std::array{-1, -1, 1, 2}[Pick(4)] : -1;
            const int64_t cursor = Pick(total + 1);
            Log("select", a, b, selection, cursor);
            sound.SetStart(a);
            sound.SetFinish(b);
            sound.SetChannelSelection(selection);
            sound.SetCursorPosition(cursor);
            model.start = a;
            model.finish = b;
            model.selection = selection;
            model.cursor = cursor;
            break;
        }
        case 3:
            Log("copy");
            sound.Copy();
            ModelCopy();
            break;
        case 4:
            Log("cut");
            // The model copies first, because ModelDelete collapses the very selection ModelCopy
            // reads. An undo record is expected even when the selection is empty, as for delete
            // and trim.
            sound.Cut(true);
            ModelCopy();
            Record();
            ModelDelete();
            break;
        case 5: {
            const int64_t position = Pick(total + 1);
            Log("paste", position);
            const bool pasted = sound.Paste(position, true);
            ASSERT_EQ(pasted, clip.Length() > 0);
            if (pasted) {
                Record();
                ModelPaste(position, clip, true);
            }
            break;
        }
        case 6:
            Log("delete");
            sound.Delete(true);
            Record();
            ModelDelete();
            break;
        case 7:
            Log("trim");
            sound.Trim(true);
            Record();
            ModelTrim();
            break;
        case 8: {
            const int64_t frames = Pick(40);
            Log("insert silence", frames);
            sound.InsertSilence(frames, true);
            // Inserting 0 frames must leave no undo record, so the model records nothing either.
            if (frames > 0) {
                Record();
                ModelInsertSilence(frames);
            }
            break;
        }
        case 9:
            Log("replace");
            ASSERT_EQ(sound.Replace(true), clip.Length() > 0);
            if (clip.Length() > 0) {
                Record();
                ModelReplace();
            }
            break;
        case 10:
            Log("overwrite");
            ASSERT_EQ(sound.Overwrite(true), clip.Length() > 0);
            if (clip.Length() > 0) {
                Record();
                // Overwrite is a replace whose selection is as long as the clip but stops at the
                // end of the sound. With 360 frames, start 350 and a clip of 30, frames 350 to 359
                // are replaced and the sound grows to 380.
                model.finish = std::min(model.start + clip.Length(), model.Total());
                ModelReplace();
            }
            break;
        case 11:
            Log("mute");
            sound.Mute(true);
            if (model.finish > model.start) {
                Record();
                for (int c = 0; c < model.channels; ++c)
                    if (model.All() || c == model.Selected())
                        std::fill(model.data[c].begin() + model.start, model.data[c].begin() + model.finish, 0.0f);
            }
            break;
        case 12: {
            const int64_t position = Pick(total + 1);
            Log("mix", position);
            sound.Mix(position, 1.0, true);
            if (clip.Length() > 0) {
                Record();
                ModelMix(position);
            }
            break;
        }
        case 13: {
            // At least one frame, at most 30. The sound takes the overlap in seconds, the model in
            // frames.
            const int64_t frames = 1 + Pick(30);
            const bool atFinish = Pick(2) == 1;
            Log("crossfade", frames, atFinish);
            sound.Crossfade(static_cast<double>(frames) / kRate, 0, 0, atFinish);
            if (clip.Length() > 0) {
                Record();
                ModelCrossfade(frames, atFinish);
            }
            break;
        }
        case 14:
        case 15:
            Log("undo");
            sound.Undo();
            if (!undo.empty()) {
                // What goes to redo is the model as it stands now, including selection changes
                // made since the edit, so a later redo brings those back. With nothing to undo the
                // call on the sound must change nothing.
                redo.push_front(model);
                model = undo.front();
                undo.pop_front();
            }
            break;
        case 16:
            Log("redo");
            sound.Redo();
            if (!redo.empty()) {
                undo.push_front(model);
                model = redo.front();
                redo.pop_front();
                // Undo and redo only move records between the two lists and Record empties redo,
                // so together they hold no more than kUndoLevels and this drops nothing.
                Trim();
            }
            break;
        }
        Check(index);
    }

    // One line per operation with its arguments, printed on failure so that the sequence can be
    // followed by hand.
    std::string history;

private:
    static std::vector<float> Tagged(int channel, int64_t frames, float tag)
    {
        std::vector<float> values;
        for (int64_t i = 0; i < frames; ++i)
            values.push_back(channel == 0 ? Left(tag, i) : Right(tag, i));
        return values;
    }
    static std::vector<float> Join(std::vector<std::vector<float>> parts)
    {
        std::vector<float> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    // Uniform in 0 to n - 1. For n of 1 or less it returns 0 without using up a random number,
    // which covers an empty sound.
    int64_t Pick(int64_t n) { return n <= 1 ? 0 : std::uniform_int_distribution<int64_t>(0, n - 1)(random); }

    template <class... Args> void Log(const char* op, Args... args)
    {
        std::ostringstream line;
        line << op;
        ((line << ' ' << args), ...);
        history += line.str() + "\n";
    }

    // Pushes `before`, not the current model, so it may be called before or after the model is
    // edited. Like any new edit it makes redo impossible.
    void Record()
    {
        undo.push_front(before);
        redo.clear();
        Trim();
    }
    void Trim()
    {
        while (undo.size() > kUndoLevels)
            undo.pop_back();
    }

    // ---- the model's edits ----

    void ModelCopy()
    {
        clip = Clip();
        // A selection of one channel of a stereo sound gives a mono clip.
        clip.channels = model.All() ? model.channels : 1;
        for (int c = 0; c < clip.channels; ++c)
            clip.data[c] = model.Slice(model.All() ? c : model.Selected(), model.start, model.finish);
        // Cues are taken by trimming a copy of the model, tail first: removing the head shifts
        // positions and would make model.finish wrong. With a selection of 100 to 200, a cue at
        // 130 becomes 30. The channel selection does not matter for them.
        Model trimmed = model;
        trimmed.CueRemove(model.finish, model.Total() - model.finish);
        trimmed.CueRemove(0, model.start);
        clip.cues = trimmed.cues;
    }

    // Closes the gap in one channel and adds as many zeros at its end, so the length of the sound
    // stays the same and cues and markers need no change.
    void DeleteChannel(int64_t from, int64_t to, int channel)
    {
        to = std::min(to, model.Total());
        if (to <= from)
            return;
        model.Erase(channel, from, to);
        model.data[channel].resize(model.data[channel].size() + (to - from), 0.0f);
    }

    void ModelDelete()
    {
        if (!model.All()) {
            DeleteChannel(model.start, model.finish, model.Selected());
            return;
        }
        const int64_t length = model.finish - model.start;
        for (int c = 0; c < model.channels; ++c)
            model.Erase(c, model.start, model.finish);
        model.CueRemove(model.start, length);
        // A cursor strictly inside goes to the start, one at or after the finish moves back by the
        // length. Deleting 100 to 150 takes 120 to 100, 150 to 100 and 200 to 150.
        if (model.cursor > model.start && model.cursor < model.finish)
            model.cursor = model.start;
        else if (model.cursor >= model.finish)
            model.cursor -= length;
        model.finish = model.start;
    }

    void ModelTrim()
    {
        // Trimming one channel cannot shorten the sound, so what lies outside the selection is
        // silenced instead.
        if (!model.All()) {
            auto& data = model.data[model.Selected()];
            std::fill(data.begin(), data.begin() + model.start, 0.0f);
            std::fill(data.begin() + model.finish, data.end(), 0.0f);
            return;
        }
        model.CueRemove(model.finish, model.Total() - model.finish);
        model.CueRemove(0, model.start);
        for (int c = 0; c < model.channels; ++c)
            model.data[c] = model.Slice(c, model.start, model.finish);
        // Must come before start is set to 0. A cursor outside [start, finish) goes to the
        // beginning, any other keeps its place in the kept part.
        model.cursor = model.cursor < model.start || model.cursor >= model.finish ? 0 : model.cursor - model.start;
        model.finish -= model.start;
        model.start = 0;
    }

    void ModelPaste(int64_t position, const Clip& source, bool withCues)
    {
        const int64_t length = source.Length();
        if (model.All()) {
            for (int c = 0; c < model.channels; ++c)
                model.Insert(c, position, source.As(c, model.channels, false));
            model.start = position;
            model.finish = position + length;
            model.CueInsert(withCues ? &source.cues : nullptr, position, length);
            // A cursor exactly at the position stays, whereas CueInsert moves a cue there.
            if (model.cursor > position)
                model.cursor += length;
        } else {
            const int selected = model.Selected();
            // A stereo clip gives the side that matches the selected channel, not the average.
            // Cues and cursor stay where they are, since the other channel does not move.
            model.Insert(selected, position, source.As(selected, 2, false));
            auto& other = model.data[1 - selected];
            other.resize(other.size() + length, 0.0f);
            model.start = position;
            model.finish = position + length;
        }
    }

    void ModelInsertSilence(int64_t frames)
    {
        const std::vector<float> zeros(frames, 0.0f);
        if (model.All()) {
            for (int c = 0; c < model.channels; ++c)
                model.Insert(c, model.start, zeros);
            model.CueInsert(nullptr, model.start, frames);
            if (model.cursor > model.start)
                model.cursor += frames;
        } else {
            model.Insert(model.Selected(), model.start, zeros);
            auto& other = model.data[1 - model.Selected()];
            other.resize(other.size() + frames, 0.0f);
        }
        model.finish = model.start + frames;
    }

    void ModelReplace()
    {
        // Taken before ModelDelete, which sets finish to start when all channels are selected.
        const int64_t m = model.finish - model.start;
        ModelDelete();
        ModelPaste(model.start, clip, true);
        if (!model.All()) {
            // Deleting and pasting in one channel leaves zeros at the end of both, and the part
            // they share is cut off. With 360 frames, 50 selected and a clip of 30, the paste
            // gives 390 and the cut 360; a clip of 80 gives 440, then 390.
            const int64_t cut = std::min(clip.Length(), m);
            for (int c = 0; c < 2; ++c)
                model.data[c].resize(model.data[c].size() - cut);
            model.finish = std::min(model.finish, model.Total());
        }
    }

    // The clip's stream adapted to the sound, for mix and crossfade chains: averaged into one channel of a
    // stereo sound when only one channel is selected.
    std::vector<float> Stream(int channel) const
    {
        return clip.As(channel, model.channels, !model.All() && clip.channels == model.channels);
    }
    bool Enabled(int channel) const { return model.All() || channel == model.Selected(); }

    void ModelMix(int64_t position)
    {
        const int64_t n = clip.Length();
        // Read once before the loop: the first pass may lengthen data[0], and the second channel
        // would then see a wrong end.
        const int64_t total = model.Total();
        for (int c = 0; c < model.channels; ++c) {
            const std::vector<float> mix = Stream(c);
            std::vector<float> out(n);
            // Over the sound the clip is added, past its end it stands alone. At 350 of 360 frames
            // a clip of 30 sums 10 frames and appends 20. A channel that is not selected keeps its
            // samples and gets zeros past the end.
            for (int64_t i = 0; i < n; ++i) {
                if (position + i < total)
                    out[i] = model.data[c][position + i] + (Enabled(c) ? mix[i] : 0.0f);
                else
                    out[i] = Enabled(c) ? mix[i] : 0.0f;
            }
            model.Erase(c, position, std::min(position + n, total));
            model.Insert(c, position, out);
        }
        model.start = position;
        model.finish = position + n;
        if (model.All())
            model.CueInsert(&clip.cues, position, 0);
    }

    // Overlaps n frames of the clip with the sound as a plain sum, then pastes the rest of the
    // clip next to it. With selection 100 to 200, a clip of 50 and n = 20: at the finish the
    // clip's first 20 go over 180 to 199 and 30 follow at 200; at the start its last 20 go over
    // 100 to 119 and 30 are pasted at 100, pushing the blend to 130.
    void ModelCrossfade(int64_t n, bool atFinish)
    {
        const int64_t clipLength = clip.Length();
        const int64_t s = model.start, f = model.finish;
        int64_t docFrom, clipFrom, length;
        if (atFinish) {
            // The overlap may reach back before the selection's start, down to frame 0.
            docFrom = std::max<int64_t>(0, f - n);
            clipFrom = 0;
            length = std::min(f - docFrom, clipLength);
        } else {
            docFrom = s;
            clipFrom = std::max<int64_t>(0, clipLength - n);
            length = std::min(f - s, clipLength - clipFrom);
        }
        const int64_t at = atFinish ? f - length : s;
        for (int c = 0; c < model.channels; ++c) {
            const std::vector<float> in = Stream(c);
            std::vector<float> out(length);
            for (int64_t i = 0; i < length; ++i)
                out[i] = Enabled(c) ? in[clipFrom + i] + model.data[c][docFrom + i] : model.data[c][docFrom + i];
            std::copy(out.begin(), out.end(), model.data[c].begin() + at);
        }
        Clip rest = clip;
        rest.cues.clear();
        const int64_t k = std::min(n, clipLength);
        for (int c = 0; c < rest.channels; ++c)
            rest.data[c] = atFinish ? std::vector<float>(clip.data[c].begin() + k, clip.data[c].end())
                                    : std::vector<float>(clip.data[c].begin(), clip.data[c].end() - k);
        // The overlap is written before this paste, because the paste moves the frames after it.
        // The clip may be used up entirely by the overlap, and then nothing is pasted.
        const int64_t pasteAt = atFinish ? f : s;
        if (rest.Length() > 0)
            ModelPaste(pasteAt, rest, false);
        // Replaces the markers ModelPaste left around the pasted part alone, so that the selection
        // covers the overlap too.
        model.start = at;
        model.finish = std::min(at + clipLength, model.Total());
        if (model.All()) {
            model.CueInsert(&clip.cues, at, 0);
            // A selection shorter than the overlap loses part of the clip, so a cue may land past
            // the end. With 360 frames, start 350, a clip of 50 and n = 20, the total becomes 390,
            // and a clip cue at 45 would be at 395.
            std::erase_if(model.cues, [this](int64_t c) { return c >= model.Total(); });
        }
    }

    void Check(int index)
    {
        ASSERT_EQ(sound.TotalLength(), model.Total()) << "after step " << index;
        const std::vector<float> frames = ReadAll(sound);
        for (int c = 0; c < model.channels; ++c) {
            std::vector<float> channel;
            for (size_t i = c; i < frames.size(); i += model.channels)
                channel.push_back(frames[i]);
            ASSERT_EQ(channel, model.data[c]) << "channel " << c << " after step " << index;
        }
        ASSERT_EQ(sound.GetStart(), model.start) << "after step " << index;
        ASSERT_EQ(sound.GetFinish(), model.finish) << "after step " << index;
        ASSERT_EQ(sound.GetCursor(), model.cursor) << "after step " << index;
        ASSERT_EQ(sound.GetChannelSelection(), model.selection) << "after step " << index;
        std::vector<double> actual = CuePositions(sound);
        std::vector<int64_t> expected = model.cues;
        // Only the set of cues is compared; the order in which either side lists them is left
        // open.
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        auto describe = [&] {
            std::ostringstream text;
            text << "sound cues (frames):";
            for (double a : actual)
                text << ' ' << a * kRate - 0.5;
            text << "; model:";
            for (int64_t e : expected)
                text << ' ' << e;
            return text.str();
        };
        ASSERT_EQ(actual.size(), expected.size()) << "cues after step " << index << ": " << describe();
        // The tolerance is far below a frame of 0.01 s, so it absorbs rounding but no shift by a
        // frame.
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_NEAR(actual[i], (expected[i] + 0.5) / kRate, 1e-7) << "cue " << i << " after step " << index;
        ASSERT_EQ(sound.UndoCount(), undo.size()) << "after step " << index;
        ASSERT_EQ(sound.RedoCount(), redo.size()) << "after step " << index;
        // The clipboard is compared after each step, so an edit that changes shared samples behind
        // it is caught at once.
        ASSERT_EQ(ClipboardSound().TotalLength(), clip.Length()) << "after step " << index;
        ASSERT_EQ(ClipboardSound().GetChannels(), clip.channels) << "after step " << index;
        const std::vector<float> clipFrames = ReadAll(ClipboardSound());
        for (int c = 0; c < clip.channels; ++c) {
            std::vector<float> channel;
            for (size_t i = c; i < clipFrames.size(); i += clip.channels)
                channel.push_back(clipFrames[i]);
            ASSERT_EQ(channel, clip.data[c]) << "clipboard channel " << c << " after step " << index;
        }
        // Reached only when all comparisons held. This is the state Record saves if the next step
        // is an edit.
        before = model;
    }

public:
    AudioEditor sound;
    Model model;
    Model before;
    Clip clip;
    // The newest record is at the front of both.
    std::deque<Model> undo, redo;
    std::mt19937 random;

    // Check fills `before` only after a step, so without this the first edit would record an empty
    // model.
    void Begin() { before = model; }
};

void RunSequence(int channels, uint32_t seed, int steps)
{
    Options.UndoLevels = static_cast<int>(kUndoLevels);
    ModelRun run(channels, seed);
    run.Begin();
    for (int i = 0; i < steps; ++i) {
        run.Step(i);
        // A failed ASSERT in Step or Check returns only from that function, so the loop has to
        // look for failures itself. Going on would bury the first difference under its
        // consequences.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
            FAIL() << "seed " << seed << ", steps:\n" << run.history;
        }
    }
    ClipboardSound().CopyFrom(AudioEditor());
}

} // namespace

// Twelve seeds of 600 steps each. The seed is fixed, so a failing run repeats, and the first
// failing seed ends the test.
TEST(AudioEditorModelTest, StereoEditsUndosAndRedosMatchThePlainModel)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        RunSequence(2, seed, 600);
        if (HasFailure())
            return;
    }
}

// With one channel All() is true throughout, so the whole-sound branches are the ones at work
// here.
TEST(AudioEditorModelTest, MonoEditsUndosAndRedosMatchThePlainModel)
{
    for (uint32_t seed = 101; seed <= 106; ++seed) {
        RunSequence(1, seed, 600);
        if (HasFailure())
            return;
    }
}
