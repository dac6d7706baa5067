// SONATRIX_AUDIO chooses a device without hardware for the whole program.
#include "platform/audio/AudioBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets the variable before the first request for the default backend, because the choice is then
// kept: a second request returns the same object. The first output listed has the
// default-constructed id and can be opened.
TEST(BackendChoice, TheEnvironmentAsksForTheLoopbackDevice)
{
    setenv("SONATRIX_AUDIO", "loopback", 1);
    SxAudio::AudioBackend& backend = SxAudio::DefaultAudioBackend();
    EXPECT_EQ(std::string(backend.Name()), "loopback");
    EXPECT_EQ(&SxAudio::DefaultAudioBackend(), &backend); // chosen once
    const auto outputs = backend.Outputs();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front().id, SxAudio::DeviceId{});
    std::string error;
    EXPECT_NE(backend.OpenOutput(outputs.front().id, error), nullptr) << error;
}

} // namespace
