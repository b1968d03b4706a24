// Sprite throughput on the headless device (Mesa's software rasteriser through EGL): the scene of
// the shared sprite benchmark (scene.csv, texture.png: one 32 x 32 sprite with origin (16, 16),
// linear filtering, alpha blending, a 1280 x 720 target cleared each frame) drawn through
// draw_sprite_ext's routine (SpriteDraw) for N sprites, each turning by its own speed every frame.
// Every frame is finished before the next: a one-pixel read-back waits for the rasteriser. With
// "scissor" the sprites go through a 1 x 1 scissor, so nearly no pixel is filled and the figure is
// the runner's own cost per sprite.
//
// Prints one line per N: "RESULT mode=<full|scissor> N=<n> median_ms=<ms> mean_ms=<ms>", the time
// between successive frame ends over the measured frames.
//
// The frame ends without the present: headless, the present copies the screen texture into a back
// buffer that nothing shows (a full 1280 x 720 textured pass), where the peer's offscreen swap
// copies nothing. QX_BENCH_PRESENT=1 puts the present back in. QX_BENCH_SHOT=PATH writes the last
// frame of each N as raw RGBA (1280 x 720, top row first) to PATH.N, to check that renderer changes
// keep every pixel. QX_BENCH_CULL=0 turns off the batcher's culling of triangles outside the
// viewport and scissor rectangle, so that every sprite goes through the GPU's vertex work as well.
// QX_BENCH_CLEAR_TRACKING=0 makes every clear repaint the whole screen, also where the screen still
// holds the colour of the last clear (through the scissor, all but a pixel of it).
//
//   sprites_bench SCENE_DIR full|scissor FRAMES WARMUP N...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gpu/device.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_texture.h"
#include "render/gpu_state.h"
#include "render/png_decode.h"
#include "render/render_hooks.h"
#include "render/transforms.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprite_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr float kPi = 3.14159265358979f;

using bench::read_scene;
using bench::SceneSprite;

CSprite* load_texture(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int32_t w = 0, h = 0;
    const uint8_t* rgba = PNG_DecodeToRGBA(bytes.data(), bytes.size(), &w, &h, false);
    if (rgba == nullptr) return nullptr;
    auto* sprite = new CSprite();
    sprite->LoadFromPixels(rgba, w, h, 1, false, false, false, 16, 16, true);
    PNG_FreeDecoded();
    return sprite;
}

// The screen's pixels as raw RGBA into `path`.
void write_shot(const std::string& path)
{
    uint8_t* p = Texture_ReadPixels(GPUTexture_GetScreenTarget(), 0, 0, kWidth, kHeight);
    if (p == nullptr) return;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p), std::streamsize(kWidth) * kHeight * 4);
    QX_FREE(p);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: sprites_bench SCENE_DIR full|scissor FRAMES WARMUP N...\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool scissor = std::string(argv[2]) == "scissor";
    const int frames = std::atoi(argv[3]), warmup = std::atoi(argv[4]);
    const char* shot = std::getenv("QX_BENCH_SHOT");
    const bool present = std::getenv("QX_BENCH_PRESENT") != nullptr && std::string(std::getenv("QX_BENCH_PRESENT")) == "1";

    g_RenderHooks = RenderHooks{};
    runtime::set_message_box([](const char*) {});
    if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0) || GR_D3D_Device == nullptr) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    CSprite* sprite = load_texture(dir + "/texture.png");
    if (sprite == nullptr) {
        std::fprintf(stderr, "cannot read %s/texture.png\n", dir.c_str());
        return 1;
    }
    GPUState_SetTextureInterpolation(true);
    if (const char* cull = std::getenv("QX_BENCH_CULL"); cull != nullptr && std::string(cull) == "0")
        VertexBuilder_SetClipCulling(false);
    if (const char* tracking = std::getenv("QX_BENCH_CLEAR_TRACKING"); tracking != nullptr && std::string(tracking) == "0")
        GR_D3D_Context->set_clear_tracking(false);

    for (int a = 5; a < argc; ++a) {
        const size_t n = size_t(std::atoi(argv[a]));
        std::vector<SceneSprite> scene = read_scene(dir + "/scene.csv", n);
        std::vector<double> frame_ms;
        auto previous = Clock::now();
        for (int f = 0; f < warmup + frames; ++f) {
            Start_Frame();
            View_SetArea(0, 0, float(kWidth), float(kHeight), 0);
            Graphics_SetViewport(0, 0, kWidth, kHeight);
            Graphics_Clear(0xFF261A1Au, 1.0f, 0, kClearColour);  // the scene clears its colour only
            if (scissor) GR_D3D_Context->rs_set_scissor_rect({0, 0, 1, 1});
            for (SceneSprite& s : scene) {
                s.rot += s.speed;
                // The scene's angles turn clockwise on the screen; ours turn anticlockwise.
                SpriteDraw(sprite, 0, s.x, s.y, s.scale, s.scale, -s.rot * 180.0f / kPi, s.colour, s.alpha);
            }
            VertexBuilder_Flush();
            if (scissor) GR_D3D_Context->rs_set_scissor_rect({0, 0, kWidth, kHeight});
            Graphics_ReadScreenPixel(0, 0);  // waits until the frame is rasterised
            if (shot != nullptr && f + 1 == warmup + frames) write_shot(std::string(shot) + "." + std::to_string(n));
            End_Frame(present);
            const auto now = Clock::now();
            if (f >= warmup) frame_ms.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
            previous = now;
        }
        double mean = 0;
        for (double ms : frame_ms) mean += ms / double(frame_ms.size());
        std::printf("RESULT mode=%s N=%zu median_ms=%.3f mean_ms=%.3f\n", scissor ? "scissor" : "full", n,
                    median(frame_ms), mean);
        std::fflush(stdout);
    }
    delete sprite;
    GR_D3D_Shutdown();
    return 0;
}
