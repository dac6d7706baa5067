// A real format plug-in module whose types can be written, for the tests of the Save As type list: "X" (extensions
// abc and abd, with settings), "Y" (read-only) and "Z" (writable but offering no formats). X's settings block is one
// 32-bit rate, which its file objects report as their format; its list has a mono and two stereo defaults.
#include "sdk/Sap.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Setters return 0 once the value is stored, or 18 for a value they refuse, which leaves the
// format as it was. SetBitRate refuses everything, because the bit rate follows from rate and
// channels.
class KeepFormat : public Sap::Format {
public:
    KeepFormat(int channels, int rate, uint32_t flags) : channels_(channels), rate_(rate), flags_(flags) {}
    int SetChannels(int channels) noexcept override
    {
        return channels == 1 || channels == 2 ? (channels_ = channels, 0) : 18;
    }
    int SetRate(int hz) noexcept override { return hz > 0 ? (rate_ = hz, 0) : 18; }
    int SetBitRate(int) noexcept override { return 18; }
    uint32_t GetFlags() noexcept override { return flags_; }
    int GetChannels() noexcept override { return channels_; }
    int GetRate() noexcept override { return rate_; }
    // Counts 8 bits per sample, so 16000 Hz stereo gives 256000.
    int GetBitRate() noexcept override { return rate_ * channels_ * 8; }
    // Flags are left out, so GetFormat's object with flags 0 can still equal a list entry marked
    // FormatDefault. A null pointer or another class fails the cast and compares unequal.
    bool Equals(const Sap::Format* other) noexcept override
    {
        auto* keep = dynamic_cast<const KeepFormat*>(other);
        return keep && keep->channels_ == channels_ && keep->rate_ == rate_;
    }
    Sap::Format* Clone() noexcept override { return new KeepFormat(channels_, rate_, flags_); }
    const char* GetTypeName() noexcept override { return "X"; }
    // The text lives in description_, so the pointer holds until the next call or the end of the
    // object.
    const char* GetDescription() noexcept override
    {
        description_ = std::to_string(rate_) + " Hz, " + (channels_ == 2 ? "stereo" : "mono");
        return description_.c_str();
    }
    const char* GetExtension() noexcept override { return "abc"; }

private:
    int channels_;
    int rate_;
    uint32_t flags_;
    std::string description_;
};

class KeepList : public Sap::FormatList {
public:
    explicit KeepList(bool empty)
    {
        if (!empty) {
            formats_.push_back(new KeepFormat(1, 8000, Sap::FormatDefault));
            formats_.push_back(new KeepFormat(2, 8000, Sap::FormatDefault));
            formats_.push_back(new KeepFormat(2, 16000, Sap::FormatDefault));
            formats_.push_back(new KeepFormat(1, 16000, 0));
        }
        // Get checks its index against count alone, so count must equal the vector's size.
        count = static_cast<int>(formats_.size());
    }
    // Get hands out the list's own pointers without a Clone, and the list gives up its hold on
    // them here.
    ~KeepList() override
    {
        for (Sap::Format* f : formats_)
            f->Release();
    }
    Sap::Format* Get(int index) noexcept override { return index >= 0 && index < count ? formats_[index] : nullptr; }

private:
    std::vector<Sap::Format*> formats_;
};

class KeepFile : public Sap::AudioFile {
public:
    explicit KeepFile(std::string name) : name_(std::move(name)) {}
    const char* GetName() override { return name_.c_str(); }
    uint32_t GetAbilities() override { return name_ == "X" ? Sap::FileHasSettings | Sap::FileCanWrite : 0; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override { return stream->Write(&rate_, 4); }
    // Reads into a local first, so a short block or a rate of 0 or less returns false and leaves
    // rate_ untouched.
    bool ReadConfig(Sbase::ConfigRead* stream) override
    {
        int32_t rate = 0;
        if (!stream->Read(&rate, 4) || rate <= 0)
            return false;
        rate_ = rate;
        return true;
    }
    int OpenRead(const char*, Sap::Format*) noexcept override { return 15; }
    // The code is negative because a result above 0 would mean frames read.
    int Read(float*, int) noexcept override { return -19; }
    int Seek(int64_t) noexcept override { return 19; }
    int CloseRead() noexcept override { return 0; }
    int OpenWrite(const char*, Sap::Format*) noexcept override { return 16; }
    int Write(const float*, int) noexcept override { return 19; }
    int CloseWrite() noexcept override { return 19; }
    int64_t GetLength() noexcept override { return 0; }
    Sap::FormatList* CreateFormatList() noexcept override { return new KeepList(name_ == "Z"); }
    // A loaded rate becomes visible here: after a block holding 22050 the description is "22050
    // Hz, stereo".
    Sap::Format* GetFormat() noexcept override { return new KeepFormat(2, rate_, 0); }

private:
    std::string name_;
    int32_t rate_ = 11025;
};

// The names must match those in kTypes exactly, including case; other text gives null. The caller
// receives a new object.
Sap::AudioFile* CreateKeep(const char* text)
{
    for (const char* name : {"X", "Y", "Z"})
        if (std::strcmp(text, name) == 0)
            return new KeepFile(name);
    return nullptr;
}

const Sap::AudioEntry kTypes[] = {
    {"X", Sap::FileHasSettings | Sap::FileCanRead | Sap::FileCanWrite, "abc, abd"},
    {"Y", Sap::FileCanRead, "yyy"},
    {"Z", Sap::FileCanRead | Sap::FileCanWrite, "zzz"},
};

// The 3 is the length of kTypes, so both change together.
const Sap::Interface kRecord = {1.0f, 3, kTypes, CreateKeep, nullptr};

} // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it even from a build
// that hides symbols.
extern "C" __attribute__((visibility("default"))) const Sap::Interface* _GetAudioInterface()
{
    return &kRecord;
}
