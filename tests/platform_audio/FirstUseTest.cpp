// PortAudio, with the ALSA and JACK libraries it brings, is loaded by the first use of the real sound devices, not by
// the start nor by the devices without hardware; loading it says nothing of JACK's or ALSA's own on the error stream.
#include "platform/audio/AudioBackend.h"
#include "platform/audio/HostApis.h"
#include "platform/audio/PortAudioBackend.h"
#include "tests/support/ProcessLibraries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using SxTest::Mapped;

const char* const kSoundLibraries[] = {"libportaudio.so", "libasound.so", "libjack.so"};

TEST(SoundLibraries, LoadedByTheFirstUseOfTheRealDevicesNotByTheStart)
{
    for (const char* library : kSoundLibraries)
        EXPECT_FALSE(Mapped(library)) << library;

    setenv("SONATRIX_AUDIO", "null", 1);
    SxAudio::AudioBackend& null = SxAudio::DefaultAudioBackend();
    EXPECT_EQ(std::string(null.Name()), "null");
    EXPECT_FALSE(null.Outputs().empty());
    for (const char* library : kSoundLibraries)
        EXPECT_FALSE(Mapped(library)) << library << " with the null device";

    std::string said;
    {
        SxTest::CapturedStandardError error;
        // No JACK server runs here: its library would say so, as ALSA would of the devices it cannot open.
        const auto real = SxAudio::MakePortAudioBackend();
        if (real) {
            real->Outputs();
            real->Inputs();
        }
        const auto probe = SxAudio::MakePortAudioProbe();
        if (probe)
            probe->Apis();
        said = error.Text();
    }
    for (const char* library : kSoundLibraries)
        EXPECT_TRUE(Mapped(library)) << library;
    // Their own lines: JACK's of the server it cannot reach, ALSA's of the devices it cannot open.
    for (const char* own : {"Cannot connect to server", "jack server is not running", "ALSA lib"})
        EXPECT_THAT(said, testing::Not(testing::HasSubstr(own)));
}

} // namespace
