// ALSA is loaded by the first use of the mixer lines, not by the start, and alone: the mixer needs no PortAudio.
#include "platform/mixer/Mixer.h"
#include "tests/support/ProcessLibraries.h"

#include <gtest/gtest.h>

TEST(AlsaMixer, LoadedByTheFirstListOfCardsNotByTheStart)
{
    EXPECT_FALSE(SxTest::Mapped("libasound.so"));
    SxMixer::MixerSystem& mixers = SxMixer::Mixers();
    EXPECT_FALSE(SxTest::Mapped("libasound.so")) << "made, not yet asked";
    (void)mixers.Cards();
    EXPECT_TRUE(SxTest::Mapped("libasound.so"));
    EXPECT_FALSE(SxTest::Mapped("libportaudio.so"));
    EXPECT_FALSE(SxTest::Mapped("libjack.so"));
}
