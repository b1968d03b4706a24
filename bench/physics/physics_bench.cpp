// The physics world's update against the library's own step: N dynamic 8 x 8 pixel boxes dropped
// in a grid on a static ground at scale 0.1, 600 updates of one 1/60 s step through
// PhysicsWorldUpdate, and in the same run the same bodies in a plain b2World stepped by
// b2World::Step. Printed: milliseconds per update of each, their ratio, and the largest distance
// between the two worlds' final body positions (0: they ended alike).
//
//   build-dir/bench/physics_bench [N ...] [updates=600]
//
// Two cases at each N: "group" (every fixture in one positive collision group, the objects have no
// Collision events, so no events are raised) and "events" (the box object has empty Collision
// events with itself and with the ground, so every contact raises two).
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
constexpr int32_t kColumns = 100;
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

std::vector<Layout> box_places(int32_t n)
{
    std::vector<Layout> places;
    for (int32_t k = 0; k < n; ++k)
        places.push_back({20.0f + float(k % kColumns) * kSpacing, -float(k / kColumns) * kSpacing});
    return places;
}

struct Result {
    double ours = 0, raw = 0, apart = 0;
};

Result run(int32_t n, bool events, int32_t updates)
{
    const std::vector<Layout> places = box_places(n);
    const float groundWidth = float(kColumns) * kSpacing + 40.0f;
    const float groundY = 40.0f;
    const int16_t group = events ? 0 : 1;
    Result r;
    std::vector<b2Vec2> ours;
    {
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
        const auto start = Clock::now();
        for (int32_t k = 0; k < updates; ++k) PhysicsWorldUpdate(60, false);
        r.ours = ms_since(start) / updates;
        for (CInstance* i : boxes) ours.push_back(i->physicsBody->body->GetPosition());
    }
    {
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
        const auto start = Clock::now();
        for (int32_t k = 0; k < updates; ++k) raw.Step(1.0f / 60.0f, 10, 10);
        r.raw = ms_since(start) / updates;
        for (size_t k = 0; k < bodies.size(); ++k)
            r.apart = std::fmax(r.apart, double(b2Distance(bodies[k]->GetPosition(), ours[k])) / kScale);
    }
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
    std::printf("%8s %7s %14s %14s %7s %12s\n", "boxes", "case", "update ms", "b2 step ms", "ratio", "apart px");
    for (const int32_t n : sizes)
        for (const bool events : {false, true}) {
            const Result r = run(n, events, updates);
            std::printf("%8d %7s %14.3f %14.3f %7.3f %12.6f\n", n, events ? "events" : "group", r.ours, r.raw,
                        r.ours / r.raw, r.apart);
        }
    return 0;
}
