// The "Sound Blaster" type: Creative Voice files, a 26-byte header followed by typed blocks. Reading gathers the
// sound blocks of a file into one list of extents, so the decoder sees one stream; writing makes one sound block
// (the classic 8-bit block where it can say the rate, else the typed block) with continuation blocks past 7 MB.
#pragma once

#include "formats/AudioBase.h"
#include "formats/AudioRegister.h"
#include "formats/Codec.h"
#include "formats/FormatList.h"
#include "sdk/Sap.h"

#include <cstdint>
#include <vector>

class VocFormat : public Sap::Format {
public:
    // Encodings as the typed sound block names them.
    enum Encoding : int { Unknown = -1, Unsigned8 = 0, Signed16 = 4, ALaw = 6, MuLaw = 7 };

    VocFormat() = default;
    // Encoding, channels, rate and flags; the description starts empty.
    VocFormat(const VocFormat& other);
    VocFormat& operator=(const VocFormat& other);

    int SetChannels(int count) noexcept override; // 1 or 2
    // 1000..192000 Hz: the rates a file of the type can be read back with.
    int SetRate(int hz) noexcept override;
    int SetBitRate(int bitsPerSecond) noexcept override;
    uint32_t GetFlags() noexcept override { return flags; }
    int GetChannels() noexcept override { return channels; }
    int GetRate() noexcept override { return rate; }
    int GetBitRate() noexcept override;
    bool Equals(const Sap::Format* other) noexcept override;
    Sap::Format* Clone() noexcept override;
    const char* GetTypeName() noexcept override;
    const char* GetDescription() noexcept override;
    const char* GetExtension() noexcept override { return "voc"; }

    int encoding = Unsigned8;
    int channels = 1;
    char description[120] = {};
    int rate = 0;
    uint32_t flags = Sap::FormatAnyRate | Sap::FormatNo4GbCheck;
};

class VocFormatList : public OwnedFormatList<VocFormat> {
public:
    VocFormatList();
};

// The sound blocks of a file as one stream of bytes: extents (file position and size) read one after another.
class VocReader : public CodecSourceReader {
public:
    explicit VocReader(SourceRef source) : CodecSourceReader(std::move(source)) {}

    void Add(int64_t position, int64_t size);
    // Gives the extent that starts at `position` (the last one, if any starts there) a new size.
    void Extend(int64_t position, int64_t size);
    // Cuts the stream to its first `total` bytes.
    void Trim(int64_t total);
    int64_t Total() const noexcept { return starts.empty() ? 0 : starts.back(); }

    // Opens the file, at the start of the joined stream.
    void Open() override;
    // An offset of the joined stream; false past its end.
    bool Seek(int64_t offset) override;
    int Read(void* buffer, int bytes) override;
    // The one extent of a file with a single sound block; none for several.
    bool ContiguousRun(FileRun& run) const override;

private:
    struct Block {
        int64_t position;
        int64_t size;
    };
    std::vector<Block> blocks;
    std::vector<int64_t> starts{0}; // offset of each extent in the stream, and the total at the end
    size_t current = 0;
    int64_t within = 0;
};

// Writes the sound data, closing the current block and opening a continuation block (type 2) before it would grow
// past 0x700000 bytes; closing writes the terminator and the last block's size.
class VocWriter : public CodecFileWriter {
public:
    VocWriter(File* output, int64_t dataStart) : CodecFileWriter(output), blockStart(dataStart) {}
    void Write(const void* buffer, int bytes) override;
    void Close() override;

    static constexpr int64_t kMaxBlock = 0x700000;

private:
    // Writes the current block's size into its three size bytes; the file stays at `end`.
    void CloseBlock(int64_t end);
    int64_t blockStart; // where the current block's data begin
};

class Voc : public AudioBase {
public:
    Voc() = default;
    ~Voc() override;

    const char* GetName() noexcept override;
    uint32_t GetAbilities() noexcept override { return kAbilities; }
    int OpenWrite(const char* path, Sap::Format* format) noexcept override;
    Sap::FormatList* CreateFormatList() noexcept override;
    Sap::Format* GetFormat() noexcept override;

    static constexpr uint32_t kAbilities = 0xC0;
    static constexpr int kHeaderBytes = 26;

    VocFormat readFormat;
    VocFormat writeFormat;

private:
    struct Scan;
    // The format argument is ignored: the blocks describe the sound.
    int ReadHeader(const SourceRef& source, Sap::Format* format) override;
    // The blocks from `position` on. Bytes that form no block, or a block the file ends inside, make the file
    // damaged: before any sound it is refused; after sound the scan ends there, keeping the sound as far as its
    // blocks state it (a sound block the file ends inside, as far as the file holds it), and notes the question to
    // ask. Bytes that begin a block of a known type are that block. Only the bytes a writer leaves after a typed
    // block it states 8 bytes short are sound: exactly 8 before a terminator that ends the file. Fewer bytes that end
    // the file after a typed block ask the size question and are never sound.
    int ScanBlocks(SourceCursor& file, int64_t position, int64_t fileSize, VocReader& reader, Scan& scan);
    // The fields of a block of the type: what they say of the rate, encoding and channels joined into the scan.
    static int TakeFields(int type, const uint8_t* fields, Scan& scan);
    void WriteHeader();
};

// The registration: "Sound Blaster", 0xC0, "voc", the signature probe.
const AudioRegister* VocRegister();
