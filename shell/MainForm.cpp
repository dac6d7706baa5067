/*
 * Sets up the main window with its menus, bars, managers and control window, keeps the sound
 * windows in an MDI area, and takes it all down again in a fixed order. Commands reach a document
 * through ActiveWaveView or, when it must not be busy, IdleWindow. Closing runs from closeEvent
 * through CloseQuery, which asks the documents, to FormCloseQuery, which deletes them and stores
 * the settings. Several global service pointers lead to objects owned here, so they are set after
 * these exist and cleared before they go.
 */
#include "shell/MainForm.h"

#include "components/Action.h"
#include "components/FormProgress.h"
#include "display/DisplayColours.h"
#include "display/WaveForm.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "pages/formats/FormCustomOpen.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "plugins/PluginManager.h"
#include "plugins/Presets.h"
#include "shell/EngineHooks.h"
#include "shell/OptionsCommands.h"
#include "shell/StatusBar.h"
#include "shell/ToolBars.h"
#include "shell/WindowFrames.h"
#include "shell/control/ControlView.h"
#include "shell/control/FormControlProperties.h"
#include "shell/control/RecordCommands.h"
#include "shell/options/FormKeyboard.h"
#include "shell/options/FormStartupOptions.h"
#include "shell/startup/FormSplash.h"
#include "shell/startup/Logo.h"
#include "shell/startup/PluginManagers.h"
#include "tools/common/MainWindowServices.h"
#include "visuals/VisualWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

TMainForm* instance = nullptr;

} // namespace

// What the tools use of the main window.
class TMainForm::ToolServices : public MainWindowServices {
public:
    explicit ToolServices(TMainForm& form) : form_(form) {}
    TWaveView* OpenSound(const std::string& path) override { return form_.OpenFileWindow(path); }
    TWaveView* ActiveSound() override { return form_.ActiveWaveView(); }
    // The answer tells whether the control window was showing, read before anything is hidden.
    // ShowWindows takes it back, so a control window that was closed stays closed.
    bool HideWindows() override
    {
        const bool control = form_.control_ && form_.control_->isVisible();
        form_.hide();
        if (control)
            form_.control_->hide();
        return control;
    }
    void ShowWindows(bool control) override
    {
        form_.show();
        if (control && form_.control_)
            form_.control_->show();
    }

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
    // The sound windows read the colours whenever they paint: they are the first settings read.
    LoadDisplayColours();
    // Set this early, so that the free ActiveWaveView() finds the window during the rest of
    // construction.
    instance = this;
    requests_.SetHost(this);
    const bool batch = requests_.BeginConstruction();
    hooks_ = std::make_unique<ShellHooks>();
    // Creates toolBars_ among others, which the steps below use without a check.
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
    toolBars_->BuildMainToolBar();
    toolBars_->BuildEffectToolBar();
    ShowSplash(4);
    // The control window must exist before its layout is looked at below, and before the shortcuts
    // are loaded, since ShortcutSets leaves out the control actions while control_ is null.
    CreateControlWindow(environment);
    toolBars_->BuildControlToolBar();
    toolBars_->ArrangeToolBars(true);
    FitMainWindowForStart();
    if (control_->StartLayoutWanted())
        PlaceControlWindow(control_->Layout(), false);
    WhenFramed(this, [this] { KeepWindowsOnScreen(); });
    if (controlVisible_)
        control_->show();
    else
        control_->FormHide();
    BuildRecentFilesMenu();
    ShowSplash(5);
    ShowSplash(6);
    BuildOpenFilter();
    setAcceptDrops(true);
    ShowSplash(7);
    LoadKeyboardShortcuts(ShortcutSets());
    ShowSplash(8);
    SetSoundWindowServices(this);
    toolServices_ = std::make_unique<ToolServices>(*this);
    SetMainWindowServices(toolServices_.get());
    splash_.reset();
    UpdateActions();
    requests_.EndConstruction();
}

// The order matters here: documents first, then the control window with its helpers, then the
// effects, the file opener and the formats. Users of an object are dropped before the object
// itself.
TMainForm::~TMainForm()
{
    delete wheelWatch_;
    wheelWatch_ = nullptr;
    SetMainWindowServices(nullptr);
    SetSoundWindowServices(nullptr);
    if (requests_.Host() == this)
        requests_.SetHost(nullptr);
    // Documents hold file objects of the format modules and thread holders the control window serves: they go
    // first, without asking (an accepted close has asked already).
    for (TWaveView* view : SoundWindows())
        DeleteSoundWindow(view);
    if (control_) {
        // From here on no show or hide report may reach the tool bars. The global pointers are
        // then cleared ahead of their objects, which go against the order of creation: the dialog
        // was given the recorder, and the recorder the control window.
        control_->OnVisualWindowShown = nullptr;
        SetTransportServices(nullptr);
        SetControlProperties(nullptr);
        controlProperties_.reset();
        SetRecordingControl(nullptr);
        recorder_.reset();
        control_.reset();
    }
    effects_.reset();
    hooks_.reset(); // its file opener holds the format manager
    // The Save As list's types and formats point into the manager's modules.
    GetSaveFormatList(true);
    formats_.reset();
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
    // Qt also sends this signal, with a null frame, when no window is active any more. After an
    // accepted close the status bar is left as it is.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        if (!closeAccepted_)
            UpdateStatusBar();
    });
    BuildStatusBars();
    toolBars_ = new ToolBars(*this);
    layout->addWidget(statusTop_);
    layout->addWidget(statusBottom_);
    BuildMenus();
    // Qt blocks the menu bar with the window under a modal window but leaves its look: it greys out meanwhile, as the
    // tool bars' buttons do.
    DisableWhileBlocked(this, menuBar());
}

void TMainForm::WarnLowColourDepth()
{
    if (ScreenReaderFlag())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the depth counts as 32 and nothing is said. A depth of 15 warns, 16 does
    // not.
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
    effects_ = CreateEffectManager();
    ShowSplash(2);
    formats_ = CreateAudioManager();
    // Needs hooks_, which the constructor makes before it calls this method.
    hooks_->InstallFileOpener(*formats_);
}

void TMainForm::CreateControlWindow(const ControlEnvironment* environment)
{
    ControlEnvironment defaults;
    control_ = std::make_unique<TControlView>(this, environment ? *environment : defaults);
    control_->ActiveView = [this] { return ActiveWaveView(); };
    control_->OnVisualWindowShown = [this](VisualWindow* status, VisualWindow* level, bool shown) {
        ControlWindowShown(status, level, shown);
    };
    // The recorder takes its backend by reference, so a missing one is replaced by the default;
    // the properties dialog below gets the null pointer as it is.
    recorder_ = std::make_unique<RecordCommands>(
        *control_, environment && environment->Backend ? *environment->Backend : SxAudio::DefaultAudioBackend(),
        SxAudio::MakeTimerTicker());
    recorder_->AskAutoSaveFileName = [this](TWaveView* window) { return AskAutoSaveFileName(window); };
    SetRecordingControl(recorder_.get());
    ControlPropertiesSources sources;
    sources.backend = environment ? environment->Backend : nullptr;
    controlProperties_ = std::make_unique<ControlPropertiesDialog>(recorder_.get(), sources);
    SetControlProperties(controlProperties_.get());
    SetTransportServices(control_.get());
    // The transport's shortcuts work while the main window or a sound window has the focus.
    for (TAction* a : control_->Actions())
        addAction(a);
}

QToolBar* TMainForm::StatusToolBar() const
{
    return toolBars_->Get(ToolBars::Status);
}

QToolBar* TMainForm::LevelToolBar() const
{
    return toolBars_->Get(ToolBars::Level);
}

void TMainForm::ControlWindowShown(QWidget* status, QWidget* level, bool shown)
{
    controlVisible_ = shown;
    toolBars_->ControlWindowShown(status, level, shown);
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
    // Adding the action to the window itself makes its shortcut work without a menu entry, so menu
    // may be null.
    addAction(a);
    if (menu)
        menu->addAction(a);
    return a;
}

// Main actions first, then effects; the control window's are left out and come separately in
// ShortcutSets.
std::vector<TAction*> TMainForm::ActionList() const
{
    std::vector<TAction*> list = actions_;
    list.insert(list.end(), effectActions_.begin(), effectActions_.end());
    return list;
}

ShortcutActions TMainForm::ShortcutSets() const
{
    ShortcutActions sets;
    sets.Main = ActionList();
    if (control_)
        sets.Control = control_->Actions();
    return sets;
}

// Looks through the main, effect and control actions in that order, so with a duplicate name the
// earlier list wins. Names are compared exactly, with case; null means no such action.
TAction* TMainForm::FindAction(const QString& name) const
{
    for (TAction* a : actions_)
        if (a->objectName() == name)
            return a;
    for (TAction* a : effectActions_)
        if (a->objectName() == name)
            return a;
    if (control_)
        for (TAction* a : control_->Actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

// Finds the action by the object name it got in AddAction, so renaming an action there makes the
// command here answer null.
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
    BuildNavigationCommands();
    BuildEffectMenu();
    BuildToolsMenu();
    BuildOptionsMenu();
    BuildWindowMenu();
    BuildHelpMenu();
}

// Null without a sound window and also while the active one is busy, so commands built on it do
// nothing during a job.
TWaveView* TMainForm::IdleWindow() const
{
    TWaveView* w = ActiveWaveView();
    return w && !w->Busy() ? w : nullptr;
}

// Start 200 and finish 500 give 300; no idle window gives 0, the same as an empty selection.
int64_t TMainForm::IdleSelection() const
{
    TWaveView* w = IdleWindow();
    return w ? w->GetFinish() - w->GetStart() : 0;
}

// The window is looked up when the action runs, not when the menu is built, so one handler serves
// whichever window is active then.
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

// Gives a list of its own in creation order, so callers may delete windows while they go through
// it, as the destructor does.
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
    // Read before the view goes into its frame, because it is the frame that has to be maximised.
    const bool maximised = view->windowState() & Qt::WindowMaximized;
    QMdiSubWindow* frame = mdi_->addSubWindow(view);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowIcon(ProgramIcon());
    YieldFrameMenuKeys(frame);
    // At least 360 by 200: a view of 300 by 400 gets a frame of 360 by 400.
    frame->resize(view->size().expandedTo(QSize(360, 200)));
    if (maximised || Options.SoundWindowMode == 1)
        frame->showMaximized();
    else
        frame->show();
    view->show();
    // Remembered before activation: until Qt reports the frame as current, ActiveWaveView falls
    // back to this window, provided FrameOf still finds it in the area.
    justOpened_ = view;
    mdi_->setActiveSubWindow(frame);
    view->setFocus();
}

void TMainForm::DeleteSoundWindow(TWaveView* view)
{
    if (QMdiSubWindow* frame = FrameOf(view)) {
        // Taking the view out ends the frame's ownership of it, so each of the two is deleted
        // exactly once.
        frame->setWidget(nullptr);
        delete view;
        delete frame;
    } else {
        delete view;
    }
}

// A visible progress window or a busy sound window counts as a job. Without a main window just the
// progress windows are looked at.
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
    // Without a sound window View is null and the other fields keep their initial values, so
    // callers must look at View first.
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

// Needs control_, as do the two methods above. Neither playing nor recording is not enough: a
// control window whose state has not settled counts as not idle.
bool TMainForm::DevicesIdle()
{
    return !control_->IsPlaying() && !control_->IsRecording() && control_->IsStateSettled();
}

// ---------------------------------------------------------------------------------------------- close

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Once a close is accepted, a further close event passes without questions: the documents are
    // gone and the settings stored.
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
    // Hidden this late because FormCloseQuery stores whether the control window is showing; hiding
    // it earlier would store it as hidden.
    if (control_)
        control_->hide();
}

bool TMainForm::CloseQuery()
{
    // A long job pumps events under its progress window: its document must outlive it.
    if (LongJobRunning())
        return false;
    // The flags stand just while the documents are asked; they are cleared after a refusal too.
    closing_ = CloseAllRunning;
    const std::vector<TWaveView*> views = SoundWindows();
    if (views.size() > 1) {
        int modified = 0;
        for (TWaveView* v : views)
            modified += v->Sound().IsModified();
        // The offer for all needs at least two modified documents: three windows with two changed
        // set the flag, with one changed they do not.
        if (modified > 1)
            closing_ |= CloseAllOfferAll;
    }
    bool agreed = true;
    // Asking and deleting are separate passes: if a later document refuses, FormCloseQuery is not
    // reached and the earlier ones are not deleted.
    for (TWaveView* v : views) {
        if (!v->CloseQuery()) {
            agreed = false;
            break;
        }
    }
    closing_ = 0;
    return agreed && FormCloseQuery();
}

// Call this after the documents have agreed, since it deletes them without asking. It answers true
// in every case, so nothing here can stop the close any more.
bool TMainForm::FormCloseQuery()
{
    // The list is fetched anew for each round, so no pointer to a deleted window is used.
    while (!SoundWindows().empty())
        DeleteSoundWindow(SoundWindows().front());
    toolBars_->SaveToolBarPositions();
    WriteExitOptions(this, control_ && control_->isVisible());
    if (control_)
        control_->SaveExitSettings();
    recent_.Save();
    return true;
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // The tip goes to the bottom status bar, and returning true keeps the event from
        // QMainWindow's own handling. An empty tip is passed on as well.
        statusBottom_->SetSimpleText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}
