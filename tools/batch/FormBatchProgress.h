// The progress window of multi-file jobs (batch processing, saving CD tracks): a bar for the current step, an
// overall bar over the files, the message list with information, warning and error lines, the optional log file and
// the closing summary. Its embedded progress object is the one documents, chains and writers get during the run.
// The run keeps the main thread between its lines; the window is drawn with its first line, with its summary and at
// least every tenth of a second meanwhile, and waits for the run's worker threads in the event loop.
//
// Main thread only, but for Wake.
#pragma once

#include "components/FormProgress.h"
#include "platform/ui/ModalLoop.h"
#include "tools/batch/BatchReport.h"

#include <QIcon>
#include <QSize>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QEvent;
class QEventLoop;
class QLabel;
class QListWidget;
class QProgressBar;
class TAction;
class TBatchProgressForm;

class TBatchProgressForm : public TProgressForm, public BatchReport {
    Q_OBJECT
public:
    TBatchProgressForm(QWidget* owner, int count, const QString& caption);
    ~TBatchProgressForm() override;

    QLabel* FileLabel;
    QLabel* ProcessLabel;
    QLabel* FileCount;
    QProgressBar* OverallProgress;
    QLabel* ProgressLabel;
    QListWidget* Messages;
    TButton* Ok;
    TButton* MinimizeButton;
    TAction* Minimize;

    // BatchReport.
    void AddMessage(const std::string& text, int level) override;
    // A new file (advance) starts with an empty step bar: its own progress shows once it comes, and a file whose
    // work was done on a worker before its turn shows none.
    void SetFile(const std::string& name, bool advance) override;
    void SetCaptionSuffix(const std::string& text) override;
    void SetStep(int step) override { messages.SetStep(step); }
    Sfx::Progress* Progress() override;
    void ProgressStartedEarlier(std::int64_t ms) override;
    void ShowNoProgress() override { ShowNoPosition(); }
    bool Cancelled() override { return ModalResult() == mrCancel; }
    void CancelRun() override { SetModalResult(mrCancel); }
    bool NotifyMissingEncoder(int status, Sap::Format* format) override;
    // Lets the event loop draw the window when it was last drawn a tenth of a second ago or more.
    void ProcessMessages() override;
    // Waits in the event loop: the window is drawn and takes its clicks while the workers run.
    bool WaitForWorkers(int ms) override;
    void Wake() override;

    // The step text beside the file (the window's caption stays).
    void SetCaptionSuffix(const QString& text) override;
    // The summary lines; with wait and no log, the window stays until OK is pressed (or it is closed), in the
    // program's modal loop.
    void Finish(int successes, bool wait);
    bool OpenLog(const std::string& path) { return messages.OpenLog(path); }
    void MinimizeExecute();

    // A run without a user (the command line): every line is also written to the standard error stream.
    bool EchoToStandardError = false;

    int Errors() const { return messages.Errors(); }
    int Warnings() const { return messages.Warnings(); }
    int Started() const { return started; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class BoundProgress;
    enum class Until { Time, Woken, Painted };

    void WaitForOk();
    // The run keeps the main thread between its lines: the window goes through the event loop, where it is drawn, at
    // its first line, at its summary and whenever a tenth of a second has passed since it last went there.
    void Pace();
    // A step's progress update on a screen: the window goes through the event loop once a screen's frame has passed
    // since it last went there; the bar's states in between would be replaced before the screen showed them. Where
    // nothing shows, every update handles the events, as any progress window's does.
    void PaceUpdate();
    // A new file counted (the counter and the overall bar), and the name shown of the file the lines are about.
    void CountFile();
    void ShowFileName(const std::string& name);
    // Waits in the event loop until the message list has been drawn with every line it holds, the newest in view, for
    // a tenth of a second at most (the window system shows a new window a little after it is asked to); not while the
    // window is hidden or minimised, nor where nothing shows (OnAScreen).
    void ShowLinesNow();
    void ScrollToNewest();
    // The icon of a line of the level (none for the summary's).
    const QIcon& LineIcon(int level);
    // Handles the pending events in the event loop and waits there until `until` or for `ms` milliseconds at most.
    void RunEventLoop(int ms, Until until);

    BatchMessages messages;
    std::unique_ptr<BoundProgress> progress;
    int total;
    int started = 0;
    std::array<std::optional<QIcon>, 4> levelIcons; // by level, from the summary's on, once looked up
    QSize lineSize;                                 // the widest and tallest line's
    bool scrollPending = false;
    // When the window last went through the event loop (the progress clock's milliseconds; made counts as one: it is
    // first drawn at its first line), the loop it waits in (none outside a wait), what ends the wait, and whether a
    // worker woke it.
    std::int64_t lastPass;
    QEventLoop* waiting = nullptr;
    Until waitingFor = Until::Time;
    bool woken = false;
    std::atomic<bool> wakePosted{false};
    int paintedLines = -1;   // the lines the message list held when it was last drawn, scrolled to the newest
    bool linesShown = false; // the first line was waited for
};

// One run's progress window: shown over the owner dialog (which is disabled meanwhile), with a button to minimise it
// where the owner does not show, and minimised from the start in a minimised run (one that hid its windows; a run
// from the command line has no other window to be looked at and shows it as it is). The owner gets its state and
// activation back when it goes.
class BatchProgress {
public:
    BatchProgress(QWidget* owner, const QString& caption, int count, bool minimized = false);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    TBatchProgressForm* Form() const { return form.get(); }
    TBatchProgressForm* operator->() const { return form.get(); }

private:
    std::unique_ptr<TBatchProgressForm> form;
    OwnedWindow shown;
};
