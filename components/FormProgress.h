// Progress reporting of long operations: the progress window with its bar, remaining-time estimate,
// priority choice and Cancel button, and the progress objects that drive it from inside the operation.
// Each Update keeps the event loop running; the progress window shows modelessly over the window that started the
// operation, which is disabled meanwhile (OwnedWindow of the modal loop).
#pragma once

#include "platform/ui/Form.h"
#include "platform/ui/ModalLoop.h"
#include "sdk/Sfx.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QProgressBar;

class TProgressForm : public TForm {
    Q_OBJECT
public:
    // Created without a parent, so that disabling the owner window does not disable the progress window; it stacks
    // over its owner as the window system's transient child instead.
    explicit TProgressForm(QWidget* owner = nullptr);

    // The window given at creation, if it still exists.
    QWidget* Owner() const { return owner_; }

    // The first call remembers the caption the form has; every call sets that caption followed by text.
    virtual void SetCaptionSuffix(const QString& text);
    void CancelClick();

    // The bar at percent (0..100) and the text beside it, which always gives the bar's own percentage after the
    // remaining time last estimated ("??:??:??" until there is one). The one place the two are set.
    void ShowPosition(int percent);
    // A new estimate of the remaining time (a time text), shown beside the bar's percentage.
    void ShowTimeLeft(const std::string& time);
    // An empty bar and no text beside it, with the estimate forgotten, until the next ShowPosition: there is no
    // progress to show (a batch's file whose work was done before the window came to it).
    void ShowNoPosition();

    QProgressBar* Bar;
    QLabel* Label;
    TButton* Cancel;
    QComboBox* Priority;
    QLabel* PriorityLabel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> owner_;
    std::string timeLeft_;  // empty until the first estimate
    int labelPercent_ = -1; // the percentage the text gives
    QString rememberedCaption_;
    bool captionRemembered_ = false;
};

// Moves a progress bar to value (within its range) without the immediate repaint QProgressBar makes of itself: that
// one paints and flushes the whole window at once, a round trip to the window system every time the bar moves a pixel
// while an operation holds the main thread. The bar is drawn with the rest of the window when the event loop next
// runs, as its labels are. A value of -1 empties the bar (its reset).
void MoveBar(QProgressBar* bar, int value);

// The clock and the pause of the progress objects; tests replace them to run without waiting.
struct ProgressTiming {
    std::function<std::int64_t()> Clock; // milliseconds of a steady clock
    std::function<void(int ms)> Sleep;
};
ProgressTiming& CurrentProgressTiming();

class TrainProgress : public Sfx::Progress {
public:
    double from = 0.0;
    double to = 1.0;
    std::uint8_t flag = 0;
};

class ProgressBase : public TrainProgress {
public:
    void Start(const char* caption, double from, double to) override;
    void Show() override {}
    // Moves the bar, refreshes the estimate about once a second, keeps the event loop running as the
    // priority choice allows, and answers false once Cancel was clicked.
    bool Update(double position) override;
    void Finish() override {}
    // The range last started began `ms` milliseconds before the Start call (it was started on another thread and is
    // followed from here only now): the remaining time is estimated from the progress made since it began.
    void StartedEarlier(std::int64_t ms);

    TProgressForm* Window() const { return window.get(); }
    // The bar position set by the last Update (0..100).
    int BarPosition() const;
    const std::string& Caption() const { return caption; }

protected:
    // The pass through the event loop an update makes, where the window takes its clicks and is drawn: at every
    // update here; a window that keeps its own pace takes its passes at that pace.
    virtual void HandleEvents();

    std::unique_ptr<TProgressForm> window;
    int updateCount = 0;
    std::int64_t startTicks = 0;
    std::string caption;
};

// A progress object owned by someone else: Release leaves it alone.
class ProgressNoDestroy : public ProgressBase {
public:
    void Release() override {}
};

class SXProgress : public ProgressBase {
public:
    explicit SXProgress(QWidget* owner = nullptr);
    ~SXProgress() override;

    void Show() override;
    void Finish() override;

    // The window disabled while the progress shows (none when hidden).
    QWidget* OwnerWindow() const { return shown.Owner(); }

private:
    OwnedWindow shown;
    QPointer<QWidget> givenOwner;
};

// New progress windows for a given owner (the engine's own NewProgress and StartProgress use the
// installed factory, see InstallProgressWindows).
SXProgress* NewOwnedProgress(QWidget* owner);
SXProgress* StartOwnedProgress(QWidget* owner, const char* caption, double from, double to);

// Makes the engine's progress factory hand out progress windows; called once by the shell at start-up.
void InstallProgressWindows();
