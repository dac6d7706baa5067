// The "Matlab" type: MATLAB level-4 matrix files, a sequence of matrices each with a 20-byte header, a name and its
// elements column by column. The sound is the matrix named "wavedata" (or the first numeric matrix that can be
// sound), its rate a 1 x 1 matrix named "samplingrate" (or "samplerate", as other tools name it).
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/FormatList.h"
#include "formats/Raw.h"

#include <cstdint>
#include <string>

class MatFormat : public RawFormat {
public:
    // 32-bit float, little-endian, mono, any rate.
    MatFormat();
    explicit MatFormat(const RawFormat& other) : RawFormat(other) {}
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetExtension() noexcept override { return "mat"; }
};

// 16-bit PCM (unsigned and signed, both byte orders), 32-bit PCM, 32- and 64-bit float; each stereo then mono.
class MatFormatList : public OwnedFormatList<MatFormat> {
public:
    MatFormatList();
};

// One level-4 matrix header, in the byte order its first word names.
struct MatHeader {
    int32_t type = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t imaginary = 0;
    int32_t nameLength = 0;
    bool bigEndian = false;

    int Order() const noexcept { return type / 1000; }        // M: 0 little-endian, 1 big-endian
    int Reserved() const noexcept { return type / 100 % 10; } // O
    int Element() const noexcept { return type / 10 % 10; }   // P
    int Kind() const noexcept { return type % 10; }           // T: 0 numeric
    // Bytes of one element by P (8, 4, 4, 2, 2, 1), 0 for another digit.
    int ElementBytes() const noexcept;

    // From 20 stored bytes: swapped when the first word, read little-endian, is 9000 or more.
    static MatHeader Parse(const uint8_t* bytes) noexcept;
};

class Mat : public AudioBase {
public:
    Mat() = default;
    ~Mat() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    int CloseWrite() noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0xC0;

    MatFormat readFormat;
    MatFormat writeFormat;

private:
    struct Scan;
    // The format argument is ignored: the file describes itself.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    int ScanMatrices(SourceCursor& file, int64_t fileSize, Scan& scan);
    // Whether a matrix can be the sound: 0 with the layout taken into `scan`, else the status that says why not.
    int SoundTest(const MatHeader& header, int64_t dataPosition, Scan& scan);
    int RateTest(SourceCursor& file, const MatHeader& header, int64_t dataPosition, int64_t& rate);
    void FinishWriting();
};

// The registration: "Matlab", 0xC0, "mat", the level-4 header probe.
const AudioRegister* MatRegister();
