/*
 * Edits a copy of one cue in three fields and writes it to the list only when OK is accepted. The
 * constructor fills the fields from the cue at the index, or from the start time for a new one,
 * and OK stays disabled until a name and a position are there. At closing the base class checks
 * the position and brings it into position_, from which the cue is then put together.
 */
#include "tools/cues/FormCueEdit.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "engine/SXLists.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

constexpr int kNameLimit = 255;
constexpr int kDescriptionLimit = 10000;

} // namespace

TEditCueForm::TEditCueForm(QWidget* owner, SXCueList& cues, int index, double startSeconds, double finishSeconds)
    : THDog(owner), cues_(cues), index_(index), start_(startSeconds), finish_(finishSeconds)
{
    setWindowTitle(QStringLiteral("提示点"));
    SetClientSize(360, 270);
    ButtonHelp->SetHelpKey("CueEdit.html");

    auto* nameLabel = new QLabel(QStringLiteral("名称："), this);
    nameLabel->setGeometry(8, 12, 70, 21);
    Name = new QLineEdit(this);
    Name->setGeometry(80, 12, 272, 21);
    Name->setMaxLength(kNameLimit);

    auto* positionLabel = new QLabel(QStringLiteral("位置："), this);
    positionLabel->setGeometry(8, 40, 70, 21);
    Position = new TTimeEdit(this);
    Position->setGeometry(80, 40, 120, 21);
    Position->SetFormat(tttFull);
    Position->SetDecimal(-5);
    Position->SetMin(0);
    Position->SetMax(1000000);
    Position->SetLabel("位置");
    Position->Connect(position_);
    Start = new TButton(this, QStringLiteral("开始"));
    Start->setGeometry(206, 39, 70, 23);
    Finish = new TButton(this, QStringLiteral("结束"));
    Finish->setGeometry(282, 39, 70, 23);

    auto* descriptionLabel = new QLabel(QStringLiteral("描述："), this);
    descriptionLabel->setGeometry(8, 68, 70, 21);
    Description = new QPlainTextEdit(this);
    Description->setGeometry(8, 90, 344, 130);
    Description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(Description, &QPlainTextEdit::textChanged, this, [this] {
        // The memo holds at most its limit of characters.
        const QString text = Description->toPlainText();
        if (text.size() > kDescriptionLimit) {
            // Setting the shortened text would otherwise send textChanged again and enter this
            // handler a second time.
            QSignalBlocker block(Description);
            Description->setPlainText(text.left(kDescriptionLimit));
            Description->moveCursor(QTextCursor::End);
        }
    });

    // An index that yields no cue is treated like a new one here: the position starts at the start
    // time, if that is not negative.
    if (const Sap::Cue* cue = index >= 0 ? cues.At(index) : nullptr) {
        Name->setText(QString::fromUtf8(cue->name));
        if (cue->text && cue->text[0]) {
            // The editor parts its lines with LF alone; CloseQuery turns them back into CR LF.
            Description->setPlainText(
                QString::fromUtf8(cue->text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            Description->selectAll();
        }
        Position->SetValue(cue->position);
    } else if (startSeconds >= 0) {
        Position->SetValue(startSeconds);
    }
    Start->setEnabled(startSeconds >= 0);
    Finish->setEnabled(finishSeconds >= 0);
    Start->OnClick = [this] { Position->SetValue(start_); };
    Finish->OnClick = [this] { Position->SetValue(finish_); };

    auto update = [this] { ButtonOk->setEnabled(CanAccept()); };
    connect(Name, &QLineEdit::textChanged, this, update);
    connect(Position, &QLineEdit::textChanged, this, update);
    // Run once by hand, as the signals were connected after the fields had been filled.
    update();
    // Typing starts with the name; without one OK is disabled and the focus would land on Cancel.
    Name->setFocus();
}

bool TEditCueForm::CanAccept() const
{
    return !Name->text().isEmpty() && !Position->text().isEmpty();
}

bool TEditCueForm::CloseQuery()
{
    if (ModalResult() != mrOk)
        return THDog::CloseQuery();
    // The base call must come before the cue is built, because it is what moves the entered
    // position into position_.
    if (!CanAccept() || !THDog::CloseQuery())
        return false;
    std::string name = Name->text().toStdString();
    // The memo's lines joined with CR LF, no line break after the last.
    std::string text = Description->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
    // The cue only points into the two local strings, so they have to live until Add or Set has
    // returned.
    Sap::Cue cue{position_, name.data(), text.data()};
    // If the list refuses the cue, its false becomes the answer to the closing.
    return index_ < 0 ? cues_.Add(&cue) : cues_.Set(index_, &cue);
}
