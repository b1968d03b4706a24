// The memory manager: size-class pools with a sorted page table, tagged heap blocks, aligned
// blocks, and the classification of any pointer handed to Free.
//
// Invariants:
// - A registered pool's page is entered in the page table, and the 1 MiB granules it covers are
//   marked in the granule map, before any of its elements is handed out; pages are never
//   removed. So marks are only ever added, and a thread that received an element also sees the
//   mark of its granule: an address in an unmarked granule is no pool element, and the lock is
//   taken only for addresses in marked granules (delete of other code's blocks, on any thread,
//   stays off the lock).
// - Every pointer of a heap block or aligned block is at least 8-byte aligned (the C heap gives
//   16, the header is 32 bytes, a moved aligned pointer is a multiple of an alignment above the
//   C heap's). Pointers that are not are never inspected.
// - The marker checks read up to 24 bytes before a pointer that may not be ours (a block of the
//   C heap, of a library, or of loaded data). Those bytes are read only when they are on the
//   pointer's own page or the page before is mapped, and without sanitizer checks, since they
//   may belong to the allocator's bookkeeping.
#include "runtime/memory_manager.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/virtual_memory.h"
#include "runtime/console.h"
#include "runtime/threads.h"

#if QX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
// From the sanitizer allocator's interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define QX_POISON(address, bytes) ASAN_POISON_MEMORY_REGION((address), (bytes))
#define QX_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION((address), (bytes))
#else
#define QX_POISON(address, bytes) ((void)(address), (void)(bytes))
#define QX_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

// Reads of memory that may belong to someone else's allocator, or of poisoned free elements.
#define QX_UNCHECKED_READ __attribute__((no_sanitize("address", "thread")))

std::atomic<OutOfMemoryHandler> MemoryManager_OutOfMemoryHandler{nullptr};

namespace runtime {
constinit MemberCellPool member_cell_pool;
constinit StackBlockPool stack_block_pool;
std::atomic<bool> memory_corruption_detected{false};
std::atomic<uint64_t> free_list_elements_checked{0};
}  // namespace runtime

namespace {

constexpr size_t kHeaderBytes = 32;
constexpr size_t kPageHeaderBytes = 16;  // next page, owning pool
constexpr uint32_t kHeapMarker1 = 0xDEADC0DE;
constexpr uint32_t kHeapMarker2 = 0xBAADB00B;
constexpr uint32_t kAlignedMarker = 0x1234ABCD;
constexpr uint32_t kShiftFlag = 0x80000000u;
constexpr size_t kLargestAlignment = size_t{1} << 31;  // the shift must fit in 31 bits
// Larger requests are refused before the C heap sees them (it could not serve them anyway).
constexpr size_t kLargestRequest = static_cast<size_t>(PTRDIFF_MAX) - 65536;
// Above this, calloc is cheaper than malloc and memset (fresh pages are already zero); below it
// malloc's per-thread cache is the faster path.
constexpr size_t kCallocThreshold = 4096;

struct PageHeader {
    void* next;
    CBucketBase* owner;
};

// ---------------------------------------------------------------------------------------------
// The lock and the global flags

NamedMutex& mm_lock()
{
    // Created by the first caller, in a block of the C runtime heap, and never destroyed: blocks
    // are still freed by static destructors at exit.
    static NamedMutex* const mutex = [] {
        void* block = std::malloc(sizeof(NamedMutex));
        if (block == nullptr) std::abort();
        NamedMutex* made = new (block) NamedMutex;
        made->Init("MemoryManagerMutex");
        return made;
    }();
    return *mutex;
}

std::atomic<bool> g_pools_enabled{false};
std::atomic<bool> g_heap_only{QX_ADDRESS_SANITIZER != 0};
bool g_pools_set_up = false;  // under the lock

constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<512, 2097152, true> g_pool512;
constinit CBucket<16384, 262144, true> g_pool16384;
CBucketBase* const kRegisteredPools[] = {&g_pool8,   &g_pool16,  &g_pool32,  &g_pool64,
                                         &g_pool128, &g_pool256, &g_pool512, &g_pool16384};

// The pool class of a request, or -1: sizes up to 512 take the first class that fits; above 512
// only exactly 16384 is pooled.
int pool_class(size_t size)
{
    if (size <= 8) return 0;
    if (size <= 512) return std::bit_width(size - 1) - 3;
    return size == 16384 ? 7 : -1;
}

// ---------------------------------------------------------------------------------------------
// Raw blocks of the C heap

void* crt_alloc(size_t bytes, bool clear)
{
    if (!clear) return std::malloc(bytes);
    if (bytes > kCallocThreshold) return std::calloc(1, bytes);
    void* block = std::malloc(bytes);
    // Opaque to the optimiser, which would otherwise fuse malloc and memset into calloc, the
    // path that bypasses malloc's per-thread cache.
    asm volatile("" : "+r"(block));
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void* heap_alloc(size_t size, bool clear)
{
    if (size > kLargestRequest) return nullptr;
    auto* block = static_cast<unsigned char*>(crt_alloc(size + kHeaderBytes, clear));
    if (block == nullptr) return nullptr;
    uint64_t requested = size;
    std::memcpy(block, &requested, 8);
    std::memcpy(block + 8, &kHeapMarker1, 4);
    std::memcpy(block + 12, &kHeapMarker2, 4);
    std::memset(block + 16, 0, 16);
    return block + kHeaderBytes;
}

void release_heap_block(unsigned char* header)
{
    // Erased so that a later C heap block reusing these bytes never looks like one of ours. The
    // compiler treats stores into a block that is freed next as dead and drops them; the barrier
    // keeps them. (The C heap does not always overwrite these bytes: a block merged into the free
    // block before it keeps its contents, and a later block can start right after its header.)
    std::memset(header + 8, 0, 8);
    asm volatile("" : : "r"(header) : "memory");
    std::free(header);
}

QX_UNCHECKED_READ uint32_t peek32(const unsigned char* address)
{
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(address), __ATOMIC_RELAXED);
}

// Pages are 4096 bytes or a multiple of that: bytes within one 4096-byte block are on one page.
constexpr uintptr_t kPageGrain = 4096;

// True when the `bytes` bytes before `p` may be read: they are on p's page, or the page before is
// readable.
bool readable_before(const unsigned char* p, size_t bytes)
{
    if ((reinterpret_cast<uintptr_t>(p) & (kPageGrain - 1)) >= bytes) return true;
    return platform::page_is_readable(p - bytes);
}

// The header of a plain heap block at `p`, or null.
unsigned char* plain_header_of(const void* p)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    if ((address & 7) != 0 || address < 4096) return nullptr;
    auto* bytes = static_cast<const unsigned char*>(p);
    if (!readable_before(bytes, 24)) return nullptr;
    if (peek32(bytes - 24) != kHeapMarker1 || peek32(bytes - 20) != kHeapMarker2) return nullptr;
    return const_cast<unsigned char*>(bytes - kHeaderBytes);
}

// The header of the heap block under a moved aligned pointer `p`, or null.
unsigned char* aligned_header_of(const void* p, uint32_t* shift_out)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    if ((address & 7) != 0 || address < 4096) return nullptr;
    auto* bytes = static_cast<const unsigned char*>(p);
    if (!readable_before(bytes, 8)) return nullptr;
    if (peek32(bytes - 8) != kAlignedMarker) return nullptr;
    uint32_t word = peek32(bytes - 4);
    if ((word & kShiftFlag) == 0) return nullptr;
    uint32_t shift = word & ~kShiftFlag;
    if (shift < 8 || (shift & 7) != 0 || shift > address) return nullptr;
    const unsigned char* underlying = bytes - shift;
    if ((address & (kPageGrain - 1)) < shift && !platform::page_is_readable(underlying)) return nullptr;
    unsigned char* header = plain_header_of(underlying);
    if (header != nullptr && shift_out != nullptr) *shift_out = shift;
    return header;
}

uint64_t header_size(const unsigned char* header)
{
    uint64_t size;
    std::memcpy(&size, header, 8);
    return size;
}

// ---------------------------------------------------------------------------------------------
// Page table: entries {first byte, last byte} of every registered page, ascending. Under the lock.

struct PageEntry {
    uintptr_t start;
    uintptr_t last;
};
static_assert(sizeof(PageEntry) == 2 * sizeof(uintptr_t));

PageEntry* g_page_table = nullptr;
size_t g_page_count = 0;
size_t g_page_capacity = 0;
// Granule map: one bit per 1 MiB of the 47-bit user address space, in leaves of 2^14 granules
// made on first use (C heap, never freed). Bits are set under the lock and read without it.
constexpr unsigned kGranuleShift = 20;
constexpr unsigned kLeafShift = 14;
constexpr uintptr_t kAddressLimit = uintptr_t{1} << 47;
using GranuleLeaf = std::atomic<uint64_t>[(size_t{1} << kLeafShift) / 64];
std::atomic<GranuleLeaf*> g_granule_leaves[size_t{1} << (47 - kGranuleShift - kLeafShift)];
std::atomic<bool> g_granules_beyond_limit{false};  // a page above the 47-bit space (never seen on Linux)

bool mark_granules(uintptr_t start, uintptr_t last)
{
    if (last >= kAddressLimit) {
        g_granules_beyond_limit.store(true, std::memory_order_release);
        if (start >= kAddressLimit) return true;
        last = kAddressLimit - 1;
    }
    for (uintptr_t granule = start >> kGranuleShift; granule <= last >> kGranuleShift; ++granule) {
        std::atomic<GranuleLeaf*>& slot = g_granule_leaves[granule >> kLeafShift];
        GranuleLeaf* leaf = slot.load(std::memory_order_relaxed);
        if (leaf == nullptr) {
            leaf = static_cast<GranuleLeaf*>(std::calloc(1, sizeof(GranuleLeaf)));
            if (leaf == nullptr) return false;
            slot.store(leaf, std::memory_order_release);
        }
        size_t bit = granule & ((size_t{1} << kLeafShift) - 1);
        (*leaf)[bit / 64].fetch_or(uint64_t{1} << (bit % 64), std::memory_order_release);
    }
    return true;
}

// False only when `p` cannot be a pool element (its granule holds no registered page).
bool maybe_pool_element(const void* p)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    if (address >= kAddressLimit) return g_granules_beyond_limit.load(std::memory_order_acquire);
    uintptr_t granule = address >> kGranuleShift;
    GranuleLeaf* leaf = g_granule_leaves[granule >> kLeafShift].load(std::memory_order_acquire);
    if (leaf == nullptr) return false;
    size_t bit = granule & ((size_t{1} << kLeafShift) - 1);
    return ((*leaf)[bit / 64].load(std::memory_order_acquire) >> (bit % 64)) & 1;
}

bool set_up_pools()
{
    if (g_pools_set_up) return true;
    g_page_table = static_cast<PageEntry*>(std::malloc(16 * sizeof(PageEntry)));
    if (g_page_table == nullptr) return false;
    g_page_capacity = 16;
    g_page_count = 0;
    for (CBucketBase* pool : kRegisteredPools) pool->Reset();
    g_pools_set_up = true;
    return true;
}

bool page_table_insert(uintptr_t start, uintptr_t last)
{
    if (!mark_granules(start, last)) return false;
    if (g_page_count + 1 >= g_page_capacity) {
        size_t capacity = g_page_capacity * 3 / 2;
        void* grown = std::realloc(g_page_table, capacity * sizeof(PageEntry));
        if (grown == nullptr) return false;
        g_page_table = static_cast<PageEntry*>(grown);
        g_page_capacity = capacity;
    }
    PageEntry* end = g_page_table + g_page_count;
    PageEntry* at = std::upper_bound(g_page_table, end, start,
                                     [](uintptr_t value, const PageEntry& entry) { return value < entry.start; });
    std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(PageEntry));
    *at = {start, last};
    ++g_page_count;
    return true;
}

// The pool whose page holds `address` (start < address <= last), or null. Under the lock.
// The table is searched as a flat array of words (start, last, start, last, ...): the first word
// not below the address is a `last` exactly when the address lies inside that entry's page.
CBucketBase* find_bucket(const void* address)
{
    if (g_page_count == 0) return nullptr;
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    const auto* words = reinterpret_cast<const uintptr_t*>(g_page_table);
    const uintptr_t* end = words + 2 * g_page_count;
    const uintptr_t* found = std::lower_bound(words, end, value);
    if (found == end || ((found - words) & 1) == 0) return nullptr;
    return reinterpret_cast<const PageHeader*>(found[-1])->owner;
}

// The registered pool of a pointer, or null, taking the lock only for a marked granule.
CBucketBase* pool_of(const void* p)
{
    if (!maybe_pool_element(p)) return nullptr;
    NamedMutexGuard guard(mm_lock());
    return find_bucket(p);
}

void* pool_alloc(int pool_index, bool clear)
{
    void* element;
    {
        NamedMutexGuard guard(mm_lock());
        if (!set_up_pools()) return nullptr;
        element = kRegisteredPools[pool_index]->AllocElement(false);
    }
    if (element != nullptr && clear) std::memset(element, 0, kRegisteredPools[pool_index]->GetElementSize());
    return element;
}

void* raw_alloc(size_t size, bool clear, bool allow_pool)
{
    if (allow_pool && g_pools_enabled.load(std::memory_order_relaxed) &&
        !g_heap_only.load(std::memory_order_relaxed)) {
        int pool_index = pool_class(size);
        if (pool_index >= 0) return pool_alloc(pool_index, clear);
    }
    return heap_alloc(size, clear);
}

// Free-list links live in the first word of free elements, which are poisoned in sanitizer builds.
QX_UNCHECKED_READ void* load_link(void* element)
{
    return *static_cast<void**>(element);
}

QX_UNCHECKED_READ void store_link(void* element, void* next)
{
    *static_cast<void**>(element) = next;
}

void add_relaxed(std::atomic<int32_t>& counter, int32_t delta)
{
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pools

void CBucketBase::Reset()
{
    pageList_ = nullptr;
    freeList_ = nullptr;
    used_.store(0, std::memory_order_relaxed);
}

size_t CBucketBase::GetElementSize()
{
    return elementBytes_;
}

void CBucketBase::PushFree(void* element)
{
    store_link(element, freeList_);
    freeList_ = element;
    add_relaxed(free_, 1);
    QX_POISON(element, elementBytes_);
}

bool CBucketBase::AddPage()
{
    size_t block_bytes = pageBytes_ + elementBytes_ + kPageHeaderBytes;
    unsigned char* page = registered_ ? static_cast<unsigned char*>(heap_alloc(block_bytes, true))
                                      : static_cast<unsigned char*>(::operator new(block_bytes, std::nothrow));
    if (page == nullptr) return false;
    std::memset(page + kPageHeaderBytes, 0x78, block_bytes - kPageHeaderBytes);
    uintptr_t start = reinterpret_cast<uintptr_t>(page);
    if (registered_ && !page_table_insert(start, start + block_bytes - 1)) {
        release_heap_block(page - kHeaderBytes);
        return false;
    }
    auto* header = reinterpret_cast<PageHeader*>(page);
    header->next = pageList_;
    header->owner = registered_ ? this : nullptr;
    pageList_ = page;
    // Ascending pushes leave the highest address on top of the free list.
    uintptr_t first = (start + kPageHeaderBytes + elementBytes_) / elementBytes_ * elementBytes_;
    size_t count = pageBytes_ / elementBytes_ - 1;
    for (size_t i = 0; i < count; ++i) PushFree(reinterpret_cast<void*>(first + i * elementBytes_));
    return true;
}

void* CBucketBase::AllocElement(bool clear)
{
    if (freeList_ == nullptr && !AddPage()) return nullptr;
    void* element = freeList_;
    freeList_ = load_link(element);
    add_relaxed(used_, 1);
    add_relaxed(free_, -1);
    QX_UNPOISON(element, elementBytes_);
    if (clear) std::memset(element, 0, elementBytes_);
    return element;
}

bool CBucketBase::OwnsAddress(const void* address) const
{
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    size_t block_bytes = pageBytes_ + elementBytes_ + kPageHeaderBytes;
    for (void* page = pageList_; page != nullptr; page = static_cast<PageHeader*>(page)->next) {
        uintptr_t start = reinterpret_cast<uintptr_t>(page);
        if (value >= start && value - start < block_bytes) return true;
    }
    return false;
}

bool CBucketBase::FreeElement(void* element)
{
    if (!registered_ && !OwnsAddress(element)) return false;
    PushFree(element);
    add_relaxed(used_, -1);
    return true;
}

void CBucketBase::CheckFreeList()
{
    for (void* element = freeList_; element != nullptr; element = load_link(element)) {
        runtime::free_list_elements_checked.fetch_add(1, std::memory_order_relaxed);
        uintptr_t value = reinterpret_cast<uintptr_t>(element);
        bool inside = false;
        for (void* page = pageList_; page != nullptr && !inside; page = static_cast<PageHeader*>(page)->next) {
            uintptr_t area = reinterpret_cast<uintptr_t>(page) + kPageHeaderBytes;
            inside = value >= area && value - area < pageBytes_;
        }
        if (!inside) {
            runtime::memory_corruption_detected.store(true);
            std::fprintf(stderr, "Memory corruption: free-list element %p of the %zu-byte pool is outside its pages\n",
                         element, elementBytes_);
            std::fflush(stderr);
            std::abort();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Allocation

void MemoryManager_Init()
{
    mm_lock();
    g_pools_enabled.store(true);
}

void MemoryManager_SetHeapOnly(bool on) { g_heap_only.store(on); }

bool MemoryManager_HeapOnly() { return g_heap_only.load(); }

void* MemoryManager_Alloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    void* block = raw_alloc(size, clear, true);
    if (block == nullptr) MemoryManager_ReportAllocationFailure(size);
    return block;
}

void* MemoryManager_AllocCrtBlock(size_t size, const char*, int, bool clear)
{
    if (size == 0 || size > kLargestRequest) return nullptr;
    return crt_alloc(size, clear);
}

void* MemoryManager_AllocAligned(size_t size, size_t alignment, const char*, int, bool clear, bool allowPool)
{
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kLargestAlignment) {
        return nullptr;
    }
    if (size > kLargestRequest - (alignment - 1)) return nullptr;
    void* raw = raw_alloc(size + alignment - 1, false, allowPool);
    if (raw == nullptr) return nullptr;
    uintptr_t underlying = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (underlying + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    auto* result = reinterpret_cast<unsigned char*>(aligned);
    if (clear) std::memset(result, 0, size);
    if (aligned != underlying) {
        // Only heap blocks move (a pool element is already aligned to its own size, which is at
        // least size + alignment - 1), and they are at least 8-aligned, so the shift is 8 or
        // more and the two words lie inside the block.
        uint32_t shift = static_cast<uint32_t>(aligned - underlying) | kShiftFlag;
        std::memcpy(result - 8, &kAlignedMarker, 4);
        std::memcpy(result - 4, &shift, 4);
    }
    return result;
}

// Puts a pool element back into its pool; false when the block is not a pool element.
static bool free_pool_element(void* block)
{
    if (!maybe_pool_element(block)) return false;
    NamedMutexGuard guard(mm_lock());
    CBucketBase* pool = find_bucket(block);
    if (pool == nullptr) return false;
    pool->FreeElement(block);
    return true;
}

void MemoryManager_Free(void* block)
{
    if (block == nullptr || free_pool_element(block)) return;
    if (unsigned char* header = plain_header_of(block)) {
        release_heap_block(header);
        return;
    }
    if (unsigned char* header = aligned_header_of(block, nullptr)) {
        std::memset(static_cast<unsigned char*>(block) - 8, 0, 8);
        release_heap_block(header);
        return;
    }
    std::free(block);  // not ours: a block of the C heap
}

void MemoryManager_FreeBatch(void* const* blocks, int32_t count)
{
    // Pool elements are put back under one lock. Blocks freed together come from few pages (the
    // objects of one batch were made at about the same time), so the pages found are kept in a
    // small table keyed by address, which spares most page-table searches. A block that is no
    // pool element is released after the lock is dropped, and batching goes on after it.
    struct CachedPage {
        uintptr_t start = 0;
        uintptr_t last = 0;
        CBucketBase* pool = nullptr;
    };
    constexpr unsigned kCacheBits = 6;
    CachedPage cache[1u << kCacheBits];
    int32_t done = 0;
    while (done < count) {
        void* other = nullptr;
        {
            NamedMutexGuard guard(mm_lock());
            for (; done < count && other == nullptr; ++done) {
                void* block = blocks[done];
                if (block == nullptr) continue;
                const uintptr_t address = reinterpret_cast<uintptr_t>(block);
                CachedPage& page = cache[(address >> 17) & ((1u << kCacheBits) - 1)];
                if (page.pool == nullptr || address <= page.start || address > page.last) {
                    CBucketBase* pool = maybe_pool_element(block) ? find_bucket(block) : nullptr;
                    if (pool == nullptr) {
                        other = block;
                        continue;
                    }
                    const auto* words = reinterpret_cast<const uintptr_t*>(g_page_table);
                    const uintptr_t* found = std::lower_bound(words, words + 2 * g_page_count, address);
                    page = CachedPage{found[-1], found[0], pool};
                }
                page.pool->FreeElement(block);
            }
        }
        if (other != nullptr) MemoryManager_Free(other);
    }
}

void MemoryManager_FreeCrtBlock(void* block)
{
    if (block == nullptr || free_pool_element(block)) return;
    std::free(block);
}

void* MemoryManager_Realloc(void* block, size_t size, const char* file, int line)
{
    if (block == nullptr) return MemoryManager_Alloc(size, file, line, true);
    uint64_t old_size = 0;
    uint32_t shift = 0;
    if (CBucketBase* pool = pool_of(block)) {
        old_size = pool->GetElementSize();
    } else if (unsigned char* header = plain_header_of(block)) {
        old_size = header_size(header);
    } else if (unsigned char* aligned_header = aligned_header_of(block, &shift)) {
        old_size = header_size(aligned_header) - shift;
    } else {
        DebugConsole_Printf("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }
    if (size == old_size) return block;
    if (size == 0) {
        MemoryManager_Free(block);
        return nullptr;
    }
    void* moved = MemoryManager_Alloc(size, file, line, true);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min<uint64_t>(old_size, size));
    MemoryManager_Free(block);
    return moved;
}

void* MemoryManager_ReallocInPlace(void** block, size_t size, const char* file, int line)
{
    *block = MemoryManager_Realloc(*block, size, file, line);
    return *block;
}

bool MemoryManager_IsHeapBlock(const void* block)
{
    if (block == nullptr || pool_of(block) != nullptr) return false;
    return plain_header_of(block) != nullptr || aligned_header_of(block, nullptr) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Usage and reports

uint64_t MemoryManager_GetPoolFreeBytes()
{
    uint64_t bytes = 0;
    for (CBucketBase* pool : kRegisteredPools) {
        bytes += static_cast<uint64_t>(pool->FreeCount()) * pool->GetElementSize();
    }
    bytes += static_cast<uint64_t>(runtime::stack_block_pool.FreeCount()) * runtime::stack_block_pool.GetElementSize();
    return bytes;
}

__attribute__((weak)) uint64_t MemberCellPool_GetFreeBytes()
{
    return static_cast<uint64_t>(runtime::member_cell_pool.FreeCount()) * 16;
}

void MemoryManager_GetUsage(int64_t* bytesInUse, int64_t* poolFreeBytes)
{
#if QX_ADDRESS_SANITIZER
    // The sanitizer's allocator serves malloc; the C library's statistics stay empty.
    uint64_t heap = __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    uint64_t heap = info.uordblks + info.hblkhd;
#endif
    uint64_t pool_free = MemoryManager_GetPoolFreeBytes() + MemberCellPool_GetFreeBytes();
    // Free pool elements sit inside page blocks that the heap counts as used.
    *bytesInUse = heap > pool_free ? static_cast<int64_t>(heap - pool_free) : 0;
    *poolFreeBytes = static_cast<int64_t>(pool_free);
}

namespace {

void print_usage(int64_t bytes)
{
    float megabytes = static_cast<float>(bytes) * 0.0009765625f * 0.0009765625f;
    OutputConsole_Printf("Total memory used = %lld(0x%08llx) bytes %.2fMB\n", static_cast<long long>(bytes),
                         static_cast<unsigned long long>(bytes), static_cast<double>(megabytes));
}

thread_local bool t_reporting_failure = false;

}  // namespace

void MemoryManager_ReportUsage(void (*callback)(void* user, const char* key, double value, const char* text),
                               void* user)
{
    int64_t bytes = 0;
    int64_t pool_free = 0;
    MemoryManager_GetUsage(&bytes, &pool_free);
    if (callback != nullptr) callback(user, "totalUsed", static_cast<double>(bytes), nullptr);
    print_usage(bytes);
}

void MemoryManager_ReportAllocationFailure(size_t size)
{
    OutOfMemoryHandler handler = MemoryManager_OutOfMemoryHandler.load();
    if (handler == nullptr || t_reporting_failure) return;
    t_reporting_failure = true;
    struct Done {
        ~Done() { t_reporting_failure = false; }
    } done;
    int64_t bytes = 0;
    int64_t pool_free = 0;
    MemoryManager_GetUsage(&bytes, &pool_free);
    print_usage(bytes);
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    handler(text, 1);
}

// ---------------------------------------------------------------------------------------------
// Plain wrappers

void* Mem_Alloc(size_t size)
{
    return MemoryManager_Alloc(size, __FILE__, __LINE__, false);
}

void* Mem_Realloc(void* block, size_t size)
{
    return MemoryManager_Realloc(block, size, __FILE__, __LINE__);
}

void Mem_Free(void* block)
{
    MemoryManager_Free(block);
}
