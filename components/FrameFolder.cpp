#include "components/FrameFolder.h"

#include "components/Bitton.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

// A folder on magenta, the colour the button leaves out: the picture's bottom-left pixel is its outline.
QImage FolderPicture()
{
    QImage image(12, 10, QImage::Format_RGB32);
    image.fill(ToQColor(clFuchsia));
    QPainter painter(&image);
    painter.setPen(QColor(128, 128, 0));
    painter.setBrush(QColor(255, 255, 128));
    painter.drawRect(0, 2, 11, 7);
    painter.drawRect(0, 0, 4, 2);
    return image;
}

std::string Location(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (!path.isEmpty() && QDir(path).exists())
        return path.toStdString();
    return QDir::currentPath().toStdString();
}

// Makes every missing folder of the path, each readable by the user alone; folders that exist keep their mode.
bool MakeUserFolder(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string DocumentsFolder()
{
    return Location(QStandardPaths::DocumentsLocation);
}

std::string MusicFolder()
{
    return Location(QStandardPaths::MusicLocation);
}

std::string AppDataFolder()
{
    // The data home ($XDG_DATA_HOME, else ~/.local/share) need not exist on a new account. What the user keeps
    // goes nowhere else, least of all into the temporary folder, which every user can write and a restart empties.
    const std::string folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/sonatrix";
    MakeUserFolder(folder);
    return folder;
}

std::string CommonAppDataFolder()
{
    const QStringList shared = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& path : shared.mid(1))
        if (QDir(path).exists())
            return path.toStdString();
    return {};
}

TFolderFrame::TFolderFrame(QWidget* owner) : QWidget(owner)
{
    resize(308, 25);
    setFocusPolicy(Qt::NoFocus);
    Folder = new QLineEdit(this);
    Folder->setGeometry(1, 3, 279, 21);
    Folder->setMaxLength(300);
    Browse = new TBitton(this);
    Browse->setGeometry(285, 3, 21, 21);
    Browse->SetTransparentColour(clFuchsia);
    Browse->SetImage(FolderPicture());
    Browse->setToolTip(QStringLiteral("浏览一个文件夹"));
    Browse->FocusAllowed = true;
    Browse->SetTabStop(true);
    Browse->OnClick = [this] { BrowseClick(); };
}

void TFolderFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The button keeps to the right edge; the field takes the rest.
    Browse->move(width() - 23, Browse->y());
    Folder->resize(std::max(0, width() - 29), Folder->height());
}

void TFolderFrame::SetFolder(const QString& text)
{
    Folder->setText(text.isEmpty() ? QString::fromStdString(MusicFolder()) : text);
}

bool TFolderFrame::CheckFolder()
{
    const QString text = Folder->text();
    if (text.isEmpty()) {
        MessageDlg(InterfaceText(Text::EnterValidFolder), mtError, mbOK);
        return false;
    }
    // "/" separates folders here: the field's text is taken as it stands.
    const std::string path = text.toStdString();
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return true;
    if (!AllowCreate) {
        MessageDlg(InterfaceText(Text::FolderMissing), mtError, mbOK);
        return false;
    }
    if (MessageDlg(path + "\n" + InterfaceText(Text::CreateFolderQuestion), mtConfirmation, mbYes | mbNo) != mrYes)
        return false;
    if (std::filesystem::create_directories(path, error) || std::filesystem::is_directory(path, error))
        return true;
    MessageDlg(InterfaceText(Text::CannotCreateFolder), mtError, mbOK);
    return false;
}

void TFolderFrame::BrowseClick()
{
    if (AllowCreate && !Folder->text().isEmpty())
        CheckFolder();
    const QString chosen =
        AskFolder(parentWidget(), QString::fromUtf8(InterfaceText(Text::SelectFolder)), Folder->text());
    if (!chosen.isEmpty())
        Folder->setText(chosen);
}
