// The CPU time of one frame of shapes against the same number of textured quads, on the headless
// device: N filled rectangles, N outlined rectangles, N lines, N filled circles, N outlined
// circles and N health bars with back and border (filled rectangles and outlines in turn), each
// kind in its own frame, and N textured quads of one texture. Each row gives the
// main thread's CPU milliseconds per frame (the shapes' routines, the batcher and the draw calls
// up to the flush), the wall-clock milliseconds of the same span, the draw calls and the vertices
// sent per frame, and the ratio of the CPU time to the quads' of the same N. The frames are drawn
// into a surface, and after each frame (outside the timing) one of its pixels is read back, so
// that the rasteriser has finished the frame before the next one is timed: on the software device
// its threads would otherwise still be busy with the previous frame and the figures would move
// with that. On the software device the time is the driver's per triangle (most) and per vertex,
// so shapes with many (a circle has 24 triangles and 26 vertices filled, 24 lines and 25 vertices
// outlined) cost in proportion. A one-coloured filled circle wholly inside the surface is one quad
// (4 vertices) whose pixel shader keeps the fan's pixels, and so are most of those across its edges
// (the device clips their fans there, and the model bounds how that moves the cut rim edges);
// the others are their fans' triangles, two to a quad, in the same batch (circles of one shape
// moved by whole pixels share their edges in the coverage store, so thousands fit one draw).
// Before any row is timed, every kind is drawn for a few frames at the largest n, so that the
// driver's buffers, shader variants and the batcher's stores exist (without that the first row,
// the quads of the smallest n, took several times the quads of ten times as many). Each row is
// then the median of 7 frames after two more untimed ones.
//
//   SDL_VIDEODRIVER=offscreen build-dir/bench/primitives_bench [n...] [only=shape] [precision=p]
// (n defaults to 1000 10000; only=circles measures the quads and that one kind, e.g. for a profile
// of it; precision sets the circles' precision, 24 by default, to see how the time follows the
// triangles of a circle.)
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include "render/batcher.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/primitives.h"
#include "render/render_hooks.h"
#include "render/state_manager.h"
#include "render/surfaces.h"
#include "render/bitmap.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/console.h"

namespace {

using Clock = std::chrono::steady_clock;

// The calling thread's CPU time in milliseconds: the figure that other programs on the machine
// move least.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Row {
    double ms = 0.0;    // the main thread's CPU
    double wall = 0.0;  // the wall clock
    int64_t draws = 0;
    int64_t vertices = 0;
};

// Frames of `draw(k)` for k < n: `warm` untimed frames, then the median of `frames` frames.
Row measure(int32_t surface, int32_t n, const std::function<void(int32_t)>& draw, int warm = 2, int frames = 7)
{
    Row row;
    std::vector<double> times, walls;
    for (int f = 0; f < warm + frames; ++f) {
        Start_Frame();
        Surface_SetTarget(0, surface);
        VertexBuilder_ResetStats();
        const auto start = Clock::now();
        const double cpu_start = ThreadCpuMs();
        for (int32_t k = 0; k < n; ++k) draw(k);
        VertexBuilder_Flush();
        const double ms = ThreadCpuMs() - cpu_start;
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const int64_t draws = VertexBuilder_GetStats().draw_calls;
        const int64_t vertices = VertexBuilder_GetStats().frame_vertices;
        delete Surface_GetPixelsAsBitmap(surface, 0, 0, 1, 1);  // waits for the rasteriser
        Surface_ResetTarget();
        End_Frame(false);
        if (f < warm) continue;
        times.push_back(ms);
        walls.push_back(wall);
        row.draws = draws;
        row.vertices = vertices;
    }
    if (times.empty()) return row;
    std::sort(times.begin(), times.end());
    std::sort(walls.begin(), walls.end());
    row.ms = times[times.size() / 2];
    row.wall = walls[walls.size() / 2];
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int32_t> sizes;
    std::string only;
    int32_t precision = 24;
    for (int a = 1; a < argc; ++a) {
        if (std::strncmp(argv[a], "only=", 5) == 0) only = argv[a] + 5;
        else if (std::strncmp(argv[a], "precision=", 10) == 0) precision = std::atoi(argv[a] + 10);
        else sizes.push_back(std::atoi(argv[a]));
    }
    if (sizes.empty()) sizes = {1000, 10000};

    g_RenderHooks = RenderHooks{};
    runtime::set_message_box([](const char*) {});
    if (!GR_D3D_Init(nullptr, 1024, 1024, 0) || GR_D3D_Device == nullptr) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
    const int32_t texture = Texture_CreateFromPixels(16, 16, pixels.data(), uint32_t(pixels.size() * 4));
    const int32_t surface = Surface_Create(1024, 1024, -1);
    Draw_InitCircleTable();
    Draw_SetCirclePrecision(precision);
    Draw_SetColour(0x3080C0);

    auto x = [](int32_t k) { return float((k * 37) % 1000); };
    auto y = [](int32_t k) { return float((k * 53) % 1000); };
    struct Kind {
        const char* name;
        std::function<void(int32_t)> draw;
    };
    const std::vector<Kind> kinds = {
        {"textured quads", [&](int32_t k) { Texture_DrawSimple(texture, x(k), y(k)); }},
        {"rectangles", [&](int32_t k) { Draw_Rectangle(x(k), y(k), x(k) + 16, y(k) + 16, false); }},
        {"rectangle outlines", [&](int32_t k) { Draw_Rectangle(x(k), y(k), x(k) + 16, y(k) + 16, true); }},
        {"lines", [&](int32_t k) { Draw_Line(x(k), y(k), x(k) + 16, y(k) + 9); }},
        {"circles", [&](int32_t k) { Draw_Circle(x(k), y(k), 8, false); }},
        {"circle outlines", [&](int32_t k) { Draw_Circle(x(k), y(k), 8, true); }},
        {"health bars", [&](int32_t k) {
             Draw_Healthbar(x(k), y(k), x(k) + 16, y(k) + 4, 60, 0x202020, 0x0000FF, 0x00FFFF, 0x00FF00, 0, true, true);
         }},
    };

    // Warm-up: every kind at the largest n, untimed.
    const int32_t largest = *std::max_element(sizes.begin(), sizes.end());
    for (const Kind& kind : kinds) measure(surface, largest, kind.draw, 3, 0);

    std::printf("%-20s %8s %10s %10s %8s %10s %8s\n", "shape", "n", "cpu ms", "wall ms", "draws", "vertices",
                "x quads");
    for (int32_t n : sizes) {
        double quads = 0.0;
        for (const Kind& kind : kinds) {
            if (!only.empty() && &kind != &kinds.front() && only != kind.name) continue;
            const Row row = measure(surface, n, kind.draw);
            if (quads == 0.0) quads = row.ms;
            std::printf("%-20s %8d %10.3f %10.3f %8lld %10lld %8.2f\n", kind.name, n, row.ms, row.wall,
                        static_cast<long long>(row.draws), static_cast<long long>(row.vertices),
                        quads > 0 ? row.ms / quads : 0.0);
        }
    }
    Surface_Free(surface, true);
    Texture_Free(texture);
    GR_D3D_Shutdown();
    Texture_ClearTable();
    return 0;
}
