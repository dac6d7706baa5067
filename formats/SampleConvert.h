// Conversions between the sample encodings files store and the interleaved 32-bit floats (nominal range -1..+1)
// that everything else works on. Every routine takes a plain buffer and a sample count (not a frame count), never
// fails and never allocates.
//
// Decoding routines read `count` stored samples at the start of the buffer and leave `count` floats in the same
// buffer, so the buffer must have room for `count` floats; their copying forms leave the floats in a second buffer.
// Encoding routines read `count` floats and leave `count` stored samples at the start of the same buffer (float ->
// double needs room for `count` doubles). Multi-byte samples are in the processor's order (least significant byte
// first); big-endian data goes through SwapByteOrder before decoding or after encoding.
#pragma once

#include <cstdint>

// Stored sample types that have no C++ type of their own.
struct pcm24 { // signed 24-bit, packed, least significant byte first
    uint8_t bytes[3];
};
struct pcm12 { // signed 12-bit in the low 12 bits of a 16-bit word
    uint16_t word;
};
struct pcmu12 { // unsigned 12-bit (0..4095) in the low 12 bits of a 16-bit word
    uint16_t word;
};
static_assert(sizeof(pcm24) == 3 && sizeof(pcm12) == 2 && sizeof(pcmu12) == 2);

// Decoding: the divisor is the largest positive stored value, so the most negative value lands slightly below -1.
void Int8ToFloat(void* buffer, int count);   // s / 127
void Uint8ToFloat(void* buffer, int count);  // (u - 128) / 127
void Int16ToFloat(void* buffer, int count);  // s / 32767
void Uint16ToFloat(void* buffer, int count); // (u - 32768) / 32767
void Pcm12ToFloat(void* buffer, int count);  // (word x 16, signed) / 32767
void Pcmu12ToFloat(void* buffer, int count); // ((word x 16) mod 65536 - 32768) / 32767
void Pcm24ToFloat(void* buffer, int count);  // s / 8388607
void Int32ToFloat(void* buffer, int count);  // s / 2147483647
void FloatToFloat(void* buffer, int count);  // nothing to do
void DoubleToFloat(void* buffer, int count); // rounded to single precision

// One signed 16-bit sample decoded, as Int16ToFloat decodes it. The decoding rises with the sample, so the
// extremes of stored samples decode to the extremes of the decoded ones.
float Int16SampleValue(int16_t s);

// The same decodings from `count` stored samples at `source` into `count` floats at `target`, a buffer of its own:
// one pass, the source untouched. Decoders convert this way from the bounce buffer their bytes were read into.
void Int8ToFloatCopy(const void* source, float* target, int count);
void Uint8ToFloatCopy(const void* source, float* target, int count);
void Int16ToFloatCopy(const void* source, float* target, int count);
void Uint16ToFloatCopy(const void* source, float* target, int count);
void Pcm12ToFloatCopy(const void* source, float* target, int count);
void Pcmu12ToFloatCopy(const void* source, float* target, int count);
void Pcm24ToFloatCopy(const void* source, float* target, int count);
void Int32ToFloatCopy(const void* source, float* target, int count);
void FloatToFloatCopy(const void* source, float* target, int count);
void DoubleToFloatCopy(const void* source, float* target, int count);
// Big-endian signed 16-bit samples (AIFF, Sun) the same way: swapped and converted in the one pass.
void Int16BeToFloatCopy(const void* source, float* target, int count);

// Encoding. The 8, 16 and 24-bit signed conversions clip: above 1.0 gives full scale, -1.0..1.0 is scaled and
// rounded to nearest (ties to even), below -1.0 (and NaN) gives -(full scale + 1). They also clear the pending
// floating-point exception flags, so device threads may call them.
void FloatToInt8(void* buffer, int count);
void FloatToUint8(void* buffer, int count);
void FloatToInt16(void* buffer, int count);
void FloatToUint16(void* buffer, int count);
void FloatToPcm12(void* buffer, int count);
void FloatToPcmu12(void* buffer, int count);
void FloatToPcm24(void* buffer, int count);
void FloatToInt32(void* buffer, int count);
void FloatToDouble(void* buffer, int count); // widening: the buffer needs room for count doubles
// Big-endian signed 16-bit samples (AIFF, Sun): FloatToInt16 and the swap in the one pass.
void FloatToInt16Be(void* buffer, int count);

// G.711 companding, one byte per sample.
void MuLawToFloat(void* buffer, int count);
void FloatToMuLaw(void* buffer, int count);
void ALawToFloat(void* buffer, int count);
void FloatToALaw(void* buffer, int count);
void IsdnALawToFloat(void* buffer, int count); // A-law with each byte's bit order reversed
void FloatToIsdnALaw(void* buffer, int count);

// Reverses the bytes of each of `count` samples `width` bytes wide; source and destination may be the same buffer.
void SwapByteOrder(const void* source, void* destination, int width, int count);
// Bit 0 becomes bit 7, bit 1 bit 6, and so on, for `count` bytes; may work in place.
void ReverseBits(const void* source, void* destination, int count);
// Subtract 128 from each byte / 32768 from each word (modulo); may work in place.
void SignedToUnsigned8(const void* source, void* destination, int count);
void SignedToUnsigned16(const void* source, void* destination, int count);

// a x b / c with a 64-bit product, the quotient truncated toward zero (0 when c is 0).
int MulDiv(int a, int b, int c);
// (2a x b / c + 1) >> 1 with a 64-bit product; a must lie within +-2^30 (0 when c is 0).
int MulDivRound(int a, int b, int c);
// Rounded to nearest, ties to even.
int RoundToInt(double x);
