// The batch window's runs: the file list's files through the process list, the conversion and the output settings
// with a progress window (or unattended, from the command line), and the process list applied to the open sound
// (a part of TBatchForm).
#include "tools/batch/FormBatch.h"

#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "components/FrameFormatSelect.h"
#include "components/NumEdit.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "tools/batch/BatchFiles.h"
#include "tools/batch/BatchRun.h"
#include "tools/batch/FormBatchParts.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/common/MainWindowServices.h"

#include <QApplication>
#include <QListWidget>
#include <QTabWidget>

#include <cstdio>

using namespace BatchFormParts;

void TBatchForm::SetRegion(int unit, double start, double end)
{
    regionUnit = unit;
    regionStart = start;
    regionEnd = end;
}

ExpandedFiles TBatchForm::ExpandFileList() const
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<BatchEntry> entries;
    entries.reserve(FileList->count());
    for (int i = 0; i < FileList->count(); ++i) {
        const QListWidgetItem* row = FileList->item(i);
        entries.push_back({Str(row->text()), row->data(kPatternRole).toBool()});
    }
    ExpandedFiles expanded = ExpandEntries(entries);
    QApplication::restoreOverrideCursor();
    return expanded;
}

void TBatchForm::FillSettings(BatchSettings& settings)
{
    settings.steps.clear();
    for (int n = 0; n < EffectList->topLevelItemCount(); ++n) {
        auto* row = static_cast<TProcessItem*>(EffectList->topLevelItem(n));
        settings.steps.push_back({row->Image(), Str(row->text(0)), Str(row->text(1)), row->Command()});
    }
    settings.convertAll = ConvertAll->isChecked();
    settings.format = settings.convertAll ? FormatFrame->GetFormat() : nullptr;
    settings.rateBox = RateBox->isChecked();
    settings.rate = static_cast<int>(Rate->Value());
    settings.noChannelConvert = NoChannelConvert->isChecked();
    settings.naming.commonFolder = CommonFolder->isChecked();
    settings.naming.folder = Str(FolderFrame->Folder->text());
    settings.naming.preserveSubfolders = PreserveSubfolders->isChecked();
    settings.naming.extension = settings.convertAll ? FormatFrame->GetTypeText() : std::string();
    settings.overwrite = Overwrite->isChecked();
    settings.deleteOriginal = DeleteOriginal->isChecked();
    settings.infoMode = InfoMode();
    settings.info = &info;
    settings.regionUnit = regionUnit;
    settings.regionStart = regionStart;
    settings.regionEnd = regionEnd;
    settings.clipboardFile = clipboardFile;
}

void TBatchForm::Report(const std::string& text, bool unattended)
{
    if (!unattended) {
        MessageDlg(text, mtWarning, mbOK);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!logFile.empty()) {
        BatchMessages log;
        if (log.OpenLog(logFile))
            log.Compose(text, BatchError);
    }
}

bool TBatchForm::BeginExecute(bool unattended)
{
    if (!Validate(!unattended))
        return false;
    if (!unattended && CommonFolder->isChecked() && !FolderFrame->CheckFolder())
        return false;
    SavePreset(InterfaceText(Text::DefaultPreset));
    if (EffectList->topLevelItemCount() == 0 && !ConvertAll->isChecked() && InfoMode() == 0) {
        Report(InterfaceText(Text::FilesUnchanged), unattended);
        return false;
    }
    if (!unattended && DeleteOriginal->isChecked() &&
        MessageDlg(InterfaceText(Text::DeleteOriginalsQuestion), mtWarning, mbYesNo) != mrYes) {
        PageControl->setCurrentWidget(Folder);
        return false;
    }
    const bool minimize = !unattended && Minimize->isChecked();
    bool controlWindowShown = false;
    if (minimize) {
        hide();
        controlWindowShown = MainWindowHost().HideWindows();
    }
    const ExpandedFiles expanded = ExpandFileList();
    const std::vector<std::string>& files = expanded.files;
    // An entry that names no file counts as a file that failed, with an error line of its own.
    const int total = static_cast<int>(files.size() + expanded.unmatched.size());
    BatchSettings settings;
    FillSettings(settings);
    int successes = 0;
    bool clean = false;
    {
        BatchProgress progress(this, windowTitle(), total, minimize);
        TBatchProgressForm* form = progress.Form();
        form->EchoToStandardError = unattended;
        if (!logFile.empty() && !form->OpenLog(logFile))
            Report(StatusText(Serr::StatusCannotCreate) + std::string(": ") + logFile, unattended);
        BatchRun run(settings, *form, effects);
        successes = run.ProcessFiles(expanded, unattended);
        // A clipboard file that could not be put on the clipboard left the paste steps nothing to paste.
        clean = successes == total && !run.ClipboardFailed();
        if (minimize) {
            MainWindowHost().ShowWindows(controlWindowShown);
            show();
        }
        // A run without a user that failed waits for OK where its window is on a screen, so that the lines saying why
        // can be read (with a log, they are there instead); where nothing shows, no one could click it.
        form->Finish(successes, !unattended || (!clean && OnAScreen()));
    }
    return clean;
}

void TBatchForm::ApplyExecute()
{
    if (!soundWindow)
        return;
    AudioEditor& sound = soundWindow->Sound();
    BatchSettings settings;
    FillSettings(settings);
    {
        BatchProgress progress(this, windowTitle(), 1);
        TBatchProgressForm* form = progress.Form();
        // The batch becomes one undo step over the sound as it was; the history before it is kept.
        sound.PushUndo(Str(windowTitle()));
        form->SetFile(sound.GetFileName(), true);
        Sfx::Progress* owner = sound.GetProgressOwner();
        sound.SetProgressOwner(form->Progress());
        try {
            BatchRun(settings, *form, effects).ProcessFile("", sound);
        } catch (const Serr::Exception& e) {
            if (e.code != Serr::StatusCancelled)
                form->AddMessage(StatusText(e.code), BatchError);
        } catch (...) {
            form->AddMessage(InterfaceText(Text::SystemException), BatchError);
        }
        sound.SetProgressOwner(owner);
        form->Finish(1, true);
    }
    soundWindow->Refresh(rfAfterEdit);
}
