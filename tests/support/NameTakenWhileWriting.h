// A rename that fails at the end of a replacement: another program takes the output's name with a folder while the
// result is being written. A folder there from the start is refused before anything is written, so the name is taken
// by a progress object at its first update that sees the program's temporary file ("sxv") beside the output.
#pragma once

#include "engine/ProgressFactory.h"

#include <filesystem>
#include <string>
#include <utility>

namespace SxTest {

class NameTakenWhileWriting : public HeadlessProgress {
public:
    // A lent object stays its owner's, as a batch report's progress object does: those it is lent to release it
    // without destroying it.
    explicit NameTakenWhileWriting(std::string output, bool lent = false) : output_(std::move(output)), lent_(lent) {}

    void Release() override
    {
        if (!lent_)
            delete this;
    }

    bool Update(double position) override
    {
        namespace fs = std::filesystem;
        std::error_code error;
        if (!fs::exists(output_, error))
            for (const auto& entry : fs::directory_iterator(fs::path(output_).parent_path(), error))
                if (entry.path().filename().string().starts_with("sxv")) {
                    fs::create_directory(output_, error);
                    break;
                }
        return HeadlessProgress::Update(position);
    }

private:
    std::string output_;
    bool lent_;
};

// Hands out such progress objects, for code that takes its progress from the installed factory.
class NameTakenFactory : public ProgressFactory {
public:
    explicit NameTakenFactory(std::string output) : output_(std::move(output)) {}
    Sfx::Progress* NewProgress() override { return new NameTakenWhileWriting(output_); }

private:
    std::string output_;
};

} // namespace SxTest
