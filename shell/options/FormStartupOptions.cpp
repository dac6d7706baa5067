/*
 * Shows the bits of an options word as a list of check boxes, and offers to back up or restore the
 * program's settings. The word is held by reference: FormShow turns its bits into check marks and
 * OK writes them back, while the backup and restore buttons act at once, whatever the dialog's
 * result. At start-up the dialog appears when the "config" switch is given.
 */
#include "shell/options/FormStartupOptions.h"

#include "engine/Options.h"
#include "engine/SettingsBackup.h"
#include "engine/Switches.h"
#include "platform/ui/Dialogs.h"

#include <QLabel>
#include <QListWidget>

// The position is the bit number: the fourth caption, for OpenGL, is bit 3 with the value 8.
// Moving or inserting a caption changes the meaning of words already stored.
const char* const kStartupOptionCaptions[12] = {
    "禁用效果插件",
    "禁用文件格式插件",
    "禁用视觉插件",
    "不使用 OpenGL",
    "禁用音频压缩管理器 (编解码器)",
    "修复无效的浮点状态",
    "不显示提示、信息和新文件警告",
    "不在后台绘制波形",
    "允许录音时播放",
    "窗口不总在最前",
    "采用低优先级处理",
    "每次都重置音频设备",
};

namespace {

constexpr const char* kBackupName = "Sonatrix 设置.sxs";
constexpr const char* kBackupFilter = "Sonatrix 设置 (*.sxs)";
constexpr const char* kRestoreFilter = "Sonatrix 设置 (*.sxs);;所有 (*)";

} // namespace

// word is kept by reference and must outlive the dialog.
TStartupOptionsForm::TStartupOptionsForm(QWidget* owner, uint32_t& word) : TDog(owner), word_(word)
{
    setWindowTitle(QStringLiteral("Sonatrix 配置选项"));
    SetClientSize(330, 346);

    auto* hint = new QLabel(QStringLiteral("这些选项用于排除故障，在下次启动程序时仍然有效。"), this);
    hint->setGeometry(8, 6, 314, 21);
    CheckList = new QListWidget(this);
    CheckList->setGeometry(8, 30, 314, 236);
    for (const char* caption : kStartupOptionCaptions) {
        auto* item = new QListWidgetItem(QString::fromUtf8(caption), CheckList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    Backup = new TButton(this, QStringLiteral("备份设置..."));
    Backup->setGeometry(8, 274, 100, 25);
    Backup->OnClick = [this] { DoBackup(); };
    Restore = new TButton(this, QStringLiteral("还原设置..."));
    Restore->setGeometry(116, 274, 100, 25);
    Restore->OnClick = [this] { DoRestore(); };

    ButtonOk->setGeometry(166, 313, 75, 25);
    ButtonCancel->setGeometry(247, 313, 75, 25);
    ButtonOk->OnClick = [this] { ButtonOkClick(); };

    // The file questions are replaceable callbacks that answer an empty string on cancel; DoBackup
    // and DoRestore go through them and never open a file dialog directly.
    AskBackupFile = [this] {
        return AskSaveFileName(this, QString(), QString::fromUtf8(kBackupName), QString::fromUtf8(kBackupFilter))
            .toStdString();
    };
    AskRestoreFile = [this] {
        return AskOpenFileName(this, QString(), QString(), QString::fromUtf8(kRestoreFilter)).toStdString();
    };
    OnShow = [this] { FormShow(); };
}

void TStartupOptionsForm::FormShow()
{
    // A word of 5 checks the first and third rows and clears the rest.
    for (int i = 0; i < CheckList->count(); ++i)
        CheckList->item(i)->setCheckState((word_ >> i) & 1 ? Qt::Checked : Qt::Unchecked);
}

void TStartupOptionsForm::ButtonOkClick()
{
    // Built from zero, so a cleared row clears its bit, and bits beyond the last row come out as
    // 0. Rows 0 and 3 checked give 9.
    uint32_t word = 0;
    for (int i = 0; i < CheckList->count(); ++i)
        if (CheckList->item(i)->checkState() == Qt::Checked)
            word |= 1u << i;
    word_ = word;
}

void TStartupOptionsForm::DoBackup()
{
    const std::string file = AskBackupFile();
    if (file.empty())
        return;
    // Here 0 means failure; success is silent.
    if (BackupSettings(file.c_str()) == 0)
        MessageDlg("无法创建 Sonatrix 注册表设置的备份文件。", mtCustom, mbOK);
}

void TStartupOptionsForm::DoRestore()
{
    const std::string file = AskRestoreFile();
    if (file.empty())
        return;
    if (!RestoreSettings(file.c_str(), false, nullptr))
        MessageDlg("无法从 Sonatrix 备份文件还原其注册表设置。", mtCustom, mbOK);
}

void ShowStartupOptionsIfAsked(QWidget* owner)
{
    if (!FindSwitch("config", true))
        return;
    // Edits the global StartupOptions itself, so the choice is in the variable as soon as OK is
    // clicked.
    TStartupOptionsForm form(owner, StartupOptions);
    form.ShowModal();
}
