/*
 * Writes audio from a CD to sound files, either one file for each checked track or a single file
 * for a time range. For tracks, the dialog's choices are copied out before it closes, a writer is
 * made once, and every track then runs through a fresh chain into a temporary file that takes the
 * target's name at the end. A range goes through the Save As dialog to one file that also carries
 * cues. In both ways the file object holds pointers to information lists owned here, so these are
 * attached before writing and detached before they go.
 */
#include "tools/cd/FormCDSaveTracks.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/FormProgress.h"
#include "components/FrameFolder.h"
#include "components/FrameFormatSelect.h"
#include "engine/File.h"
#include "engine/Holders.h"
#include "engine/Options.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "formats/AudioManager.h"
#include "platform/system/FileReplacement.h"
#include "platform/ui/Dialogs.h"
#include "sdk/Sap.h"
#include "tools/batch/BatchOutput.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/cd/CDReaderTransform.h"
#include "tools/common/MainWindowServices.h"
#include "tools/common/SaveName.h"
#include "tools/cues/SplitFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr const char* kSection = "CD Reader";
constexpr const char* kFormKey = "CDSaveTracksForm";
constexpr const char* kCaption = "保存 CD 曲目";
constexpr const char* kDataTrackText = "无法读取音频，在内部包含数据轨迹。";
// The first character of the chosen entry replaces what a file name may not hold.
constexpr const char* kReplacements[] = {"- (横线)", "_ (下划线)", "  (空格)", "~ (颚化符)"};
constexpr int kCDRate = 44100;

// What the save dialog chose, taken before it goes.
struct TrackSaveChoice {
    // Ends with a slash unless it is empty, as ChosenFolder leaves it.
    std::string folder;
    std::string extension;
    char replacement = '-';
    bool overwrite = false;
    Sap::Format* format = nullptr; // owned by the Save As type list
};

// The file object and format copy a run writes with: any-rate formats take the disc's rate.
bool MakeWriter(Sap::Format* chosen, PluginPtr<Sap::AudioFile>& file, PluginPtr<Sap::Format>& format)
{
    Sap::AudioFile* made = nullptr;
    Sap::Format* copy = nullptr;
    if (!chosen || !CreateAudioFileForFormat(chosen, made, copy))
        return false;
    // Both objects go to their holders before the ability check, so a refusal below does not leave
    // them without an owner.
    file.reset(made);
    format.reset(copy);
    if (!(file->GetAbilities() & Sap::FileCanWrite))
        return false;
    // Other formats keep the rate they were chosen with.
    if (format->GetFlags() & Sap::FormatAnyRate)
        format->SetRate(kCDRate);
    return true;
}

// One run over the checked tracks, reporting into the progress window.
class TrackSaver {
public:
    // The report, reader, disc and choice are held by reference, so they must outlive the saver.
    TrackSaver(TBatchProgressForm& report, Scsi::ScsiFile& reader, const CDDiscFields& disc,
               const TrackSaveChoice& choice, bool openFiles)
        : report_(report), reader_(reader), disc_(disc), choice_(choice), openFiles_(openFiles),
          names_(choice.folder, choice.extension, choice.replacement)
    {
    }

    // False when no writer can be made for the format (reported).
    bool Prepare();
    // Saves each checked audio track while the run is not cancelled; the count of files saved.
    int Run(std::vector<CDTrackEntry>& tracks);

private:
    bool SaveTrack(const CDTrackEntry& track, double end);
    bool WriteTrack(const std::string& path, const CDTrackEntry& track, double end);

    TBatchProgressForm& report_;
    Scsi::ScsiFile& reader_;
    const CDDiscFields& disc_;
    const TrackSaveChoice& choice_;
    bool openFiles_;
    TrackFileNames names_;
    PluginPtr<Sap::AudioFile> file_;
    PluginPtr<Sap::Format> format_;
    // Shared with file_ through Attach and filled anew by WriteTrack for each track.
    SXInfoList info_;
};

// Must succeed before Run, which uses file_ without checking it. One writer serves all tracks of
// the run.
bool TrackSaver::Prepare()
{
    if (MakeWriter(choice_.format, file_, format_)) {
        file_->Attach(nullptr, &info_, nullptr);
        return true;
    }
    report_.AddMessage(InterfaceText(Text::NoFileWriter), BatchError);
    return false;
}

// Clears Checked on each saved track, which is how the caller learns what is left. A failed track
// does not stop the run; cancelling does, before the next track begins.
int TrackSaver::Run(std::vector<CDTrackEntry>& tracks)
{
    int successes = 0;
    // The lead-out only ends the track before it.
    for (size_t i = 0; i + 1 < tracks.size() && !report_.Cancelled(); ++i) {
        CDTrackEntry& track = tracks[i];
        if (track.Data || !track.Checked)
            continue;
        if (SaveTrack(track, tracks[i + 1].Start)) {
            track.Checked = false;
            ++successes;
        }
        report_.ProcessMessages();
    }
    // info_ is declared after file_ and so is destroyed first. Detaching here keeps file_ from
    // holding a pointer to a list that is gone.
    file_->Attach(nullptr, nullptr, nullptr);
    return successes;
}

bool TrackSaver::SaveTrack(const CDTrackEntry& track, double end)
{
    const std::string path = names_.PathFor(track);
    report_.SetFile(path, true);
    report_.SetCaptionSuffix(std::string(InterfaceText(Text::Save)));
    // The progress runs in disc time, from the track's start to its end, not from zero. There may
    // be no progress object.
    if (Sfx::Progress* progress = report_.Progress())
        progress->Start(nullptr, track.Start, end);
    // The target is checked before any audio is read, so a refused file costs no time on the
    // drive.
    if (!CheckOutputFile(report_, path, choice_.overwrite))
        return false;
    if (!WriteTrack(path, track, end))
        return false;
    // Opened only now, when the complete file stands under its final name.
    if (openFiles_)
        MainWindowHost().OpenSound(path);
    return true;
}

// The track goes to a temporary file beside its target and takes the target's name only when complete, so a failed
// or cancelled track leaves neither a partial file nor a damaged old one.
bool TrackSaver::WriteTrack(const std::string& path, const CDTrackEntry& track, double end)
{
    SxSys::FileReplacement replacement;
    if (!replacement.Begin(path)) {
        report_.AddMessage(StatusText(Serr::StatusCannotCreate), BatchError);
        return false;
    }
    // file_ was given the address of info_ in Prepare, so filling the list before the write is all
    // it takes to tag this track.
    SetTrackInfo(disc_, track, info_);
    Train train;
    auto stage = std::make_unique<CDReaderTransform>(&reader_, track.Start, end, CDReaderTransform::ReadFail);
    if (!train.Append(stage.get())) {
        report_.AddMessage(StatusText(Serr::StatusCannotRead), BatchError);
        return false;
    }
    // The chain owns the stage once Append has accepted it. Until then the unique_ptr keeps it, so
    // the failure path above frees it; letting go earlier would leak it, and not letting go would
    // free it twice.
    stage.release();
    if (!WriteTrainToAudioFile(report_, replacement.Temporary(), *file_, *format_, train))
        return false;
    // The chain has been written completely at this point. Failing here still counts as a failed
    // track, which stays checked.
    if (!replacement.PutInPlace()) {
        // A target another program replaced meanwhile by what no replacement takes is refused as at the start.
        if (replacement.Refused())
            report_.AddMessage(StatusText(Serr::StatusCannotCreate), BatchError);
        else
            report_.AddMessage(QuotedFileNamePrefix(path) + StatusText(Serr::StatusTargetInUse), BatchError);
        return false;
    }
    return true;
}

// Shows the save dialog; false when it was not confirmed.
bool AskTrackSaveChoice(QWidget* owner, TrackSaveChoice& choice)
{
    TCDSaveTracksForm form(owner);
    if (form.ShowModal() != mrOk)
        return false;
    // Kept as soon as the dialog is confirmed, whatever becomes of the tracks afterwards.
    form.KeepSettings();
    choice.folder = form.ChosenFolder();
    choice.extension = form.ChosenExtension();
    choice.replacement = form.ChosenReplacement();
    choice.overwrite = form.Overwrite->isChecked();
    choice.format = form.ChosenFormat();
    return true;
}

// The file object and format copy of the type chosen in the Save As dialog; false (reported) when none can write.
bool MakeRangeWriter(Sap::Format* chosen, PluginPtr<Sap::AudioFile>& file, PluginPtr<Sap::Format>& format)
{
    if (MakeWriter(chosen, file, format))
        return true;
    MessageDlg(InterfaceText(Text::NoFileWriter), mtError, mbOK);
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------- the dialog

TCDSaveTracksForm::TCDSaveTracksForm(QWidget* owner) : THDog(owner)
{
    setWindowTitle(QString::fromUtf8(kCaption));
    SetClientSize(376, 222);
    ButtonHelp->SetHelpKey("CDSaveTracks.html");

    SXRegistry key(kSection, kFormKey);
    auto* folderLabel = new QLabel(QStringLiteral("目标文件夹："), this);
    folderLabel->setGeometry(8, 8, 200, 19);
    Folder = new TFolderFrame(this);
    Folder->move(8, 28);
    Folder->setFocusPolicy(Qt::NoFocus);
    auto* replacementLabel = new QLabel(QStringLiteral("无效字符替换为："), this);
    replacementLabel->setGeometry(8, 64, 110, 21);
    ReplacementCharacter = new QComboBox(this);
    ReplacementCharacter->setGeometry(120, 64, 120, 21);
    for (const char* entry : kReplacements)
        ReplacementCharacter->addItem(QString::fromUtf8(entry));
    replacementLabel->setBuddy(ReplacementCharacter);
    Overwrite = new TCheck(this, QStringLiteral("覆盖已经存在的文件(&O)"));
    Overwrite->setGeometry(8, 94, 300, 19);
    Format = new TFormatSelectFrame(this);
    Format->move(4, 120);

    std::string folder;
    int replacement = 0;
    ReadKeeping(folder, [&](const std::string& d) { return key.ReadString("Folder", d); });
    ReadKeeping(replacement, [&](int d) { return key.ReadInteger("ReplacementCharacter", d); });
    ReadKeeping(overwrite_, [&](bool d) { return key.ReadBool("Overwrite", d); });
    Folder->SetFolder(QString::fromStdString(folder));
    // A stored index outside the list falls back to the first entry: with four entries, 4 or -1
    // selects 0.
    ReplacementCharacter->setCurrentIndex(replacement >= 0 && replacement < ReplacementCharacter->count() ? replacement
                                                                                                          : 0);
    Overwrite->Connect(overwrite_);
    // Unreadable format settings do not keep the dialog from opening.
    try {
        Format->LoadSettings(key);
    } catch (const Registry::Error&) {
    }
}

void TCDSaveTracksForm::KeepSettings()
{
    // This path has to name the same key the constructor reads, "CD Reader\CDSaveTracksForm", or
    // the choices would not come back.
    SaveDialogValues(std::string(kSection).append("\\").append(kFormKey), [this](SXRegistry& key) {
        key.WriteString("Folder", Folder->Folder->text().toStdString());
        key.WriteInteger("ReplacementCharacter", ReplacementCharacter->currentIndex());
        key.WriteBool("Overwrite", Overwrite->isChecked());
        Format->SaveSettings(key);
    });
}

bool TCDSaveTracksForm::CloseQuery()
{
    // The folder is checked only on OK, so the dialog can be cancelled while the folder is
    // unusable.
    if (ModalResult() != mrOk)
        return THDog::CloseQuery();
    return Folder->CheckFolder() && THDog::CloseQuery();
}

std::string TCDSaveTracksForm::ChosenFolder() const
{
    // "/music" becomes "/music/", and a folder already ending in a slash is unchanged. An empty
    // text stays empty, since a lone slash would mean the root.
    std::string folder = Folder->Folder->text().toStdString();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

char TCDSaveTracksForm::ChosenReplacement() const
{
    const std::string entry = ReplacementCharacter->currentText().toStdString();
    // Takes the first byte of the UTF-8 text. That is a whole character only because each entry in
    // kReplacements begins with an ASCII one; a new entry must do the same.
    return entry.empty() ? '-' : entry[0];
}

Sap::Format* TCDSaveTracksForm::ChosenFormat() const
{
    return Format->GetFormat();
}

std::string TCDSaveTracksForm::ChosenExtension() const
{
    return Format->GetTypeText();
}

// ---------------------------------------------------------------------------------------------- saving

int SaveCDTracks(QWidget* owner, Scsi::ScsiFile& reader, std::vector<CDTrackEntry>& tracks, const CDDiscFields& disc,
                 int checkedCount, bool openFiles)
{
    TrackSaveChoice choice;
    // Cancelling the dialog returns before the progress window is made.
    if (!AskTrackSaveChoice(owner, choice))
        return 0;
    BatchProgress progress(owner, QString::fromUtf8(kCaption), checkedCount);
    TrackSaver saver(*progress.Form(), reader, disc, choice, openFiles);
    // Without a writer no track is tried, yet Finish still runs, with a count of 0 after the
    // message from Prepare.
    const int successes = saver.Prepare() ? saver.Run(tracks) : 0;
    progress->Finish(successes, true);
    return successes;
}

// Tests where data tracks begin, with the end of the range excluded. For a data track starting at
// 200 s, the range 0 to 200 is accepted and 0 to 201 is refused.
bool RangeHoldsDataTrack(const std::vector<CDTrackEntry>& tracks, double from, double to)
{
    for (const CDTrackEntry& entry : tracks)
        if (entry.Data && entry.Start >= from && entry.Start < to)
            return true;
    return false;
}

bool SaveCDRange(QWidget* owner, Scsi::ScsiFile& reader, const std::vector<CDTrackEntry>& tracks,
                 const CDDiscFields& disc, double from, double to, bool openFiles)
{
    if (RangeHoldsDataTrack(tracks, from, to)) {
        MessageDlg(kDataTrackText, mtError, mbOK);
        return false;
    }
    SaveNameRequest request;
    // A copy, so the dialog works on this local folder and not on the option itself.
    std::string folder = Options.SoundFolder;
    SaveNameAnswer answer;
    if (!AskSaveName(owner, request, folder, answer))
        return false;
    PluginPtr<Sap::AudioFile> file;
    PluginPtr<Sap::Format> format;
    if (!MakeRangeWriter(answer.format.get(), file, format))
        return false;

    Train train(NewOwnedProgress(owner));
    auto stage = std::make_unique<CDReaderTransform>(&reader, from, to, CDReaderTransform::ReadAsk);
    if (!train.Append(stage.get()))
        return false;
    // The chain has accepted the stage and owns it from here, as in WriteTrack.
    stage.release();
    SXCueList cues;
    MakeRangeCues(tracks, from, to, cues);
    SXInfoList info;
    // Both lists are locals declared after the file object and so are destroyed before it. The
    // detach below is needed on every path from here on, so no return may be put in between.
    file->Attach(&cues, &info, nullptr);
    if (!tracks.empty()) {
        // The disc's information without what names one track.
        SetTrackInfo(disc, tracks.front(), info);
        // SetTrackInfo filled these from the first entry, but a range may span several tracks.
        info.Set(Sap::InfoTitle, nullptr);
        info.Set(Sap::InfoTrack, nullptr);
    }
    // Counted at the rate of the file to be written, not of the disc, and rounded to the nearest
    // frame: 10.5 s at 44100 give 463050. The format's rate must be settled by now, which
    // MakeRangeWriter has done.
    const auto frames = static_cast<int64_t>(std::trunc(format->GetRate() * (to - from) + 0.5));
    // Fits the chain's output to the chosen format, so it must follow the reader stage and precede
    // the save.
    AdaptTrainToFormat(&train, format.get());
    // The target is checked first; if it is refused, nothing is written and the result is false.
    const bool saved =
        CheckTargetFile(answer.name, true) && SaveTrainToFile(answer.name, file.get(), format.get(), train, frames);
    file->Attach(nullptr, nullptr, nullptr);
    if (saved && openFiles)
        MainWindowHost().OpenSound(answer.name);
    return saved;
}
