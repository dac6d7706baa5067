/*
 * Audio stages that pull frames from a source into the caller's buffer and measure or trim them on
 * the way. The two measuring stages leave the samples as they are and add to running totals with
 * each Read, so their results are current after any block and start afresh on Rewind. The gated
 * one asks a ShortPeakLevel per side whether a sample belongs to sound or to a pause. Trimming
 * takes two steps: Scan walks the source forward and then backward to set keepFrom and keepTo, and
 * later Reads skip and stop by them.
 */
#include "engine/Scan.h"

#include <algorithm>
#include <cmath>

// ---- TransformScanLevels ----

int TransformScanLevels::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    const int ch = channels;
    const bool stereo = ch > 1;
    for (int i = 0; i < n; ++i) {
        const float* frame = frames + static_cast<int64_t>(i) * ch;
        // The index is taken before counted goes up, so the first frame has time 0 and times keep
        // running across blocks.
        const double k = static_cast<double>(counted);
        const double left = frame[0];
        leftSum += left;
        // The strict comparison keeps the time of the earliest of several equal peaks.
        if (std::fabs(left) > leftPeak) {
            leftPeak = std::fabs(left);
            leftPeakTime = k / rate;
        }
        if (stereo) {
            const double right = frame[1];
            rightSum += right;
            if (std::fabs(right) > rightPeak) {
                rightPeak = std::fabs(right);
                rightPeakTime = k / rate;
            }
        }
        ++counted;
    }
    if (!stereo) {
        rightSum = leftSum;
        rightPeak = leftPeak;
        rightPeakTime = leftPeakTime;
    }
    if (counted > 0) {
        leftMean = leftSum / static_cast<double>(counted);
        rightMean = rightSum / static_cast<double>(counted);
    }
    return n;
}

void TransformScanLevels::Rewind()
{
    counted = 0;
    leftSum = rightSum = leftMean = rightMean = 0.0;
    leftPeak = rightPeak = leftPeakTime = rightPeakTime = 0.0;
    Sfx::Transform::Rewind();
}

// ---- ShortPeakLevel ----

ShortPeakLevel::ShortPeakLevel(int n) : Heap<float>(n)
{
    Resize(0);
}

void ShortPeakLevel::Resize(int n)
{
    // Zero keeps the present ring and only clears it, which lets a stage reset without choosing
    // the length again.
    if (n != 0)
        static_cast<Heap<float>&>(*this) = Heap<float>(n);
    writePosition = 0;
    maximum = 0;
    std::fill_n(items, count, 0.0f);
}

float ShortPeakLevel::Add(float sample)
{
    if (count == 0)
        return 0.0f;
    const float v = std::fabs(sample);
    // A sample above the current maximum becomes the maximum whichever slot it overwrites, so no
    // search is needed.
    if (v > items[maximum]) {
        items[writePosition] = v;
        maximum = writePosition;
    } else {
        items[writePosition] = v;
        // The old maximum has just been overwritten by something no larger. In a ring of three
        // holding 0.9, 0.2, 0.1, adding 0.3 replaces the 0.9, and the search then answers 0.3.
        if (writePosition == maximum)
            maximum = static_cast<int>(std::max_element(items, items + count) - items);
    }
    if (++writePosition >= count)
        writePosition = 0;
    return items[maximum];
}

// ---- TransformScanAverage ----

namespace {

constexpr float Gate = 0.006f;

} // namespace

bool TransformScanAverage::SetSource(Sfx::Transform* from)
{
    TransformLeftRight::SetSource(from);
    // The ring length follows the rate: 44100 gives 220.5, cut to 220, plus 1 makes 221. The added
    // one keeps the ring from being empty at very low rates.
    const int n = static_cast<int>(rate * 0.005) + 1;
    leftDetector.Resize(n);
    if (channels > 1)
        rightDetector.Resize(n);
    Reset();
    return true;
}

void TransformScanAverage::Reset()
{
    leftCount = rightCount = 0;
    leftSquares = rightSquares = 0.0;
    leftRms = rightRms = 0.0;
    leftPeak = rightPeak = 0.0;
    leftDetector.Resize(0);
    rightDetector.Resize(0);
}

int TransformScanAverage::Read(float* frames, int count)
{
    const int n = source ? source->Read(frames, count) : 0;
    if (n <= 0)
        return n;
    const int ch = channels;
    const bool stereo = ch > 1;
    for (int i = 0; i < n; ++i) {
        const float* frame = frames + static_cast<int64_t>(i) * ch;
        const float left = frame[0];
        leftPeak = std::max(leftPeak, static_cast<double>(std::fabs(left)));
        // The detector must see each sample, quiet ones too, or its window would not move on. The
        // window looks back only, so zero crossings inside a sound and a short tail after it are
        // counted, while quiet samples before an onset are not.
        if (leftDetector.Add(left) > Gate) {
            leftSquares += static_cast<double>(left) * left;
            ++leftCount;
        }
        if (stereo) {
            const float right = frame[1];
            rightPeak = std::max(rightPeak, static_cast<double>(std::fabs(right)));
            if (rightDetector.Add(right) > Gate) {
                rightSquares += static_cast<double>(right) * right;
                ++rightCount;
            }
        }
    }
    if (!stereo) {
        rightSquares = leftSquares;
        rightCount = leftCount;
        rightPeak = leftPeak;
    }
    // With no sample above the gate the RMS stays at the 0 set by Reset instead of dividing by
    // zero.
    if (leftCount != 0)
        leftRms = std::sqrt(leftSquares / static_cast<double>(leftCount));
    if (rightCount != 0)
        rightRms = std::sqrt(rightSquares / static_cast<double>(rightCount));
    return n;
}

void TransformScanAverage::Rewind()
{
    Reset();
    Sfx::Transform::Rewind();
}

// ---- TransformTrimSilence ----

namespace {

constexpr int ScanBlock = Sfx::BlockFrames;

} // namespace

TransformTrimSilence::TransformTrimSilence(double threshold) : threshold(threshold) {}

bool TransformTrimSilence::Loud(const float* frame)
{
    const bool loud = (leftFlag && std::fabs(frame[0]) >= threshold) || (rightFlag && std::fabs(frame[1]) >= threshold);
    if (!loud) {
        loudRun = 0;
        return false;
    }
    // The count carries over from call to call, so a run may cross a block boundary. It works in
    // either direction, provided frames come in order and loudRun is zeroed before a pass.
    return ++loudRun >= RunLength;
}

int64_t TransformTrimSilence::StartFrame()
{
    // Adding a half rounds to the nearest frame, so a product of 4409.9999 gives 4410 and not
    // 4409.
    return source ? static_cast<int64_t>(source->StartTime() * rate + 0.5L) : 0;
}

bool TransformTrimSilence::Scan(Sfx::Progress* progress)
{
    // Whatever way the scan ends, the progress object is finished and released and the stage rewound.
    struct Ending {
        TransformTrimSilence* stage;
        Sfx::Progress* progress;
        ~Ending()
        {
            if (progress) {
                progress->Finish();
                progress->Release();
            }
            stage->Rewind();
        }
    } ending{this, progress};
    if (progress)
        progress->Show();
    if (!source)
        return false;
    const int ch = channels;
    const int64_t n = static_cast<int64_t>((source->EndTime() - source->StartTime()) * rate + 0.5L);

    // Forward to the end of the first loud run.
    loudRun = 0;
    // Counts from 0 at the source's current position, so the source must stand at its first frame
    // when Scan is called. With frames 100 to 199 loud, the fifth loud frame is 104 and keepFrom
    // ends at 105.
    keepFrom = 0;
    foundLoud = false;
    while (!foundLoud) {
        const int got = source->Read(block.items, ScanBlock);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        for (int i = 0; i < got && !foundLoud; ++i) {
            ++keepFrom;
            foundLoud = Loud(block.items + static_cast<int64_t>(i) * ch);
        }
        if (progress && !progress->Update(static_cast<double>(keepFrom)))
            return false;
    }
    const int64_t start = StartFrame();
    if (!foundLoud) {
        // A quiet range keeps its own first frame, wherever it starts.
        keepFrom = start;
        keepTo = start + 1;
        return true;
    }

    // Backward from the end to the last loud run. It looks as far back as the first frame of the run the forward
    // pass found, so that a lone burst shorter than a block is found from both ends.
    keepFrom += start;
    const int64_t lowest = keepFrom - RunLength;
    // keepTo counts down relative to the source's first frame until start is added at the end,
    // while endCursor is already absolute because Seek needs document time.
    keepTo = n;
    int64_t endCursor = static_cast<int64_t>(source->EndTime() * rate + 0.5L);
    // The forward pass left the count at five; without this a single loud frame at the very end
    // would pass for a whole run.
    loudRun = 0;
    bool found = false;
    while (!found && endCursor > lowest) {
        const int64_t blockEnd = endCursor;
        endCursor = std::max(endCursor - ScanBlock, lowest);
        const int want = static_cast<int>(blockEnd - endCursor);
        if (!source->Seek(static_cast<double>(endCursor) / rate))
            return false;
        int got = 0;
        // Read may deliver less than asked. The block is filled before it is walked backward
        // because keepTo drops by one per frame, counted from the block's end.
        while (got < want) {
            const int more = source->Read(block.items + static_cast<int64_t>(got) * ch, want - got);
            if (more < 0)
                return false;
            if (more == 0)
                break;
            got += more;
        }
        if (got == 0)
            break;
        for (int i = got - 1; i >= 0 && !found; --i) {
            // After the step keepTo is the index of the frame being tested. With 300 frames of
            // which 100 to 199 are loud, the run completes at frame 195.
            --keepTo;
            found = Loud(block.items + static_cast<int64_t>(i) * ch);
        }
        if (progress && !progress->Update(static_cast<double>(2 * n - keepTo)))
            return false;
    }
    keepTo += start;
    return true;
}

int TransformTrimSilence::Read(float* frames, int count)
{
    if (!source || count < 1)
        return 0;
    // The scan leaves absolute positions of the document while this stage counts from the source's first
    // frame.
    const int64_t start = StartFrame();
    const int64_t from = keepFrom - start;
    // INT64_MAX means no end has been set, so it is kept as it is and not shifted into an ordinary
    // position.
    const int64_t to = keepTo == INT64_MAX ? INT64_MAX : keepTo - start;
    while (framesRead < from) {
        // Skipped frames land in the caller's buffer and are overwritten later, so a step must not
        // exceed count.
        const int skip = static_cast<int>(std::min<int64_t>({from - framesRead, count, ScanBlock}));
        const int got = source->Read(frames, skip);
        if (got <= 0)
            return got;
        framesRead += got;
    }
    // Also covers keepTo lying before keepFrom: a lone run of seven loud frames from 100 gives 105
    // and 102, and nothing is delivered.
    if (framesRead >= to)
        return 0;
    const int want = static_cast<int>(std::min<int64_t>(count, to - framesRead));
    const int got = source->Read(frames, want);
    if (got > 0)
        framesRead += got;
    return got;
}

void TransformTrimSilence::Rewind()
{
    // keepFrom and keepTo are left alone, since Scan itself ends with a Rewind and its result has
    // to survive for the Reads that follow.
    framesRead = 0;
    loudRun = 0;
    Sfx::Transform::Rewind();
}
