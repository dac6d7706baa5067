// Heap: an owned array with its element count. PluginPtr: the sole owner of one plug-in object. Referencer: a
// shared holder that keeps one plug-in object alive for several owners and releases it exactly once, through the
// object's own Release().
#pragma once

#include "engine/SException.h"
#include "engine/Serr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

template <class T> class Heap {
public:
    T* items = nullptr;
    int32_t count = 0;

    Heap() = default;
    // Allocates count elements, left uninitialised; none for 0. A failed allocation throws status 7 (no memory).
    explicit Heap(int32_t n)
    {
        if (n <= 0) {
            return;
        }
        items = new (std::nothrow) T[static_cast<size_t>(n)];
        if (items == nullptr) {
            throw Serr::Exception(Serr::StatusNoMemory);
        }
        count = n;
    }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    Heap(Heap&& other) noexcept : items(std::exchange(other.items, nullptr)), count(std::exchange(other.count, 0)) {}
    Heap& operator=(Heap&& other) noexcept
    {
        if (this != &other) {
            delete[] items;
            items = std::exchange(other.items, nullptr);
            count = std::exchange(other.count, 0);
        }
        return *this;
    }
    virtual ~Heap() { delete[] items; }
};

// The deleter of every smart pointer that owns a plug-in object (file object, format, list, progress ...): the
// object's own Release, inside the release guard, so that a fault or an exception in a module's code never leaves
// the owner's destructor.
struct PluginRelease {
    template <class T> void operator()(T* object) const noexcept
    {
        if (object != nullptr)
            ReleaseGuarded([object] { object->Release(); });
    }
};
template <class T> using PluginPtr = std::unique_ptr<T, PluginRelease>;

// How a Referencer releases its object. By default Release() is called directly; types whose Release runs plug-in
// code that may fault (audio-file objects) set `guarded`, and their release then swallows every exception.
template <class T> struct ReferencerTraits {
    static constexpr bool guarded = false;
};

namespace Sap {
class AudioFile;
}

template <> struct ReferencerTraits<Sap::AudioFile> {
    static constexpr bool guarded = true;
};

template <class T> class Referencer {
public:
    struct Holder {
        T* object;
        std::atomic<int32_t> count;
    };

    Referencer() noexcept = default;
    Referencer(const Referencer& other) noexcept : holder_(other.holder_) { AddRef(); }
    Referencer& operator=(const Referencer& other) noexcept
    {
        if (holder_ != other.holder_) {
            Holder* const previous = holder_;
            holder_ = other.holder_;
            AddRef();
            Drop(previous);
        }
        return *this;
    }
    Referencer(Referencer&& other) noexcept : holder_(std::exchange(other.holder_, nullptr)) {}
    Referencer& operator=(Referencer&& other) noexcept
    {
        if (this != &other) {
            Holder* const previous = std::exchange(holder_, std::exchange(other.holder_, nullptr));
            Drop(previous);
        }
        return *this;
    }
    ~Referencer() { Drop(holder_); }

    // Drops the current reference, then holds `object` alone (count 1) -- with a holder even for null.
    // When no holder can be allocated the object is released at once and status 7 (no memory) is thrown.
    void Reset(T* object)
    {
        Holder* const fresh = new (std::nothrow) Holder{object, 1};
        if (fresh == nullptr) {
            ReleaseObject(object);
            throw Serr::Exception(Serr::StatusNoMemory);
        }
        Drop(std::exchange(holder_, fresh));
    }
    // Drops the current reference and leaves this owner empty.
    void Clear() noexcept { Drop(std::exchange(holder_, nullptr)); }

    T* Get() const noexcept { return holder_ != nullptr ? holder_->object : nullptr; }
    T* operator->() const noexcept { return Get(); }
    T& operator*() const noexcept { return *Get(); }
    explicit operator bool() const noexcept { return Get() != nullptr; }
    bool HasHolder() const noexcept { return holder_ != nullptr; }
    // References to the shared holder (0 without one); for diagnostics and tests.
    int32_t UseCount() const noexcept
    {
        return holder_ != nullptr ? holder_->count.load(std::memory_order_relaxed) : 0;
    }

private:
    void AddRef() noexcept
    {
        if (holder_ != nullptr) {
            holder_->count.fetch_add(1, std::memory_order_relaxed);
        }
    }
    static void Drop(Holder* holder) noexcept
    {
        if (holder == nullptr || holder->count.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        T* const object = holder->object;
        delete holder;
        ReleaseObject(object);
    }
    static void ReleaseObject(T* object) noexcept
    {
        if (object == nullptr) {
            return;
        }
        if constexpr (ReferencerTraits<T>::guarded) {
            PluginRelease()(object);
        } else {
            object->Release();
        }
    }

    Holder* holder_ = nullptr;
};
