/*
 * Pairs a line edit with a browse button and vets the typed path on request. The path is kept just
 * in the edit: SetFolder and the picker write it, GetFolder and CheckFolder read it, and nothing
 * is checked while the user types. The picker sits behind PickFolder, which the constructor fills
 * with Qt's own dialog and a caller may replace.
 */
#include "shell/FolderField.h"

#include "components/Bitton.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace {

// The browse button's picture: a small open folder.
QImage FolderPicture()
{
    QImage image(16, 16, QImage::Format_RGB32);
    // The same magenta is given to the button as its transparent colour, so the two values must
    // change together.
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(1, 4, 13, 9);
    p.drawRect(1, 2, 5, 2);
    p.setBrush(QColor(255, 230, 140));
    p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    return image;
}

} // namespace

FolderField::FolderField(QWidget* parent) : QWidget(parent)
{
    resize(308, 25);
    Folder = new QLineEdit(this);
    Folder->setGeometry(1, 3, 279, 21);
    Folder->setMaxLength(4096);
    Browse = new TBitton(this);
    Browse->setGeometry(285, 3, 21, 21);
    Browse->setToolTip(QStringLiteral("浏览一个文件夹"));
    Browse->FocusAllowed = true;
    Browse->SetTabStop(true);
    Browse->SetImage(FolderPicture());
    Browse->SetTransparentColour(RGB(255, 0, 255));
    Browse->OnClick = [this] { BrowseClick(); };
    PickFolder = [this](const std::string& start) {
        return QFileDialog::getExistingDirectory(parentWidget(), QString::fromUtf8(InterfaceText(Text::SelectFolder)),
                                                 QString::fromStdString(start))
            .toStdString();
    };
}

void FolderField::SetFolder(const std::string& folder)
{
    Folder->setText(QString::fromStdString(folder.empty() ? MusicFolder() : folder));
}

std::string FolderField::GetFolder() const
{
    return Folder->text().toStdString();
}

void FolderField::SetFieldEnabled(bool enabled)
{
    Folder->setEnabled(enabled);
    Browse->SetEnabled(enabled);
}

bool FolderField::CheckFolder()
{
    const std::string folder = GetFolder();
    if (folder.empty()) {
        MessageDlg(InterfaceText(Text::EnterValidFolder), mtError, mbOK);
        return false;
    }
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // missing.
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    if (!AllowCreate) {
        MessageDlg(InterfaceText(Text::FolderMissing), mtError, mbOK);
        return false;
    }
    if (MessageDlg(folder + "\n" + InterfaceText(Text::CreateFolderQuestion), mtConfirmation, mbYesNo) != mrYes)
        return false;
    std::filesystem::create_directories(folder, ec);
    // The return value of create_directories is no use here, as it is also false for a folder that
    // was already there.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        MessageDlg(InterfaceText(Text::CannotCreateFolder), mtError, mbOK);
        return false;
    }
    return true;
}

void FolderField::BrowseClick()
{
    // A missing folder can be created first, so that the picker can start in it. The answer is
    // ignored: after a refusal the picker opens all the same, and a cancelled pick leaves the text
    // alone.
    if (AllowCreate && !Folder->text().isEmpty())
        CheckFolder();
    const std::string chosen = PickFolder(GetFolder());
    if (!chosen.empty())
        Folder->setText(QString::fromStdString(chosen));
}
