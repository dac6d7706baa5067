// What this process has loaded and what it writes to its standard error stream, for the tests of libraries loaded at
// their first use: whether one is mapped, and the lines said while an object lives. Header only, so that the helper
// programs the tests start use it too.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace SxTest {

// Whether a file whose name holds `name` is mapped into this process.
inline bool Mapped(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// While it lives, the process's standard error stream goes into a temporary file (the descriptor itself, so that
// what libraries write reaches it too); Text answers what came so far. Main (test) thread only.
class CapturedStandardError {
public:
    CapturedStandardError() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        if (file_ && saved_ >= 0)
            dup2(fileno(file_), STDERR_FILENO);
    }
    ~CapturedStandardError()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
        if (file_)
            std::fclose(file_);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string Text()
    {
        std::fflush(stderr);
        std::string text;
        if (!file_)
            return text;
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, n);
        std::fseek(file_, 0, SEEK_END);
        return text;
    }
    // How often `line` occurs in what came.
    int Count(const std::string& line)
    {
        const std::string text = Text();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
            ++n;
        return n;
    }

private:
    std::FILE* file_;
    int saved_;
};

} // namespace SxTest
