/*
 * Asks the update server for the newest version and offers the download page when the reply names
 * a newer one. The manual check runs the query modally and handles the reply at once; the periodic
 * one keeps the form in pending_ and handles the reply from the event loop. Both go through
 * StartVersionQuery and HandleVersionReply. An empty server setting stops either before a query is
 * made.
 */
#include "shell/startup/UpdateNotice.h"

#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/Version.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "shell/startup/StartupRequest.h"
#include "tools/net/FormHTTP.h"
#include "tools/common/Help.h"
#include "tools/net/HttpExchange.h"

#include <QWidget>
#include <algorithm>

namespace {

constexpr const char* kHelpTopic = "CheckForUpdates.html";
constexpr long long kCheckInterval = 1728000; // 20 days
// The notice shows the release notes, not whatever a server sends: a screenful at most.
constexpr size_t kMaxNoteLines = 40;
constexpr size_t kMaxNoteLine = 200;

std::string OptionText(const char* name)
{
    SXRegistry reg(kOptionsKey);
    std::string text;
    ReadKeeping(text, [&](const std::string& d) { return reg.ReadString(name, d); });
    return text;
}

std::string ReleaseNotes(const std::vector<std::string>& lines)
{
    std::string notes;
    const size_t end = std::min(lines.size(), 2 + kMaxNoteLines);
    for (size_t i = 2; i < end; ++i)
        notes += ReplyText(lines[i].substr(0, kMaxNoteLine)) + "\n";
    return notes;
}

} // namespace

std::string UpdateQueryUrl()
{
    std::string server = OptionText("UpdateServer");
    if (server.empty())
        return {};
    // The server may be set with or without its final slash. back() needs a non-empty string, so
    // the test above must come first.
    if (server.back() != '/')
        server += '/';
    return server + "version.php?ver=" + ProgramVersionText();
}

std::string DownloadPageAddress()
{
    return OptionText("DownloadPage");
}

std::unique_ptr<THTTPForm> StartVersionQuery(QWidget* owner)
{
    const std::string url = UpdateQueryUrl();
    if (url.empty())
        return nullptr;
    return std::make_unique<THTTPForm>(owner, url, std::string());
}

bool HandleVersionReply(THTTPForm& form, bool endProgram)
{
    const std::vector<std::string>* lines = form.GetReplyLines();
    // A missing reply, one under two lines and one without a newer version all answer false, with
    // nothing shown.
    if (!lines || lines->size() < 2 || !IsNewerVersion((*lines)[0], ProgramVersionText()))
        return false;
    const std::string text = ReleaseNotes(*lines) + InterfaceText(Text::DownloadNewestQuestion);
    if (MessageDlg(text, mtConfirmation, mbYes | mbNo | mbHelp, kHelpTopic) == mrYes) {
        OpenDocument(DownloadPageAddress());
        if (endProgram)
            if (QWidget* main = MainForm())
                main->close();
    }
    return true;
}

void HelpUpdatesExecute(QWidget* owner, StartupRequest& requests)
{
    // Cleared first, so the idle handler does not start the periodic check on top of this one.
    requests.Word &= ~uint32_t{RequestUpdateCheck};
    std::unique_ptr<THTTPForm> query = StartVersionQuery(owner);
    if (!query)
        return;
    // A query that did not end with mrOk shows no message here.
    if (query->ShowModal() == mrOk && !HandleVersionReply(*query, false))
        MessageDlg(InterfaceText(Text::NoNewVersion), mtInformation, mbOK);
}

UpdateCheck::UpdateCheck(QWidget* mainWindow) : QObject(mainWindow), mainWindow_(mainWindow) {}

// Defined here, where THTTPForm is complete: the header only declares it, and pending_ has to
// delete it.
UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::AutoCheckForUpdates(long long now)
{
    if (pending_ || UpdateQueryUrl().empty())
        return;
    int checkTime = ReadCheckTime();
    // The sum is made in long long, so it cannot overflow int. A check at 1000000000 allows the
    // next from 1001728001 on; exactly 20 days is still too early.
    if (checkTime + kCheckInterval >= now)
        return;
    const bool never = checkTime == 0;
    // Stored before the question and the query, so a refused or failed check also waits the full
    // interval.
    SetCheckTime(checkTime, static_cast<int>(now));
    if (never) {
        const bool yes = MessageDlg(InterfaceText(Text::CheckUpdatesQuestion), mtConfirmation, mbYes | mbNo | mbHelp,
                                    kHelpTopic) == mrYes;
        SetCheckForUpdates(yes);
        if (!yes)
            return;
    }
    pending_ = StartVersionQuery(mainWindow_);
    // The end comes inside the socket's signal: the reply is handled once that has returned.
    pending_->OnFinished = [this] { QMetaObject::invokeMethod(this, &UpdateCheck::QueryEnded, Qt::QueuedConnection); };
}

void UpdateCheck::QueryEnded()
{
    // Taken out of pending_ first: Pending() is false while the notice is open, and the form is
    // destroyed when this returns.
    std::unique_ptr<THTTPForm> query = std::move(pending_);
    if (query && query->ModalResult() == mrOk)
        HandleVersionReply(*query, false);
}
