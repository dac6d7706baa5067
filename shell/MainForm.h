// The main window: the frame that holds the sound windows in its document area, owns the process-wide objects of
// the shell (the effect and file-format plug-in managers, the control window, the hooks the lower layers leave
// for the program and the services the tools use), its menus and actions, the two status bars and the
// recent-files list. Its constructor runs the start-up stages in their order under the splash window, its idle
// handler serves the command line and the requests handed over by a later copy, and its close asks every sound
// window, writes the settings and lets the program end.
//
// MainForm.cpp builds and wires; the commands live in one unit per menu, each a part of this class:
// FileCommands.cpp (with the recent files), EditCommands.cpp, ViewCommands.cpp, EffectCommands.cpp,
// OptionsCommands.cpp, WindowCommands.cpp and HelpCommands.cpp; the status bars in MainStatusBars.cpp.
//
// Main thread only.
#pragma once

#include "display/SoundWindowServices.h"
#include "shell/RecentFiles.h"
#include "shell/startup/Startup.h"
#include "shell/startup/StartupRequest.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioEditor;
class AudioManager;
class EffectManager;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class OpenSoundDialog;
class QToolBar;
class ShellHooks;
class TAction;
class RecordCommands;
class ControlPropertiesDialog;
class TControlView;
class TEffectAction;
class TEffectMenuItem;
class TMainAction;
class TSplashForm;
class TStatusBar;
class TWaveForm;
class TWaveView;
class ToolBars;
namespace Sap {
class Format;
}
struct ControlEnvironment;
struct ShortcutActions;

class TMainForm : public QMainWindow, public ShellHost, public SoundWindowServices {
    Q_OBJECT
public:
    // Runs the start-up stages in their order under the splash window (see MainForm.cpp). environment chooses
    // the control window's devices (null: the program's own).
    TMainForm(StartupRequest& requests, const ControlEnvironment* environment = nullptr);
    ~TMainForm() override;

    // The main window of the process, or null.
    static TMainForm* Instance();

    // ---- the document area ----
    // The active sound window, or null.
    TWaveView* ActiveWaveView() const;
    // Every sound window, in the document area's creation order.
    std::vector<TWaveView*> SoundWindows() const;
    // Puts a new sound window in the document area, shows it and makes it the active one.
    void AddSoundWindow(TWaveView* view);
    // Deletes a sound window without asking (its frame goes with it).
    void DeleteSoundWindow(TWaveView* view);
    QMdiArea* DocumentArea() const { return mdi_; }
    TControlView* Control() const { return control_.get(); }
    StartupRequest& Requests() { return requests_; }
    // Whether a long job of a document is running (a progress window is shown, or a sound window is busy): commands
    // that change or close documents wait meanwhile.
    static bool LongJobRunning();

    // ---- file commands ----
    void OpenFile(const std::string& path) override;
    // Opens a file in a new sound window; failures are shown here, one message per file. The window, or null.
    TWaveView* OpenFileWindow(const std::string& path);
    // Opens dropped files, in order (".cda" names refused with one message per drop).
    void DropFiles(const std::vector<std::string>& names);
    // sender null: the "new" switch, without the dialog.
    void FileNewExecute(QObject* sender);
    void FileOpenExecute();
    // The information dialog for the active sound; OK marks the sound modified.
    void FileInformationExecute();
    void FileSaveExecute();
    void FileSaveAsExecute();
    void FileSaveSelectionExecute();
    void FileSaveAllExecute();
    void FileCloseAllExecute();
    bool SaveWave(TWaveView* window) override;
    // Save As of a document: with a window its own document (which takes the new name and format), without one a
    // selection copy.
    bool SaveSoundAs(TWaveView* window, AudioEditor& document, Sap::Format* format);
    // Runs the Save As dialog. The choice is left in SaveName() and SaveFormat() (the latter owned by the form).
    bool AskSaveFileName(const std::string& proposed, Sap::Format* format, bool forSelection);
    const std::string& SaveName() const { return saveName_; }
    Sap::Format* SaveFormat() const { return saveFormat_.get(); }
    bool AskStopRecording(TWaveView* window);
    // Asks for the name of a recording that is saved automatically into an untitled window.
    bool AskAutoSaveFileName(TWaveView* window);
    // The first folder of the Open and Save dialogs.
    const std::string& InitialFolder() const { return initialFolder_; }
    // The Open dialog's filter: every readable type, then each on its own, then all files.
    const std::string& OpenFilter() const { return openFilter_; }

    // ---- status bar ----
    void UpdateStatusPanel(int item) override;
    void UpdateStatusBar() override;
    void ShowStatusText(const QString& text) override;
    // The text a panel shows now.
    QString StatusPanelText(int item) const;
    int StatusUnit(int panel) const { return statusUnits_[panel]; }
    // The unit menu of a panel (null where it has none), as a right click opens it.
    QMenu* StatusPopup(int panel);
    void StatusUnitClick(int panel, int unit);

    // ---- recent files ----
    void AddRecentFile(const std::string& path) override;
    void RemoveRecentFile(const std::string& path);
    const RecentFiles& Recent() const { return recent_; }
    void RecentFileClick(int index);
    QAction* RecentItem(int index) const { return recentItems_[index]; }

    // ---- the rest of SoundWindowServices and ShellHost ----
    void RequestTile() override { requests_.RetileRequest = true; }
    int CloseAllState() override { return closing_; }
    void SetCloseAllState(int flags) override { closing_ = flags; }
    TAction* Command(MainCommand command) override;
    ActiveSound ActiveSoundWindow() override;
    void SelectRegion(int64_t start, int64_t end) override;
    void FileNew() override { FileNewExecute(nullptr); }
    void PlayActive() override;
    void RecordActive() override;
    bool DevicesIdle() override;
    void CloseMainWindow() override { close(); }
    // Batch mode has a host of its own and no main window (BatchMode.h).
    void RunBatchFromCommandLine() override {}
    void AutoCheckForUpdates() override; // HelpCommands.cpp
    void TileSoundWindows() override;
    void BringToFront() override;

    // ---- control window ----
    // The three placements of the control window (0 classic, 1 horizontal, 2 vertical); shown only with show.
    void PlaceControlWindow(int layout, bool show);
    // Before the main window is first shown: its frame no larger than the work area less a pixel each way, so that
    // no window manager takes it for a window to maximise.
    void FitMainWindowForStart();
    // Once the main window is framed at start: a window whose frame is not whole in the work area (a stored place the
    // size of the screen, its frame beyond it), or a main window under the control window, comes back as installing
    // the defaults puts it: the main window at the screen's corner, the control window by its layout beside it.
    void KeepWindowsOnScreen();
    // The control window was shown or hidden: while it is hidden its Status and Level panes live in the status and
    // level tool bars.
    void ControlWindowShown(QWidget* status, QWidget* level, bool shown);
    QToolBar* StatusToolBar() const;
    QToolBar* LevelToolBar() const;
    // The five tool bars (ToolBars.cpp).
    ToolBars& Bars() const { return *toolBars_; }
    // The main window's action list: every command action, then the effect actions, in their order.
    std::vector<TAction*> ActionList() const;
    // The actions whose keys the user assigns: this window's list and the control window's.
    ShortcutActions ShortcutSets() const;

    // The actions by name (the object names of the form, "FileSave", "EditUndo", ...); null when there is none.
    TAction* FindAction(const QString& name) const;
    const std::vector<TEffectAction*>& EffectActions() const { return effectActions_; }
    EffectManager* Effects() const { return effects_.get(); }

    // Runs every action's update handler (as the idle loop does).
    void UpdateActions();

    // ---- the mouse wheel (NavigationCommands.cpp) ----
    // The wheel-mode menu at a point of the client area, its current mode checked.
    void PopupWheelMenu(int x, int y);
    QMenu* WheelMenu() const { return wheelMenu_; }
    // A wheel turn over the main window: in the speed and volume modes it moves the control window's fader by a
    // line step a notch (turns are summed to whole notches) and answers true; the other modes leave it to the sound
    // windows.
    bool FormMouseWheel(int delta);

    // ---- effect commands (EffectCommands.cpp) ----
    // Builds the effect of the identity text into a chain over the window's selection, shows its settings window
    // when it has settings and no preset is named, and applies it with one undo step named after the effect. A
    // reason it cannot be built is shown after the identity text; a cancelled settings window ends it quietly.
    void ApplyEffectToWave(TWaveView* window, const std::string& identity, const std::string& preset);
    // ApplyEffectToWave as a command: what it throws goes to the command guard's error box.
    void RunEffect(TWaveView* window, const std::string& identity, const std::string& preset);
    // The preset popup of an effect button: an item per stored preset of the action's effect, shown at the point
    // (screen co-ordinates); the previous popup goes first. False (nothing done) for an action that runs no effect;
    // true otherwise, also when the effect has no stored preset and nothing shows.
    bool EffectContextPopup(QAction* action, const QPoint& screenPoint);
    // Runs the item's effect with its preset over the active sound window, without the settings window.
    void EffectContextClick(TEffectMenuItem* item);
    QMenu* PresetPopup() const { return presetPopup_.get(); }
    void EffectPlaybackRateExecute();
    void EffectResampleExecute();
    void ToolEffectChainEditorExecute();
    QMenu* EffectMenu() const { return effectMenu_; }
    QMenu* EffectPluginMenu() const { return effectPluginMenu_; }

    // ---- edit commands (EditCommands.cpp, EditMarkerCommands.cpp, EditDialogCommands.cpp) ----
    // The popup of the undo button: the active sound's undo steps, newest first, at most 20, shown at the point
    // (screen co-ordinates); the previous popup goes first. False (nothing done) without a control.
    bool EditUndoContextPopup(QWidget* control, const QPoint& screenPoint);
    // Undoes index + 1 steps.
    void EditUndoContextClick(int index);
    QMenu* UndoPopup() const { return undoPopup_.get(); }
    // A new untitled sound window holding a copy of the clipboard sound; works without a sound window.
    void EditPasteNewExecute();
    void EditMixExecute();
    void EditCrossfadeExecute();
    void EditMarkerSetExecute();
    // The start (or finish) marker to the record position while the sound records, else to the play position.
    void EditMarkerDropExecute(bool finishMarker);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class ToolServices;
    class WheelWatch;

    // ---- construction stages ----
    void BuildForm();
    void BuildMenus();
    void ShowSplash(int stage);
    void WarnLowColourDepth();
    void CreateManagers();
    void CreateControlWindow(const ControlEnvironment* environment);
    void BuildRecentFilesMenu(); // FileCommands.cpp
    void BuildOpenFilter();
    void BuildStatusBars(); // MainStatusBars.cpp
    void ReadStatusUnits();

    // ---- close ----
    bool CloseQuery();
    bool FormCloseQuery();

    // ---- the menus, each in its own unit ----
    void BuildFileMenu(); // FileCommands.cpp
    void AddOpenCloseCommands(QMenu* menu);
    void AddSaveCommands(QMenu* menu);
    void BuildEditMenu(); // EditCommands.cpp
    void AddUndoCommands(QMenu* menu);
    void AddClipboardCommands(QMenu* menu);
    void AddPasteCommands(QMenu* menu);
    void AddRemoveCommands(QMenu* menu);
    void AddSelectionCommands(QMenu* menu);
    void AddChannelCommands(QMenu* menu);
    void AddMarkerCommands(QMenu* menu); // EditMarkerCommands.cpp
    void AddCueCommands(QMenu* menu);    // EditMarkerCommands.cpp
    void AddCueLinesCommand(QMenu* menu);
    // An action enabled while the active sound has a selection, running the window's operation.
    TMainAction* SelectionAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                                 void (TWaveForm::*operation)());
    // Enabled with a sound window and a clipboard sound that is not empty.
    std::function<void(TAction*)> ClipboardEnable();
    // Enabled with a sound window whose selection is not the whole sound.
    std::function<void(TAction*)> WholeSoundDisables();
    void AddSilenceCommands(QMenu* menu); // SilenceCommands.cpp
    void EditAutoTrimExecute();
    void EditInsertSilenceExecute();
    void BuildViewMenu(); // ViewCommands.cpp
    void AddViewRangeCommands(QMenu* menu);
    void AddZoomCommands(QMenu* menu);
    void AddZoomToCommands(QMenu* menu);
    void AddVerticalZoomCommands(QMenu* menu);
    void AddPositionCommands(QMenu* menu);
    void ViewAllEnable(TAction* action);
    void VerticalZoomAllEnable(TAction* action);
    // Centres the view on the marker (nothing when the view is one frame wide); with auto-scroll the play position
    // follows.
    void CentreOnMarker(TWaveView& window, int64_t marker);
    void ViewStartExecute(TWaveView& window);
    void ViewFinishExecute(TWaveView& window);
    void ViewBeginningExecute(TWaveView& window);
    void ViewEndExecute(TWaveView& window);
    void ViewSpecifyExecute();
    void BuildNavigationCommands(); // NavigationCommands.cpp
    // Plays the range of that kind (PlayRange.h) of the active sound window in the direction (-1 rewind, 0 play,
    // 1 fast forward).
    void NavigationPlayRange(int kind, int direction);
    void NavigationSetCursorExecute();
    void KeySwitchWindowExecute();
    void BuildWheelMenu();
    void BuildEffectMenu();       // EffectCommands.cpp
    void BuildEffectActionList(); // EffectCommands.cpp
    void PlaceBuiltinEffectAction(TEffectAction* action, const std::string& name);
    void PlacePluginEffectAction(TEffectAction* action, const std::string& module, const std::string& name);
    void EffectExecute(TAction* action);
    void EffectSelectionEnable(TAction* action);
    void EffectSelectionStereoEnable(TAction* action);
    void EffectLengthEnable(TAction* action);
    void EffectAbilitiesEnable(TAction* action);
    void BuildToolsMenu(); // ToolsCommands.cpp
    void ToolCuePointsExecute();
    void ToolExpressionEvaluatorExecute();
    void ToolCDReaderExecute();
    void ToolMergerExecute();
    void BuildOptionsMenu(); // OptionsCommands.cpp
    void BuildWindowMenu();  // WindowCommands.cpp
    void AddControlLayoutCommands(QMenu* menu);
    void BuildHelpMenu(); // HelpCommands.cpp

    // Commands that change or close the active document wait while a long job of it runs: the active sound window
    // when none runs, else null; its selection's length (0 without one); a handler that runs an operation of it.
    TWaveView* IdleWindow() const;
    int64_t IdleSelection() const;
    std::function<void(TAction*)> OnIdleWindow(void (TWaveForm::*operation)());

    TMainAction* AddAction(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {});
    void OpenChosenFiles(const std::vector<std::string>& names);
    int SaveStatusMessage(int status, const AudioEditor& document, Sap::Format* format);
    void RefreshRecentMenu();
    QMdiSubWindow* FrameOf(TWaveView* view) const;

    StartupRequest& requests_;
    std::unique_ptr<ShellHooks> hooks_;
    std::unique_ptr<ToolServices> toolServices_;
    std::unique_ptr<EffectManager> effects_;
    std::unique_ptr<AudioManager> formats_;
    std::unique_ptr<TControlView> control_;
    std::unique_ptr<RecordCommands> recorder_;                   // the control window's recording, installed with it
    std::unique_ptr<ControlPropertiesDialog> controlProperties_; // the control window's dialog, installed with it
    std::unique_ptr<TSplashForm> splash_;
    QMdiArea* mdi_ = nullptr;
    TStatusBar* statusTop_ = nullptr;
    TStatusBar* statusBottom_ = nullptr;
    ToolBars* toolBars_ = nullptr; // a child of the window
    QMenu* fileMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QMenu* effectMenu_ = nullptr;
    QMenu* effectPluginMenu_ = nullptr;
    QMenu* wheelMenu_ = nullptr;
    QObject* wheelWatch_ = nullptr;   // the application's filter of middle clicks and wheel turns, owned
    int wheelTurn_ = 0;               // eighths of a degree short of a whole notch
    QAction* effectPlaces_ = nullptr; // the built-in effects stand before it
    std::unique_ptr<QMenu> presetPopup_;
    std::unique_ptr<QMenu> undoPopup_;
    std::vector<TAction*> actions_;
    std::vector<TEffectAction*> effectActions_;
    std::array<int, 7> statusUnits_{};
    RecentFiles recent_;
    std::array<QAction*, RecentFiles::kEntries> recentItems_{};
    int closing_ = 0;
    int newSoundCounter_ = 1;
    bool controlVisible_ = true;
    std::string initialFolder_;
    std::string openFilter_;
    std::unique_ptr<OpenSoundDialog> openDialog_;
    std::string saveName_;
    std::unique_ptr<Sap::Format, void (*)(Sap::Format*)> saveFormat_{nullptr, nullptr};
    // A window that OpenFile or FileNew just created counts as active before the window system activates it.
    QPointer<TWaveView> justOpened_;
    bool closeAccepted_ = false;
};

// The active sound window of the process's main window, or null.
TWaveView* ActiveWaveView();
