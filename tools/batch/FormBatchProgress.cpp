#include "tools/batch/FormBatchProgress.h"

#include "engine/Texts.h"
#include "platform/ui/ModalLoop.h"
#include "tools/common/EncoderNotice.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr int kShownNameLength = 36;

QIcon LevelIcon(const QWidget* window, int level)
{
    switch (level) {
    case BatchInformation:
        return window->style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case BatchError:
        return window->style()->standardIcon(QStyle::SP_MessageBoxCritical);
    case BatchWarning:
        return window->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    default:
        return {};
    }
}

// The longest a run leaves its window undrawn while it has something new to show.
constexpr int kRedrawMs = 100;
// A frame of a 60 Hz screen: a state of the step bar that the next replaces sooner is never seen.
constexpr int kFrameMs = 16;

std::int64_t Now()
{
    return CurrentProgressTiming().Clock();
}

} // namespace

// The progress object of the run, bound to the window it belongs to: it drives the window's step bar and reads its
// Cancel, and releasing it (as chains and documents do when they finish) leaves it alone.
class TBatchProgressForm::BoundProgress : public ProgressNoDestroy {
public:
    explicit BoundProgress(TBatchProgressForm* form) : form(form) { window.reset(form); }
    ~BoundProgress() override { (void)window.release(); } // the window is not this object's

protected:
    void HandleEvents() override
    {
        if (OnAScreen())
            form->PaceUpdate();
        else
            ProgressNoDestroy::HandleEvents();
    }

private:
    TBatchProgressForm* form;
};

TBatchProgressForm::TBatchProgressForm(QWidget* owner, int count, const QString& caption)
    : TProgressForm(owner), progress(std::make_unique<BoundProgress>(this)), total(count), lastPass(Now())
{
    setWindowTitle(caption);
    setFixedSize(420, 360);
    // The window waits for its OK at the end of a run and is closed as any window is: by its close box and the window
    // manager's keys too (both cancel a run that goes on). Without the button, most window managers refuse both.
    setWindowFlag(Qt::WindowCloseButtonHint, true);

    FileLabel = new QLabel(this);
    FileLabel->setGeometry(8, 8, 300, 16);
    FileCount = new QLabel(this);
    FileCount->setGeometry(312, 8, 100, 16);
    FileCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProcessLabel = new QLabel(this);
    ProcessLabel->setGeometry(8, 28, 404, 16);
    Bar->setGeometry(8, 48, 404, 16);
    Label->setGeometry(8, 66, 404, 16);
    ProgressLabel = new QLabel(QStringLiteral("整体进度："), this);
    ProgressLabel->setGeometry(8, 88, 404, 16);
    OverallProgress = new QProgressBar(this);
    OverallProgress->setGeometry(8, 106, 404, 16);
    OverallProgress->setTextVisible(false);
    OverallProgress->setRange(0, count);
    OverallProgress->setValue(0);

    Messages = new QListWidget(this);
    Messages->setGeometry(8, 130, 404, 186);
    Messages->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Messages->setToolTip(QStringLiteral("进度信息："));
    // Every line has one height: the list lays its lines out by the size of the last one instead of measuring each
    // line again whenever one comes, which made every line of a long run cost more than the one before.
    Messages->setUniformItemSizes(true);
    Messages->viewport()->installEventFilter(this);

    PriorityLabel->setGeometry(8, 328, 56, 21);
    Priority->setGeometry(64, 328, 96, 21);
    Cancel->setGeometry(337, 326, 75, 25);
    Ok = new TButton(this, QStringLiteral("确定"));
    Ok->setGeometry(337, 326, 75, 25);
    Ok->SetModalResult(mrOk);
    Ok->hide();
    Ok->setEnabled(false);

    Minimize = new TAction(this);
    Minimize->setText(QStringLiteral("最小化窗口"));
    Minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    Minimize->OnExecute = [this](TAction*) { MinimizeExecute(); };
    addAction(Minimize);
    MinimizeButton = new TButton(this, QStringLiteral("最小化"));
    MinimizeButton->setGeometry(256, 326, 75, 25);
    MinimizeButton->setToolTip(Minimize->text());
    MinimizeButton->OnClick = [this] { Minimize->Execute(); };
    connect(Minimize, &QAction::changed, MinimizeButton, [this] {
        MinimizeButton->setEnabled(Minimize->isEnabled());
        MinimizeButton->setVisible(Minimize->isVisible());
    });
}

TBatchProgressForm::~TBatchProgressForm() = default;

Sfx::Progress* TBatchProgressForm::Progress()
{
    return progress.get();
}

void TBatchProgressForm::ProgressStartedEarlier(std::int64_t ms)
{
    progress->StartedEarlier(ms);
}

void TBatchProgressForm::AddMessage(const std::string& text, int level)
{
    const std::string line = messages.Compose(text, level);
    auto* item = new QListWidgetItem(LineIcon(level), QString::fromStdString(line), Messages);
    // The last line's size is every line's: it carries the widest line's width, so that the horizontal scroll bar
    // reaches the end of each line, and the tallest line's height (a summary line has no icon). A window that is never
    // drawn fits none of its texts: no one reads a line's size, and measuring one shapes its text with the fonts.
    if (FitsTexts()) {
        const QSize size = Messages->sizeHintForIndex(Messages->indexFromItem(item));
        lineSize = lineSize.expandedTo(size);
        item->setSizeHint(lineSize);
    }
    // The list shows its newest line when the window is next drawn: scrolling lays the whole list out, which lines
    // coming faster than the window is drawn need not each pay for.
    scrollPending = true;
    if (EchoToStandardError)
        std::fprintf(stderr, "%s\n", line.c_str());
    if (!std::exchange(linesShown, true))
        ShowLinesNow();
    else
        Pace();
}

const QIcon& TBatchProgressForm::LineIcon(int level)
{
    static const QIcon none;
    // Where nothing shows, no one sees a line's icon.
    if (!OnAScreen())
        return none;
    const size_t index =
        static_cast<size_t>(std::clamp(level - BatchSummary, 0, static_cast<int>(levelIcons.size()) - 1));
    // Looked up with the first line of its level: the first look-up reads the desktop's icon theme, and a run without
    // warnings or errors never needs theirs.
    if (!levelIcons[index])
        levelIcons[index] = LevelIcon(this, std::clamp<int>(level, BatchSummary, BatchWarning));
    return *levelIcons[index];
}

void TBatchProgressForm::SetFile(const std::string& name, bool advance)
{
    if (advance) {
        CountFile();
        ShowNoPosition();
    }
    ShowFileName(name);
    Pace();
}

void TBatchProgressForm::CountFile()
{
    FileCount->setText(QStringLiteral("%1/%2").arg(started).arg(total));
    MoveBar(OverallProgress, std::min(started, total));
    ++started;
}

void TBatchProgressForm::ShowFileName(const std::string& name)
{
    messages.SetFileName(name);
    QString shown = QString::fromStdString(messages.FileName());
    if (shown.size() >= kShownNameLength)
        shown = shown.left(kShownNameLength - 1) + QStringLiteral("...");
    FileLabel->setText(shown);
}

void TBatchProgressForm::SetCaptionSuffix(const std::string& text)
{
    SetCaptionSuffix(QString::fromStdString(text));
}

void TBatchProgressForm::SetCaptionSuffix(const QString& text)
{
    ProcessLabel->setText(text);
}

bool TBatchProgressForm::NotifyMissingEncoder(int status, Sap::Format* format)
{
    // A run without a user shows no notice; the status text is logged instead.
    return !EchoToStandardError && NotifyMissingMp3Encoder(status, format);
}

void TBatchProgressForm::ProcessMessages()
{
    Pace();
}

bool TBatchProgressForm::WaitForWorkers(int ms)
{
    RunEventLoop(ms, Until::Woken);
    return true;
}

void TBatchProgressForm::Wake()
{
    // One call on its way is enough: it wakes the wait that runs when it arrives, or the next one.
    if (wakePosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            wakePosted = false;
            woken = true;
            if (waiting && waitingFor == Until::Woken)
                waiting->quit();
        },
        Qt::QueuedConnection);
}

void TBatchProgressForm::Pace()
{
    if (Now() - lastPass >= kRedrawMs)
        RunEventLoop(0, Until::Time);
}

void TBatchProgressForm::PaceUpdate()
{
    if (Now() - lastPass >= kFrameMs)
        RunEventLoop(0, Until::Time);
}

void TBatchProgressForm::ShowLinesNow()
{
    // Where nothing shows (Qt's offscreen platform), no one sees the lines drawn: nothing is waited for.
    if (OnAScreen() && isVisible() && !isMinimized() && paintedLines != Messages->count())
        RunEventLoop(kRedrawMs, Until::Painted);
}

void TBatchProgressForm::ScrollToNewest()
{
    if (std::exchange(scrollPending, false))
        Messages->scrollToBottom();
}

void TBatchProgressForm::RunEventLoop(int ms, Until until)
{
    // Not from a handler of the wait itself, and not when a worker's call already came: there is work to do.
    if (waiting || (until == Until::Woken && std::exchange(woken, false)))
        return;
    ScrollToNewest(); // before the window is drawn
    QEventLoop loop;
    waiting = &loop;
    waitingFor = until;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    waiting = nullptr;
    waitingFor = Until::Time;
    if (until == Until::Woken)
        woken = false;
    lastPass = Now();
}

bool TBatchProgressForm::event(QEvent* event)
{
    // The window is about to be drawn, whoever has its events handled (a long step's progress updates too): the list
    // scrolls to its newest line first.
    if (event->type() == QEvent::UpdateRequest)
        ScrollToNewest();
    return TProgressForm::event(event);
}

bool TBatchProgressForm::eventFilter(QObject* watched, QEvent* event)
{
    // A paint of the list before it has scrolled to its newest line does not show that line yet.
    if (event->type() == QEvent::Paint && watched == Messages->viewport() && !scrollPending) {
        paintedLines = Messages->count();
        if (waiting && waitingFor == Until::Painted)
            waiting->quit();
    }
    return TProgressForm::eventFilter(watched, event);
}

void TBatchProgressForm::MinimizeExecute()
{
    showMinimized();
}

void TBatchProgressForm::Finish(int successes, bool wait)
{
    messages.SetStep(0);
    // The last file is counted and its name goes. The step bar ends full without being emptied first: the last file
    // left it full, and emptied and filled again it would be drawn again as it stands.
    CountFile();
    ShowFileName("");
    ProcessLabel->clear();
    ShowPosition(100);
    Label->clear();
    char text[256];
    std::snprintf(text, sizeof text, InterfaceText(Text::ProcessedCount), successes, total);
    AddMessage(text, BatchSummary);
    std::snprintf(text, sizeof text, InterfaceText(Text::ErrorsWarnings), messages.Errors(), messages.Warnings());
    AddMessage(text, BatchSummary);
    // OK takes Cancel's place only now: the lines above may have the window's events handled, and an OK clicked then
    // would be taken back when the wait for it begins.
    Ok->show();
    Ok->setEnabled(true);
    Ok->setFocus();
    Cancel->setEnabled(false);
    Cancel->hide();
    if (messages.LogOpen() || !wait) {
        ShowLinesNow(); // the window goes at once: it shows the summary first
        return;
    }
    WaitForOk();
}

void TBatchProgressForm::WaitForOk()
{
    if (isMinimized())
        showNormal();
    QApplication::beep();
    SetModalResult(mrNone);
    // OK, Escape and the close box end the wait alike; the owner stays disabled until the window goes.
    ModalRun run;
    run.Window = this;
    run.Owner = Owner();
    run.DisableOwner = true;
    run.WantsEnd = [this] { return ModalResult() != mrNone; };
    RunModalLoop(run);
}

BatchProgress::BatchProgress(QWidget* owner, const QString& caption, int count, bool minimized)
    : form(std::make_unique<TBatchProgressForm>(owner, count, caption))
{
    if (owner && owner->isVisible()) {
        form->Minimize->setVisible(false);
        form->Minimize->setEnabled(false);
    }
    // Where nothing shows (Qt's offscreen platform) no one sees the window: it is never drawn, and its texts, which
    // no one reads, are not measured to fit, nor are its lines.
    if (!OnAScreen()) {
        form->setUpdatesEnabled(false);
        form->SetFitsTexts(false);
    }
    shown.Show(form.get(), owner, minimized);
}

BatchProgress::~BatchProgress()
{
    shown.End();
    form.reset();
}
