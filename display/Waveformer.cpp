/*
 * Reduces sound frames to one minimum and maximum per screen column on a worker thread, next to
 * the vector routines that find extremes in float and 16-bit samples. The owner sets range and
 * channels and posts jobs with Recompute or Invalidate; the thread runs them through Execute,
 * RunJob and Compute and reports progress with Notify. The job, the pending range and the flags
 * idle_ and work_ are guarded by lock_ and announced by changed_. Range, channels and buffers are
 * read by the thread without the lock, so they may change only after CancelJob has seen it idle.
 */
#include "display/Waveformer.h"

#include "engine/Options.h"
#include "engine/VectorMath.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

// Four lanes at a time: a stereo pair of frames fills one register, left in lanes 0 and 2, right in 1 and 3.
// The comparisons keep the running value when a sample is not a number, as the scalar form does.
void FoldFrames(const float* frames, int count, int channels, float* minimum, float* maximum) noexcept
{
    const int samples = count * channels;
    int i = 0;
#if defined(__SSE2__)
    if (samples >= 8) {
        // The lanes start from the caller's running values, so one column can be folded over
        // several blocks.
        const __m128 lo0 =
            channels == 2 ? _mm_setr_ps(minimum[0], minimum[1], minimum[0], minimum[1]) : _mm_set1_ps(minimum[0]);
        const __m128 hi0 =
            channels == 2 ? _mm_setr_ps(maximum[0], maximum[1], maximum[0], maximum[1]) : _mm_set1_ps(maximum[0]);
        __m128 lo[2] = {lo0, lo0}, hi[2] = {hi0, hi0};
        for (; i + 8 <= samples; i += 8) {
            const __m128 a = _mm_loadu_ps(frames + i), b = _mm_loadu_ps(frames + i + 4);
            // The sample has to be the first operand: this instruction returns the second one if
            // either is not a number.
            lo[0] = _mm_min_ps(a, lo[0]);
            hi[0] = _mm_max_ps(a, hi[0]);
            lo[1] = _mm_min_ps(b, lo[1]);
            hi[1] = _mm_max_ps(b, hi[1]);
        }
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, _mm_min_ps(lo[0], lo[1]));
        _mm_store_ps(h, _mm_max_ps(hi[0], hi[1]));
        // Stereo keeps the even lanes for left and the odd ones for right. In mono all four lanes
        // belong to the one channel.
        if (channels == 2) {
            minimum[0] = std::min(l[0], l[2]), minimum[1] = std::min(l[1], l[3]);
            maximum[0] = std::max(h[0], h[2]), maximum[1] = std::max(h[1], h[3]);
        } else {
            minimum[0] = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
            maximum[0] = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
        }
    }
#endif
    // The rest starts at a multiple of 8, so an even index is still the left channel. Five stereo
    // frames are ten samples: eight go through the registers, and 8 and 9 are left and right of
    // the last frame.
    for (; i < samples; ++i) {
        const int c = channels == 2 ? (i & 1) : 0;
        const float a = frames[i];
        minimum[c] = a < minimum[c] ? a : minimum[c];
        maximum[c] = a > maximum[c] ? a : maximum[c];
    }
}

namespace {

// Stored samples in the registers of each build of the vector routines: 32 in AVX-512's, 16 in AVX2's, 8 in the
// baseline's (a vector wider than the build's registers is split through memory). Stereo frames alternate in the
// lanes: left in the even ones, right in the odd ones.
using Lanes32 = int16_t __attribute__((vector_size(64)));
using Lanes16 = int16_t __attribute__((vector_size(32)));
using Lanes8 = int16_t __attribute__((vector_size(16)));
using Lanes4 = int16_t __attribute__((vector_size(8)));

// The lanes' extremes over `count` samples, a positive multiple of two registers.
template <typename Lanes>
inline __attribute__((always_inline)) void FoldLanes(const int16_t* samples, int count, Lanes& lo, Lanes& hi)
{
    constexpr int kLanes = sizeof(Lanes) / sizeof(int16_t);
    Lanes a, b;
    // The first two registers serve as the starting extremes, which is why count must cover at
    // least both. Copying with memcpy allows samples at any alignment.
    std::memcpy(&a, samples, sizeof a);
    std::memcpy(&b, samples + kLanes, sizeof b);
    Lanes lo0 = a, hi0 = a, lo1 = b, hi1 = b;
    for (int i = 2 * kLanes; i < count; i += 2 * kLanes) {
        std::memcpy(&a, samples + i, sizeof a);
        std::memcpy(&b, samples + i + kLanes, sizeof b);
        // On vectors the comparison and the choice work lane by lane, so lanes never mix here and
        // channels stay apart.
        lo0 = a < lo0 ? a : lo0, hi0 = a > hi0 ? a : hi0;
        lo1 = b < lo1 ? b : lo1, hi1 = b > hi1 ? b : hi1;
    }
    lo = lo0 < lo1 ? lo0 : lo1, hi = hi0 > hi1 ? hi0 : hi1;
}

// The lowest of the even lanes into even, of the odd ones into odd: halves folded together down to two lanes, every
// halving keeping a lane's parity. (The highest are the complements of the lowest complements.)
inline __attribute__((always_inline)) void LowestPair(const Lanes8& v, int16_t& even, int16_t& odd)
{
    // Lane 0 meets lane 4, lane 1 meets lane 5 and so on; the distance is even, so left never
    // meets right.
    const Lanes4 a = __builtin_shufflevector(v, v, 0, 1, 2, 3), b = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    const Lanes4 v4 = a < b ? a : b;
    even = std::min(v4[0], v4[2]);
    odd = std::min(v4[1], v4[3]);
}

inline __attribute__((always_inline)) void LowestPair(const Lanes16& v, int16_t& even, int16_t& odd)
{
    const Lanes8 a = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7),
                 b = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    LowestPair(a < b ? a : b, even, odd);
}

inline __attribute__((always_inline)) void LowestPair(const Lanes32& v, int16_t& even, int16_t& odd)
{
    const Lanes16 a = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                  b = __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    LowestPair(a < b ? a : b, even, odd);
}

// The extremes per channel of `total` samples of 1 or 2 interleaved channels.
template <typename Lanes>
inline __attribute__((always_inline)) void FoldPcm16Run(const int16_t* samples, int total, int channels,
                                                        int16_t* minimum, int16_t* maximum)
{
    constexpr int kTwice = 2 * sizeof(Lanes) / sizeof(int16_t);
    // Starting from the opposite ends makes the first sample replace both. Without any samples the
    // result stays inverted, with the minimum at 32767 and the maximum at -32768.
    int16_t lo[2] = {INT16_MAX, INT16_MAX}, hi[2] = {INT16_MIN, INT16_MIN};
    // With 16 lanes a round takes 32 samples: of 70 samples 64 go through the registers and 6
    // through the loop below.
    const int whole = total / kTwice * kTwice;
    if (whole > 0) {
        Lanes l, h;
        FoldLanes(samples, whole, l, h);
        LowestPair(l, lo[0], lo[1]);
        // A complement reverses the order of the values without overflow, while negating -32768
        // wouldn't fit. If 5 is the highest, ~5 = -6 is the lowest complement, and complementing
        // again gives 5.
        LowestPair(~h, hi[0], hi[1]);
        hi[0] = static_cast<int16_t>(~hi[0]), hi[1] = static_cast<int16_t>(~hi[1]);
    }
    for (int i = whole; i < total; ++i) { // whole is even, so i's parity is still the channel
        const int c = i & 1;
        lo[c] = std::min(lo[c], samples[i]);
        hi[c] = std::max(hi[c], samples[i]);
    }
    if (channels == 2) {
        minimum[0] = lo[0], minimum[1] = lo[1], maximum[0] = hi[0], maximum[1] = hi[1];
    } else {
        // Mono samples were also sorted by odd and even index, so both halves have to be joined
        // here.
        minimum[0] = std::min(lo[0], lo[1]), maximum[0] = std::max(hi[0], hi[1]);
    }
}

// Forced inlining puts this body into the function that names the target, so it is compiled for
// that function's registers. The results lie step by step and channel by channel, minimum before
// maximum: stereo step 1 fills places 4 to 7 with left minimum, left maximum, right minimum and
// right maximum.
template <typename Lanes>
inline __attribute__((always_inline)) void FoldPcm16StepsBody(const int16_t* samples, int steps, int stepFrames,
                                                              int channels, int16_t* extremes)
{
    const int stepSamples = stepFrames * channels;
    for (int s = 0; s < steps; ++s) {
        int16_t lo[2] = {0, 0}, hi[2] = {0, 0};
        // The offset is widened before multiplying, so a long run of steps doesn't overflow an
        // int.
        FoldPcm16Run<Lanes>(samples + static_cast<ptrdiff_t>(s) * stepSamples, stepSamples, channels, lo, hi);
        int16_t* pair = extremes + static_cast<ptrdiff_t>(s) * channels * 2;
        for (int c = 0; c < channels; ++c)
            pair[2 * c] = lo[c], pair[2 * c + 1] = hi[c];
    }
}

// The builds of the fold, as SX_VECTOR_BUILDS makes them, each with the registers of its own width.
#if defined(SX_VECTOR_CLONING) && !defined(SX_VECTOR_ONLY_V3)
__attribute__((target("arch=x86-64-v4"))) void FoldPcm16StepsX86_64_V4(const int16_t* samples, int steps,
                                                                       int stepFrames, int channels, int16_t* extremes)
{
    FoldPcm16StepsBody<Lanes32>(samples, steps, stepFrames, channels, extremes);
}
#endif
#if defined(SX_VECTOR_CLONING)
__attribute__((target("arch=x86-64-v3"))) void FoldPcm16StepsX86_64_V3(const int16_t* samples, int steps,
                                                                       int stepFrames, int channels, int16_t* extremes)
{
    FoldPcm16StepsBody<Lanes16>(samples, steps, stepFrames, channels, extremes);
}
#endif
void FoldPcm16StepsBaseline(const int16_t* samples, int steps, int stepFrames, int channels, int16_t* extremes)
{
    FoldPcm16StepsBody<Lanes8>(samples, steps, stepFrames, channels, extremes);
}

} // namespace

void FoldPcm16Steps(const int16_t* samples, int steps, int stepFrames, int channels, int16_t* extremes) noexcept
{
    // The running build is chosen at run time. The labels stand under the same conditions as the
    // functions they call, so a build that isn't compiled in falls to the baseline.
    switch (VectorMath::RunningBuild()) {
#if defined(SX_VECTOR_CLONING) && !defined(SX_VECTOR_ONLY_V3)
    case VectorMath::Build::X86_64_V4:
        return FoldPcm16StepsX86_64_V4(samples, steps, stepFrames, channels, extremes);
#endif
#if defined(SX_VECTOR_CLONING)
    case VectorMath::Build::X86_64_V3:
        return FoldPcm16StepsX86_64_V3(samples, steps, stepFrames, channels, extremes);
#endif
    default:
        return FoldPcm16StepsBaseline(samples, steps, stepFrames, channels, extremes);
    }
}

// Treats the whole run as a single step. Unlike FoldFrames it overwrites minimum and maximum
// instead of continuing from them.
void FoldPcm16(const int16_t* samples, int frames, int channels, int16_t* minimum, int16_t* maximum) noexcept
{
    int16_t extremes[4];
    FoldPcm16Steps(samples, 1, frames, channels, extremes);
    for (int c = 0; c < channels; ++c)
        minimum[c] = extremes[2 * c], maximum[c] = extremes[2 * c + 1];
}

// Both channels get their cells from the start, so switching between mono and stereo needs no
// allocation. The thread begins only with Resume.
Waveformer::Waveformer()
{
    cells_[0] = std::make_unique<ColumnCell[]>(capacity_);
    cells_[1] = std::make_unique<ColumnCell[]>(capacity_);
}

// The thread uses the members and must be joined before they go; destroying a joinable std::thread
// would also end the program.
Waveformer::~Waveformer()
{
    Terminate();
}

void Waveformer::Resume()
{
    // A second call has no effect while the thread exists, and after Terminate it is not started
    // again.
    if (!thread_.joinable() && !terminated_.load())
        thread_ = std::thread([this] { Execute(); });
}

void Waveformer::Terminate()
{
    {
        // The flags change under the lock, so the thread can't miss them between testing its
        // condition and falling asleep. The lock is given up before the join, because the thread
        // needs it to finish.
        std::lock_guard lock(lock_);
        terminated_.store(true, std::memory_order_release);
        stop_.store(true, std::memory_order_release);
        work_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Waveformer::SetRange(int64_t start, int64_t end, int columns)
{
    // The thread reads the range and writes the cells without the lock, so it must be idle before
    // either is changed.
    CancelJob();
    columns = std::max(columns, 0);
    start_ = start;
    end_ = end;
    span_ = end - start;
    // Grows by the requested number, so a capacity of 1000 asked for 1200 becomes 2200 and later
    // small enlargements need no allocation. The old cells are not copied.
    if (columns > capacity_) {
        capacity_ += columns;
        cells_[0] = std::make_unique<ColumnCell[]>(capacity_);
        cells_[1] = std::make_unique<ColumnCell[]>(capacity_);
    }
    columns_ = columns;
    validCount_.store(0, std::memory_order_release);
}

void Waveformer::SetChannels(int channels)
{
    CancelJob();
    channels_ = channels;
}

// The pointers are valid only until SetRange replaces the buffers. A returned count of 0 means
// that there is nothing to read.
int Waveformer::GetColumns(const ColumnCell*& cells0, const ColumnCell*& cells1) const noexcept
{
    cells0 = cells_[0].get();
    cells1 = cells_[1].get();
    return columns_;
}

int64_t Waveformer::ColumnStart(int column) const noexcept
{
    if (columns_ <= 0)
        return start_;
    // Multiplying before dividing spreads the rounding: 1000 frames from 1000 on in 3 columns
    // start at 1000, 1333 and 1666. Column 3 yields 2000, the range's end, so neighbours meet
    // without gap or overlap.
    return start_ + static_cast<int64_t>(column) * span_ / columns_;
}

void Waveformer::OverrideCell(int channel, int column, float value) noexcept
{
    if (channel >= 0 && channel < 2 && column >= 0 && column < columns_)
        cells_[channel][column].Set(value, value);
}

bool Waveformer::ClearColumns(int first, int last) noexcept
{
    // last is limited first, as it is the upper bound for first. With 100 columns, -5 to 300
    // becomes 0 to 100, and a reversed range becomes empty.
    last = std::clamp(last, 0, columns_);
    first = std::clamp(first, 0, last);
    if (first == last)
        return false;
    for (int c = first; c < last; ++c) {
        cells_[0][c].Clear();
        cells_[1][c].Clear();
    }
    return true;
}

// Finds the smallest range that holds all invalid columns; valid ones in between are included, so
// 3 and 9 give 3 to 10. If none is invalid the arguments stay untouched, and callers therefore
// preset them to an empty range. The first channel speaks for both, since they are cleared
// together.
void Waveformer::FindInvalid(int& first, int& last) const noexcept
{
    int lo = -1, hi = -1;
    for (int c = 0; c < columns_; ++c) {
        if (!cells_[0][c].IsValid()) {
            if (lo < 0)
                lo = c;
            hi = c + 1;
        }
    }
    if (lo >= 0) {
        first = lo;
        last = hi;
    }
}

void Waveformer::Recompute(int first, int last)
{
    // Without a running thread nothing would pick up the job, so the cells are left as they are.
    if (!thread_.joinable())
        return;
    CancelJob();
    failed_.store(false, std::memory_order_release);
    if (!ClearColumns(first, last))
        return;
    // The cancelled job may have left columns undone, and they join the new one: with 40 to 60
    // left over, a request for 10 to 20 becomes a job over 10 to 60.
    int lo = columns_, hi = 0;
    FindInvalid(lo, hi);
    {
        std::lock_guard lock(lock_);
        jobFirst_ = std::clamp(std::min(first, lo), 0, columns_);
        jobLast_ = std::clamp(std::max(last, hi), jobFirst_, columns_);
        // Set here and not by the thread, so that CancelJob or a waiting IsIdle called right
        // afterwards already counts the job as running.
        idle_ = false;
        work_ = true;
    }
    changed_.notify_all();
    // This startup option makes the call synchronous: it returns only when the columns are done,
    // with a wait cursor meanwhile.
    if (StartupOptions & StartupWaitForColumns) {
        ShowWaitCursor(true);
        IsIdle(true);
        ShowWaitCursor(false);
    }
}

// Unlike Recompute this doesn't cancel a running job. The columns are cleared and noted, and the
// thread takes them over when it is done. If the running job fills a cleared cell from older
// frames, the noted range has it computed again.
void Waveformer::Invalidate(int first, int last)
{
    if (IsIdle(false)) {
        Recompute(first, last);
        return;
    }
    if (!ClearColumns(first, last))
        return;
    std::lock_guard lock(lock_);
    if (idle_) {
        // The job ended between the two looks: nobody would pick the columns up.
        pendingFirst_ = pendingLast_ = 0;
        idle_ = false;
        work_ = true;
        jobFirst_ = std::clamp(first, 0, columns_);
        jobLast_ = std::clamp(last, jobFirst_, columns_);
        changed_.notify_all();
        return;
    }
    // Equal ends mean that nothing is pending. Otherwise the ranges merge into one that covers
    // both: 10 to 20 and 50 to 60 become 10 to 60.
    if (pendingFirst_ == pendingLast_) {
        pendingFirst_ = first;
        pendingLast_ = last;
    } else {
        pendingFirst_ = std::min(pendingFirst_, first);
        pendingLast_ = std::max(pendingLast_, last);
    }
}

void Waveformer::RecomputeInvalid()
{
    // An inverted range to begin with, so nothing is posted when FindInvalid leaves it alone.
    int first = columns_, last = 0;
    FindInvalid(first, last);
    if (first < last)
        Recompute(first, last);
}

void Waveformer::CancelJob()
{
    // Raised before taking the lock, so a running job sees it at its next check while this thread
    // waits for idle.
    stop_.store(true, std::memory_order_release);
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return idle_; });
    // The dropped columns are still marked invalid, which is how a later Recompute finds them
    // again.
    pendingFirst_ = pendingLast_ = 0;
    // Lets the next job run, unless the thread was terminated; then the stop stays in force.
    stop_.store(terminated_.load(std::memory_order_acquire), std::memory_order_release);
}

bool Waveformer::IsIdle(bool wait)
{
    std::unique_lock lock(lock_);
    if (wait)
        changed_.wait(lock, [this] { return idle_; });
    return idle_;
}

// The thread sleeps until a job is posted, runs it, takes over the columns invalidated meanwhile, and only
// then reports itself idle.
void Waveformer::Execute()
{
    for (;;) {
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return work_; });
            // Taken back before the job runs, so a request posted later isn't wiped out.
            work_ = false;
            if (terminated_.load(std::memory_order_acquire)) {
                // Anyone waiting for idle must be released here too, as the thread won't report
                // again.
                idle_ = true;
                changed_.notify_all();
                return;
            }
        }
        // Runs without the lock, so the owner can invalidate columns or ask for a stop meanwhile.
        RunJob();
        std::lock_guard lock(lock_);
        // Looking for pending columns and reporting idle happen under one lock. Invalidate
        // therefore either adds its range before this look or finds the thread idle and posts a
        // job itself. With a pending job work_ is set, and the next round doesn't sleep.
        if (!TakePendingJob()) {
            idle_ = true;
            changed_.notify_all();
        }
    }
}

void Waveformer::RunJob()
{
    // If BeginRead refuses, nothing was opened and EndRead must not be called.
    if (Stopping() || !BeginRead())
        return;
    try {
        Compute();
    } catch (...) {
        // An exception leaving the thread would end the program. The failure is recorded, and the
        // count is set to full so that the job no longer looks unfinished by it.
        failed_.store(true, std::memory_order_release);
        validCount_.store(columns_, std::memory_order_release);
    }
    EndRead();
}

bool Waveformer::TakePendingJob()
{
    // Expects the caller to hold the lock. A requested stop wins over pending columns, so that
    // CancelJob gets its idle state without another job.
    if (pendingFirst_ == pendingLast_ || Stopping())
        return false;
    // The ranges were stored as given and are only now cut to the existing columns.
    int first = std::clamp(pendingFirst_, 0, columns_), last = std::clamp(pendingLast_, first, columns_);
    pendingFirst_ = pendingLast_ = 0;
    int lo = columns_, hi = 0;
    FindInvalid(lo, hi);
    jobFirst_ = std::min(first, lo);
    jobLast_ = std::max(last, hi);
    if (jobFirst_ >= jobLast_)
        return false;
    work_ = true;
    return true;
}

// One job over jobFirst..jobLast-1. Column c covers the frames ColumnStart(c)..ColumnStart(c + 1) - 1. With
// more frames per column than the zoom detail allows, each cell holds the minimum and maximum of all of its
// frames (and of 0); otherwise the sample at the column's first frame. A first read that yields nothing ends
// the job with its cells untouched; columns past the end of the frames become flat and valid.
void Waveformer::Compute()
{
    const int first = jobFirst_, last = jobLast_;
    if (columns_ <= 0 || first >= last)
        return;
    const double perColumn = static_cast<double>(span_) / columns_;
    // The zoom detail counts in hundredths of a frame per column. At 100 the limit is 1: 48000
    // frames in 800 columns are 60 per column and use extremes, while 400 frames use single
    // samples.
    minMax_.store(perColumn > Options.ZoomDetail * 0.01, std::memory_order_relaxed);
    int column = first, lastNotified = first;
    bool none = false;
    if (MinMaxMode())
        ComputeMinMax(column, last, lastNotified, none);
    else
        ComputeSamples(column, last, lastNotified, none);
    // After a stop or an empty first read the remaining cells must stay invalid; filling them
    // would show silence where there are frames still to be read.
    if (none || Stopping())
        return;
    // column stands at the first cell the read couldn't fill, so the flat line begins right behind
    // the last frame.
    for (; column < last; ++column) {
        cells_[0][column].Set(0, 0);
        if (channels_ >= 2)
            cells_[1][column].Set(0, 0);
    }
    CountValid();
    Notify(lastNotified, last);
}

void Waveformer::ComputeMinMax(int& column, int last, int& lastNotified, bool& none)
{
    float minimum[2], maximum[2];
    for (; column < last; ++column) {
        if (Stopping())
            return;
        minimum[0] = minimum[1] = maximum[0] = maximum[1] = 0;
        const int64_t from = ColumnStart(column), to = ColumnStart(column + 1);
        // A zoom detail below one frame per column can leave a column without frames of its own: it shows
        // the frame it stands on.
        if (ColumnMinMax(from, std::max(to, from + 1), minimum, maximum) == 0) {
            none = column == jobFirst_;
            return;
        }
        // A stop also breaks off ColumnMinMax halfway. Without this second check the extremes of
        // part of the frames would be stored as a finished column.
        if (Stopping())
            return;
        cells_[0][column].Set(minimum[0], maximum[0]);
        if (channels_ >= 2)
            cells_[1][column].Set(minimum[1], maximum[1]);
        // Passes on finished columns in batches, which spares the owner a message per column. The
        // current column goes with the next batch.
        if (column > lastNotified + kNotifyEvery) {
            Notify(lastNotified, column);
            lastNotified = column;
        }
    }
}

void Waveformer::ComputeSamples(int& column, int last, int& lastNotified, bool& none)
{
    const int channels = std::clamp(channels_, 1, 2);
    std::vector<float> buffer(static_cast<size_t>(channels) * kBlockFrames);
    // An empty buffer at first, so the first column is sure to read.
    int64_t bufferStart = 0;
    int available = 0;
    for (; column < last; ++column) {
        if (Stopping())
            return;
        const int64_t position = ColumnStart(column);
        // At this zoom several columns often fall into one block, and a read happens only when the
        // position leaves it.
        if (position < bufferStart || position >= bufferStart + available) {
            bufferStart = position;
            available = ReadFrames(buffer.data(), position, kBlockFrames);
            if (available <= 0) {
                available = 0;
                none = column == jobFirst_;
                return;
            }
        }
        // With a buffer starting at frame 100, position 130 in stereo begins at float 60.
        const float* frame = buffer.data() + (position - bufferStart) * channels;
        cells_[0][column].Set(frame[0], frame[0]);
        if (channels_ >= 2)
            cells_[1][column].Set(frame[1], frame[1]);
        if (column > lastNotified + kNotifyEvery) {
            Notify(lastNotified, column);
            lastNotified = column;
        }
    }
}

int64_t Waveformer::ColumnMinMax(int64_t from, int64_t to, float* minimum, float* maximum)
{
    // The limit to two channels matches the buffer below, which holds two floats per frame.
    const int channels = std::clamp(channels_, 1, 2);
    float buffer[2 * kBlockFrames];
    int64_t done = 0;
    // A short read is no end: the loop goes on behind the frames it got, and only an empty or
    // failed read stops it. The result is the number of frames folded, so 0 tells the caller that
    // there was nothing.
    for (int64_t position = from; position < to && !Stopping();) {
        const int n = ReadFrames(buffer, position, static_cast<int>(std::min<int64_t>(kBlockFrames, to - position)));
        if (n <= 0)
            break;
        FoldFrames(buffer, n, channels, minimum, maximum);
        position += n;
        done += n;
    }
    return done;
}

void Waveformer::CountValid() noexcept
{
    // Counts over all columns and not just the job's, as earlier jobs may have filled the others.
    int valid = 0;
    for (int c = 0; c < columns_; ++c)
        valid += cells_[0][c].IsValid();
    validCount_.store(valid, std::memory_order_release);
}
