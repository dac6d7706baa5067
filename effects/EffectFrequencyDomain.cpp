/*
 * Passes sound through one vocoder per processed channel, a hop at a time, and hands out the
 * result at the input's length. Read drives it all: when the current batch is used up, FillBatch
 * reads hops from the source and StepBoth runs the derived class's ChannelStep over them, then
 * Deliver copies finished hops out beside the queued samples of a channel left unprocessed. Layout
 * has to run before Read can give anything, since it sizes the buffers and sets up the vocoders.
 * Source position, batch and counters are shared state under the recursive settings lock.
 */
#include "effects/EffectFrequencyDomain.h"

#include "engine/Serr.h"
#include "platform/system/SystemHelpers.h"

#include <algorithm>
#include <new>

// ---- SpectralThread ----

SpectralThread::SpectralThread(SpectralEffect& e, SpectralChannel& c) : effect(e), channel(c) {}

SpectralThread::~SpectralThread()
{
    // Ends the thread here, while the references and this class's Process still exist; by the time
    // the base destructor runs they are gone.
    Terminate();
}

void SpectralThread::Process()
{
    effect.StepBatch(channel);
}

// ---- SpectralEffect ----

bool SpectralEffect::ValidLayout(int exponent, int overlap, int maxExponent)
{
    // The ranges come first because the shift and the divisions below rely on them: an overlap of
    // 0 must not reach the division.
    if (exponent < MinExponent || exponent > maxExponent || overlap < MinOverlap || overlap > MaxOverlap)
        return false;
    const int n = 1 << exponent;
    return Vocoder::ValidHops(n, n / overlap, n / overlap);
}

int SpectralEffect::OverlapFactor(int percent)
{
    // Whole-number division rounds down: 75 % gives 100 / 25 = 4, 70 % gives 100 / 30 = 3. Below
    // 50 % the result is under MinOverlap, which ValidLayout refuses.
    return percent < 100 ? 100 / (100 - percent) : 0;
}

SpectralEffect::SpectralEffect()
{
    left.vocoder.SetWindow(Fourier::WindowKaiser);
    right.vocoder.SetWindow(Fourier::WindowKaiser);
}

SpectralEffect::~SpectralEffect()
{
    // The workers hold references to the channels: they end before anything else goes.
    leftWorker.reset();
    rightWorker.reset();
}

bool SpectralEffect::SetSource(Sfx::Transform* from)
{
    if (!AttachSource(from))
        return false;
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    timeBase = static_cast<double>(source ? source->Position() : 0.0L);
    return true;
}

void SpectralEffect::Rewind()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    if (source)
        source->Rewind();
    timeBase = static_cast<double>(StartTime());
    // Hops read ahead and frames still pending belong to the old position, so they are dropped
    // along with the vocoders' state.
    Reset();
    hasRead = false;
}

void SpectralEffect::Reset()
{
    framesRead = framesOut = 0;
    pending = pendingHop = pendingFrom = 0;
    batchCount = batchNext = stepsDone = stepFailure = 0;
    passLeft.clear();
    passRight.clear();
    if (frameSize > 0) {
        left.vocoder.Reset();
        right.vocoder.Reset();
    }
}

long double SpectralEffect::Position()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    // Counts the frames delivered instead of asking the source, which runs ahead by the hops
    // already batched. With a base of 2 s, 22050 frames at 44100 Hz give 2.5 s.
    return timeBase + (rate > 0 ? static_cast<double>(framesOut) / rate : 0.0);
}

void SpectralEffect::Layout(int exponent, int overlap)
{
    frameSize = 1 << exponent;
    half = frameSize / 2;
    // Exponent 12 with overlap 4 gives frames of 4096, a half of 2048 and a hop of 1024.
    hop = frameSize / overlap;
    // A batch holds the hops of one block of output (a Read asks for at most that many frames).
    const int batch = (Sfx::BlockFrames + hop - 1) / hop;
    hopFrames.assign(static_cast<size_t>(batch), 0);
    for (SpectralChannel* channel : {&left, &right}) {
        channel->hops.assign(static_cast<size_t>(batch) * hop, 0.0f);
        channel->ready.assign(static_cast<size_t>(batch), 0);
        channel->table.assign(static_cast<size_t>(half), 1.0f);
    }
    // Both vocoders, processed or not: a later source may process the other channel too.
    left.vocoder.Setup(exponent, overlap, 1.0f, 1);
    right.vocoder.Setup(exponent, overlap, 1.0f, 1);
    Reset();
    if (processLeft && processRight) {
        // Workers from an earlier layout are kept: they refer to the channel objects, which stay
        // in place while their buffers are resized.
        if (!leftWorker && GetProcessorCount() > 1) {
            leftWorker = std::make_unique<SpectralThread>(*this, left);
            rightWorker = std::make_unique<SpectralThread>(*this, right);
        }
    } else {
        leftWorker.reset();
        rightWorker.reset();
    }
}

int SpectralEffect::FillHop(int j)
{
    const bool stereo = channels == 2;
    float* leftHop = left.hops.data() + static_cast<ptrdiff_t>(j) * hop;
    float* rightHop = right.hops.data() + static_cast<ptrdiff_t>(j) * hop;
    int got = 0;
    // In pieces of one block; a source may deliver less than asked before its end, only 0 ends it.
    while (got < hop && source) {
        const int n = source->Read(block.items, std::min(hop - got, Sfx::BlockFrames));
        if (n < 0)
            return n;
        if (n == 0)
            break;
        const float* in = block.items;
        for (int i = 0; i < n; ++i) {
            const float l = stereo ? in[2 * i] : in[i];
            leftHop[got + i] = l;
            // Only frames the source really gave are queued, not the silence that pads the hop, so
            // the queue holds just what the output still needs.
            if (!processLeft)
                passLeft.push_back(l);
            if (stereo) {
                rightHop[got + i] = in[2 * i + 1];
                if (!processRight)
                    passRight.push_back(in[2 * i + 1]);
            }
        }
        got += n;
    }
    // A hop of 1024 that got 300 frames ends in 724 zeros. Past the source's end the whole hop is
    // silence and the answer is 0.
    std::fill(leftHop + got, leftHop + hop, 0.0f);
    std::fill(rightHop + got, rightHop + hop, 0.0f);
    return got;
}

void SpectralEffect::FillBatch(int wanted)
{
    const int most = static_cast<int>(hopFrames.size());
    // Rounds up to whole hops: 1500 frames wanted at a hop of 1024 take 2. The upper limit is the
    // number of slots Layout made.
    const int hops = std::clamp((wanted + hop - 1) / hop, 1, most);
    batchCount = batchNext = 0;
    int filled = 0;
    while (batchCount < hops) {
        const int got = FillHop(batchCount);
        hopFrames[static_cast<size_t>(batchCount++)] = got;
        if (got < 0)
            break;
        ++filled;
    }
    // The steps run over the hops the source filled; a hop whose reading failed ends the batch.
    const int ready = batchCount;
    batchCount = filled;
    StepBoth();
    // Counts the failed hop again, so that Read delivers the good hops before it and then meets
    // the negative status. If the third hop fails, two are stepped and the batch holds three.
    batchCount = ready;
}

void SpectralEffect::StepBatch(SpectralChannel& channel)
{
    channel.steps = 0;
    for (int j = 0; j < batchCount; ++j) {
        channel.ready[static_cast<size_t>(j)] =
            ChannelStep(channel, channel.hops.data() + static_cast<ptrdiff_t>(j) * hop);
        channel.steps = j + 1;
    }
}

void SpectralEffect::StepBoth()
{
    int statuses[2] = {0, 0};
    if (leftWorker && processLeft && processRight) {
        leftWorker->Start();
        rightWorker->Start();
        // Both batches end before either failure is reported: neither worker may still be at work afterwards.
        statuses[0] = leftWorker->WaitDone();
        statuses[1] = rightWorker->WaitDone();
    } else {
        SpectralChannel* sides[2] = {&left, &right};
        const bool processed[2] = {processLeft != 0, processRight != 0};
        for (int c = 0; c < 2; ++c) {
            if (!processed[c])
                continue;
            try {
                StepBatch(*sides[c]);
            } catch (const Serr::Exception& e) {
                // The status has to be above zero, because Read returns it negated and a 0 would
                // look like the end of the sound.
                statuses[c] = e.code > 0 ? e.code : Serr::StatusUnknown;
            } catch (const std::bad_alloc&) {
                statuses[c] = Serr::StatusNoMemory;
            }
        }
    }
    // A hop can go out only when every processed channel has finished it: with 3 steps done on the
    // left and 1 on the right, just 1 counts.
    stepsDone = batchCount;
    if (processLeft)
        stepsDone = std::min(stepsDone, left.steps);
    if (processRight)
        stepsDone = std::min(stepsDone, right.steps);
    stepFailure = statuses[0] != 0 ? statuses[0] : statuses[1];
}

void SpectralEffect::Deliver(float* frames, int at, int j, int from, int count)
{
    const bool stereo = channels == 2;
    const float* leftHop = left.hops.data() + static_cast<ptrdiff_t>(j) * hop + from;
    const float* rightHop = right.hops.data() + static_cast<ptrdiff_t>(j) * hop + from;
    float* out = frames + static_cast<ptrdiff_t>(at) * (stereo ? 2 : 1);
    for (int i = 0; i < count; ++i) {
        float l = 0.0f;
        if (processLeft) {
            l = leftHop[i];
        } else if (!passLeft.empty()) {
            l = passLeft.front();
            passLeft.pop_front();
        }
        if (!stereo) {
            out[i] = l;
            continue;
        }
        out[2 * i] = l;
        float r = 0.0f;
        if (processRight) {
            r = rightHop[i];
        } else if (!passRight.empty()) {
            r = passRight.front();
            passRight.pop_front();
        }
        out[2 * i + 1] = r;
    }
    // Counted here for fresh and pending frames alike, since both Position and the length limit in
    // Read rest on it.
    framesOut += count;
}

int SpectralEffect::Read(float* frames, int count)
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    if (frameSize == 0)
        return -Serr::StatusInvalidParameter;
    hasRead = true;
    int done = 0;
    while (done < count) {
        // What is left of an earlier hop goes out before a new one is touched, which keeps the
        // output in order.
        if (pending > 0) {
            const int n = std::min(pending, count - done);
            Deliver(frames, done, pendingHop, pendingFrom, n);
            done += n;
            pending -= n;
            pendingFrom += n;
            continue;
        }
        if (batchNext == batchCount)
            FillBatch(count - done);
        // The hops go out in order, as if each were read and stepped only now.
        const int j = batchNext++;
        const int got = hopFrames[static_cast<size_t>(j)];
        if (got < 0)
            return got;
        // Added when the hop's turn comes, not when the batch was read, so hops further ahead do
        // not raise the length limit early.
        framesRead += got;
        // After the source's end, silent hops flush the frames still in the vocoders until the output is as long
        // as the input; the batch's hops beyond that are silence, never wanted.
        if (framesOut >= framesRead) {
            batchNext = batchCount = 0;
            return done;
        }
        if (j >= stepsDone)
            return -stepFailure;
        const bool ready = (processRight ? right : left).ready[static_cast<size_t>(j)] != 0;
        // The vocoder has not gathered enough input for output yet; the loop goes on to the next
        // hop, in a new batch if need be.
        if (!ready)
            continue;
        // Only as much of the hop as the input's length allows goes out, now or later.
        const int usable = static_cast<int>(std::min<int64_t>(hop, framesRead - framesOut));
        // With 2500 frames read, 2048 delivered and a hop of 1024, 452 are usable. If the caller
        // has room for 200, the other 252 stay pending from frame 200.
        const int n = std::min(count - done, usable);
        Deliver(frames, done, j, 0, n);
        done += n;
        pending = usable - n;
        pendingHop = j;
        pendingFrom = n;
    }
    return count;
}

int SpectralEffect::ReadAt(double seconds, float* frames, int count)
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    if (!source)
        return 0;
    // Noted before the seek and restored at the end, so that Read's next hop continues where the
    // last one stopped.
    const double back = static_cast<double>(source->Position());
    if (!source->Seek(seconds))
        return 0;
    int got = 0;
    const int width = channels == 2 ? 2 : 1;
    while (got < count) {
        const int n =
            source->Read(frames + static_cast<ptrdiff_t>(got) * width, std::min(count - got, Sfx::BlockFrames));
        if (n <= 0)
            break;
        got += n;
    }
    // A read that ends early or fails leaves the rest silent, so after a successful seek the whole
    // buffer is defined.
    std::fill(frames + static_cast<ptrdiff_t>(got) * width, frames + static_cast<ptrdiff_t>(count) * width, 0.0f);
    source->Seek(back);
    return got;
}

bool SpectralEffect::StartAt(double seconds)
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    if (hasRead)
        return true;
    if (!source || !source->Seek(seconds))
        return false;
    // Takes the position the source reports, which need not be exactly the time asked for.
    timeBase = static_cast<double>(source->Position());
    return true;
}

bool SpectralEffect::HasRead()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return hasRead;
}

bool SpectralEffect::HasWorkers()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    // One pointer answers for both, as Layout makes and removes the workers as a pair.
    return leftWorker != nullptr;
}

int SpectralEffect::FrameSize()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return frameSize;
}

int SpectralEffect::HopSize()
{
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    return hop;
}

double CurveLevelAt(TransformShape& curve, double frequency)
{
    // An empty curve means 0 dB, no change; it also keeps the accesses to the first and last point
    // within the array.
    if (curve.count < 1)
        return 0.0;
    const ShapePoint& first = curve.points[0];
    const ShapePoint& last = curve.points[curve.count - 1];
    double level;
    if (frequency < 20.0)
        level = first.y;
    else if (frequency >= 20000.0 || frequency >= last.x || curve.count < 2)
        level = last.y;
    else
        level = curve.ValueAt(frequency);
    return std::min(level, 100.0);
}
