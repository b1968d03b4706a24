// The replacement global allocation operators: every form routes to the memory manager, and
// memory from new reads as zeros.
//
// Blocks from new go to code outside the runner too (the C++ libraries of the graphics driver
// run in this process), so they follow the language's rules and stay safe with that code:
// - plain new hands out C heap blocks (MemoryManager_AllocCrtBlock), never pool elements or
//   headed blocks: a library that releases such a block with free(), or a C++ library whose
//   delete gets a block from malloc, stays correct, since plain delete goes to
//   MemoryManager_FreeCrtBlock, which hands everything but a pool element to free() without
//   probing the bytes in front of it. Runner code releases what MemoryManager_Alloc gave with
//   MemoryManager_Free, never with delete;
// - aligned new goes to MemoryManager_AllocAligned without pools;
// - new of 0 bytes returns a unique block (1 byte is allocated);
// - a failed new makes the manager's out-of-memory report (anything the handler throws is
//   dropped) and throws std::bad_alloc; the nothrow forms return null instead.
#include <cstddef>
#include <new>

#include "runtime/memory_manager.h"

namespace {

void report_failure(std::size_t size) noexcept
{
    try {
        MemoryManager_ReportAllocationFailure(size);
    } catch (...) {
        // The handler raises a script error; new may only fail with std::bad_alloc.
    }
}

void* allocate(std::size_t size) noexcept
{
    if (size == 0) size = 1;
    void* block = MemoryManager_AllocCrtBlock(size, __FILE__, __LINE__, true);
    if (block == nullptr) report_failure(size);
    return block;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept
{
    if (size == 0) size = 1;
    void* block = MemoryManager_AllocAligned(size, static_cast<std::size_t>(alignment), __FILE__, __LINE__, true,
                                             /*allowPool=*/false);
    if (block == nullptr) report_failure(size);
    return block;
}

void* allocate_or_throw(std::size_t size)
{
    void* block = allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment)
{
    void* block = allocate_aligned(size, alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned_or_throw(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned_or_throw(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}

void operator delete(void* block) noexcept { MemoryManager_FreeCrtBlock(block); }
void operator delete[](void* block) noexcept { MemoryManager_FreeCrtBlock(block); }
void operator delete(void* block, std::size_t) noexcept { MemoryManager_FreeCrtBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { MemoryManager_FreeCrtBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { MemoryManager_FreeCrtBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { MemoryManager_FreeCrtBlock(block); }
void operator delete(void* block, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { MemoryManager_Free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(block); }
