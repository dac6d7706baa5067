// The update notice: the version query to the update server, the notice that offers the download page when the
// server names a newer version, the periodic check the idle handler starts and the manual check of the Help menu.
// The update server's address and the download page are the settings "UpdateServer" and "DownloadPage" of the key
// "Options"; without an update server the program never asks.
//
// Main thread only.
#pragma once

#include <QObject>
#include <memory>
#include <string>

class QWidget;
class THTTPForm;
class StartupRequest;

// The version query's address: the update server's address, "version.php?ver=" and the program's version text;
// empty when no update server is set.
std::string UpdateQueryUrl();
// The download page the notice offers.
std::string DownloadPageAddress();

// Starts the version query in an unshown status window; null when no update server is set.
std::unique_ptr<THTTPForm> StartVersionQuery(QWidget* owner);
// Shows the notice when the reply's line 0 names a newer version than the program's: its release notes (lines 2 on)
// and the question whether to open the download page; Yes opens it and, with endProgram, closes the main window.
// True when the notice was shown, whatever the answer.
bool HandleVersionReply(THTTPForm& form, bool endProgram);
// The Help menu's check: runs the query in the shown status window and says when no newer version was found; clears
// the start-up request's update bit.
void HelpUpdatesExecute(QWidget* owner, StartupRequest& requests);

// The periodic check, a child of the main window: at most one query pending, started when the last check is 20 days
// old (after asking once whether to check at all), its reply handled when it ends.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheck(QWidget* mainWindow);
    ~UpdateCheck() override;

    // The idle handler's call while the start-up request asks for the check. now: seconds since 1970.
    void AutoCheckForUpdates(long long now);
    bool Pending() const { return pending_ != nullptr; }

private:
    void QueryEnded();

    QWidget* mainWindow_;
    std::unique_ptr<THTTPForm> pending_;
};
