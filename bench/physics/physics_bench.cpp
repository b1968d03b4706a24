// The physics world's update against the library's own step: N dynamic 8 x 8 pixel boxes dropped
// in a grid on a static ground at scale 0.1, 600 updates of one 1/60 s step through
// PhysicsWorldUpdate, and in the same run the same bodies in a plain b2World stepped by
// b2World::Step, the two stepped in turns of 30 updates. Printed: milliseconds per update of each (mean and
// median of the updates), their ratios, and the largest distance between the two worlds' final
// body positions in pixels (0: they ended alike).
//
//   build-dir/bench/physics_bench [N ...] [updates=600]
//
// Two cases at each N: "group" (every fixture in one positive collision group, the objects have no
// Collision events, so no events are raised) and "events" (the box object has empty Collision
// events with itself and with the ground, so every contact raises two).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_services.h"
#include "physics/physics_state.h"
#include "physics/physics_world.h"
#include "runtime/code.h"
#include "runtime/compiled_code.h"
#include "runtime/gc.h"
#include "runtime/instance_world.h"
#include "runtime/object_base.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/world_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kScale = 0.1f;
constexpr int32_t kRows = 10;
constexpr float kSpacing = 10.0f;  // pixels between box centres

void empty_event(CInstance*, CInstance*) {}

struct Bench {
    Room* room = nullptr;
    CPhysicsWorld* world = nullptr;
    std::deque<CompiledCodeEntry> entries;

    explicit Bench(bool events)
    {
        Variable_InitTables(4, 16);
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        QXObjectBase* global = Struct_Alloc(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
        GC_SetNewObjectGeneration(0);
        GC_SetGlobalObject(global);
        GC_CreateObjectContainer();
        world::world_install_instance_world();
        world::set_layers_enabled(false);
        BuiltinVar_Init();
        Physics_InstallServices();
        auto* box = new ObjectDefinition(0);
        box->SetName("o_box");
        Object_Insert(box);
        auto* ground = new ObjectDefinition(1);
        ground->SetName("o_ground");
        Object_Insert(ground);
        if (events) {
            add_event(box, 0);
            add_event(box, 1);
        }
        Object_LinkParentsAndEvents();
        ObjectLists_Build();
        room = Room_Construct();
        world::set_current_room(room, 0);
        world = new CPhysicsWorld(kScale, 60);
        room->physicsWorld = world;
    }

    ~Bench()
    {
        world::set_current_room(nullptr, -1);
        Room_Free(room);
        physics::reset_state();
        world::reset_state();
        runtime::reset_state();
    }

    void add_event(ObjectDefinition* object, int32_t other)
    {
        entries.push_back(CompiledCodeEntry{"vnl_Object_bench_Collision", compiled_routine(empty_event), nullptr});
        auto* code = new CCode(-1, 0);
        code->entry = &entries.back();
        Object_AddEvent(object, EVENT_COLLISION, other, code);
    }
};

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Layout {
    float x, y;
};

// Ten rows of N / 10 boxes, 2 pixels apart, above the ground.
std::vector<Layout> box_places(int32_t n)
{
    const int32_t columns = (n + kRows - 1) / kRows;
    std::vector<Layout> places;
    for (int32_t k = 0; k < n; ++k)
        places.push_back({20.0f + float(k % columns) * kSpacing, -float(k / columns) * kSpacing});
    return places;
}

struct Result {
    double ours = 0, raw = 0, apart = 0;
    double oursMedian = 0, rawMedian = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Both worlds are built, then stepped in turns.
Result run(int32_t n, bool events, int32_t updates)
{
    const std::vector<Layout> places = box_places(n);
    const float groundWidth = float(places.back().x) + 40.0f;
    const float groundY = 40.0f;
    const int16_t group = events ? 0 : 1;
    Result r;

    Bench bench(events);
    CPhysicsFixture* ground = PhysicsFixture_Create();
    ground->SetBoxShape(groundWidth * 0.5f * kScale, 4.0f * kScale);
    ground->def.filter.groupIndex = group;
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(4.0f * kScale, 4.0f * kScale);
    box->def.density = 1.0f;
    box->def.filter.groupIndex = group;
    int32_t id = 100001;
    auto* g = new CInstance(groundWidth * 0.5f, groundY, id++, 1, true);
    InstanceIdMap_Add(g);
    bench.world->BindFixture(ground, g, 0, 0, false);
    std::vector<CInstance*> boxes;
    for (const Layout& p : places) {
        auto* i = new CInstance(p.x, p.y, id++, 0, true);
        InstanceIdMap_Add(i);
        bench.world->BindFixture(box, i, 0, 0, false);
        boxes.push_back(i);
    }

    b2World raw(b2Vec2(0.0f, 10.0f));
    b2PolygonShape shape;
    b2FixtureDef def;
    def.shape = &shape;
    def.friction = 0.2f;
    def.filter.groupIndex = group;
    b2BodyDef bd;
    bd.position.Set(groundWidth * 0.5f * kScale, groundY * kScale);
    shape.SetAsBox(groundWidth * 0.5f * kScale, 4.0f * kScale);
    raw.CreateBody(&bd)->CreateFixture(&def);
    shape.SetAsBox(4.0f * kScale, 4.0f * kScale);
    def.density = 1.0f;
    bd.type = b2_dynamicBody;
    std::vector<b2Body*> bodies;
    for (const Layout& p : places) {
        bd.position.Set(p.x * kScale, p.y * kScale);
        b2Body* b = raw.CreateBody(&bd);
        b->CreateFixture(&def);
        bodies.push_back(b);
    }

    // Blocks of 30 updates in turns: each world runs with its own data in the caches, and a change
    // in the machine's load weighs on both alike.
    constexpr int32_t kBlock = 30;
    std::vector<double> ours, library;
    for (int32_t done = 0; done < updates; done += kBlock) {
        const int32_t count = std::min(kBlock, updates - done);
        for (int32_t k = 0; k < count; ++k) {
            const auto start = Clock::now();
            PhysicsWorldUpdate(60, false);
            ours.push_back(ms_since(start));
            r.ours += ours.back();
        }
        for (int32_t k = 0; k < count; ++k) {
            const auto start = Clock::now();
            raw.Step(1.0f / 60.0f, 10, 10);
            library.push_back(ms_since(start));
            r.raw += library.back();
        }
    }
    r.ours /= updates;
    r.raw /= updates;
    r.oursMedian = median(ours);
    r.rawMedian = median(library);
    for (size_t k = 0; k < bodies.size(); ++k)
        r.apart = std::fmax(r.apart, double(b2Distance(bodies[k]->GetPosition(), boxes[k]->physicsBody->body->GetPosition())) / kScale);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int32_t> sizes;
    int32_t updates = 600;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "updates=", 8) == 0)
            updates = std::atoi(argv[k] + 8);
        else
            sizes.push_back(std::atoi(argv[k]));
    }
    if (sizes.empty()) sizes = {1000, 5000};
    std::printf("%8s %7s %12s %12s %7s %12s %12s %7s %10s\n", "boxes", "case", "update ms", "b2 step ms", "ratio",
                "median ms", "b2 median", "ratio", "apart px");
    for (const int32_t n : sizes)
        for (const bool events : {false, true}) {
            const Result r = run(n, events, updates);
            std::printf("%8d %7s %12.3f %12.3f %7.3f %12.3f %12.3f %7.3f %10.6f\n", n, events ? "events" : "group",
                        r.ours, r.raw, r.ours / r.raw, r.oursMedian, r.rawMedian, r.oursMedian / r.rawMedian, r.apart);
        }
    return 0;
}
