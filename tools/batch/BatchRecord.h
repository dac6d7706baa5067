// What one file of a batch reports while a worker thread runs it: the lines, the file and step changes, the progress
// and the missing-encoder notice, kept in order until the main thread replays them into the run's own report at the
// file's place in the list. Replayed calls are the very calls the file would have made on the main thread, so the
// lines, their composition, counts and log are the same as in a run of one file after another.
//
// The worker calls the BatchReport side; the main thread calls Replay and Forward. The progress object given to
// the worker answers a cancel of the whole run and waits while the main thread holds the run (a paused or throttled
// progress window).
#pragma once

#include "engine/Holders.h"
#include "sdk/Sap.h"
#include "tools/batch/BatchReport.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The run-wide state the workers share with the main thread.
class BatchGate {
public:
    // Stops every worker's next progress update (it answers false).
    void Cancel();
    bool Cancelled() const { return cancelled.load(std::memory_order_acquire); }
    // While held, workers wait in their progress updates: the main thread holds the run for as long as the run's own
    // progress object keeps it (its priority throttles or pauses the run).
    void Hold(bool on);
    // What a worker's progress update does: waits while held; false once cancelled.
    bool Pass();

private:
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
};

class BatchRecord : public BatchReport {
public:
    explicit BatchRecord(BatchGate& gate);
    ~BatchRecord() override;

    // BatchReport, on the worker.
    void AddMessage(const std::string& text, int level) override;
    void SetFile(const std::string& name, bool advance) override;
    void SetCaptionSuffix(const std::string& text) override;
    void SetStep(int step) override;
    Sfx::Progress* Progress() override;
    bool Cancelled() override { return gate.Cancelled(); }
    void CancelRun() override;
    // Kept for the main thread, which shows the notice or writes the status line; answers true so that the writer
    // leaves both to the replay.
    bool NotifyMissingEncoder(int status, Sap::Format* format) override;
    void ProcessMessages() override;

    // Whether the file met a full disk. Its outcome then depends on what the files written beside it took, so the
    // record keeps back that line and everything after it: the main thread runs the file again at its turn, alone
    // (after the worker has finished it).
    bool MetFullDisk() const { return fullDisk; }

    // Main thread: replays what came since the last call into the report.
    void Replay(BatchReport& report);
    // Main thread: how many of the file's calls have been replayed (what a run of the file again passes over).
    size_t Shown() const { return shown; }
    // Main thread: passes the file's progress to the report's progress object (which handles the window's events),
    // or lets the report handle them and show no progress while the file has not started a range or is between two
    // (its last one at its end); false when that answers a cancel.
    bool Forward(BatchReport& report);

private:
    struct Event;
    class WorkerProgress;

    void Add(Event event);

    BatchGate& gate;
    std::mutex lock;
    std::vector<Event> events; // guarded by lock
    bool fullDisk = false;     // worker, then the main thread once the file is done: a write failed for want of space
    std::unique_ptr<WorkerProgress> progress;
    bool encoderPending = false; // worker only: the CancelRun that follows a kept notice belongs to it
    // The last progress forwarded and the calls replayed (main thread only).
    int forwardedStarts = 0;
    size_t shown = 0;
};

// A file run again after the first `shown` of its calls were shown from its record (it met a full disk beside other
// files): passes on to the report what follows them. A run of the same file repeats those calls up to the point
// where it met the disk, so the report gets each line once, as from a run of one file after another. The calls are
// counted as a record counts them.
class BatchResume : public BatchReport {
public:
    BatchResume(BatchReport& report, size_t shown) : report(report), skip(shown) {}

    void AddMessage(const std::string& text, int level) override;
    void SetFile(const std::string& name, bool advance) override;
    void SetCaptionSuffix(const std::string& text) override;
    void SetStep(int step) override;
    Sfx::Progress* Progress() override { return report.Progress(); }
    bool Cancelled() override { return report.Cancelled(); }
    void CancelRun() override;
    bool NotifyMissingEncoder(int status, Sap::Format* format) override;
    void ProcessMessages() override;

private:
    // Whether the call was one already shown (and so is passed over).
    bool Skip();

    BatchReport& report;
    size_t skip;
    bool encoderPending = false; // the CancelRun that follows a notice passed over belongs to it
};
