/*
 * Holds a sound's cue marks and information texts as copies of its own, so no string is shared
 * with a caller or another list. Cue strings come in through CopyText, by way of Add or Set, and
 * leave through FreeCue; count is brought back in step with cues_.size() after each change. The
 * bulk operations are built on Add and Delete. The information list keeps one optional text per
 * field.
 */
#include "engine/SoundLists.h"

#include <cstdlib>
#include <cstring>

namespace {

// A null text becomes an empty string, so a null result means only that memory ran out.
char* CopyText(const char* text) noexcept
{
    if (!text)
        text = "";
    const std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// free accepts null, so a half-made copy can be passed here too.
void FreeCue(Sap::Cue& cue) noexcept
{
    std::free(cue.name);
    std::free(cue.text);
    cue.name = cue.text = nullptr;
}

} // namespace

SoundCueList::SoundCueList(const SoundCueList& other) : Sap::CueList()
{
    *this = other;
}

SoundCueList& SoundCueList::operator=(const SoundCueList& other)
{
    // Without this check Clear would free the very cues about to be copied.
    if (this == &other)
        return *this;
    Clear();
    cues_.reserve(other.cues_.size());
    for (const Sap::Cue& cue : other.cues_)
        Add(&cue);
    return *this;
}

SoundCueList::~SoundCueList()
{
    Clear();
}

void SoundCueList::Clear() noexcept
{
    for (Sap::Cue& cue : cues_)
        FreeCue(cue);
    cues_.clear();
    count = 0;
}

Sap::Cue* SoundCueList::Get(int index) noexcept
{
    return index >= 0 && index < count ? &cues_[index] : nullptr;
}

bool SoundCueList::Add(const Sap::Cue* cue) noexcept
{
    if (!cue || !cue->name)
        return false;
    // The strings are duplicated before the vector can grow, so cue may point into this same list.
    Sap::Cue copy{cue->position, CopyText(cue->name), CopyText(cue->text)};
    if (!copy.name || !copy.text) {
        FreeCue(copy);
        return false;
    }
    try {
        cues_.push_back(copy);
    } catch (...) {
        FreeCue(copy);
        return false;
    }
    count = static_cast<int>(cues_.size());
    return true;
}

bool SoundCueList::SetPosition(int index, double seconds) noexcept
{
    if (index < 0 || index >= count)
        return false;
    cues_[index].position = seconds;
    return true;
}

bool SoundCueList::Set(int index, const Sap::Cue* cue) noexcept
{
    if (index < 0 || index >= count || !cue || !cue->name)
        return false;
    Sap::Cue copy{cue->position, CopyText(cue->name), CopyText(cue->text)};
    if (!copy.name || !copy.text) {
        FreeCue(copy);
        return false;
    }
    // The old strings go only once both new ones exist: a failure leaves the entry as it was, and
    // cue may be the entry itself.
    FreeCue(cues_[index]);
    cues_[index] = copy;
    return true;
}

bool SoundCueList::Delete(int index) noexcept
{
    if (index < 0 || index >= count)
        return false;
    FreeCue(cues_[index]);
    cues_.erase(cues_.begin() + index);
    count = static_cast<int>(cues_.size());
    return true;
}

void SoundCueList::RemoveRange(double start, double length) noexcept
{
    // With start 2 and length 3 the end is 5: a cue at 1 stays, one at 2 goes, and one at 5 moves
    // to 2.
    const double end = start + length;
    for (int i = 0; i < count;) {
        const double position = cues_[i].position;
        if (position >= start && position < end) {
            // The next cue has moved into slot i, so i must not advance.
            Delete(i);
            continue;
        }
        if (position >= end)
            cues_[i].position = position - length;
        ++i;
    }
}

void SoundCueList::InsertRange(const SoundCueList* other, double start, double length) noexcept
{
    // Inserting a list into itself adds its cues as they were before the shift.
    SoundCueList snapshot;
    if (other == this) {
        snapshot = *this;
        other = &snapshot;
    }
    for (Sap::Cue& cue : cues_) {
        if (cue.position >= start)
            cue.position += length;
    }
    if (!other)
        return;
    for (const Sap::Cue& cue : other->cues_) {
        // This shallow copy only carries the new position; Add duplicates the strings, so they
        // must not be freed here.
        Sap::Cue shifted = cue;
        shifted.position += start;
        Add(&shifted);
    }
}

void SoundCueList::AssignFrom(Sap::CueList& other) noexcept
{
    if (&other == this)
        return;
    Clear();
    for (int i = 0; i < other.count; ++i) {
        if (const Sap::Cue* cue = other.Get(i))
            Add(cue);
    }
}

const char* SoundInfoList::Get(int field) noexcept
{
    if (field < 0 || field >= Sap::InfoFieldCount || !texts_[field])
        return nullptr;
    return texts_[field]->c_str();
}

bool SoundInfoList::Set(int field, const char* text) noexcept
{
    if (field < 0 || field >= Sap::InfoFieldCount)
        return false;
    try {
        // The new string is built before the old one is replaced, so a failed allocation keeps the
        // old text. Null unsets the field, which Get reports as null, unlike an empty text.
        if (text)
            texts_[field] = std::string(text);
        else
            texts_[field].reset();
    } catch (...) {
        return false;
    }
    return true;
}

void SoundInfoList::AssignFrom(Sap::InfoList& other) noexcept
{
    if (&other == this)
        return;
    for (int field = 0; field < Sap::InfoFieldCount; ++field)
        Set(field, other.Get(field));
}
