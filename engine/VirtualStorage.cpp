#include "engine/VirtualStorage.h"

#include "engine/Serr.h"

#include <algorithm>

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
    int64_t start = 0;
    for (auto link = links_.begin(); link != links_.end(); ++link) {
        const int64_t end = start + link->Length();
        if (end > position) {
            position = start;
            return link;
        }
        start = end;
    }
    position = total_;
    return links_.end();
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
    const LinkPosition rightLink = links_.insert(found, RegionLink(std::move(right)));
    links_.insert(rightLink, RegionLink(std::move(left)));
    links_.erase(found);
    return rightLink;
}

void VirtualStorage::AppendLink(RegionLink link)
{
    const int64_t length = link.Length();
    links_.push_back(std::move(link));
    total_ += length;
}

void VirtualStorage::InsertLink(RegionLink link, int64_t at)
{
    const LinkPosition before = SplitAt(at);
    const int64_t length = link.Length();
    links_.insert(before, std::move(link));
    total_ += length;
}

void VirtualStorage::RemoveRange(int64_t from, int64_t to)
{
    if (from < 0 || from > total_)
        throw Serr::Exception(Serr::StatusOutOfRange);
    to = std::min(to, total_);
    if (from >= to)
        return;
    // The end first: splitting at `from` afterwards cannot touch the link that starts at `to`.
    const LinkPosition last = SplitAt(to);
    LinkPosition link = SplitAt(from);
    while (link != last) {
        total_ -= link->Length();
        link = links_.erase(link);
    }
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
