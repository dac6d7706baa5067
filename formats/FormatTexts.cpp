/*
 * Serves shared texts from one fixed table indexed by enum value, and builds the rate and channel
 * pieces of a description.
 */
#include "formats/FormatTexts.h"

#include <cstdio>

namespace {

// Entries stand in the order of FormatText; the assert below checks only their number, so a new
// text must go in at its enumerator's place.
constexpr const char* Table[] = {
    "内部文件大小错误，这个文件大概已被破坏。\n\n无论如何要打开它吗？",
    "文件包含错误的数据，它可能已被破坏，被删减，或不对齐。\n\n无论如何要打开它吗？",
    "波形文件不包含具体的数据并且采样数值不正确。\n\n无论如何要打开它吗？",
    "文件包含不一致的长度信息。\n\n这个长度还要用于此文件吗？",
    "文件包含的信息排列不正确。\n\n无论如何要打开它吗？",
    "Wave",
    "Apple",
    "Apple-C",
    "Amiga",
    "Sun",
    "Sound Blaster",
    "Raw",
    "MIDI 乐器采样",
    "Sample Vision",
    "Dialogic",
    "Numerical Text",
    "Sonatrix 临时文件",
    "Matlab",
    "MPEG Audio",
    "System",
    "Extended Audio",
    "µ-Law",
    "A-Law",
    "ISDN A-Law",
    "IEEE float",
    "PCM",
    "(obsolete) PCM",
    "ADPCM",
    "ASCII float",
    "ASCII integer",
    "Layer-3",
    "ACM",
    "LAME",
    "单声",
    "立体声",
    "signed",
    "unsigned",
    "little endian",
    "big endian",
    "比特率最小值超过最大值。",
    "立体声",
    "联合立体声",
    "双声道",
    "单声",
    "这些是样本声音文件的默认注释。",
};

static_assert(sizeof(Table) / sizeof(Table[0]) == static_cast<int>(FormatText::Count));

} // namespace

const char* GetFormatText(FormatText entry) noexcept
{
    const int index = static_cast<int>(entry);
    return index >= 0 && index < static_cast<int>(FormatText::Count) ? Table[index] : "";
}

std::string RatePart(int rate, int64_t bitsPerSecond)
{
    if (rate == 0)
        return {};
    char text[64];
    // A rate of 44100 with 1411999 bits gives "44100 Hz, 1411 kbps, "; the closing comma and blank
    // let the next piece follow directly.
    std::snprintf(text, sizeof text, "%d Hz, %lld kbps, ", rate, static_cast<long long>(bitsPerSecond / 1000));
    return text;
}

const char* ChannelWord(int channels) noexcept
{
    // Counts such as 0 or 6 also read as stereo.
    return GetFormatText(channels == 1 ? FormatText::Mono : FormatText::Stereo);
}
