// The engine of batch processing: the settings and process list of one run, the per-file routine that runs the
// process list over a sound and saves the result (or applies it in place), and the file loop with its error
// handling. The batch dialog fills a BatchSettings from its controls; the command line does the same through a
// hidden dialog.
//
// A result goes to a new temporary file in the output's folder and is renamed over the output only when complete:
// a failure, a cancel or a full disk leaves no partial file and never touches the source. A source is deleted (when
// asked) only after its result is in place, and never when the result replaced it.
//
// The files of a run go to worker threads, one file to a thread and at most as many threads as processors, when the
// process list leaves the clipboard sound alone (a copy in one file is pasted into the next, so such a list keeps one
// file after another) and no module from outside the program takes part: outside effects and file types run on the
// main thread only, so a run that may call one keeps one file after another there. A worker opens, processes and
// writes its file into the temporary result, reporting into a record of its own; the main thread replays each file's
// record into the run's report in the list's order and puts each result in place at the same point, so the lines,
// the numbering, the counts, the outputs and what a cancel leaves behind are those of a run of one file after
// another. A file whose source or output is another file's source or output waits until the earlier one is in place.
//
// Files start in the list's order while the memory their storages would take (results kept in memory) fits a share
// of the machine's memory beside the files in flight; a file that fits nowhere runs alone. A file that meets a full
// disk while others are written beside it runs again at its turn with the work done ahead thrown away, and the files
// after it run one after another, so that the room each one finds is the room a run of one file after another leaves.
//
// No Qt here. The calls below and the report are the main thread's; the workers share only the settings (read only),
// the effect and audio managers (read only: they make a new object for every file), the settings store and the
// report's Wake, which they call as their files end.
#pragma once

#include "tools/batch/BatchFiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AudioEditor;
class BatchGate;
class BatchReport;
class EditCommand;
class EffectManager;
class SXInfoList;
namespace Sap {
class Format;
}

// One row of the process list.
struct BatchStep {
    enum : int { EffectPreset = 0, EffectChain = 1, Edit = 2 };
    int image = EffectPreset;
    std::string caption;            // the effect's identity text, the chain's name or the command's name
    std::string preset;             // the effect's preset name (image 0)
    EditCommand* command = nullptr; // image 2; owned by the row, null when its record could not be read
};

struct BatchSettings {
    std::vector<BatchStep> steps;
    bool convertAll = false;
    Sap::Format* format = nullptr; // the chosen save format when converting (not owned)
    bool rateBox = false;
    int rate = 44100;
    bool noChannelConvert = false;
    OutputNaming naming;
    bool overwrite = false;
    bool deleteOriginal = false;
    int infoMode = 0;           // 0 keep, 1 replace all, 2 replace the given fields
    SXInfoList* info = nullptr; // the batch information list (not owned)
    // The region request of the command line: 0 none, 1 samples, 2 seconds.
    int regionUnit = 0;
    double regionStart = 0;
    double regionEnd = 0;
    std::string clipboardFile; // a sound put on the clipboard before the files (command line)
};

class BatchRun {
public:
    BatchRun(const BatchSettings& settings, BatchReport& report, EffectManager* effects)
        : settings(settings), report(report), effects(effects)
    {
    }

    // Runs the process list over the sound: saved at `output`, or applied in place for an empty output. True when
    // every step and the save succeeded. Status exceptions of the engine reach the caller.
    bool ProcessFile(const std::string& output, AudioEditor& sound);
    // Every file in order until a cancel: opened, processed, saved, each failure one error line. With `unattended`
    // the clipboard file and the region request apply. Answers the number of files that succeeded.
    int ProcessFiles(const std::vector<std::string>& files, bool unattended);
    // The same over what a file list's entries stand for: an entry that named no file is an error line of its own
    // where the list has it among the files, so the lines come in the list's order (the clipboard file's first).
    int ProcessFiles(const ExpandedFiles& expanded, bool unattended);
    // Puts the clipboard file's sound on the clipboard; a failure is one error line, and ClipboardFailed answers true.
    void LoadClipboardFile();
    bool ClipboardFailed() const { return clipboardFailed_; }

    std::string Output(const std::string& source) const { return OutputName(settings.naming, source); }

    // The most worker threads a run uses (0: one for each processor; 1 runs every file on the calling thread).
    void SetWorkers(int count) { workers_ = count; }
    // The bytes of memory the files in flight may take together (0: half of the machine's memory).
    void SetMemoryBudget(int64_t bytes) { memoryBudget_ = bytes; }
    // Whether the files may run on any thread: the process list leaves the clipboard sound alone, and no effect of the
    // list nor any file type the run may use comes from a module outside the program.
    bool FilesRunAnywhere() const;
    // The bytes of memory the storages of the source's run would take at most, from its header, the process list and
    // the region of a run without a user: a whole sound's length for each result kept (KeptResults) and one more
    // where the file type decodes the whole file on opening. 0 when results go to temporary files (the program's
    // option, read as ProcessFiles begins) or the source does not open. Any thread, once ProcessFiles has begun.
    int64_t MemoryNeed(const std::string& source) const noexcept;

private:
    struct Job;
    struct Placement;
    struct Task;
    class Pool;
    bool PrepareSave(Job& job, AudioEditor& sound);
    void CopyInformation(const Job& job, AudioEditor& sound);
    // One step of the list (null for the extra save or end step); false when the file fails.
    bool RunStep(Job& job, AudioEditor& sound, int k, bool& stop);
    bool SaveInto(Job& job, class TrainEffect& train, AudioEditor& sound);
    // The result's permissions and its flush to disk (on the worker), then its rename over the output and the
    // source's removal (on the main thread, in the list's order); false when the result could not take its place.
    static void PreparePlacement(Placement& place);
    bool Place(Placement& place);
    // The file's work up to its placement, with its failures as lines; false when a cancel stopped it.
    bool RunFile(const std::string& source, int index, bool& succeeded);
    void ProcessOne(const std::string& source, int index, int& successes);
    void SelectRegion(AudioEditor& sound) const;
    // The error lines of the entries that named no file and stand before the file of that index in the list, those not
    // shown yet (main thread).
    void ReportUnmatched(size_t before);
    // The first frame and the end of the command line's region in a sound of that length and rate.
    std::pair<int64_t, int64_t> RegionOf(int64_t length, int rate) const;
    // A run of the same settings and state that reports into `into`.
    BatchRun Into(BatchReport& into) const;
    // The files from `first` on, one after another on this thread; the first of them passes over the first `shown`
    // of its calls to the report (they were shown from its record).
    int ProcessInOrder(const std::vector<std::string>& files, size_t first, size_t shown);
    int ProcessOnWorkers(const std::vector<std::string>& files, int threads);
    void RunTask(Task& task, Pool& pool);
    enum class Followed { Next, Stop, Again };
    // Replays the task into the report as it comes and puts its result in place. Stop when the run stops there,
    // Again when the file met a full disk and runs again.
    Followed FollowTask(Task& task, BatchGate& gate, Pool& pool, int& successes);

    const BatchSettings& settings;
    BatchReport& report;
    EffectManager* effects;
    bool trackNumbers = false;
    std::string track_; // the current file's track number when the list numbers them
    bool unattended_ = false;
    bool clipboardFailed_ = false;
    int workers_ = 0;
    int64_t memoryBudget_ = 0;
    // The entries that named no file, while ProcessFiles runs over a list's entries, and how many have been shown.
    const ExpandedFiles* unmatched_ = nullptr;
    size_t unmatchedShown_ = 0;
    // Whether results are kept in memory (else in temporary files); set as ProcessFiles begins, read by the workers.
    bool storagesInMemory_ = false;
    // On a worker: the finished result waits here for the main thread instead of being put in place.
    std::unique_ptr<Placement>* deferred_ = nullptr;
};

// The results of a whole sound's length that a file's run keeps in memory at once: one for every effect or chain step,
// but for a last one that writes straight into the file, which it does only over the whole sound: `whole` says
// whether the sound is whole as the steps begin (no region is selected), and an edit before the last step may select
// a part, so the last step then counts as keeping its result. A step reads the result before it while it writes its
// own, so at most two live at once.
int KeptResults(const std::vector<BatchStep>& steps, bool whole);

// Bytes of a format's data for the sound's length: bit rate x seconds / 8.
double FormatBytes(Sap::Format& format, int64_t frames, int rate);
