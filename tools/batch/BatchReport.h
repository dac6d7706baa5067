// What a batch run reports into: the lines of its message list (information, errors, warnings and the summary) with
// their counts and the optional log file, the file and step being worked on, and the progress object that documents,
// chains and writers are given during the run. The progress window implements it for the user; tests implement it
// to read the lines back.
//
// No Qt here. Main thread only, but for Wake.
#pragma once

#include "engine/File.h"

#include <cstdint>
#include <string>

namespace Sap {
class Format;
}
namespace Sfx {
class Progress;
}

// Message levels (also the image index of a line in the window's list).
enum : int {
    BatchSummary = -1,
    BatchInformation = 0,
    BatchError = 1,
    BatchWarning = 2,
};

// How one line of a run is composed, counted and logged: the step prefix ("步数", the number, ": ") for errors and
// warnings while a step is set, then the current file's name and ": ". The log gets each composed line followed by
// one line feed.
class BatchMessages {
public:
    BatchMessages() = default;
    BatchMessages(const BatchMessages&) = delete;
    BatchMessages& operator=(const BatchMessages&) = delete;

    // The composed line; counts an error or a warning, clears the step whatever the level, and appends the line
    // to an open log.
    std::string Compose(const std::string& text, int level);
    // Creates or truncates the log file; false when it cannot be written (the run goes on without one).
    bool OpenLog(const std::string& path);
    bool LogOpen() const { return log_.handle >= 0; }

    // The name shown before each line: the file part of the name.
    void SetFileName(const std::string& name);
    const std::string& FileName() const { return fileName_; }
    void SetStep(int step) { step_ = step; }
    int Step() const { return step_; }

    int Errors() const { return errors_; }
    int Warnings() const { return warnings_; }

private:
    std::string fileName_;
    File log_;
    int step_ = 0;
    int errors_ = 0;
    int warnings_ = 0;
};

class BatchReport {
public:
    virtual ~BatchReport() = default;

    // Adds a line of the level (composed as BatchMessages::Compose does).
    virtual void AddMessage(const std::string& text, int level) = 0;
    // The file being worked on; with advance it counts as one more file started.
    virtual void SetFile(const std::string& name, bool advance) = 0;
    // The step being worked on, shown beside the file.
    virtual void SetCaptionSuffix(const std::string& text) = 0;
    // The step number the next error or warning line is prefixed with (0: none).
    virtual void SetStep(int step) = 0;
    // The progress object of the run: a cancel makes its Update answer false. The report keeps it.
    virtual Sfx::Progress* Progress() = 0;
    // The range the progress object was last started with began `ms` milliseconds earlier (on a worker, before the
    // file's turn came): the time left is estimated from then.
    virtual void ProgressStartedEarlier(std::int64_t ms) {}
    // The file shown has no progress to show for now (its work on a worker is between two ranges): until the
    // progress object is started again, the report shows none.
    virtual void ShowNoProgress() {}
    // Whether the user cancelled the run; CancelRun stops it from inside (a missing encoder).
    virtual bool Cancelled() = 0;
    virtual void CancelRun() = 0;
    // Shows the notice for a status that means a missing MP3 encoder; answers whether it did.
    virtual bool NotifyMissingEncoder(int status, Sap::Format* format) { return false; }
    // Lets the window system handle what is pending (after a refused output file).
    virtual void ProcessMessages() {}
    // The run's main thread while its files run on worker threads: waits until Wake is called or about `ms`
    // milliseconds have passed, and answers true; false when the report does not wait itself (the run then waits on
    // its own lock). A window waits in the event loop, so that it is drawn and takes its clicks meanwhile.
    virtual bool WaitForWorkers(int ms) { return false; }
    // Any thread: something is ready for the main thread; ends its WaitForWorkers, or the next one.
    virtual void Wake() {}
};
