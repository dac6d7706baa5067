// Message boxes with Chinese button captions and an optional help topic. Every box goes through the
// installed sink, so a test installs its own sink, sees what would have been shown and answers it.
// Qt's own dialogs (files, colours) run through ExecModal, in the same modal loop as the boxes.
#pragma once

#include "platform/ui/Types.h"

#include <QtCore/qcontainerfwd.h>
#include <deque>
#include <string>
#include <vector>

class QDialog;
class QString;
class QWidget;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 0x001;
constexpr TMsgDlgButtons mbNo = 0x002;
constexpr TMsgDlgButtons mbOK = 0x004;
constexpr TMsgDlgButtons mbCancel = 0x008;
constexpr TMsgDlgButtons mbAbort = 0x010;
constexpr TMsgDlgButtons mbRetry = 0x020;
constexpr TMsgDlgButtons mbIgnore = 0x040;
constexpr TMsgDlgButtons mbAll = 0x080;
constexpr TMsgDlgButtons mbNoToAll = 0x100;
constexpr TMsgDlgButtons mbYesToAll = 0x200;
constexpr TMsgDlgButtons mbHelp = 0x400;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;

struct MessageRequest {
    std::string Text;    // UTF-8
    std::string Caption; // empty: the caption of the type ("警告", "错误", ...)
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons = mbOK;
    TModalResult DefaultResult = mrNone; // none: the first button
    std::string HelpTopic;               // the Help button opens it (implies mbHelp)
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows the box and answers the modal result of the button pressed; a box closed without a button (Escape, its
    // close box) answers DismissedResult of its buttons.
    virtual TModalResult Show(const MessageRequest& request) = 0;
};

// Installs sink (null puts back the standard boxes) and answers the one installed before.
MessageSink* SetMessageSink(MessageSink* sink);
MessageSink* CurrentMessageSink();

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        const std::string& helpTopic = {}, TModalResult defaultResult = mrNone);
TModalResult ShowMessageBox(const MessageRequest& request);

// Runs one of Qt's own dialogs (file, colour) in the program's modal loop, stacked over the window that opened it, and
// answers its QDialog::DialogCode.
int ExecModal(QDialog& dialog);

// The file and folder questions, each a QFileDialog run through ExecModal; an empty answer (or list) when cancelled.
QString AskOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
QStringList AskOpenFileNames(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter);
QString AskFolder(QWidget* parent, const QString& caption, const QString& folder);

// What a box with these buttons answers when it is closed without one (Escape, its close box, its window gone): the
// answer that changes nothing: Cancel where offered, else No, else Abort, else OK; Cancel for a box of none of them.
TModalResult DismissedResult(TMsgDlgButtons buttons);

// The caption of a button in the standard box ("确定", "取消", "是", "否", ...).
const char* ButtonCaption(TMsgDlgButtons button);

// A sink for tests: records every request and answers from a queue (then with DefaultAnswer),
// installed for its lifetime.
class ScriptedMessageSink : public MessageSink {
public:
    ScriptedMessageSink() : previous_(SetMessageSink(this)) {}
    ~ScriptedMessageSink() override { SetMessageSink(previous_); }
    ScriptedMessageSink(const ScriptedMessageSink&) = delete;
    ScriptedMessageSink& operator=(const ScriptedMessageSink&) = delete;

    TModalResult Show(const MessageRequest& request) override
    {
        Shown.push_back(request);
        if (!Answers.empty()) {
            TModalResult r = Answers.front();
            Answers.pop_front();
            return r;
        }
        return DefaultAnswer;
    }

    std::vector<MessageRequest> Shown;
    std::deque<TModalResult> Answers;
    TModalResult DefaultAnswer = mrOk;

private:
    MessageSink* previous_;
};
