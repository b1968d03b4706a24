// Queries about the process's address space, for code that must classify pointers it did not
// make without touching memory that may not exist.
//
// Thread: any thread. Failure: none; an address the system cannot answer for counts as unmapped.
#pragma once

namespace platform {

// True when the byte at `address` (and so its whole page) can be read by this process.
bool page_is_readable(const void* address);

}  // namespace platform
