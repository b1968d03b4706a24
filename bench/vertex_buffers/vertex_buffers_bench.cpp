// A 60,000-vertex mesh per frame through vertex_submit, frozen and unfrozen, against a plain upload
// and draw of the same bytes through the GPU layer, in one run on the headless device. The mesh is
// 20,000 small triangles (position_3d + colour, 16 bytes a vertex) spread over a 1024 x 768 target;
// every frame is cleared and finished before the next (a one-pixel read-back waits for the
// rasteriser). Prints the median milliseconds per frame of each way and the ratios to the plain
// way (targets: at most 1.1 frozen, 1.5 unfrozen).
//
//   SDL_VIDEODRIVER=offscreen build-dir/bench/vertex_buffers_bench [frames]   (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/render_hooks.h"
#include "render/transforms.h"
#include "render/vertex_buffers.h"
#include "render/vertex_format.h"
#include "runtime/builtin_table.h"
#include "runtime/console.h"
#include "runtime/rvalue.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace gpu = platform::gpu;

constexpr int32_t kVertices = 60000;
constexpr int32_t kWidth = 1024, kHeight = 768;

double call(const char* name, std::vector<double> args) {
    int32_t id = -1;
    if (!Function_LookupByName(name, &id)) {
        std::fprintf(stderr, "no builtin %s\n", name);
        std::exit(1);
    }
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    RValue result = RValue_MakeReal(0);
    Builtin_CallByIndex(nullptr, nullptr, result, int32_t(pointers.size()), id, pointers.data());
    return result.real;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Median ms between frame ends, each frame drawing with `draw`.
double measure(int frames, const std::function<void()>& draw) {
    std::vector<double> ms;
    auto previous = Clock::now();
    for (int f = 0; f < frames + 10; ++f) {
        Start_Frame();
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_Clear(0xFF000000u, 1.0f, 0, kClearColour);
        draw();
        VertexBuilder_Flush();
        Graphics_ReadScreenPixel(0, 0);
        End_Frame(false);
        const auto now = Clock::now();
        if (f >= 10) ms.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
    }
    return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    g_RenderHooks = RenderHooks{};
    runtime::set_message_box([](const char*) {});
    if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0) || GR_D3D_Device == nullptr) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    VertexBuffer_RegisterBuiltins();
    render::VertexFormatRegistry& formats = render::vertex_formats();
    formats.begin();
    formats.add(VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION, true);
    formats.add(VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOR, true);
    int32_t format = -1;
    formats.end(&format);

    // The mesh's bytes: 2-pixel triangles on a grid over the target.
    std::vector<uint8_t> bytes(size_t(kVertices) * 16);
    for (int32_t t = 0; t < kVertices / 3; ++t) {
        const float x = float((t * 7) % (kWidth - 4)), y = float((t * 13) % (kHeight - 4));
        const float corners[3][2] = {{x, y}, {x + 2, y}, {x, y + 2}};
        for (int k = 0; k < 3; ++k) {
            const float pos[3] = {corners[k][0], corners[k][1], 0};
            const uint32_t colour = 0xFF000000u | uint32_t(t * 2654435761u >> 8);
            std::memcpy(bytes.data() + (size_t(t) * 3 + k) * 16, pos, 12);
            std::memcpy(bytes.data() + (size_t(t) * 3 + k) * 16 + 12, &colour, 4);
        }
    }
    const int32_t source = BufferManager_CreateBuffer(int32_t(bytes.size()), buffer_fixed, 1);
    IBuffer* b = BufferManager_GetBuffer(source);
    std::memcpy(b->data, bytes.data(), bytes.size());
    b->used_size = int32_t(bytes.size());
    const double unfrozen = call("vertex_create_buffer_from_buffer", {double(source), double(format)});
    const double frozen = call("vertex_create_buffer_from_buffer", {double(source), double(format)});
    if (call("vertex_freeze", {frozen}) != 0) {
        std::fprintf(stderr, "freeze failed\n");
        return 1;
    }
    gpu::BufferDesc desc{uint32_t(bytes.size()), gpu::Usage::Dynamic, gpu::kBindVertexBuffer, gpu::kCpuAccessWrite};
    std::unique_ptr<gpu::Buffer> plain;
    GR_D3D_Device->create_buffer(desc, nullptr, &plain);

    const double plain_ms = measure(frames, [&] {
        GR_D3D_Context->update_buffer(plain.get(), bytes.data(), 0, uint32_t(bytes.size()));
        VertexBuilder_Draw(kPrimTriangleList, kVertices, 0, format, plain.get());
    });
    const double frozen_ms = measure(frames, [&] { call("vertex_submit", {frozen, kPrimTriangleList, -1}); });
    const double unfrozen_ms = measure(frames, [&] { call("vertex_submit", {unfrozen, kPrimTriangleList, -1}); });
    std::printf("%-10s %10s %8s\n", "way", "ms/frame", "x plain");
    std::printf("%-10s %10.3f %8.2f\n", "plain", plain_ms, 1.0);
    std::printf("%-10s %10.3f %8.2f\n", "frozen", frozen_ms, frozen_ms / plain_ms);
    std::printf("%-10s %10.3f %8.2f\n", "unfrozen", unfrozen_ms, unfrozen_ms / plain_ms);
    plain.reset();
    VertexBuffer_DeleteAll();
    GR_D3D_Shutdown();
    return 0;
}
