// Sequence element drawing against draw_sprite_ext on the headless device (Mesa's software
// rasteriser through EGL), in one run: the scene of the shared sprite benchmark (scene.csv,
// texture.png: one 32 x 32 sprite with origin (16, 16), linear filtering, alpha blending, a
// 1280 x 720 target cleared each frame) drawn
// - as N sequence elements of one room: each element at the scene's position, scale, colour and
//   alpha plays its own looping sequence whose graphic track shows the sprite and whose rotation
//   track turns it by the scene's speed; every frame the room pass evaluates the elements and each
//   element is drawn by the room drawing's sequence routine;
// - through draw_sprite_ext's routine (SpriteDraw), each sprite turning by its own speed.
// The two kinds of frame alternate (so that both meet the same load of a shared machine); each
// is timed from its start until it is finished (a one-pixel read-back waits for the rasteriser).
//
// Prints per N the median frame time of each, the room pass's share of the sequence frame, the
// ratio sequence / draw_sprite_ext (target: at most 1.5) and that ratio without the room pass.
//
//   sequence_draw_bench SCENE_DIR [FRAMES=120] [WARMUP=20] [N...]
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
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/png_decode.h"
#include "render/render_hooks.h"
#include "render/render_state.h"
#include "render/transforms.h"
#include "runtime/console.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/object_base.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/sequences_state.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "../sprites/sprite_scene.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/room_lifecycle.h"
#include "world/sequence_draw.h"
#include "world/sequence_services.h"
#include "world/world_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr float kPi = 3.14159265358979f;
constexpr float kLength = 360.0f;  // frames of each element's looping sequence

using bench::read_scene;
using bench::SceneSprite;

int32_t load_sprite(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int32_t w = 0, h = 0;
    const uint8_t* rgba = PNG_DecodeToRGBA(bytes.data(), bytes.size(), &w, &h, false);
    if (rgba == nullptr) return -1;
    auto* sprite = new CSprite();
    sprite->LoadFromPixels(rgba, w, h, 1, false, false, false, 16, 16, true);
    PNG_FreeDecoded();
    return sprites::add_sprite(sprite, "scene_sprite");
}

template <typename Key>
Key* add_key(CSequenceBaseTrack* track, float frame, float length)
{
    IntHashMap<CTrackKeyBase*> map;
    map.Init(1);
    auto* key = static_cast<Key*>(TrackKey_Create(track->store->keyType));
    key->channel = 0;
    map.Insert(0, key);
    track->store->AddKeyframe(frame, length, false, false, map);
    return key;
}

// A looping sequence of one step per frame: the sprite over the whole length, turning from the
// scene's start angle at the scene's speed (degrees, anticlockwise: the scene turns clockwise).
CSequence* make_sequence(int32_t sprite, const SceneSprite& s)
{
    CSequence* seq = SequenceManager::NewSequence();
    seq->length = kLength;
    seq->playbackMode = 1;
    seq->playbackSpeedType = 1;
    seq->playbackSpeed = 1;
    CSequenceBaseTrack* graphic = SequenceTrack_Create(TRACK_GRAPHIC);
    add_key<CGraphicTrackKey>(graphic, 0, kLength)->spriteIndex = sprite;
    auto* rotation = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(TRACK_REAL));
    rotation->name = "rotation";
    rotation->interpolation = 1;
    add_key<CRealTrackKey>(rotation, 0, 1)->value = -s.rot * 180.0f / kPi;
    add_key<CRealTrackKey>(rotation, kLength, 1)->value = -(s.rot + s.speed * kLength) * 180.0f / kPi;
    graphic->AddSubTrack(rotation);
    seq->AddTrack(graphic);
    return seq;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void begin_frame()
{
    Start_Frame();
    View_SetArea(0, 0, float(kWidth), float(kHeight), 0);
    Graphics_SetViewport(0, 0, kWidth, kHeight);
    Graphics_Clear(0xFF261A1Au, 1.0f, 0, kClearColour);
}

void end_frame()
{
    VertexBuilder_Flush();
    Graphics_ReadScreenPixel(0, 0);  // waits until the frame is rasterised
    End_Frame(false);
}

struct Result {
    double ext_ms, seq_ms, eval_ms;
};

Result run(const std::string& dir, int32_t sprite, size_t n, int frames, int warmup)
{
    std::vector<SceneSprite> scene = read_scene(dir + "/scene.csv", n);
    std::vector<SceneSprite> sprites = scene;

    world::set_layers_enabled(true);
    world::install_sequence_services();
    sequences::world_services().fps = [] { return 60.0; };
    Room* room = Room_Construct();
    world::set_current_room(room, 0);
    Layer* layer = Room_CreateLayer(room, 0, "Sequences");
    std::vector<SequenceElement*> elements;
    for (const SceneSprite& s : scene) {
        SequenceElement* e = ElementPool_AllocSequence();
        e->sequence = make_sequence(sprite, s)->sequenceId;
        e->x = s.x;
        e->y = s.y;
        e->xscale = e->yscale = s.scale;
        e->blend = 0xFF000000u | s.colour;
        e->alpha = s.alpha;
        Layer_AddElement(room, layer, e, true);
        elements.push_back(e);
    }
    const CullRect rect{0, 0, float(kWidth), float(kHeight)};

    // The two kinds of frame alternate, so that both see the same load of the machine; each is
    // timed from its start to its finished end.
    std::vector<double> ext, seq, eval;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    for (int f = 0; f < warmup + frames; ++f) {
        Clock::time_point start = Clock::now();
        begin_frame();
        for (SceneSprite& s : sprites) {
            s.rot += s.speed;
            SpriteDraw(Sprite_Get(sprite), 0, s.x, s.y, s.scale, s.scale, -s.rot * 180.0f / kPi, s.colour, s.alpha);
        }
        end_frame();
        const double extMs = since(start);

        start = Clock::now();
        SequenceManager::UpdateRoomSequences();
        const double evalMs = since(start);
        begin_frame();
        for (SequenceElement* e : elements) world::Layer_DrawSequence(rect, layer, e);
        end_frame();
        const double seqMs = since(start);
        if (f >= warmup) {
            ext.push_back(extMs);
            seq.push_back(seqMs);
            eval.push_back(evalMs);
        }
    }
    world::set_current_room(nullptr, -1);
    Room_Free(room);
    sequences::reset_state();
    return {median(ext), median(seq), median(eval)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sequence_draw_bench SCENE_DIR [FRAMES] [WARMUP] [N...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int frames = argc > 2 ? std::atoi(argv[2]) : 120;
    const int warmup = argc > 3 ? std::atoi(argv[3]) : 20;
    std::vector<size_t> sizes;
    for (int a = 4; a < argc; ++a) sizes.push_back(size_t(std::atoi(argv[a])));
    if (sizes.empty()) sizes = {1000, 5000};

    g_RenderHooks = RenderHooks{};
    runtime::set_message_box([](const char*) {});
    Variable_InitTables(4, 16);
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    QXObjectBase* global = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    GC_SetNewObjectGeneration(0);
    GC_SetGlobalObject(global);
    GC_CreateObjectContainer();
    world::world_install_instance_world();
    if (!GR_D3D_Init(nullptr, kWidth, kHeight, 0) || GR_D3D_Device == nullptr) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    const int32_t sprite = load_sprite(dir + "/texture.png");
    if (sprite < 0) {
        std::fprintf(stderr, "cannot read %s/texture.png\n", dir.c_str());
        return 1;
    }
    GPUState_SetTextureInterpolation(true);

    std::printf("%8s %16s %14s %12s %8s %18s\n", "N", "draw_sprite_ext", "sequences", "(evaluation)", "ratio",
                "ratio w/o evaluation");
    for (size_t n : sizes) {
        const Result r = run(dir, sprite, n, frames, warmup);
        std::printf("%8zu %13.3f ms %11.3f ms %9.3f ms %7.2fx %17.2fx\n", n, r.ext_ms, r.seq_ms, r.eval_ms,
                    r.seq_ms / r.ext_ms, (r.seq_ms - r.eval_ms) / r.ext_ms);
        std::fflush(stdout);
    }
    std::printf("target: sequences at most 1.5x draw_sprite_ext\n");
    world::reset_state();
    sprites::reset_state();
    render::reset_state();
    runtime::reset_state();
    return 0;
}
