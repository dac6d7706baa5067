// The texts the built-in file types share: questions to the user, type names, encoding and attribute
// words. One indexed table, reached by meaning.
#pragma once

#include <cstdint>
#include <string>

enum class FormatText : int {
    DamagedSizeQuestion,
    BadDataQuestion,
    NoDataQuestion,
    LengthQuestion,
    OrderQuestion,
    // type names
    TypeWave,
    TypeApple,
    TypeAppleC,
    TypeAmiga,
    TypeSun,
    TypeSoundBlaster,
    TypeRaw,
    TypeMidiSample,
    TypeSampleVision,
    TypeDialogic,
    TypeNumericalText,
    TypeTemporary,
    TypeMatlab,
    TypeMpegAudio,
    TypeSystem,
    TypeExtendedAudio,
    // encoding words
    MuLaw,
    ALaw,
    IsdnALaw,
    IeeeFloat,
    Pcm,
    ObsoletePcm,
    Adpcm,
    AsciiFloat,
    AsciiInteger,
    Layer3,
    Acm,
    Lame,
    // attribute words
    Mono,
    Stereo,
    Signed,
    Unsigned,
    LittleEndian,
    BigEndian,
    // MP3 texts
    BitRateRangeError,
    ModeStereo,
    ModeJointStereo,
    ModeDualChannel,
    ModeMono,
    // the comment a new Sample Vision file carries
    SmpDefaultComment,
    Count
};

// The UTF-8 text of an entry; never null (an entry outside the table reads as an empty text).
const char* GetFormatText(FormatText entry) noexcept;

// The pieces the formats' descriptions share: "%d Hz, %d kbps, " of a rate and a bit rate in bits per second (kbps
// by integer division), empty for a rate of 0; and the mono word for one channel, else the stereo word.
std::string RatePart(int rate, int64_t bitsPerSecond);
const char* ChannelWord(int channels) noexcept;
