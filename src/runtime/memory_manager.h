// The single allocator of the runner: size-class pools for small blocks, tagged blocks of the C
// runtime heap for the rest, aligned blocks, usage reports and the out-of-memory report. The
// global allocation operators route here (global_new.cpp).
//
// Kinds of block, and how MemoryManager_Free tells them apart without a side table:
// - pool element: a fixed-size cell of a size-class pool (sizes 1-512 rounded up to 8, 16, ...,
//   512, and exactly 16384). Elements are aligned to their own size and carry no header; the
//   sorted page table finds the pool of an address.
// - heap block: a C runtime heap block with a 32-byte header in front of the caller's pointer:
//   u64 requested size, u32 0xDEADC0DE, u32 0xBAADB00B, 16 zero bytes. The caller's pointer is
//   16-byte aligned.
// - aligned block: a heap block (or pool element) whose returned pointer was moved up to an
//   alignment; a moved pointer has the words {0x1234ABCD, shift | 0x80000000} just before it.
// - C heap block: a plain block of the C runtime heap without header (operator new hands these
//   out, see MemoryManager_AllocCrtBlock). Free hands it, like every pointer it did not make,
//   to free().
//
// Ownership: a block belongs to the caller until it is handed to MemoryManager_Free (or, for a
// C heap block, to free()). Pool pages and the page table are never returned; pools only grow.
// Thread: every function may be called from any thread, except where a declaration says the
// main thread. One re-entrant lock ("MemoryManagerMutex", created on first use) guards the
// pools and the page table; it is the innermost lock of the program: nothing under it calls out
// of the manager (console output happens after it is released).
// Failure: requests that cannot be served give null (after the out-of-memory report, for
// MemoryManager_Alloc); nothing here throws, except the installed out-of-memory handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// QX_ADDRESS_SANITIZER is 1 in AddressSanitizer builds of either compiler (GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature), else 0.
#if defined(__SANITIZE_ADDRESS__)
#define QX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QX_ADDRESS_SANITIZER
#define QX_ADDRESS_SANITIZER 0
#endif

// Allocates `size` bytes; with `clear` they are zero. `file` and `line` tag the request for
// diagnostics and are not kept. Size 0 gives null, without a report. Sizes up to 512 and exactly
// 16384 come from the pools once MemoryManager_Init has run; every other request (and every
// request before Init) is a heap block. On failure, when an out-of-memory handler is installed,
// the usage line goes to the output console and the handler is called with "Memory allocation
// failed: Attempting to allocate N bytes\n" and 1 (it normally raises a script error and does
// not return); then null.
void* MemoryManager_Alloc(size_t size, const char* file, int line, bool clear);
// A plain block of the C runtime heap (no pool, no header), taken through the manager: it may be
// released with MemoryManager_Free or with free(), so code outside the runner that frees what it
// got from operator new with free() stays correct. Size 0 gives null; failure gives null
// without a report (the caller reports, see MemoryManager_ReportAllocationFailure).
void* MemoryManager_AllocCrtBlock(size_t size, const char* file, int line, bool clear);
// Releases a block of any kind above; null is ignored; a pointer the manager did not make is
// handed to free(). Before a heap block goes back to the C heap its markers are erased, so that
// no later block that reuses those bytes can be taken for one of ours.
void MemoryManager_Free(void* block);
// Releases `count` blocks as MemoryManager_Free does, taking the lock once for all the pool
// elements among them (the collector frees in batches, so that the other threads' allocations are
// not held up by one lock round per block). Null entries are skipped.
void MemoryManager_FreeBatch(void* const* blocks, int32_t count);
// Releases what plain operator new handed out: a pool element goes back to its pool, anything
// else to free(), without looking at the bytes before the block (a C heap block has no header
// of ours, and the memory in front of it may belong to someone else or not be readable).
void MemoryManager_FreeCrtBlock(void* block);
// Null block: a cleared Alloc. Otherwise the old size is the pool element's size, the heap
// block's requested size, or an aligned block's bytes from its pointer to the end. Same size:
// the block itself. Size 0: frees it and gives null. Any other size moves the block to a new
// cleared one (so a grown tail is zero) and copies min(old, new) bytes. On failure null, and
// the old block stays allocated. A block the manager did not make writes "Why are we reallocing
// a block that we didn't alloc?!\n" to the debug console and gives null, leaving it alone.
void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line);
// Stores the result of MemoryManager_Realloc(*block, ...) through `block` and returns it.
void* MemoryManager_ReallocInPlace(void** block, size_t size, const char* file, int line);
// A block of `size` bytes aligned to `alignment` (a power of two up to 2^31; anything else gives
// null); `clear` zeroes those `size` bytes. Released with MemoryManager_Free. With `allowPool`
// false the block is never a pool element (the global operators ask for that). Size 0 or failure:
// null, without a report.
void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char* file, int line, bool clear,
                                 bool allowPool = true);
// True only for a heap block of the manager (plain or aligned, recognised by its markers);
// false for null, pool elements, C heap blocks and any other pointer (pointers into loaded data
// included: the check never reads memory that may not be mapped).
bool MemoryManager_IsHeapBlock(const void* block);
// Bytes of the C runtime heap in use (a measure of the whole heap, less the free bytes that the
// pools hold inside it) and the free bytes held by the pools (this output is set, not added to).
void MemoryManager_GetUsage(int64_t* bytesInUse, int64_t* poolFreeBytes);
// Free elements times element size over the eight registered pools and the interpreter's
// stack-block pool.
uint64_t MemoryManager_GetPoolFreeBytes();
// The same for the member-cell pool (its free cells and the cells waiting on its list of
// returned cells, times 16). Defined by the object model's member-cell pool; until that is linked
// in, a weak default counts the pool's free cells.
uint64_t MemberCellPool_GetFreeBytes();
// Calls `callback(user, "totalUsed", bytes in use, nullptr)` when given, then writes
// "Total memory used = %lld(0x%08llx) bytes %.2fMB\n" to the output console.
void MemoryManager_ReportUsage(void (*callback)(void* user, const char* key, double value, const char* text),
                               void* user);
// The out-of-memory report of MemoryManager_Alloc for a request of `size` bytes: only when a
// handler is installed, the usage line to the output console, then the handler with the failure
// text and 1. Whatever the handler throws propagates. A failure while the same thread is already
// reporting one is not reported again (the handler may allocate).
void MemoryManager_ReportAllocationFailure(size_t size);
// Formats printf-style into at most 511 characters and appends one record ("EVNT", u32 length
// little-endian, the text without terminator) to the memory event log when one is open (see
// runtime::EventLogWriter in runtime/memory_event_log.h); no effect otherwise.
void MemoryManager_LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The heap-only switch: while it is on, MemoryManager_Alloc, Realloc and AllocAligned never hand
// out pool elements; every block is a heap block of its own, so the sanitizer sees where each one
// ends and when it is freed (pool elements sit side by side inside one page block). The rules
// above stay: zero-filled growth on reallocation, headers, Free of blocks made before the switch.
// On from the start in AddressSanitizer builds; elsewhere off and only honoured when set. Any
// thread; blocks already handed out keep their kind.
void MemoryManager_SetHeapOnly(bool on);
bool MemoryManager_HeapOnly();
// Enables the pools and creates the lock when it does not exist yet; called by the entry point
// and again by the start-up sequence. The pools are set up at the first pool-sized request
// afterwards.
void MemoryManager_Init();

// Called with the failure text and 1 when an allocation fails; installed by the start-up
// sequence (null until then: failures are silent).
using OutOfMemoryHandler = void (*)(const char* text, int flag);
extern std::atomic<OutOfMemoryHandler> MemoryManager_OutOfMemoryHandler;

// Plain wrappers tagged with the runtime's own source file (also handed to extension libraries).
void* Mem_Alloc(size_t size);
void* Mem_Realloc(void* block, size_t size);
void Mem_Free(void* block);

// Tagged allocation at the call site.
#define QX_ALLOC(size, clear) MemoryManager_Alloc((size), __FILE__, __LINE__, (clear))
#define QX_REALLOC(block, size) MemoryManager_Realloc((block), (size), __FILE__, __LINE__)
#define QX_FREE(block) MemoryManager_Free(block)

// ---------------------------------------------------------------------------------------------
// Block pools. A pool hands out fixed-size elements from pages it never returns. A page is one
// block of page bytes + element bytes + 16 bytes: word 0 links to the next page of the pool,
// word 1 holds the owning pool (registered pools; else 0), the rest is filled with 0x78 when the
// page is made. Its elements (page bytes / element bytes - 1 of them) start at (page + 16 +
// element bytes) rounded down to a multiple of the element size, so each is aligned to its size.
// A new page's elements go on the free list in ascending order: the highest address is handed
// out first; freed elements are reused last-freed-first.
//
// Registered pools serve MemoryManager_Alloc: their pages are heap blocks of the manager and are
// entered in the page table, and they are used under the manager's lock. Unregistered pools are
// private to their owner: pages come from operator new, no lock is taken, and the owner's thread
// (the main thread, for both pools below) is the only user.
class CBucketBase {
public:
    // Empties the page list and the free list and zeroes the used count (the free count stays).
    virtual void Reset();
    // Checks that every free-list element lies in the element area of one of the pool's pages;
    // a stray element sets the memory-corruption flag and ends the process at once.
    virtual void CheckFreeList();
    virtual size_t GetElementSize();
    // Puts an element back on the free list (it becomes the head) and returns true. An
    // unregistered pool first checks that the address is inside one of its pages and returns
    // false, changing nothing, when it is not.
    virtual bool FreeElement(void* element);

    // Takes the head of the free list (zeroed with `clear`), adding a page first when the list is
    // empty. Null when no page can be had.
    void* AllocElement(bool clear);
    int32_t UsedCount() const { return used_.load(std::memory_order_relaxed); }
    int32_t FreeCount() const { return free_.load(std::memory_order_relaxed); }
    size_t PageBytes() const { return pageBytes_; }
    bool Registered() const { return registered_; }
    // True when `address` lies inside one of this pool's page blocks.
    bool OwnsAddress(const void* address) const;

protected:
    constexpr CBucketBase(size_t elementBytes, size_t pageBytes, bool registered)
        : elementBytes_(elementBytes), pageBytes_(pageBytes), registered_(registered)
    {
    }
    ~CBucketBase() = default;  // pools are static and live for the whole run

private:
    bool AddPage();
    void PushFree(void* element);

    void* pageList_ = nullptr;
    void* freeList_ = nullptr;
    // Written under the pool's own rule (the manager's lock, or its owner's thread); atomic only
    // so that a usage report on another thread reads a whole value.
    std::atomic<int32_t> used_{0};
    std::atomic<int32_t> free_{0};
    size_t elementBytes_;
    size_t pageBytes_;
    bool registered_;
};

template <size_t kElementBytes, size_t kPageBytes, bool kRegistered>
class CBucket final : public CBucketBase {
    static_assert(kElementBytes >= 8 && (kElementBytes & (kElementBytes - 1)) == 0, "element size is a power of two");
    static_assert(kPageBytes / kElementBytes >= 2, "a page holds at least one element");

public:
    constexpr CBucket() : CBucketBase(kElementBytes, kPageBytes, kRegistered) {}
    size_t GetElementSize() override { return kElementBytes; }
};

namespace runtime {

// The two private pools: member cells of script objects and stack blocks of interpreter call
// frames. Main thread only.
using MemberCellPool = CBucket<16, 1048576, false>;
using StackBlockPool = CBucket<32768, 1048576, false>;
extern MemberCellPool member_cell_pool;
extern StackBlockPool stack_block_pool;

// Set when a free-list check found a stray element (the process ends right after).
extern std::atomic<bool> memory_corruption_detected;
// Elements looked at by the free-list checks so far.
extern std::atomic<uint64_t> free_list_elements_checked;

}  // namespace runtime
