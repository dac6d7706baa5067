// A sound's sample data as an ordered list of links to regions. Every edit is a splice of this list: split
// the link that spans a position, insert a link, drop the links of a range. No sample is copied.
//
// The list is kept in chunks of a few hundred links that copies share: an undo snapshot of a sound in a hundred
// thousand links costs a few hundred chunk references, and a splice copies only the chunks at its two ends.
#pragma once

#include "engine/Region.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

class VirtualStorage {
public:
    // One link holds one reference of its region.
    class RegionLink {
    public:
        // Takes over the reference the handle holds: pass std::move(ref) to hand it over, or a copy to share.
        explicit RegionLink(RegionRef region) noexcept : region_(std::move(region)) {}
        // Adds a reference of its own to a region the caller keeps.
        [[nodiscard]] static RegionLink Retain(Region* region) noexcept
        {
            return RegionLink(RegionRef::Retain(region));
        }

        Region* Get() const noexcept { return region_.Get(); }
        Region* operator->() const noexcept { return region_.Get(); }
        const RegionRef& Ref() const noexcept { return region_; }
        int64_t Length() const noexcept { return region_ ? region_->Length() : 0; }

    private:
        RegionRef region_;
    };

    // The links in order, in chunks that copies of the list share. A chunk is never changed while another list
    // holds it: whatever changes one first takes a copy of its own. Positions are indexes; an iterator stays
    // good only until the list changes.
    class Links {
    public:
        // Chunks hold at most this many links; adjacent chunks together hold more.
        static constexpr size_t kChunk = 256;

        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = RegionLink;
            using difference_type = std::ptrdiff_t;
            using pointer = const RegionLink*;
            using reference = const RegionLink&;

            const_iterator() = default;
            reference operator*() const noexcept { return list_->chunks_[chunk_]->links[index_]; }
            pointer operator->() const noexcept { return &**this; }
            const_iterator& operator++() noexcept
            {
                if (++index_ == list_->chunks_[chunk_]->links.size()) {
                    ++chunk_;
                    index_ = 0;
                }
                return *this;
            }
            const_iterator operator++(int) noexcept
            {
                const_iterator before = *this;
                ++*this;
                return before;
            }
            bool operator==(const const_iterator& other) const noexcept
            {
                return chunk_ == other.chunk_ && index_ == other.index_;
            }

        private:
            friend class Links;
            const_iterator(const Links* list, size_t chunk, size_t index) noexcept
                : list_(list), chunk_(chunk), index_(index)
            {
            }

            const Links* list_ = nullptr;
            size_t chunk_ = 0;
            size_t index_ = 0;
        };
        using iterator = const_iterator;

        Links() = default;
        // A short list is copied link by link (a reference each); a long one shares its chunks.
        Links(const Links& other);
        Links& operator=(const Links& other);
        Links(Links&& other) noexcept = default;
        Links& operator=(Links&& other) noexcept = default;

        size_t size() const noexcept { return counts_.empty() ? 0 : counts_.back(); }
        bool empty() const noexcept { return chunks_.empty(); }
        int64_t Frames() const noexcept { return frames_.empty() ? 0 : frames_.back(); }
        const_iterator begin() const noexcept { return const_iterator(this, 0, 0); }
        const_iterator end() const noexcept { return const_iterator(this, chunks_.size(), 0); }
        const_iterator cbegin() const noexcept { return begin(); }
        const_iterator cend() const noexcept { return end(); }
        const RegionLink& front() const noexcept { return chunks_.front()->links.front(); }
        const RegionLink& back() const noexcept { return chunks_.back()->links.back(); }

        // The link at an index (the end for size()), and the index of a link.
        const_iterator At(size_t index) const noexcept;
        size_t IndexOf(const_iterator link) const noexcept;
        // The frame where the link at the index starts (the total for size()).
        int64_t StartOf(size_t index) const noexcept;
        // The first link whose end lies past the position; position becomes its start. None: the end.
        const_iterator Find(int64_t& position) const noexcept;

        void push_back(RegionLink link);
        // Puts the link in place of the one at the index.
        void Set(size_t index, RegionLink link);
        // Puts the links of middle in place of those at first..last; middle's chunks are taken over whole.
        void Splice(size_t first, size_t last, Links middle);
        // The links first..last, sharing the chunks that lie wholly inside.
        Links Slice(size_t first, size_t last) const;

    private:
        struct Chunk {
            std::vector<RegionLink> links;
            int64_t frames = 0;
        };
        using ChunkPtr = std::shared_ptr<Chunk>;

        static ChunkPtr MakeChunk(std::vector<RegionLink> links);
        // The chunk's links from..to: moved out when no other list holds the chunk, else copied.
        static std::vector<RegionLink> TakeLinks(ChunkPtr& chunk, size_t from, size_t to);
        // Where the link at the index lies: the chunk and the index inside it ({chunk count, 0} past the end).
        std::pair<size_t, size_t> Locate(size_t index) const noexcept;
        // Puts the chunks `with` in place of those at from..to, their running totals not yet counted; answers the
        // chunks taken out.
        std::vector<ChunkPtr> ReplaceChunks(size_t from, size_t to, std::vector<ChunkPtr> with);
        // After the chunks from..to changed (their running totals not yet counted, those after them still the old
        // ones): drops empty chunks, merges neighbours that fit in one chunk, then brings the totals up to date.
        void Settle(size_t from, size_t to);

        std::vector<ChunkPtr> chunks_;
        std::vector<size_t> counts_;  // links up to and including each chunk
        std::vector<int64_t> frames_; // frames up to and including each chunk
    };
    using LinkPosition = Links::iterator;

    VirtualStorage() = default;
    VirtualStorage(const VirtualStorage& other) = default;
    VirtualStorage& operator=(const VirtualStorage& other);
    virtual ~VirtualStorage() = default;

    // Unless other is this object: drops every own link and shares every link of other.
    void Assign(const VirtualStorage& other);

    // The link that covers the position (a boundary belongs to the later link); position becomes its start.
    // Past every link: the end of the list, and position becomes the total length.
    LinkPosition FindLink(int64_t& position);
    // Makes `at` the start of a link and returns that link (the end of the list for the total length).
    // Throws status 14 unless 0 <= at <= total.
    LinkPosition SplitAt(int64_t at);
    void AppendLink(RegionLink link);
    // Inserts the link so that it starts at `at`.
    void InsertLink(RegionLink link, int64_t at);
    // Drops the frames from..to (to is cut to the total); nothing when from >= to.
    void RemoveRange(int64_t from, int64_t to);
    void ReplaceWithLink(RegionLink link, int64_t from, int64_t to);
    // What remains is the former range from..to.
    void KeepRange(int64_t from, int64_t to);

    const Links& GetLinks() const noexcept { return links_; }
    int64_t TotalLength() const noexcept { return total_; }

protected:
    Links links_;
    int64_t total_ = 0;
};
