// The engine's message sink as the tests install it: the errors it is shown are kept to be read back, and every
// question gets its default answer. It is installed for as long as it lives. Main thread only, as the sink is.
#pragma once

#include "engine/EngineMessages.h"

#include <string>
#include <vector>

namespace SxTest {

class RecordingMessages : public EngineMessages {
public:
    RecordingMessages() { SetEngineMessages(this); }
    ~RecordingMessages() override { SetEngineMessages(nullptr); }
    void ShowError(const char* text, const char*) override { errors.emplace_back(text); }

    std::vector<std::string> errors;
};

} // namespace SxTest
