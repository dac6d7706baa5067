/*
 * Loads the program-wide options at start-up, places the main window by them, passes them on for
 * writing at exit, installs the default settings and builds the options menu. The globals Options
 * and StartupOptions carry the state between these steps. ReadOptions replaces both, so a change
 * made to them before it runs is lost, and the window placement, the floating-point mask and the
 * exit write rely on what it read. The install switch and the start-up question both end in
 * InstallDefaults.
 */
#include "shell/OptionsCommands.h"

#include "components/Action.h"
#include "components/FrameFolder.h"
#include "display/WaveView.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/SettingsBackup.h"
#include "engine/Switches.h"
#include "engine/Texts.h"
#include "engine/Version.h"
#include "formats/AudioManager.h"
#include "platform/ui/Dialogs.h"
#include "plugins/PluginManager.h"
#include "shell/EffectCommands.h"
#include "shell/MainForm.h"
#include "shell/PluginMenus.h"
#include "shell/WindowFrames.h"
#include "shell/control/ControlView.h"
#include "shell/options/FormColour.h"
#include "shell/options/FormFileFormats.h"
#include "shell/options/FormKeyboard.h"
#include "shell/options/FormStorage.h"
#include "shell/options/FormToolBars.h"
#include "shell/options/FormWindowOptions.h"
#include "shell/startup/Startup.h"
#include "visuals/VisualManager.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <cfenv>

namespace {

// Covers the whole virtual desktop, not just the window's own screen. Right and Bottom lie one
// past the last pixel: they are built from width and height because QRect::right() would give one
// less. Without a screen the rectangle is a default one.
SXRect DesktopRect(const QWidget* window)
{
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect r = screen->virtualGeometry();
    return SXRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The frame, title bar and all, goes to the screen's top-left corner.
void MoveToCorner(QWidget* window)
{
    const SXRect desktop = DesktopRect(window);
    MoveFrame(window, QPoint(desktop.Left, desktop.Top));
}

// Reads the global Options, so those must be loaded first. A null window is accepted and nothing
// is placed.
void PlaceMainWindow(QWidget* window)
{
    if (!window)
        return;
    SXRect bounds;
    switch (MainWindowPlacement(Options.MainWindowMode, Options.MainWindowLocation, DesktopRect(window), bounds)) {
    case MainPlacement::Maximised:
        // The maximised bit is added to the present state, so other state bits stay set.
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
        break;
    case MainPlacement::Stored:
        window->resize(bounds.Width(), bounds.Height());
        MoveFrame(window, QPoint(bounds.Left, bounds.Top));
        break;
    case MainPlacement::Designed:
        // Nothing stored that can be used. A window without a designed position of its own (the main form has none)
        // goes where installing the defaults puts it, not wherever the window manager finds room for it (at the
        // bottom of a large screen).
        if (!window->testAttribute(Qt::WA_Moved))
            MoveToCorner(window);
        break;
    }
}

} // namespace

// Mixes two measures on purpose: pos() includes the window frame, width() and height() do not.
// PlaceMainWindow restores the same pair, resize() for the inner size and MoveFrame for the
// frame's corner, so a window does not grow by its frame from run to run. A window at 100, 50 with
// an inner size of 800 by 600 gives 100, 50, 900, 650.
SXRect WindowRect(const QWidget* window)
{
    const QPoint at = window->pos();
    return SXRect{at.x(), at.y(), at.x() + window->width(), at.y() + window->height()};
}

OptionsAtStart ReadOptions(QWidget* mainWindow, StaleSampleFiles stale)
{
    OptionsAtStart atStart;
    {
        // The options are read together, in one read of the store.
        const Registry::Snapshot together;
        // The values are gathered in a local object and moved into the global at the end, so a
        // read that throws leaves Options as it was.
        SXOptions options;
        // Set before the read, so that it serves as the default for a store without a value.
        options.AutoScroll = ScreenReaderFlag();
        ReadOptionValues(options, MusicFolder());
        Options = std::move(options);
        atStart.ControlVisible = ReadControlVisible();
        atStart.CheckTime = ReadCheckTime();
        StartupOptions = ReadStartupOptions();
    }
    // Comes after the block above, since the placement uses the mode and rectangle just read.
    PlaceMainWindow(mainWindow);
    // Before any sound is opened: what earlier runs left in the temporary folder goes.
    if (stale == StaleSampleFiles::RemoveNow)
        RemoveStaleSampleFiles();
    else
        DeferStaleSampleFileRemoval();
    return atStart;
}

void WriteExitOptions(QWidget* mainWindow, bool controlVisible)
{
    // Declared outside the condition because keep may point to it until the write below is done.
    SXRect bounds;
    const SXRect* keep = nullptr;
    // A maximised, minimised or full-screen window does not have its normal size, so its rectangle
    // is not taken; keep then stays null.
    if (mainWindow && Options.MainWindowMode == 2 &&
        !(mainWindow->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        bounds = WindowRect(mainWindow);
        keep = &bounds;
    }
    // Four arguments select another overload, which does the writing; this is not a recursion.
    WriteExitOptions(Options, keep, controlVisible, StartupOptions);
}

bool InstallDefaults(QWidget* form, bool askedByUser, const std::string& folder)
{
    // Changes only the word in memory here; WriteExitOptions passes it on at exit.
    StartupOptions |= StartupNoOpenGL;
    // At a first start the question before has made its native window already, which may have no frame yet.
    if (form)
        MoveToCorner(form);
    const std::string installFolder = folder.empty() ? ExecutableFolder() : folder;
    const std::string program = ProgramVersionText();
    std::string stored;
    InstallStep step;
    try {
        SXRegistry root;
        // The old version is read before the new one is written, because the choice of step
        // compares the two.
        stored = root.ReadString("Version", "");
        root.WriteString("InstallFolder", installFolder);
        step = DefaultsInstallStep(stored, program, askedByUser);
        // Written before the question below, so answering No still leaves the program's version
        // recorded.
        if (stored != program)
            root.WriteString("Version", program);
    } catch (const Registry::Error&) {
        return false;
    }
    // Past this test the file is imported, with a question first only for the older-over-newer
    // step.
    if (step == InstallStep::Nothing)
        return false;
    if (step == InstallStep::AskOlderOverNewer &&
        MessageDlg(InterfaceText(Text::ReinstallOlderSettingsQuestion), mtWarning, mbYesNo) != mrYes)
        return false;
    std::string file = installFolder;
    // A folder of /opt/app becomes /opt/app/SXPreset.reg, and one that already ends in a slash
    // gets no second one.
    if (!file.empty() && file.back() != '/')
        file += '/';
    file += "SXPreset.reg";
    return RestoreSettings(file.c_str(), true, nullptr);
}

void InstallDefaultsIfAsked(QWidget* form)
{
    if (FindSwitch("install", true))
        InstallDefaults(form, false);
}

// If the store cannot be read, presets stays false and the question is asked as if nothing were
// installed.
void AskToInstallDefaults(QWidget* form)
{
    std::string stored;
    bool presets = false;
    try {
        SXRegistry root;
        stored = root.ReadString("Version", "");
        presets = root.KeyExists("Presets");
    } catch (const Registry::Error&) {
    }
    if (presets && stored == ProgramVersionText())
        return;
    if (MessageDlg(InterfaceText(Text::InstallSettingsQuestion), mtError, mbYesNo) == mrYes)
        InstallDefaults(form, true);
}

// The exception mask belongs to the calling thread, so this has to run on the thread it is meant
// for, after ReadOptions has loaded the word.
void MaskFloatExceptionsIfAsked()
{
    if (StartupOptions & StartupMaskFloatExceptions)
        fedisableexcept(FE_ALL_EXCEPT);
}

void EditMarkerSnapExecute()
{
    // Stored at once instead of at exit; the menu's check mark follows through the action's
    // OnUpdate.
    Options.ZeroSnap = !Options.ZeroSnap;
    WriteZeroSnap(Options);
}

// ---------------------------------------------------------------------------------------------- menu

void TMainForm::BuildOptionsMenu()
{
    QMenu* options = menuBar()->addMenu(QStringLiteral("选项(&O)"));
    AddAction(options, "OptionStorage", QStringLiteral("存储(&S)..."))->OnExecute = [this](TAction*) {
        OptionStorageExecute(this);
    };
    AddAction(options, "OptionWindow", QStringLiteral("窗口(&W)..."))->OnExecute = [this](TAction*) {
        OptionWindowExecute(this, [this](int) {
            for (TWaveView* v : SoundWindows())
                v->Refresh(rfAfterEdit);
        });
    };
    // The control window's setup (F11 is its shortcut there; two actions cannot share it).
    AddAction(options, "OptionControlProperties", QStringLiteral("控制器属性(&C)..."))->OnExecute = [this](TAction*) {
        if (control_)
            control_->ShowProperties(-1);
    };
    // The tool bars and the keyboard shortcuts.
    AddAction(options, "OptionToolBar", QStringLiteral("工具栏(&B)..."))->OnExecute = [this](TAction*) {
        OptionToolBarExecute(this);
    };
    AddAction(options, "OptionKeyboard", QStringLiteral("键盘(&K)..."))->OnExecute = [this](TAction*) {
        OptionKeyboardExecute(this, ShortcutSets());
    };
    AddAction(options, "OptionColour", QStringLiteral("颜色(&L)..."))->OnExecute = [this](TAction*) {
        OptionColourExecute(this, [this](int) {
            for (TWaveView* v : SoundWindows())
                v->Refresh(rfOverview);
        });
    };
    AddAction(options, "OptionFileFormats", QStringLiteral("文件格式(&F)..."))->OnExecute = [this](TAction*) {
        if (formats_)
            OptionFileFormatsExecute(this, *formats_);
    };
    TMainAction* snap = AddAction(options, "EditMarkerSnap", QStringLiteral("零点吸附(&Z)"));
    snap->setCheckable(true);
    snap->OnExecute = [](TAction*) { EditMarkerSnapExecute(); };
    // The check mark is taken from the option, not from the action's own toggling, so it stays
    // right when the option changes elsewhere.
    snap->OnUpdate = [this](TAction* a) {
        a->setEnabled(ActiveWaveView() != nullptr);
        a->setChecked(Options.ZeroSnap);
    };
    // The sources are passed as functions, so the effects, formats and control window are looked
    // up when the menu opens, not while it is being built.
    AddPluginMenu(options, this,
                  {[this] { return ConfigurableModulesOf(effects_.get(), EffectModuleIcon); },
                   [this] { return ConfigurableModulesOf(formats_.get()); },
                   [this] {
                       return control_ ? ConfigurableModulesOf(&control_->Manager())
                                       : ConfigurableModules::result_type();
                   }});
}
