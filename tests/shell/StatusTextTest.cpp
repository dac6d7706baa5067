// The status panels' texts: positions in every unit, the selection with its length, the zoom in its three kinds
// and the channel and format panels, against values worked out by hand.
#include "shell/StatusText.h"
#include "engine/AudioEditor.h"
#include "formats/Wave.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds sounds that hold only a channel count and a rate, hands them to the status text functions
// and compares the strings with fixed expectations. Positions and zooms run through parameterised
// tables, so a new case is one more row, while the format, selection and channel texts have tests
// of their own. No sound gets any audio data: a position in bytes or seconds follows from the
// rate, the channels and, once set, the format.
std::unique_ptr<AudioEditor> Sound(int channels, int rate)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(channels);
    sound->SetRate(rate);
    return sound;
}

// One row of the table: a position in frames, the unit's number, whether a suffix is asked for,
// and the exact text expected.
struct PositionCase {
    int64_t frames;
    int unit;
    bool suffix;
    const char* text;
};

class Position : public testing::TestWithParam<PositionCase> {};

// A stereo 44.1 kHz sound without a format: 176400 bytes per second.
TEST_P(Position, ReadsInEveryUnit)
{
    const PositionCase c = GetParam();
    auto sound = Sound(2, 44100);
    EXPECT_EQ(FormatPosition(c.frames, c.unit, *sound, c.suffix), c.text);
}

// After the point, units 1 to 4 count frames within the second: 66150 / 44100 = 1.5 s, and half of
// 24 is 12, hence 1.12/24. The numbers 9 and -1 name no unit and read as unit 0.
INSTANTIATE_TEST_SUITE_P(
    Units, Position,
    testing::Values(PositionCase{66150, 0, true, "1.500"},    // 1.5 s, milliseconds, never a suffix
                    PositionCase{66150, 1, false, "1.12/24"}, // 24 frames per second
                    PositionCase{52920, 2, false, "1.05/25"}, // 1.2 s
                    PositionCase{66150, 3, false, "1.15/30"}, PositionCase{52920, 4, false, "1.15/75"},
                    PositionCase{66150, 5, false, "1.500000"},
                    PositionCase{44100 * 3723, 0, false, "01:02:03.000"}, // hours when above 59 minutes
                    PositionCase{44100 * 90, 0, false, "1:30.000"}, PositionCase{66150, 6, true, "1.500 s"},
                    PositionCase{66150, 6, false, "1.500"}, PositionCase{44100, 7, true, "44,100 smp"},
                    PositionCase{1234567, 7, false, "1,234,567"}, PositionCase{44100, 8, true, "176,400 B"},
                    PositionCase{44100, 9, false, "1.000"}, PositionCase{44100, -1, false, "1.000"}));

TEST(StatusText, BytesComeFromTheFormatsBitRate)
{
    auto sound = Sound(1, 8000);
    Wave wave;
    Sap::FormatList* list = wave.CreateFormatList();
    ASSERT_GT(list->count, 0);
    // The clone is taken before the list is released, so the format stays usable afterwards and
    // the changes below don't touch the list's own entry.
    Sap::Format* format = list->Get(0)->Clone();
    list->Release();
    format->SetChannels(1);
    format->SetRate(8000);
    const int bitRate = format->GetBitRate();
    sound->SetFormat(format);
    // 8000 frames at 8000 Hz last one second, so the expected count is the bit rate over 8;
    // dividing by 8.0 keeps any fraction.
    EXPECT_EQ(FormatPosition(8000, 8, *sound, true),
              FormatPosition(8000, 8, 8000, bitRate / 8.0, true)); // one second of the format's bytes
    EXPECT_EQ(FormatText(*sound), std::string(format->GetTypeName()) + " " + format->GetDescription());
}

TEST(StatusText, SelectionShowsBothEndsAndItsLengthWithTheSuffix)
{
    auto sound = Sound(2, 44100);
    // The length is the end minus the start, 44100 - 0, with no extra frame for the end. Only the
    // length carries the suffix.
    EXPECT_EQ(FormatSelectionText(0, 44100, 7, *sound), "0 到 44,100 (44,100 smp)");
    EXPECT_EQ(FormatSelectionText(22050, 44100, 0, *sound), "0.500 到 1.000 (0.500)");
}

// The visible count is in frames and the width in pixels; the rate, which turns frames into
// seconds for kind 0, is 44100 in every case.
struct ZoomCase {
    int kind;
    int64_t visible;
    int width;
    const char* text;
};

class Zoom : public testing::TestWithParam<ZoomCase> {};

TEST_P(Zoom, ReadsInEachKind)
{
    const ZoomCase c = GetParam();
    EXPECT_EQ(FormatZoomText(c.kind, c.visible, c.width, 44100), c.text);
}

// Kind 1 reduces width to frames: 400 and 1000 share 200, giving 2 : 5. Kind 2 divides frames by
// pixels, 1000 / 400 = 2.5. Kind 0 is the visible time, 441000 / 44100 = 10 s, and the unknown
// kind 5 reads the same way.
INSTANTIATE_TEST_SUITE_P(Kinds, Zoom,
                         testing::Values(ZoomCase{1, 1000, 400, "2 : 5"}, ZoomCase{2, 1000, 400, "1 : 2.500"},
                                         ZoomCase{1, 441000, 600, "1 : 735"}, ZoomCase{1, 7, 3, "3 : 7"},
                                         ZoomCase{1, 0, 400, "400 : 0"},        // nothing visible: no factor
                                         ZoomCase{2, 400, 800, "1 : 0.500000"}, // below one frame per pixel
                                         ZoomCase{2, 441000, 200, "1 : 2205"},  // above 1000: no decimals
                                         ZoomCase{2, 44100, 200, "1 : 220.5"},  // above 100: one decimal
                                         ZoomCase{0, 441000, 600, "10.000"}, ZoomCase{0, 4410, 600, "0.100000"},
                                         ZoomCase{0, 44100 * 1200, 600, "20:00"}, ZoomCase{5, 44100, 600, "1.000"}));

TEST(StatusText, StoredChoicesOutOfRangeReadAsTheFirst)
{
    // 8 is the last position unit and 2 the last zoom kind tested as valid, so both pass through
    // unchanged.
    EXPECT_EQ(CheckedPositionUnit(9), 0);
    EXPECT_EQ(CheckedPositionUnit(8), 8);
    EXPECT_EQ(CheckedPositionUnit(-1), 0);
    EXPECT_EQ(CheckedZoomKind(5), 0);
    EXPECT_EQ(CheckedZoomKind(2), 2);
}

TEST(StatusText, ChannelsPanel)
{
    auto mono = Sound(1, 44100);
    EXPECT_EQ(ChannelsText(*mono), "单声");
    auto stereo = Sound(2, 44100);
    EXPECT_EQ(ChannelsText(*stereo), "立体声");
    // A selection of 1 names the left channel and 2 the right; the stereo text above depends on
    // none having been made yet.
    stereo->SetChannelSelection(1);
    EXPECT_EQ(ChannelsText(*stereo), "左声道");
    stereo->SetChannelSelection(2);
    EXPECT_EQ(ChannelsText(*stereo), "右声道");
    EXPECT_EQ(FormatText(*stereo), "");
}

} // namespace
