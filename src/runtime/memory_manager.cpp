// Temporary heap-only allocator; replaced by the pooled memory manager.
#include "runtime/memory_manager.h"

#include <cstdlib>
#include <cstring>

OutOfMemoryHandler MemoryManager_OutOfMemoryHandler = nullptr;

void* MemoryManager_Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}
void MemoryManager_Free(void* block) { std::free(block); }
void* MemoryManager_Realloc(void* block, size_t size, const char*, int) { return std::realloc(block, size); }
void* MemoryManager_ReallocInPlace(void** block, size_t size, const char* f, int l)
{
    *block = MemoryManager_Realloc(*block, size, f, l);
    return *block;
}
void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char*, int, bool clear)
{
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p && clear) std::memset(p, 0, size);
    return p;
}
bool MemoryManager_IsHeapBlock(const void*) { return false; }
void MemoryManager_GetUsage(int32_t* bytes, int64_t* pool) { *bytes = 0; *pool = 0; }
uint64_t MemoryManager_GetPoolFreeBytes() { return 0; }
void MemoryManager_ReportUsage(void (*)(void*, const char*, double, const char*), void*) {}
void MemoryManager_LogEvent(const char*, ...) {}
void MemoryManager_Init() {}
void* Mem_Alloc(size_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, false); }
void* Mem_Realloc(void* block, size_t size) { return MemoryManager_Realloc(block, size, __FILE__, __LINE__); }
void Mem_Free(void* block) { MemoryManager_Free(block); }
