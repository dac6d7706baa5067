// Where PortAudio and ALSA cannot be loaded the program does without them instead of failing: no real device and no
// host API, the silent null device in their place, no mixer lines; each missing library is said once.
#include "platform/audio/AudioBackend.h"
#include "platform/audio/HostApis.h"
#include "platform/audio/PortAudioBackend.h"
#include "platform/audio/SoundLibraries.h"
#include "platform/mixer/Mixer.h"
#include "tests/support/ProcessLibraries.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(SoundLibraries, WithoutThemThereIsTheNullDeviceAndNoMixerLineAndNoFailure)
{
    const std::string empty = SxTest::ScratchPath("no-sound-libraries");
    std::filesystem::create_directories(empty);
    SxAudio::UseSoundLibraryFolder(empty);
    unsetenv("SONATRIX_AUDIO");

    SxTest::CapturedStandardError error;
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(SxAudio::MakePortAudioBackend(), nullptr);
        EXPECT_EQ(SxAudio::MakePortAudioProbe(), nullptr);
        EXPECT_TRUE(SxMixer::Mixers().Cards().empty());
        EXPECT_EQ(SxMixer::Mixers().Open(0), nullptr);
    }
    SxAudio::AudioBackend& backend = SxAudio::DefaultAudioBackend();
    EXPECT_EQ(std::string(backend.Name()), "null");
    std::string opened;
    EXPECT_NE(backend.OpenOutput(SxAudio::DeviceId{}, opened), nullptr) << opened;

    EXPECT_EQ(error.Count("libportaudio.so.2 cannot be loaded"), 1);
    EXPECT_EQ(error.Count("libasound.so.2 cannot be loaded"), 1);
    for (const char* library : {"libportaudio.so", "libasound.so", "libjack.so"})
        EXPECT_FALSE(SxTest::Mapped(library)) << library;
}
