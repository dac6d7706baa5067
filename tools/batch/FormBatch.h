// The batch processing dialog: the files and folders to process, a process list of effect presets, effect chains
// and edit commands, the conversion, the output folder and how file information changes, all kept together as a
// named batch preset under "Batch\Presets\<name>". The preset "默认" is loaded whenever the dialog is shown and
// rewritten by every run. The main window shows it from File > batch processing; the command line runs it hidden.
// Also the picker of effect presets that adds effect rows.
//
// The window's parts: FormBatch.cpp builds the controls and holds their enable rules, FormBatchPresets.cpp the
// presets, FormBatchFileList.cpp the file list, FormBatchProcessList.cpp the process list with its rows and the
// effect preset picker, FormBatchRun.cpp the runs; FormBatchParts.h is what they share.
//
// Main thread only.
#pragma once

#include "components/FormPreset.h"
#include "engine/SXLists.h"

#include <QIcon>
#include <QTreeWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class EditCommand;
class EffectManager;
class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TAction;
class TBuddyUpDown;
class TCheck;
class TEffectSelectFrame;
class TFolderFrame;
class TFormatSelectFrame;
class TNumBox;
class TWaveView;
struct BatchSettings;
struct ExpandedFiles;

// One row of the process list: its kind (the image index: 0 effect preset, 1 chain, 2 edit command) and, for an
// edit row, the command it owns.
class TProcessItem : public QTreeWidgetItem {
public:
    TProcessItem(int image, const std::string& caption, const std::string& second);
    int Image() const { return image; }
    EditCommand* Command() const { return command.get(); }
    void SetCommand(std::unique_ptr<EditCommand> taken);
    // A row like this one (the command copied through its record).
    TProcessItem* Copy() const;
    // The row's icon is made when the list first shows it: a list filled and never shown (a run from the command line)
    // loads no image.
    QVariant data(int column, int role) const override;

private:
    int image;
    std::unique_ptr<EditCommand> command;
};

// The process list: rows are reordered by dragging one onto another.
class TProcessList : public QTreeWidget {
    Q_OBJECT
public:
    explicit TProcessList(QWidget* owner);
    // Moves the selected row to the target's place (after it when the row lay above it); to the end without a
    // target. Nothing when nothing is selected or the target is the selected row.
    void DropOn(QTreeWidgetItem* target);
    // A row's icon by its kind (0 effect preset, 1 chain, 2 edit command), made at its first use.
    const QIcon& RowIcon(int image) const;

protected:
    void showEvent(QShowEvent* event) override;
    // A hidden list lays nothing out: the column width set as the window is built and the rows a preset brings would
    // each have it measure its header's texts at the next pass of the event loop, for a list no one sees (the batch
    // run from the command line never shows it). It is laid out as it shows.
    void updateGeometries() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    mutable std::array<QIcon, 3> icons;
};

class TBatchForm : public TPresetForm {
    Q_OBJECT
public:
    // For the sound window it was opened over (null: none); effects come from the manager (null: none known).
    TBatchForm(QWidget* owner, EffectManager* effects, TWaveView* soundWindow);
    ~TBatchForm() override;
    // Called after the window has closed: its place goes back to the key (a store that refuses it is told).
    void KeepSettings();

    QListWidget* FileList;
    QPushButton* AddFiles;
    QPushButton* AddFolder;
    QPushButton* RemoveFile;
    QPushButton* RemoveAllFiles;
    QTabWidget* PageControl;
    QWidget* Process;
    QWidget* Convert;
    QWidget* Folder;
    QWidget* Information;
    TProcessList* EffectList;
    QPushButton* AddEffect;
    QPushButton* AddChain;
    QPushButton* AddEdit;
    QPushButton* RemoveEffect;
    QPushButton* RemoveAllEffects;
    TCheck* ConvertAll;
    TFormatSelectFrame* FormatFrame;
    TCheck* RateBox;
    TNumBox* Rate;
    TBuddyUpDown* RateBuddy;
    TCheck* NoChannelConvert;
    QRadioButton* OriginalFolders;
    QRadioButton* CommonFolder;
    TFolderFrame* FolderFrame;
    TCheck* PreserveSubfolders;
    TCheck* Overwrite;
    TCheck* DeleteOriginal;
    QRadioButton* InfoModes[3];
    QPushButton* SetInfo;
    TCheck* Minimize;
    QPushButton* Begin;
    QPushButton* RunProcess;

    TAction* BeginAction;
    TAction* ApplyAction;
    TAction* SetInfoAction;
    TAction* RemoveFileAction;
    TAction* RemoveAllFileAction;
    TAction* RemoveEffectAction;
    TAction* RemoveAllEffectAction;
    TAction* ListPaste;

    // ---- presets ----
    void ListPresets() override;
    // False, and nothing changed, for a preset that does not exist (the default preset loads defaults). A name
    // that is no key name (IsKeyName) is no preset: it loads, saves and deletes nothing.
    bool LoadPreset(const std::string& name) override;
    // The stored choices and lists of a preset into the controls (LoadPreset's reading).
    void ReadPreset(const std::string& name);
    bool SavePreset(const std::string& name) override;
    void DeletePreset(const std::string& name) override;
    void LoadProcessList(const std::string& name);
    void SaveProcessList(const std::string& name);
    void DoShow() override;

    // ---- the file list ----
    // Every addition below ends with one idle pass, so that the actions' states follow the list.
    // A playlist's names, or the path itself, as files.
    void AddFileOrPlaylist(const std::string& path);
    // A folder's path with a pattern as its name part.
    void AddPattern(const std::string& path);
    // Appends the entry unless a row of exactly that text and kind exists.
    void AddListEntry(const std::string& path, bool pattern = false);
    // The folder's pattern (from the Add Folder dialog) and with sub-folders the pattern in every sub-folder below it.
    void AddFolderPattern(const std::string& folder, const std::string& pattern, bool subfolders);
    // The patterns of every sub-folder below root (ending in "/").
    void AddSubfolders(const std::string& root, const std::string& pattern);
    // The names that are existing files, each as AddFileOrPlaylist adds it (a drop or a paste).
    void DropFiles(const std::vector<std::string>& names);
    void AddFilesClick();
    void AddFolderClick();
    void ListPasteClick();
    // The filter of the add-files dialog: the main window's open filter whose first entry also lists playlists.
    const std::string& AddFilesFilter() const { return addFilesFilter; }

    // ---- the process list ----
    void AddEffectItem(const std::string& module, const std::string& effect, const std::string& preset);
    void AddChainItem(const std::string& chain);
    void AddEditItem(std::unique_ptr<EditCommand> command);
    void AddEffectClick();
    void AddChainClick();
    void AddEditClick();

    // ---- running ----
    void SetClipboardFile(const std::string& path) { clipboardFile = path; }
    // Unit 1 samples, 2 seconds.
    void SetRegion(int unit, double start, double end);
    void SetLogFile(const std::string& path) { logFile = path; }
    // A message of a run that has no window yet: a box, or the standard error stream (and the log) unattended.
    void Report(const std::string& text, bool unattended);
    // The files the file list stands for, in list order (duplicates kept), and the entries that name none.
    ExpandedFiles ExpandFileList() const;
    // The run over the file list. Unattended (the command line) nothing asks and every message goes to the log
    // and the standard error stream. Answers whether a run took place and every file succeeded.
    bool BeginExecute(bool unattended);
    // The process list applied to the sound window's sound as one undo step.
    void ApplyExecute();
    // The settings of a run as the controls hold them (the caller keeps the dialog alive meanwhile).
    void FillSettings(BatchSettings& settings);

    // The idle enable rules.
    void UpdateControls();
    void FormatChange();
    // Whether the page may be left: the number fields must hold good values, and a common output folder must be
    // usable when its page is left.
    bool PageControlChanging(QWidget* leaving);

    SXInfoList& BatchInfo() { return info; }
    int InfoMode() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildFilePart();
    void BuildProcessPage();
    void BuildConvertPage();
    void BuildFolderPage();
    void BuildInformationPage();
    // A tab bar measures the caption of every tab it makes current, shown or not, and the first Chinese text
    // measured loads that font's glyphs: the pages go in without captions and get them once the current page is
    // set, which a hidden bar only notes down. A window that never shows (the run from the command line) thus
    // measures no caption; the bar lays them out as it shows.
    void CaptionPages();
    void BuildActions();
    void BuildFileListMenu();
    void SetInfoMode(int mode);
    // The file list's additions without the idle pass.
    void AppendEntry(const std::string& path, bool pattern);
    void AppendFileOrPlaylist(const std::string& path);
    // The key of an entry among the rows already listed.
    static std::string EntryKey(const std::string& path, bool pattern);
    void AppendRow(TProcessItem* item);
    void RemoveRow(QTreeWidget* list);

    EffectManager* effects;
    TWaveView* soundWindow;
    SXInfoList info;
    std::string logFile;
    std::string clipboardFile;
    int regionUnit = 0;
    double regionStart = 0;
    double regionEnd = 0;
    bool anyRate = false;
    std::string addFilesFilter;
    std::vector<std::unique_ptr<EditCommand>> ownedForRun;
    // The keys of the file list's rows, so that adding an entry looks it up instead of reading every row. Rows go
    // by the list's own means too (its remove actions): then the keys are made again from the rows when next needed.
    std::unordered_set<std::string> listedKeys;
    bool listedKeysStale = false;
};

// The picker of effect presets: the effect tree with the stored presets; Add calls OnAdd with the chosen module,
// effect and preset and leaves the picker open.
class TAddEffectForm : public THDog {
    Q_OBJECT
public:
    TAddEffectForm(QWidget* owner, EffectManager& effects);
    TEffectSelectFrame* EffectSelectFrame;
    TAction* AddAction;
    QPushButton* AddButton;
    std::function<void(TAddEffectForm&)> OnAdd;
};

// The key of a batch preset: "Batch\Presets\<name>".
std::string BatchPresetKey(const std::string& name);
