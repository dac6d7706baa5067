// What the platform_ui tests install in place of the shell's command guard: a guard that keeps the text of each
// failure it catches. Main thread only.
#pragma once

#include "platform/ui/Idle.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace PlatformUiTest {

class RecordingGuard : public CommandGuard {
public:
    RecordingGuard() : previous_(SetCommandGuard(this)) {}
    ~RecordingGuard() override { SetCommandGuard(previous_); }
    RecordingGuard(const RecordingGuard&) = delete;
    RecordingGuard& operator=(const RecordingGuard&) = delete;
    bool Run(const std::function<void()>& command) noexcept override
    {
        try {
            command();
            return true;
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
        } catch (...) {
            failures.emplace_back("?");
        }
        return false;
    }
    std::vector<std::string> failures;

private:
    CommandGuard* previous_;
};

} // namespace PlatformUiTest
