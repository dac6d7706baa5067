/*
 * Runs an open-file dialog for sounds with a small panel for listening to a file before choosing
 * it. Prepare builds the dialog, wires its name box and file list to OpenDialogSelectionChange and
 * attaches the panel; Exec then runs it, and the accepted signal stores the chosen names. A
 * selection change sets the panel's FileName, which PreviewExecute turns into a chain for the
 * control window's playback. The panel outlives the dialogs it visits, so it must be detached
 * before a dialog is deleted.
 */
#include "pages/formats/FormCustomOpen.h"

#include "engine/DocumentTrain.h"
#include "engine/TransportServices.h"
#include "formats/AudioManager.h"
#include "pages/formats/FormCustomSave.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <stdexcept>

// ---- TCustomOpenForm ----

TCustomOpenForm::TCustomOpenForm(QWidget* owner) : QWidget(owner)
{
    PreviewAction = new TAction(this);
    PreviewAction->setText(QString::fromUtf8("试听(&P)"));
    PreviewAction->setToolTip(QString::fromUtf8("试听选择的文件"));
    PreviewAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_P));
    PreviewAction->OnExecute = [this](TAction*) { PreviewExecute(); };
    StopAction = new TAction(this);
    StopAction->setText(QString::fromUtf8("停止(&S)"));
    StopAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    StopAction->OnExecute = [this](TAction*) { StopPreview(true); };
    addAction(PreviewAction);
    addAction(StopAction);

    PreviewButton = new TButton(this, PreviewAction->text());
    PreviewButton->setToolTip(PreviewAction->toolTip());
    PreviewButton->OnClick = [this] { PreviewAction->Execute(); };
    StopButton = new TButton(this, StopAction->text());
    StopButton->OnClick = [this] { StopAction->Execute(); };
    // The buttons copy their enabled state from the actions, so code that enables or disables a
    // preview need only touch the action.
    connect(PreviewAction, &QAction::changed, PreviewButton,
            [this] { PreviewButton->setEnabled(PreviewAction->isEnabled()); });
    connect(StopAction, &QAction::changed, StopButton, [this] { StopButton->setEnabled(StopAction->isEnabled()); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(PreviewButton);
    column->addWidget(StopButton);
    setFixedWidth(88);
    // This comes after the connection above, so the change signal disables the button as well.
    PreviewAction->setEnabled(false);
    hide();
}

TCustomOpenForm::~TCustomOpenForm()
{
    StopPreview(false);
}

void TCustomOpenForm::PreviewExecute()
{
    StopPreview(false);
    Sap::AudioFile* file = nullptr;
    try {
        file = OpenAudioFileWithoutLists(FileName.c_str(), true);
        auto chain = std::make_unique<TrainEffect>(nullptr);
        // Releasing the chain only rewinds it: this panel frees it when the preview stops.
        chain->deleteOnRelease = 0;
        FileTransform* head = CreateFileTransform(file);
        file = nullptr; // the head stage owns it now
        // By now the head stage owns the file and the local pointer is null. Releasing the head is
        // therefore enough, and the catch block does not release the file a second time.
        if (!chain->Append(head)) {
            head->Release();
            throw std::runtime_error("no chain");
        }
        train = std::move(chain);
    } catch (...) {
        if (file)
            file->Release();
        MessageDlg("无法试听这个文件。", mtError, mbOK);
        return;
    }
    playing = true;
    Transport().ControlPlayTrain(train.get());
    if (NameControl)
        NameControl->setFocus();
}

void TCustomOpenForm::StopPreview(bool always)
{
    // Playback has to let go of the chain before reset frees it. Without `always`, playback that
    // does not use this chain is left running.
    if (always || (train && train->InUse()))
        Transport().ControlStopPlay();
    train.reset();
    playing = false;
}

// ---- OpenSoundDialog ----

OpenSoundDialog::OpenSoundDialog(QWidget* dialogOwner) : owner(dialogOwner), panel(new TCustomOpenForm(dialogOwner)) {}

OpenSoundDialog::~OpenSoundDialog()
{
    // The panel leaves a dialog that was never closed before the dialog goes.
    if (dialog)
        OpenDialogClose();
    // Either object may already have gone with its Qt parent; its QPointer is null then and the
    // delete does nothing.
    delete dialog.data();
    delete panel.data();
}

QFileDialog* OpenSoundDialog::Prepare(const std::string& title, const std::string& folder, const std::string& filter)
{
    // The panel leaves a dialog that was never closed before the dialog goes.
    if (dialog)
        OpenDialogClose();
    delete dialog.data();
    // Cleared for each new dialog, so a cancelled run leaves no names from an earlier one.
    fileNames.clear();
    dialog = new SoundFileDialog(owner, QString::fromStdString(title), QString::fromStdString(folder));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    SetDialogFilter(dialog, filter, true);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        QObject::connect(name, &QLineEdit::textChanged, dialog, [this] { OpenDialogSelectionChange(); });
    QObject::connect(dialog, &QFileDialog::currentChanged, dialog, [this] { OpenDialogSelectionChange(); });
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [this] { fileNames = dialog->selectedFiles(); });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this] { OpenDialogClose(); });
    OpenDialogShow();
    return dialog;
}

void OpenSoundDialog::OpenDialogShow()
{
    panel->NameControl = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    panel->setEnabled(true);
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    if (grid) {
        // Row 1 of the dialog's grid holds the file list: the panel stands in a column of its own, centred on it.
        grid->addWidget(panel, 1, grid->columnCount(), Qt::AlignVCenter);
    } else {
        panel->setParent(dialog);
        // Without a grid the panel goes at the right edge, and the resize below makes room: in a
        // dialog 600 wide the 88 wide panel starts at 599, and the dialog grows to 690.
        panel->move(dialog->width() - 1, 0);
    }
    panel->show();
    dialog->resize(dialog->width() + panel->width() + 2, dialog->height());
    OpenDialogSelectionChange();
}

void OpenSoundDialog::OpenDialogClose()
{
    HideNameCompletion(dialog);
    if (!panel)
        return;
    panel->hide();
    panel->setEnabled(false);
    if (dialog && dialog->layout())
        dialog->layout()->removeWidget(panel);
    // Back under the owner, the panel is no longer a child of the dialog and is not deleted with
    // it.
    panel->setParent(owner);
    panel->StopPreview(false);
}

std::string OpenSoundDialog::SingleFile() const
{
    auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    const QString text = name ? name->text() : QString();
    // Qt's dialog puts several selected names in quotes, as in "a.wav" "b.wav", so a quote means
    // there is no single file to preview.
    if (text.isEmpty() || text.contains('"'))
        return {};
    // A relative name is resolved against the folder shown, while an absolute path is kept as it
    // is.
    const QFileInfo info(dialog->directory().filePath(text));
    return info.isFile() ? info.absoluteFilePath().toStdString() : std::string();
}

void OpenSoundDialog::OpenDialogSelectionChange()
{
    const std::string file = SingleFile();
    panel->PreviewAction->setEnabled(!file.empty());
    // With no single file, FileName and a running preview stay as they are; only the Preview
    // action is disabled.
    if (file.empty())
        return;
    // The name box and the list both report one selection: the same file keeps playing.
    const bool changed = file != panel->FileName;
    panel->FileName = file;
    if (panel->Playing() && changed)
        panel->PreviewExecute();
}

bool OpenSoundDialog::Exec()
{
    return dialog && ExecModal(*dialog) == QDialog::Accepted;
}

bool OpenSoundDialog::Run(const std::string& title, const std::string& folder, const std::string& filter)
{
    Prepare(title, folder, filter);
    return Exec();
}
