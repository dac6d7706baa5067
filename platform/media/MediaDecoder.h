// The system's media decoding: the primary audio stream of any file libavformat opens (audio and video containers,
// every decoder libavcodec has), delivered as interleaved PCM in the sample kind the caller negotiates (32-bit
// float, else 16-bit or 8-bit integers) with at most two channels: more are mixed down to stereo. Only local files
// are opened (the file protocol alone), and only when the container is recognised with some confidence.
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

// Sample kinds of the PCM side.
enum class PcmKind { Float32, Int16, UInt8 };

// What NextBuffer answers when the file cannot be read on (its container is damaged or the read fails), and when
// the stream's decoder fails.
inline constexpr int kFileFailed = -1;
inline constexpr int kDecoderFailed = -2;

// The lowest probe score (of libavformat's 0..100) a container must reach to be opened.
inline constexpr int kMinimumProbeScore = 25;

class MediaDecoder {
public:
    MediaDecoder();
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    // Opens the file's primary audio stream. A file still open is closed first.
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
