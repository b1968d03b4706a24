// Large pages that hold nothing but instances. The world's instance cells register each such
// page when they take it (pages are never given back), so that an address in one of them is known
// to be an instance's without reading the object: telling an instance from a struct by its object
// kind reads a line of the object that little else touches, and with very many instances that is a
// memory access per look.
//
// A page's place in the table is its number modulo the table's size; a page whose place is taken
// is not registered, and its instances are told by their object kind as any other object.
// Thread: registration from the thread that makes instances; look-ups from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/virtual_memory.h"

namespace runtime {

namespace instance_pages_detail {
constexpr size_t kPlaces = 1024;
// The page number of each place's page, 0 for none (page 0, the first 2 MB of the address space,
// holds no instances).
inline std::atomic<uintptr_t> places[kPlaces];
}  // namespace instance_pages_detail

// Registers the large page that starts at `page` (aligned to a large page) as holding instances
// only.
inline void instance_page_add(const void* page)
{
    using namespace instance_pages_detail;
    const uintptr_t number = reinterpret_cast<uintptr_t>(page) / platform::kLargePageBytes;
    uintptr_t empty = 0;
    places[number % kPlaces].compare_exchange_strong(empty, number, std::memory_order_release);
}

// True when `address` lies in a registered page (then it is an instance's, or a free cell's).
inline bool in_instance_page(const void* address)
{
    using namespace instance_pages_detail;
    const uintptr_t number = reinterpret_cast<uintptr_t>(address) / platform::kLargePageBytes;
    return number != 0 && places[number % kPlaces].load(std::memory_order_relaxed) == number;
}

}  // namespace runtime
