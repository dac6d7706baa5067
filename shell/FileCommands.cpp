// The main window's file menu and its commands: opening files into sound windows (from the Open dialog, the
// command line, a later copy's hand-over, dropped files and the recent-files menu), new sounds, saving under the
// sound's own name, Save As with its choice of type and format, saving the selection, saving and closing all
// windows.
#include "components/Action.h"
#include "components/OpenFilter.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/SaveSound.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "pages/formats/FormCustomOpen.h"
#include "pages/formats/FormCustomSave.h"
#include "platform/system/AsciiCase.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/PluginManager.h"
#include "shell/CommandGuard.h"
#include "shell/control/ControlView.h"
#include "shell/MainForm.h"
#include "shell/NewSound.h"
#include "tools/common/EncoderNotice.h"
#include "tools/batch/FormBatch.h"
#include "tools/dialogs/FormInformation.h"
#include "tools/common/SaveName.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

// A name that the CD reader must read: ".cda" in any case.
bool IsCdTrack(const std::string& name)
{
    // The test looks at the last extension alone: "track01.CDA" is a CD track, "track01.cda.wav"
    // is not.
    return SxSys::EqualsNoCase(std::filesystem::path(name).extension().string(), ".cda");
}

// A message about one file: its name, a line break and the text.
void ShowFileError(const std::string& name, const std::string& text)
{
    MessageDlg(name.empty() ? text : name + "\n" + text, mtError, mbOK);
}

// Asked anew for each sound opened or created, so a changed option affects later sounds and not
// those already open.
int StorageMode()
{
    return Options.UseRam ? AudioEditor::StorageMemory : AudioEditor::StorageFile;
}

// A plain function, because the deleter of saveFormat_ is a function pointer and PluginRelease is
// a function object.
void ReleaseFormat(Sap::Format* format)
{
    PluginRelease()(format);
}

} // namespace

// ---------------------------------------------------------------------------------------------- menu

void TMainForm::BuildFileMenu()
{
    fileMenu_ = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    AddOpenCloseCommands(fileMenu_);
    fileMenu_->addSeparator();
    TMainAction* information = AddAction(fileMenu_, "FileInformation", QStringLiteral("信息(&I)..."));
    // Uses the active window and not the idle one, so the information stays available while that
    // window is busy.
    information->OnExecute = [this](TAction*) { FileInformationExecute(); };
    information->OnUpdate = [this](TAction* a) { a->setEnabled(ActiveWaveView() != nullptr); };
    AddAction(fileMenu_, "FileBatchProcessing", QStringLiteral("批处理(&B)..."))->OnExecute = [this](TAction*) {
        TBatchForm form(this, Effects(), ActiveWaveView());
        form.ShowModal();
        // Runs whatever way the dialog was closed, since the modal result is not looked at.
        form.KeepSettings();
    };
    fileMenu_->addSeparator();
    AddSaveCommands(fileMenu_);
    fileMenu_->addSeparator();
    AddAction(fileMenu_, "FileExit", QStringLiteral("退出(&X)"), QKeySequence(Qt::ALT | Qt::Key_F4))->OnExecute =
        [this](TAction*) { QMainWindow::close(); };
}

void TMainForm::AddOpenCloseCommands(QMenu* menu)
{
    AddAction(menu, "FileNew", QStringLiteral("新建(&N)..."), QKeySequence(Qt::CTRL | Qt::Key_N))->OnExecute =
        [this](TAction* a) { FileNewExecute(a); };
    AddAction(menu, "FileOpen", QStringLiteral("打开(&O)..."), QKeySequence(Qt::CTRL | Qt::Key_O))->OnExecute =
        [this](TAction*) { FileOpenExecute(); };
    TMainAction* close = AddAction(menu, "FileClose", QStringLiteral("关闭(&C)"), QKeySequence(Qt::CTRL | Qt::Key_F4));
    close->OnExecute = [this](TAction*) {
        if (TWaveView* w = IdleWindow())
            if (QMdiSubWindow* frame = FrameOf(w))
                frame->close();
    };
    close->OnUpdate = [this](TAction* a) { a->setEnabled(IdleWindow() != nullptr); };
    TMainAction* closeAll = AddAction(menu, "FileCloseAll", QStringLiteral("全部关闭(&L)"));
    closeAll->OnExecute = [this](TAction*) { FileCloseAllExecute(); };
    // Closing all is held back by a long job anywhere, not just by one in the active window.
    closeAll->OnUpdate = [this](TAction* a) { a->setEnabled(ActiveWaveView() && !LongJobRunning()); };
}

void TMainForm::AddSaveCommands(QMenu* menu)
{
    TMainAction* save = AddAction(menu, "FileSave", QStringLiteral("保存(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S));
    save->OnExecute = [this](TAction*) { FileSaveExecute(); };
    save->OnUpdate = [this](TAction* a) {
        TWaveView* w = IdleWindow();
        a->setEnabled(w && w->Sound().IsModified());
    };
    TMainAction* saveAs = AddAction(menu, "FileSaveAs", QStringLiteral("另存为(&A)..."));
    saveAs->OnExecute = [this](TAction*) { FileSaveAsExecute(); };
    saveAs->OnUpdate = [this](TAction* a) { a->setEnabled(IdleWindow() != nullptr); };
    TMainAction* saveSelection = AddAction(menu, "FileSaveSelection", QStringLiteral("保存选定部分为(&E)..."));
    saveSelection->OnExecute = [this](TAction*) { FileSaveSelectionExecute(); };
    saveSelection->OnUpdate = [this](TAction* a) { a->setEnabled(IdleSelection() > 0); };
    TMainAction* saveAll = AddAction(menu, "FileSaveAll", QStringLiteral("全部保存(&V)"));
    saveAll->OnExecute = [this](TAction*) { FileSaveAllExecute(); };
    saveAll->OnUpdate = [this](TAction* a) {
        bool any = false;
        // One modified window that is not busy is enough to enable the command; the active window
        // plays no special part.
        for (TWaveView* v : SoundWindows())
            any = any || (v->Sound().IsModified() && !v->Busy());
        a->setEnabled(any);
    };
}

// ---------------------------------------------------------------------------------------------- opening

void TMainForm::OpenFile(const std::string& path)
{
    OpenFileWindow(path);
}

// Makes the document, hands it to a new view and adds the view to the main window. Returns the
// view, or null after a failure, which is dealt with here and not passed on, so callers that open
// several files go on with the next one. An empty failure text means that no box is shown.
TWaveView* TMainForm::OpenFileWindow(const std::string& path)
{
    std::unique_ptr<AudioEditor> document;
    TWaveView* view = nullptr;
    std::string text;
    try {
        document = std::make_unique<AudioEditor>(path, StorageMode(), nullptr, false);
        view = new TWaveView(this, std::move(document));
        view->setWindowTitle(QString::fromStdString(FileNamePart(path)));
        AddSoundWindow(view);
        if (Options.SoundWindowMode == 2)
            TileSoundWindows();
        // Reached only after a successful opening: a file that is now open leaves the recent list.
        // SaveSoundAs puts a name back into the list when its window moves on to another file.
        RemoveRecentFile(path);
        return view;
    } catch (...) {
        // The box names the file.
        text = FailureText();
    }
    // view is set only if its constructor succeeded, so a failure in a later step must take the
    // window down again. This happens before the box, which would otherwise run its event loop
    // beside a half-opened window.
    if (view)
        DeleteSoundWindow(view);
    document.reset();
    if (!text.empty())
        ShowFileError(path, text);
    return nullptr;
}

// CD tracks are skipped one by one, with a single message for the whole drop. For a.wav, 1.cda,
// 2.cda and b.wav it opens a.wav, shows the box once for 1.cda, passes over 2.cda silently and
// opens b.wav.
void TMainForm::DropFiles(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    BringToFront();
    bool refused = false;
    for (const std::string& name : names) {
        if (IsCdTrack(name)) {
            if (!refused)
                MessageDlg(InterfaceText(Text::UseCdReader), mtError, mbOK);
            refused = true;
            continue;
        }
        OpenFile(name);
    }
}

// Any URL is let in here; dropEvent later drops those that are not local files.
void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    std::vector<std::string> names;
    // If no local file is left, names stays empty and DropFiles returns without raising the
    // window.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            names.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    // Opened as an ordinary event once the drop has ended, and not while a long job pumps events: its document is
    // not to change under it.
    auto open = std::make_shared<std::function<void()>>();
    *open = [this, names, open] {
        // The names were copied into the function because the drop event no longer exists when
        // this runs. While a job is running it tries again every 100 ms.
        if (LongJobRunning())
            QTimer::singleShot(100, this, *open);
        else
            RunCommand([this, &names] { DropFiles(names); });
    };
    // A zero delay still means the event loop: the function runs only after this handler has
    // returned to it.
    QTimer::singleShot(0, this, *open);
}

// FileOpenExecute passes this stored filter to the dialog and does not build it itself, so this
// has to run before the first use of the Open command.
void TMainForm::BuildOpenFilter()
{
    openFilter_ = OpenFileFilter(formats_.get());
}

void TMainForm::FileOpenExecute()
{
    // The program's Open dialog, with its preview panel; made once, the panel kept between uses.
    if (!openDialog_)
        openDialog_ = std::make_unique<OpenSoundDialog>(this);
    if (!openDialog_->Run("打开声音文件", initialFolder_, openFilter_))
        return;
    std::vector<std::string> names;
    for (const QString& f : openDialog_->FileNames())
        names.push_back(f.toStdString());
    if (names.empty())
        return;
    // Must be set before OpenChosenFiles, which copies it into the options. With several files the
    // first decides: "/music/a.wav" gives "/music".
    initialFolder_ = std::filesystem::path(names.front()).parent_path().string();
    OpenChosenFiles(names);
}

// Unlike DropFiles, this tests only the first name, and a CD track there refuses the whole choice.
void TMainForm::OpenChosenFiles(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    if (IsCdTrack(names.front())) {
        MessageDlg(InterfaceText(Text::UseCdReader), mtError, mbOK);
        return;
    }
    for (const std::string& name : names)
        OpenFile(name);
    // The folder is remembered even if a file failed to open, since OpenFile reports no result.
    if (Options.UseLastFolder)
        Options.SoundFolder = initialFolder_;
}

// ---------------------------------------------------------------------------------------------- new sound

void TMainForm::FileNewExecute(QObject* sender)
{
    // A null sender means a call without the user's menu choice: the stored settings are then used
    // as they are and no dialog appears.
    NewSoundSettings settings = LoadNewSoundSettings();
    if (sender && !AskNewSound(this, settings))
        return;
    auto document = std::make_unique<AudioEditor>(settings.Seconds, settings.Rate, settings.Channels, StorageMode());
    auto* view = new TWaveView(this, std::move(document));
    // The number is taken only after the dialog was accepted, so a cancelled one leaves no gap in
    // the titles.
    view->setWindowTitle(QString::fromUtf8(InterfaceText(Text::Untitled)) + QString::number(newSoundCounter_++));
    AddSoundWindow(view);
    if (Options.SoundWindowMode == 2)
        TileSoundWindows();
}

// ---------------------------------------------------------------------------------------------- saving

bool TMainForm::AskStopRecording(TWaveView* window)
{
    // True means that the caller may go on to save: either nothing is being recorded into this
    // window or the recording has just been stopped. False means the user declined, and the
    // recording continues.
    if (!control_ || !control_->IsRecordingView(window))
        return true;
    if (MessageDlg(InterfaceText(Text::StopRecordingAndSaveQuestion), mtConfirmation, mbOKCancel) != mrOk)
        return false;
    control_->StopWave(window);
    return true;
}

void TMainForm::FileInformationExecute()
{
    TWaveView* w = ActiveWaveView();
    // A cancelled dialog returns here, before the sound is marked as modified.
    if (!w || !EditInformation(this, w->Sound().Info()))
        return;
    w->Sound().SetModified(true);
    UpdateStatusPanel(4);
}

void TMainForm::FileSaveExecute()
{
    TWaveView* w = ActiveWaveView();
    // Busy is tested first, so the user is not asked to stop a recording for a save that could not
    // start.
    if (!w || w->Busy() || !AskStopRecording(w))
        return;
    if (Options.ConfirmSave &&
        MessageDlg(std::string(InterfaceText(Text::SaveNeedsConfirmation)) + "\n\n" + w->Sound().GetFileName(),
                   mtConfirmation, mbOKCancel) != mrOk)
        return;
    SaveWave(w);
}

// True means the sound was really written; a cancel and a failure both give false, which
// FileSaveAllExecute takes as the signal to stop. A sound without a file name goes straight to
// Save As.
bool TMainForm::SaveWave(TWaveView* window)
{
    if (!window)
        return false;
    AudioEditor& document = window->Sound();
    // A new sound passes no format, which leaves the proposal to the save dialog; a sound that was
    // not newly made but lacks a name proposes its own format.
    if (document.GetFileName().empty())
        return SaveSoundAs(window, document, document.IsNewSound() ? nullptr : document.GetFormat());
    int status;
    {
        // The scope ends with the write, so the window is no longer busy when a message box or
        // Save As follows.
        TWaveForm::BusyScope busy(*window);
        status = SaveSound(document);
    }
    switch (status) {
    case Serr::StatusOk:
        window->Refresh(rfModified);
        return true;
    case Serr::StatusCancelled:
        return false;
    case Serr::StatusNotSupported:
        MessageDlg(InterfaceText(Text::CannotSaveInOriginalType), mtError, mbOK);
        break;
    default:
        // When the encoder notice has already told the user, the general error box is left out.
        if (!NotifyMissingMp3Encoder(status, document.GetFormat()))
            ShowFileError(document.GetFileName(), StatusText(status));
        break;
    }
    // These failures concern the codec, type or format, which another choice in Save As can cure.
    // Other errors just end the save.
    if (status == Serr::StatusNoCodec || status == Serr::StatusTypeNotSupported ||
        status == Serr::StatusFormatNotSupported || status == Serr::StatusNotSupported)
        return SaveSoundAs(window, document, document.GetFormat());
    return false;
}

// The answer is left in saveName_ and saveFormat_; after a cancel both keep their earlier values,
// so they may be read only when this returns true.
bool TMainForm::AskSaveFileName(const std::string& proposed, Sap::Format* format, bool forSelection)
{
    SaveNameRequest request;
    request.proposed = proposed;
    request.format = format;
    request.selection = forSelection;
    // Rate and channels come from the active window, also for a selection, whose copy was taken
    // from that same window.
    if (TWaveView* w = ActiveWaveView()) {
        request.rate = w->Sound().GetRate();
        request.channels = w->Sound().GetChannels();
    }
    SaveNameAnswer answer;
    if (!AskSaveName(this, request, initialFolder_, answer))
        return false;
    // Ownership moves over with release() because the two pointers have different deleter types.
    // The assignment frees the previous format, so a pointer taken from saveFormat_ holds only
    // until the next successful question.
    saveFormat_ = std::unique_ptr<Sap::Format, void (*)(Sap::Format*)>(answer.format.release(), ReleaseFormat);
    saveName_ = answer.name;
    return true;
}

// A null window means that the document is a temporary copy of a selection: the sound is written,
// but no window, status bar or recent file is touched.
bool TMainForm::SaveSoundAs(TWaveView* window, AudioEditor& document, Sap::Format* format)
{
    std::string proposed = document.GetFileName();
    // An unnamed sound proposes its window title, such as the numbered title given by
    // FileNewExecute.
    if (proposed.empty() && window)
        proposed = window->windowTitle().toStdString();
    if (!AskSaveFileName(proposed, format, window == nullptr))
        return false;
    const std::string name = saveName_;
    Sap::Format* chosen = saveFormat_.get();
    if (!chosen)
        return false;
    // Rate, channels and name are noted before the save, to be compared afterwards with what the
    // window then shows.
    const int rate = document.GetRate(), channels = document.GetChannels();
    const std::string previous = document.GetFileName();
    int status = Serr::StatusOk;
    try {
        // Declared inside the try block so that it ends before any error box, on an exception too:
        // unwinding destroys it before the catch block runs.
        std::unique_ptr<TWaveForm::BusyScope> busy;
        if (window)
            busy = std::make_unique<TWaveForm::BusyScope>(*window);
        // The leading :: is needed, since the member function of the same name would otherwise
        // hide the engine's one.
        status = ::SaveSoundAs(document, name.c_str(), chosen, window != nullptr);
    } catch (...) {
        // The box names the file; a cancel shows nothing.
        if (const std::string text = FailureText(); !text.empty())
            ShowFileError(name, text);
        return false;
    }
    if (status != Serr::StatusOk && status != Serr::StatusCancelled) {
        if (!NotifyMissingMp3Encoder(status, chosen))
            ShowFileError(name, StatusText(status));
    }
    if (status != Serr::StatusOk)
        return false;
    if (window) {
        // A 44100 Hz stereo sound saved as 22050 Hz stereo makes rebuild true; a change of format
        // that keeps both values does not.
        const bool rebuild = chosen->GetRate() != rate || chosen->GetChannels() != channels;
        window->SoundReplaced(rebuild);
        window->Refresh(rfModified | rfFormat);
        UpdateStatusBar();
        // The window now stands for the new file, so the old one becomes a recent file. Canonical
        // names are compared, so that saving over the same file does not list it.
        if (!previous.empty() && RecentFiles::Canonical(previous) != RecentFiles::Canonical(name))
            AddRecentFile(previous);
    }
    return true;
}

void TMainForm::FileSaveAsExecute()
{
    TWaveView* w = ActiveWaveView();
    if (!w || w->Busy() || !AskStopRecording(w))
        return;
    SaveSoundAs(w, w->Sound(), w->Sound().GetFormat());
}

void TMainForm::FileSaveSelectionExecute()
{
    TWaveView* w = ActiveWaveView();
    if (!w || w->Busy())
        return;
    auto copy = std::make_unique<AudioEditor>();
    // The copy is a document of its own, so the original keeps its name, format and modified state
    // whatever the save does.
    w->Sound().CopySelectionTo(*copy);
    SaveSoundAs(nullptr, *copy, copy->GetFormat());
}

void TMainForm::FileSaveAllExecute()
{
    if (MessageDlg(InterfaceText(Text::SaveAllModifiedQuestion), mtConfirmation, mbOKCancel) != mrOk)
        return;
    for (TWaveView* v : SoundWindows()) {
        if (!v->Sound().IsModified())
            continue;
        // The first cancel or failure ends the run; sounds saved before it stay saved, the rest
        // stay modified.
        if (!SaveWave(v))
            return;
    }
}

void TMainForm::FileCloseAllExecute()
{
    if (LongJobRunning())
        return;
    // The count taken at the start limits the rounds, so a window that appears meanwhile cannot
    // keep the loop going.
    const size_t count = SoundWindows().size();
    for (size_t i = 0; i < count; ++i) {
        // Fetched afresh each round, because the previous round deleted a window and CloseQuery
        // may show a box. Always taking the front one avoids a stale pointer.
        const std::vector<TWaveView*> views = SoundWindows();
        if (views.empty())
            return;
        // A refusal stops the whole command; the windows closed before it stay closed.
        if (!views.front()->CloseQuery())
            return;
        DeleteSoundWindow(views.front());
    }
}

// Gives the sound a file name without writing anything. ForceDefaultSave is switched on for the
// question alone, and the user's value is put back before the answer is looked at, so a cancel
// restores it as well.
bool TMainForm::AskAutoSaveFileName(TWaveView* window)
{
    const bool force = Options.ForceDefaultSave;
    Options.ForceDefaultSave = true;
    const bool chosen = AskSaveFileName({}, window->Sound().GetFormat(), false);
    Options.ForceDefaultSave = force;
    if (!chosen)
        return false;
    window->Sound().SetFileName(saveName_);
    window->setWindowTitle(QString::fromStdString(FileNamePart(saveName_)));
    return true;
}

// ---------------------------------------------------------------------------------------------- recent files

void TMainForm::BuildRecentFilesMenu()
{
    // The list is loaded first, since RefreshRecentMenu below fills the entries from it. A fixed
    // set of kEntries items is made once; later changes only alter their text and visibility.
    recent_.Load();
    fileMenu_->addSeparator();
    for (int i = 0; i < RecentFiles::kEntries; ++i) {
        QAction* item = fileMenu_->addAction(QString());
        item->setObjectName(QStringLiteral("RecentFile%1").arg(i));
        // The item keeps its position and not a file name, so a click opens whatever the list
        // holds there at that moment.
        connect(item, &QAction::triggered, this, [this, i] { RunCommand([this, i] { RecentFileClick(i); }); });
        recentItems_[i] = item;
    }
    RefreshRecentMenu();
}

// Every entry is rewritten, because one addition or removal can shift the others and the caption
// depends on the position.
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
    // A path that was not in the list changes nothing, so the menu is left alone.
    if (recent_.Remove(path))
        RefreshRecentMenu();
}

void TMainForm::RecentFileClick(int index)
{
    if (index < 0 || index >= RecentFiles::kEntries || recent_.Name(index).empty())
        return;
    // A copy is needed: once the entry is removed, the same index may stand for another file or
    // for none.
    const std::string name = recent_.Name(index);
    // The entry leaves the list first: a file that has gone is reported by the opening and is not offered again.
    RemoveRecentFile(name);
    // The removal inside OpenFileWindow then finds nothing left to remove.
    OpenFileWindow(name);
}
