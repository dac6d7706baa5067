// A small file type for tests of the format layer and the direct-reading storage, built on POSIX calls alone so
// that a test plug-in module can hold it too.
//
// A "plain" file is the header "PLN1", channels (u32 LE), rate (u32 LE), then interleaved 32-bit float frames.
// Headerless reading (OpenRead with a PlainFormat) takes the whole file as float frames of the format's channels.
// A file starting with "PLNX" has a damaged header (OpenRead answers 8); anything else is no plain file (15).
#pragma once

#include "platform/system/ByteOrder.h"
#include "sdk/Sap.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Plain {

inline constexpr char kTypeName[] = "Plain";
inline constexpr char kRawTypeName[] = "Plain Raw";
inline constexpr int kHeaderBytes = 12;

// Counts kept by every plain file object of a process, for tests that look inside.
struct Counters {
    std::atomic<int> created{0};
    std::atomic<int> released{0};
    std::atomic<int> closeReads{0};
    std::atomic<int> seeks{0};
    std::atomic<int> inside{0};     // threads inside Seek or Read right now
    std::atomic<int> overlapped{0}; // times two threads were inside at once
    std::atomic<int64_t> lastSeek{-1};
};
inline Counters& Count()
{
    static Counters counters;
    return counters;
}

inline bool IsHeader(const uint8_t* bytes, int count)
{
    return count >= kHeaderBytes && !std::memcmp(bytes, "PLN1", 4);
}

class PlainFormat : public Sap::Format {
public:
    PlainFormat(int channels, int rate, uint32_t flags, const char* description)
        : channels_(channels), rate_(rate), flags_(flags), description_(description)
    {
    }
    int SetChannels(int channels) noexcept override
    {
        return channels == 1 || channels == 2 ? (channels_ = channels, 0) : 18;
    }
    int SetRate(int hz) noexcept override { return hz > 0 ? (rate_ = hz, 0) : 18; }
    int SetBitRate(int) noexcept override { return 18; }
    uint32_t GetFlags() noexcept override { return flags_; }
    int GetChannels() noexcept override { return channels_; }
    int GetRate() noexcept override { return rate_; }
    int GetBitRate() noexcept override { return rate_ * channels_ * 32; }
    bool Equals(const Sap::Format* other) noexcept override { return false; }
    Sap::Format* Clone() noexcept override { return new PlainFormat(channels_, rate_, flags_, description_.c_str()); }
    const char* GetTypeName() noexcept override { return kRawTypeName; }
    const char* GetDescription() noexcept override { return description_.c_str(); }
    const char* GetExtension() noexcept override { return "pln"; }

private:
    int channels_;
    int rate_;
    uint32_t flags_;
    std::string description_;
};

class PlainFormatList : public Sap::FormatList {
public:
    PlainFormatList()
    {
        formats_[0] = new PlainFormat(2, 0, Sap::FormatAnyRate | Sap::FormatDefault, "float stereo");
        formats_[1] = new PlainFormat(1, 0, Sap::FormatAnyRate | Sap::FormatDefault, "float mono");
        formats_[2] = new PlainFormat(2, 8000, 0, "float stereo 8000");
        count = 3;
    }
    ~PlainFormatList() override
    {
        for (Sap::Format* f : formats_)
            f->Release();
    }
    Sap::Format* Get(int index) noexcept override { return index >= 0 && index < count ? formats_[index] : nullptr; }

private:
    Sap::Format* formats_[3];
};

class PlainFile : public Sap::AudioFile {
public:
    explicit PlainFile(const char* typeName) : typeName_(typeName) { Count().created++; }
    ~PlainFile() override
    {
        CloseRead();
        Count().released++;
    }

    const char* GetName() override { return typeName_.c_str(); }
    uint32_t GetAbilities() override { return Sap::FileCanRead; }
    // The settings block is one byte: the channel count of the custom format.
    bool ReadConfig(Sbase::ConfigRead* stream) override
    {
        uint8_t channels = 0;
        if (!stream->Read(&channels, 1) || channels < 1 || channels > 2)
            return false;
        customChannels_ = channels;
        return true;
    }

    int OpenRead(const char* path, Sap::Format* format) noexcept override
    {
        CloseRead();
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return 2;
        if (format) {
            channels_ = format->GetChannels();
            rate_ = format->GetRate();
            offset_ = 0;
        } else {
            uint8_t header[kHeaderBytes];
            const ssize_t n = ::pread(fd_, header, sizeof header, 0);
            if (n == kHeaderBytes && !std::memcmp(header, "PLNX", 4))
                return Fail(8);
            if (n < kHeaderBytes || std::memcmp(header, "PLN1", 4))
                return Fail(15);
            channels_ = static_cast<int>(SxSys::GetLe32(header + 4));
            rate_ = static_cast<int>(SxSys::GetLe32(header + 8));
            if (channels_ < 1 || channels_ > 2)
                return Fail(8);
            offset_ = kHeaderBytes;
        }
        struct stat info;
        ::fstat(fd_, &info);
        length_ = (info.st_size - offset_) / (channels_ * 4);
        position_ = 0;
        return 0;
    }
    int Read(float* buffer, int frames) noexcept override
    {
        Enter();
        int result = -19;
        if (fd_ >= 0) {
            if (failReads)
                result = -3;
            else {
                int64_t left = length_ - position_;
                int n = frames < left ? frames : static_cast<int>(left < 0 ? 0 : left);
                // A reader that hands out at most `pieces` frames per call, as decoders may.
                if (pieces > 0 && n > pieces)
                    n = pieces;
                const ssize_t got =
                    ::pread(fd_, buffer, static_cast<size_t>(n) * channels_ * 4, offset_ + position_ * channels_ * 4);
                result = got < 0 ? -3 : static_cast<int>(got / (channels_ * 4));
                position_ += result > 0 ? result : 0;
            }
        }
        Leave();
        return result;
    }
    int Seek(int64_t frame) noexcept override
    {
        Enter();
        Count().seeks++;
        Count().lastSeek = frame;
        int result = fd_ < 0 ? 19 : (frame < 0 || frame > length_ || failSeeks) ? 5 : 0;
        if (result == 0)
            position_ = frame;
        Leave();
        return result;
    }
    int CloseRead() noexcept override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            Count().closeReads++;
        }
        length_ = 0;
        return 0;
    }
    int OpenWrite(const char*, Sap::Format*) noexcept override { return 16; }
    int Write(const float*, int) noexcept override { return 19; }
    int CloseWrite() noexcept override { return 19; }
    int64_t GetLength() noexcept override { return length_; }
    Sap::FormatList* CreateFormatList() noexcept override { return new PlainFormatList(); }
    Sap::Format* GetFormat() noexcept override
    {
        return new PlainFormat(fd_ >= 0 ? channels_ : customChannels_, rate_, Sap::FormatAnyRate, "custom");
    }

    int Channels() const { return channels_; }
    int Rate() const { return rate_; }

    bool failSeeks = false;
    bool failReads = false;
    int pieces = 0;

private:
    int Fail(int status)
    {
        CloseRead();
        return status;
    }
    // Seek and Read write the shared position: two threads inside at once would be a fault of the caller.
    static void Enter()
    {
        if (Count().inside.fetch_add(1) != 0)
            Count().overlapped++;
    }
    static void Leave() { Count().inside.fetch_sub(1); }

    std::string typeName_;
    int fd_ = -1;
    int channels_ = 0;
    int rate_ = 0;
    int customChannels_ = 2;
    int64_t offset_ = 0;
    int64_t length_ = 0;
    int64_t position_ = 0;
};

// Writes a plain file of `frames` frames whose sample s of frame f is base + f * channels + s.
inline bool WritePlainFile(const std::string& path, int channels, int rate, int frames, float base = 0.0f,
                           bool header = true)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string bytes;
    if (header) {
        uint8_t head[kHeaderBytes] = {'P', 'L', 'N', '1'};
        SxSys::PutLe32(head + 4, static_cast<uint32_t>(channels));
        SxSys::PutLe32(head + 8, static_cast<uint32_t>(rate));
        bytes.assign(reinterpret_cast<const char*>(head), sizeof head);
    }
    for (int i = 0; i < frames * channels; ++i) {
        const float sample = base + static_cast<float>(i);
        bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

} // namespace Plain
