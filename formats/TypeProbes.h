// The header tests of the built-in types that recognise a file by its first bytes alone. Each has the shape of
// AudioProbe (path, first bytes, how many were read, lower-case extension with its dot or empty) and reads only
// the bytes it was given, so it is safe on any input.
#pragma once

#include <cstdint>

// At least 36 bytes, "RIFF" at 0 and "WAVE" at 8, and the extension is not ".mp2".
bool ProbeWave(const char* path, const uint8_t* bytes, int count, const char* extension);
// At least 38 bytes, "FORM" at 0 and "AIFF", "AIFC" or "8SVX" at 8 (the test of all three IFF-based types).
bool ProbeApple(const char* path, const uint8_t* bytes, int count, const char* extension);
// More than 96 bytes, "XACFF100" at 0, "FORMAT  " at 16 and the 64-bit little-endian value 40 at 24.
bool ProbeExtendedAudio(const char* path, const uint8_t* bytes, int count, const char* extension);
// At least 25 bytes and ".snd" or "dns." at 0.
bool ProbeSun(const char* path, const uint8_t* bytes, int count, const char* extension);
// At least 27 bytes and the 20-byte signature "Creative Voice File" + 0x1A at 0.
bool ProbeSoundBlaster(const char* path, const uint8_t* bytes, int count, const char* extension);
// More than 20 bytes; bytes 0, 1, 3 and 20 are 0xF0, 0x7E, 0x01 and 0xF7.
bool ProbeMidiSample(const char* path, const uint8_t* bytes, int count, const char* extension);
// At least 117 bytes and "SOUND SAMPLE DATA " at 0.
bool ProbeSampleVision(const char* path, const uint8_t* bytes, int count, const char* extension);
// Extension ".mat", more than 20 bytes, and a first level-4 matrix header (byte-swapped when its first word read
// little-endian is 9000 or more) with a name length of 0..100 and an element type digit of 0..4.
bool ProbeMatlab(const char* path, const uint8_t* bytes, int count, const char* extension);
// At least 80 bytes whose first 79 scan as "[ASCII %uHz, Channels: %u, Samples: %u, Flags: %u]" to all four
// numbers and contain "]".
bool ProbeNumericalText(const char* path, const uint8_t* bytes, int count, const char* extension);
// Extension ".tmp", at least 13 bytes, "SXTM" at 0, a rate of at most 200000 at 4, at most 2 channels at 8 and the
// reserved word at 10 zero.
bool ProbeTemporary(const char* path, const uint8_t* bytes, int count, const char* extension);

// How many of the four numbers of a numerical-text header line scan from the text (at most `length` bytes, ending
// early at a NUL), with the rules of the C library's formatted scan: a blank of the pattern matches any run of
// white space, a number may follow white space and a sign, every other character must match itself.
int ScanNumericalTextHeader(const char* text, int length, unsigned values[4]);
