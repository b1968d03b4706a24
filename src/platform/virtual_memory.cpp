// Address-space queries. Readability is asked of the kernel by copying one byte of our own
// memory with process_vm_readv(2), which fails with EFAULT instead of faulting: unlike
// mincore(2), it also refuses pages that are mapped without read access (guard pages, address
// space that allocators and sanitizers reserve with PROT_NONE).
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

bool page_is_readable(const void* address)
{
    unsigned char byte = 0;
    iovec local{&byte, 1};
    iovec remote{const_cast<void*>(address), 1};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == 1;
}

void advise_large_pages(void* address, size_t bytes)
{
    // Transparent huge pages in "madvise" mode serve only ranges that ask; the call fails
    // harmlessly where they are off or unsupported.
    if (address != nullptr && bytes > 0) (void)madvise(address, bytes, MADV_HUGEPAGE);
}

}  // namespace platform
