// Skeleton sprites against plain quads on the headless device (Mesa's software rasteriser through
// EGL): N instances of a 20-region skeleton (a root and 20 bones in a chain of fans, every bone
// turning through an animation), each posed from its own frame and drawn every frame, against
// N x 20 draw_sprite_ext quads (SpriteDraw of a 16 x 16 sprite) at the same places, in the same
// run. Every frame is finished before the next (a one-pixel read-back waits for the rasteriser);
// with "scissor" both go through a 1 x 1 scissor, so nearly no pixel is filled and the figures are
// the runner's own cost.
//
// Prints per N and mode: the median milliseconds per frame of the skeletons and of the quads and
// their ratio (target: at most 3).
//
//   skeletons_bench [FRAMES] [N...]     (default 60 frames, N = 100 1000)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/render_hooks.h"
#include "render/texture_table.h"
#include "render/transforms.h"
#include "runtime/console.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr int kRegions = 20;

std::string skeleton_json()
{
    std::string bones = R"({"name": "root"})", slots, skin, timelines;
    for (int i = 0; i < kRegions; ++i) {
        const std::string b = "b" + std::to_string(i);
        const std::string parent = i % 5 == 0 ? "root" : "b" + std::to_string(i - 1);
        const int angle = (i / 5) * 90;
        bones += R"(, {"name": ")" + b + R"(", "parent": ")" + parent + R"(", "x": )" + (i % 5 == 0 ? "4" : "10") +
                 R"(, "rotation": )" + std::to_string(i % 5 == 0 ? angle : 10) + "}";
        slots += std::string(i ? ", " : "") + R"({"name": "s)" + std::to_string(i) + R"(", "bone": ")" + b +
                 R"(", "attachment": "r)" + std::to_string(i % 4) + R"("})";
        skin += std::string(i ? ", " : "") + R"("s)" + std::to_string(i) + R"(": {"r)" + std::to_string(i % 4) +
                R"(": {"width": 16, "height": 16}})";
        timelines += std::string(i ? ", " : "") + "\"" + b +
                     R"(": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 180}, {"time": 2, "value": 360}]})";
    }
    return R"({"bones": [)" + bones + R"(], "slots": [)" + slots + R"(], "skins": [{"name": "default", "attachments": {)" +
           skin + R"(}}], "animations": {"spin": {"bones": {)" + timelines + "}}}}";
}

const char* kAtlas =
    "page.png\nsize: 64,64\nr0\nbounds: 0,0,16,16\nr1\nbounds: 16,0,16,16\nr2\nbounds: 32,0,16,16\n"
    "r3\nbounds: 48,0,16,16\n";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <typename Draw>
double run(int frames, bool scissor, Draw draw)
{
    std::vector<double> ms;
    auto previous = Clock::now();
    for (int f = 0; f < frames + 5; ++f) {
        Start_Frame();
        View_SetArea(0, 0, float(kWidth), float(kHeight), 0);
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_Clear(0xFF261A1Au, 1.0f, 0, kClearColour);
        if (scissor) GR_D3D_Context->rs_set_scissor_rect({0, 0, 1, 1});
        draw(f);
        VertexBuilder_Flush();
        if (scissor) GR_D3D_Context->rs_set_scissor_rect({0, 0, kWidth, kHeight});
        Graphics_ReadScreenPixel(0, 0);
        End_Frame(false);
        const auto now = Clock::now();
        if (f >= 5) ms.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
    }
    return median(ms);
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    std::vector<int> sizes;
    for (int a = 2; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty()) sizes = {100, 1000};

    g_RenderHooks = RenderHooks{};
    runtime::set_message_box([](const char*) {});
    if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0) || GR_D3D_Device == nullptr) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    std::vector<uint32_t> page(64 * 64, 0xFFFFFFFFu);
    SkeletonPageImage image{reinterpret_cast<const uint8_t*>(page.data()), uint32_t(page.size() * 4), 64, 64};
    auto asset = std::make_unique<SkeletonAsset>(skeleton_json(), kAtlas, std::vector<SkeletonPageImage>{image});
    if (!asset->IsValid() || !asset->Error().empty()) {
        std::fprintf(stderr, "skeleton: %s\n", asset->Error().c_str());
        return 1;
    }
    auto quad = std::make_unique<CSprite>();
    std::vector<uint32_t> texels(16 * 16, 0xFFFFFFFFu);
    quad->LoadFromPixels(reinterpret_cast<const uint8_t*>(texels.data()), 16, 16, 1, false, false, false, 8, 8, true);

    std::printf("%6s %8s %14s %12s %8s\n", "N", "mode", "skeleton ms", "quads ms", "ratio");
    for (int n : sizes) {
        std::vector<std::unique_ptr<SkeletonAnimator>> animators;
        std::vector<float> xs, ys;
        for (int i = 0; i < n; ++i) {
            animators.push_back(std::make_unique<SkeletonAnimator>(asset.get()));
            xs.push_back(float((i * 37) % kWidth));
            ys.push_back(float((i * 53) % kHeight));
        }
        for (bool scissor : {false, true}) {
            const double skeletons = run(frames, scissor, [&](int f) {
                for (int i = 0; i < n; ++i) {
                    SkeletonAnimator& a = *animators[size_t(i)];
                    a.UpdatePose(float(f + i), xs[size_t(i)], ys[size_t(i)], 1, 1, 0, nullptr, nullptr);
                    asset->DrawSkeleton(*a.GetSkeleton(), 0xFFFFFF, 1);
                }
            });
            const double quads = run(frames, scissor, [&](int f) {
                for (int i = 0; i < n; ++i)
                    for (int r = 0; r < kRegions; ++r)
                        SpriteDraw(quad.get(), 0, xs[size_t(i)] + float(r % 5) * 10, ys[size_t(i)] + float(r / 5) * 10,
                                   1, 1, float(f * 6 + r * 10), 0xFFFFFF, 1);
            });
            std::printf("%6d %8s %14.3f %12.3f %8.2f\n", n, scissor ? "scissor" : "full", skeletons, quads,
                        quads > 0 ? skeletons / quads : 0.0);
            std::fflush(stdout);
        }
    }
    asset.reset();
    quad.reset();
    GR_D3D_Shutdown();
    return 0;
}
