// A sound's sample data as an ordered list of links to regions. Every edit is a splice of this list: split
// the link that spans a position, insert a link, drop the links of a range. No sample is copied.
#pragma once

#include "engine/Region.h"

#include <cstdint>
#include <list>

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
    using Links = std::list<RegionLink>;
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
