// A stand-in for the main window: it implements what start-up asks of the main window by noting every call, so
// the switch processing, the idle handler and the hand-over are seen from outside. Sound windows are names; a
// playback lasts a set time on a timer, as the null device's would.
#pragma once

#include "shell/startup/StartupRequest.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

// Registers itself as the host of a StartupRequest and turns the actions asked of it into lines in
// Calls and, if a log file is named, in that file. The queries ActiveSoundWindow and DevicesIdle
// leave no line and answer from fields a test may change between idle calls. The last entry of
// Windows is the active sound, so selecting, playing and recording need at least one entry. The
// StartupRequest is held by reference and must outlive the window.
class StandInWindow : public QWidget, public ShellHost {
public:
    explicit StandInWindow(StartupRequest& requests, std::string logFile = {})
        : requests_(requests), logFile_(std::move(logFile))
    {
        setWindowTitle(QStringLiteral("Sonatrix"));
        requests_.SetHost(this);
    }
    ~StandInWindow() override
    {
        // Another host may have been set since, so only this window's own registration is
        // withdrawn.
        if (requests_.Host() == this)
            requests_.SetHost(nullptr);
    }

    std::vector<std::string> Calls;
    std::vector<std::string> Windows;
    int Rate = 44100;
    int64_t Length = 441000;
    int PlayMs = 200;
    bool Playing = false;

    void OpenFile(const std::string& path) override
    {
        Note("open " + path);
        Windows.push_back(path);
    }
    ActiveSound ActiveSoundWindow() override
    {
        ActiveSound a;
        if (!Windows.empty()) {
            // The window count becomes a non-null mark, 1 for one window and 2 for two; it must
            // not be dereferenced.
            a.View = reinterpret_cast<TWaveView*>(Windows.size());
            a.Length = Length;
            a.SelectionLength = selection_[1] - selection_[0];
            a.Rate = Rate;
        }
        return a;
    }
    void SelectRegion(int64_t start, int64_t end) override
    {
        selection_[0] = start;
        selection_[1] = end;
        Note("select " + std::to_string(start) + ".." + std::to_string(end) + " in " + Windows.back());
    }
    void FileNew() override
    {
        Note("new");
        Windows.push_back("untitled");
    }
    void PlayActive() override
    {
        Note("play " + Windows.back());
        Playing = true;
        // With this as context, the timer is dropped if the window is destroyed first; without a
        // running event loop Playing stays true.
        QTimer::singleShot(PlayMs, this, [this] {
            Playing = false;
            Note("played");
        });
    }
    void RecordActive() override { Note("record " + Windows.back()); }
    bool DevicesIdle() override { return !Playing; }
    void CloseMainWindow() override
    {
        Note("close");
        close();
        QCoreApplication::quit();
    }
    void RunBatchFromCommandLine() override { Note("batch"); }
    void AutoCheckForUpdates() override { Note("update check"); }
    void TileSoundWindows() override { Note("tile"); }
    void UpdateStatusBar() override { Note("status bar"); }
    void BringToFront() override { Note("front"); }

    void Note(const std::string& call)
    {
        Calls.push_back(call);
        if (logFile_.empty())
            return;
        // Closing after each line flushes it, so lines appended elsewhere to the same file keep
        // their order.
        if (FILE* f = std::fopen(logFile_.c_str(), "a")) {
            std::fprintf(f, "%s\n", call.c_str());
            std::fclose(f);
        }
    }

private:
    StartupRequest& requests_;
    std::string logFile_;
    // One range shared by all windows: after 10..60, a newly opened one also reports a length of
    // 50.
    int64_t selection_[2] = {0, 0};
};
