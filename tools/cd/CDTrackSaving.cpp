#include "tools/cd/CDTrackSaving.h"

#include "engine/File.h"
#include "engine/SXLists.h"
#include "sdk/Sap.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kSeparator = " / ";
// The longest file name the common Linux file systems take, in bytes.
constexpr size_t kNameMax = 255;
constexpr int kLeadOut = 0xAA;

void SetOrClear(Sap::InfoList& info, int field, const std::string& text)
{
    info.Set(field, text.empty() ? nullptr : text.c_str());
}

// A name of dots alone would be the folder itself or its parent once the extension is left off.
bool OnlyDots(const std::string& name)
{
    return name.find_first_not_of('.') == std::string::npos;
}

// Cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string CutToBytes(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string TwoDigits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

} // namespace

int ReplaceBadFileNameChars(std::string& text, char replacement)
{
    for (char& c : text)
        if (IsBadFileNameChar(static_cast<unsigned char>(c)))
            c = replacement;
    return static_cast<int>(text.size());
}

void SplitArtistTitle(const std::string& albumText, const std::string& trackTitle, std::string& album,
                      std::string& title, std::string& artist)
{
    artist.clear();
    const size_t inTitle = trackTitle.find(kSeparator);
    const size_t inAlbum = albumText.find(kSeparator);
    if (inAlbum != std::string::npos) {
        album = albumText.substr(inAlbum + kSeparator.size());
        if (inTitle == std::string::npos)
            artist = albumText.substr(0, inAlbum);
    } else {
        album = albumText;
    }
    if (inTitle != std::string::npos) {
        artist = trackTitle.substr(0, inTitle);
        title = trackTitle.substr(inTitle + kSeparator.size());
    } else {
        title = trackTitle;
    }
}

void SetTrackInfo(const CDDiscFields& disc, const CDTrackEntry& track, Sap::InfoList& info)
{
    std::string album, title, artist;
    SplitArtistTitle(disc.Album, track.Title, album, title, artist);
    SetOrClear(info, Sap::InfoAlbum, album);
    SetOrClear(info, Sap::InfoArtist, artist);
    SetOrClear(info, Sap::InfoTitle, title);
    info.Set(Sap::InfoTrack, std::to_string(track.Number).c_str());
    if (!disc.Genre.empty())
        info.Set(Sap::InfoGenre, disc.Genre.c_str());
    if (!disc.Year.empty())
        info.Set(Sap::InfoDate, disc.Year.c_str());
}

TrackFileNames::TrackFileNames(std::string folder, std::string extension, char replacement)
    : folder_(std::move(folder)), extension_(std::move(extension)), replacement_(replacement)
{
    if (!folder_.empty() && folder_.back() != '/')
        folder_ += '/';
    // A replacement that is itself refused would let the caption's separators through.
    if (IsBadFileNameChar(static_cast<unsigned char>(replacement_)) || replacement_ == '\0')
        replacement_ = '_';
}

std::string TrackFileNames::PathFor(const CDTrackEntry& track)
{
    std::string name = track.Caption;
    ReplaceBadFileNameChars(name, replacement_);
    if (OnlyDots(name))
        name = TwoDigits(track.Number);
    name = Unused(name, track.Number);
    used_.insert(name);
    return folder_ + name + (extension_.empty() ? std::string() : "." + extension_);
}

// The name, or with the track number added (and a counter after that, for a caption that already ends so), whichever
// this run has not used; within the file system's length for a name with its extension.
std::string TrackFileNames::Unused(const std::string& name, int number) const
{
    const size_t room = kNameMax - (extension_.empty() ? 0 : extension_.size() + 1);
    const auto fit = [room](const std::string& base, const std::string& suffix) {
        return CutToBytes(base, room > suffix.size() ? room - suffix.size() : 0) + suffix;
    };
    std::string candidate = fit(name, "");
    if (!used_.count(candidate))
        return candidate;
    const std::string numbered = " " + TwoDigits(number);
    candidate = fit(name, numbered);
    for (int extra = 2; used_.count(candidate); ++extra)
        candidate = fit(name, numbered + " (" + std::to_string(extra) + ")");
    return candidate;
}

void MakeRangeCues(const std::vector<CDTrackEntry>& tracks, double from, double to, SXCueList& cues)
{
    for (const CDTrackEntry& track : tracks) {
        if (track.Number == kLeadOut || !(track.Start < to && track.Start > from - 0.001))
            continue;
        std::string name = track.Caption.empty() ? track.Title : track.Caption;
        std::string text;
        // A start a hair before `from` is the range's own start.
        Sap::Cue cue{std::max(track.Start - from, 0.0), name.data(), text.data()};
        cues.Add(&cue);
    }
}
