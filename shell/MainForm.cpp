#include "shell/MainForm.h"

#include "components/Action.h"
#include "components/FormProgress.h"
#include "display/WaveForm.h"
#include "display/WaveView.h"
#include "effects/BuiltinEffects.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "formats/AudioManager.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"
#include "platform/ui/Color.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/PluginManager.h"
#include "plugins/Presets.h"
#include "shell/ControlView.h"
#include "shell/EngineHooks.h"
#include "shell/FormSplash.h"
#include "shell/FormStartupOptions.h"
#include "shell/Logo.h"
#include "shell/OptionsCommands.h"
#include "shell/RecordCommands.h"
#include "shell/StatusBar.h"
#include "shell/StatusText.h"
#include "tools/MainWindowServices.h"
#include "visuals/VisualWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

TMainForm* instance = nullptr;

// The bars' value names of the panels that have a unit choice.
const char* UnitValueName(int panel)
{
    switch (panel) {
    case 1:
        return "Length";
    case 2:
        return "Range";
    case 5:
        return "Zoom";
    default:
        return nullptr;
    }
}
constexpr const char* kStatusBarKey = "StatusBar";

} // namespace

// What the tools use of the main window.
class TMainForm::ToolServices : public MainWindowServices {
public:
    explicit ToolServices(TMainForm& form) : form_(form) {}
    TWaveView* OpenSound(const std::string& path) override { return form_.OpenFileWindow(path); }
    TWaveView* ActiveSound() override { return form_.ActiveWaveView(); }

private:
    TMainForm& form_;
};

TMainForm* TMainForm::Instance()
{
    return instance;
}

TWaveView* ActiveWaveView()
{
    return instance ? instance->ActiveWaveView() : nullptr;
}

// ---------------------------------------------------------------------------------------------- construction

TMainForm::TMainForm(StartupRequest& requests, const ControlEnvironment* environment) : requests_(requests)
{
    instance = this;
    requests_.SetHost(this);
    const bool batch = requests_.BeginConstruction();
    hooks_ = std::make_unique<ShellHooks>();
    BuildForm();
    if (SplashWanted(batch)) {
        splash_ = std::make_unique<TSplashForm>();
        splash_->show();
        ShowSplash(0);
    }
    const OptionsAtStart atStart = ReadOptions(this);
    controlVisible_ = atStart.ControlVisible;
    initialFolder_ = Options.SoundFolder;
    ReadStatusUnits();
    {
        // The splash stays out of the way of the questions of this stage.
        if (splash_)
            splash_->hide();
        WarnLowColourDepth();
        InstallDefaultsIfAsked(this);
        if (!batch)
            AskToInstallDefaults(this);
        ShowStartupOptionsIfAsked(this);
        if (splash_)
            splash_->show();
    }
    MaskFloatExceptionsIfAsked();
    CreateManagers();
    ShowSplash(3);
    BuildEffectActionList();
    ShowSplash(4);
    CreateControlWindow(environment);
    if (batch) {
        setEnabled(false);
        control_->setEnabled(false);
        control_->hide();
        setWindowState(windowState() | Qt::WindowMinimized);
    } else {
        if (control_->StartLayoutWanted())
            PlaceControlWindow(control_->Layout(), false);
        if (controlVisible_)
            control_->show();
        else
            control_->FormHide();
    }
    BuildRecentFilesMenu();
    ShowSplash(5);
    ShowSplash(6);
    BuildOpenFilter();
    setAcceptDrops(true);
    ShowSplash(7);
    ShowSplash(8);
    SetSoundWindowServices(this);
    toolServices_ = std::make_unique<ToolServices>(*this);
    SetMainWindowServices(toolServices_.get());
    splash_.reset();
    UpdateActions();
    requests_.EndConstruction();
}

TMainForm::~TMainForm()
{
    SetMainWindowServices(nullptr);
    SetSoundWindowServices(nullptr);
    if (requests_.Host() == this)
        requests_.SetHost(nullptr);
    // Documents hold file objects of the format modules and thread holders the control window serves: they go
    // first, without asking (an accepted close has asked already).
    for (TWaveView* view : SoundWindows())
        DeleteSoundWindow(view);
    if (control_) {
        control_->OnVisualWindowShown = nullptr;
        SetTransportServices(nullptr);
        SetRecordingControl(nullptr);
        recorder_.reset();
        control_.reset();
    }
    effects_.reset();
    formats_.reset();
    hooks_.reset();
    if (instance == this)
        instance = nullptr;
}

void TMainForm::ShowSplash(int stage)
{
    if (splash_)
        splash_->SetStage(stage);
}

void TMainForm::BuildForm()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Sonatrix"));
    setWindowIcon(ProgramIcon());
    resize(800, 560);
    auto* centre = new QWidget(this);
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    mdi_ = new QMdiArea(centre);
    mdi_->setObjectName(QStringLiteral("DocumentArea"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(mdi_, 1);
    setCentralWidget(centre);
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        if (!closeAccepted_)
            UpdateStatusBar();
    });
    BuildStatusBars();
    BuildPaneToolBars();
    layout->addWidget(statusTop_);
    layout->addWidget(statusBottom_);
    BuildMenus();
}

void TMainForm::WarnLowColourDepth()
{
    if (ScreenReaderFlag())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 32;
    if (depth >= 16)
        return;
    MessageDlg(std::string(InterfaceText(Text::ColourDepthTooLow)) + std::to_string(depth) +
                   InterfaceText(Text::ColourDepthBits),
               mtWarning, mbOK);
}

void TMainForm::CreateManagers()
{
    ShowSplash(1);
    try {
        effects_ = std::make_unique<EffectManager>(BuiltinModuleName, &BuiltinEffectRecord(),
                                                   !(StartupOptions & StartupNoEffectPlugins));
    } catch (...) {
        effects_.reset();
        MessageDlg(InterfaceText(Text::NoEffectManager), mtCustom, mbOK);
        throw;
    }
    ShowSplash(2);
    try {
        formats_ = std::make_unique<AudioManager>(!(StartupOptions & StartupNoFilePlugins));
    } catch (...) {
        formats_.reset();
        MessageDlg(InterfaceText(Text::NoAudioManager), mtCustom, mbOK);
        throw;
    }
}

void TMainForm::CreateControlWindow(const ControlEnvironment* environment)
{
    ControlEnvironment defaults;
    control_ = std::make_unique<TControlView>(this, environment ? *environment : defaults);
    control_->ActiveView = [this] { return ActiveWaveView(); };
    control_->OnVisualWindowShown = [this](VisualWindow* status, VisualWindow* level, bool shown) {
        ControlWindowShown(status, level, shown);
    };
    recorder_ = std::make_unique<RecordCommands>(
        *control_, environment && environment->Backend ? *environment->Backend : SxAudio::DefaultAudioBackend(),
        SxAudio::MakeTimerTicker());
    recorder_->AskAutoSaveFileName = [this](TWaveView* window) { return AskAutoSaveFileName(window); };
    SetRecordingControl(recorder_.get());
    SetTransportServices(control_.get());
    // The transport's shortcuts work while the main window or a sound window has the focus.
    for (TAction* a : control_->Actions())
        addAction(a);
}

void TMainForm::BuildPaneToolBars()
{
    auto bar = [this](const char* name, QToolBar*& toolBar, QWidget*& holder) {
        toolBar = new QToolBar(this);
        toolBar->setObjectName(QString::fromLatin1(name));
        toolBar->setMovable(true);
        holder = new QWidget(toolBar);
        holder->setObjectName(QString::fromLatin1(name) + QStringLiteral("Holder"));
        toolBar->addWidget(holder);
        addToolBar(Qt::TopToolBarArea, toolBar);
        toolBar->hide();
    };
    bar("StatusToolBar", statusToolBar_, statusHolder_);
    bar("LevelToolBar", levelToolBar_, levelHolder_);
}

void TMainForm::ControlWindowShown(QWidget* status, QWidget* level, bool shown)
{
    controlVisible_ = shown;
    if (shown) {
        // The control window takes its panes back.
        statusToolBar_->hide();
        levelToolBar_->hide();
        return;
    }
    auto lend = [](QWidget* pane, QWidget* holder) {
        if (!pane)
            return;
        pane->setParent(holder);
        pane->move(1, 1);
        holder->setFixedSize(pane->width() + 2, pane->height() + 2);
        pane->show();
    };
    lend(status, statusHolder_);
    lend(level, levelHolder_);
    statusToolBar_->setVisible(SXRegistry("Tool Bar", "StatusToolBar").ReadBool("Visible", true));
    levelToolBar_->setVisible(SXRegistry("Tool Bar", "LevelToolBar").ReadBool("Visible", true));
}

void TMainForm::UpdateActions()
{
    IdleRunner::RunOnce();
}

// ---------------------------------------------------------------------------------------------- menus, actions

TMainAction* TMainForm::AddAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut)
{
    auto* a = new TMainAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->SetCaption(caption);
    a->setShortcut(shortcut);
    actions_.push_back(a);
    addAction(a);
    if (menu)
        menu->addAction(a);
    return a;
}

TAction* TMainForm::FindAction(const QString& name) const
{
    for (TAction* a : actions_)
        if (a->objectName() == name)
            return a;
    if (control_)
        for (TAction* a : control_->Actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

TAction* TMainForm::Command(MainCommand command)
{
    switch (command) {
    case MainCommand::SelectAll:
        return FindAction(QStringLiteral("EditSelectAll"));
    case MainCommand::ViewAll:
        return FindAction(QStringLiteral("ViewAll"));
    case MainCommand::ViewSelection:
        return FindAction(QStringLiteral("ViewSelection"));
    case MainCommand::Undo:
        return FindAction(QStringLiteral("EditUndo"));
    case MainCommand::Copy:
        return FindAction(QStringLiteral("EditCopy"));
    case MainCommand::Channel:
        return FindAction(QStringLiteral("EditChannel"));
    case MainCommand::CueLines:
        return FindAction(QStringLiteral("EditCueShowLines"));
    }
    return nullptr;
}

void TMainForm::BuildMenus()
{
    BuildFileMenu();
    BuildEditMenu();
    BuildViewMenu();
    BuildOptionsMenu();
    BuildWindowMenu();
    BuildHelpMenu();
}

TWaveView* TMainForm::IdleWindow() const
{
    TWaveView* w = ActiveWaveView();
    return w && !w->Busy() ? w : nullptr;
}

int64_t TMainForm::IdleSelection() const
{
    TWaveView* w = IdleWindow();
    return w ? w->GetFinish() - w->GetStart() : 0;
}

std::function<void(TAction*)> TMainForm::OnIdleWindow(void (TWaveForm::*operation)())
{
    return [this, operation](TAction*) {
        if (TWaveView* w = IdleWindow())
            (w->*operation)();
    };
}

// ---------------------------------------------------------------------------------------------- document area

TWaveView* TMainForm::ActiveWaveView() const
{
    if (!mdi_)
        return nullptr;
    if (QMdiSubWindow* frame = mdi_->currentSubWindow())
        if (auto* view = qobject_cast<TWaveView*>(frame->widget()))
            return view;
    // Created a moment ago, before the window system made it active.
    if (justOpened_ && FrameOf(justOpened_.data()))
        return justOpened_.data();
    return nullptr;
}

std::vector<TWaveView*> TMainForm::SoundWindows() const
{
    std::vector<TWaveView*> views;
    if (!mdi_)
        return views;
    for (QMdiSubWindow* frame : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* view = qobject_cast<TWaveView*>(frame->widget()))
            views.push_back(view);
    return views;
}

QMdiSubWindow* TMainForm::FrameOf(TWaveView* view) const
{
    if (!view || !mdi_)
        return nullptr;
    for (QMdiSubWindow* frame : mdi_->subWindowList())
        if (frame->widget() == view)
            return frame;
    return nullptr;
}

void TMainForm::AddSoundWindow(TWaveView* view)
{
    const bool maximised = view->windowState() & Qt::WindowMaximized;
    QMdiSubWindow* frame = mdi_->addSubWindow(view);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowIcon(ProgramIcon());
    frame->resize(view->size().expandedTo(QSize(360, 200)));
    if (maximised || Options.SoundWindowMode == 1)
        frame->showMaximized();
    else
        frame->show();
    view->show();
    justOpened_ = view;
    mdi_->setActiveSubWindow(frame);
    view->setFocus();
}

void TMainForm::DeleteSoundWindow(TWaveView* view)
{
    if (QMdiSubWindow* frame = FrameOf(view)) {
        frame->setWidget(nullptr);
        delete view;
        delete frame;
    } else {
        delete view;
    }
}

bool TMainForm::LongJobRunning()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TProgressForm*>(w) && w->isVisible())
            return true;
    if (instance)
        for (TWaveView* v : instance->SoundWindows())
            if (v->Busy())
                return true;
    return false;
}

void TMainForm::BringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------------- ShellHost

ActiveSound TMainForm::ActiveSoundWindow()
{
    ActiveSound a;
    a.View = ActiveWaveView();
    if (a.View) {
        a.Length = a.View->Sound().TotalLength();
        a.SelectionLength = a.View->GetFinish() - a.View->GetStart();
        a.Rate = a.View->Sound().GetRate();
    }
    return a;
}

void TMainForm::SelectRegion(int64_t start, int64_t end)
{
    if (TWaveView* view = ActiveWaveView()) {
        view->SetSelection(start, end, true);
        view->SetView(start, end);
    }
}

void TMainForm::PlayActive()
{
    control_->PlayGreen();
}

void TMainForm::RecordActive()
{
    control_->StartRecording(false);
}

bool TMainForm::DevicesIdle()
{
    return !control_->IsPlaying() && !control_->IsRecording() && control_->IsStateSettled();
}

void TMainForm::RunBatchFromCommandLine()
{
    // Batch processing comes with the batch tools; until then a batch run has nothing to do and ends at once.
    close();
}

// ---------------------------------------------------------------------------------------------- close

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (closeAccepted_) {
        event->accept();
        return;
    }
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    closeAccepted_ = true;
    event->accept();
    if (control_)
        control_->hide();
}

bool TMainForm::CloseQuery()
{
    // A long job pumps events under its progress window: its document must outlive it.
    if (LongJobRunning())
        return false;
    closing_ = CloseAllRunning;
    const std::vector<TWaveView*> views = SoundWindows();
    if (views.size() > 1) {
        int modified = 0;
        for (TWaveView* v : views)
            modified += v->Sound().IsModified();
        if (modified > 1)
            closing_ |= CloseAllOfferAll;
    }
    bool agreed = true;
    for (TWaveView* v : views) {
        if (!v->CloseQuery()) {
            agreed = false;
            break;
        }
    }
    closing_ = 0;
    return agreed && FormCloseQuery();
}

bool TMainForm::FormCloseQuery()
{
    while (!SoundWindows().empty())
        DeleteSoundWindow(SoundWindows().front());
    WriteExitOptions(this, control_ && control_->isVisible());
    recent_.Save();
    return true;
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        statusBottom_->SetSimpleText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// ---------------------------------------------------------------------------------------------- recent files

void TMainForm::BuildRecentFilesMenu()
{
    recent_.Load();
    fileMenu_->addSeparator();
    for (int i = 0; i < RecentFiles::kEntries; ++i) {
        QAction* item = fileMenu_->addAction(QString());
        item->setObjectName(QStringLiteral("RecentFile%1").arg(i));
        connect(item, &QAction::triggered, this, [this, i] { RecentFileClick(i); });
        recentItems_[i] = item;
    }
    RefreshRecentMenu();
}

void TMainForm::RefreshRecentMenu()
{
    for (int i = 0; i < RecentFiles::kEntries; ++i) {
        QAction* item = recentItems_[i];
        if (!item)
            continue;
        const std::string& name = recent_.Name(i);
        item->setText(name.empty() ? QString() : QString::fromStdString(RecentCaption(i, name)));
        item->setVisible(!name.empty());
    }
}

void TMainForm::AddRecentFile(const std::string& path)
{
    recent_.Add(path);
    RefreshRecentMenu();
}

void TMainForm::RemoveRecentFile(const std::string& path)
{
    if (recent_.Remove(path))
        RefreshRecentMenu();
}

void TMainForm::RecentFileClick(int index)
{
    if (index < 0 || index >= RecentFiles::kEntries || recent_.Name(index).empty())
        return;
    const std::string name = recent_.Name(index);
    // The entry leaves the list first: a file that has gone is reported by the opening and is not offered again.
    RemoveRecentFile(name);
    OpenFileWindow(name);
}

// ---------------------------------------------------------------------------------------------- status bars

void TMainForm::BuildStatusBars()
{
    statusTop_ = new TStatusBar(this);
    statusTop_->setObjectName(QStringLiteral("StatusTop"));
    statusTop_->Panels = {{70, true, true, {}}, {120, true, true, {}}, {300, true, true, {}}, {50, false, false, {}}};
    statusTop_->SizeGrip = true;
    statusBottom_ = new TStatusBar(this);
    statusBottom_->setObjectName(QStringLiteral("StatusBottom"));
    statusBottom_->Panels = {{70, false, true, {}}, {120, true, true, {}}, {50, false, false, {}}};
    auto draw = [this](TStatusBar* bar, int offset) {
        return [this, bar, offset](QPainter& painter, int index, const QRect& r) {
            const QString text = bar->PanelText(index);
            if (text.isEmpty())
                return;
            const QFontMetrics metrics(painter.font());
            painter.setPen(ToQColor(clBtnText));
            const int panel = index + offset;
            if (panel == 0 && ActiveWaveView() && ActiveWaveView()->Sound().GetChannels() == 1) {
                const int x = r.left() + (r.width() - metrics.horizontalAdvance(text)) / 2;
                painter.drawText(x, r.top() + 1 + metrics.ascent(), text);
                return;
            }
            const int w = metrics.horizontalAdvance(text) - 8;
            const int x = r.left() + (r.width() - w) / 2 - 8;
            if (ActiveWaveView()) {
                // The drop-down mark in the panel's last 8 pixels: a framed strip with a line on every second row.
                QRect mark(r.right() - 7, r.top(), 8, r.height());
                mark.adjust(1, 3, -1, -3);
                painter.setPen(Qt::black);
                painter.setBrush(ToQColor(clMenu));
                painter.drawRect(mark.adjusted(0, 0, -1, -1));
                const QRect lines = mark.adjusted(2, 2, -2, -2);
                painter.setPen(ToQColor(clMenuText));
                for (int y = lines.top(); y <= lines.bottom(); y += 2)
                    painter.drawLine(lines.left(), y, lines.right(), y);
                painter.setBrush(Qt::NoBrush);
            }
            painter.setPen(ToQColor(clBtnText));
            painter.drawText(x, r.top() + 1 + metrics.ascent(), text);
        };
    };
    statusTop_->OnDrawPanel = draw(statusTop_, 0);
    statusBottom_->OnDrawPanel = draw(statusBottom_, 4);
    auto popup = [this](TStatusBar* bar, int offset) {
        return [this, bar, offset](const QPoint& at) {
            const int panel = bar->PanelAt(at.x());
            if (panel < 0)
                return;
            if (QMenu* menu = StatusPopup(panel + offset)) {
                menu->popup(bar->mapToGlobal(QPoint(bar->PanelRect(panel).left(), bar->height())));
            }
        };
    };
    statusTop_->OnContextPopup = popup(statusTop_, 0);
    statusBottom_->OnContextPopup = popup(statusBottom_, 4);
}

void TMainForm::ReadStatusUnits()
{
    statusUnits_ = {};
    try {
        SXRegistry key(kStatusBarKey);
        statusUnits_[1] = CheckedPositionUnit(key.ReadInteger("Length", 0));
        statusUnits_[2] = CheckedPositionUnit(key.ReadInteger("Range", 0));
        statusUnits_[5] = CheckedZoomKind(key.ReadInteger("Zoom", 0));
    } catch (const Registry::Error&) {
    }
}

QString TMainForm::StatusPanelText(int item) const
{
    TWaveView* w = ActiveWaveView();
    if (!w)
        return {};
    const AudioEditor& sound = w->Sound();
    std::string text;
    switch (item) {
    case 0:
        text = ChannelsText(sound);
        break;
    case 1:
        text = FormatPosition(sound.TotalLength(), statusUnits_[1], sound, true);
        break;
    case 2:
        text = FormatSelectionText(w->GetStart(), w->GetFinish(), statusUnits_[2], sound);
        break;
    case 4:
        text = InterfaceText(sound.IsModified() ? Text::Modified : Text::Unmodified);
        break;
    case 5:
        text = FormatZoomText(statusUnits_[5], w->ViewLength(), w->GetWaveWidth(), sound.GetRate());
        break;
    case 6:
        text = FormatText(sound);
        break;
    default:
        break;
    }
    return QString::fromStdString(text);
}

void TMainForm::UpdateStatusPanel(int item)
{
    if (item < 0 || item > 6 || !statusTop_)
        return;
    const QString text = StatusPanelText(item);
    if (item <= 3)
        statusTop_->SetPanelText(item, text);
    else
        statusBottom_->SetPanelText(item - 4, text);
}

void TMainForm::UpdateStatusBar()
{
    for (int i = 0; i <= 6; ++i)
        UpdateStatusPanel(i);
}

void TMainForm::ShowStatusText(const QString& text)
{
    statusTop_->SetPanelText(3, text);
}

QMenu* TMainForm::StatusPopup(int panel)
{
    TWaveView* w = ActiveWaveView();
    if (!w)
        return nullptr;
    // A menu the bars still hold from the last click goes first.
    for (QMenu* old : findChildren<QMenu*>(QStringLiteral("StatusPopup"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    const AudioEditor& sound = w->Sound();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("StatusPopup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (panel == 0) {
        if (sound.GetChannels() == 1) {
            delete menu;
            return nullptr;
        }
        for (const char* name : {"EditChannelBoth", "EditChannelLeft", "EditChannelRight"})
            menu->addAction(FindAction(QString::fromLatin1(name)));
        return menu;
    }
    if (panel != 1 && panel != 2 && panel != 5) {
        delete menu;
        return nullptr;
    }
    const int count = panel == 5 ? kZoomKinds : kPositionUnits;
    for (int unit = 0; unit < count; ++unit) {
        std::string caption;
        Text name;
        if (panel == 1) {
            caption = FormatPosition(sound.TotalLength(), unit, sound, true);
            name = static_cast<Text>(static_cast<int>(Text::UnitMilliseconds) + unit);
        } else if (panel == 2) {
            caption = FormatSelectionText(w->GetStart(), w->GetFinish(), unit, sound);
            name = static_cast<Text>(static_cast<int>(Text::UnitMilliseconds) + unit);
        } else {
            caption = FormatZoomText(unit, w->ViewLength(), w->GetWaveWidth(), sound.GetRate());
            name = static_cast<Text>(static_cast<int>(Text::ZoomTime) + unit);
        }
        QAction* item = menu->addAction(QString::fromStdString(caption + "\t" + InterfaceText(name)));
        item->setCheckable(true);
        item->setChecked(statusUnits_[panel] == unit);
        item->setData(unit);
        connect(item, &QAction::triggered, this, [this, panel, unit] { StatusUnitClick(panel, unit); });
    }
    return menu;
}

void TMainForm::StatusUnitClick(int panel, int unit)
{
    if (panel < 0 || panel > 6)
        return;
    statusUnits_[panel] = unit;
    if (const char* name = UnitValueName(panel)) {
        try {
            SXRegistry key(kStatusBarKey);
            key.WriteInteger(name, unit);
        } catch (const Registry::Error&) {
        }
    }
    UpdateStatusPanel(panel);
}
