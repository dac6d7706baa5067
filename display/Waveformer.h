// The column computer: turns a frame range into one minimum/maximum pair per pixel column and channel on a
// thread of its own, so that painting a waveform never waits for sample data. The owner sets a range and a
// column count, asks for columns, and paints whatever cells are valid; the thread reports finished stretches
// of columns through Notify. Where the frames come from is up to a subclass (BeginRead, ReadFrames, EndRead).
//
// Threads: one owner thread (the GUI's main thread) calls every public operation; the computer's own thread
// fills the cells and calls the read operations and Notify. A cell is published by its valid flag: its values
// are stored first and the flag with release ordering, and a painter loads the flag with acquire ordering, so
// a cell that reads as valid always holds finished values. The owner changes the range, the channels or the
// arrays only after CancelJob has seen the thread idle. Nothing here touches Qt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// One column of one channel.
struct ColumnCell {
    std::atomic<float> Minimum{0};
    std::atomic<float> Maximum{0};
    std::atomic<uint8_t> Valid{0};

    bool IsValid() const noexcept { return Valid.load(std::memory_order_acquire) != 0; }
    void Set(float minimum, float maximum) noexcept
    {
        Minimum.store(minimum, std::memory_order_relaxed);
        Maximum.store(maximum, std::memory_order_relaxed);
        Valid.store(1, std::memory_order_release);
    }
    void Clear() noexcept
    {
        Valid.store(0, std::memory_order_relaxed);
        Minimum.store(0, std::memory_order_relaxed);
        Maximum.store(0, std::memory_order_relaxed);
    }
};

// Folds count interleaved frames of 1 or 2 channels into the running minimum and maximum of each channel.
void FoldFrames(const float* frames, int count, int channels, float* minimum, float* maximum) noexcept;
// The minimum and maximum of each channel over `frames` interleaved frames of 1 or 2 channels of 16-bit samples, as
// they are stored: what a first pass folds before any sample is converted.
void FoldPcm16(const int16_t* samples, int frames, int channels, int16_t* minimum, int16_t* maximum) noexcept;
// The same for each of `steps` runs of `stepFrames` frames one after another, into `extremes`: per run and channel
// the minimum and the maximum. One call folds a whole read of a summary's blocks.
void FoldPcm16Steps(const int16_t* samples, int steps, int stepFrames, int channels, int16_t* extremes) noexcept;

class Waveformer {
public:
    static constexpr int kInitialCapacity = 1024;
    static constexpr int kBlockFrames = 1024; // frames per read
    static constexpr int kNotifyEvery = 10;   // columns between two progress reports of a job

    // The thread is created suspended: Resume starts it once the owner's own setup is done.
    Waveformer();
    // Ends and joins the thread. A subclass whose read operations use its own members calls Terminate in its
    // own destructor, before those members go.
    virtual ~Waveformer();
    Waveformer(const Waveformer&) = delete;
    Waveformer& operator=(const Waveformer&) = delete;

    void Resume();
    // Ends the thread and waits for it; idempotent.
    void Terminate();

    // Cancels the job; keeps the cells below the old capacity (the owner follows with Recompute). More columns
    // than the capacity replace the arrays by zeroed ones of columns + old capacity cells. Negative columns
    // count as 0.
    void SetRange(int64_t start, int64_t end, int columns);
    void SetChannels(int channels);
    int Channels() const noexcept { return channels_; }
    // Both cell arrays and the column count.
    int GetColumns(const ColumnCell*& cells0, const ColumnCell*& cells1) const noexcept;
    int ColumnCount() const noexcept { return columns_; }
    int Capacity() const noexcept { return capacity_; }
    int64_t RangeStart() const noexcept { return start_; }
    int64_t RangeEnd() const noexcept { return end_; }
    // start + column * span / column count, in 64 bits (start for a view of no columns).
    int64_t ColumnStart(int column) const noexcept;
    // Puts a value into one valid cell (direct drawing, while no job runs).
    void OverrideCell(int channel, int column, float value) noexcept;
    // Clears the cells first..last-1 of both channels; false when the clamped stretch is empty.
    bool ClearColumns(int first, int last) noexcept;
    // first = the first invalid column of channel 0 (unchanged when none), last = one past the last one.
    void FindInvalid(int& first, int& last) const noexcept;
    // Clears first..last and runs a job from the first to the last invalid column. Nothing while suspended.
    void Recompute(int first, int last);
    // Recompute while idle. While a job runs the columns are cleared and a job over them follows the running
    // one on the thread, so an invalidation is never lost.
    void Invalidate(int first, int last);
    // Recompute over the invalid stretch, when there is one.
    void RecomputeInvalid();
    // Stops the running job and waits until the thread is idle. Never called on the computer's thread.
    void CancelJob();
    // Whether no job runs; with wait, waits until then.
    bool IsIdle(bool wait);

    bool Failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    // After a completed job the valid channel-0 cells over all columns (the column count after a failure).
    int ValidCount() const noexcept { return validCount_.load(std::memory_order_acquire); }
    // Whether the last job compared more frames per column than the zoom detail allows.
    bool MinMaxMode() const noexcept { return minMax_.load(std::memory_order_relaxed); }

protected:
    // Called on the computer's thread around each job. False skips the job.
    virtual bool BeginRead() = 0;
    // Runs one job over jobFirst..jobLast-1 (see the .cpp).
    virtual void Compute();
    // Frames at the 64-bit position into buffer, interleaved; answers how many (0 at the end).
    virtual int ReadFrames(float* buffer, int64_t position, int count) = 0;
    // Columns first..last have new cells (called on the computer's thread: only post a repaint from here).
    virtual void Notify(int firstColumn, int lastColumn) = 0;
    virtual void EndRead() = 0;
    // Minimum and maximum per channel of frames from..to-1, each starting from 0. Answers how many frames
    // were there (0 when none). The default reads them all through ReadFrames; a subclass may answer from a
    // summary. Returns early when Stopping() turns true.
    virtual int64_t ColumnMinMax(int64_t from, int64_t to, float* minimum, float* maximum);
    // Shows or hides a busy cursor while the owner waits for a job (start-up option "wait for columns").
    virtual void ShowWaitCursor(bool on) {}

    // For a subclass's own Compute: the job's columns (first, last exclusive), the cells it fills, and the valid
    // count it reports as it goes.
    int JobFirst() const noexcept { return jobFirst_; }
    int JobLast() const noexcept { return jobLast_; }
    ColumnCell* Cells(int channel) noexcept { return cells_[channel].get(); }
    void SetValidCount(int count) noexcept { validCount_.store(count, std::memory_order_release); }

    // Whether the running job must stop (cancelled or terminating), also as a flag long reads can watch.
    bool Stopping() const noexcept { return stop_.load(std::memory_order_acquire); }
    const std::atomic<bool>& StopFlag() const noexcept { return stop_; }

private:
    void Execute();
    void RunJob();
    // Under lock_: takes a job that an Invalidate left for the thread; false when there is none.
    bool TakePendingJob();
    void ComputeMinMax(int& column, int last, int& lastNotified, bool& none);
    void ComputeSamples(int& column, int last, int& lastNotified, bool& none);
    void CountValid() noexcept;

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool idle_ = true;                       // guarded by lock_
    bool work_ = false;                      // guarded by lock_
    int pendingFirst_ = 0, pendingLast_ = 0; // guarded by lock_: columns invalidated while a job ran
    std::atomic<bool> terminated_{false};
    std::atomic<bool> stop_{false}; // a cancel or the end of the thread asks the job to stop

    std::unique_ptr<ColumnCell[]> cells_[2];
    int64_t start_ = 0, end_ = 0, span_ = 0;
    int jobFirst_ = 0, jobLast_ = 0;
    std::atomic<int> validCount_{0};
    int columns_ = 0;
    int capacity_ = kInitialCapacity;
    int channels_ = 2;
    std::atomic<bool> minMax_{false};
    std::atomic<bool> failed_{false};
};
