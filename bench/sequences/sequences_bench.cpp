// The room pass of sequence elements: N elements of one room, each playing its own instance of a
// looping 60-frame sequence whose graphic track carries curve-keyed position, rotation and colour
// tracks (every step re-evaluates the parameters, composes the node matrices and combines the
// colours). Prints the milliseconds of one pass and its share of a 60 Hz step (16.67 ms) on one
// core, at 1,000 and 10,000 elements (or the sizes given).
//
//   build-dir/bench/sequences_bench [N...] [steps=600]
//
// No sprite is loaded: the graphic track's key lookup runs, the sprite's origin is not added.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/object_base.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"
#include "sequences/sequence_eval.h"
#include "sequences/sequence_room.h"
#include "sequences/sequence_services.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/sequences_state.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/sequence_services.h"
#include "world/world_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// A table curve of `channels` linear channels through the (x, value) points of `points` (x in 0..1).
CAnimCurve* curve(int32_t channels, const std::vector<std::pair<float, float>>& points)
{
    CAnimCurve* c = AnimCurveManager::NewCurve();
    for (int32_t i = 0; i < channels; ++i) {
        auto* channel = new CAnimCurveChannel();
        for (const auto& [x, v] : points) {
            auto* p = new CCurvePoint();
            p->x = x;
            p->value = v * float(i + 1) / float(channels);
            channel->points.push_back(p);
        }
        c->channels.push_back(channel);
    }
    return c;
}

// A parameter sub-track named `name` with one curve key over the whole sequence.
CSequenceBaseTrack* curve_track(int32_t type, const char* name, int32_t channels, const CAnimCurve* c)
{
    CSequenceBaseTrack* t = SequenceTrack_Create(type);
    t->name = name;
    IntHashMap<CTrackKeyBase*> map;
    map.Init(1);
    for (int32_t ch = 0; ch < channels; ++ch) {
        auto* key = static_cast<CCurveKey*>(TrackKey_Create(t->store->keyType));
        key->channel = ch;
        key->curveId = c->curveId;
        map.Insert(ch, key);
    }
    t->store->AddKeyframe(0, 60, false, false, map);
    return t;
}

CSequence* make_sequence()
{
    CSequence* s = SequenceManager::NewSequence();
    s->length = 60;
    s->playbackMode = 1;  // loop
    s->playbackSpeed = 60;
    CSequenceBaseTrack* graphic = SequenceTrack_Create(TRACK_GRAPHIC);
    IntHashMap<CTrackKeyBase*> map;
    map.Init(1);
    auto* key = static_cast<CGraphicTrackKey*>(TrackKey_Create(graphic->store->keyType));
    key->channel = 0;
    key->spriteIndex = 0;
    map.Insert(0, key);
    graphic->store->AddKeyframe(0, 60, false, false, map);
    graphic->AddSubTrack(curve_track(TRACK_REAL, "position", 2, curve(2, {{0, 0}, {0.5f, 300}, {1, 0}})));
    graphic->AddSubTrack(curve_track(TRACK_REAL, "rotation", 1, curve(1, {{0, 0}, {1, 360}})));
    graphic->AddSubTrack(curve_track(TRACK_COLOUR, "blend_multiply", 4, curve(4, {{0, 255}, {0.5f, 64}, {1, 255}})));
    s->AddTrack(graphic);
    return s;
}

double run(int32_t n, int32_t steps)
{
    world::reset_state();
    sequences::reset_state();
    runtime::reset_state();
    Variable_InitTables(4, 16);
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    QXObjectBase* global = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    GC_SetNewObjectGeneration(0);
    GC_SetGlobalObject(global);
    GC_CreateObjectContainer();
    world::world_install_instance_world();
    world::set_layers_enabled(true);
    world::install_sequence_services();
    sequences::world_services().fps = [] { return 60.0; };

    Room* room = Room_Construct();
    world::set_current_room(room, 0);
    Layer* layer = Room_CreateLayer(room, 0, "Sequences");
    CSequence* s = make_sequence();
    for (int32_t i = 0; i < n; ++i) {
        SequenceElement* e = ElementPool_AllocSequence();
        e->sequence = s->sequenceId;
        e->x = float(i % 100) * 8;
        e->y = float(i / 100) * 8;
        e->headPos = float(i % 60);
        Layer_AddElement(room, layer, e, true);
    }
    for (int32_t i = 0; i < 60; ++i) SequenceManager::UpdateRoomSequences();  // warm: nodes made, rows baked
    const Clock::time_point start = Clock::now();
    for (int32_t i = 0; i < steps; ++i) SequenceManager::UpdateRoomSequences();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / steps;
    // The evaluated nodes, so that a pass that skipped its work shows.
    int32_t evaluated = 0;
    for (int32_t i = 0; i < n; ++i) {
        const CSequenceInstance* in = SequenceManager::GetInstance(i);
        const TrackEvalNode* node = in != nullptr ? in->rootNode : nullptr;
        if (node != nullptr && node->setMask == ((1 << PARAM_POSITION) | (1 << PARAM_ROTATION) | (1 << PARAM_BLEND_MULTIPLY)))
            ++evaluated;
    }
    if (evaluated != n) std::printf("only %d of %d elements evaluated\n", evaluated, n);

    world::set_current_room(nullptr, -1);
    Room_Free(room);
    sequences::reset_state();
    world::reset_state();
    runtime::reset_state();
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int32_t> sizes;
    int32_t steps = 600;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "steps=", 6) == 0) steps = std::atoi(argv[i] + 6);
        else sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {1000, 10000};
    const double frame = 1000.0 / 60.0;
    std::printf("%10s %12s %14s\n", "elements", "ms/step", "share of 60Hz");
    for (int32_t n : sizes) {
        const double ms = run(n, steps);
        std::printf("%10d %12.3f %13.1f%%\n", n, ms, 100.0 * ms / frame);
    }
    std::printf("target: 1,000 elements under 10%% of a 60 Hz step\n");
    return 0;
}
