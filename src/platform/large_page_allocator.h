// An allocator for large arrays that are read or written out of order (sort buffers and the
// arrays they index): an array of at least kLargePageArrayBytes gets whole large pages, aligned
// to them and advised as such (platform/virtual_memory.h), so that a few translation entries
// cover it where small pages would take one per 4 KB and miss the translation cache on most
// accesses. Smaller arrays come from the ordinary heap. Like std::allocator otherwise (stateless,
// every instance equal).
//
// A freed large array's block is kept for the next large array of the thread (a few blocks at a
// time): fresh memory faults once per page on first touch, and arrays of a per-step pass are
// made and freed again each step.
//
// Thread: any thread. Failure: throws std::bad_alloc, as std::allocator does.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/virtual_memory.h"

namespace platform {

constexpr size_t kLargePageArrayBytes = size_t(512) << 10;

namespace detail {

// The kept blocks of a thread, freed when the thread ends. A block is taken for an array of up to
// its size and down to half of it, and is known afterwards by the size of that array (a smaller
// figure is always safe: the block is only ever freed whole).
class LargeBlockCache {
public:
    ~LargeBlockCache()
    {
        closed() = true;
        for (Slot& s : slots_) std::free(s.block);
    }
    // A kept block of at least `bytes` (a multiple of kLargePageBytes), or null.
    static void* take(size_t bytes)
    {
        if (closed()) return nullptr;
        Slot* slots = instance().slots_;
        Slot* best = nullptr;
        for (int k = 0; k < kSlots; ++k)
            if (slots[k].block != nullptr && slots[k].bytes >= bytes && slots[k].bytes / 2 < bytes &&
                (best == nullptr || slots[k].bytes < best->bytes))
                best = &slots[k];
        if (best == nullptr) return nullptr;
        void* block = best->block;
        *best = Slot{};
        return block;
    }
    // Keeps the block (of at least `bytes`), in place of the smallest kept one when all slots are
    // full and that one is smaller; otherwise frees it.
    static void put(void* block, size_t bytes)
    {
        if (closed()) {
            std::free(block);
            return;
        }
        Slot* slots = instance().slots_;
        Slot* target = &slots[0];
        for (int k = 0; k < kSlots; ++k) {
            if (slots[k].block == nullptr) {
                target = &slots[k];
                break;
            }
            if (slots[k].bytes < target->bytes) target = &slots[k];
        }
        if (target->block != nullptr && target->bytes >= bytes) {
            std::free(block);
            return;
        }
        std::free(target->block);
        *target = Slot{block, bytes};
    }

private:
    struct Slot {
        void* block = nullptr;
        size_t bytes = 0;
    };
    static constexpr int kSlots = 4;
    static LargeBlockCache& instance()
    {
        thread_local LargeBlockCache cache;
        return cache;
    }
    // Set once the thread's cache is gone (arrays freed later, by objects of longer life, are
    // freed at once).
    static bool& closed()
    {
        thread_local bool gone = false;
        return gone;
    }

    Slot slots_[kSlots];
};

}  // namespace detail

template <class T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > (size_t(-1) - kLargePageBytes) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargePageArrayBytes) return std::allocator<T>().allocate(n);
        const size_t rounded = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
        if (void* kept = detail::LargeBlockCache::take(rounded)) return static_cast<T*>(kept);
        void* block = std::aligned_alloc(kLargePageBytes, rounded);
        if (block == nullptr) throw std::bad_alloc();
        advise_large_pages(block, rounded);
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargePageArrayBytes) std::allocator<T>().deallocate(block, n);
        else detail::LargeBlockCache::put(block, (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes);
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

}  // namespace platform
