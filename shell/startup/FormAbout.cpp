/*
 * Builds the about box at fixed positions and runs it modally. HelpAboutExecute() fills the update
 * switch from the options before the box opens and stores it after the box has closed; the box
 * itself never touches the options. Help topics travel as a dynamic property on the widgets, which
 * the key handler looks up from the focused one.
 */
#include "shell/startup/FormAbout.h"

#include "components/Bitton.h"
#include "engine/Options.h"
#include "engine/Version.h"
#include "shell/startup/Logo.h"
#include "shell/startup/UpdateNotice.h"
#include "tools/common/Help.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

// The null entry ends the list: the constructor's loop has no count and stops there, so it must
// stay last.
const char* const kLibraryLicences[] = {
    "Qt 6 (Core, Gui, Widgets, Network) — LGPL 3.0",
    "SQLite — 公有领域 (public domain)",
    "FFmpeg (libavformat, libavcodec, libavutil, libswresample) — LGPL 2.1 或更新版本",
    "PortAudio — MIT",
    "ALSA 库 (libasound) — LGPL 2.1 或更新版本",
    "FFTW 3 — GPL 2 或更新版本",
    "LAME (libmp3lame, 运行时载入) — LGPL 2 或更新版本",
    "libsystemd (sd-bus, 运行时载入) — LGPL 2.1 或更新版本",
    "文泉驿微米黑字体 — Apache 2.0 或 GPL 3 (含字体例外)",
    nullptr,
};

namespace {

constexpr const char* kHelpKeywordProperty = "sxHelpKeyword";

} // namespace

// Qt's parent chain owns every child made here, so the public pointers are valid only as long as
// the box. The places fit the 360 by 302 client area by hand: the panel ends at 252, and the
// button at 142 is centred, (360 - 75) / 2.
TAboutBox::TAboutBox(QWidget* owner) : TForm(owner)
{
    setWindowTitle(QStringLiteral("关于 Sonatrix"));
    setWindowIcon(ProgramIcon());
    Position = poMainFormCenter;
    SetClientSize(360, 302);

    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 344, 244);

    Icon = new QLabel(panel);
    Icon->setGeometry(12, 12, 48, 48);
    Icon->setPixmap(QPixmap::fromImage(ProgramIconImage(48)));

    Program = new QLabel(QStringLiteral("Sonatrix v") + QString::fromStdString(ProgramVersionText()), panel);
    Program->setGeometry(72, 12, 260, 20);
    QFont bold = Program->font();
    bold.setBold(true);
    Program->setFont(bold);
    Copyright = new QLabel(QStringLiteral("版权所有 © Sonatrix 开发者"), panel);
    Copyright->setGeometry(72, 34, 260, 18);
    Status = new QLabel(QStringLiteral("本程序使用以下程序库，各依其许可证："), panel);
    Status->setGeometry(12, 68, 320, 18);

    Libraries = new QPlainTextEdit(panel);
    Libraries->setGeometry(12, 88, 320, 116);
    Libraries->setReadOnly(true);
    // A line longer than the box goes on below, where the scroll bar reaches it: unwrapped it would be cut.
    Libraries->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    for (const char* const* line = kLibraryLicences; *line; ++line)
        Libraries->appendPlainText(QString::fromUtf8(*line));
    // Brings the box back to the first line after the appending, so that the list opens at its
    // top.
    Libraries->moveCursor(QTextCursor::Start);

    CheckUpdates = new QCheckBox(QStringLiteral("自动检测更新"), panel);
    CheckUpdates->setGeometry(12, 214, 320, 20);
    CheckUpdates->setProperty(kHelpKeywordProperty, QStringLiteral("CheckForUpdates.html"));

    ButtonOk = new TButton(this, QStringLiteral("确定"));
    ButtonOk->setGeometry(142, 264, 75, 25);
    ButtonOk->setDefault(true);
    ButtonOk->SetModalResult(mrOk);
    ButtonOk->SetCancel(true);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // The nearest widget with a topic wins, from the focused one up through its parents, so a
        // topic set on a container would serve its children too.
        for (QWidget* w = focusWidget(); w; w = w->parentWidget()) {
            const QString topic = w->property(kHelpKeywordProperty).toString();
            if (!topic.isEmpty()) {
                HelpJump(topic.toStdString());
                event->accept();
                return;
            }
        }
    }
    // Other keys, and F1 where no topic was found, keep the form's own handling.
    TForm::keyPressEvent(event);
}

void HelpAboutExecute(QWidget* mainWindow)
{
    TAboutBox box(mainWindow);
    // Without an update server the program never asks: the switch shows no tick that would read as checking, and
    // the stored choice waits unchanged for a server to be set.
    const bool server = !UpdateQueryUrl().empty();
    box.CheckUpdates->setChecked(server && Options.CheckForUpdates);
    box.CheckUpdates->setEnabled(server);
    // The modal result is not looked at: the switch is stored however the box was closed.
    box.ShowModal();
    if (server)
        SetCheckForUpdates(box.CheckUpdates->isChecked());
}
