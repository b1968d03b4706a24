// The cost of one profiler section pair (open and close) in a frame-like tree: depth 4 with 20
// children at each level (168,420 sections a frame), against three reads of the clock timed in
// the same run. Target: a pair costs at most twice those three reads.
//
//   profiler_bench [frames]   (default 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/clock.h"
#include "runtime/profiler.h"

namespace {

constexpr int kDepth = 4;
constexpr int kChildren = 20;

int64_t g_sink = 0;

// Opens and closes kChildren sections under the current one, recursing to kDepth; the number of
// pairs.
int64_t tree(int depth)
{
    if (depth == kDepth) return 0;
    int64_t pairs = 0;
    for (int k = 0; k < kChildren; ++k) {
        Profiler::BeginSection(Profiler::kKindBuiltin, depth * kChildren + k);
        pairs += 1 + tree(depth + 1);
        Profiler::EndSection();
    }
    return pairs;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Clock_Init();
    Profiler::Init("/dev/null", 0);

    double best_pair = 1e9;
    double best_reads = 1e9;
    for (int f = 0; f < frames; ++f) {
        Profiler::StartFrame();
        auto start = std::chrono::steady_clock::now();
        const int64_t pairs = tree(0);
        best_pair = std::min(best_pair, seconds_since(start) * 1e9 / double(pairs));
        Profiler::EndFrame();

        start = std::chrono::steady_clock::now();
        for (int64_t k = 0; k < pairs; ++k) {
            g_sink += Clock_GetMicroseconds();
            g_sink += Clock_GetMicroseconds();
            g_sink += Clock_GetMicroseconds();
        }
        best_reads = std::min(best_reads, seconds_since(start) * 1e9 / double(pairs));
    }
    std::printf("section pair        %8.1f ns\n", best_pair);
    std::printf("three clock reads   %8.1f ns\n", best_reads);
    std::printf("ratio               %8.2f (target <= 2.00)%s\n", best_pair / best_reads,
                g_sink == 42 ? " " : "");
    Profiler::Free();
    return 0;
}
