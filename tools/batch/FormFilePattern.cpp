/*
 * Asks the user for a folder, a file filter and a sub-folder choice, and returns them as one plain
 * record. AskFilePattern runs the dialog modally, and CloseQuery decides whether a confirming
 * close may go ahead. Only after that does AskFilePattern read the widgets through Chosen, so a
 * cancelled dialog leaves the caller's record untouched.
 */
#include "tools/batch/FormFilePattern.h"

#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

constexpr const char* kFilters[] = {"*.*",   "*.wav", "*.mp3", "*.ogg", "*.wma", "*.vox", "*.afc",
                                    "*.aif", "*.txt", "*.avi", "*.mpg", "*.mp2", "*.mov", "*.wmv"};

} // namespace

bool FilterTextValid(const std::string& filter)
{
    // With "*." fixed at the front, the first point sits at index 1, so the last one must be there
    // too: "*.wav" passes, while "*.tar.gz" fails because its last point is at index 5.
    return filter.compare(0, 2, "*.") == 0 && filter.find('.') == filter.rfind('.');
}

TFilePatternForm::TFilePatternForm(QWidget* owner) : THDog(owner)
{
    setObjectName(QStringLiteral("FilePatternForm"));
    setWindowTitle(QStringLiteral("添加文件夹"));
    SetClientSize(372, 132);
    ButtonHelp->SetHelpKey("BatchAddFolder.html");
    auto* folderLabel = new QLabel(QStringLiteral("文件夹(&F)："), this);
    folderLabel->setGeometry(8, 10, 80, 17);
    Folder = new TFolderFrame(this);
    Folder->setGeometry(92, 6, 272, 25);
    Folder->AllowCreate = false;
    // Out of the tab order: a click still reaches the field.
    Folder->setFocusPolicy(Qt::NoFocus);
    Folder->Folder->setFocusPolicy(Qt::ClickFocus);
    Folder->SetFolder(QString());
    folderLabel->setBuddy(Folder->Folder);
    auto* filterLabel = new QLabel(QStringLiteral("过滤器(&I)："), this);
    filterLabel->setGeometry(8, 42, 80, 17);
    Filter = new QComboBox(this);
    Filter->setEditable(true);
    Filter->setGeometry(92, 38, 100, 21);
    for (const char* f : kFilters)
        Filter->addItem(QString::fromLatin1(f));
    // The limit counts the leading "*.", which leaves eight characters for the extension.
    Filter->lineEdit()->setMaxLength(10);
    Filter->setCurrentIndex(0);
    filterLabel->setBuddy(Filter);
    SubFolder = new TCheck(this, QStringLiteral("包含全部子文件夹"));
    SubFolder->setGeometry(92, 66, 272, 19);
    SubFolder->setChecked(false);
}

bool TFilePatternForm::CloseQuery()
{
    // Only a confirming close is checked: leaving without a folder is always possible.
    if (ModalResult() != mrOk)
        return THDog::CloseQuery();
    // The first failed check returns at once, so a bad filter is not mentioned until the folder
    // passes.
    if (!Folder->CheckFolder())
        return false;
    if (!FilterTextValid(Filter->currentText().toStdString())) {
        MessageDlg(InterfaceText(Text::FilterNeedsPattern), mtError, mbOK);
        return false;
    }
    return THDog::CloseQuery();
}

FilePattern TFilePatternForm::Chosen() const
{
    FilePattern chosen;
    // toStdString yields UTF-8, so folder names outside ASCII survive.
    chosen.Folder = Folder->Folder->text().toStdString();
    chosen.Filter = Filter->currentText().toStdString();
    chosen.SubFolders = SubFolder->isChecked();
    return chosen;
}

bool AskFilePattern(QWidget* owner, FilePattern& chosen)
{
    TFilePatternForm form(owner);
    if (form.ShowModal() != mrOk)
        return false;
    chosen = form.Chosen();
    return true;
}
