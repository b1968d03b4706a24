#include "runtime/memory_manager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "runtime/memory_event_log.h"

namespace {

// Keeps the compiler from eliding an allocation whose result is not otherwise used.
void escape(void* p)
{
    asm volatile("" : : "g"(p) : "memory");
}

// Hides where a pointer came from, for the tests that hand blocks across allocators on purpose.
void* opaque(void* p)
{
    asm volatile("" : "+r"(p));
    return p;
}

bool all_bytes(const void* p, size_t n, unsigned char value)
{
    auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

uintptr_t address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// A request that no heap can serve (above the largest object size), refused before the C heap
// sees it, so that sanitizer builds do not stop on it either. Read at run time, so that the
// compiler does not warn about the size it sees.
volatile size_t g_impossible_size = SIZE_MAX / 2 + 4096;
size_t impossible_size()
{
    return g_impossible_size;
}

// Records calls of the out-of-memory handler; installs it for the lifetime of the fixture.
struct HandlerLog {
    static inline int calls = 0;
    static inline std::string text;
    static inline int flag = 0;
    static inline bool throw_on_call = false;
    static inline bool allocate_on_call = false;

    static void handler(const char* message, int value)
    {
        ++calls;
        text = message;
        flag = value;
        if (allocate_on_call) {
            EXPECT_EQ(MemoryManager_Alloc(impossible_size(), __FILE__, __LINE__, false), nullptr);
        }
        if (throw_on_call) throw std::runtime_error("script error");
    }
};

// The tests of the pools see the pools: the heap-only switch of sanitizer builds is off while
// they run.
class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        heapOnly_ = MemoryManager_HeapOnly();
        MemoryManager_SetHeapOnly(false);
        MemoryManager_Init();
        HandlerLog::calls = 0;
        HandlerLog::text.clear();
        HandlerLog::flag = 0;
        HandlerLog::throw_on_call = false;
        HandlerLog::allocate_on_call = false;
    }
    void TearDown() override
    {
        MemoryManager_OutOfMemoryHandler = nullptr;
        MemoryManager_SetHeapOnly(heapOnly_);
    }

private:
    bool heapOnly_ = false;
};

TEST_F(MemoryManagerTest, ZeroSizeAndNullAreNoOps)
{
    EXPECT_EQ(MemoryManager_Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager_AllocAligned(0, 64, __FILE__, __LINE__, true), nullptr);
    MemoryManager_Free(nullptr);
    EXPECT_FALSE(MemoryManager_IsHeapBlock(nullptr));
}

// Each request size lands in the class the size rules give: a pool element is aligned to its
// class and keeps the class size as its old size under Realloc (the same size returns the block
// itself); everything else is a heap block that keeps the requested size.
TEST_F(MemoryManagerTest, RequestSizesPickTheirClass)
{
    struct Case {
        size_t request;
        size_t pool_class;  // 0: heap block
    };
    const Case cases[] = {{1, 8},       {8, 8},         {9, 16},    {16, 16},      {17, 32},      {100, 128},
                          {512, 512},   {513, 0},       {16383, 0}, {16384, 16384}, {16385, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        void* block = MemoryManager_Alloc(c.request, __FILE__, __LINE__, true);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(all_bytes(block, c.request, 0));
        if (c.pool_class != 0) {
            EXPECT_FALSE(MemoryManager_IsHeapBlock(block));
            EXPECT_EQ(address(block) % c.pool_class, 0u);
            EXPECT_EQ(MemoryManager_Realloc(block, c.pool_class, __FILE__, __LINE__), block);
        } else {
            EXPECT_TRUE(MemoryManager_IsHeapBlock(block));
            EXPECT_EQ(address(block) % 16, 0u);
            EXPECT_EQ(MemoryManager_Realloc(block, c.request, __FILE__, __LINE__), block);
        }
        MemoryManager_Free(block);
    }
}

TEST_F(MemoryManagerTest, FreedPoolElementsAreReusedLastFreedFirst)
{
    void* a = MemoryManager_Alloc(24, __FILE__, __LINE__, false);
    void* b = MemoryManager_Alloc(24, __FILE__, __LINE__, false);
    MemoryManager_Free(a);
    MemoryManager_Free(b);
    EXPECT_EQ(MemoryManager_Alloc(24, __FILE__, __LINE__, false), b);
    EXPECT_EQ(MemoryManager_Alloc(24, __FILE__, __LINE__, false), a);
    MemoryManager_Free(a);
    MemoryManager_Free(b);
}

// A 10-byte request holds a 16-byte element: moving it to 12 bytes copies min(16, 12) bytes
// into a fresh cleared element.
TEST_F(MemoryManagerTest, ReallocOfAPoolElementCopiesTheWholeElement)
{
    auto* block = static_cast<unsigned char*>(MemoryManager_Alloc(10, __FILE__, __LINE__, false));
    for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(i + 1);
    auto* moved = static_cast<unsigned char*>(MemoryManager_Realloc(block, 12, __FILE__, __LINE__));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(moved[i], i + 1);
    EXPECT_TRUE(all_bytes(moved + 12, 4, 0));
    MemoryManager_Free(moved);
}

TEST_F(MemoryManagerTest, ReallocGrowsWithAZeroTailShrinksAndFrees)
{
    auto* block = static_cast<unsigned char*>(MemoryManager_Alloc(1000, __FILE__, __LINE__, false));
    std::memset(block, 0xAB, 1000);
    auto* grown = static_cast<unsigned char*>(MemoryManager_Realloc(block, 3000, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(all_bytes(grown, 1000, 0xAB));
    EXPECT_TRUE(all_bytes(grown + 1000, 2000, 0));
    auto* shrunk = static_cast<unsigned char*>(MemoryManager_Realloc(grown, 40, __FILE__, __LINE__));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_FALSE(MemoryManager_IsHeapBlock(shrunk));  // 40 bytes fit the 64-byte class
    EXPECT_TRUE(all_bytes(shrunk, 40, 0xAB));
    EXPECT_EQ(MemoryManager_Realloc(shrunk, 0, __FILE__, __LINE__), nullptr);

    auto* fresh = static_cast<unsigned char*>(MemoryManager_Realloc(nullptr, 700, __FILE__, __LINE__));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(all_bytes(fresh, 700, 0));
    MemoryManager_Free(fresh);
}

TEST_F(MemoryManagerTest, FailedReallocKeepsTheOldBlock)
{
    auto* block = static_cast<unsigned char*>(MemoryManager_Alloc(100, __FILE__, __LINE__, false));
    std::memset(block, 0x5C, 100);
    EXPECT_EQ(MemoryManager_Realloc(block, impossible_size(), __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(all_bytes(block, 100, 0x5C));
    MemoryManager_Free(block);
}

TEST_F(MemoryManagerTest, ReallocOfAForeignBlockIsRefusedAndLeftAlone)
{
    auto* foreign = static_cast<unsigned char*>(std::malloc(64));
    std::memset(foreign, 0x11, 64);
    testing::internal::CaptureStdout();
    EXPECT_EQ(MemoryManager_Realloc(foreign, 128, __FILE__, __LINE__), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Why are we reallocing a block that we didn't alloc?!\n"),
              std::string::npos);
    EXPECT_TRUE(all_bytes(foreign, 64, 0x11));
    std::free(foreign);
}

TEST_F(MemoryManagerTest, AlignedBlocks)
{
    struct Case {
        size_t size;
        size_t alignment;
        bool allow_pool;
        bool heap_block;
    };
    const Case cases[] = {
        {1000, 128, true, true}, {1, 16384, true, false},  // 16384 bytes: the 16384 class
        {24, 32, true, false},   {24, 32, false, true},    {5000, 4096, true, true},
        {100, 65536, true, true}, {3, 8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " aligned to " << c.alignment);
        auto* block = static_cast<unsigned char*>(
            MemoryManager_AllocAligned(c.size, c.alignment, __FILE__, __LINE__, true, c.allow_pool));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(address(block) % c.alignment, 0u);
        EXPECT_TRUE(all_bytes(block, c.size, 0));
        EXPECT_EQ(MemoryManager_IsHeapBlock(block), c.heap_block);
        std::memset(block, 0xEE, c.size);
        MemoryManager_Free(block);
    }
    EXPECT_EQ(MemoryManager_AllocAligned(64, 48, __FILE__, __LINE__, false), nullptr);  // not a power of two
}

TEST_F(MemoryManagerTest, IsHeapBlockTellsHeapBlocksFromPoolElements)
{
    void* plain = MemoryManager_Alloc(1000, __FILE__, __LINE__, false);
    void* element = MemoryManager_Alloc(16, __FILE__, __LINE__, false);
    void* foreign = std::malloc(1000);
    EXPECT_TRUE(MemoryManager_IsHeapBlock(plain));
    EXPECT_FALSE(MemoryManager_IsHeapBlock(element));
    EXPECT_FALSE(MemoryManager_IsHeapBlock(foreign));
    MemoryManager_Free(plain);
    MemoryManager_Free(element);
    MemoryManager_Free(foreign);  // released by free()
}

// The marker checks read bytes before a pointer: next to an unmapped page they must not fault.
TEST_F(MemoryManagerTest, PointersNextToAnUnmappedPageAreNotRead)
{
    long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<unsigned char*>(
        mmap(nullptr, static_cast<size_t>(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(munmap(pages, static_cast<size_t>(page)), 0);
    unsigned char* second = pages + page;
    std::memset(second, 0, 64);
    EXPECT_FALSE(MemoryManager_IsHeapBlock(second));
    EXPECT_FALSE(MemoryManager_IsHeapBlock(second + 16));
    munmap(second, static_cast<size_t>(page));
}

TEST_F(MemoryManagerTest, ForeignBlocksGoBackToTheCHeap)
{
    for (size_t size : {size_t{16}, size_t{100}, size_t{5000}, size_t{1} << 20}) {
        void* foreign = std::malloc(size);
        ASSERT_NE(foreign, nullptr);
        EXPECT_FALSE(MemoryManager_IsHeapBlock(foreign));
        MemoryManager_Free(foreign);
    }
}

// With the heap-only switch every size is a heap block of its own, and the manager's rules hold:
// a grown block keeps its bytes and reads zero beyond them, a pool element made before the
// switch is still released and reallocated.
TEST_F(MemoryManagerTest, HeapOnlySwitchMakesEverySizeAHeapBlock)
{
    auto* pooled = static_cast<unsigned char*>(MemoryManager_Alloc(24, __FILE__, __LINE__, true));
    EXPECT_FALSE(MemoryManager_IsHeapBlock(pooled));
    MemoryManager_SetHeapOnly(true);
    for (size_t size : {1, 8, 24, 512, 16384}) {
        void* block = MemoryManager_Alloc(size, __FILE__, __LINE__, false);
        EXPECT_TRUE(MemoryManager_IsHeapBlock(block)) << size;
        MemoryManager_Free(block);
    }
    auto* block = static_cast<unsigned char*>(MemoryManager_Alloc(10, __FILE__, __LINE__, false));
    std::memset(block, 0xAB, 10);
    auto* grown = static_cast<unsigned char*>(MemoryManager_Realloc(block, 100, __FILE__, __LINE__));
    EXPECT_TRUE(all_bytes(grown, 10, 0xAB));
    EXPECT_TRUE(all_bytes(grown + 10, 90, 0));
    pooled[0] = 7;
    auto* moved = static_cast<unsigned char*>(MemoryManager_Realloc(pooled, 200, __FILE__, __LINE__));
    EXPECT_TRUE(MemoryManager_IsHeapBlock(moved));
    EXPECT_EQ(moved[0], 7);
    EXPECT_TRUE(all_bytes(moved + 1, 199, 0));
    MemoryManager_Free(moved);
    MemoryManager_Free(grown);
}

#if QX_ADDRESS_SANITIZER
// Reads one byte past a small block of the manager.
void read_past_small_block()
{
    auto* block = static_cast<volatile unsigned char*>(QX_ALLOC(24, true));
    escape(const_cast<unsigned char*>(block));
    const unsigned char past = block[24];
    escape(const_cast<unsigned char*>(&past));
    QX_FREE(const_cast<unsigned char*>(block));
}
#endif

// Sanitizer builds start with the switch on, so the sanitizer sees a read past a small block
// (a pool element's neighbour is inside the same page block and would go unseen).
TEST(MemoryManagerSanitizer, AReadPastASmallBlockIsCaught)
{
#if QX_ADDRESS_SANITIZER
    MemoryManager_Init();
    EXPECT_TRUE(MemoryManager_HeapOnly());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(read_past_small_block(), "heap-buffer-overflow");
#else
    GTEST_SKIP() << "an AddressSanitizer build only";
#endif
}

// The elements of a new page are handed out from the highest address down, and the untouched
// bytes of a fresh page read 0x78.
// A pool of its own for one run of a test: pools never give their pages back, so each is kept
// (reachable) for the rest of the process instead of being shared by repeated runs.
template <typename Pool>
Pool& fresh_pool()
{
    static auto* kept = new std::deque<Pool>();
    return kept->emplace_back();
}

TEST_F(MemoryManagerTest, ANewPageHandsOutItsElementsFromTheTop)
{
    auto& pool = fresh_pool<CBucket<8, 131072, false>>();
    ASSERT_EQ(pool.FreeCount(), 0);
    std::vector<uintptr_t> handed;
    for (int i = 0; i < 16383; ++i) handed.push_back(address(pool.AllocElement(false)));
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_EQ(pool.UsedCount(), 16383);
    for (size_t i = 1; i < handed.size(); ++i) ASSERT_EQ(handed[i], handed[i - 1] - 8) << i;
    for (uintptr_t element : handed) EXPECT_TRUE(pool.FreeElement(reinterpret_cast<void*>(element)));

    auto& wide = fresh_pool<CBucket<64, 4096, false>>();
    auto* element = static_cast<unsigned char*>(wide.AllocElement(false));
    EXPECT_TRUE(all_bytes(element + sizeof(void*), 64 - sizeof(void*), 0x78));
    EXPECT_EQ(wide.FreeCount(), 4096 / 64 - 2);
    int outside = 0;
    EXPECT_FALSE(wide.FreeElement(&outside));  // a private pool refuses addresses outside its pages
    EXPECT_EQ(wide.FreeCount(), 4096 / 64 - 2);
    EXPECT_TRUE(wide.FreeElement(element));
}

// A registered pool takes any address back; a stray one is found by the check.
void check_pool_with_stray_element()
{
    static CBucket<32, 4096, true> registered;
    alignas(32) static unsigned char stray[32];
    registered.FreeElement(stray);
    registered.CheckFreeList();
}

TEST_F(MemoryManagerTest, FreeListCheck)
{
    auto& pool = fresh_pool<CBucket<32, 4096, false>>();
    void* element = pool.AllocElement(false);
    uint64_t before = runtime::free_list_elements_checked.load();
    pool.CheckFreeList();
    EXPECT_EQ(runtime::free_list_elements_checked.load() - before, static_cast<uint64_t>(pool.FreeCount()));
    pool.FreeElement(element);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(check_pool_with_stray_element(), "Memory corruption");
}

TEST_F(MemoryManagerTest, UsageCountsHeapBlocksAndPoolFreeBytes)
{
    int64_t before = 0;
    int64_t pool_free = 0;
    MemoryManager_GetUsage(&before, &pool_free);
    constexpr size_t kBig = 8 << 20;
    void* big = MemoryManager_Alloc(kBig, __FILE__, __LINE__, false);
    int64_t during = 0;
    MemoryManager_GetUsage(&during, &pool_free);
    EXPECT_GE(during - before, static_cast<int64_t>(kBig));
    MemoryManager_Free(big);

    MemoryManager_Free(MemoryManager_Alloc(8, __FILE__, __LINE__, false));
    EXPECT_GT(MemoryManager_GetPoolFreeBytes(), 0u);
    MemoryManager_GetUsage(&during, &pool_free);
    EXPECT_GE(static_cast<uint64_t>(pool_free), MemoryManager_GetPoolFreeBytes());

    struct Seen {
        std::string key;
        double value = -1;
    } seen;
    testing::internal::CaptureStdout();
    MemoryManager_ReportUsage(
        [](void* user, const char* key, double value, const char* text) {
            static_cast<Seen*>(user)->key = key;
            static_cast<Seen*>(user)->value = value;
            EXPECT_EQ(text, nullptr);
        },
        &seen);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen.key, "totalUsed");
    EXPECT_GT(seen.value, 0);
    EXPECT_EQ(output.rfind("Total memory used = ", 0), 0u) << output;
    EXPECT_NE(output.find(" bytes "), std::string::npos);
    EXPECT_NE(output.find("MB\n"), std::string::npos);
}

TEST_F(MemoryManagerTest, FailedAllocationIsReportedThroughTheHandler)
{
    EXPECT_EQ(MemoryManager_Alloc(impossible_size(), __FILE__, __LINE__, false), nullptr);  // no handler: silent
    EXPECT_EQ(HandlerLog::calls, 0);

    MemoryManager_OutOfMemoryHandler = &HandlerLog::handler;
    HandlerLog::allocate_on_call = true;  // a failure inside the report is not reported again
    testing::internal::CaptureStdout();
    EXPECT_EQ(MemoryManager_Alloc(impossible_size(), __FILE__, __LINE__, false), nullptr);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(HandlerLog::calls, 1);
    EXPECT_EQ(HandlerLog::flag, 1);
    EXPECT_EQ(HandlerLog::text,
              "Memory allocation failed: Attempting to allocate " + std::to_string(impossible_size()) + " bytes\n");
    EXPECT_NE(output.find("Total memory used = "), std::string::npos);

    HandlerLog::allocate_on_call = false;
    HandlerLog::throw_on_call = true;  // the installed handler raises a script error
    testing::internal::CaptureStdout();
    EXPECT_THROW(MemoryManager_Alloc(impossible_size(), __FILE__, __LINE__, false), std::runtime_error);
    testing::internal::GetCapturedStdout();
}

// Memory from new always reads as zeros, even where the C heap reuses a dirty block.
TEST_F(MemoryManagerTest, OperatorNewZeroFills)
{
    for (size_t size : {size_t{16}, size_t{200}, size_t{3000}, size_t{70000}}) {
        SCOPED_TRACE(size);
        for (int round = 0; round < 3; ++round) {
            auto* block = static_cast<unsigned char*>(::operator new(size));
            escape(block);
            EXPECT_TRUE(all_bytes(block, size, 0));
            std::memset(block, 0xAB, size);
            ::operator delete(block);
        }
        auto* aligned = static_cast<unsigned char*>(::operator new(size, std::align_val_t{64}));
        EXPECT_EQ(address(aligned) % 64, 0u);
        EXPECT_TRUE(all_bytes(aligned, size, 0));
        std::memset(aligned, 0xAB, size);
        ::operator delete(aligned, std::align_val_t{64});
    }
    struct alignas(128) Wide {
        int values[40];
    };
    auto* wide = new Wide;
    EXPECT_EQ(address(wide) % 128, 0u);
    EXPECT_TRUE(all_bytes(wide, sizeof(Wide), 0));
    delete wide;
}

TEST_F(MemoryManagerTest, OperatorNewOfZeroBytesGivesUniqueBlocks)
{
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    void* c = ::operator new[](0);
    void* d = ::operator new(0, std::align_val_t{32});
    escape(a);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(c, nullptr);
    EXPECT_NE(d, nullptr);
    ::operator delete(a);
    ::operator delete(b);
    ::operator delete[](c);
    ::operator delete(d, std::align_val_t{32});
}

TEST_F(MemoryManagerTest, FailedNewThrowsBadAllocAfterTheReport)
{
    MemoryManager_OutOfMemoryHandler = &HandlerLog::handler;
    HandlerLog::throw_on_call = true;  // whatever the handler raises, new fails with std::bad_alloc
    testing::internal::CaptureStdout();
    EXPECT_THROW(escape(::operator new(impossible_size())), std::bad_alloc);
    EXPECT_THROW(escape(::operator new[](impossible_size())), std::bad_alloc);
    EXPECT_THROW(escape(::operator new(impossible_size(), std::align_val_t{64})), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible_size(), std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible_size(), std::nothrow), nullptr);
    EXPECT_EQ(::operator new(impossible_size(), std::align_val_t{64}, std::nothrow), nullptr);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(HandlerLog::calls, 6);
    EXPECT_NE(output.find("Total memory used = "), std::string::npos);
}

// Blocks cross between new/delete and malloc/free in both directions, as code outside the runner
// may do; delete takes back pool elements too, and MemoryManager_Free takes blocks from new.
TEST_F(MemoryManagerTest, NewAndFreeMixSafely)
{
    for (size_t size : {size_t{8}, size_t{24}, size_t{512}, size_t{16384}, size_t{200000}}) {
        SCOPED_TRACE(size);
        void* from_new = ::operator new(size);
        escape(from_new);
        EXPECT_FALSE(MemoryManager_IsHeapBlock(from_new));
        std::free(opaque(from_new));
        void* from_malloc = std::malloc(size);
        escape(from_malloc);
        ::operator delete(opaque(from_malloc));
        void* managed = MemoryManager_Alloc(size, __FILE__, __LINE__, false);
        if (size <= 512 || size == 16384) {
            ::operator delete(managed);  // a pool element
        } else {
            MemoryManager_Free(managed);  // a headed block: never handed to delete
        }
        MemoryManager_Free(::operator new(size));
    }
    ::operator delete(MemoryManager_AllocAligned(100, 256, __FILE__, __LINE__, false), std::align_val_t{256});
}

// Pool elements, heap blocks and blocks of new from several threads at once keep their contents.
TEST_F(MemoryManagerTest, ConcurrentUseKeepsBlocksApart)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const size_t sizes[] = {8, 24, 64, 300, 512, 2000, 16384};
            std::vector<std::pair<unsigned char*, size_t>> held;
            for (int round = 0; round < kRounds; ++round) {
                size_t size = sizes[(round + t) % 7];
                auto* block = static_cast<unsigned char*>(round % 3 == 0 ? ::operator new(size)
                                                                          : QX_ALLOC(size, false));
                std::memset(block, t + 1, size);
                held.emplace_back(block, size);
                if (held.size() > 40) {  // free every other block, keep the rest a while longer
                    std::vector<std::pair<unsigned char*, size_t>> kept;
                    for (size_t i = 0; i < held.size(); ++i) {
                        if (i % 2 != 0) {
                            kept.push_back(held[i]);
                            continue;
                        }
                        if (!all_bytes(held[i].first, held[i].second, static_cast<unsigned char>(t + 1))) ++failures;
                        QX_FREE(held[i].first);
                    }
                    held.swap(kept);
                }
            }
            for (auto& [block, size] : held) {
                if (!all_bytes(block, size, static_cast<unsigned char>(t + 1))) ++failures;
                QX_FREE(block);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(MemoryManagerTest, EventLogRecords)
{
    MemoryManager_LogEvent("no log open %d", 1);  // nothing to write to

    std::string path = testing::TempDir() + "memory_events.log";
    std::remove(path.c_str());
    auto read_file = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto record = [](const std::string& text) {
        std::string bytes = "EVNT";
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
        return bytes + text;
    };
    {
        runtime::EventLogWriter writer(path.c_str(), 30);
        runtime::memory_event_log = &writer;
        MemoryManager_LogEvent("SwitchRoom to %s", "rm_a");  // 8 + 15 bytes: buffered
        EXPECT_EQ(read_file(), "");
        MemoryManager_LogEvent("x");  // would reach 30: the buffer goes out first
        EXPECT_EQ(read_file(), record("SwitchRoom to rm_a"));
        runtime::memory_event_log = nullptr;
    }
    EXPECT_EQ(read_file(), record("SwitchRoom to rm_a") + record("x"));

    runtime::EventLogWriter direct(path.c_str(), 0);
    runtime::memory_event_log = &direct;
    MemoryManager_LogEvent("%s", std::string(600, 'z').c_str());  // cut to 511 characters
    runtime::memory_event_log = nullptr;
    EXPECT_EQ(read_file(), record("SwitchRoom to rm_a") + record("x") + record(std::string(511, 'z')));
    std::remove(path.c_str());
}

}  // namespace

// A block whose bytes in front lie on a page mapped without read access (a guard page, or address
// space reserved by an allocator) is classified without touching that page.
TEST_F(MemoryManagerTest, FreeNeverReadsAnUnreadablePageInFrontOfABlock)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* area = static_cast<unsigned char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area, page, PROT_NONE), 0);
    const unsigned char* start_of_second_page = area + page;
    EXPECT_FALSE(MemoryManager_IsHeapBlock(start_of_second_page + 8));
    EXPECT_FALSE(MemoryManager_IsHeapBlock(start_of_second_page + 16));
    munmap(area, 2 * page);
}
