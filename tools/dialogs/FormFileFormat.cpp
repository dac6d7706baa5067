/*
 * Settles the format of an unrecognised file in two stages: AskFileFormat first looks for an
 * association, and only then runs TFileFormatForm as a modal dialog. The form merely collects the
 * choice and shows the dump. Loading the last choice, cloning the chosen format and storing the
 * choice are done by the asker around ShowModal, while the form still exists.
 */
#include "tools/dialogs/FormFileFormat.h"

#include "components/Bitton.h"
#include "components/FrameRawFormat.h"
#include "components/NumEdit.h"
#include "engine/File.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "formats/AudioManager.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Form.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <cmath>

namespace {

constexpr int kDumpBytes = 128;
// The room the dump takes when it shows.
constexpr int kDumpHeight = 115;

} // namespace

TFileFormatForm::TFileFormatForm(QWidget* owner, const std::string& path) : THDog(owner), path_(path)
{
    setWindowTitle(QStringLiteral("文件格式"));
    ButtonHelp->SetHelpKey("FileFormat.html");
    SetClientSize(340, 200);

    FormatLabel = new QLabel(QStringLiteral("无法辨别的文件格式："), this);
    FormatLabel->setGeometry(8, 8, 324, 17);
    FileLabel = new QLabel(this);
    FileLabel->setGeometry(8, 28, 324, 17);
    FileLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    FileLabel->setText(QString::fromStdString(FileNamePart(path_)));
    FormatLabel2 = new QLabel(QStringLiteral("请在下面指定一种格式。."), this);
    FormatLabel2->setGeometry(8, 48, 324, 17);

    Format = new TRawFormatFrame(this);
    Format->move(20, 72);
    Format->setFocusPolicy(Qt::NoFocus);

    Data = new QPushButton(QStringLiteral("数据 >>"), this);
    // Starts in the row of the OK button and shares that place with the hidden dump until
    // DataClick moves it down.
    Data->setGeometry(8, ButtonOk->y(), 75, 25);
    Data->setAutoDefault(false);
    connect(Data, &QPushButton::clicked, this, [this] { RunCommand([this] { DataClick(); }); });

    Dump = new QPlainTextEdit(this);
    // Wide enough for a whole line of the dump beside the scroll bar.
    Dump->setGeometry(8, ButtonOk->y() - 2, 324, kDumpHeight - 8);
    Dump->setReadOnly(true);
    Dump->setLineWrapMode(QPlainTextEdit::NoWrap);
    Dump->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Dump->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Dump->hide();
}

void TFileFormatForm::DataClick()
{
    // The disabled button records that the dump is already out. Without this check a second direct
    // call would grow the dialog by another kDumpHeight.
    if (!Data->isEnabled())
        return;
    // A shown dialog has a fixed size: it is fixed anew at the grown size.
    const QSize grown(width(), height() + kDumpHeight);
    if (isVisible())
        setFixedSize(grown);
    else
        SetClientSize(grown.width(), grown.height());
    // The dump ends at 107 - 2 = 105 pixels below the old button row, so a move by 115 leaves a
    // gap of 10 above the button.
    Data->move(Data->x(), Data->y() + kDumpHeight);
    Dump->show();
    Data->setEnabled(false);

    const std::string bytes = ReadFileStart(path_.c_str(), kDumpBytes);
    Dump->setPlainText(
        QString::fromStdString(HexDumpText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
    // QPlainTextEdit copies only what is selected, so the whole text is selected first. Moving the
    // cursor to the start afterwards drops the selection and brings the first line into view.
    Dump->selectAll();
    Dump->copy();
    QTextCursor cursor = Dump->textCursor();
    cursor.movePosition(QTextCursor::Start);
    Dump->setTextCursor(cursor);
}

Sap::Format* DialogFileFormatAsker::AskFileFormat(const char* path, Sap::AudioFile*& file, bool quiet)
{
    // Cleared before any return, so a caller's old pointer does not survive a path that sets
    // nothing.
    file = nullptr;
    Sap::Format* associated = FindFormatAssociation(path, file);
    if (associated || quiet)
        return associated;

    TFileFormatForm form(MainForm(), path ? path : "");
    try {
        form.Format->LoadSettings(SXRegistry(kFileFormatKey));
    } catch (const Registry::Error&) {
        // No usable last choice: the frame keeps its first type.
    }
    if (form.ShowModal() != mrOk)
        return nullptr;

    Sap::Format* copy = nullptr;
    // Without a chosen format, copy stays null and so does the result.
    if (Sap::Format* chosen = form.Format->GetFormat(); chosen && CreateAudioFileForFormat(chosen, file, copy)) {
        try {
            if (GuardedCall([copy] { return copy->GetFlags(); }) & Sap::FormatAnyRate) {
                // The rate is cut to whole hertz, so 22050.9 becomes 22050.
                const int rate = static_cast<int>(std::trunc(form.Format->Rate->GetLimitedValue()));
                GuardedCall([copy, rate] { return copy->SetRate(rate); });
            }
        } catch (...) {
            // A format whose code faults keeps its own rate; opening will tell.
        }
    }
    // The choice is stored after each OK, and a failing registry does not cost the caller the
    // format already made.
    try {
        SXRegistry key(kFileFormatKey);
        form.Format->SaveSettings(key);
    } catch (const Registry::Error&) {
    }
    return copy;
}
