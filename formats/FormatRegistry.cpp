/*
 * Turns a type name, a path or an open file into a file object by walking one sorted list of type
 * records. The list is filled with the built-in records on first use, each inserted by its rank in
 * a fixed name table. Detection walks it front to back and the first match wins, so rank decides
 * between types that would accept the same bytes. The module record holds a copy of the list, so
 * each successful registration rebuilds it.
 */
#include "formats/FormatRegistry.h"

#include "formats/Aiff.h"
#include "formats/FormatTexts.h"
#include "formats/LibrarySettings.h"
#include "formats/Mat.h"
#include "formats/Mpeg.h"
#include "formats/Raw.h"
#include "formats/Sds.h"
#include "formats/Smp.h"
#include "formats/Sun.h"
#include "formats/System.h"
#include "formats/Voc.h"
#include "formats/Vox.h"
#include "formats/Wave.h"
#include "formats/Xac.h"
#include "platform/system/AsciiCase.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace {

// The built-in type names in the order files are examined. A type joins the list (and takes this place) when its
// unit registers its record; the order here never changes.
constexpr FormatText kExaminationOrder[] = {
    FormatText::TypeWave,   FormatText::TypeMpegAudio,     FormatText::TypeExtendedAudio, FormatText::TypeApple,
    FormatText::TypeAppleC, FormatText::TypeAmiga,         FormatText::TypeSun,           FormatText::TypeSoundBlaster,
    FormatText::TypeRaw,    FormatText::TypeMidiSample,    FormatText::TypeSampleVision,  FormatText::TypeDialogic,
    FormatText::TypeMatlab, FormatText::TypeNumericalText, FormatText::TypeTemporary,     FormatText::TypeSystem,
};
// AudioTypeRank uses the constant both as its loop bound and as the rank of unlisted names, so the
// two must grow together.
static_assert(std::size(kExaminationOrder) == kUnknownTypeRank);

// The records of the built-in types, in any order (the registry sorts them). Each type's unit provides its record
// and is listed here once it exists.
std::vector<const AudioRegister*> BuiltinRecords()
{
    return {WaveRegister(), MpegRegister(), XacRegister(), AppleRegister(), AppleCRegister(), AmigaRegister(),
            SunRegister(),  VocRegister(),  RawRegister(), SdsRegister(),   SmpRegister(),    VoxRegister(),
            MatRegister(),  TextRegister(), TmpRegister(), SystemRegister()};
}

std::vector<Sap::AudioEntry>& Entries()
{
    static std::vector<Sap::AudioEntry> entries;
    return entries;
}

Sap::Interface& Record()
{
    // The configure function stays null until the GUI installs the library settings dialog.
    static Sap::Interface record = {1.0f, 0, nullptr, CreateBuiltinAudioFile, nullptr};
    return record;
}

// Rebuilds the entry table from the process-wide list, so that the record always lists every registered type.
void RebuildEntries(const AudioRegistry& registry)
{
    std::vector<Sap::AudioEntry>& entries = Entries();
    entries.clear();
    // Growth can move the entries, so their address is taken only after the last push_back; an
    // address read before a rebuild may be stale afterwards.
    for (const AudioRegister* r : registry.Records())
        entries.push_back(Sap::AudioEntry{r->name, r->flags, r->extensions ? r->extensions : ""});
    Record().count = static_cast<int32_t>(entries.size());
    Record().entries = entries.empty() ? nullptr : entries.data();
}

} // namespace

int AudioTypeRank(const char* name) noexcept
{
    if (!name)
        return kUnknownTypeRank;
    // The index is the rank: "Wave" gives 0 and "Apple-C" 4, while "wave" matches nothing and
    // gives 16.
    for (int i = 0; i < kUnknownTypeRank; ++i)
        if (std::strcmp(GetFormatText(kExaminationOrder[i]), name) == 0)
            return i;
    return kUnknownTypeRank;
}

std::string ProbeExtension(const char* path)
{
    if (!path)
        return {};
    const char* dot = std::strrchr(path, '.');
    // A dot in a folder name does not count: for "/set.1/song" the last dot starts ".1/song",
    // which holds a separator, so the result is empty.
    if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\'))
        return {};
    std::string extension(dot);
    if (extension.size() >= 50)
        return {};
    return SxSys::ToLowerAscii(std::move(extension));
}

bool IsPathText(const char* text) noexcept
{
    if (!text || !text[0])
        return false;
    return text[0] == '/' || text[0] == '.' || text[0] == '\\' || text[1] == ':';
}

bool AudioRegistry::Add(const AudioRegister* record)
{
    if (!record || !record->name || !record->factory || Find(record->name))
        return false;
    const int rank = AudioTypeRank(record->name);
    // Stops at the first strictly higher rank, so equals keep their order: adding rank 3 to ranks
    // 0, 3, 5 inserts before the 5. Unlisted names go to the end.
    auto at = std::find_if(records_.begin(), records_.end(),
                           [rank](const AudioRegister* r) { return AudioTypeRank(r->name) > rank; });
    records_.insert(at, record);
    return true;
}

const AudioRegister* AudioRegistry::Find(const char* name) const noexcept
{
    if (!name)
        return nullptr;
    for (const AudioRegister* r : records_)
        if (std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

const AudioRegister* AudioRegistry::Examine(const char* path, const uint8_t* bytes, int count) const
{
    const std::string extension = ProbeExtension(path);
    // Trial openings are not run here, so a record that has only a trial is passed over.
    for (const AudioRegister* r : records_)
        if (r->probe && r->probe(path, bytes, count, extension.c_str()))
            return r;
    return nullptr;
}

Sap::AudioFile* AudioRegistry::DetectAudioFileType(const SourceRef& source) const
{
    if (!source)
        return nullptr;
    uint8_t bytes[kProbeBytes];
    const int count = source->ReadAt(bytes, kProbeBytes, 0);
    // A count of 0 goes on, so types are still asked about an empty file.
    if (count < 0)
        return nullptr;
    const char* path = source->Path().c_str();
    const std::string extension = ProbeExtension(path);
    for (const AudioRegister* r : records_) {
        // A trial replaces the probe: when it returns null the search moves to the next record,
        // even if this one has a probe too.
        if (r->trial) {
            if (Sap::AudioFile* file = r->trial(source, bytes, count, extension.c_str()))
                return file;
        } else if (r->probe && r->probe(path, bytes, count, extension.c_str())) {
            return r->factory();
        }
    }
    return nullptr;
}

Sap::AudioFile* AudioRegistry::DetectAudioFileType(const char* path) const
{
    if (!path || !path[0])
        return nullptr;
    return DetectAudioFileType(SourceFile::Open(path));
}

Sap::AudioFile* AudioRegistry::Create(const char* nameOrPath) const
{
    if (!nameOrPath || !nameOrPath[0])
        return nullptr;
    // A bare file name such as "song.wav" fails this test and is looked up as a type name;
    // "./song.wav" is examined.
    if (IsPathText(nameOrPath))
        return DetectAudioFileType(nameOrPath);
    const AudioRegister* r = Find(nameOrPath);
    return r ? r->factory() : nullptr;
}

AudioRegistry& BuiltinAudioTypes()
{
    static AudioRegistry registry = [] {
        AudioRegistry r;
        for (const AudioRegister* record : BuiltinRecords())
            r.Add(record);
        return r;
    }();
    return registry;
}

bool RegisterAudioType(const AudioRegister* record)
{
    // Fetching the list first puts the built-in records in it, so a new record cannot take one of
    // their names.
    AudioRegistry& registry = BuiltinAudioTypes();
    if (!registry.Add(record))
        return false;
    RebuildEntries(registry);
    return true;
}

const Sap::Interface* GetBuiltinAudioInterface()
{
    LoadLibrarySettings();
    static const bool built = [] {
        RebuildEntries(BuiltinAudioTypes());
        return true;
    }();
    (void)built;
    return &Record();
}

void SetBuiltinAudioConfigure(int (*configure)(QWidget* mainWindow))
{
    // RebuildEntries touches only the count and the entries, so this pointer survives later
    // registrations.
    Record().configure = configure;
}

Sap::AudioFile* CreateBuiltinAudioFile(const char* nameOrPath)
{
    try {
        // The list may be built inside this call, so an exception there also ends as null and the
        // next call tries again.
        return BuiltinAudioTypes().Create(nameOrPath);
    } catch (...) {
        // Out of memory in a factory, or a file that could not be examined: no object.
        return nullptr;
    }
}

Sap::AudioFile* DetectAudioFileType(const SourceRef& source)
{
    try {
        return BuiltinAudioTypes().DetectAudioFileType(source);
    } catch (...) {
        return nullptr;
    }
}

Sap::AudioFile* DetectAudioFileType(const char* path)
{
    try {
        return BuiltinAudioTypes().DetectAudioFileType(path);
    } catch (...) {
        return nullptr;
    }
}
