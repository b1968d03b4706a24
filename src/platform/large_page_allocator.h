// An allocator for large arrays that are read or written out of order (sort buffers and the
// arrays they index): an array of at least kLargePageArrayBytes gets whole large pages, aligned
// to them and advised as such (platform/virtual_memory.h), so that a few translation entries
// cover it where small pages would take one per 4 KB and miss the translation cache on most
// accesses. Smaller arrays come from the ordinary heap. Like std::allocator otherwise (stateless,
// every instance equal).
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
        void* block = std::aligned_alloc(kLargePageBytes, rounded);
        if (block == nullptr) throw std::bad_alloc();
        advise_large_pages(block, rounded);
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept
    {
        if (n * sizeof(T) < kLargePageArrayBytes) std::allocator<T>().deallocate(block, n);
        else std::free(block);
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

}  // namespace platform
