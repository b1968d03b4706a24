// Address-space queries through mincore(2), which fails with ENOMEM for an unmapped range.
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

namespace {

uintptr_t page_size()
{
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

bool page_is_mapped(const void* address)
{
    uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(page_size() - 1);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(page), 1, &resident) == 0;
}

}  // namespace platform
