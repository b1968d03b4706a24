// The memory manager against the C heap: small pool sizes and large heap sizes, allocated and
// freed one at a time and in batches, from one and from several threads; and the global
// operators new and delete, which serve the C++ libraries running in the process.
//
//   build-dir/bench/memory_manager_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "runtime/memory_manager.h"

namespace {

// Enables the pools and gives every pool class a page, as in a running game: delete then sees a
// page table that spans part of the address space.
void init_manager()
{
    MemoryManager_Init();
    static const bool paged = [] {
        for (size_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) QX_FREE(QX_ALLOC(size, false));
        return true;
    }();
    (void)paged;
}

struct Manager {
    static void* alloc(size_t size) { return QX_ALLOC(size, false); }
    static void free(void* block) { QX_FREE(block); }
};

struct CHeap {
    static void* alloc(size_t size) { return std::malloc(size); }
    static void free(void* block) { std::free(block); }
};

struct GlobalNew {
    static void* alloc(size_t size) { return ::operator new(size); }
    static void free(void* block) { ::operator delete(block); }
};

// One block allocated and freed again, over and over: the best case of every allocator.
template <typename Allocator>
void alloc_free(benchmark::State& state)
{
    init_manager();
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = Allocator::alloc(size);
        benchmark::DoNotOptimize(block);
        Allocator::free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// 1,000 blocks held at once, then freed in the order they were made: the free lists and the
// page lookup see many distinct blocks.
template <typename Allocator>
void batch(benchmark::State& state)
{
    init_manager();
    size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(1000);
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = Allocator::alloc(size);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks) Allocator::free(block);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

void small_and_large(benchmark::internal::Benchmark* bench)
{
    for (int64_t size : {16, 64, 512, 16384, 4096, 100000}) bench->Arg(size);
    bench->ThreadRange(1, 8)->UseRealTime();
}

BENCHMARK(alloc_free<Manager>)->Apply(small_and_large);
BENCHMARK(alloc_free<CHeap>)->Apply(small_and_large);
BENCHMARK(alloc_free<GlobalNew>)->Apply(small_and_large);
BENCHMARK(batch<Manager>)->Apply(small_and_large);
BENCHMARK(batch<CHeap>)->Apply(small_and_large);
BENCHMARK(batch<GlobalNew>)->Apply(small_and_large);

}  // namespace

BENCHMARK_MAIN();
