/*
 * Builds the stage chains that pull frames out of sound documents. A TransformReader heads a chain
 * built over a document and hands out consecutive blocks of its range. Where two sounds meet,
 * adapter stages bring the head's stream to the other document's format, and the final stage pulls
 * its second source directly from a reader of its own. A stage belongs to its unique_ptr until
 * Append accepts it and to the chain afterwards, so headReader, mix and crossfade are plain
 * pointers that must not be deleted.
 */
#include "engine/DocumentTrain.h"

#include "engine/Crossfade.h"
#include "engine/Resample.h"
#include "engine/Serr.h"
#include "engine/Transform.h"

#include <algorithm>

// ---- TransformReader ----

TransformReader::TransformReader(AudioEditor* document, int64_t first, int64_t last)
    : reader(document->CreateReader()), position(std::max<int64_t>(first, 0)), start(position),
      end(std::max(last, position))
{
    rate = document->GetRate();
    channels = document->GetChannels();
    mask = document->GetChannelSelection();
}

void TransformReader::Rewind()
{
    position = start;
}

long double TransformReader::Position()
{
    return static_cast<long double>(position) / rate;
}

long double TransformReader::StartTime()
{
    return static_cast<long double>(start) / rate;
}

long double TransformReader::EndTime()
{
    return static_cast<long double>(end) / rate;
}

int TransformReader::Read(float* frames, int count)
{
    // The cap to one block comes first, then the cut at the range's end: with end 1000, a request
    // for 64 frames at position 990 becomes 10. At the end the count is 0 and the stored position
    // stays put.
    count = std::min(count, Sfx::BlockFrames);
    if (position + count > end)
        count = static_cast<int>(end - position);
    if (count <= 0)
        return 0;
    const int n = reader->Read(frames, position, count);
    if (n > 0)
        position += n;
    return n;
}

const float* TransformReader::View(int count, int& frames)
{
    // The minimum is taken in 64 bits, so a long remaining range cannot overflow the int before
    // the cast.
    count = static_cast<int>(std::min<int64_t>({count, Sfx::BlockFrames, end - position}));
    frames = 0;
    // The view may hold fewer frames than asked for, so the position advances by what it reported;
    // a null view leaves the position alone and the same frames can still be fetched with Read.
    const float* const at = count > 0 ? reader->View(position, count, frames) : nullptr;
    if (at)
        position += frames;
    return at;
}

bool TransformReader::Seek(double seconds)
{
    // Adding a half before truncating rounds to the nearest frame: 0.5 s at 44100 gives 22050,
    // even if the product falls slightly short of it.
    const auto frame = static_cast<int64_t>(rate * seconds + 0.5);
    if (frame < start || frame > end)
        return false;
    position = frame;
    return true;
}

// ---- TrainEffect ----

TrainEffect::TrainEffect(Sfx::Progress* progress) : Train(progress) {}

TrainEffect::TrainEffect(AudioEditor* document, Sfx::Progress* progress)
    : TrainEffect(document, document->GetStart(), document->GetFinish(), progress)
{
}

TrainEffect::TrainEffect(AudioEditor* document, int64_t start, int64_t end, Sfx::Progress* progress) : Train(progress)
{
    headReader = AppendOwned(std::make_unique<TransformReader>(document, start, end));
}

template <class T> T* TrainEffect::AppendOwned(std::unique_ptr<T> stage)
{
    T* const appended = stage.get();
    if (!Append(appended))
        throw Serr::Exception(Serr::StatusInvalidParameter); // the unique_ptr releases the refused stage
    // Ownership moves only once Append has accepted the stage; letting go earlier would leak it
    // when the exception is thrown.
    stage.release();
    return appended;
}

void TrainEffect::Release()
{
    // Nothing may touch a member after the delete, hence the immediate return. A kept chain is
    // rewound before its in-use mark is cleared, so whoever takes it next starts at the beginning.
    if (deleteOnRelease) {
        delete this;
        return;
    }
    Rewind();
    ClearInUse();
}

bool TrainEffect::Seek(int64_t frame)
{
    if (!headReader)
        return false;
    // The reader takes seconds, so the frame is divided by the rate here and multiplied back
    // there; the reader's rounding absorbs the error of the division.
    return headReader->Seek(static_cast<double>(frame) / headReader->Rate());
}

// ---- TrainMix, TrainCrossfade ----

void TrainEffect::AdaptToDocument(AudioEditor& from, AudioEditor& to, int64_t frameLimit)
{
    const int fromRate = from.GetRate();
    const int toRate = to.GetRate();
    const int fromChannels = from.GetChannels();
    const int toChannels = to.GetChannels();
    // The two resampling conditions exclude each other, so at most one resampler is added, placed
    // where the stream is narrowest. Mono 22050 into stereo 44100 is resampled and then widened;
    // stereo 44100 into mono 22050 is folded first and then resampled. Either way one channel is
    // converted instead of two.
    if (fromChannels == 1 && fromRate != toRate)
        AppendOwned(std::make_unique<TransformResample>(fromRate, toRate, frameLimit));
    if (fromChannels < toChannels)
        AppendOwned(std::make_unique<TransformToStereo>());
    else if (toChannels < fromChannels)
        AppendOwned(std::make_unique<TransformToMono>(2));
    else if (toChannels == 2 && !to.AllChannelsSelected())
        AppendOwned(std::make_unique<TransformChannelCombine>(2, 2)); // both sides become the average
    if (fromChannels == 2 && fromRate != toRate)
        AppendOwned(std::make_unique<TransformResample>(fromRate, toRate, frameLimit));
}

TrainMix::TrainMix(AudioEditor* mixed, AudioEditor* target, int64_t targetStart, int64_t frameLimit, double volume)
    : TrainEffect(nullptr)
{
    auto second = std::make_unique<TransformReader>(target, targetStart, target->TotalLength());
    headReader = AppendOwned(std::make_unique<TransformReader>(mixed, mixed->GetStart(), mixed->GetFinish()));
    // The adapters must precede the mix stage, which combines this stream with frames read
    // straight from the target.
    AdaptToDocument(*mixed, *target, frameLimit);
    auto stage = std::make_unique<TransformMix>(second.get(), volume);
    second.release(); // the mix stage owns its second source now
    mix = AppendOwned(std::move(stage));
}

TrainCrossfade::TrainCrossfade(AudioEditor* document, AudioEditor* clipboard, int64_t frameLimit, double seconds,
                               int outCurve, int inCurve, bool atFinish)
    : TrainEffect(nullptr)
{
    // The same fade is measured in each document's own frames: 2 s is 88200 frames at 44100 but
    // 44100 frames at 22050.
    const auto nD = static_cast<int64_t>(document->GetRate() * seconds + 0.5);
    const auto nC = static_cast<int64_t>(clipboard->GetRate() * seconds + 0.5);
    // A fade longer than what lies before the finish marker would start at a negative frame, so it
    // starts at 0 and is shorter.
    const int64_t fadeStartD = std::max<int64_t>(document->GetFinish() - nD, 0);
    const int64_t fadeStartC = std::max<int64_t>(clipboard->GetFinish() - nC, 0);
    auto second = std::make_unique<TransformReader>(document, atFinish ? fadeStartD : document->GetStart(),
                                                    document->GetFinish());
    // The clipboard heads the chain in both directions because its stream is the one to be
    // adapted; the document's reader already delivers the document's format.
    headReader = AppendOwned(std::make_unique<TransformReader>(clipboard, atFinish ? clipboard->GetStart() : fadeStartC,
                                                               clipboard->GetFinish()));
    AdaptToDocument(*clipboard, *document, frameLimit);
    auto stage = std::make_unique<TransformCrossfade>(second.get(), outCurve, inCurve, atFinish);
    second.release(); // the crossfade stage owns its second source now
    crossfade = AppendOwned(std::move(stage));
}
