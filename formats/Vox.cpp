/*
 * Reads and writes headerless mono telephone sound as 4-bit Dialogic ADPCM, mu-law or A-law. Since
 * the bytes say nothing of themselves, opening a file for reading needs a format from the caller
 * that gives encoding, rate and data offset. ADPCM goes through a small predictor state that the
 * decoder and encoder each hold; the companded encodings use table-free per-sample functions in
 * the generic coders. Each ADPCM code depends on the codes before it, so both coders reset the
 * state on opening and must handle samples strictly in order.
 */
#include "formats/Vox.h"

#include "engine/Serr.h"
#include "formats/FormatTexts.h"
#include "formats/SampleConvert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// The Dialogic ADPCM step sizes and the index moves of the three magnitude bits of a code.
constexpr int kSteps[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
                            80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
                            408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the magnitude without the sign bit: small codes 0 to 3 move one step size down, large
// ones move 2 to 8 up, so the step follows the loudness of the signal.
constexpr int kIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// A decoded predictor as a sample: the 12-bit value stands for the 16-bit value predictor x 16, so a file decoded
// here and saved with 16 bits holds what other decoders give for it.
float PredictorToFloat(int predictor)
{
    // The range is slightly lopsided: 2047 gives 32752 / 32767, just under 1, while -2048 gives
    // -32768 / 32767, just below -1.
    return static_cast<float>(predictor * 16) / 32767.0f;
}

// A sample as the 16-bit value a 16-bit file would hold: the encoder quantises that value, as other encoders do.
int SampleToInt16(float sample)
{
    // FloatToInt16 leaves its result in the first two bytes of the float's own storage; memcpy
    // takes them out without reading a float through an integer pointer.
    float cell = sample; // converted in place
    FloatToInt16(&cell, 1);
    int16_t value = 0;
    std::memcpy(&value, &cell, sizeof value);
    return value;
}

// Callers must check this first, because their later branches treat whatever is neither ADPCM nor
// mu-law as A-law.
bool KnownVoxEncoding(int encoding)
{
    return encoding == VoxFormat::Adpcm || encoding == VoxFormat::MuLaw || encoding == VoxFormat::ALaw;
}

} // namespace

// ---- the coder ----

// The difference is (2 x magnitude + 1) / 8 of the step, rounded down once (not a sum of shifted parts, which loses
// up to three units a code and drifts from every other decoder).
int VoxState::Decode(int code) noexcept
{
    // The step is taken before the index moves, so a code is scaled by the step its predecessors
    // left. From a fresh state at step 16, code 5 gives 11 * 16 >> 3 = 22 and then moves the index
    // to 4.
    const int step = kSteps[index];
    int difference = ((code & 7) * 2 + 1) * step >> 3;
    if (code & 8)
        difference = -difference;
    index = std::clamp(index + kIndexMoves[code & 7], 0, 48);
    // Clamping to 12 bits is part of the shared state: encoder and decoder must saturate alike or
    // their predictors would part.
    predictor = std::clamp(predictor + difference, -2048, 2047);
    return predictor;
}

// The magnitude is how many quarter steps the difference spans (at most 7), measured at 16-bit precision.
int VoxState::Encode(int sample16) noexcept
{
    int difference = sample16 - predictor * 16;
    int code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    // Sample 320 against predictor 0 at step 16 gives 320 * 4 / 256 = 5, which decodes to 22, or
    // 352 at 16 bits.
    code |= std::min(7, difference * 4 / (kSteps[index] * 16));
    // Running the decoder on the chosen code keeps this state equal to the one a reader will have,
    // so quantising errors are corrected by the next code instead of adding up.
    Decode(code);
    return code;
}

void VoxDecoder::Open()
{
    SequentialDecoder::Open();
    state = VoxState();
}

// There is no way to jump into ADPCM, so this restarts the stream and decodes up to the frame,
// discarding the output. The cost grows with the distance from the start, even for a short step
// forward.
void VoxDecoder::Seek(int64_t frame)
{
    if (frame < 0)
        throw Serr::Exception(Serr::StatusCannotSeek);
    SequentialDecoder::Seek(0);
    // The rewound source and the fresh state belong together; old state on the first bytes would
    // decode them wrongly.
    state = VoxState();
    std::vector<float> discard(4096);
    while (position < frame) {
        const int n = static_cast<int>(std::min<int64_t>(frame - position, 4096));
        if (Read(discard.data(), n) == 0)
            throw Serr::Exception(Serr::StatusCannotSeek); // beyond the end of the stream
    }
}

void VoxDecoder::Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool)
{
    // Each input byte becomes two floats, 8 bytes of output, so the smaller of the two buffers
    // sets the count. The high four bits are the earlier sample.
    const int bytes = std::min(*inBytes, *outBytes / 8);
    auto* out = reinterpret_cast<float*>(output);
    for (int i = 0; i < bytes; ++i) {
        *out++ = PredictorToFloat(state.Decode(input[i] >> 4));
        *out++ = PredictorToFloat(state.Decode(input[i] & 15));
    }
    *inBytes = bytes;
    *outBytes = bytes * 8;
}

void VoxEncoder::Open()
{
    SequentialEncoder::Open();
    state = VoxState();
}

void VoxEncoder::Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last)
{
    const auto* in = reinterpret_cast<const float*>(input);
    const int samples = *inBytes / 4;
    // Only whole pairs are coded here. An odd sample is left unconsumed, as the returned byte
    // count tells the caller, unless this is the last call.
    const int pairs = std::min(samples / 2, *outBytes);
    for (int i = 0; i < pairs; ++i) {
        // The high code needs its own statement: both calls change the state, and the operands of
        // | have no fixed order of evaluation.
        const int high = state.Encode(SampleToInt16(in[2 * i]));
        output[i] = static_cast<uint8_t>(high << 4 | state.Encode(SampleToInt16(in[2 * i + 1])));
    }
    int taken = pairs * 2;
    int produced = pairs;
    // A final odd sample is coded twice to fill its byte. Five samples make two pairs, then a
    // third byte from the fifth, so the file decodes to six samples.
    if (last && taken == samples - 1 && produced < *outBytes) {
        const int high = state.Encode(SampleToInt16(in[taken]));
        output[produced++] = static_cast<uint8_t>(high << 4 | state.Encode(SampleToInt16(in[taken])));
        ++taken;
    }
    *inBytes = taken * 4;
    *outBytes = produced;
}

// ---- VoxFormat ----

VoxFormat::VoxFormat(const VoxFormat& other)
    : Sap::Format(), encoding(other.encoding), rate(other.rate), flags(other.flags), dataOffset(other.dataOffset)
{
}

VoxFormat& VoxFormat::operator=(const VoxFormat& other)
{
    if (this != &other) {
        encoding = other.encoding;
        rate = other.rate;
        flags = other.flags;
        dataOffset = other.dataOffset;
        // The text was built from the old values; GetDescription makes it anew.
        description[0] = '\0';
    }
    return *this;
}

int VoxFormat::SetChannels(int count) noexcept
{
    return count == 1 ? Serr::StatusOk : Serr::StatusNotSupported;
}

// Accepts 1 to 192000 Hz; a refused value leaves the rate as it was. The list's any-rate entries
// get their 0 by direct assignment, since this would reject it.
int VoxFormat::SetRate(int hz) noexcept
{
    if (hz < 1 || hz > 192000)
        return Serr::StatusNotSupported;
    rate = hz;
    return Serr::StatusOk;
}

int VoxFormat::SetBitRate(int) noexcept
{
    return Serr::StatusNotSupported;
}

int VoxFormat::GetBitRate() noexcept
{
    // Widened to 64 bits so the product cannot overflow before the clamp. At 8000 Hz, ADPCM gives
    // 32000 and the companded encodings 64000.
    const int64_t bps = int64_t{rate} * (encoding == Adpcm ? 4 : 8);
    return static_cast<int>(std::clamp<int64_t>(bps, 0, std::numeric_limits<int>::max()));
}

// The encoding must match exactly, but the rates may differ if either side accepts any rate. The
// data offset plays no part, and a null or foreign format compares unequal.
bool VoxFormat::Equals(const Sap::Format* other) noexcept
{
    auto* them = dynamic_cast<const VoxFormat*>(other);
    if (them == nullptr || std::strcmp(const_cast<VoxFormat*>(them)->GetTypeName(), GetTypeName()) != 0 ||
        encoding != them->encoding)
        return false;
    return rate == them->rate || (flags & Sap::FormatAnyRate) || (them->flags & Sap::FormatAnyRate);
}

Sap::Format* VoxFormat::Clone() noexcept
{
    return new (std::nothrow) VoxFormat(*this);
}

const char* VoxFormat::GetTypeName() noexcept
{
    return GetFormatText(FormatText::TypeDialogic);
}

// The text is rebuilt in the object's own buffer on each call, so an earlier returned pointer
// shows the new text.
const char* VoxFormat::GetDescription() noexcept
{
    const std::string ratePart = RatePart(rate, GetBitRate());
    if (encoding == Adpcm)
        std::snprintf(description, sizeof description, "%s 4 bit, %s%s", GetFormatText(FormatText::Adpcm),
                      ratePart.c_str(), GetFormatText(FormatText::Mono));
    else
        std::snprintf(description, sizeof description, "%s %s%s",
                      GetFormatText(encoding == ALaw ? FormatText::ALaw : FormatText::MuLaw), ratePart.c_str(),
                      GetFormatText(FormatText::Mono));
    return description;
}

VoxFormatList::VoxFormatList()
{
    for (int encoding : {VoxFormat::Adpcm, VoxFormat::MuLaw, VoxFormat::ALaw}) {
        const uint32_t whole = encoding == VoxFormat::Adpcm ? uint32_t{Sap::FormatDecodeWhole} : 0u;
        // Rate 0 stands for any rate and gets the matching flag; of the nine entries only ADPCM at
        // 8000 Hz is the default.
        for (int rate : {0, 6000, 8000}) {
            VoxFormat f;
            f.encoding = encoding;
            f.rate = rate;
            f.flags = whole | (rate == 0 ? uint32_t{Sap::FormatAnyRate} : 0u) |
                      (rate == 8000 && encoding == VoxFormat::Adpcm ? uint32_t{Sap::FormatDefault} : 0u);
            Append(f);
        }
    }
}

// ---- Vox ----

Vox::~Vox()
{
    Vox::CloseRead();
    Vox::CloseWrite();
}

const char* Vox::GetName() noexcept
{
    return GetFormatText(FormatText::TypeDialogic);
}

int Vox::ReadHeader(const SourceRef& source, Sap::Format* format)
{
    auto* vox = dynamic_cast<VoxFormat*>(format);
    // An any-rate entry still at rate 0 is refused, as nothing in the file could supply the rate.
    // These checks come before CloseRead, so a refused format leaves an open file alone.
    if (vox == nullptr || std::strcmp(vox->GetTypeName(), GetName()) != 0 || vox->rate == 0 ||
        !KnownVoxEncoding(vox->encoding))
        return Serr::StatusFormatNotSupported;
    CloseRead();
    readFormat = *vox;
    // The rate is now definite; with the flag left on, Equals would match this format with every
    // rate.
    readFormat.flags &= ~uint32_t{Sap::FormatAnyRate};
    const int64_t size = source->Size();
    if (size == 0)
        return Serr::StatusNoAudio;
    std::unique_ptr<CodecFileReader> reader =
        MakeDataReader(source, readFormat.dataOffset, size - readFormat.dataOffset);
    std::unique_ptr<AudioDecoder> fresh;
    if (readFormat.encoding == VoxFormat::Adpcm)
        fresh = std::make_unique<VoxDecoder>(reader.release());
    else
        fresh = std::make_unique<BasicDecoderFn<unsigned char>>(
            reader.release(), 1, readFormat.encoding == VoxFormat::MuLaw ? MuLawToFloat : ALawToFloat);
    StartDecoder(std::move(fresh), readFormat.encoding == VoxFormat::Adpcm ? 2 * size : size);
    return Serr::StatusOk;
}

int Vox::OpenWrite(const char* path, Sap::Format* format) noexcept
{
    if (encoder)
        return Serr::StatusNotAvailable;
    auto* vox = dynamic_cast<VoxFormat*>(format);
    if (vox == nullptr || path == nullptr || std::strcmp(vox->GetTypeName(), GetName()) != 0 || vox->rate <= 0 ||
        !KnownVoxEncoding(vox->encoding))
        return Serr::StatusFormatNotSupported;
    // The lambda's order matters: the encoding is read from writeFormat, and the output is created
    // before an encoder starts on the writer that points to it.
    return StartingWrite([&] {
        writeFormat = *vox;
        CreateOutput(path);
        auto writer = std::make_unique<CodecFileWriter>(&output);
        if (writeFormat.encoding == VoxFormat::Adpcm)
            StartEncoder(std::make_unique<VoxEncoder>(writer.release()));
        else
            StartEncoder(std::make_unique<BasicEncoderFn<unsigned char>>(
                writer.release(), 1, writeFormat.encoding == VoxFormat::MuLaw ? FloatToMuLaw : FloatToALaw));
    });
}

Sap::FormatList* Vox::CreateFormatList() noexcept
{
    // The function is noexcept, so a failure while the list is being filled must end here as null.
    try {
        return new VoxFormatList();
    } catch (...) {
        return nullptr;
    }
}

// Gives a new object either way: a copy of the format being read, or a default one when nothing is
// open. Null means memory ran out.
Sap::Format* Vox::GetFormat() noexcept
{
    if (decoder)
        return readFormat.Clone();
    return new (std::nothrow) VoxFormat();
}

namespace {

Sap::AudioFile* MakeVox()
{
    return new Vox();
}

} // namespace

const AudioRegister* VoxRegister()
{
    // Built on the first call, so the type name is looked up then, and kept for the life of the
    // program. The null entry means no signature probe, as raw data carries no signature.
    static const AudioRegister record = {GetFormatText(FormatText::TypeDialogic), Vox::kAbilities, "vox", nullptr,
                                         MakeVox};
    return &record;
}
