// The CD reader window's disc and its tracks tab: the table of contents read into the rows and the lookup, the rows'
// captions and check marks, a title typed into a row, clearing the disc away, and saving the checked tracks (a part
// of TCDReaderForm).
#include "tools/cd/FormCDReader.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "platform/ui/Idle.h"
#include "tools/cd/CDDriveWatch.h"
#include "tools/cd/FormCDReaderParts.h"
#include "tools/cd/FormCDSaveTracks.h"
#include "tools/cd/ScsiFile.h"
#include "tools/net/FormCDDB.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>

using namespace CDReaderParts;

namespace {

constexpr const char* kDeselectAllText = "取消选择全部";
constexpr const char* kTocErrorText = "尝试读取目录表时捕获到一个错误：\n";

// Reads the entries of a table of contents into the window's track vector and the lookup's table.
class TocEntries : public Scsi::TrackList {
public:
    explicit TocEntries(std::vector<TCDReaderForm::Track>& tracks) : tracks_(tracks) {}
    void Add(int control, int track, double start) override
    {
        // Both vectors grow together, so frames[i] belongs to tracks_[i] as long as tracks_ was
        // empty at the start.
        tracks_.push_back({control, track, start});
        // A CD has 75 frames a second. Rounding matters because a start in seconds is seldom exact
        // in binary: 182.44 s must give 13683, not 13682 from a product just below it.
        frames.push_back(static_cast<int>(std::lround(start * 75)));
    }
    std::vector<int> frames;

private:
    std::vector<TCDReaderForm::Track>& tracks_;
};

// Enables a field together with its label (the label's buddy) and its spin buttons.
void EnableField(QWidget* field, bool on)
{
    field->setEnabled(on);
    if (auto* num = dynamic_cast<NumField*>(field); num && num->Buddy())
        num->Buddy()->setEnabled(on);
    // Only direct children of the field's parent are searched, so a label has to be a sibling of
    // its field to follow it.
    for (QLabel* label : field->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == field)
            label->setEnabled(on);
}

} // namespace

// Entries are appended to tracks_, which therefore must be empty on entry. When ready is false the
// status stays at "insert disc", and the window goes to its empty state without an error message.
void TCDReaderForm::ReadDisc(bool ready)
{
    uint32_t discId = 0;
    int status = Scsi::StatusInsertDisc;
    TocEntries entries(tracks_);
    if (ready) {
        status = reader_->ReadToc(entries, &discId);
        if (status != Scsi::StatusOk)
            ShowError(kTocErrorText + std::string(Scsi::StatusText(status)));
    }
    // The last entry is the lead-out, so a usable disc has at least two entries: one track and the
    // end of it. An id of 0 stands for no disc, as in ClearDisc.
    if (status != Scsi::StatusOk || tracks_.size() < 2 || discId == 0) {
        tracks_.clear();
        Device->setCurrentIndex(-1);
        EnableDiscControls();
        return;
    }
    // The table as the drive gave it is the database's; the window's copy may end the audio at the first session.
    lookup_.Toc = {};
    for (size_t i = 0; i + 1 < tracks_.size(); ++i)
        lookup_.Toc.Tracks.push_back({entries.frames[i], tracks_[i].Data()});
    lookup_.Toc.LeadOutFrames = entries.frames.back();
    lookup_.DiscId = discId;
    lookup_.TitlesChanged = false;
    const size_t count = tracks_.size() - 1;
    // Applies when the last of several tracks is a data track. It has to come after the copy into
    // lookup_.Toc, which keeps the drive's figures, and before the rows and range limits, which
    // are computed from the starts in tracks_.
    if (count > 1 && tracks_[count - 1].Data())
        reader_->FindSessionEnd(tracks_[count - 2].Start, tracks_[count - 1].Start);
    // The rows take their captions from these titles, so the defaults must be in place before
    // AddTrackRow runs.
    lookup_.Titles = {};
    for (size_t i = 0; i < count; ++i)
        lookup_.Titles.Tracks.push_back(DefaultTrackTitle(tracks_[i]));
    From->SetMin(tracks_.front().Start);
    From->SetMax(tracks_.back().Start);
    To->SetMin(tracks_.front().Start);
    To->SetMax(tracks_.back().Start);
    for (size_t i = 0; i < count; ++i)
        AddTrackRow(static_cast<int>(i));
    TrackList->setFocus();
    // The range lists hold one entry more than there are rows: a disc of 3 tracks gives 3 rows and
    // 4 entries, the fourth being the lead-out, where a range can end.
    for (size_t i = 0; i < tracks_.size(); ++i)
        AddRangeEntry(static_cast<int>(i), i < count ? lookup_.Titles.Tracks[i] : std::string());
    ShowRangeEntries();
    // Gives the lookup its cache folders and the ShowTitles callback, so it has to precede the
    // cache lookup.
    TakeFields();
    titlesLoaded_ = LoadCachedTitles(lookup_);
    // SelectAllExecute flips this flag first, so starting from false checks the audio tracks of a
    // new disc.
    selectAllTag_ = false;
    SelectAllExecute();
    EnableDiscControls();
    if (!titlesLoaded_ && AutoTitle->isChecked()) {
        TakeFields();
        QueryDisc(this, lookup_);
    }
}

void TCDReaderForm::AddTrackRow(int index)
{
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setText(0, Q(RowCaption(index)));
    item->setCheckState(0, Qt::Unchecked);
    item->setText(1, Q(TimeText(tracks_[index].Start)));
    // A track lasts until the next entry starts, so index + 1 must exist; this is why the lead-out
    // gets no row.
    item->setText(2, Q(TimeText(tracks_[index + 1].Start - tracks_[index].Start)));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    TrackList->addTopLevelItem(item);
}

// The prefix counts rows, not the disc's track numbers: row index 2 shows "03 " before its title.
// TitleFromCaption takes the same prefix off again after an edit.
std::string TCDReaderForm::RowCaption(int index) const
{
    const std::string prefix = PrefixTrack->isChecked() ? TrackNumberText("%02d ", index + 1) : std::string();
    return prefix + TrackTitle(index);
}

std::string TCDReaderForm::TrackTitle(int index) const
{
    const auto& titles = lookup_.Titles.Tracks;
    return index >= 0 && index < static_cast<int>(titles.size()) ? titles[index] : std::string();
}

void TCDReaderForm::ClearDisc()
{
    lookup_.DiscId = 0;
    lookup_.TitlesChanged = false;
    lookup_.Titles = {};
    lookup_.Toc = {};
    tracks_.clear();
    TrackList->clear();
    From->clear();
    To->clear();
    // Both values are reset before RangeChanged, which computes the shown length from them.
    From->SetValue(0);
    To->SetValue(0);
    Album->clear();
    Year->clear();
    Genre->clear();
    RangeChanged();
    EnableDiscControls();
}

void TCDReaderForm::EnableDiscControls()
{
    const bool disc = HasDisc();
    GetTitles->setEnabled(disc);
    SelectAllAction->setEnabled(disc);
    for (QWidget* field : std::initializer_list<QWidget*>{From, To, SectorsRead, SectorsOverlap, Speed})
        EnableField(field, disc);
    Swap->setEnabled(disc);
    IdleRunner::RunOnce();
}

void TCDReaderForm::RefreshTrackCaptions()
{
    // The lists are emptied and refilled because their entries contain the titles.
    // ShowRangeEntries then sets the range back to the whole disc, from the first entry to the
    // last.
    From->clear();
    To->clear();
    lookup_.TitlesChanged = false;
    const int rows = TrackList->topLevelItemCount();
    for (int i = 0; i < rows; ++i) {
        const std::string caption = RowCaption(i);
        TrackList->topLevelItem(i)->setText(0, Q(caption));
        AddRangeEntry(i, caption);
    }
    // The lead-out has no row, so the loop above does not reach it and its entry is added here.
    if (!tracks_.empty())
        AddRangeEntry(static_cast<int>(tracks_.size()) - 1, std::string());
    ShowRangeEntries();
    IdleRunner::RunOnce();
}

void TCDReaderForm::TrackListEdited(QTreeWidgetItem* item)
{
    const int row = TrackList->indexOfTopLevelItem(item);
    const std::string text = item->text(0).toStdString();
    if (row < 0 || row >= static_cast<int>(lookup_.Titles.Tracks.size()))
        return;
    // Nothing was changed. This also ends the matter if the setText below raises another edit,
    // since the row then already shows its caption.
    if (text == RowCaption(row))
        return;
    // An emptied row keeps its old title. With prefixes on, "07 Intro" typed into the third row
    // stores "Intro" and shows "03 Intro".
    if (!text.empty()) {
        lookup_.Titles.Tracks[row] = TitleFromCaption(text, PrefixTrack->isChecked());
        lookup_.TitlesChanged = true;
    }
    // The row shows its own number again (a typed number is not the track's).
    item->setText(0, Q(RowCaption(row)));
    IdleRunner::RunOnce();
}

void TCDReaderForm::SelectAllExecute()
{
    selectAllTag_ = !selectAllTag_;
    // Rows and tracks_ share their index. Data tracks are passed over, so their check marks stay
    // as they are.
    for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
        if (!tracks_[i].Data())
            TrackList->topLevelItem(i)->setCheckState(0, selectAllTag_ ? Qt::Checked : Qt::Unchecked);
    SelectAll->setText(QString::fromUtf8(selectAllTag_ ? kDeselectAllText : kSelectAllText));
    if (TrackList->topLevelItemCount() > 0)
        TrackList->setCurrentItem(TrackList->topLevelItem(0));
    IdleRunner::RunOnce();
}

// Returns one entry for each element of tracks_, the lead-out included, because the saver takes a
// track's end from the start of the next entry. The lead-out gets just number, start and data
// flag.
std::vector<CDTrackEntry> TCDReaderForm::TrackEntries() const
{
    std::vector<CDTrackEntry> entries;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        CDTrackEntry entry;
        entry.Number = tracks_[i].Number;
        entry.Start = tracks_[i].Start;
        entry.Data = tracks_[i].Data();
        if (i + 1 < tracks_.size()) {
            const QTreeWidgetItem* item = TrackList->topLevelItem(static_cast<int>(i));
            entry.Title = TrackTitle(static_cast<int>(i));
            entry.Caption = item ? item->text(0).toStdString() : RowCaption(static_cast<int>(i));
            entry.Checked = item && item->checkState(0) == Qt::Checked;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool TCDReaderForm::SaveTracksEnable() const
{
    if (!HasDisc())
        return false;
    for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
        if (TrackList->topLevelItem(i)->checkState(0) == Qt::Checked)
            return true;
    return false;
}

void TCDReaderForm::SaveTracksExecute()
{
    // This count becomes the total of the progress window, so it leaves out data tracks just as
    // the saver does.
    int checked = 0;
    for (int i = 0; i < TrackList->topLevelItemCount(); ++i)
        if (!tracks_[i].Data() && TrackList->topLevelItem(i)->checkState(0) == Qt::Checked)
            ++checked;
    if (!ApplyDriveSettings())
        return;
    SaveDriveSettings();
    std::vector<CDTrackEntry> entries = TrackEntries();
    const CDDiscFields disc{Album->text().toStdString(), Year->text().toStdString(), Genre->text().toStdString()};
    int saved = 0;
    {
        // The block ends the hold on the drive watch as soon as saving returns, before the rows
        // are updated.
        CDDriveWatch::Hold hold(watch_.get());
        saved = SaveCDTracks(this, *reader_, entries, disc, checked, OpenFiles->isChecked());
    }
    // The saver clears Checked on each track it saved, so the marks that remain show what failed
    // or was not reached, ready for another attempt.
    for (int i = 0; i < TrackList->topLevelItemCount() && i < static_cast<int>(entries.size()); ++i)
        TrackList->topLevelItem(i)->setCheckState(0, entries[i].Checked ? Qt::Checked : Qt::Unchecked);
    // One saved track is enough for the titles to count as kept, and CloseQuery then no longer
    // asks about them.
    if (saved > 0)
        lookup_.TitlesChanged = false;
    IdleRunner::RunOnce();
}
