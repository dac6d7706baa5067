// The CD reader window's time range tab: the From and To entries of every track and the lead-out, the range's
// length, and saving the range (a part of TCDReaderForm).
#include "tools/cd/FormCDReader.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "platform/ui/Idle.h"
#include "tools/cd/CDDriveWatch.h"
#include "tools/cd/FormCDReaderParts.h"
#include "tools/cd/FormCDSaveTracks.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace CDReaderParts;

namespace {

constexpr int kLeadOut = 0xAA;
constexpr const char* kDataInRangeText = "无法读取音频，在内部包含数据轨迹。";

} // namespace

std::string RangeLengthText(double from, double to)
{
    const double length = std::max(to - from, 0.0);
    char megabytes[48];
    std::snprintf(megabytes, sizeof megabytes, " (%.1fMB)", length * 44100 * 4 / 1e6);
    return TimeText(length) + megabytes;
}

void TCDReaderForm::RangeChanged()
{
    Length->setText(Q(RangeLengthText(From->GetValue(), To->GetValue())));
    IdleRunner::RunOnce();
}

void TCDReaderForm::ShowRangeEntries()
{
    if (tracks_.empty())
        return;
    // The value first (it shows bare), then the entry's text with its title (the value reads its time part).
    const std::pair<TTimeBox*, int> shown[] = {{From, 0}, {To, To->count() - 1}};
    for (const auto& [box, entry] : shown) {
        box->SetValue(tracks_[entry].Start);
        box->setCurrentIndex(entry);
        box->setEditText(box->itemText(entry));
    }
    RangeChanged();
}

void TCDReaderForm::AddRangeEntry(int index, const std::string& title)
{
    if (index < 0 || index >= static_cast<int>(tracks_.size()))
        return;
    const Track& track = tracks_[index];
    std::string text = TimeText(track.Start);
    if (track.Number != kLeadOut) {
        const std::string shown = title.empty() ? DefaultTrackTitle(track) : title;
        text += " (" + shown + ")";
    }
    From->addItem(Q(text));
    To->addItem(Q(text));
}

void TCDReaderForm::SaveRangeExecute()
{
    const double from = From->GetLimitedValue();
    const double to = To->GetLimitedValue();
    const std::vector<CDTrackEntry> entries = TrackEntries();
    if (RangeHoldsDataTrack(entries, from, to)) {
        ShowError(kDataInRangeText);
        return;
    }
    if (!ApplyDriveSettings())
        return;
    SaveDriveSettings();
    const CDDiscFields disc{Album->text().toStdString(), Year->text().toStdString(), Genre->text().toStdString()};
    CDDriveWatch::Hold hold(watch_.get());
    SaveCDRange(this, *reader_, entries, disc, from, to, OpenFiles->isChecked());
}
