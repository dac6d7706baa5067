// Where the PortAudio and ALSA found are older versions that lack a function the program calls, the program does
// without them as without libraries that are not there: the silent null device, no mixer lines, each library said
// once as one that cannot be loaded (naming the function), and nothing of them left loaded. The program does not end
// at the first sound.
#include "platform/audio/AudioBackend.h"
#include "platform/audio/HostApis.h"
#include "platform/audio/PortAudioBackend.h"
#include "platform/audio/SoundLibraries.h"
#include "platform/mixer/Mixer.h"
#include "tests/support/ProcessLibraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(SoundLibraries, AnOlderLibraryWithoutAFunctionTheProgramCallsCountsAsMissing)
{
    SxAudio::UseSoundLibraryFolder(SX_OLDER_SOUND_LIBRARIES);
    unsetenv("SONATRIX_AUDIO");

    SxTest::CapturedStandardError error;
    const struct {
        const char* what;
        bool (*available)();
        std::string said;
    } cases[] = {
        {"PortAudio without Pa_StartStream", &SxAudio::PortAudioAvailable,
         "libportaudio.so.2 cannot be loaded (it has no function Pa_StartStream); no sound devices."},
        {"ALSA without snd_card_next", &SxAudio::AlsaAvailable,
         "libasound.so.2 cannot be loaded (it has no function snd_card_next); no mixer lines."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(SxAudio::MakePortAudioBackend(), nullptr);
            EXPECT_EQ(SxAudio::MakePortAudioProbe(), nullptr);
            EXPECT_TRUE(SxMixer::Mixers().Cards().empty());
            EXPECT_EQ(SxMixer::Mixers().Open(0), nullptr);
            EXPECT_FALSE(c.available());
        }
        EXPECT_EQ(error.Count(c.said), 1) << error.Text();
    }
    // The first sound goes to the null device.
    SxAudio::AudioBackend& backend = SxAudio::DefaultAudioBackend();
    EXPECT_EQ(std::string(backend.Name()), "null");
    std::string opened;
    EXPECT_NE(backend.OpenOutput(SxAudio::DeviceId{}, opened), nullptr) << opened;
    EXPECT_EQ(error.Count("cannot be loaded"), 2) << error.Text();
    EXPECT_FALSE(SxTest::Mapped("older-sound-libraries"));
}
