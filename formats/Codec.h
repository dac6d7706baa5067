// The codec family of the built-in file types: byte sources and sinks restricted to a file's audio data, and the
// decoders and encoders that turn stored samples into interleaved floats and back. Every failure inside is a raised
// Serr::Exception (2 cannot open, 3/4 read/write errors, 5 seek refused, 9 rename refused, 12 a codec that makes no
// progress or misbehaves); AudioBase turns them into results.
#pragma once

#include "engine/File.h"
#include "formats/SampleConvert.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

// ---- byte sources and sinks ----

// A stretch of a file: `bytes` bytes from `offset` of the open file `source`.
struct FileRun {
    SourceRef source;
    int64_t offset = 0;
    int64_t bytes = 0;
};

// Abstract byte source; offsets are relative to the start of the audio data.
class CodecReader {
public:
    virtual void Open() = 0;
    virtual void Close() = 0;
    // False, without moving, when the offset lies outside the data (its end is inside).
    virtual bool Seek(int64_t offset) = 0;
    // Bytes read, 0 at the end of the data.
    virtual int Read(void* buffer, int bytes) = 0;
    virtual void Rename(const char* oldPath, const char* newPath) = 0;
    // Where the bytes this reader delivers lie when they are one unbroken run of its open file, byte n of the data
    // at `run.offset` + n: a reader of many frames may then read them there itself. False for every other reader
    // (data gathered from several places or rearranged on the way) and while nothing is open.
    virtual bool ContiguousRun(FileRun&) const { return false; }
    virtual ~CodecReader() = default;
};

// A reader of a file that the type already holds open (shared with it) or that, given by name, is opened when the
// reader opens. Every read names its position in the file, so the type's header reader and this reader share one
// open file without disturbing each other.
class CodecSourceReader : public CodecReader {
public:
    explicit CodecSourceReader(SourceRef source);
    explicit CodecSourceReader(const char* path);

    // Opens the named file when no open file was given (status 2 when that fails).
    void Open() override;
    // Lets the file go; a reader made by name opens it again on the next Open.
    void Close() override;
    // Moves the file (status 9 when refused, or when a file of the new name exists); the open file reads on.
    void Rename(const char* oldPath, const char* newPath) override;

    const SourceRef& Source() const { return source; } // null while closed

protected:
    SourceRef source; // null while closed
    std::string path;
};

// The audio data of a file as one run: `length` bytes from `offset` (a length of 0 means up to the end of the
// file). Reading and seeking are fixed here, so that the run this reader claims is always the bytes it delivers.
class CodecFileReader : public CodecSourceReader {
public:
    CodecFileReader(SourceRef source, int64_t dataOffset, int64_t dataLength);
    CodecFileReader(const char* path, int64_t dataOffset, int64_t dataLength);

    void Open() override;
    bool Seek(int64_t offset) final;
    // Status 3 when the system fails, or when the file ends inside the data it held when it was opened (another
    // program cut it short).
    int Read(void* buffer, int bytes) final;
    bool ContiguousRun(FileRun& run) const final;

    int64_t DataOffset() const { return offset; }
    int64_t DataLength() const { return length; }
    int64_t Position() const { return position; } // absolute file position

private:
    int64_t position; // absolute
    int64_t length;   // bytes of audio data
    int64_t offset;   // where the audio data starts in the file
};

// A reader over `bytes` of audio data at `offset` of the open file, both cut to what the file holds. Data that lies
// wholly beyond the end (or none at all) reads as nothing, never as the file's tail, which a length of 0 would mean.
std::unique_ptr<CodecFileReader> MakeDataReader(const SourceRef& source, int64_t offset, int64_t bytes);

// Abstract byte sink.
class CodecWriter {
public:
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Write(const void* buffer, int bytes) = 0;
    virtual ~CodecWriter() = default;
};

// Writes through the file the file object opened for writing (not owned); status 4 on failure.
class CodecFileWriter : public CodecWriter {
public:
    explicit CodecFileWriter(File* output) : file(output) {}
    void Open() override {}
    void Close() override {}
    void Write(const void* buffer, int bytes) override;

protected:
    File* file;
};

// ---- codec bases ----

// Two work buffers of `bufferSize` bytes (none for 0), allocated once so that reading and writing allocate
// nothing per block. A channel count outside 1..64 raises status 20.
class AudioCodec {
public:
    AudioCodec(int channels, int bufferSize);
    AudioCodec(const AudioCodec&) = delete;
    AudioCodec& operator=(const AudioCodec&) = delete;
    virtual ~AudioCodec() = default;

    int Channels() const { return channels; }

protected:
    std::unique_ptr<uint8_t[]> bufferA;
    std::unique_ptr<uint8_t[]> bufferB;
    int channels;
    int bufferSize;
};

class AudioDecoder : public AudioCodec {
public:
    // Owns the reader, also when construction fails.
    AudioDecoder(CodecReader* reader, int channels, int bufferSize);

    virtual void Open();
    virtual void Close();
    // Frames delivered into `buffer` (interleaved floats), at most `frames`; 0 at the end.
    virtual int Read(float* buffer, int frames) = 0;
    // Raises status 5 when the reader refuses the position.
    virtual void Seek(int64_t frame) = 0;
    virtual void Rename(const char* oldPath, const char* newPath);
    // Where the frames lie in the file when they are plain 16-bit samples read from it as they are; false else.
    virtual bool Pcm16FramesOf(Pcm16Frames&) const { return false; }

protected:
    // Reads until `bytes` arrived or the reader delivers no more; the bytes that arrived.
    int64_t ReadFully(void* buffer, int64_t bytes);
    // Positions the reader at `byte`; status 5 when it refuses.
    void SeekReader(int64_t byte);
    // The byte where `frame` starts when every frame takes `frameBytes`; status 5 for a negative frame or one
    // beyond any file.
    // The most frames one call handles, so that its sample count fits an int.
    int MaxFrames() const { return 0x7FFFFFFF / channels; }
    static int64_t FrameByte(int64_t frame, int64_t frameBytes);

    std::unique_ptr<CodecReader> reader;
};

class AudioEncoder : public AudioCodec {
public:
    // Owns the writer, also when construction fails.
    AudioEncoder(CodecWriter* writer, int channels, int bufferSize);

    virtual void Open();
    // Base: closes the writer. A sequential encoder only flushes.
    virtual void Close();
    // Frames taken.
    virtual int Write(const float* buffer, int frames) = 0;

protected:
    void WriteBytes(const void* buffer, int64_t bytes);

    std::unique_ptr<CodecWriter> writer;
};

// ---- plain sample types ----

// The conversions of one stored sample type.
template <class T> struct SampleCodec;
template <> struct SampleCodec<char> {
    static void Decode(void* b, int n) { Int8ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Int8ToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToInt8(b, n); }
};
template <> struct SampleCodec<unsigned char> {
    static void Decode(void* b, int n) { Uint8ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Uint8ToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToUint8(b, n); }
};
template <> struct SampleCodec<short> {
    static void Decode(void* b, int n) { Int16ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Int16ToFloatCopy(from, to, n); }
    static void DecodeSwappedTo(const void* from, float* to, int n) { Int16BeToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToInt16(b, n); }
    static void EncodeSwapped(void* b, int n) { FloatToInt16Be(b, n); }
};
template <> struct SampleCodec<unsigned short> {
    static void Decode(void* b, int n) { Uint16ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Uint16ToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToUint16(b, n); }
};
template <> struct SampleCodec<pcm12> {
    static void Decode(void* b, int n) { Pcm12ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Pcm12ToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToPcm12(b, n); }
};
template <> struct SampleCodec<pcmu12> {
    static void Decode(void* b, int n) { Pcmu12ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Pcmu12ToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToPcmu12(b, n); }
};
template <> struct SampleCodec<pcm24> {
    static void Decode(void* b, int n) { Pcm24ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Pcm24ToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToPcm24(b, n); }
};
template <> struct SampleCodec<int> {
    static void Decode(void* b, int n) { Int32ToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { Int32ToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToInt32(b, n); }
};
template <> struct SampleCodec<float> {
    static void Decode(void* b, int n) { FloatToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { FloatToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToFloat(b, n); }
};
template <> struct SampleCodec<double> {
    static void Decode(void* b, int n) { DoubleToFloat(b, n); }
    static void DecodeTo(const void* from, float* to, int n) { DoubleToFloatCopy(from, to, n); }
    static void Encode(void* b, int n) { FloatToDouble(b, n); }
};

constexpr int CodecBufferBytes = 32768;
// What a decoder reads at once: large enough that the system's call costs little beside its copy, small enough that
// the bytes are still in the processor's cache when they are converted.
constexpr int DecoderBounceBytes = 524288;

// Stored samples of type T, read through the system a bounce buffer (B) at a time and converted from there into
// the caller's buffer in one pass. Reading through the system rather than through a map of the file: a map's first
// touch of each page costs far more than the copy on virtual machines, and nearly every read of a sound (its first
// display, a save, an effect) is the first touch of what it reads.
template <class T> class BasicDecoder : public AudioDecoder {
public:
    BasicDecoder(CodecReader* reader, int channels) : AudioDecoder(reader, channels, DecoderBounceBytes) {}

    int Read(float* buffer, int frames) override
    {
        if (frames <= 0)
            return 0;
        if (frames > MaxFrames())
            frames = MaxFrames();
        // Whole frames per pass, so a pass never splits one.
        const int perPass = bufferSize / static_cast<int>(sizeof(T)) / channels * channels;
        const int64_t wanted = int64_t{frames} * channels;
        int64_t done = 0;
        while (done < wanted) {
            const int ask = static_cast<int>(wanted - done < perPass ? wanted - done : perPass);
            const int64_t got = ReadFully(bufferB.get(), int64_t{ask} * int64_t{sizeof(T)});
            const int samples = static_cast<int>(got / int64_t{sizeof(T)}) / channels * channels;
            ConvertFrom(bufferB.get(), buffer + done, samples);
            done += samples;
            if (samples < ask)
                break;
        }
        return static_cast<int>(done / channels);
    }

    void Seek(int64_t frame) override { SeekReader(FrameByte(frame, int64_t{channels} * int64_t{sizeof(T)})); }

    // Plain 16-bit samples are where the reader's run is, when it has one.
    bool Pcm16FramesOf(Pcm16Frames& where) const override
    {
        if constexpr (std::is_same_v<T, short>) {
            FileRun run;
            if (!reader->ContiguousRun(run))
                return false;
            where = {std::move(run.source), run.offset, run.bytes, channels};
            return true;
        }
        return false;
    }

protected:
    // The conversion step: `count` stored samples at `source` become floats in `target`. Types wider than a float
    // may use buffer A on the way.
    virtual void ConvertFrom(const uint8_t* source, float* target, int count)
    {
        SampleCodec<T>::DecodeTo(source, target, count);
    }
};

template <class T> class BasicSwapDecoder : public BasicDecoder<T> {
public:
    using BasicDecoder<T>::BasicDecoder;

    // Stored in the other byte order: never plain.
    bool Pcm16FramesOf(Pcm16Frames&) const override { return false; }

protected:
    void ConvertFrom(const uint8_t* source, float* target, int count) override
    {
        if constexpr (requires { SampleCodec<T>::DecodeSwappedTo(source, target, count); }) {
            // One pass where the type has a swapping conversion of its own.
            SampleCodec<T>::DecodeSwappedTo(source, target, count);
        } else if constexpr (sizeof(T) <= sizeof(float)) {
            SwapByteOrder(source, target, sizeof(T), count);
            SampleCodec<T>::Decode(target, count);
        } else {
            // Wider than their floats: swapped in buffer A, a buffer's worth at a time.
            const int perPass = this->bufferSize / static_cast<int>(sizeof(T));
            for (int done = 0; done < count;) {
                const int n = count - done < perPass ? count - done : perPass;
                SwapByteOrder(source + static_cast<size_t>(done) * sizeof(T), this->bufferA.get(), sizeof(T), n);
                SampleCodec<T>::Decode(this->bufferA.get(), n);
                std::memcpy(target + done, this->bufferA.get(), static_cast<size_t>(n) * sizeof(float));
                done += n;
            }
        }
    }
};

template <class T> class BasicEncoder : public AudioEncoder {
public:
    BasicEncoder(CodecWriter* writer, int channels) : AudioEncoder(writer, channels, CodecBufferBytes) {}

    int Write(const float* buffer, int frames) override
    {
        if (frames <= 0)
            return 0;
        constexpr int widest = sizeof(T) > sizeof(float) ? sizeof(T) : sizeof(float);
        const int perPass = bufferSize / widest / channels * channels;
        const int64_t total = int64_t{frames} * channels;
        for (int64_t done = 0; done < total;) {
            const int samples = static_cast<int>(total - done < perPass ? total - done : perPass);
            std::memcpy(bufferA.get(), buffer + done, static_cast<size_t>(samples) * sizeof(float));
            Convert(bufferA.get(), samples);
            WriteBytes(bufferA.get(), int64_t{samples} * int64_t{sizeof(T)});
            done += samples;
        }
        return frames;
    }

protected:
    // The conversion step: `count` floats at the start of `buffer` become stored samples.
    virtual void Convert(void* buffer, int count) { SampleCodec<T>::Encode(buffer, count); }
};

template <class T> class BasicSwapEncoder : public BasicEncoder<T> {
public:
    using BasicEncoder<T>::BasicEncoder;

protected:
    void Convert(void* buffer, int count) override
    {
        if constexpr (requires { SampleCodec<T>::EncodeSwapped(buffer, count); }) {
            // One pass where the type has a swapping conversion of its own.
            SampleCodec<T>::EncodeSwapped(buffer, count);
        } else {
            SampleCodec<T>::Encode(buffer, count);
            SwapByteOrder(buffer, buffer, sizeof(T), count);
        }
    }
};

// One-byte samples converted by a function given at construction (the G.711 expansions and compressions).
using SampleFunction = void (*)(void* buffer, int count);

template <class T> class BasicDecoderFn;
template <> class BasicDecoderFn<unsigned char> : public BasicDecoder<unsigned char> {
public:
    BasicDecoderFn(CodecReader* reader, int channels, SampleFunction function)
        : BasicDecoder<unsigned char>(reader, channels), fn(function)
    {
    }

protected:
    void ConvertFrom(const uint8_t* source, float* target, int count) override
    {
        std::memcpy(target, source, static_cast<size_t>(count));
        fn(target, count);
    }
    SampleFunction fn;
};

template <class T> class BasicEncoderFn;
template <> class BasicEncoderFn<unsigned char> : public BasicEncoder<unsigned char> {
public:
    BasicEncoderFn(CodecWriter* writer, int channels, SampleFunction function)
        : BasicEncoder<unsigned char>(writer, channels), fn(function)
    {
    }

protected:
    void Convert(void* buffer, int count) override { fn(buffer, count); }
    SampleFunction fn;
};

class PassthroughEncoder : public AudioEncoder {
public:
    PassthroughEncoder(CodecWriter* writer, int channels) : AudioEncoder(writer, channels, 0) {}
    int Write(const float* buffer, int frames) override;
};

// ---- compressed data ----

// A compressed stream decoded step by step: encoded bytes collect in buffer B, decoded float frames in buffer A.
// `numerator / denominator` is the stored bits per frame (bits per second over frames per second) and only
// places seeks; `total` frames (0 = unknown) ends the stream exactly.
class SequentialDecoder : public AudioDecoder {
public:
    SequentialDecoder(CodecReader* reader, int channels, int numerator, int denominator, int64_t total = 0);

    void Open() override;
    int Read(float* buffer, int frames) override;
    void Seek(int64_t frame) override;

    int64_t Position() const { return position; }

protected:
    // The decoding step: decodes from the *inBytes bytes at `input` into at most *outBytes bytes (float frames) at
    // `output`, and answers the bytes it consumed and produced through the same counts. `last`: no more input will
    // follow. A step that neither consumes nor produces although it was given bytes raises status 12 in the caller.
    virtual void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) = 0;

    int waiting = 0;       // decoded bytes waiting in buffer A
    int waitingOffset = 0; // where they start
    int held = 0;          // encoded bytes held in buffer B
    int numerator;
    int denominator;
    int64_t position = 0;
    int64_t total;

private:
    int TakeWaiting(float* buffer, int frames);
    int idleSteps = 0; // steps in a row that produced output without consuming any input
};

// A compressed stream encoded step by step: float frames collect in buffer A, encoded bytes go out from buffer B.
class SequentialEncoder : public AudioEncoder {
public:
    SequentialEncoder(CodecWriter* writer, int channels);

    void Open() override;
    // Flushes what is held; the writer stays open.
    void Close() override;
    int Write(const float* buffer, int frames) override;

protected:
    // The encoding step, with the counts of SequentialDecoder::Decode; `last` while flushing.
    virtual void Encode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) = 0;

    int heldBytes = 0; // float bytes held in buffer A

private:
    // One step over what buffer A holds; the bytes it consumed.
    int Step(bool last, int* produced);
};

// Fixed-size encoded blocks, each giving `framesPerBlock` frames; read by seeking to the blocks that hold the
// wanted frames. The decoding step has the counts of SequentialDecoder::Decode.
class BlockDecoder : public AudioDecoder {
public:
    BlockDecoder(CodecReader* reader, int channels, int bufferSize, int framesPerBlock, int bytesPerBlock);

    int Read(float* buffer, int frames) override;
    void Seek(int64_t frame) override { position = frame; }

    int64_t Position() const { return position; }

protected:
    virtual void Decode(const uint8_t* input, uint8_t* output, int* inBytes, int* outBytes, bool last) = 0;

    int framesPerBlock;
    int bytesPerBlock;
    int64_t position = 0;
};
