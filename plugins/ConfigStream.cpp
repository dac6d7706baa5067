/*
 * Keeps a settings block in memory between the store and a plug-in object. Both reading
 * constructors go through Load, which copies the whole value; ReadString and Read then move one
 * cursor through that copy. Writes append to a buffer that Grow enlarges, and a save method puts
 * it into the store. Nothing marks where a field ends, so a reader must ask for fields in the
 * order and sizes they were written.
 */
#include "plugins/ConfigStream.h"

#include <climits>
#include <cstring>
#include <new>

SXReadConfig::SXReadConfig(std::string_view keyPath, std::string_view valueName)
{
    // The store is open only while the block is read.
    const SXRegistry registry(keyPath, std::string_view());
    Load(registry, valueName);
}

SXReadConfig::SXReadConfig(const SXRegistry& registry, std::string_view valueName)
{
    Load(registry, valueName);
}

void SXReadConfig::Load(const SXRegistry& registry, std::string_view valueName)
{
    const int size = registry.GetDataSize(valueName);
    // A negative size means the value is absent; zero is a valid, empty block.
    if (size < 0 || size == INT_MAX)
        throw Sbase::ConfigException();
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    if (!buffer_)
        throw Sbase::ConfigException();
    int read = 0;
    try {
        // A value of another type than binary, or one that grew since its size was taken, is no settings block.
        read = registry.ReadBinary(valueName, buffer_.get(), static_cast<size_t>(size) + 1);
    } catch (const Registry::Error&) {
        throw Sbase::ConfigException();
    }
    if (read != size)
        throw Sbase::ConfigException();
    // The spare byte lies past left_, so neither read method hands it out.
    buffer_[static_cast<size_t>(size)] = 0;
    cursor_ = buffer_.get();
    left_ = size;
}

bool SXReadConfig::ReadString(char* buffer, int max) noexcept
{
    if (left_ <= 0)
        return false;
    int copied = 0;
    // A null buffer skips the text. At a NUL the loop stops at once and the call still answers
    // true, so the caller has to step over it with a one-byte Read before the next string.
    while (left_ > 0 && copied < max && *cursor_ != 0) {
        if (buffer)
            buffer[copied] = static_cast<char>(*cursor_);
        ++copied;
        ++cursor_;
        --left_;
    }
    return true;
}

bool SXReadConfig::Read(void* data, int n) noexcept
{
    if (n < 0 || n > left_ || (n > 0 && !data))
        return false;
    if (n > 0)
        std::memcpy(data, cursor_, static_cast<size_t>(n));
    cursor_ += n;
    left_ -= n;
    return true;
}

bool SXWriteConfig::Grow(int n) noexcept
{
    if (n < capacity_ - used_)
        return true;
    // Each growth adds the request and 128 spare bytes.
    if (n > INT_MAX - 128 - capacity_)
        return false;
    // With four-byte writes the first growth gives 0 + 4 + 128 = 132 bytes; the next comes at 128
    // used, where 4 < 4 fails, and gives 264.
    const int capacity = capacity_ + n + 128;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (!grown)
        return false;
    if (used_ > 0)
        std::memcpy(grown.get(), buffer_.get(), static_cast<size_t>(used_));
    buffer_ = std::move(grown);
    capacity_ = capacity;
    return true;
}

bool SXWriteConfig::WriteString(const char* text) noexcept
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text) + 1;
    if (length > static_cast<size_t>(INT_MAX))
        return false;
    return Write(text, static_cast<int>(length));
}

bool SXWriteConfig::Write(const void* data, int n) noexcept
{
    if (!data || n < 0)
        return false;
    if (!Grow(n))
        return false;
    if (n > 0)
        std::memcpy(buffer_.get() + used_, data, static_cast<size_t>(n));
    used_ += n;
    return true;
}

void SXWriteConfig::SaveToKey(std::string_view keyPath, std::string_view valueName) const
{
    SXRegistry registry(keyPath, std::string_view());
    SaveToRegistry(registry, valueName);
}

void SXWriteConfig::SaveToRegistry(SXRegistry& registry, std::string_view valueName) const
{
    // Before the first write buffer_ is null, so an empty block is stored from this valid address.
    static const uint8_t empty = 0;
    registry.WriteBinary(valueName, used_ > 0 ? buffer_.get() : &empty, static_cast<size_t>(used_));
}
