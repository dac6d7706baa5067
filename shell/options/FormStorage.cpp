/*
 * Lets the user edit the storage part of the options and saves it on OK. The constructor copies
 * the values into private members that the radio buttons, the number box and the check box are
 * connected to, so the options passed in stay unchanged while the dialog is open. CloseQuery
 * checks the chosen folders before OK may close the dialog; then OptionStorageExecute has Apply
 * copy the values back and writes them.
 */
#include "shell/options/FormStorage.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/FrameFolder.h"
#include "components/NumEdit.h"

#include <QGroupBox>
#include <QLabel>

TStorageForm::TStorageForm(QWidget* owner, const SXOptions& options) : THDog(owner)
{
    setWindowTitle(QStringLiteral("存储选项"));
    SetClientSize(350, 318);
    ButtonHelp->SetHelpKey("OptionsStorage.html");

    // The members are loaded before Connect hands them to the controls. Two radio buttons share
    // one int: 1 stands for the first of the pair, 0 for the second.
    useLast_ = options.UseLastFolder ? 1 : 0;
    useRam_ = options.UseRam ? 1 : 0;
    undoLevels_ = options.UndoLevels;
    useCueFile_ = options.UseCueFile;

    auto* sounds = new QGroupBox(QStringLiteral("声音文件夹"), this);
    sounds->setGeometry(8, 6, 334, 100);
    UseLast = new TRadio(sounds, QStringLiteral("记住最后使用过的文件夹"));
    UseLast->setGeometry(10, 20, 300, 19);
    UseLast->Connect(useLast_, 1);
    UseInitial = new TRadio(sounds, QStringLiteral("总是启用此文件夹："));
    UseInitial->setGeometry(10, 42, 300, 19);
    UseInitial->Connect(useLast_, 0);
    Source = new TFolderFrame(sounds);
    Source->move(20, 66);
    Source->SetFolder(QString::fromStdString(options.SoundFolder));

    auto* storage = new QGroupBox(QStringLiteral("临时存储"), this);
    storage->setGeometry(8, 112, 334, 100);
    UseRAM = new TRadio(storage, QStringLiteral("内存"));
    UseRAM->setGeometry(10, 20, 300, 19);
    UseRAM->Connect(useRam_, 1);
    UseDisk = new TRadio(storage, QStringLiteral("硬盘："));
    UseDisk->setGeometry(10, 42, 300, 19);
    UseDisk->Connect(useRam_, 0);
    Temporary = new TFolderFrame(storage);
    Temporary->move(20, 66);
    Temporary->Folder->setText(QString::fromStdString(options.TempoararyFolder));

    auto* undoLabel = new QLabel(QStringLiteral("撤消级别："), this);
    undoLabel->setGeometry(16, 224, 90, 21);
    UndoLevels = new TNumBox(this);
    UndoLevels->setGeometry(110, 224, 90, 21);
    for (const char* item : {"0", "1", "2", "5", "10", "20", "50", "100", "1000", "10000", "100000"})
        UndoLevels->addItem(QString::fromLatin1(item));
    UndoLevels->SetLabel("撤消级别");
    UndoLevels->SetMin(0);
    UndoLevels->SetMax(100000);
    UndoLevels->Connect(undoLevels_);

    UseCueFile = new TCheck(this, QStringLiteral("随声音文件读写 Cue 表文件"));
    UseCueFile->setGeometry(16, 250, 320, 19);
    UseCueFile->Connect(useCueFile_);

    for (TRadio* radio : {UseLast, UseInitial, UseRAM, UseDisk})
        connect(radio, &QAbstractButton::toggled, this, [this] { RadioChange(); });
    // The signals are connected after the buttons got their values, so this call sets which folder
    // is enabled at the start.
    RadioChange();
}

void TStorageForm::RadioChange()
{
    Source->setEnabled(UseInitial->isChecked());
    Temporary->setEnabled(UseDisk->isChecked());
}

bool TStorageForm::CloseQuery()
{
    if (ModalResult() == mrOk) {
        // Only the folder whose radio button is checked is tested: a bad path in the disabled one
        // does not block OK.
        if (UseInitial->isChecked() && !Source->CheckFolder())
            return false;
        if (UseDisk->isChecked() && !Temporary->CheckFolder())
            return false;
    }
    return THDog::CloseQuery();
}

void TStorageForm::Apply(SXOptions& options) const
{
    options.SoundFolder = Source->Folder->text().toStdString();
    options.TempoararyFolder = Temporary->Folder->text().toStdString();
    options.UseRam = useRam_ == 1;
    options.UseLastFolder = useLast_ == 1;
    options.UndoLevels = undoLevels_;
    options.UseCueFile = useCueFile_;
}

void OptionStorageExecute(QWidget* owner)
{
    TStorageForm form(owner, Options);
    if (form.ShowModal() != mrOk)
        return;
    form.Apply(Options);
    // Options already holds the new values here, so after a failed write they still apply to the
    // running program.
    if (!WriteStorageOptions(Options))
        TellSettingsNotSaved({});
}
