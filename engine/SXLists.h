// The program's own cue and information lists. Every sound document owns one of each and attaches them to the
// file object it opens or saves; the editing operations move the cues with every change of length. They live in
// the engine because the document does, and the file types reach them through the plug-in list interfaces.
#pragma once

#include "sdk/Sap.h"

// Cue points in a growable array of records; capacity grows in steps of 20 records.
class SXCueList : public Sap::CueList {
public:
    SXCueList() = default;
    SXCueList(const SXCueList& other);
    SXCueList& operator=(const SXCueList& other);
    ~SXCueList() override;

    Sap::Cue* Get(int index) noexcept override;
    bool Add(const Sap::Cue* cue) noexcept override;
    bool SetPosition(int index, double seconds) noexcept override;
    bool Set(int index, const Sap::Cue* cue) noexcept override;
    bool Delete(int index) noexcept override;

    const Sap::Cue* At(int index) const noexcept { return index >= 0 && index < count ? &cues[index] : nullptr; }

    // A range of the sound was deleted: cues with start <= position < start + length go, later cues move back by
    // its length.
    void RemoveRange(double start, double length) noexcept;
    // Sound was inserted: cues at or after start move forward by length; then the other list's cues (if any) are
    // added shifted by start.
    void InsertRange(const SXCueList* other, double start, double length) noexcept;
    // Ascending by position; cues at equal positions keep their order.
    void Sort() noexcept;
    // Replaces the cues by copies of those of any cue list (a file object's, for one).
    void AssignFrom(Sap::CueList& other) noexcept;
    // Drops every cue and the array.
    void Clear() noexcept;

    int Capacity() const noexcept { return capacity; }

private:
    bool Reserve(int needed) noexcept;

    int capacity = 0;
    Sap::Cue* cues = nullptr; // malloc'd records; each name and text malloc'd
};

// The twelve information fields as owned texts.
class SXInfoList : public Sap::InfoList {
public:
    SXInfoList() = default;
    explicit SXInfoList(Sap::InfoList& other);
    SXInfoList(const SXInfoList& other);
    SXInfoList& operator=(Sap::InfoList& other);
    SXInfoList& operator=(const SXInfoList& other);
    ~SXInfoList() override;

    const char* Get(int field) noexcept override;
    bool Set(int field, const char* text) noexcept override;

private:
    void CopyFrom(Sap::InfoList& other) noexcept;

    char* texts[Sap::InfoFieldCount] = {};
};
