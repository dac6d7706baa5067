/*
 * Takes a file extension as it is typed, strips refused characters and allows OK only while
 * something remains. TypeChange does this on every text change and once from the constructor, so
 * the dialog opens with OK disabled. An optional format frame is reparented into the dialog and
 * sets its size.
 */
#include "pages/formats/FormAssociateFormat.h"

#include "components/Bitton.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

QString FilterExtensionText(const QString& text)
{
    static const QString kRefused = QStringLiteral("\"<>\\/:|*?.");
    QString kept;
    for (const QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !kRefused.contains(c))
            kept += c;
    return kept;
}

TAssociateFormatForm::TAssociateFormatForm(QWidget* owner, QWidget* format) : THDog(owner), Format(format)
{
    setWindowTitle(QString::fromUtf8("格式关联"));
    ButtonHelp->SetHelpKey("FileFormatsEdit.html");
    TypeLabel = new QLabel(QString::fromUtf8("扩展名："), this);
    TypeLabel->setGeometry(8, 11, 60, 17);
    Type = new QLineEdit(this);
    Type->setGeometry(70, 8, 80, 21);
    Type->setMaxLength(10);
    TypeLabel->setBuddy(Type);
    Example = new QLabel(QString::fromUtf8("(vox, snd, dat, aud,  ...)"), this);
    Example->setGeometry(158, 11, 180, 17);
    int height = 40;
    if (Format) {
        Format->setParent(this);
        Format->move(8, 38);
        Format->setFocusPolicy(Qt::NoFocus);
        Format->show();
        height = 38 + Format->height() + 8;
    }
    // A frame 400 wide and 100 high gives a client area of 416 by 186, the last 40 pixels lying
    // below the frame.
    SetClientSize(std::max(350, Format ? Format->width() + 16 : 0), height + 40);
    connect(Type, &QLineEdit::textChanged, this, [this] { TypeChange(); });
    TypeChange();
}

void TAssociateFormatForm::TypeChange()
{
    const QString filtered = FilterExtensionText(Type->text());
    if (filtered != Type->text()) {
        // Moves the cursor back by the number of characters removed: a dot typed into "ab" after
        // the a leaves the cursor at 2, and it returns to 1. The blocker keeps setText from
        // calling this method again.
        const int cursor = Type->cursorPosition() - (Type->text().size() - filtered.size());
        const QSignalBlocker quiet(Type);
        Type->setText(filtered);
        Type->setCursorPosition(std::max(0, cursor));
    }
    ButtonOk->setEnabled(!filtered.isEmpty());
}
