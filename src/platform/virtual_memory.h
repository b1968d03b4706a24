// Queries about the process's address space, for code that must classify pointers it did not
// make without touching memory that may not exist.
//
// Thread: any thread. Failure: none; an address the system cannot answer for counts as unmapped.
#pragma once

namespace platform {

// True when the page holding `address` is mapped in the process (readable or not).
bool page_is_mapped(const void* address);

}  // namespace platform
