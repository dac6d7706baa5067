// The system's media decoding: the primary audio stream of any file libavformat opens (audio and video containers,
// every decoder libavcodec has), delivered as interleaved PCM in the sample kind the caller negotiates (32-bit
// float, or integers of 8, 16, 24 or 32 bits) with at most two channels: more are mixed down to stereo. Integer
// PCM in the kind the stream decodes to (NativeKind) passes through unchanged, so integer sources stay bit-exact.
// Only the bytes of the one file are read: through the caller's own open file (a MediaSource), or through the
// file opened here once by name; the container is recognised with confidence or by its own extension, or not at
// all.
//
// Decoding runs in the calling thread as buffers are asked for: there is no background thread and no completion
// event to wait on. One object is used by one thread at a time. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace SxMedia {

// How an open failed.
enum class OpenResult {
    Ok,
    NoFile,       // the name leads to no readable file
    NotMedia,     // no container recognised with enough confidence, or no audio stream, or no decoder for it
    NoPcmFormat,  // none of the PCM kinds offered can be delivered
    CannotDecode, // the decoder would not start
};

// Sample kinds of the PCM side: 32-bit float, 16-bit signed, 8-bit unsigned, 24-bit signed packed in three bytes
// and 32-bit signed, integers least significant byte first.
enum class PcmKind { Float32, Int16, UInt8, Int24, Int32 };

// What NextBuffer answers when the file cannot be read on (its container is damaged or the read fails), and when
// the stream's decoder fails.
inline constexpr int kFileFailed = -1;
inline constexpr int kDecoderFailed = -2;

// The lowest probe score (of libavformat's 0..100) a container must reach to be opened, unless the file's extension
// is one the container registers. Every real media file reaches it (a raw MPEG audio, AC-3 or AAC stream scores 51,
// other containers 100), while headerless data that a weak guess takes for a stream scores below it.
inline constexpr int kMinimumProbeScore = 50;

// The bytes of a media file as the decoder reads them, from a file the caller holds open. Called from the thread
// that uses the decoder.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    // The file's name: its extension helps to recognise the container; the name is never opened.
    virtual const std::string& Name() const = 0;
    virtual int64_t Size() const = 0;
    // Up to `count` bytes at `position` (fewer only at the end, 0 past it); -1 when the system fails.
    virtual int ReadAt(void* buffer, int count, int64_t position) = 0;
};

class MediaDecoder {
public:
    MediaDecoder();
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    // Opens the file's primary audio stream, reading the file through `source` (kept until Close). A file still
    // open is closed first.
    OpenResult Open(std::unique_ptr<MediaSource> source);
    // The same for a name: the file is opened here, once (NoFile when that fails or it is no regular file).
    OpenResult Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    // The stream's channels (after mixing down: 1 or 2) and rate.
    int Channels() const;
    int Rate() const;
    // The channels the stream itself has.
    int SourceChannels() const;
    // The duration in 100-nanosecond units; false when the container does not know it.
    bool Duration(int64_t& hundredNanoseconds) const;

    // The kind the stream's samples are delivered in without change: the decoder's own integer width (24-bit for
    // samples of at most 24 significant bits in 32-bit words), else 32-bit float, and 32-bit float whenever more
    // channels are mixed down.
    PcmKind NativeKind() const;
    // Chooses the PCM side; false when that kind cannot be delivered (then another may be tried).
    bool SetFormat(PcmKind kind);
    PcmKind Format() const;
    int FrameBytes() const; // bytes per PCM frame of the chosen kind

    // Decodes the next buffer of PCM: at least one frame unless the stream ended. The bytes, 0 at the end, or
    // kFileFailed (also when nothing is open) or kDecoderFailed; what came before stays delivered. The buffer stays
    // valid until the next call of NextBuffer, Seek, Open or Close.
    int NextBuffer(const uint8_t*& data);
    // Seeks to a time in 100-nanosecond units; false when the container refuses. Nothing decoded before comes out
    // after it.
    bool Seek(int64_t hundredNanoseconds);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace SxMedia
