/*
 * Edits the library-wide settings in a small dialog. ConfigureLibrary fills the form from the
 * shared settings object, runs it modally, and after OK copies the choices back and saves them;
 * cancelling leaves the settings untouched. The radio buttons are read and set through an index, 1
 * for joint stereo and 0 for stereo.
 */
#include "pages/formats/FormConfig.h"

#include "formats/LibrarySettings.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <string>

TConfigForm::TConfigForm(QWidget* owner) : TDog(owner)
{
    setWindowTitle(QString::fromUtf8("Sonatrix 文件格式插件"));
    SetClientSize(330, 190);

    DecoderGroup = new QGroupBox(QString::fromUtf8("系统解码器"), this);
    DecoderGroup->setGeometry(8, 6, 314, 78);
    Decoders = new QCheckBox(QString::fromUtf8("使用系统解码器"), DecoderGroup);
    Decoders->setGeometry(10, 20, 290, 19);
    auto* typesLabel = new QLabel(QString::fromUtf8("排除的文件类型："), DecoderGroup);
    typesLabel->setGeometry(10, 48, 110, 17);
    Types = new QLineEdit(DecoderGroup);
    Types->setGeometry(122, 45, 182, 21);
    typesLabel->setBuddy(Types);
    // Typed text appears in lower case, as the extensions are compared.
    connect(Types, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower == text)
            return;
        // setText puts the cursor at the end, so the position is kept and restored; otherwise
        // typing a capital in the middle would throw the user to the end. textEdited reports user
        // edits only, so setText does not start this handler again.
        const int cursor = Types->cursorPosition();
        Types->setText(lower);
        Types->setCursorPosition(cursor);
    });

    MP3Encoding = new QGroupBox(QString::fromUtf8(" MP3 编码 "), this);
    MP3Encoding->setGeometry(8, 90, 314, 60);
    Stereo = new QRadioButton(QString::fromUtf8("立体声"), MP3Encoding);
    Stereo->setGeometry(10, 20, 140, 19);
    JointStereo = new QRadioButton(QString::fromUtf8("联合立体声"), MP3Encoding);
    JointStereo->setGeometry(160, 20, 140, 19);

    ButtonOk->setGeometry(166, 158, 75, 25);
    ButtonCancel->setGeometry(247, 158, 75, 25);
}

// Returns -1 while neither button is checked.
int TConfigForm::MP3EncodingIndex() const
{
    return JointStereo->isChecked() ? 1 : Stereo->isChecked() ? 0 : -1;
}

// Every index other than 1 selects stereo, so a -1 from MP3EncodingIndex does not restore an
// unchecked state.
void TConfigForm::SetMP3EncodingIndex(int index)
{
    (index == 1 ? JointStereo : Stereo)->setChecked(true);
}

bool ConfigureLibrary(QWidget* owner)
{
    // A reference to the shared object, so the assignments after OK take effect at once, before
    // anything is saved.
    LibrarySettings& settings = CurrentLibrarySettings();
    TConfigForm form(owner);
    form.Decoders->setChecked(settings.systemDecoders);
    form.Types->setText(QString::fromStdString(settings.systemAvoid));
    form.SetMP3EncodingIndex(settings.mp3JointStereo ? 1 : 0);
    if (form.ShowModal() != mrOk)
        return false;

    // Has to be a copy taken before the assignments; a reference would make the comparison at the
    // end find no difference.
    const LibrarySettings before = settings;
    settings.systemDecoders = form.Decoders->isChecked();
    // Lowered again because text loaded with setText does not pass through the handler for typed
    // text.
    settings.systemAvoid = form.Types->text().toLower().toStdString();
    settings.mp3JointStereo = form.MP3EncodingIndex() == 1;
    try {
        SaveLibrarySettings();
    } catch (const Registry::Error& e) {
        // The choices stay in force for this run; the user learns they were not kept.
        MessageDlg(e.what(), mtError, mbOK);
    }
    // Only a change of the stereo mode asks for a restart, and it does so even when saving failed.
    if (settings.mp3JointStereo != before.mp3JointStereo)
        MessageDlg("请重新启动 Sonatrix 来使用新的设置。", mtInformation, mbOK);
    // True means the user confirmed the dialog, not that the settings were written.
    return true;
}
