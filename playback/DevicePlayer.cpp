/*
 * Turns a play mode into frame ranges of the document and streams them, logging where each stretch
 * of output came from. Part computes a range from the current markers, NextPart chooses the part
 * and counts loops, and Advance combines the two and places position_. Read drives them and queues
 * TimeMap records, which DocumentTime uses to turn output time into document time. SeekOutput goes
 * back to the part and loop count of the record being heard and starts a new output timeline at
 * zero. In modes 9 and 10 the range is 0 to 0 until SetRange is called.
 */
#include "playback/DevicePlayer.h"

#include "engine/Serr.h"

#include <algorithm>
#include <cmath>

DevicePlayer::DevicePlayer(PlayerWindow& window, int mode, bool loop, int loopCount)
    : reader_(window.Document().CreateReader()), cursor_(window.Document().GetCursor()), mode_(mode),
      loop_(mode != ModeRangeExact && loop), window_(window), document_(window.Document())
{
    loopCount_ = loop_ ? loopCount : 0;
    channels = document_.GetChannels();
    rate = document_.GetRate();
    reverseStage_.SetChannels(Sfx::MaskBoth, channels);
}

DevicePlayer::~DevicePlayer()
{
    // The document holds a pointer to holder_, a member of this object, so it has to be removed
    // before the members go.
    Attach(nullptr);
}

void DevicePlayer::SetRange(int64_t start, int64_t finish)
{
    rangeStart_ = start;
    rangeFinish_ = finish;
}

// Computes the bounds afresh on each call. The part number matters only in the outside and intro
// modes; the others ignore it.
void DevicePlayer::Part(int part, int64_t& start, int64_t& finish)
{
    const int64_t L = document_.TotalLength();
    const int64_t S = document_.GetStart();
    const int64_t F = document_.GetFinish();
    const int64_t R = rate;
    int64_t V0 = 0;
    int64_t V1 = 0;
    if (mode_ == ModeOutside || mode_ == ModeView || mode_ == ModeViewToEnd)
        window_.VisibleRange(V0, V1);
    int64_t C = cursor_.load();
    // The stored cursor is also what DocumentTime reports while the time map is empty.
    if (mode_ == ModeCursorToFinish || mode_ == ModeCursorToEnd) {
        C = document_.GetCursor();
        cursor_.store(C);
    }
    const bool forward = Forward();
    switch (mode_) {
    case ModeAll:
        start = 0, finish = L;
        break;
    case ModeSelection:
        start = S, finish = F;
        break;
    case ModeOutside:
        if (part == 0) {
            // The part before the selection starts at the view only if the view begins before it:
            // with S = 1000, a view from 400 plays 400 to 1000, while a view from 1000 plays 0 to
            // 1000.
            start = V0 >= S ? 0 : V0;
            finish = S;
        } else {
            start = F;
            finish = V1 <= F ? L : V1;
        }
        break;
    case ModeCursorToFinish:
        if (forward) {
            start = C, finish = F;
            // A cursor at or past the finish marker would leave nothing to play, so the range runs
            // to the end of the sound, and from frame 0 if the cursor is at the end too. The
            // backward branch mirrors this towards the start.
            if (F <= C) {
                finish = L;
                if (L <= C)
                    start = 0;
            }
        } else {
            start = S, finish = C;
            if (C <= S) {
                start = 0;
                if (C <= 0)
                    finish = F;
            }
        }
        break;
    case ModeCursorToEnd:
        if (forward) {
            start = C, finish = L;
            if (L <= C)
                start = 0;
        } else {
            start = 0, finish = C;
            if (C <= 0)
                finish = F;
        }
        break;
    case ModeView:
        start = V0, finish = V1;
        break;
    case ModeViewToEnd:
        start = V0, finish = L;
        break;
    case ModeBeforeFinish:
        start = std::max<int64_t>(0, F - 3 * R), finish = F;
        // rate frames are one second, so this is the last three seconds before the finish marker,
        // cut off at frame 0.
        break;
    case ModeIntroLoopOutro:
        if (part == 0)
            start = 0, finish = S;
        else if (part == 1)
            start = S, finish = F;
        else
            start = F, finish = L;
        break;
    case ModeRange:
        start = rangeStart_ < 0 ? S : rangeStart_;
        finish = rangeFinish_ < 0 ? F : rangeFinish_;
        break;
    default:
        start = rangeStart_, finish = rangeFinish_;
        break;
    }
    // A looping part that runs backwards (markers crossed, a range given the wrong way round) would start again
    // at once for ever without producing a frame: it plays the whole sound instead.
    if (loop_ && finish < start) {
        start = 0;
        finish = L;
    }
}

bool DevicePlayer::IsEmpty()
{
    int64_t total = 0;
    // Modes that ignore the part number add the same length three times, which makes no difference
    // to a comparison with zero.
    for (int part = 0; part < 3; ++part) {
        int64_t start;
        int64_t finish;
        Part(part, start, finish);
        total += finish - start;
    }
    return total == 0;
}

// Chooses the next part without touching the position; false means playback is over. A loop count
// of 2 gives two passes: loopsLeft_ goes from 2 to 1 after the first, and to 0 after the second,
// which moves on to the next part.
bool DevicePlayer::NextPart(bool first)
{
    const int32_t n = loopCount_;
    // Endless looping needs a nonzero loopsLeft_. Its value is irrelevant, as the countdown below
    // is skipped when n is 0.
    const int32_t b = n == 0 && loop_ ? 10 : n;
    const bool forward = Forward();
    if (first) {
        if (mode_ == ModeOutside) {
            partCount_ = 2;
            partIndex_ = forward ? 0 : 1;
            loopsLeft_ = b;
        } else if (mode_ == ModeIntroLoopOutro) {
            partCount_ = 3;
            partIndex_ = forward ? 0 : 2;
            loopsLeft_ = 0;
        } else {
            partCount_ = 1;
            partIndex_ = 0;
            loopsLeft_ = b;
        }
        return true;
    }
    if (mode_ == ModeRangeExact)
        return false;
    if (loopsLeft_ != 0 && n != 0) {
        // Outside the selection one loop covers both parts, so it counts only after the second: a
        // count of 2 plays parts 0, 1, 0, 1 forwards.
        if (mode_ != ModeOutside || partIndex_ == (forward ? 1 : 0))
            --loopsLeft_;
    }
    if (loopsLeft_ == 0) {
        partIndex_ += forward ? 1 : -1;
        if (partIndex_ < 0 || partIndex_ >= partCount_)
            return false;
        // Only the middle part loops; the intro and outro keep a count of 0 and play once.
        if (mode_ == ModeIntroLoopOutro && partIndex_ == 1)
            loopsLeft_ = b;
    }
    if (loopsLeft_ != 0 && mode_ == ModeOutside)
        partIndex_ = 1 - partIndex_;
    return true;
}

bool DevicePlayer::Advance(bool first)
{
    if (!NextPart(first))
        return false;
    Part(partIndex_, partStart_, partFinish_);
    position_ = Forward() ? partStart_ : partFinish_;
    return true;
}

// Opens an empty record at the current position. Equal start and end frames mark it as empty, and
// Read does not queue it like that.
DevicePlayer::TimeMap DevicePlayer::Begin() const
{
    const double now = static_cast<double>(produced_) / rate;
    return {loopsLeft_, partIndex_, 0, static_cast<uint8_t>(Forward() ? 0 : 1), position_, position_, now, now};
}

// The caller holds queueLock_; taking it here as well would deadlock, since the mutex is not
// recursive.
void DevicePlayer::Push(const TimeMap& record)
{
    queue_.push_back(record);
}

int DevicePlayer::Read(float* frames, int n)
{
    if (refused_.load())
        return -Serr::StatusNotAvailable;
    // partCount_ is 0 only until the first part is chosen, so this start runs once and a seek does
    // not repeat it.
    if (partCount_ == 0) {
        produced_ = 0;
        if (!Advance(true))
            return 0;
    }
    // Markers and view may have moved while playing.
    Part(partIndex_, partStart_, partFinish_);
    const bool forward = Forward();
    if (forward && position_ < partStart_)
        position_ = partStart_;
    if (!forward && position_ > partFinish_)
        position_ = partFinish_;

    TimeMap r = Begin();
    int result = 0;
    float* out = frames;
    bool ended = false;
    while (n > 0 && !ended) {
        // Backwards, position_ is one past the next frame to play, so the start edge is the
        // exhausted one and the finish edge is still valid.
        const bool outside = forward ? (position_ < partStart_ || position_ >= partFinish_)
                                     : (position_ <= partStart_ || position_ > partFinish_);
        if (outside) {
            // Three empty parts in a row end playback at the fourth advance, whatever it gives.
            bool found = false;
            for (int call = 1; call <= 4; ++call) {
                if (!Advance(false) || call == 4)
                    break;
                if (partStart_ != partFinish_) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                ended = true;
                break;
            }
            // A full pass over the same range only raises the restart count, so a short loop does
            // not fill the queue with records.
            const bool again = forward ? (partStart_ == r.startFrame && partFinish_ == r.endFrame)
                                       : (partFinish_ == r.startFrame && partStart_ == r.endFrame);
            if (again) {
                ++r.restarts;
                continue;
            }
            if (r.startFrame != r.endFrame) {
                std::lock_guard lock(queueLock_);
                Push(r);
            }
            r = Begin();
            continue;
        }
        int m;
        if (forward) {
            m = static_cast<int>(std::min<int64_t>(n, partFinish_ - position_));
        } else {
            // Reading backwards steps down first, then reads the block in file order: at position
            // 1000 with 256 frames wanted, it fetches frames 744 to 999 and passes them through
            // reverseStage_.
            m = static_cast<int>(std::min<int64_t>(n, position_ - partStart_));
            position_ -= m;
        }
        const int got = reader_->Read(out, position_, m);
        if (got <= 0) {
            ended = true;
            break;
        }
        if (forward)
            position_ += got;
        else
            reverseStage_.Read(out, got);
        n -= got;
        out += static_cast<int64_t>(got) * channels;
        result += got;
        produced_ += got;
        r.endFrame = position_;
        r.endTime = static_cast<double>(produced_) / rate;
    }
    std::lock_guard lock(queueLock_);
    if (r.startFrame != r.endFrame) {
        // With restarts the record must span the whole range, because DocumentTime takes the loop
        // length from it. Reading 250 frames of a looped range 0 to 100 stops at frame 50, but the
        // record ends at 100 with two restarts.
        if (r.restarts > 0)
            r.endFrame = forward ? partFinish_ : partStart_;
        Push(r);
    }
    while (queue_.size() > kMaxRecords)
        queue_.pop_front();
    return result;
}

// This is where reading has got to; DocumentTime gives the place for a given output time.
long double DevicePlayer::Position()
{
    return static_cast<long double>(position_) / rate;
}

double DevicePlayer::DocumentTime(double t)
{
    std::lock_guard lock(queueLock_);
    if (queue_.empty())
        return static_cast<double>(cursor_.load()) / rate;
    // Records that ended before t are dropped for good, so a later call with an earlier time can
    // no longer find them. The last one stays, to extrapolate from.
    while (queue_.size() > 1 && queue_.front().endTime < t)
        queue_.pop_front();
    const TimeMap& front = queue_.front();
    double offset = front.reverse ? front.startTime - t : t - front.startTime;
    // Example at rate 1000: range 5000 to 6000 looped from output time 2 gives an offset of 2.25
    // at t = 4.25, which wraps to 0.25 and so 5.25 s. Backwards both operands are negative, and
    // fmod keeps the sign of the first.
    if (front.restarts > 0 && front.endFrame != front.startFrame)
        offset = std::fmod(offset, static_cast<double>(front.endFrame - front.startFrame) / rate);
    return static_cast<double>(front.startFrame) / rate + offset;
}

void DevicePlayer::SeekOutput(double t)
{
    // Called before locking, because it takes queueLock_ itself. It also leaves the record for t
    // at the front, where the loop state is read below.
    const double d = DocumentTime(t);
    std::lock_guard lock(queueLock_);
    position_ = static_cast<int64_t>(rate * d);
    if (!queue_.empty()) {
        loopsLeft_ = queue_.front().loopsLeft;
        partIndex_ = queue_.front().partIndex;
    }
    Part(partIndex_, partStart_, partFinish_);
    queue_.clear();
    produced_ = 0;
}

void DevicePlayer::Attach(Train* chain)
{
    if (chain) {
        if (registered_)
            return;
        // Set before the holder is handed to the document, and taken back if the document refuses
        // it.
        holder_.active.store(1);
        registered_ = document_.AddThreadHolder(&holder_);
        if (!registered_) {
            holder_.active.store(0);
            // Nothing clears this again, so each later Read of this player fails.
            refused_.store(true);
        }
        return;
    }
    if (registered_) {
        holder_.active.store(0);
        document_.RemoveThreadHolder(&holder_);
        registered_ = false;
    }
}

size_t DevicePlayer::QueuedRecords()
{
    std::lock_guard lock(queueLock_);
    return queue_.size();
}
