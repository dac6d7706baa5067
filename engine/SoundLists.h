// The cue and information lists a sound document owns. They are the document's side of the plug-in list
// interfaces: a file object that opens or saves the sound gets them attached, and the editing operations move
// the cues with every change of length.
#pragma once

#include "plugins/Sap.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class SoundCueList : public Sap::CueList {
public:
    SoundCueList() = default;
    SoundCueList(const SoundCueList& other);
    SoundCueList& operator=(const SoundCueList& other);
    ~SoundCueList() override;

    Sap::Cue* Get(int index) noexcept override;
    bool Add(const Sap::Cue* cue) noexcept override;
    bool SetPosition(int index, double seconds) noexcept override;
    bool Set(int index, const Sap::Cue* cue) noexcept override;
    bool Delete(int index) noexcept override;

    // A range of the sound was deleted: cues with start <= position < start + length go, later cues move back.
    void RemoveRange(double start, double length) noexcept;
    // Sound was inserted: cues at or after start move forward by length; then the other list's cues (if any)
    // are added shifted by start.
    void InsertRange(const SoundCueList* other, double start, double length) noexcept;
    // Copies every cue of any cue list (a file object's, for one).
    void AssignFrom(Sap::CueList& other) noexcept;
    void Clear() noexcept;

    const Sap::Cue* At(int index) const noexcept { return index >= 0 && index < count ? &cues_[index] : nullptr; }

private:
    std::vector<Sap::Cue> cues_; // each name and text malloc'd, owned here
};

class SoundInfoList : public Sap::InfoList {
public:
    const char* Get(int field) noexcept override;
    bool Set(int field, const char* text) noexcept override;

    void AssignFrom(Sap::InfoList& other) noexcept;

private:
    std::array<std::optional<std::string>, Sap::InfoFieldCount> texts_;
};
