// A process of its own on the settings store the environment names (SONATRIX_REGISTRY), for the tests of what a
// program that writes a few settings and ends waits for: it writes each "name=text" of its arguments as a string below
// one key, reads each "name" without a "=", printing its text (or "-" where there is none), one line each, writes N
// values of 4 KiB each for "+N", each a commit of its own, prints "memory" and the bytes SQLite holds for "#", and,
// once the program has ended (the store closed with it), prints how many times it asked the disk to flush a file.
//
// Usage: sx_registry_probe [name=text | name | +N | #]...
#include "platform/registry/Registry.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int flushes = 0;

constexpr const char* kKey = "Software\\SxTest\\Probe";

void ReportFlushes()
{
    std::printf("flushes %d\n", flushes);
    std::fflush(stdout);
}

} // namespace

// The process's own flushes, SQLite's included, counted on their way to the kernel.
extern "C" int fsync(int fd)
{
    ++flushes;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    ++flushes;
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

int main(int argc, char** argv)
{
    // Registered before the store is first used, so it runs after the store has been closed at the exit.
    std::atexit(ReportFlushes);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        const Registry::Key key = Registry::OpenKey(kKey, true);
        if (argument == "#") {
            std::printf("memory %lld\n", static_cast<long long>(sqlite3_memory_used()));
            continue;
        }
        if (argument[0] == '+') {
            const std::string text(4095, 'x');
            for (int n = std::atoi(argument.c_str() + 1); n > 0; --n)
                Registry::SetValue(key, "fill" + std::to_string(n), Registry::TypeString, text.c_str(),
                                   text.size() + 1);
            continue;
        }
        if (equals != std::string::npos) {
            const std::string text = argument.substr(equals + 1);
            Registry::SetValue(key, argument.substr(0, equals), Registry::TypeString, text.c_str(), text.size() + 1);
            continue;
        }
        const auto value = Registry::QueryValue(key, argument);
        std::printf("%s\n", value ? reinterpret_cast<const char*>(value->data.data()) : "-");
    }
    return 0;
}
