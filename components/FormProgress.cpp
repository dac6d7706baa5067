#include "components/FormProgress.h"

#include "engine/NumText.h"
#include "engine/Options.h"
#include "engine/ProgressFactory.h"
#include "engine/Texts.h"
#include "platform/system/MainThread.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

constexpr int kPausePriority = 5;

} // namespace

ProgressTiming& CurrentProgressTiming()
{
    static ProgressTiming timing{
        [] {
            using namespace std::chrono;
            return std::int64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        },
        [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
    };
    return timing;
}

void MoveBar(QProgressBar* bar, int value)
{
    // Where it stands already: nothing to draw (a reset of an empty bar would still repaint it at once).
    if (value < 0 ? bar->value() == bar->minimum() - 1 : value == bar->value())
        return;
    // With updates off (a window no one sees) or hidden, the bar paints nothing either way.
    const bool drawnLater = bar->updatesEnabled() && bar->isVisible();
    if (drawnLater)
        bar->setUpdatesEnabled(false);
    if (value < 0)
        bar->reset();
    else
        bar->setValue(value);
    if (drawnLater)
        bar->setUpdatesEnabled(true); // asks for the bar's paint at the event loop's next pass
}

TProgressForm::TProgressForm(QWidget* owner) : TForm(nullptr), owner_(owner)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("正在处理 "));
    Position = poMainFormCenter;
    setFixedSize(307, 83);

    Bar = new QProgressBar(this);
    Bar->setGeometry(8, 8, 291, 16);
    Bar->setRange(0, 100);
    Bar->setTextVisible(false);

    Label = new QLabel(this);
    Label->setGeometry(8, 28, 291, 16);
    Label->setAlignment(Qt::AlignCenter);
    ShowPosition(0);

    Cancel = new TButton(this, QStringLiteral("取消"));
    Cancel->setGeometry(224, 52, 75, 25);
    Cancel->SetCancel(true);
    Cancel->SetModalResult(mrCancel);
    Cancel->OnClick = [this] { CancelClick(); };

    PriorityLabel = new QLabel(QStringLiteral("优先级："), this);
    PriorityLabel->setGeometry(8, 54, 56, 21);

    Priority = new QComboBox(this);
    Priority->setGeometry(64, 54, 96, 21);
    for (const char* item : {"最高", "高", "中", "低", "非常低", "暂停"})
        Priority->addItem(QString::fromUtf8(item));
    Priority->setCurrentIndex((StartupOptions & StartupLowPriority) ? 3 : 0);

    // Stays on top only while the program is in front, over an owner that itself stays on top (or none),
    // and unless the user asked for progress windows that never stay on top.
    bool ownerOnTop = !owner || (owner->windowFlags() & Qt::WindowStaysOnTopHint);
    bool onTop = ApplicationActive() && ownerOnTop && !(StartupOptions & StartupNotOnTop);
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

void TProgressForm::SetCaptionSuffix(const QString& text)
{
    if (!captionRemembered_) {
        rememberedCaption_ = windowTitle();
        captionRemembered_ = true;
    }
    setWindowTitle(rememberedCaption_ + text);
}

void TProgressForm::ShowPosition(int percent)
{
    MoveBar(Bar, percent);
    const int shown = Bar->value(); // the bar's own value, whatever its range made of percent
    if (shown == labelPercent_)
        return;
    labelPercent_ = shown;
    if (timeLeft_.empty()) {
        Label->setText(QStringLiteral("剩余时间 ??:??:?? (%1%)").arg(shown));
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text, InterfaceText(Text::TimeRemaining), timeLeft_.c_str(), shown);
    Label->setText(QString::fromUtf8(text));
}

void TProgressForm::ShowTimeLeft(const std::string& time)
{
    timeLeft_ = time;
    labelPercent_ = -1;
    ShowPosition(Bar->value());
}

void TProgressForm::ShowNoPosition()
{
    MoveBar(Bar, -1);
    Label->clear();
    timeLeft_.clear();
    labelPercent_ = -1;
}

void TProgressForm::CancelClick()
{
    SetModalResult(mrCancel);
}

void TProgressForm::closeEvent(QCloseEvent* event)
{
    // Closing the window by the system's means cancels; the operation hides it when it ends.
    event->ignore();
    CancelClick();
}

void ProgressBase::Start(const char* text, double first, double last)
{
    if (text)
        caption = text;
    from = first;
    to = last;
    startTicks = CurrentProgressTiming().Clock();
    updateCount = 0;
    if (window) {
        window->ShowPosition(0);
        if (text)
            window->SetCaptionSuffix(QString::fromUtf8(text));
    }
}

void ProgressBase::StartedEarlier(std::int64_t ms)
{
    // The estimate counts one interval of just over a second for each second the range has run: as many as it would
    // have counted had it followed the range from its start.
    if (ms <= 0)
        return;
    updateCount = static_cast<int>(ms / 1000);
    startTicks -= ms % 1000;
}

int ProgressBase::BarPosition() const
{
    return window ? window->Bar->value() : 0;
}

bool ProgressBase::Update(double position)
{
    SxSys::AssertMainThread();
    if (StartupOptions & StartupMaskFloatExceptions)
        std::feclearexcept(FE_ALL_EXCEPT);
    if (!window || !window->isVisible())
        return true;

    double span = to - from;
    if (span == 0)
        span = 1.0;
    double done = position - from;
    double percent = std::trunc(done / span * 100 + 0.5);
    int bar = int(std::clamp(percent, 0.0, 100.0));
    // The text beside the bar follows it at every update; only the time in it is estimated about once a second.
    window->ShowPosition(bar);

    ProgressTiming& timing = CurrentProgressTiming();
    std::int64_t now = timing.Clock();
    if (now - startTicks > 1000) {
        ++updateCount;
        double rate = done / updateCount; // progress per estimate interval of about a second
        if (rate != 0) {
            double left = (span - done) / rate + 0.5;
            char time[64];
            FormatTimeText(left, time, 0, 1);
            window->ShowTimeLeft(time);
        }
        startTicks = now;
    }

    // Throttle by the priority: the lower it is, the more passes of handling events and sleeping.
    QPointer<TProgressForm> form(window.get());
    int index = form->Priority->currentIndex();
    if (index <= 0) {
        HandleEvents();
    } else {
        int passes = 1 << (std::min(index, kPausePriority) - 1);
        for (int pass = 0; pass < passes; ++pass) {
            HandleEvents();
            if (!form || !form->isVisible() || form->ModalResult() == mrCancel)
                break;
            if (form->Priority->currentIndex() == kPausePriority)
                pass = 0; // paused: go on until another priority is chosen or Cancel is clicked
            timing.Sleep(15);
        }
    }
    return !(form && form->ModalResult() == mrCancel);
}

void ProgressBase::HandleEvents()
{
    ProcessMessages();
}

SXProgress::SXProgress(QWidget* owner) : givenOwner(owner)
{
    caption = "...";
}

SXProgress::~SXProgress()
{
    Finish();
    window.reset();
}

void SXProgress::Show()
{
    SxSys::AssertMainThread();
    QWidget* owner = givenOwner.data();
    if (!owner) {
        // The active window; a progress started from a document window disables the main window (in
        // this program document windows live inside it, so the active window already is the main one).
        owner = ActiveForm();
        if (owner && window && owner == window.get())
            owner = shown.Owner();
        // None active yet (activation comes later than the show): the window a new one stacks over.
        if (!owner)
            owner = ModalOwner(window.get());
    }
    if (!window) {
        window = std::make_unique<TProgressForm>(givenOwner.data());
        if (!ApplicationActive())
            window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        window->SetCaptionSuffix(QString::fromStdString(caption));
    }
    window->SetModalResult(mrNone);
    shown.Show(window.get(), owner != window.get() ? owner : nullptr);
}

void SXProgress::Finish()
{
    if (!window || !window->isVisible())
        return;
    shown.End();
}

SXProgress* NewOwnedProgress(QWidget* owner)
{
    return new SXProgress(owner); // released by its user through Release
}

SXProgress* StartOwnedProgress(QWidget* owner, const char* caption, double from, double to)
{
    SXProgress* progress = NewOwnedProgress(owner);
    progress->Start(caption, from, to);
    return progress;
}

namespace {

class WindowProgressFactory : public ProgressFactory {
public:
    Sfx::Progress* NewProgress() override { return NewOwnedProgress(nullptr); }
};

} // namespace

void InstallProgressWindows()
{
    static WindowProgressFactory factory;
    SetProgressFactory(&factory);
}
