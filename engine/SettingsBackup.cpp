#include "engine/SettingsBackup.h"

#include "engine/File.h"
#include "engine/SXRegistry.h"
#include "engine/Serr.h"
#include "engine/TextEncoding.h"
#include "platform/registry/Registry.h"
#include "platform/system/ByteOrder.h"
#include "platform/system/FileReplacement.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t kHeaderSize = 20;       // tag, length, n, and the two counts or the type and d
constexpr uint32_t kMaxNameLength = 10000; // with the NUL
// Settings keys go a handful of levels deep; a file nesting further than this was not written by
// us, and bounding it keeps a crafted file from exhausting the stack.
constexpr int kMaxDepth = 64;
// A backup of every setting and preset is well below this; a larger file is not read into memory.
constexpr int64_t kMaxFileSize = 256 * 1024 * 1024;

const uint8_t kKeyTag[4] = {'k', 'e', 'y', ' '};
const uint8_t kValueTag[4] = {'v', 'a', 'l', ' '};

[[noreturn]] void Fail(int status)
{
    throw Serr::Exception(status);
}

bool IsText(uint32_t type)
{
    return type == Registry::TypeString || type == Registry::TypeExpandString;
}

// --- Writing ---

// Only what the reader takes back is written: a backup must never be refused as a whole because of
// one odd value (an empty one, a dword of another size, a text without its terminator, a name that
// is not UTF-8 or too long).
bool Restorable(const Registry::Value& v)
{
    if (v.data.empty() || v.name.size() + 1 > kMaxNameLength || v.data.size() > kMaxFileSize || !IsUtf8(v.name))
        return false;
    if (v.type == Registry::TypeDword)
        return v.data.size() == 4;
    if (IsText(v.type)) {
        if (v.data.back() != 0)
            return false;
        const char* p = reinterpret_cast<const char*>(v.data.data());
        return IsUtf8(std::string(p, strnlen(p, v.data.size())));
    }
    return true;
}

bool RestorableKeyName(const std::string& name)
{
    return !name.empty() && name.size() + 1 <= kMaxNameLength && IsUtf8(name);
}

void PutName(SxSys::ByteWriter& out, const std::string& name)
{
    out.Le32(static_cast<uint32_t>(name.size() + 1));
    out.Raw(name.data(), name.size());
    out.U8(0);
}

// Appends the record of key (named `name`) to out; false when the record would be too large.
bool SerialiseKey(SxSys::ByteWriter& out, Registry::Key key, const std::string& name, bool withValues, int depth)
{
    const size_t start = out.Size();
    out.Raw(kKeyTag, 4);
    out.Le32(0); // length, patched below
    PutName(out, name);
    const size_t counts = out.Size();
    out.Le32(0);
    out.Le32(0);

    uint32_t values = 0;
    if (withValues) {
        for (const Registry::Value& v : Registry::Values(key)) {
            if (!Restorable(v))
                continue;
            out.Raw(kValueTag, 4);
            out.Le32(static_cast<uint32_t>(kHeaderSize + v.name.size() + 1 + v.data.size()));
            PutName(out, v.name);
            out.Le32(v.type);
            out.Le32(static_cast<uint32_t>(v.data.size()));
            out.Raw(v.data.data(), v.data.size());
            ++values;
        }
    }
    uint32_t subkeys = 0;
    for (const std::string& sub : Registry::SubkeyNames(key)) {
        Registry::Key child = Registry::OpenSubkey(key, sub, false);
        if (!child || depth + 1 > kMaxDepth || !RestorableKeyName(sub))
            continue;
        if (!SerialiseKey(out, child, sub, true, depth + 1))
            return false;
        ++subkeys;
    }
    if (out.Size() - start > std::numeric_limits<uint32_t>::max())
        return false;
    out.PatchLe32(start + 4, static_cast<uint32_t>(out.Size() - start));
    out.PatchLe32(counts, subkeys);
    out.PatchLe32(counts + 4, values);
    return true;
}

// --- Reading ---

struct KeyNode {
    std::string name;
    std::vector<Registry::Value> values;
    std::vector<KeyNode> subkeys;
};

// Texts of files written by the Windows program are in its ANSI code page.
std::string ToUtf8(const std::string& text)
{
    std::string out;
    if (!AnsiToUtf8(text, out))
        Fail(Serr::StatusCorrupt);
    return out;
}

// A checked view of one record's bytes: every read stays inside [pos, end).
class Reader {
public:
    Reader(const uint8_t* data, size_t pos, size_t end) : data_(data), pos_(pos), end_(end) {}
    size_t Pos() const { return pos_; }
    size_t Left() const { return end_ - pos_; }
    const uint8_t* Peek() const { return data_ + pos_; }
    // The same bytes up to end, which must not lie beyond this reader's end.
    Reader Sub(size_t end) const
    {
        if (end > end_ || end < pos_)
            Fail(Serr::StatusCorrupt);
        return Reader(data_, pos_, end);
    }
    uint32_t U32()
    {
        if (Left() < 4)
            Fail(Serr::StatusCorrupt);
        const uint8_t* p = data_ + pos_;
        pos_ += 4;
        return SxSys::GetLe32(p);
    }
    const uint8_t* Bytes(size_t n)
    {
        if (Left() < n)
            Fail(Serr::StatusCorrupt);
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    // n, then a name of n bytes whose last byte is its terminator.
    std::string Name()
    {
        uint32_t n = U32();
        if (n < 1 || n > kMaxNameLength)
            Fail(Serr::StatusCorrupt);
        const char* p = reinterpret_cast<const char*>(Bytes(n));
        if (p[n - 1] != '\0')
            Fail(Serr::StatusCorrupt);
        return ToUtf8(std::string(p, strnlen(p, n)));
    }

private:
    const uint8_t* data_;
    size_t pos_;
    size_t end_;
};

// Opens the record that starts at in's position: its tag has been checked by the caller, its
// length must leave room for the header and fit in what in has left. in moves past the record.
Reader OpenRecord(Reader& in)
{
    const size_t start = in.Pos();
    in.Bytes(4);
    uint32_t length = in.U32();
    if (length < kHeaderSize + 2 || length - 8 > in.Left())
        Fail(Serr::StatusCorrupt);
    Reader rec = in.Sub(start + length);
    in.Bytes(length - 8);
    return rec;
}

Registry::Value ParseValue(Reader& in)
{
    if (in.Left() < 4 || std::memcmp(in.Peek(), kValueTag, 4) != 0)
        Fail(Serr::StatusCorrupt);
    Reader rec = OpenRecord(in);
    Registry::Value v;
    v.name = rec.Name();
    v.type = rec.U32();
    uint32_t d = rec.U32();
    // The data fills the rest of the record exactly.
    if (d < 1 || d != rec.Left())
        Fail(Serr::StatusCorrupt);
    const uint8_t* data = rec.Bytes(d);
    if (v.type == Registry::TypeDword && d != 4)
        Fail(Serr::StatusCorrupt);
    if (IsText(v.type)) {
        if (data[d - 1] != 0)
            Fail(Serr::StatusCorrupt);
        const char* p = reinterpret_cast<const char*>(data);
        std::string text = ToUtf8(std::string(p, strnlen(p, d)));
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
    } else {
        v.data.assign(data, data + d);
    }
    return v;
}

KeyNode ParseKey(Reader& in, int depth)
{
    if (depth > kMaxDepth)
        Fail(Serr::StatusCorrupt);
    // Only the first character of the key tag has ever been looked at; files rely on no more.
    if (in.Left() < 4 || in.Peek()[0] != 'k')
        Fail(Serr::StatusCorrupt);
    Reader rec = OpenRecord(in);
    KeyNode node;
    node.name = rec.Name();
    // One path component: empty names and separators would land the key somewhere else.
    if (node.name.empty() || node.name.find('\\') != std::string::npos)
        Fail(Serr::StatusCorrupt);
    uint32_t subkeys = rec.U32();
    uint32_t values = rec.U32();
    for (uint32_t i = 0; i < values; ++i)
        node.values.push_back(ParseValue(rec));
    for (uint32_t i = 0; i < subkeys; ++i)
        node.subkeys.push_back(ParseKey(rec, depth + 1));
    // The stated length must be exactly what the record holds.
    if (rec.Left() != 0)
        Fail(Serr::StatusCorrupt);
    return node;
}

std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t cut = path.find('\\', i);
        if (cut == std::string::npos)
            cut = path.size();
        if (cut > i)
            parts.push_back(path.substr(i, cut - i));
        i = cut + 1;
    }
    return parts;
}

// How deep path + name lies relative to the settings root: -1 outside it, 0 the root itself,
// 1 and more below it.
int DepthBelowRoot(const std::string& parentPath, const std::string& name)
{
    std::vector<std::string> parts = Components(parentPath);
    parts.push_back(name);
    std::vector<std::string> root = Components(SXRegistry::RootKey);
    if (parts.size() < root.size())
        return -1;
    for (size_t i = 0; i < root.size(); ++i)
        if (!Registry::SameName(parts[i], root[i]))
            return -1;
    return static_cast<int>(parts.size() - root.size());
}

void ApplyKey(Registry::Key parent, const KeyNode& node, bool withValues)
{
    Registry::Key key = Registry::OpenSubkey(parent, node.name, true);
    if (!key)
        Fail(Serr::StatusCannotCreate);
    if (withValues) {
        for (const Registry::Value& v : node.values) {
            try {
                Registry::SetValue(key, v.name, v.type, v.data.data(), v.data.size());
            } catch (const Registry::Error&) {
                Fail(Serr::StatusCannotWrite);
            }
        }
    }
    for (const KeyNode& sub : node.subkeys)
        ApplyKey(key, sub, true);
}

// Writes the parsed records below parentPath in one transaction; nothing stays when one fails.
void ApplyAll(const std::string& parentPath, const std::vector<KeyNode>& records)
{
    for (const KeyNode& node : records)
        if (DepthBelowRoot(parentPath, node.name) < 0)
            Fail(Serr::StatusCorrupt);
    try {
        Registry::Transaction tx;
        Registry::Key parent = Registry::OpenKey(parentPath, true);
        if (!parent)
            Fail(Serr::StatusCannotCreate);
        for (const KeyNode& node : records)
            // The root's own values (install folder, version) belong to this installation.
            ApplyKey(parent, node, DepthBelowRoot(parentPath, node.name) > 0);
        tx.Commit();
    } catch (const Registry::Error&) {
        Fail(Serr::StatusCannotWrite);
    }
}

std::vector<uint8_t> ReadWholeFile(File& file)
{
    int64_t size = file.Size();
    int64_t pos = file.Seek(0, File::Current);
    if (size < 0 || pos < 0)
        Fail(Serr::StatusCannotRead);
    if (size - pos > kMaxFileSize)
        Fail(Serr::StatusCorrupt);
    std::vector<uint8_t> data(static_cast<size_t>(size - pos));
    if (!data.empty() && file.Read(data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
        Fail(Serr::StatusCannotRead);
    return data;
}

} // namespace

int WriteKeyRecord(File& file, const std::string& parentPath, const std::string& name)
{
    bool withValues = true;
    std::string keyName = name;
    if (!keyName.empty() && keyName[0] == '\\') {
        keyName.erase(0, 1);
        withValues = false;
    }
    if (!RestorableKeyName(keyName))
        return 0;
    SxSys::ByteWriter record;
    {
        // One consistent picture of the subtree, even while other threads write settings.
        Registry::Transaction snapshot;
        Registry::Key key = Registry::OpenKey(parentPath + "\\" + keyName, false);
        if (!key || !SerialiseKey(record, key, keyName, withValues, 0))
            return 0;
    }
    if (record.Size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;
    try {
        if (file.Write(record.Data(), static_cast<int>(record.Size())) != static_cast<int>(record.Size()))
            return 0;
    } catch (const Serr::Exception&) {
        return 0;
    }
    return static_cast<int>(record.Size());
}

int BackupSettings(const char* fileName)
{
    if (!fileName || !*fileName)
        return 0;
    // The new backup replaces the target only when complete, so a failed backup never costs the previous one; the
    // name is one the user typed, so it is replaced as every such file is (a link followed, a pipe or a file nobody
    // may write refused). It holds every setting, so it stays the user's alone, as the settings store does.
    SxSys::FileReplacement replacement;
    if (!replacement.Begin(fileName))
        return 0;
    replacement.KeepPrivate();
    int length = 0;
    {
        File file;
        if (file.Create(replacement.Temporary().c_str()))
            length = WriteKeyRecord(file, SXRegistry::VendorKey, "\\Sonatrix");
    }
    return length > 0 && replacement.PutInPlace() ? length : 0;
}

bool ReadKeyRecord(File& file, const std::string& parentPath)
{
    try {
        int64_t start = file.Seek(0, File::Current);
        int64_t size = file.Size();
        if (start < 0 || size < 0)
            return false;
        uint8_t header[8];
        if (size - start < 8 || file.Read(header, 8) != 8)
            return false;
        uint32_t length = SxSys::GetLe32(header + 4);
        if (length < 8 || length > size - start || length > kMaxFileSize)
            return false;
        std::vector<uint8_t> data(length);
        std::memcpy(data.data(), header, 8);
        if (file.Read(data.data() + 8, static_cast<int>(length - 8)) != static_cast<int>(length - 8))
            return false;
        Reader in(data.data(), 0, data.size());
        std::vector<KeyNode> records;
        records.push_back(ParseKey(in, 0));
        ApplyAll(parentPath, records);
        return true;
    } catch (const Serr::Exception&) {
        return false;
    }
}

bool RestoreSettings(const char* fileName, bool belowRoot, const char* subkey, int* status)
{
    int result = Serr::StatusOk;
    try {
        if (!fileName)
            Fail(Serr::StatusCannotOpen);
        File file;
        if (!file.Open(fileName, File::OpenRead | File::ShareDenyWrite))
            Fail(Serr::StatusCannotOpen);
        file.throwing = 1;
        std::vector<uint8_t> data = ReadWholeFile(file);

        std::string parent = SXRegistry::VendorKey;
        if (belowRoot)
            parent += "\\Sonatrix";
        if (subkey && *subkey)
            parent += std::string("\\") + subkey;

        // Every record is checked before the first one is written.
        Reader in(data.data(), 0, data.size());
        std::vector<KeyNode> records;
        while (in.Left() > 0)
            records.push_back(ParseKey(in, 0));
        if (records.empty())
            Fail(Serr::StatusCorrupt);
        ApplyAll(parent, records);
    } catch (const Serr::Exception& e) {
        result = e.code;
    } catch (const std::bad_alloc&) {
        result = Serr::StatusNoMemory;
    }
    if (status)
        *status = result;
    return result == Serr::StatusOk;
}
