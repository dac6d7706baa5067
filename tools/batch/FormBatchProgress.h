// The progress window of multi-file jobs (batch processing, saving CD tracks): a bar for the current step, an
// overall bar over the files, the message list with information, warning and error lines, the optional log file and
// the closing summary. Its embedded progress object is the one documents, chains and writers get during the run.
//
// Main thread only.
#pragma once

#include "components/FormProgress.h"
#include "platform/ui/ModalLoop.h"
#include "tools/batch/BatchReport.h"

#include <QSize>

#include <memory>
#include <string>
#include <vector>

class QIcon;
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
    void SetFile(const std::string& name, bool advance) override;
    void SetCaptionSuffix(const std::string& text) override;
    void SetStep(int step) override { messages.SetStep(step); }
    Sfx::Progress* Progress() override;
    bool Cancelled() override { return ModalResult() == mrCancel; }
    void CancelRun() override { SetModalResult(mrCancel); }
    bool NotifyMissingEncoder(int status, Sap::Format* format) override;
    void ProcessMessages() override;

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

private:
    class BoundProgress;

    void WaitForOk();

    BatchMessages messages;
    std::unique_ptr<BoundProgress> progress;
    int total;
    int started = 0;
    std::vector<QIcon> levelIcons; // by level, from the summary's on
    QSize lineSize;                // the widest and tallest line's
    bool scrollPending = false;
};

// One run's progress window: shown over the owner dialog (which is disabled meanwhile), or minimised when the owner
// is hidden; the owner gets its state and activation back when it goes.
class BatchProgress {
public:
    BatchProgress(QWidget* owner, const QString& caption, int count);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    TBatchProgressForm* Form() const { return form.get(); }
    TBatchProgressForm* operator->() const { return form.get(); }

private:
    std::unique_ptr<TBatchProgressForm> form;
    OwnedWindow shown;
};
