#include "tests/support/TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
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

void PrepareEnvironment()
{
    const std::string& dir = ScratchDir();
    // Tests never touch the user's own settings.
    setenv("SONATRIX_REGISTRY", (dir + "/registry.db").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    std::string run = dir + "/run";
    mkdir(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
}

} // namespace SxTest
