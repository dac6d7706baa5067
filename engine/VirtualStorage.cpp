#include "engine/VirtualStorage.h"

#include "engine/Serr.h"

#include <algorithm>

// ---- the chunked list ----

VirtualStorage::Links::Links(const Links& other)
    : chunks_(other.chunks_), counts_(other.counts_), frames_(other.frames_)
{
    // A list of one chunk or less gets links of its own, so every holder of a short list holds its regions
    // itself, as a plain copy would; sharing pays only where copying would cost.
    if (size() <= kChunk)
        for (ChunkPtr& chunk : chunks_)
            chunk = std::make_shared<Chunk>(*chunk);
}

VirtualStorage::Links& VirtualStorage::Links::operator=(const Links& other)
{
    if (&other != this) {
        Links copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VirtualStorage::Links::ChunkPtr VirtualStorage::Links::MakeChunk(std::vector<RegionLink> links)
{
    auto chunk = std::make_shared<Chunk>();
    for (const RegionLink& link : links)
        chunk->frames += link.Length();
    chunk->links = std::move(links);
    return chunk;
}

std::pair<size_t, size_t> VirtualStorage::Links::Locate(size_t index) const noexcept
{
    const auto found = std::upper_bound(counts_.begin(), counts_.end(), index);
    const size_t chunk = static_cast<size_t>(found - counts_.begin());
    if (chunk == chunks_.size())
        return {chunk, 0};
    return {chunk, index - (chunk > 0 ? counts_[chunk - 1] : 0)};
}

VirtualStorage::Links::const_iterator VirtualStorage::Links::At(size_t index) const noexcept
{
    const auto [chunk, inside] = Locate(index);
    return const_iterator(this, chunk, inside);
}

size_t VirtualStorage::Links::IndexOf(const_iterator link) const noexcept
{
    return (link.chunk_ > 0 ? counts_[link.chunk_ - 1] : 0) + link.index_;
}

int64_t VirtualStorage::Links::StartOf(size_t index) const noexcept
{
    const auto [chunk, inside] = Locate(index);
    if (chunk == chunks_.size())
        return Frames();
    int64_t start = chunk > 0 ? frames_[chunk - 1] : 0;
    const std::vector<RegionLink>& links = chunks_[chunk]->links;
    for (size_t i = 0; i < inside; ++i)
        start += links[i].Length();
    return start;
}

VirtualStorage::Links::const_iterator VirtualStorage::Links::Find(int64_t& position) const noexcept
{
    // The first chunk that ends past the position holds the first link that does.
    const auto found = std::upper_bound(frames_.begin(), frames_.end(), position);
    const size_t chunk = static_cast<size_t>(found - frames_.begin());
    if (chunk < chunks_.size()) {
        int64_t start = chunk > 0 ? frames_[chunk - 1] : 0;
        const std::vector<RegionLink>& links = chunks_[chunk]->links;
        for (size_t i = 0; i < links.size(); ++i) {
            const int64_t end = start + links[i].Length();
            if (end > position) {
                position = start;
                return const_iterator(this, chunk, i);
            }
            start = end;
        }
    }
    return end();
}

void VirtualStorage::Links::push_back(RegionLink link)
{
    const int64_t length = link.Length();
    if (chunks_.empty() || chunks_.back()->links.size() >= kChunk) {
        std::vector<RegionLink> links;
        links.reserve(kChunk);
        links.push_back(std::move(link));
        chunks_.push_back(MakeChunk(std::move(links)));
        counts_.push_back(size() + 1);
        frames_.push_back(Frames() + length);
        return;
    }
    if (chunks_.back().use_count() > 1)
        chunks_.back() = std::make_shared<Chunk>(*chunks_.back());
    Chunk& last = *chunks_.back();
    last.links.push_back(std::move(link));
    last.frames += length;
    ++counts_.back();
    frames_.back() += length;
}

void VirtualStorage::Links::Set(size_t index, RegionLink link)
{
    const auto [chunk, inside] = Locate(index);
    if (chunk == chunks_.size())
        return;
    if (chunks_[chunk].use_count() > 1)
        chunks_[chunk] = std::make_shared<Chunk>(*chunks_[chunk]);
    Chunk& target = *chunks_[chunk];
    const int64_t change = link.Length() - target.links[inside].Length();
    target.links[inside] = std::move(link);
    target.frames += change;
    for (size_t i = chunk; i < frames_.size(); ++i)
        frames_[i] += change;
}

void VirtualStorage::Links::Splice(size_t first, size_t last, Links middle)
{
    last = std::max(std::min(last, size()), first);
    const auto [firstChunk, firstInside] = Locate(first);
    const auto [lastChunk, lastInside] = Locate(last);
    // Only the two chunks the cuts fall inside are copied, each in part; every other chunk stays where it is.
    std::vector<ChunkPtr> pieces;
    pieces.reserve(middle.chunks_.size() + 2);
    if (firstInside > 0) {
        const std::vector<RegionLink>& links = chunks_[firstChunk]->links;
        pieces.push_back(MakeChunk(std::vector<RegionLink>(links.begin(), links.begin() + firstInside)));
    }
    for (ChunkPtr& chunk : middle.chunks_)
        pieces.push_back(std::move(chunk));
    size_t after = lastChunk;
    if (lastInside > 0) {
        const std::vector<RegionLink>& links = chunks_[lastChunk]->links;
        pieces.push_back(MakeChunk(std::vector<RegionLink>(links.begin() + lastInside, links.end())));
        ++after;
    }
    // The replaced chunks go only once the new list stands: a region the splice drops lives until here.
    const auto replaced = chunks_.begin() + static_cast<std::ptrdiff_t>(firstChunk);
    const std::vector<ChunkPtr> dropped(std::make_move_iterator(replaced),
                                        std::make_move_iterator(chunks_.begin() + static_cast<std::ptrdiff_t>(after)));
    chunks_.erase(replaced, chunks_.begin() + static_cast<std::ptrdiff_t>(after));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(firstChunk), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    Settle(firstChunk, firstChunk + pieces.size());
}

void VirtualStorage::Links::Settle(size_t from, size_t to)
{
    // Outside from..to every chunk and its neighbours were settled before, so the merging starts at the chunk
    // before the changed ones and ends at the first unchanged chunk after them that keeps its own.
    const size_t begin = from > 0 ? from - 1 : 0;
    std::vector<ChunkPtr> settled;
    size_t end = begin;
    for (; end < chunks_.size(); ++end) {
        ChunkPtr& chunk = chunks_[end];
        if (chunk->links.empty())
            continue;
        if (!settled.empty() && settled.back()->links.size() + chunk->links.size() <= kChunk) {
            std::vector<RegionLink> links;
            links.reserve(kChunk);
            links.insert(links.end(), settled.back()->links.begin(), settled.back()->links.end());
            links.insert(links.end(), chunk->links.begin(), chunk->links.end());
            settled.back() = MakeChunk(std::move(links));
            continue;
        }
        if (end >= to && !settled.empty())
            break;
        settled.push_back(std::move(chunk));
    }
    const auto window = chunks_.begin() + static_cast<std::ptrdiff_t>(begin);
    chunks_.erase(window, chunks_.begin() + static_cast<std::ptrdiff_t>(end));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(begin), std::make_move_iterator(settled.begin()),
                   std::make_move_iterator(settled.end()));
    // The running totals before the window still hold.
    counts_.resize(chunks_.size());
    frames_.resize(chunks_.size());
    size_t count = begin > 0 ? counts_[begin - 1] : 0;
    int64_t frames = begin > 0 ? frames_[begin - 1] : 0;
    for (size_t i = begin; i < chunks_.size(); ++i) {
        count += chunks_[i]->links.size();
        frames += chunks_[i]->frames;
        counts_[i] = count;
        frames_[i] = frames;
    }
}

VirtualStorage::Links VirtualStorage::Links::Slice(size_t first, size_t last) const
{
    Links part;
    last = std::max(std::min(last, size()), first);
    if (first == last)
        return part;
    const auto [firstChunk, firstInside] = Locate(first);
    const auto [lastChunk, lastInside] = Locate(last);
    if (firstChunk == lastChunk) {
        const std::vector<RegionLink>& links = chunks_[firstChunk]->links;
        part.chunks_.push_back(
            MakeChunk(std::vector<RegionLink>(links.begin() + firstInside, links.begin() + lastInside)));
    } else {
        size_t from = firstChunk;
        if (firstInside > 0) {
            const std::vector<RegionLink>& links = chunks_[firstChunk]->links;
            part.chunks_.push_back(MakeChunk(std::vector<RegionLink>(links.begin() + firstInside, links.end())));
            ++from;
        }
        part.chunks_.insert(part.chunks_.end(), chunks_.begin() + static_cast<std::ptrdiff_t>(from),
                            chunks_.begin() + static_cast<std::ptrdiff_t>(lastChunk));
        if (lastInside > 0) {
            const std::vector<RegionLink>& links = chunks_[lastChunk]->links;
            part.chunks_.push_back(MakeChunk(std::vector<RegionLink>(links.begin(), links.begin() + lastInside)));
        }
    }
    part.Settle(0, part.chunks_.size());
    return part;
}

// ---- the storage ----

VirtualStorage& VirtualStorage::operator=(const VirtualStorage& other)
{
    Assign(other);
    return *this;
}

void VirtualStorage::Assign(const VirtualStorage& other)
{
    if (&other == this)
        return;
    links_ = other.links_;
    total_ = other.total_;
}

VirtualStorage::LinkPosition VirtualStorage::FindLink(int64_t& position)
{
    const LinkPosition found = links_.Find(position);
    if (found == links_.end())
        position = total_;
    return found;
}

VirtualStorage::LinkPosition VirtualStorage::SplitAt(int64_t at)
{
    if (at < 0 || at > total_)
        throw Serr::Exception(Serr::StatusOutOfRange);
    if (at == 0)
        return links_.begin();
    if (at == total_)
        return links_.end();
    int64_t start = at;
    const LinkPosition found = FindLink(start);
    if (start == at)
        return found;
    RegionRef left, right;
    found->Get()->Split(at - start, left, right);
    // The new links take over the parts' creation references.
    const size_t index = links_.IndexOf(found);
    Links parts;
    parts.push_back(RegionLink(std::move(left)));
    parts.push_back(RegionLink(std::move(right)));
    links_.Splice(index, index + 1, std::move(parts));
    return links_.At(index + 1);
}

void VirtualStorage::AppendLink(RegionLink link)
{
    const int64_t length = link.Length();
    links_.push_back(std::move(link));
    total_ += length;
}

void VirtualStorage::InsertLink(RegionLink link, int64_t at)
{
    const size_t before = links_.IndexOf(SplitAt(at));
    const int64_t length = link.Length();
    Links inserted;
    inserted.push_back(std::move(link));
    links_.Splice(before, before, std::move(inserted));
    total_ += length;
}

void VirtualStorage::RemoveRange(int64_t from, int64_t to)
{
    if (from < 0 || from > total_)
        throw Serr::Exception(Serr::StatusOutOfRange);
    to = std::min(to, total_);
    if (from >= to)
        return;
    // Both ends become link starts first; finding the end again afterwards splits nothing more.
    SplitAt(to);
    const size_t first = links_.IndexOf(SplitAt(from));
    const size_t last = links_.IndexOf(SplitAt(to));
    const int64_t before = links_.Frames();
    links_.Splice(first, last, Links());
    total_ -= before - links_.Frames();
}

void VirtualStorage::ReplaceWithLink(RegionLink link, int64_t from, int64_t to)
{
    RemoveRange(from, to);
    InsertLink(std::move(link), from);
}

void VirtualStorage::KeepRange(int64_t from, int64_t to)
{
    RemoveRange(std::min(to, total_), total_);
    RemoveRange(0, from);
}
