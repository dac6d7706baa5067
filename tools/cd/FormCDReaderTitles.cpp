// The CD reader window's titles: the album, year and genre fields and the track titles handed to the CD database or
// the title cache and shown back, saving them, and the question on closing while changed titles are unsaved (a part
// of TCDReaderForm).
#include "tools/cd/FormCDReader.h"

#include "components/Bitton.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "tools/cd/FormCDReaderParts.h"
#include "tools/net/FormCDDB.h"

#include <QLineEdit>

using namespace CDReaderParts;

namespace {

constexpr const char* kKeepTitlesText = "保存更改时需要保留原有唱盘的信息和曲目标题吗？";

} // namespace

std::string TitleFromCaption(const std::string& caption, bool prefixed)
{
    if (!prefixed)
        return caption;
    size_t i = 0;
    while (i < caption.size() && caption[i] >= '0' && caption[i] <= '9')
        ++i;
    if (i < caption.size() && (caption[i] == ' ' || caption[i] == '\t'))
        ++i;
    return caption.substr(i);
}

void TCDReaderForm::TakeFields()
{
    lookup_.Titles.Album = Album->text().toStdString();
    lookup_.Titles.Year = Year->text().toStdString();
    lookup_.Titles.Genre = Genre->text().toStdString();
    lookup_.Url = Url->text().toStdString();
    lookup_.Proxy = Proxy->text().toStdString();
    lookup_.PromptID = PromptID->isChecked();
    if (lookup_.UserFolder.empty() && lookup_.CommonFolder.empty())
        SetTitleCacheFolders(lookup_);
    lookup_.OnTitlesApplied = [this] { ShowTitles(); };
}

void TCDReaderForm::ShowTitles()
{
    Album->setText(Q(lookup_.Titles.Album));
    Year->setText(Q(lookup_.Titles.Year));
    Genre->setText(Q(lookup_.Titles.Genre));
    RefreshTrackCaptions();
}

void TCDReaderForm::GetTitlesClick()
{
    quiet_ = true;
    DeviceChange();
    if (titlesLoaded_ || !AutoTitle->isChecked()) {
        if (HasDisc()) {
            TakeFields();
            QueryDisc(this, lookup_);
        }
    }
}

void TCDReaderForm::SaveTitlesExecute()
{
    TakeFields();
    SaveCachedTitles(lookup_);
    lookup_.TitlesChanged = false;
    IdleRunner::RunOnce();
}

bool TCDReaderForm::CloseQuery()
{
    if (!THDog::CloseQuery())
        return false;
    if (!HasDisc() || !lookup_.TitlesChanged)
        return true;
    const TModalResult answer = MessageDlg(kKeepTitlesText, mtConfirmation, mbYesNoCancel);
    if (answer == mrCancel)
        return false;
    if (answer == mrYes)
        SaveTitlesExecute();
    return true;
}
