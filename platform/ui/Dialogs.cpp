#include "platform/ui/Dialogs.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Form.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {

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
        TForm box(QApplication::activeWindow());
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
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        layout->addLayout(buttons);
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
                b->setAutoDefault(false);
                std::string topic = request.HelpTopic;
                b->OnClick = [topic] { HelpJump(topic); };
                continue;
            }
            b->SetModalResult(info.Result);
            b->SetCancel(info.Result == mrCancel);
            if (!first || info.Result == request.DefaultResult)
                first = b;
        }
        if (first) {
            first->setDefault(true);
            first->setFocus();
        }
        return box.ShowModal();
    }
};

} // namespace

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

const char* ButtonCaption(TMsgDlgButtons button)
{
    for (const ButtonInfo& info : kButtons)
        if (info.Button == button)
            return info.Caption;
    return "";
}
