// mp_grid_path against a plain breadth-first search of the same cells, in the same run: grids of
// 256 x 256 and 1024 x 1024 cells, 30% of them blocked at random (fixed seed), from one corner to
// the other without diagonals. The plain search is the textbook one (a visited array cleared per
// search, a vector as the queue, four neighbours); mp_grid_path also writes the path and resets
// the cells it marked. Prints the best time of each over the repetitions (run alternately) and their ratio.
//
//   build-dir/bench/mp_grid_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/memory_manager.h"
#include "world/motion_planning.h"
#include "world/path.h"

namespace {

using Clock = std::chrono::steady_clock;

// The plain search over `blocked` (column-major like the grid): true when the goal is reached.
bool plain_bfs(const std::vector<uint8_t>& blocked, int32_t n, int32_t start, int32_t goal, std::vector<int32_t>& dist,
               std::vector<int32_t>& queue)
{
    std::fill(dist.begin(), dist.end(), -1);
    queue.clear();
    dist[size_t(start)] = 0;
    queue.push_back(start);
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t cell = queue[head];
        if (cell == goal) return true;
        const int32_t cx = cell / n, cy = cell % n;
        const int32_t next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
        for (const auto& p : next) {
            if (p[0] < 0 || p[0] >= n || p[1] < 0 || p[1] >= n) continue;
            const int32_t index = p[0] * n + p[1];
            if (blocked[size_t(index)] || dist[size_t(index)] >= 0) continue;
            dist[size_t(index)] = dist[size_t(cell)] + 1;
            queue.push_back(index);
        }
    }
    return false;
}

// The best time of each of two operations, run alternately so that both meet the same load.
template <typename A, typename B>
void best_ms(int32_t repetitions, A a, B b, double* bestA, double* bestB)
{
    *bestA = *bestB = 1e300;
    auto time = [](auto& fn) {
        const auto t0 = Clock::now();
        fn();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (int32_t r = 0; r < repetitions; ++r) {
        *bestA = std::min(*bestA, time(a));
        *bestB = std::min(*bestB, time(b));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    MemoryManager_Init();
    const int32_t repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Path* path = Path_FindByIndex(Path_Add());
    std::printf("%-12s %14s %14s %8s\n", "grid", "mp_grid_path", "plain BFS", "ratio");
    for (int32_t n : {256, 1024}) {
        // The first seed whose walls leave a way from corner to corner (the corners kept open).
        std::vector<uint8_t> blocked(size_t(n) * size_t(n), 0);
        std::vector<int32_t> dist(blocked.size()), queue;
        queue.reserve(blocked.size());
        for (uint32_t seed = 1234;; ++seed) {
            std::mt19937 random(seed);
            std::bernoulli_distribution wall(0.3);
            for (int32_t cx = 0; cx < n; ++cx)
                for (int32_t cy = 0; cy < n; ++cy) {
                    const bool corner = (cx < 3 && cy < 3) || (cx >= n - 3 && cy >= n - 3);
                    blocked[size_t(cx) * size_t(n) + size_t(cy)] = !corner && wall(random) ? 1 : 0;
                }
            if (plain_bfs(blocked, n, 0, (n - 1) * n + (n - 1), dist, queue)) break;
        }
        const int32_t grid = MpGrid_Create(0, 0, n, n, 1, 1);
        for (int32_t cx = 0; cx < n; ++cx)
            for (int32_t cy = 0; cy < n; ++cy)
                if (blocked[size_t(cx) * size_t(n) + size_t(cy)]) MpGrid_AddCell(grid, cx, cy);
        bool foundGrid = false, foundPlain = false;
        double gridMs = 0.0, plainMs = 0.0;
        best_ms(
            repetitions, [&] { foundGrid = MpGrid_FindPath(grid, path, 0, 0, n - 1, n - 1, false); },
            [&] { foundPlain = plain_bfs(blocked, n, 0, (n - 1) * n + (n - 1), dist, queue); }, &gridMs, &plainMs);
        if (foundGrid != foundPlain) std::printf("the two searches disagree on %dx%d\n", n, n);
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", n, n);
        std::printf("%-12s %11.3f ms %11.3f ms %8.2f%s\n", name, gridMs, plainMs, gridMs / plainMs,
                    foundGrid ? "" : "  (no path)");
        MpGrid_Destroy(grid);
    }
    MpGrid_FreeAll();
    return 0;
}
