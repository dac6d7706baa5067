/*
 * Puts questions to the user in modal windows and brings back the answer as a value. MessageDlg
 * packs its arguments into a request, and ShowMessageBox hands that to the installed sink or, with
 * none installed, to a standard box made for the one call. The file and folder questions go
 * another way: AskFiles sets up a QFileDialog and ExecModal runs it in the program's modal loop.
 * The table kButtons ties button, result and caption together for building the box, checking its
 * answer and ButtonCaption. The installed sink is shared by all callers through a bare pointer, so
 * whoever installs one keeps it alive until another takes its place.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Form.h"
#include "platform/ui/ModalLoop.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

namespace {

// A static inside the function is ready at its first use, so a sink may be installed even while
// other static objects are being built.
MessageSink*& SinkRef()
{
    static MessageSink* sink = nullptr;
    return sink;
}

struct ButtonInfo {
    TMsgDlgButtons Button;
    TModalResult Result;
    const char* Caption;
};

// The order here is the order of the buttons in the box, and the first entry wanted is the default
// when the request names none: Yes, No and Cancel together start on Yes. Help carries mrNone, so
// pressing it sets no result and ends nothing.
constexpr ButtonInfo kButtons[] = {
    {mbYes, mrYes, "是"},
    {mbNo, mrNo, "否"},
    {mbOK, mrOk, "确定"},
    {mbCancel, mrCancel, "取消"},
    {mbAbort, mrAbort, "中止"},
    {mbRetry, mrRetry, "重试"},
    {mbIgnore, mrIgnore, "忽略"},
    {mbAll, mrAll, "全部"},
    {mbNoToAll, mrNoToAll, "全部否"},
    {mbYesToAll, mrYesToAll, "全部是"},
    {mbHelp, mrNone, "帮助"},
};

const char* TypeCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return "警告";
    case mtError:
        return "错误";
    case mtInformation:
        return "信息";
    case mtConfirmation:
        return "确认";
    default:
        return "Sonatrix";
    }
}

// The standard box: icon, text and one button per requested result; Help opens the topic and
// leaves the box open.
class StandardMessageSink : public MessageSink {
public:
    TModalResult Show(const MessageRequest& request) override
    {
        TForm box(ModalOwner());
        box.setWindowTitle(
            QString::fromUtf8(request.Caption.empty() ? TypeCaption(request.Type) : request.Caption.c_str()));
        auto* layout = new QVBoxLayout(&box);
        auto* row = new QHBoxLayout;
        layout->addLayout(row);
        QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
        bool hasIcon = true;
        switch (request.Type) {
        case mtWarning:
            pixmap = QStyle::SP_MessageBoxWarning;
            break;
        case mtError:
            pixmap = QStyle::SP_MessageBoxCritical;
            break;
        case mtConfirmation:
            pixmap = QStyle::SP_MessageBoxQuestion;
            break;
        case mtCustom:
            hasIcon = false;
            break;
        default:
            break;
        }
        if (hasIcon) {
            auto* icon = new QLabel(&box);
            icon->setPixmap(box.style()->standardIcon(pixmap).pixmap(32, 32));
            row->addWidget(icon, 0, Qt::AlignTop);
        }
        auto* text = new QLabel(QString::fromUtf8(request.Text.c_str()), &box);
        // Left to itself, QLabel guesses the format, and a message quoting something like <b>
        // would lose it as markup.
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        layout->addLayout(buttons);
        // A working copy: a box must offer at least one answer besides Help. A request of no
        // buttons with a topic becomes 0x400, which leaves 0 once Help is masked out, so OK joins
        // it as 0x404.
        TMsgDlgButtons wanted = request.Buttons;
        if (!request.HelpTopic.empty())
            wanted |= mbHelp;
        if ((wanted & ~mbHelp) == 0)
            wanted |= mbOK;
        TButton* first = nullptr;
        for (const ButtonInfo& info : kButtons) {
            if (!(wanted & info.Button))
                continue;
            auto* b = new TButton(&box, QString::fromUtf8(info.Caption));
            buttons->addWidget(b);
            if (info.Button == mbHelp) {
                // An auto-default button takes over Enter while it has the focus; without that,
                // Enter still goes to the default answer.
                b->setAutoDefault(false);
                std::string topic = request.HelpTopic;
                b->OnClick = [topic] { HelpJump(topic); };
                continue;
            }
            b->SetModalResult(info.Result);
            b->SetCancel(info.Result == mrCancel);
            // The first answer button holds the place until one matches the default asked for:
            // with Yes and No and a default of mrNo, Yes is taken, then No replaces it. A default
            // that is not offered leaves the first.
            if (!first || info.Result == request.DefaultResult)
                first = b;
        }
        // Bits that stand for no entry of the table pass the check above yet make no button, so
        // there may be none to focus.
        if (first) {
            first->setDefault(true);
            first->setFocus();
        }
        // Escape without a Cancel button, the close box and a box that went without an answer end as Cancel, which
        // such a box may not offer.
        const TModalResult result = box.ShowModal();
        // A Yes/No box left by Escape comes back as mrCancel, which it does not offer, and so
        // answers mrNo.
        return Offers(wanted, result) ? result : DismissedResult(wanted);
    }

private:
    static bool Offers(TMsgDlgButtons buttons, TModalResult result)
    {
        for (const ButtonInfo& info : kButtons)
            if ((buttons & info.Button) && info.Button != mbHelp && info.Result == result)
                return true;
        return false;
    }
};

} // namespace

// The sink returned is for the caller to put back; nested installs must be undone last first, or a
// sink already gone could be installed again.
MessageSink* SetMessageSink(MessageSink* sink)
{
    MessageSink* previous = SinkRef();
    SinkRef() = sink;
    return previous;
}

MessageSink* CurrentMessageSink()
{
    return SinkRef();
}

TModalResult ShowMessageBox(const MessageRequest& request)
{
    if (MessageSink* sink = SinkRef())
        return sink->Show(request);
    StandardMessageSink standard;
    return standard.Show(request);
}

// The caption stays empty, so the standard box takes its title from the type.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& helpTopic,
                        TModalResult defaultResult)
{
    MessageRequest request;
    request.Text = text;
    request.Type = type;
    request.Buttons = buttons;
    request.HelpTopic = helpTopic;
    request.DefaultResult = defaultResult;
    return ShowMessageBox(request);
}

int ExecModal(QDialog& dialog)
{
    // Declared before watch, so it is destroyed after it: the connection that writes to this flag
    // is gone first, even when the loop throws.
    bool finished = false;
    // The context of the connection: it ends with this call, however the call is left.
    QObject watch;
    QObject::connect(&dialog, &QDialog::finished, &watch, [&finished] {
        finished = true;
        ReconsiderModalLoops();
    });
    // A dialog used before still holds its last result; a run that ends without finished would
    // otherwise repeat an old Accepted.
    dialog.setResult(QDialog::Rejected);
    // The dialog may be destroyed while the loop runs; its result can then no longer be read, and
    // the call answers Rejected.
    QPointer<QDialog> alive(&dialog);
    ModalRun run;
    run.Window = &dialog;
    run.WantsEnd = [&finished] { return finished; };
    RunModalLoop(run);
    if (!alive)
        return QDialog::Rejected;
    return dialog.result();
}

namespace {

QStringList AskFiles(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     QFileDialog::AcceptMode accept, QFileDialog::FileMode mode)
{
    QFileDialog dialog(parent, caption, path, filter);
    dialog.setAcceptMode(accept);
    dialog.setFileMode(mode);
    // Its buttons reach into the corner where the grip would stand; the window's frame resizes it.
    dialog.setSizeGripEnabled(false);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (ExecModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    // Unlike first() or at(0), value(0) gives an empty string for the empty list of a cancelled
    // dialog.
    return AskFiles(parent, caption, folder, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile).value(0);
}

QStringList AskOpenFileNames(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return AskFiles(parent, caption, folder, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter)
{
    // AnyFile lets the user name a file that does not exist yet.
    return AskFiles(parent, caption, path, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile).value(0);
}

QString AskFolder(QWidget* parent, const QString& caption, const QString& folder)
{
    return AskFiles(parent, caption, folder, QString(), QFileDialog::AcceptOpen, QFileDialog::Directory).value(0);
}

// The table is searched in order of preference, not by bit value: Abort, Retry and Ignore together
// give mrAbort, while Retry and Ignore alone match nothing and give mrCancel.
TModalResult DismissedResult(TMsgDlgButtons buttons)
{
    // From the answer that leaves everything as it was to the one that at least goes no further; OK last, the only
    // answer of a box that tells and asks nothing.
    constexpr std::pair<TMsgDlgButtons, TModalResult> kUnchanged[] = {
        {mbCancel, mrCancel}, {mbNo, mrNo}, {mbAbort, mrAbort}, {mbOK, mrOk}};
    for (const auto& [button, result] : kUnchanged)
        if (buttons & button)
            return result;
    return mrCancel;
}

// Compares for equality, so it takes a single button: a combination such as mbYesNo (0x003) gives
// the empty string.
const char* ButtonCaption(TMsgDlgButtons button)
{
    for (const ButtonInfo& info : kButtons)
        if (info.Button == button)
            return info.Caption;
    return "";
}
