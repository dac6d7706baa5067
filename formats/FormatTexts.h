// The texts the built-in file types share: questions to the user, type names, encoding and attribute
// words. One indexed table, reached by meaning.
#pragma once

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
    Count
};

// The UTF-8 text of an entry; never null (an entry outside the table reads as an empty text).
const char* GetFormatText(FormatText entry) noexcept;
