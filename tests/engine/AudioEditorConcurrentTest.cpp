// Three reader threads read a sound the way device and display threads do (register, read a pass, unregister)
// while the main thread edits, undoes and redoes it and lays a growing recording over it. Every frame of the
// sound keeps right = -left, so a read from a half-spliced list or a freed region shows up as a broken frame.
#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"
#include "engine/Options.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace SoundFixtures;

namespace {

class ReaderThread : public AudioEditor::ThreadHolder {
public:
    explicit ReaderThread(AudioEditor& sound) : sound_(sound) {}
    ~ReaderThread() override { Join(); }

    void Start()
    {
        thread_ = std::thread([this] { Run(); });
    }
    void Join()
    {
        quit_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Called by the sound on the main thread: returns once this thread has left the sound.
    void Stop() override
    {
        std::unique_lock lock(mutex_);
        stopRequested_ = true;
        idle_.wait(lock, [this] { return !reading_; });
        ++stops;
    }

    std::atomic<int64_t> passes{0};
    std::atomic<int64_t> refused{0};
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> broken{0};
    std::atomic<int64_t> shortReads{0};
    int stops = 0; // main thread only

private:
    void Run()
    {
        std::vector<float> buffer(2 * 700);
        std::mt19937 random(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
        while (!quit_) {
            {
                std::lock_guard lock(mutex_);
                stopRequested_ = false;
            }
            if (!sound_.AddThreadHolder(this)) {
                ++refused;
                std::this_thread::yield();
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                // A stop that came between the registration and here: the sound may already be changing.
                if (!stopRequested_)
                    reading_ = true;
            }
            if (reading_) {
                ReadPass(buffer, random);
                std::lock_guard lock(mutex_);
                reading_ = false;
                idle_.notify_all();
            }
            sound_.IsPlaying();
            sound_.RemoveThreadHolder(this);
        }
    }

    void ReadPass(std::vector<float>& buffer, std::mt19937& random)
    {
        auto reader = sound_.CreateReader();
        const int64_t total = sound_.TotalLength();
        int64_t position = total > 0 ? std::uniform_int_distribution<int64_t>(0, total - 1)(random) : 0;
        while (position < total) {
            {
                std::lock_guard lock(mutex_);
                if (stopRequested_)
                    return;
            }
            const int count = 1 + static_cast<int>(random() % 700);
            const int n = reader->Read(buffer.data(), position, count);
            if (n <= 0) {
                ++shortReads;
                return;
            }
            for (int i = 0; i < n; ++i)
                if (buffer[2 * i + 1] != -buffer[2 * i])
                    ++broken;
            frames += n;
            position += n;
        }
        ++passes;
    }

    AudioEditor& sound_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    bool stopRequested_ = false;
    bool reading_ = false;
};

} // namespace

TEST(AudioEditorConcurrentTest, ReadersNeverSeeASoundInTheMiddleOfAChange)
{
    Options.UndoLevels = 15;
    AudioEditor sound(0.0, 1000, 2, AudioEditor::StorageMemory);
    AppendTagged(sound, {{3000, 0}, {2000, 10000}, {4000, 20000}});
    ReaderThread a(sound), b(sound), c(sound);
    a.Start();
    b.Start();
    c.Start();

    std::mt19937 random(7);
    auto pick = [&random](int64_t n) { return n <= 1 ? 0 : std::uniform_int_distribution<int64_t>(0, n - 1)(random); };
    RegionRef recording;
    int64_t recorded = 0;
    // At least 400 edits, and on until an edit has met a reader inside the sound (for at most a minute): on a loaded
    // machine the readers may not have run at all while the first 400 went by.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int step = 0; step < 400 || (a.stops + b.stops + c.stops == 0 && std::chrono::steady_clock::now() < deadline);
         ++step) {
        const int64_t total = sound.TotalLength();
        int64_t from = pick(total + 1), to = pick(total + 1);
        if (from > to)
            std::swap(from, to);
        sound.SetStart(from);
        sound.SetFinish(std::min(to, from + 3000));
        switch (pick(9)) {
        case 0:
            sound.Cut(true);
            break;
        case 1:
            sound.Paste(pick(total + 1), true);
            break;
        case 2:
            sound.Delete(true);
            break;
        case 3:
            sound.InsertSilence(pick(500), true);
            break;
        case 4:
            sound.Copy();
            sound.Mix(pick(total + 1), 0.5, true);
            break;
        case 5:
            sound.Undo();
            break;
        case 6:
            sound.Redo();
            break;
        case 7:
            if (total < 2000)
                sound.Paste(0, true);
            else
                sound.Trim(true);
            break;
        case 8:
            // A recording grows over the sound; readers see it laid over from its start on.
            if (!recording || pick(4) == 0) {
                recording = sound.CreateStorage(0, -1, AudioEditor::StorageMemory, true);
                recorded = 0;
                sound.SetRecordRegion(recording.Get(), pick(total + 1));
            }
            {
                const std::vector<float> frames = TaggedFrames(200, 2, static_cast<float>(50000 + recorded));
                recording->Write(frames.data(), recorded, 200);
                recorded += 200;
            }
            if (pick(3) == 0) {
                sound.SetRecordRegion(nullptr, 0);
                recording.Reset(); // only the sound's own reference kept it alive
            }
            break;
        }
        if (step % 50 == 0)
            std::this_thread::yield();
    }
    sound.SetRecordRegion(nullptr, 0);
    // Let every reader finish at least one whole pass over the final sound.
    const int64_t passes = a.passes + b.passes + c.passes;
    while (a.passes + b.passes + c.passes < passes + 3)
        std::this_thread::yield();
    a.Join();
    b.Join();
    c.Join();

    EXPECT_EQ(a.broken + b.broken + c.broken, 0);
    EXPECT_EQ(a.shortReads + b.shortReads + c.shortReads, 0);
    EXPECT_GT(a.frames + b.frames + c.frames, 0);
    EXPECT_GT(a.stops + b.stops + c.stops, 0);
}
