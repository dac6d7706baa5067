// The editing operations of a sound: the splices, how cues and markers follow them, one-channel edits,
// chains over the selection, failures that must leave the sound as it was, and a long random sequence of
// edits, undos and redos checked against plain arrays.
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/EngineMessages.h"
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/SException.h"
#include "engine/Scan.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "engine/Transform.h"

#include "SoundFixtures.h"
#include "tests/support/RecordingMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace SoundFixtures;

namespace {

// Every test starts with an empty clipboard and default options.
class EditTest : public ::testing::Test {
protected:
    // The clipboard and Options are shared by the whole program, so what one test leaves there
    // would reach the next. Assigning from an empty AudioEditor empties the clipboard, and
    // UndoLevels is set again because some tests lower it to 0 and do not put it back.
    void SetUp() override
    {
        ClipboardSound().CopyFrom(AudioEditor());
        Options.UndoLevels = 15;
    }
    // Drops the regions a test left in the clipboard. UndoLevels is not restored here; SetUp does
    // that before the next test of this fixture.
    void TearDown() override { ClipboardSound().CopyFrom(AudioEditor()); }
};

// Takes one channel out of interleaved frames by starting at its index and stepping by the channel
// count: from {a, b, c, d} with 2 channels, channel 1 gives {b, d}.
std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int channel)
{
    std::vector<float> one;
    for (size_t i = channel; i < interleaved.size(); i += channels)
        one.push_back(interleaved[i]);
    return one;
}

// Builds the expected samples for frames from..to-1 of a tagged sound, so an empty range gives an
// empty vector. Channel 0 takes the left values and any other number the right ones.
std::vector<float> TaggedChannel(int64_t from, int64_t to, float tag, int channel)
{
    std::vector<float> values;
    for (int64_t i = from; i < to; ++i)
        values.push_back(channel == 0 ? Left(tag, i) : Right(tag, i));
    return values;
}

// Puts the parts one after another in the given order. The tests use it to write the result of a
// splice as the pieces that should follow each other, for comparison with what ReadAll returns.
std::vector<float> Join(std::vector<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The count must not be negative, because the cast to size_t would turn it into a huge length.
std::vector<float> Zeros(int64_t n)
{
    return std::vector<float>(static_cast<size_t>(n), 0.0f);
}

// A stage that fails with a status after delivering some frames: a failure in the middle of a chain.
class FailingStage : public Sfx::Transform {
public:
    // The status is given as a positive code and leaves Read negated. A status of 0 with a high
    // limit makes the stage a plain pass-through, which the test of a partly read selection uses.
    explicit FailingStage(int status, int64_t after) : status(status), after(after) {}
    int Read(float* frames, int count) override
    {
        const int n = source ? source->Read(frames, count) : 0;
        // The end of the source (0) and its own errors (negative) go on unchanged and are not
        // counted as delivered frames.
        if (n <= 0)
            return n;
        delivered += n;
        // The block that crosses the limit is refused as a whole, although its frames are already
        // in the buffer. With a limit of 9000, a block that takes the count from 8192 to 12288
        // returns the error, while the blocks before it have already reached the later stages.
        return delivered > after ? -status : n;
    }
    // Not constant, so that a test can turn the same stage from a read error into a cancel between
    // two runs.
    int status;
    int64_t after;
    // Counts across calls, and nothing in this class sets it back. A test that runs the chain
    // twice must zero it by hand besides rewinding the train, or the second run would fail on its
    // first block.
    int64_t delivered = 0;
};

// Divides by zero once more than `after` frames went through it: a processor fault inside the chain's run.
class FaultingStage : public Sfx::Transform {
public:
    // Works like FailingStage, but where that one returns a negative status, this one raises a
    // fault, so the chain has to turn the fault into something its caller can handle.
    explicit FaultingStage(int64_t after) : after(after) {}
    int Read(float* frames, int count) override
    {
        const int n = source ? source->Read(frames, count) : 0;
        delivered += n;
        if (delivered > after) {
            volatile int zero = 0; // unknown to the compiler, so a real division is made
            volatile int quotient = n / zero;
            (void)quotient;
        }
        return n;
    }
    int64_t after;
    // Must be zeroed by hand before a second run, like the counter of FailingStage.
    int64_t delivered = 0;
};

// Doubles the length of its source by repeating each frame: a chain whose output is longer.
class StretchStage : public Sfx::Transform {
public:
    // A factor above 1 lengthens the sound and one below 1 shortens it by skipping frames, so the
    // same stage serves the tests for both growing and shrinking output.
    explicit StretchStage(double factor) : factor(factor) {}
    int Read(float* frames, int count) override
    {
        // The source is asked for the input that fills the caller's buffer: for 100 output frames,
        // 50 at factor 2 and 200 at factor 0.5.
        const int wanted = std::max(1, static_cast<int>(count / factor));
        std::vector<float> in(static_cast<size_t>(wanted * channels));
        const int n = source ? source->Read(in.data(), wanted) : 0;
        if (n <= 0)
            return n;
        // Worked out from the frames really read, so a short last block gives a short output: 20
        // frames in are 40 out at factor 2 and 10 at factor 0.5.
        const int out = static_cast<int>(n * factor);
        // Output frame i comes from input frame i / factor, rounded down. At factor 2, outputs 0
        // and 1 both repeat input 0; at factor 0.5, outputs 0 and 1 are inputs 0 and 2. All
        // channels of a frame move together.
        for (int i = 0; i < out; ++i)
            for (int c = 0; c < channels; ++c)
                frames[i * channels + c] = in[static_cast<int>(i / factor) * channels + c];
        return out;
    }
    double factor;
};

} // namespace

// At 100 Hz the selection 100..200 covers 1.0 to 2.0 s. The cue at 0.5 s stays, the one at 1.5 s
// goes with the deleted part, and the one at 3.0 s moves back by one second to 2.0. The cursor
// moves from 500 to 400 for the same reason.
TEST_F(EditTest, DeleteMovesCuesAndMarkers)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{1000, 0}});
    AddCue(sound, 0.5);
    AddCue(sound, 1.5);
    AddCue(sound, 3.0);
    sound.SetStart(100);
    sound.SetFinish(200);
    sound.SetCursorPosition(500);
    // The argument asks for an undo record; the tests that pass false expect none to be added.
    sound.Delete(true);
    EXPECT_EQ(sound.TotalLength(), 900);
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.5, 2.0}));
    EXPECT_EQ(sound.GetStart(), 100);
    // The selection collapses to the point of the cut instead of covering the material that moved
    // into its place.
    EXPECT_EQ(sound.GetFinish(), 100);
    EXPECT_EQ(sound.GetCursor(), 400);
    EXPECT_EQ(ReadAll(sound), Join({TaggedChannel(0, 100, 0, 0), TaggedChannel(200, 1000, 0, 0)}));
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Delete));
    EXPECT_TRUE(sound.IsModified());
}

// A sound has one length for both channels, so a one-channel delete cannot shorten it. The
// selected channel moves up by the 100 deleted frames and is filled with silence at its end, and
// the selection stays as it was.
TEST_F(EditTest, DeleteInOneChannelShiftsOnlyThatChannel)
{
    for (int selection : {1, 2}) {
        AudioEditor sound;
        // The second piece starts at frame 600, after the deleted range, so the frames that move
        // up have to cross the boundary between two links.
        MakeSound(sound, 2, 100, {{600, 0}, {400, 10000}});
        sound.SetStart(100);
        sound.SetFinish(200);
        sound.SetChannelSelection(selection);
        const std::vector<float> before = ReadAll(sound);
        sound.Delete(false);
        EXPECT_EQ(sound.TotalLength(), 1000);
        EXPECT_EQ(sound.GetStart(), 100);
        EXPECT_EQ(sound.GetFinish(), 200);
        const std::vector<float> after = ReadAll(sound);
        // Channel selections count from 1 (1 is left, 2 is right, -1 is both), while channel
        // indexes count from 0. With two channels, 1 - selected is then the channel that must not
        // change.
        const int selected = selection - 1;
        const std::vector<float> was = Channel(before, 2, selected);
        std::vector<float> expected(was.begin(), was.begin() + 100);
        expected.insert(expected.end(), was.begin() + 200, was.end());
        // Fills the channel back up to 1000 frames: 900 are left after the delete, and the last
        // 100 must be silent.
        expected.resize(1000, 0.0f);
        EXPECT_EQ(Channel(after, 2, selected), expected) << selection;
        EXPECT_EQ(Channel(after, 2, 1 - selected), Channel(before, 2, 1 - selected)) << selection;
    }
}

// Cut deletes the selection and names the undo record after itself. When no record was asked for,
// the newest record belongs to an earlier operation and must keep its name.
TEST_F(EditTest, CutRenamesOnlyTheRecordItPushed)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    sound.SetStart(10);
    sound.SetFinish(30);
    sound.Cut(true);
    ASSERT_EQ(sound.UndoCount(), 1u);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Cut));
    EXPECT_EQ(ClipboardSound().TotalLength(), 20);
    const std::vector<float> all = TaggedFrames(30, 2, 0);
    // Frame 10 starts at sample 20, since each stereo frame is two interleaved samples.
    EXPECT_EQ(ReadAll(ClipboardSound()), std::vector<float>(all.begin() + 20, all.end()));

    // Puts a record with a known name on top, so that a rename by the following Cut(false) would
    // show.
    sound.PushUndo("older");
    sound.SetStart(0);
    sound.SetFinish(5);
    sound.Cut(false);
    EXPECT_STREQ(sound.GetUndoName(0), "older");
    // 100 frames less the 20 of the first cut and the 5 of the second.
    EXPECT_EQ(sound.TotalLength(), 75);
}

TEST_F(EditTest, CopyOfOneChannelIsMonoAndCopyHoldsTheRecording)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    sound.SetFileName("/x.wav");
    sound.SetStart(10);
    sound.SetFinish(20);
    sound.SetChannelSelection(2);
    sound.Copy();
    AudioEditor& clip = ClipboardSound();
    EXPECT_EQ(clip.GetChannels(), 1);
    // The copy has a single channel left, so the selection of channel 2 must not travel along; it
    // would name a channel the clipboard does not have.
    EXPECT_EQ(clip.GetChannelSelection(), -1);
    EXPECT_EQ(clip.GetFileName(), "");
    // The last argument picks the right channel: the mono copy holds the samples of the selected
    // channel, not a mix of both.
    EXPECT_EQ(ReadAll(clip), TaggedChannel(10, 20, 0, 1));

    RegionRef recording = Tagged(5, 2, 7000);
    // Lays five recorded frames over the sound from frame 12, covering frames 12 to 16. The links
    // of the sound stay as they are, so the copy has to put the recording in by itself.
    sound.SetRecordRegion(recording.Get(), 12);
    sound.SetChannelSelection(-1);
    sound.Copy();
    const std::vector<float> copied = ReadAll(clip);
    ASSERT_EQ(copied.size(), 20u);
    // Sample 2k of the copy is the left sample of frame 10 + k: index 4 is frame 12, where the
    // recording begins, and index 12 is frame 16, its fifth and last frame.
    EXPECT_EQ(copied[0], Left(0, 10));
    EXPECT_EQ(copied[2], Left(0, 11));
    EXPECT_EQ(copied[4], Left(7000, 0)); // frame 12: the recording starts
    EXPECT_EQ(copied[12], Left(7000, 4));
    EXPECT_EQ(copied[14], Left(0, 17)); // after the recording, the sound again
    sound.SetRecordRegion(nullptr, 0);

    // A copy of the whole of a growing recording keeps the length it had when it was copied.
    RegionRef growing = sound.CreateStorage(0, 2, AudioEditor::StorageMemory, true);
    const std::vector<float> some = TaggedFrames(10, 2, 8000);
    // The storage was created with length 0 and now holds ten frames, so at position 90 the
    // recording reaches exactly to the end of the 100-frame sound.
    growing->Write(some.data(), 0, 10);
    sound.SetRecordRegion(growing.Get(), 90);
    sound.SetStart(0);
    sound.SetFinish(100);
    sound.Copy();
    // Grows the storage to 20 frames after the copy. A link that followed the storage instead of a
    // fixed length would now be ten frames longer.
    growing->Write(some.data(), 10, 10);
    // Adding up the links is a check apart from TotalLength: the two would disagree if one were
    // fixed at the copy and the other followed the growing storage.
    int64_t sum = 0;
    for (const auto& link : clip.GetLinks())
        sum += link.Length();
    EXPECT_EQ(clip.TotalLength(), 100);
    EXPECT_EQ(sum, 100);
    EXPECT_EQ(ReadAll(clip)[2 * 95], Left(8000, 5));
    sound.SetRecordRegion(nullptr, 0);
}

// The selection 200..400 spans the join at frame 300, so 100 frames of each piece remain.
// Everything moves back by 200 frames: the cue at 2.5 s goes to 0.5 and the cursor from 250 to 50.
// The cues at 1.0 and 5.0 s lie outside and go.
TEST_F(EditTest, TrimKeepsTheSelection)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{300, 0}, {300, 1000}});
    AddCue(sound, 1.0);
    AddCue(sound, 2.5);
    AddCue(sound, 5.0);
    sound.SetStart(200);
    sound.SetFinish(400);
    sound.SetCursorPosition(250);
    sound.Trim(true);
    EXPECT_EQ(ReadAll(sound), Join({TaggedChannel(200, 300, 0, 0), TaggedChannel(0, 100, 1000, 0)}));
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.5}));
    EXPECT_EQ(sound.GetStart(), 0);
    EXPECT_EQ(sound.GetFinish(), 200);
    EXPECT_EQ(sound.GetCursor(), 50);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Trim));

    // One channel: the other keeps everything, the selected one is silent outside the selection.
    AudioEditor stereo;
    MakeSound(stereo, 2, 100, {{100, 0}});
    stereo.SetStart(40);
    stereo.SetFinish(60);
    stereo.SetChannelSelection(1);
    stereo.Trim(false);
    const std::vector<float> after = ReadAll(stereo);
    EXPECT_EQ(Channel(after, 2, 1), TaggedChannel(0, 100, 0, 1));
    EXPECT_EQ(Channel(after, 2, 0), Join({Zeros(40), TaggedChannel(40, 60, 0, 0), Zeros(40)}));
    // Nothing moves in a one-channel trim, since the other channel keeps its full length; the
    // selection therefore stays where it was and does not go to 0.
    EXPECT_EQ(stereo.GetStart(), 40);
}

TEST_F(EditTest, PasteInsertsLinksAndMovesCuesAndCursor)
{
    AudioEditor source;
    MakeSound(source, 2, 100, {{50, 5000}});
    AddCue(source, 0.1, "clip");
    // No selection was set on the source, and the paste below is 50 frames long, so the copy takes
    // the whole sound.
    source.Copy();
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    AddCue(sound, 0.2);
    AddCue(sound, 0.8);
    sound.SetCursorPosition(90);
    // The position is in frames. The link of the sound is split at 30 and the clipboard's 50
    // frames go between the halves; material, cues and cursor after that point move by 50.
    ASSERT_TRUE(sound.Paste(30, true));
    EXPECT_EQ(sound.TotalLength(), 150);
    EXPECT_EQ(Channel(ReadAll(sound), 2, 0),
              Join({TaggedChannel(0, 30, 0, 0), TaggedChannel(0, 50, 5000, 0), TaggedChannel(30, 100, 0, 0)}));
    EXPECT_EQ(sound.GetStart(), 30);
    EXPECT_EQ(sound.GetFinish(), 80);
    EXPECT_EQ(sound.GetCursor(), 140);
    // The list is not in order of time: the cues of the sound come first and the pasted one last.
    // The cue at 0.2 s lies before the paste point of 0.3 s and stays, 0.8 becomes 1.3, and the
    // clip's own 0.1 is counted from the paste point, giving 0.4.
    const std::vector<double> cues = CuePositions(sound);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_DOUBLE_EQ(cues[0], 0.2);
    EXPECT_DOUBLE_EQ(cues[1], 1.3);
    EXPECT_DOUBLE_EQ(cues[2], 0.4);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Paste));
    // The regions are shared, not copied.
    EXPECT_EQ(sound.LinkCount(), 3u);
}

// A mono clip goes into both channels of a stereo sound alike, and a stereo clip becomes mono by
// averaging. Frame 20 is the end of the sound, so the first paste also covers appending.
TEST_F(EditTest, PasteConvertsChannels)
{
    AudioEditor mono;
    MakeSound(mono, 1, 100, {{10, 100}});
    mono.Copy();
    AudioEditor stereo;
    MakeSound(stereo, 2, 100, {{20, 0}});
    ASSERT_TRUE(stereo.Paste(20, false));
    const std::vector<float> after = ReadAll(stereo);
    EXPECT_EQ(Channel(after, 2, 0), Join({TaggedChannel(0, 20, 0, 0), TaggedChannel(0, 10, 100, 0)}));
    // The right channel expects the left values of the clip on purpose: the mono clip has just
    // that one channel, and it is used twice.
    EXPECT_EQ(Channel(after, 2, 1), Join({TaggedChannel(0, 20, 0, 1), TaggedChannel(0, 10, 100, 0)}));

    stereo.SetStart(0);
    stereo.SetFinish(4);
    stereo.Copy();
    ASSERT_TRUE(mono.Paste(0, false));
    const std::vector<float> averaged = ReadAll(mono);
    EXPECT_EQ(std::vector<float>(averaged.begin(), averaged.begin() + 4), Zeros(4)); // (L + R) / 2 of +x and -x
}

// The counterpart of the one-channel delete: the right channel grows by ten frames at position 20,
// and the left one gets ten silent frames at its end so that both are 60 long.
TEST_F(EditTest, PasteIntoOneChannelPadsTheOther)
{
    AudioEditor clip;
    MakeSound(clip, 1, 100, {{10, 900}});
    clip.Copy();
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{50, 0}});
    sound.SetChannelSelection(2);
    ASSERT_TRUE(sound.Paste(20, true));
    EXPECT_EQ(sound.TotalLength(), 60);
    const std::vector<float> after = ReadAll(sound);
    EXPECT_EQ(Channel(after, 2, 0), Join({TaggedChannel(0, 50, 0, 0), Zeros(10)}));
    EXPECT_EQ(Channel(after, 2, 1),
              Join({TaggedChannel(0, 20, 0, 1), TaggedChannel(0, 10, 900, 0), TaggedChannel(20, 50, 0, 1)}));
    EXPECT_EQ(sound.GetStart(), 20);
    EXPECT_EQ(sound.GetFinish(), 30);
}

// One second at 44100 Hz becomes 22050 frames at 22050 Hz, and all positions behind frame 5000
// move by that number: the cursor goes from 10000 to 32050. The clip is silent, so its resampled
// frames can be compared with exact zeros without a tolerance.
TEST_F(EditTest, PasteAtAnotherRateResamplesThroughAChain)
{
    AudioEditor clip(1.0, 44100, 1, AudioEditor::StorageMemory);
    clip.Copy();
    AudioEditor sound;
    MakeSound(sound, 2, 22050, {{22050, 0}});
    sound.SetCursorPosition(10000);
    ASSERT_TRUE(sound.Paste(5000, true));
    EXPECT_EQ(sound.TotalLength(), 44100);
    EXPECT_EQ(sound.GetStart(), 5000);
    EXPECT_EQ(sound.GetFinish(), 27050);
    EXPECT_EQ(sound.GetCursor(), 32050);
    const std::vector<float> after = ReadAll(sound);
    // Index 2 * n is the left sample of frame n. The three samples lie just before the paste,
    // inside it and directly after it, so a splice that is one frame off would show.
    EXPECT_EQ(after[2 * 4999], Left(0, 4999));
    EXPECT_EQ(after[2 * 6000], 0.0f);
    EXPECT_EQ(after[2 * 27050], Left(0, 5000));
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Paste));

    // Into one channel: the other channel goes on unchanged and is padded at the end.
    AudioEditor one;
    MakeSound(one, 2, 22050, {{1000, 0}});
    one.SetChannelSelection(1);
    ASSERT_TRUE(one.Paste(100, false));
    EXPECT_EQ(one.TotalLength(), 1000 + 22050);
    const std::vector<float> stereo = ReadAll(one);
    EXPECT_EQ(Channel(stereo, 2, 1), Join({TaggedChannel(0, 1000, 0, 1), Zeros(22050)}));
    const std::vector<float> left = Channel(stereo, 2, 0);
    // The left channel is checked in its three parts: 100 old frames, 22050 silent ones up to
    // frame 22150, then the remaining 900 old frames.
    EXPECT_EQ(std::vector<float>(left.begin(), left.begin() + 100), TaggedChannel(0, 100, 0, 0));
    EXPECT_EQ(std::vector<float>(left.begin() + 100, left.begin() + 22150), Zeros(22050));
    EXPECT_EQ(std::vector<float>(left.begin() + 22150, left.end()), TaggedChannel(100, 1000, 0, 0));
}

// A paste at another rate has to run a chain with a progress, so it can be cancelled halfway. The
// undo record asked for must not be left behind, or the user could undo an edit that never
// happened.
TEST_F(EditTest, ACancelledPasteAtAnotherRateChangesNothing)
{
    AudioEditor clip(1.0, 44100, 2, AudioEditor::StorageMemory);
    clip.Copy();
    AudioEditor sound;
    MakeSound(sound, 2, 8000, {{800, 0}});
    HeadlessProgressFactory cancelling;
    // With no updates allowed, the paste is cancelled as soon as the progress is asked.
    cancelling.cancelAfterUpdates = 0;
    SetProgressFactory(&cancelling);
    SxTest::RecordingMessages messages;
    EXPECT_FALSE(sound.Paste(10, true));
    // The factory is a local object, so the global pointer to it has to be cleared before the test
    // ends.
    SetProgressFactory(nullptr);
    EXPECT_EQ(sound.TotalLength(), 800);
    EXPECT_FALSE(sound.CanUndo());
    EXPECT_TRUE(messages.errors.empty()); // a cancel is silent
}

// Replace deletes the selection before it pastes; when the paste at another rate is cancelled and no undo record
// was kept (none asked for, or no undo levels), the deleted selection must come back all the same.
TEST_F(EditTest, ACancelledReplaceWithoutAnUndoRecordKeepsTheSelection)
{
    AudioEditor clip(0.5, 44100, 2, AudioEditor::StorageMemory);
    clip.Copy();
    struct Case {
        bool overwrite;
        bool undo;
        int levels;
    };
    // The first case of each operation asks for no record; the second asks for one but allows no
    // levels. In all four, the old links cannot come back from the undo list and have to be kept
    // by other means.
    for (const Case& c : {Case{false, false, 15}, Case{false, true, 0}, Case{true, false, 15}, Case{true, true, 0}}) {
        Options.UndoLevels = c.levels;
        AudioEditor sound;
        // The selection 100..400 crosses the join at frame 300, so putting it back has to restore
        // parts of two links.
        MakeSound(sound, 2, 8000, {{300, 0}, {500, 1000}});
        // 0.05 s at 8000 Hz is frame 400, exactly where the selection ends, so a delete that was
        // not taken back completely would show in the cue as well.
        AddCue(sound, 0.05);
        sound.SetStart(100);
        sound.SetFinish(400);
        HeadlessProgressFactory cancelling;
        cancelling.cancelAfterUpdates = 0;
        SetProgressFactory(&cancelling);
        SxTest::RecordingMessages messages;
        // The half-second clip is 4000 frames at 8000 Hz, far more than the 700 that follow the
        // start; an overwrite therefore first removes everything from frame 100 to the end.
        const bool replaced = c.overwrite ? sound.Overwrite(c.undo) : sound.Replace(c.undo);
        SetProgressFactory(nullptr);
        const std::string where = std::string(c.overwrite ? "overwrite" : "replace") + (c.undo ? " undo" : "");
        EXPECT_FALSE(replaced) << where;
        EXPECT_EQ(sound.TotalLength(), 800) << where;
        EXPECT_EQ(ReadAll(sound), Join({TaggedFrames(300, 2, 0), TaggedFrames(500, 2, 1000)})) << where;
        EXPECT_EQ(sound.GetStart(), 100) << where;
        EXPECT_EQ(sound.GetFinish(), 400) << where;
        EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.05})) << where;
        EXPECT_FALSE(sound.CanUndo()) << where;
    }
}

// SetUp has already emptied the clipboard. Mix and Crossfade return nothing, so the missing undo
// record and the unchanged length are what shows that they did nothing.
TEST_F(EditTest, EmptyClipboardChangesNothing)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    EXPECT_FALSE(sound.Paste(10, true));
    EXPECT_FALSE(sound.Replace(true));
    EXPECT_FALSE(sound.Overwrite(true));
    sound.Mix(0, 1.0, true);
    sound.Crossfade(0.1, 1, 1, true);
    EXPECT_FALSE(sound.CanUndo());
    EXPECT_EQ(sound.TotalLength(), 100);
    // Inserting no frames counts as no edit, even though a record is asked for.
    sound.InsertSilence(0, true);
    EXPECT_FALSE(sound.CanUndo());
}

// Ten frames go and thirty come, so what follows moves by 20: the cue at 0.5 s goes to 0.7, while
// the one at 0.15 s was inside the selection and is lost.
TEST_F(EditTest, ReplaceSwapsTheSelectionForTheClipboard)
{
    AudioEditor clip;
    MakeSound(clip, 2, 100, {{30, 500}});
    clip.Copy();
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    AddCue(sound, 0.15);
    AddCue(sound, 0.5);
    sound.SetStart(10);
    sound.SetFinish(20);
    ASSERT_TRUE(sound.Replace(true));
    EXPECT_EQ(sound.TotalLength(), 120);
    EXPECT_EQ(Channel(ReadAll(sound), 2, 0),
              Join({TaggedChannel(0, 10, 0, 0), TaggedChannel(0, 30, 500, 0), TaggedChannel(20, 100, 0, 0)}));
    // The delete and the paste inside must share one record, so that a single Undo brings back the
    // original 100 frames.
    EXPECT_EQ(sound.UndoCount(), 1u);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Replace));
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.7}));
    sound.Undo();
    EXPECT_EQ(sound.TotalLength(), 100);
}

// The surplus the one-channel delete and paste leave at the end is removed exactly, never more: whole
// links at the end may hold real material of both channels.
TEST_F(EditTest, ReplaceInOneChannelRemovesExactlyTheSilentSurplus)
{
    // With clip 30 and selection 10, the one-channel delete keeps the length at 100 and the paste
    // raises it to 130; both channels then end in at least ten silent frames, and removing these
    // gives 120. With 10 and 30 the length goes to 110 and back to 100, and with 20 and 20 to 120
    // and back to 100.
    for (const auto& [clipLength, selectionLength] : {std::pair<int64_t, int64_t>{30, 10}, {10, 30}, {20, 20}}) {
        AudioEditor clip;
        MakeSound(clip, 1, 100, {{clipLength, 500}});
        clip.Copy();
        AudioEditor sound;
        MakeSound(sound, 2, 100, {{60, 0}, {40, 1000}}); // one long link at the end
        sound.SetStart(10);
        sound.SetFinish(10 + selectionLength);
        sound.SetChannelSelection(1);
        ASSERT_TRUE(sound.Replace(true));
        // The right channel still needs its 100 frames, so the sound never gets shorter, and it
        // grows only by what the clip is longer than the selection.
        const int64_t expectedLength = 100 + std::max<int64_t>(0, clipLength - selectionLength);
        EXPECT_EQ(sound.TotalLength(), expectedLength) << clipLength << " " << selectionLength;
        const std::vector<float> after = ReadAll(sound);
        std::vector<float> left = Join({TaggedChannel(0, 10, 0, 0), TaggedChannel(0, clipLength, 500, 0),
                                        TaggedChannel(10 + selectionLength, 60, 0, 0), TaggedChannel(0, 40, 1000, 0)});
        // Fills the end with silence where the clip is shorter than the selection: for 10 and 30
        // the left channel has 80 frames of material and 20 silent ones.
        left.resize(static_cast<size_t>(expectedLength), 0.0f);
        std::vector<float> right = Join({TaggedChannel(0, 60, 0, 1), TaggedChannel(0, 40, 1000, 1)});
        right.resize(static_cast<size_t>(expectedLength), 0.0f);
        EXPECT_EQ(Channel(after, 2, 0), left) << clipLength << " " << selectionLength;
        EXPECT_EQ(Channel(after, 2, 1), right) << clipLength << " " << selectionLength;
    }
}

TEST_F(EditTest, OverwriteReplacesTheClipboardsDurationFromTheStart)
{
    AudioEditor clip;
    MakeSound(clip, 2, 200, {{40, 500}}); // 0.2 s = 20 frames at 100 Hz
    clip.Copy();
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    // The selection is empty: the stretch to overwrite comes from the clipboard's duration, not
    // from the selection's end.
    sound.SetStart(90);
    sound.SetFinish(90);
    ASSERT_TRUE(sound.Overwrite(true));
    // 100 frames less the 10 that were left after frame 90, plus the 20 of the clip.
    EXPECT_EQ(sound.TotalLength(), 110); // only 10 frames were left to overwrite
    EXPECT_EQ(sound.UndoCount(), 1u);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Overwrite));
    sound.Undo();
    EXPECT_EQ(ReadAll(sound), TaggedFrames(100, 2, 0));
}

TEST_F(EditTest, InsertSilenceAndMute)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    AddCue(sound, 0.5);
    sound.SetStart(20);
    sound.SetFinish(20);
    sound.SetCursorPosition(50);
    // The silence goes in at the start of the selection, which grows to cover it: 20..30. The
    // cursor and the cue, both at 0.5 s, move back by ten frames.
    sound.InsertSilence(10, true);
    EXPECT_EQ(sound.TotalLength(), 110);
    EXPECT_EQ(sound.GetFinish(), 30);
    EXPECT_EQ(sound.GetCursor(), 60);
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.6}));
    EXPECT_EQ(Channel(ReadAll(sound), 2, 1),
              Join({TaggedChannel(0, 20, 0, 1), Zeros(10), TaggedChannel(20, 100, 0, 1)}));
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::InsertSilence));

    sound.SetStart(0);
    sound.SetFinish(5);
    sound.SetChannelSelection(1);
    // Unlike an insert, muting keeps the length and moves nothing: five frames of the left channel
    // become zero and the right one keeps its values.
    sound.Mute(true);
    const std::vector<float> muted = ReadAll(sound);
    EXPECT_EQ(Channel(muted, 2, 0),
              Join({Zeros(5), TaggedChannel(5, 20, 0, 0), Zeros(10), TaggedChannel(20, 100, 0, 0)}));
    EXPECT_EQ(Channel(muted, 2, 1)[0], Right(0, 0));
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Silence));

    sound.SetChannelSelection(2);
    sound.SetStart(100);
    sound.SetFinish(100);
    sound.InsertSilence(5, false);
    EXPECT_EQ(sound.TotalLength(), 115);
    EXPECT_EQ(Channel(ReadAll(sound), 2, 0).back(), 0.0f); // the left channel is padded at the end
    // Frame 99 sits at 109 because of the ten silent frames inserted at the beginning of this
    // test; the one-channel insert into the right channel has not moved it.
    EXPECT_EQ(Channel(ReadAll(sound), 2, 0)[109], Left(0, 99));
}

// The 30-frame clip runs from 80 to 110: frames 80 to 99 are the sum of both sounds, and from 100
// on there is the clip alone. The clip's cue is counted from the mix position, so 0.05 becomes
// 0.85 s.
TEST_F(EditTest, MixPastTheEndMakesTheSoundLonger)
{
    AudioEditor clip;
    MakeSound(clip, 2, 100, {{30, 1000}});
    AddCue(clip, 0.05, "clip");
    clip.Copy();
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    sound.Mix(80, 1.0, true);
    EXPECT_EQ(sound.TotalLength(), 110);
    EXPECT_EQ(sound.GetStart(), 80);
    EXPECT_EQ(sound.GetFinish(), 110);
    const std::vector<float> left = Channel(ReadAll(sound), 2, 0);
    EXPECT_EQ(left[79], Left(0, 79));
    // An exact comparison works because the clip is mixed in at 1.0, which leaves its samples
    // unscaled.
    EXPECT_EQ(left[80], Left(0, 80) + Left(1000, 0));
    EXPECT_EQ(left[99], Left(0, 99) + Left(1000, 19));
    EXPECT_EQ(left[100], Left(1000, 20));
    ASSERT_EQ(CuePositions(sound).size(), 1u);
    EXPECT_DOUBLE_EQ(CuePositions(sound)[0], 0.85);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Mix));
}

TEST_F(EditTest, CrossfadeAtFinishAndAtTheBeginning)
{
    AudioEditor clip;
    MakeSound(clip, 1, 100, {{40, 1000}});
    clip.Copy();
    {
        AudioEditor sound;
        MakeSound(sound, 1, 100, {{100, 0}});
        // 0.1 s is an overlap of ten frames, so the result has 100 + 40 - 10 = 130. The last
        // argument chooses the end: here the last ten frames of the sound meet the first ten of
        // the clip.
        sound.Crossfade(0.1, 0, 0, true); // curve 0: no fade, the overlap is the plain sum
        EXPECT_EQ(sound.TotalLength(), 130);
        EXPECT_EQ(sound.GetStart(), 90);
        EXPECT_EQ(sound.GetFinish(), 130);
        const std::vector<float> after = ReadAll(sound);
        EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + 90), TaggedChannel(0, 90, 0, 0));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(after[90 + i], Left(0, 90 + i) + Left(1000, i));
        EXPECT_EQ(std::vector<float>(after.begin() + 100, after.end()), TaggedChannel(10, 40, 1000, 0));
        EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::Crossfade));
        sound.Undo();
        EXPECT_EQ(ReadAll(sound), TaggedChannel(0, 100, 0, 0));
    }
    {
        AudioEditor sound;
        MakeSound(sound, 1, 100, {{100, 0}});
        // At the beginning the roles are swapped: the last ten frames of the clip meet the first
        // ten of the sound. The clip comes first, so the selection is 0..40.
        sound.Crossfade(0.1, 0, 0, false);
        EXPECT_EQ(sound.TotalLength(), 130);
        EXPECT_EQ(sound.GetStart(), 0);
        EXPECT_EQ(sound.GetFinish(), 40);
        const std::vector<float> after = ReadAll(sound);
        EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + 30), TaggedChannel(0, 30, 1000, 0));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(after[30 + i], Left(1000, 30 + i) + Left(0, i));
        EXPECT_EQ(std::vector<float>(after.begin() + 40, after.end()), TaggedChannel(10, 100, 0, 0));
    }
}

// The fade is spliced in first and the rest of the clipboard pasted after it; when that paste (at another rate)
// is cancelled and no undo levels keep a record, the sound must still be as it was.
TEST_F(EditTest, ACrossfadeWhosePasteIsCancelledWithoutUndoLevelsChangesNothing)
{
    class SecondProgressCancels : public ProgressFactory {
    public:
        Sfx::Progress* NewProgress() override
        {
            // The factory keeps no pointer to the object, which passes to the code that asked for
            // it.
            auto* progress = new HeadlessProgress;
            // Lets the first progress, that of the fade, run to its end and cancels from the
            // second on. This stops the operation in the state that is hardest to take back, with
            // the fade already in the sound.
            if (++created > 1)
                progress->cancelAfterUpdates = 0;
            return progress;
        }
        int created = 0;
    };
    AudioEditor clip;
    // A rate of 200 Hz against the sound's 100 forces the paste of the rest through a chain; at
    // the same rate it would need no progress that could be cancelled.
    MakeSound(clip, 1, 200, {{400, 1000}});
    clip.Copy();
    Options.UndoLevels = 0;
    for (const bool atFinish : {true, false}) {
        AudioEditor sound;
        MakeSound(sound, 1, 100, {{100, 0}});
        SecondProgressCancels factory;
        SetProgressFactory(&factory);
        SxTest::RecordingMessages messages;
        sound.Crossfade(0.1, 0, 0, atFinish);
        SetProgressFactory(nullptr);
        // Fatal for the test when it fails, because an unchanged sound would prove nothing if the
        // cancel had come before the splice.
        ASSERT_EQ(factory.created, 2) << atFinish; // the fade ran, the paste was cancelled
        EXPECT_EQ(sound.TotalLength(), 100) << atFinish;
        EXPECT_EQ(ReadAll(sound), TaggedChannel(0, 100, 0, 0)) << atFinish;
    }
}

// The selection 20..40 becomes 40 or 10 frames. At factor 2, d is 20: the cursor goes to 90 and
// the last cue to 0.8 s. At factor 0.5, d is -10: the cursor goes to 60 and that cue to 0.5 s. The
// cue at frame 35 lies in 30..40, the part that vanishes, and is removed.
TEST_F(EditTest, ApplyTrainPutsALongerOrShorterOutputInPlaceAndMovesTheCues)
{
    for (const double factor : {2.0, 0.5}) {
        AudioEditor sound;
        MakeSound(sound, 1, 100, {{100, 0}});
        AddCue(sound, 0.1);  // before the selection
        AddCue(sound, 0.35); // in the part of the selection that vanishes when it shrinks
        AddCue(sound, 0.6);  // after the selection
        sound.SetStart(20);
        sound.SetFinish(40);
        sound.SetCursorPosition(70);
        TrainEffect train(&sound, nullptr);
        auto* stretch = new StretchStage(factor);
        ASSERT_TRUE(train.Append(stretch));
        sound.ApplyTrain(train);
        const int64_t length = static_cast<int64_t>(20 * factor);
        const int64_t d = length - 20;
        EXPECT_EQ(sound.TotalLength(), 100 + d);
        EXPECT_EQ(sound.GetFinish(), 20 + length);
        EXPECT_EQ(sound.GetCursor(), 70 + d);
        const std::vector<double> cues = CuePositions(sound);
        if (d > 0) {
            ASSERT_EQ(cues.size(), 3u);
            EXPECT_DOUBLE_EQ(cues[1], 0.35); // inside the selection: not moved
            EXPECT_DOUBLE_EQ(cues[2], 0.6 + d / 100.0);
        } else {
            ASSERT_EQ(cues.size(), 2u) << "the cue in the vanished tail goes";
            EXPECT_DOUBLE_EQ(cues[0], 0.1);
            EXPECT_DOUBLE_EQ(cues[1], 0.6 + d / 100.0);
        }
        EXPECT_FALSE(sound.CanUndo()); // no record of its own
        const std::vector<float> after = ReadAll(sound);
        EXPECT_EQ(after[19], Left(0, 19));
        // The first frame after the output is old frame 40, whatever the new length, so nothing is
        // lost or repeated at the splice.
        EXPECT_EQ(after[20 + length], Left(0, 40));
    }
}

// A batch chain over one channel delivers both channels (its last stage passes the other one through): the output
// replaces both, and the sound's length, cues and cursor follow the change of length as for a whole selection.
TEST_F(EditTest, ApplyTrainOnOneChannelReplacesBothChannelsAndMovesTheCues)
{
    for (const int selection : {1, 2}) {
        AudioEditor sound;
        MakeSound(sound, 2, 100, {{100, 0}});
        AddCue(sound, 0.1);
        AddCue(sound, 0.6);
        sound.SetStart(20);
        sound.SetFinish(40);
        sound.SetChannelSelection(selection);
        sound.SetCursorPosition(70);
        TrainEffect train(&sound, nullptr);
        // The chain has no stage that brings back the channel not selected, so both channels are
        // stretched, and both are expected in the sound.
        ASSERT_TRUE(train.Append(new StretchStage(2.0)));
        sound.ApplyTrain(train);
        EXPECT_EQ(sound.TotalLength(), 120) << selection;
        EXPECT_EQ(sound.GetFinish(), 60) << selection;
        EXPECT_EQ(sound.GetCursor(), 90) << selection;
        EXPECT_EQ(CuePositions(sound), (std::vector<double>{0.1, 0.8})) << selection;
        const std::vector<float> after = ReadAll(sound);
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float> one = Channel(after, 2, channel);
            auto original = [channel](int64_t i) { return channel == 0 ? Left(0, i) : Right(0, i); };
            EXPECT_EQ(one[19], original(19)) << selection << channel;
            // Each frame appears twice in 20..60: old frame 20 at 20 and 21, and old frame 39 at
            // 59. Old frame 40 follows at 60, in both channels.
            EXPECT_EQ(one[20], original(20)) << selection << channel;
            EXPECT_EQ(one[21], original(20)) << selection << channel;
            EXPECT_EQ(one[59], original(39)) << selection << channel;
            EXPECT_EQ(one[60], original(40)) << selection << channel;
            EXPECT_EQ(one[119], original(99)) << selection << channel;
        }
    }
}

TEST_F(EditTest, AFailureInTheMiddleOfAChainLeavesTheSoundUnchanged)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{30000, 0}});
    AddCue(sound, 1.0);
    sound.SetStart(100);
    // 24900 selected frames against a limit of 9000: the failure comes after part of the output
    // has been made and well before the end.
    sound.SetFinish(25000);
    const std::vector<float> before = ReadAll(sound);

    TrainEffect train(&sound, nullptr);
    auto* failing = new FailingStage(Serr::StatusCannotRead, 9000);
    ASSERT_TRUE(train.Append(failing));
    try {
        sound.ApplyTrain(train);
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const Serr::Exception& e) {
        // The negative result of Read arrives as an exception with the positive code again.
        EXPECT_EQ(e.code, Serr::StatusCannotRead);
    }
    EXPECT_EQ(ReadAll(sound), before);
    EXPECT_EQ(sound.GetFinish(), 25000);
    // The reader at the head and the failing stage. If the writer stayed in the train, the next
    // run would have one stage too many.
    EXPECT_EQ(train.Count(), 2); // the writer it lent went again

    SxTest::RecordingMessages messages;
    // The failed run stopped in the middle, so both the train and the counter of the stage have to
    // go back to the start before the train can be used again.
    train.Rewind();
    failing->delivered = 0;
    // ApplyEffect does not throw: it shows the error text, takes back the undo record and returns
    // false.
    EXPECT_FALSE(sound.ApplyEffect("效果", train, 0.0, 1.0, nullptr));
    EXPECT_EQ(ReadAll(sound), before);
    EXPECT_FALSE(sound.CanUndo());
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(messages.errors[0], StatusText(Serr::StatusCannotRead));

    // A cancel is silent.
    failing->status = Serr::StatusCancelled;
    failing->delivered = 0;
    train.Rewind();
    EXPECT_FALSE(sound.ApplyEffect("效果", train, 0.0, 1.0, nullptr));
    // Still the one message of the run before; the cancelled run adds none.
    EXPECT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(CuePositions(sound), (std::vector<double>{1.0}));
}

// A fault inside a stage comes back as an exception, and the writer lent to the chain goes again, both where the
// caller hears of failures (ApplyTrain) and where they are shown (an effect).
TEST_F(EditTest, AFaultInAChainStageLeavesTheSoundAndTheChainAsTheyWere)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{30000, 0}});
    sound.SetStart(100);
    sound.SetFinish(25000);
    const std::vector<float> before = ReadAll(sound);

    TrainEffect train(&sound, nullptr);
    auto* faulting = new FaultingStage(9000);
    ASSERT_TRUE(train.Append(faulting));
    // The fault is no C++ exception at first; it must have become an SException by the time it
    // leaves ApplyTrain, with the sound and the train put back on the way.
    EXPECT_THROW(sound.ApplyTrain(train), SException);
    EXPECT_EQ(ReadAll(sound), before);
    EXPECT_EQ(train.Count(), 2);

    SxTest::RecordingMessages messages;
    train.Rewind();
    faulting->delivered = 0;
    EXPECT_FALSE(sound.ApplyEffect("效果", train, 0.0, 1.0, nullptr));
    EXPECT_EQ(ReadAll(sound), before);
    EXPECT_FALSE(sound.CanUndo());
    EXPECT_EQ(train.Count(), 2);
    ASSERT_EQ(messages.errors.size(), 1u);
    // With a start position of 0, rfind can match at index 0 alone, so this tests how the message
    // begins and leaves the rest of it open.
    EXPECT_EQ(messages.errors[0].rfind("异常：整数被零除。", 0), 0u) << messages.errors[0];
}

TEST_F(EditTest, ApplyEffectRecordsUndoAndHandlesOneChannelLengthChanges)
{
    AudioEditor sound;
    MakeSound(sound, 2, 100, {{100, 0}});
    sound.SetStart(20);
    sound.SetFinish(40);
    sound.SetChannelSelection(1);
    {
        TrainEffect train(&sound, nullptr);
        ASSERT_TRUE(train.Append(new StretchStage(2.0)));
        // The last stage puts the unselected channel back from the sound itself. Its reader goes
        // to frame 100 and not just to 40, because the stretched output is 40 frames long and
        // needs right-channel frames 20..60 beside it.
        ASSERT_TRUE(train.Append(new TransformReplaceUnusedChannel(new TransformReader(&sound, 20, 100))));
        ASSERT_TRUE(sound.ApplyEffect("Stretch", train, 0.0, 0.2, nullptr));
    }
    EXPECT_STREQ(sound.GetUndoName(0), "Stretch");
    EXPECT_EQ(sound.TotalLength(), 120);
    EXPECT_EQ(sound.GetFinish(), 60);
    const std::vector<float> after = ReadAll(sound);
    // The right channel runs on without a break and is padded with 20 silent frames, because the
    // left one has grown by that much.
    EXPECT_EQ(Channel(after, 2, 1), Join({TaggedChannel(0, 100, 0, 1), Zeros(20)}));
    const std::vector<float> left = Channel(after, 2, 0);
    EXPECT_EQ(left[20], Left(0, 20));
    EXPECT_EQ(left[21], Left(0, 20));
    EXPECT_EQ(left[60], Left(0, 40));
    EXPECT_EQ(left[119], Left(0, 99));

    // Goes back to the 100 original frames, so that the shrinking case starts from the same sound.
    // The first train went out of scope before this.
    sound.Undo();
    sound.SetStart(20);
    sound.SetFinish(40);
    sound.SetChannelSelection(2);
    {
        TrainEffect train(&sound, nullptr);
        ASSERT_TRUE(train.Append(new StretchStage(0.5)));
        ASSERT_TRUE(train.Append(new TransformReplaceUnusedChannel(new TransformReader(&sound, 20, 100))));
        ASSERT_TRUE(sound.ApplyEffect("Shrink", train, 0.0, 0.2, nullptr));
    }
    // The selected channel shrinks by ten frames, but the other one keeps 100, so the length stays
    // and the selected channel is padded from frame 90.
    EXPECT_EQ(sound.TotalLength(), 100);
    EXPECT_EQ(sound.GetFinish(), 30);
    const std::vector<float> shrunk = ReadAll(sound);
    EXPECT_EQ(Channel(shrunk, 2, 0), TaggedChannel(0, 100, 0, 0));
    const std::vector<float> right = Channel(shrunk, 2, 1);
    EXPECT_EQ(right[20], Right(0, 20));
    // At factor 0.5 every second frame is kept, so output 21 is old frame 22. The output ends at
    // 30, where old frame 40 follows.
    EXPECT_EQ(right[21], Right(0, 22));
    EXPECT_EQ(right[30], Right(0, 40));
    EXPECT_EQ(right[89], Right(0, 99));
    EXPECT_EQ(right[90], 0.0f);
}

TEST_F(EditTest, ApplyEffectEndsTheReplacedRangeWhereTheSourceStopped)
{
    AudioEditor sound;
    MakeSound(sound, 1, 100, {{100, 0}});
    sound.SetStart(10);
    sound.SetFinish(90);
    TrainEffect train(&sound, nullptr);
    // Status 0 and a limit far above the 80 selected frames: the stage passes everything through.
    auto* stopping = new FailingStage(0, 1 << 30);
    ASSERT_TRUE(train.Append(stopping));
    // Read only 30 frames of the selection, as an effect that stops early would.
    train.headReader->end = 40;
    // Handing over the reader lets the effect see that reading stopped at 40. The 30 output frames
    // then replace 10..40 and the rest stays; if they had replaced the whole selection, 50 frames
    // would be lost.
    ASSERT_TRUE(sound.ApplyEffect("Partial", train, 0.0, 1.0, train.headReader));
    EXPECT_EQ(sound.TotalLength(), 100);
    EXPECT_EQ(sound.GetFinish(), 40);
    EXPECT_EQ(ReadAll(sound), TaggedChannel(0, 100, 0, 0));
}

TEST_F(EditTest, AutoTrimRemovesSilenceAroundTheSound)
{
    AudioEditor sound;
    sound.SetRate(100);
    sound.AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(50, 1)));
    AppendTagged(sound, {{100, 1}});
    sound.AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(60, 1)));
    sound.SetStart(0);
    sound.SetFinish(sound.TotalLength());
    // Where the scan puts the loud part; ten frames (0.1 s) are kept on either side of it.
    int64_t keepFrom, keepTo;
    {
        // Runs the same scan with the same level of 0.5 beforehand, so the expected cut positions
        // come from the scan and are not fixed here. The block ends this train before the sound is
        // edited.
        TrainEffect scan(&sound, nullptr);
        auto* trim = new TransformTrimSilence(0.5);
        ASSERT_TRUE(scan.Append(trim));
        ASSERT_TRUE(trim->Scan(nullptr));
        keepFrom = trim->keepFrom - 10;
        keepTo = trim->keepTo + 10;
    }
    // Checks that the scan found the loud part within ten frames of where it lies, 50 to 150;
    // otherwise the comparisons below would accept a wrong trim.
    ASSERT_GT(keepFrom, 30);
    ASSERT_LT(keepTo, 170);
    const std::vector<float> before = ReadAll(sound);
    sound.SetCursorPosition(100);
    // 3 trims both ends; the call with 1 further down trims the start alone.
    sound.AutoTrim(0.1, 0.5, 3, true);
    EXPECT_STREQ(sound.GetUndoName(0), InterfaceText(Text::AutoTrim));
    EXPECT_EQ(sound.GetStart(), 0);
    EXPECT_EQ(sound.GetCursor(), 0);
    EXPECT_EQ(sound.GetFinish(), keepTo - keepFrom);
    EXPECT_EQ(ReadAll(sound), std::vector<float>(before.begin() + keepFrom, before.begin() + keepTo));
    const std::vector<float> after = ReadAll(sound);

    // Nothing left to remove: no record.
    const size_t records = sound.UndoCount();
    sound.AutoTrim(0.1, 0.5, 3, true);
    EXPECT_EQ(sound.UndoCount(), records);
    EXPECT_EQ(ReadAll(sound), after);

    // Only the start: the end stays.
    sound.Undo();
    sound.SetStart(0);
    sound.SetFinish(sound.TotalLength());
    sound.AutoTrim(0.1, 0.5, 1, false);
    EXPECT_EQ(sound.TotalLength(), 210 - keepFrom);
}

// A burst shorter than the scan's backward block is one run found from both ends; it stays with its margin, and a
// margin smaller than the run's detection still keeps the whole run.
TEST_F(EditTest, AutoTrimKeepsAShortBurst)
{
    struct Case {
        // At 100 Hz the margins are 10, 5 and 0 frames. The results fit detection points five
        // frames inside the ten-frame burst: from 505, ten frames back is 495 and leaves five
        // silent ones, and five back is exactly the start at 500. With no margin, the burst must
        // still not be cut into.
        double keepSeconds;
        int64_t quietBefore, quietAfter; // silent frames kept around the burst
    } cases[] = {{0.1, 5, 5}, {0.05, 0, 0}, {0.0, 0, 0}};
    for (const Case& c : cases) {
        AudioEditor sound;
        sound.SetRate(100);
        sound.AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(500, 1)));
        sound.AppendLink(VirtualStorage::RegionLink(Tagged(10, 1, 1)));
        sound.AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(490, 1)));
        sound.SetStart(0);
        sound.SetFinish(sound.TotalLength());
        sound.AutoTrim(c.keepSeconds, 0.5, 3, false);
        EXPECT_EQ(ReadAll(sound), Join({Zeros(c.quietBefore), TaggedChannel(0, 10, 1, 0), Zeros(c.quietAfter)}))
            << c.keepSeconds;
        EXPECT_EQ(sound.GetFinish(), sound.TotalLength()) << c.keepSeconds;
    }
}

// A wholly quiet selection keeps its first frame and the margin, wherever it starts.
TEST_F(EditTest, AutoTrimOfAQuietSelectionDoesNotDependOnWhereItStarts)
{
    for (const int64_t start : {0, 300}) {
        AudioEditor sound;
        sound.SetRate(100);
        sound.AppendLink(VirtualStorage::RegionLink(MakeRegion<RegionSilence>(1000, 1)));
        sound.SetStart(start);
        sound.SetFinish(start + 400);
        sound.AutoTrim(0.05, 0.5, 3, false);
        // Of the 400 quiet frames, six are kept: the first one and five of margin (0.05 s). The
        // 600 frames outside the selection stay, which makes 606.
        EXPECT_EQ(sound.TotalLength(), 1000 - 400 + 6) << start;
        EXPECT_EQ(sound.GetStart(), start);
        EXPECT_EQ(sound.GetFinish(), start + 6) << start;
    }
}

TEST_F(EditTest, OneChannelDeletesDefragmentALongLinkList)
{
    AudioEditor sound;
    sound.SetChannels(2);
    sound.SetRate(100);
    // All 2100 links are two-frame windows into this one region, so the list is long while the
    // samples run on without a gap.
    const RegionRef storage = Tagged(4200, 2, 0);
    for (int i = 0; i < 2100; ++i)
        sound.AppendLink(VirtualStorage::RegionLink(storage->SubRegion(i * 2, 2)));
    const std::vector<float> before = ReadAll(sound);
    sound.SetChannelSelection(1);
    sound.SetStart(1);
    sound.SetFinish(2);
    sound.Delete(false);
    // The edit must leave one link behind; without the joining, further one-channel edits would go
    // on splitting a list that is already long.
    EXPECT_EQ(sound.LinkCount(), 1u);
    const std::vector<float> after = ReadAll(sound);
    ASSERT_EQ(after.size(), before.size());
    // Samples 2 and 3 are the left and right ones of frame 1. The left one comes from the next
    // frame, and the right one has not moved.
    EXPECT_EQ(after[2], before[4]); // left frame 1 is the former frame 2
    EXPECT_EQ(after[3], before[3]); // the right channel stays
    EXPECT_EQ(after[after.size() - 2], 0.0f);
}

// Batch processing lends the sound one progress object for many operations: chains and scans report into it
// and never release it.
TEST_F(EditTest, OperationsReportIntoTheProgressOwnerAndLeaveItAlive)
{
    // Lives on the stack, so an operation that released it would break the test. It is declared
    // before the sound and therefore outlives it.
    HeadlessProgress owner;
    AudioEditor sound(0.0, 100, 2, AudioEditor::StorageMemory);
    AppendTagged(sound, {{20000, 1}});
    sound.SetProgressOwner(&owner);
    {
        // A train with no stage added: the frames pass unchanged, and what counts is the
        // reporting.
        TrainEffect train(&sound, nullptr);
        ASSERT_TRUE(sound.ApplyEffect("Effect", train, 0.0, 200.0, nullptr));
    }
    // The caption is checked right after each operation, because the next one replaces it.
    EXPECT_EQ(owner.caption, "Effect");
    EXPECT_GT(owner.updates, 0);
    sound.AutoTrim(0.0, 0.5, 3, false);
    EXPECT_EQ(owner.caption, InterfaceText(Text::AutoTrimScan));
    AudioEditor clip;
    MakeSound(clip, 2, 50, {{100, 3}});
    clip.Copy();
    ASSERT_TRUE(sound.Paste(0, false)); // another rate: a chain
    EXPECT_EQ(owner.caption, InterfaceText(Text::Paste));
    sound.Mix(0, 0.5, false);
    EXPECT_EQ(owner.caption, InterfaceText(Text::Mix));
    // The effect, the scan, the paste and the mix each have to finish the shared progress at least
    // once.
    EXPECT_GE(owner.finishes, 4);
}
