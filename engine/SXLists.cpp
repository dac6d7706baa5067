/*
 * Keeps cue points and information texts in malloc'd memory that the lists own, copying each text
 * that comes in. Cues enter through Add, which makes room with Reserve and lets Set do the
 * copying; the copy, insert and assign operations all go through Add. Slots of the array beyond
 * count must stay blank, because Set frees whatever texts it finds in the slot it fills. The
 * information list is a fixed array of texts in which null means an unset field, and its copies
 * all go through its own Set.
 */
#include "engine/SXLists.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int CueGrowth = 20;

// The block comes from malloc because the lists release their texts with free. Null means out of
// memory; text itself must not be null.
char* CopyText(const char* text) noexcept
{
    const std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Null never equals anything, not even another null, so a blank slot counts as different and gets
// its texts.
bool SameText(const char* stored, const char* text) noexcept
{
    return stored && text && std::strcmp(stored, text) == 0;
}

} // namespace

// ---- SXCueList ----

SXCueList::SXCueList(const SXCueList& other) : SXCueList()
{
    for (int i = 0; i < other.count; ++i)
        Add(&other.cues[i]);
}

SXCueList& SXCueList::operator=(const SXCueList& other)
{
    if (this == &other)
        return *this;
    // Deleting from the end spares Delete the moving of later records. The array keeps its
    // capacity for the copies that follow.
    for (int i = count - 1; i >= 0; --i)
        Delete(i);
    for (int i = 0; i < other.count; ++i)
        Add(&other.cues[i]);
    return *this;
}

SXCueList::~SXCueList()
{
    Clear();
}

void SXCueList::Clear() noexcept
{
    for (int i = 0; i < count; ++i) {
        std::free(cues[i].name);
        std::free(cues[i].text);
    }
    std::free(cues);
    cues = nullptr;
    count = 0;
    capacity = 0;
}

bool SXCueList::Reserve(int needed) noexcept
{
    if (needed <= capacity)
        return true;
    const int grown = capacity + CueGrowth;
    // calloc leaves the slots after the copied records zeroed, so Set finds null texts there. The
    // old array is released only once the new one exists, so a failure changes nothing.
    auto* records = static_cast<Sap::Cue*>(std::calloc(grown, sizeof(Sap::Cue)));
    if (!records)
        return false;
    // Only the records move; their name and text pointers are carried over, and the new array owns
    // the same blocks.
    if (count > 0)
        std::memcpy(records, cues, sizeof(Sap::Cue) * count);
    std::free(cues);
    cues = records;
    capacity = grown;
    return true;
}

Sap::Cue* SXCueList::Get(int index) noexcept
{
    return index >= 0 && index < count ? &cues[index] : nullptr;
}

bool SXCueList::Add(const Sap::Cue* cue) noexcept
{
    if (!cue || !cue->name)
        return false;
    // The cue may be one of our own records, which growing would move: keep its values first (its
    // texts are separate blocks and stay where they are).
    const Sap::Cue value = *cue;
    if (!Reserve(count + 1))
        return false;
    // Set refuses an index at or above count, so the new slot has to be counted before it can be
    // filled.
    ++count;
    if (!Set(count - 1, &value)) {
        // A failed copy must not leave a nameless record behind.
        --count;
        return false;
    }
    return true;
}

bool SXCueList::SetPosition(int index, double seconds) noexcept
{
    if (index < 0 || index >= count)
        return false;
    cues[index].position = seconds;
    return true;
}

// Both copies are made before the record is touched, so running out of memory leaves it as it was.
// An unchanged text keeps its block, which also lets a record be set from itself. A null text is
// stored as an empty one, while a null name is refused.
bool SXCueList::Set(int index, const Sap::Cue* cue) noexcept
{
    if (index < 0 || index >= count || !cue || !cue->name)
        return false;
    Sap::Cue& record = cues[index];
    const char* text = cue->text ? cue->text : "";
    const bool newName = !SameText(record.name, cue->name);
    const bool newText = !SameText(record.text, text);
    char* name = nullptr;
    char* textCopy = nullptr;
    if (newName && !(name = CopyText(cue->name)))
        return false;
    if (newText && !(textCopy = CopyText(text))) {
        std::free(name);
        return false;
    }
    if (newName) {
        std::free(record.name);
        record.name = name;
    }
    if (newText) {
        std::free(record.text);
        record.text = textCopy;
    }
    record.position = cue->position;
    return true;
}

bool SXCueList::Delete(int index) noexcept
{
    if (index < 0 || index >= count)
        return false;
    std::free(cues[index].name);
    std::free(cues[index].text);
    if (index + 1 < count)
        std::memmove(&cues[index], &cues[index + 1], sizeof(Sap::Cue) * (count - index - 1));
    // After the move the last slot still holds pointers that belong to its neighbour or are
    // already freed. Blanking it keeps the next Add from freeing them again.
    cues[count - 1] = Sap::Cue{};
    --count;
    return true;
}

void SXCueList::RemoveRange(double start, double length) noexcept
{
    const double end = start + length;
    for (int i = 0; i < count;) {
        const double position = cues[i].position;
        // The end is exclusive: with start 2 and length 3, a cue at 4 is deleted and a cue at 5
        // moves to 2.
        if (position >= start && position < end) {
            Delete(i);
            continue; // the next cue moved into this index
        }
        if (position >= end)
            cues[i].position = position - length;
        ++i;
    }
}

void SXCueList::InsertRange(const SXCueList* other, double start, double length) noexcept
{
    // Inserting a list into itself adds the cues as they were before the shift.
    SXCueList snapshot;
    if (other == this) {
        snapshot = *this;
        other = &snapshot;
    }
    for (int i = 0; i < count; ++i) {
        // Own cues shift before the others are added, so the added ones are not moved twice. With
        // start 2 and length 3, an own cue at 2 goes to 5 and another list's cue at 1 lands at 3.
        if (cues[i].position >= start)
            cues[i].position += length;
    }
    if (!other)
        return;
    for (int i = 0; i < other->count; ++i) {
        Sap::Cue cue = other->cues[i];
        cue.position += start;
        Add(&cue);
    }
}

void SXCueList::AssignFrom(Sap::CueList& other) noexcept
{
    if (&other == this)
        return;
    for (int i = count - 1; i >= 0; --i)
        Delete(i);
    for (int i = 0; i < other.count; ++i) {
        if (const Sap::Cue* cue = other.Get(i))
            Add(cue);
    }
}

void SXCueList::Sort() noexcept
{
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 0; i + 1 < count; ++i) {
            // Only a strictly greater position is exchanged. This keeps the order of equal cues
            // and lets the loop end, since equal neighbours never count as an exchange.
            if (cues[i].position > cues[i + 1].position) {
                std::swap(cues[i], cues[i + 1]);
                exchanged = true;
            }
        }
    }
}

// ---- SXInfoList ----

SXInfoList::SXInfoList(Sap::InfoList& other) : SXInfoList()
{
    CopyFrom(other);
}

SXInfoList::SXInfoList(const SXInfoList& other) : SXInfoList()
{
    for (int field = 0; field < Sap::InfoFieldCount; ++field)
        Set(field, other.texts[field]);
}

SXInfoList& SXInfoList::operator=(Sap::InfoList& other)
{
    if (&other != this)
        CopyFrom(other);
    return *this;
}

SXInfoList& SXInfoList::operator=(const SXInfoList& other)
{
    if (&other != this) {
        for (int field = 0; field < Sap::InfoFieldCount; ++field)
            Set(field, other.texts[field]);
    }
    return *this;
}

SXInfoList::~SXInfoList()
{
    for (char* text : texts)
        std::free(text);
}

void SXInfoList::CopyFrom(Sap::InfoList& other) noexcept
{
    for (int field = 0; field < Sap::InfoFieldCount; ++field)
        Set(field, other.Get(field));
}

const char* SXInfoList::Get(int field) noexcept
{
    return field >= 0 && field < Sap::InfoFieldCount ? texts[field] : nullptr;
}

bool SXInfoList::Set(int field, const char* text) noexcept
{
    if (field < 0 || field >= Sap::InfoFieldCount)
        return false;
    if (SameText(texts[field], text))
        return true; // an equal text keeps its first copy
    char* copy = nullptr;
    // The copy is made before the old text is freed, so text may point into the field's own block.
    // A null text skips the copy and clears the field.
    if (text && !(copy = CopyText(text)))
        return false; // out of memory: the field keeps its text
    std::free(texts[field]);
    texts[field] = copy;
    return true;
}
