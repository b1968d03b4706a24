// The single allocator of the runner: size-class pools for small blocks, tagged heap blocks for
// the rest. The global allocation operators route here (global_new.cpp).
//
// Thread safety: every function may be called from any thread; one re-entrant lock guards the
// pools, the page table and the heap bookkeeping. It is the innermost lock of the program.
// Ownership: a block belongs to the caller until it is handed back to MemoryManager_Free.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocates `size` bytes; `file` and `line` tag the request for diagnostics and are not kept.
// Size 0 gives null. On failure the out-of-memory handler (when installed) is told, then null.
void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
void MemoryManager_Free(void* block);
// Moves the block to a new one of `size` bytes (a changed size always moves it); the new tail is
// zero. Null block: a cleared Alloc. Size 0: frees and returns null. On failure, null and the old
// block stays allocated.
void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line);
void* MemoryManager_ReallocInPlace(void** block, size_t size, const char* file, int line);
// Returns a block aligned to `alignment` (a power of two); released with MemoryManager_Free.
void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear);
// True only for a heap block of the manager (plain or aligned); false for pool elements, null and
// foreign pointers.
bool MemoryManager_IsHeapBlock(const void* block);
void MemoryManager_GetUsage(int32_t* bytesInUse, int64_t* poolFreeBytes);
uint64_t MemoryManager_GetPoolFreeBytes();
// Calls `callback(user, "totalUsed", bytes, nullptr)` when given, then reports to the output console.
void MemoryManager_ReportUsage(void (*callback)(void* user, const char* key, double value, const char* text),
                               void* user);
void MemoryManager_LogEvent(const char* format, ...);
// Enables the pools; called once by the entry point. Before it every request is a heap block.
void MemoryManager_Init();

// The handler called with the failure text and 1 when an allocation fails (installed at start-up).
using OutOfMemoryHandler = void (*)(const char* text, int flag);
extern OutOfMemoryHandler MemoryManager_OutOfMemoryHandler;

// Plain wrappers tagged with the runtime's own source file (also handed to extension libraries).
void* Mem_Alloc(size_t size);
void* Mem_Realloc(void* block, size_t size);
void Mem_Free(void* block);

// Tagged allocation at the call site.
#define QX_ALLOC(size, clear) MemoryManager_Alloc((size), __FILE__, __LINE__, (clear))
#define QX_REALLOC(block, size) MemoryManager_Realloc((block), (size), __FILE__, __LINE__)
#define QX_FREE(block) MemoryManager_Free(block)
