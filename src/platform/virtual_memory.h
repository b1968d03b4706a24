// Queries about the process's address space, for code that must classify pointers it did not
// make without touching memory that may not exist, and hints about how memory is used.
//
// Thread: any thread. Failure: none; an address the system cannot answer for counts as unmapped.
#pragma once

#include <cstddef>

namespace platform {

// True when the byte at `address` (and so its whole page) can be read by this process.
bool page_is_readable(const void* address);

// The size of the system's large pages (2 MB here).
constexpr size_t kLargePageBytes = size_t(2) << 20;
// Asks the system to back [address, address + bytes) with large pages where it can (a hint for
// memory that is walked out of order: one translation entry covers a large page). Nothing
// happens where the system has no such pages or declines.
void advise_large_pages(void* address, size_t bytes);

}  // namespace platform
