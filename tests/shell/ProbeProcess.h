// Runs the start-up probe (the program's start-up with a stand-in main window) as a real process with a log of
// its own and, unless told otherwise, a runtime folder of its own, and reads what it noted.
#pragma once

#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// A private runtime folder, as the session's would be.
inline std::string NewRuntimeFolder()
{
    const std::string folder = SxTest::ScratchPath("run");
    mkdir(folder.c_str(), 0700);
    return folder;
}

class Probe {
public:
    // How long the probe's steps may take before the test fails: a Qt program started on a machine busier than its
    // processors takes tens of seconds, and only a failure waits the whole time.
    static constexpr int kProbeWaitMs = 120000;

    Probe(const std::string& runtime, const std::vector<std::string>& arguments)
        : log_(SxTest::ScratchPath("probe.log"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        env.insert("SX_PROBE_LOG", QString::fromStdString(log_));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProgram(SX_STARTUP_PROBE);
        for (const auto& a : arguments)
            args_ << QString::fromStdString(a);
        process.setArguments(args_);
    }
    ~Probe()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void Set(const char* name, const std::string& value)
    {
        QProcessEnvironment env = process.processEnvironment();
        env.insert(name, QString::fromStdString(value));
        process.setProcessEnvironment(env);
    }
    void Start()
    {
        process.start();
        EXPECT_TRUE(process.waitForStarted(kProbeWaitMs));
    }
    // Waits until the probe noted a line (lines so far when it never does).
    bool WaitFor(const std::string& line, int ms = kProbeWaitMs)
    {
        return QTest::qWaitFor([&] { return Has(line); }, ms);
    }
    bool Has(const std::string& line) const { return Count(line) > 0; }
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const auto& l : Lines())
            n += l == line;
        return n;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // Waits for the end; true when it ended by itself with status 0.
    bool FinishedCleanly(int ms = kProbeWaitMs)
    {
        return process.waitForFinished(ms) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QProcess process;

private:
    std::string log_;
    QStringList args_;
};
