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

std::vector<VirtualStorage::RegionLink> VirtualStorage::Links::TakeLinks(ChunkPtr& chunk, size_t from, size_t to)
{
    std::vector<RegionLink>& links = chunk->links;
    const auto first = links.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = links.begin() + static_cast<std::ptrdiff_t>(to);
    // A chunk no other list holds gives its links up without touching the regions' counts.
    if (chunk.use_count() == 1)
        return std::vector<RegionLink>(std::make_move_iterator(first), std::make_move_iterator(last));
    return std::vector<RegionLink>(first, last);
}

void VirtualStorage::Links::Splice(size_t first, size_t last, Links middle)
{
    last = std::max(std::min(last, size()), first);
    const auto [firstChunk, firstInside] = Locate(first);
    const auto [lastChunk, lastInside] = Locate(last);
    // Only the two chunks the cuts fall inside are copied, each in part; every other chunk stays where it is.
    std::vector<ChunkPtr> pieces;
    pieces.reserve(middle.chunks_.size() + 2);
    if (firstInside > 0)
        pieces.push_back(MakeChunk(TakeLinks(chunks_[firstChunk], 0, firstInside)));
    for (ChunkPtr& chunk : middle.chunks_)
        pieces.push_back(std::move(chunk));
    size_t after = lastChunk;
    if (lastInside > 0) {
        ChunkPtr& cut = chunks_[lastChunk];
        pieces.push_back(MakeChunk(TakeLinks(cut, lastInside, cut->links.size())));
        ++after;
    }
    // The replaced chunks go only once the new list stands: a region the splice drops lives until here. The running
    // totals of the chunks after them stay as they were until Settle moves them.
    const size_t made = pieces.size();
    const std::vector<ChunkPtr> dropped = ReplaceChunks(firstChunk, after, std::move(pieces));
    Settle(firstChunk, firstChunk + made);
}

std::vector<VirtualStorage::Links::ChunkPtr> VirtualStorage::Links::ReplaceChunks(size_t from, size_t to,
                                                                                  std::vector<ChunkPtr> with)
{
    const auto first = static_cast<std::ptrdiff_t>(from);
    const auto past = static_cast<std::ptrdiff_t>(to);
    std::vector<ChunkPtr> out(std::make_move_iterator(chunks_.begin() + first),
                              std::make_move_iterator(chunks_.begin() + past));
    chunks_.erase(chunks_.begin() + first, chunks_.begin() + past);
    chunks_.insert(chunks_.begin() + first, std::make_move_iterator(with.begin()), std::make_move_iterator(with.end()));
    counts_.erase(counts_.begin() + first, counts_.begin() + past);
    counts_.insert(counts_.begin() + first, with.size(), 0);
    frames_.erase(frames_.begin() + first, frames_.begin() + past);
    frames_.insert(frames_.begin() + first, with.size(), 0);
    return out;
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
            ChunkPtr& kept = settled.back();
            std::vector<RegionLink> links = TakeLinks(kept, 0, kept->links.size());
            links.reserve(kChunk);
            std::vector<RegionLink> more = TakeLinks(chunk, 0, chunk->links.size());
            links.insert(links.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            const int64_t frames = kept->frames + chunk->frames;
            kept = std::make_shared<Chunk>(Chunk{std::move(links), frames});
            continue;
        }
        if (end >= to && !settled.empty())
            break;
        settled.push_back(std::move(chunk));
    }
    const size_t settledCount = settled.size();
    ReplaceChunks(begin, end, std::move(settled)); // what it takes out is empty or moved into `settled`
    // The running totals before the window still hold; those of the window are counted afresh.
    size_t count = begin > 0 ? counts_[begin - 1] : 0;
    int64_t frames = begin > 0 ? frames_[begin - 1] : 0;
    const size_t tail = begin + settledCount;
    for (size_t i = begin; i < tail; ++i) {
        count += chunks_[i]->links.size();
        frames += chunks_[i]->frames;
        counts_[i] = count;
        frames_[i] = frames;
    }
    if (tail == chunks_.size())
        return;
    // The chunks after the window are as they were, and so are the differences of their totals: those move by what
    // the window changed, without a visit to every chunk.
    const size_t countShift = count + chunks_[tail]->links.size() - counts_[tail];
    const int64_t frameShift = frames + chunks_[tail]->frames - frames_[tail];
    for (size_t i = tail; i < chunks_.size(); ++i) {
        counts_[i] += countShift; // modulo arithmetic: a shrinking list's shift wraps and still adds up
        frames_[i] += frameShift;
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
    part.counts_.assign(part.chunks_.size(), 0);
    part.frames_.assign(part.chunks_.size(), 0);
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
