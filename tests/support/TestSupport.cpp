#include "tests/support/TestSupport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SxTest {

namespace {

std::string& Dir()
{
    static std::string dir;
    return dir;
}

void RemoveScratch()
{
    if (!Dir().empty() && !std::getenv("SONATRIX_KEEP_SCRATCH")) {
        std::error_code ec;
        std::filesystem::remove_all(Dir(), ec);
    }
}

} // namespace

const std::string& ScratchDir()
{
    if (Dir().empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sxtest-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        Dir() = pattern;
        std::atexit(RemoveScratch);
    }
    return Dir();
}

std::string ScratchPath(const std::string& name)
{
    static std::atomic<int> counter{0};
    return ScratchDir() + "/" + std::to_string(counter++) + "-" + name;
}

int ExitStatus(int result)
{
    const char* status = std::getenv("SX_ALL_SKIPPED_STATUS");
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result != 0 || !status || run.failed_test_count() > 0 || run.successful_test_count() > 0 ||
        run.skipped_test_count() == 0)
        return result;
    return std::atoi(status);
}

void PrepareEnvironment()
{
    // The scratch folder is made in the temporary folder the program was given; everything after it lives inside.
    const std::string& dir = ScratchDir();
    // Tests never touch the user's own folders, nor those of another test program running beside them: the home,
    // the settings, the data, the runtime and the temporary folders are this program's own, and the programs it
    // starts inherit them. The home starts empty and the data folder missing, as on a new account.
    for (const char* own : {"/home", "/run", "/tmp"})
        mkdir((dir + own).c_str(), 0700);
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("SONATRIX_REGISTRY", (dir + "/registry.db").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
}

bool SelectFile(int* argc, char** argv)
{
    const std::string option = "--file=";
    std::string name;
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(option, 0) == 0)
            name = argument.substr(option.size());
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
    if (name.empty())
        return true;
    std::string filter;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            if (std::filesystem::path(test.file()).stem() == name)
                filter += std::string(filter.empty() ? "" : ":") + suite.name() + "." + test.name();
        }
    }
    if (filter.empty()) {
        std::fprintf(stderr, "no test comes from %s.cpp\n", name.c_str());
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}

ChildProcess::ChildProcess(const std::function<void(const std::function<void()>& ready)>& body)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const int tell = channel[1];
        auto ready = [tell] {
            const char byte = 1;
            while (write(tell, &byte, 1) < 0 && errno == EINTR) {
            }
            for (;;)
                pause();
        };
        try {
            body(ready);
        } catch (...) {
        }
        _exit(1); // never the test program's exit handlers: they would remove the scratch folder
    }
    close(channel[1]);
    if (pid > 0) {
        pid_ = pid;
        char byte = 0;
        ssize_t got;
        while ((got = read(channel[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        ready_ = got == 1;
    }
    close(channel[0]);
}

ChildProcess::~ChildProcess()
{
    Kill();
}

void ChildProcess::Kill()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace SxTest
