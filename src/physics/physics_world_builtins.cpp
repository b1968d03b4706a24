// World, fixture-definition, binding and removal builtins.
#include <cmath>

#include "physics/physics_builtin_helpers.h"
#include "physics/physics_builtins.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/room.h"

namespace physics {

// Implements the script builtins that create and tune the current room's physics world, fill in
// fixture definitions, and bind fixtures to instances or remove them again. Each builtin that
// needs a world or a fixture looks it up first, raises a script error when it is missing, and only
// then passes its arguments on. Scripts refer to a fixture by the id handed out at creation. A
// world has to exist before circle, box or edge shapes and points are given, because their lengths
// are multiplied by its scale at that moment, and also before a bind or a removal. The helpers in
// the physics namespace are visible to other sources, while those in the unnamed namespace serve
// this one alone.
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoBody = "The instance does not have an associated physics representation";

int32_t room_updates_per_second()
{
    if (world::layers_enabled()) {
        const auto fps = world::builtin_var_services().game_clock_fps;
        return int32_t(std::trunc(fps != nullptr ? fps() : 30.0));
    }
    return CurrentRoom != nullptr ? CurrentRoom->speed : 30;
}

// Hands back null if VM_ThrowError returns, so callers still test the result before using it.
CPhysicsWorld* world_or_raise(const char* message)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) VM_ThrowError("%s", message);
    return world;
}

CPhysicsObject* body_or_raise(CInstance* self)
{
    // The kind of object is checked before physicsBody is read. A null self, a non-instance and an
    // instance without a body all end in the same error.
    CPhysicsObject* body = self != nullptr && Object_IsInstance(self) ? self->physicsBody : nullptr;
    if (body == nullptr) VM_ThrowError("%s", kNoBody);
    return body;
}

// Runs fn on the live instances of a target, skipping destroyed and deactivated ones. The target
// may match nothing, in which case fn never runs, so callers set their default result beforehand.
void for_each_target(int32_t target, CInstance* self, CInstance* other, const std::function<void(CInstance*)>& fn)
{
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    // The step to the next object sits in the loop header, so the continue below still advances.
    // It happens after fn has returned for the current instance.
    for (QXObjectBase* o = InstanceIterator_Get(&it); o != nullptr; InstanceIterator_Next(&it), o = InstanceIterator_Get(&it)) {
        if (!Object_IsInstance(o)) continue;
        auto* instance = static_cast<CInstance*>(o);
        if (!instance->IsDestroyedOrDeactivated()) fn(instance);
    }
}

bool scale_valid(float scale)
{
    // NaN fails the comparison with 0 and infinity fails isfinite, so only positive finite scales
    // pass.
    return scale > 0.0f && std::isfinite(scale);
}

}  // namespace physics

using namespace physics;

namespace {

const char* const kNoRoom = "No room is available to create a physics world for";
const char* const kNoFixture = "The physics fixture does not exist";
const char* const kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";

// Room and world of the world builtins: the no-room text first.
CPhysicsWorld* room_world()
{
    if (CurrentRoom == nullptr) {
        VM_ThrowError("%s", kNoRoom);
        return nullptr;
    }
    return world_or_raise(kNoWorld);
}

CPhysicsFixture* fixture_or_raise(const RValue* args)
{
    CPhysicsFixture* f = PhysicsFixture_Find(Arg_AsInt32(args, 0));
    if (f == nullptr) VM_ThrowError("%s", kNoFixture);
    return f;
}

// Binds to each instance of the target; the last binding id, or -1.
void bind(RValue& result, CInstance* self, int32_t fixtureId, int32_t target, float ox, float oy)
{
    // Set before the checks, so an error or a target without live instances leaves -1.
    result = RValue_MakeReal(-1.0);
    CPhysicsFixture* f = PhysicsFixture_Find(fixtureId);
    if (f == nullptr) return VM_ThrowError("%s", kNoFixture);
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) return VM_ThrowError("%s", kNoBindWorld);
    // Each pass overwrites result, which is why the last instance's id wins. Here self also fills
    // the slot of other, unlike in physics_remove_fixture.
    for_each_target(target, self, self, [&](CInstance* i) {
        result = RValue_MakeReal(world->BindFixture(f, i, ox, oy, false));
    });
}

}  // namespace

// ---- world ----

void Fphysics_world_create(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CurrentRoom == nullptr) return VM_ThrowError("%s", kNoRoom);
    const float scale = Arg_AsFloat(args, 0);
    // Every conversion divides by the scale; Box2D would abort on what 0 or below makes.
    if (!scale_valid(scale)) return VM_ThrowError("physics_world_create: scale must be greater than 0");
    const int32_t updates = room_updates_per_second();
    // A second call for the same room retunes the existing world instead of replacing it. Lengths
    // already converted with the former scale are not converted again here.
    if (auto* world = static_cast<CPhysicsWorld*>(CurrentRoom->physicsWorld)) {
        world->scale = scale;
        world->updatesPerSecond = updates;
        return;
    }
    CurrentRoom->physicsWorld = new CPhysicsWorld(scale, updates);
}

void Fphysics_world_gravity(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* world = room_world()) world->SetGravity(Arg_AsFloat(args, 0), Arg_AsFloat(args, 1));
}

void Fphysics_world_update_speed(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Replaces the rate taken from the room at creation; calling physics_world_create again in
    // that room overwrites it.
    if (CPhysicsWorld* world = room_world()) world->updatesPerSecond = Arg_AsInt32(args, 0);
}

void Fphysics_world_update_iterations(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* world = room_world()) world->iterations = Arg_AsInt32(args, 0);
}

void Fphysics_pause_enable(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Looks the world up directly, because this builtin has its own error text and no separate one
    // for a missing room.
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr)
        return VM_ThrowError("physics_pause_enable() The current room does not have a physics world representation");
    world->paused = Arg_AsBool(args, 0);
}

// ---- fixture definitions ----

void Fphysics_fixture_create(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = RValue_MakeReal(PhysicsFixture_Create()->id);
}

void Fphysics_fixture_set_kinematic(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Takes no value: the flag is only ever switched on here.
    if (CPhysicsFixture* f = fixture_or_raise(args)) f->kinematic = true;
}

// Defines one builtin whose statement runs with f known to be non-null and args in scope.
// Semicolons may appear in the statement, but a comma outside parentheses would split the macro
// argument.
#define FIXTURE_FIELD(name, statement)                                               \
    void F##name(RValue&, CInstance*, CInstance*, int32_t, RValue* args)             \
    {                                                                                \
        if (CPhysicsFixture* f = fixture_or_raise(args)) { statement; }              \
    }

FIXTURE_FIELD(physics_fixture_set_awake, f->awake = Arg_AsBool(args, 1))
FIXTURE_FIELD(physics_fixture_set_density, f->def.density = Arg_AsFloat(args, 1))
FIXTURE_FIELD(physics_fixture_set_restitution, f->def.restitution = Arg_AsFloat(args, 1))
FIXTURE_FIELD(physics_fixture_set_friction, const float v = Arg_AsFloat(args, 1); f->def.friction = v < 0.0f ? 0.0f : v)
FIXTURE_FIELD(physics_fixture_set_collision_group, f->def.filter.groupIndex = int16_t(Arg_AsInt32(args, 1)))
FIXTURE_FIELD(physics_fixture_set_sensor, f->def.isSensor = Arg_AsBool(args, 1))
FIXTURE_FIELD(physics_fixture_set_linear_damping, f->linearDamping = Arg_AsFloat(args, 1))
FIXTURE_FIELD(physics_fixture_set_angular_damping, f->angularDamping = Arg_AsFloat(args, 1))
FIXTURE_FIELD(physics_fixture_set_polygon_shape, f->SetPolygonShape())
FIXTURE_FIELD(physics_fixture_set_chain_shape, f->SetChainShape(Arg_AsBool(args, 1)))

#undef FIXTURE_FIELD

void Fphysics_fixture_set_circle_shape(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPhysicsFixture* f = fixture_or_raise(args);
    // The world is looked up only once the fixture is found, so a single call raises at most one
    // of the two errors, and a non-null world implies a non-null f.
    CPhysicsWorld* world = f != nullptr ? world_or_raise(kNoWorld) : nullptr;
    // A radius of 32 at scale 0.1 is stored as 3.2.
    if (world != nullptr) f->SetCircleShape(Arg_AsFloat(args, 1) * world->scale);
}

void Fphysics_fixture_set_box_shape(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPhysicsFixture* f = fixture_or_raise(args);
    CPhysicsWorld* world = f != nullptr ? world_or_raise(kNoWorld) : nullptr;
    if (world != nullptr) f->SetBoxShape(Arg_AsFloat(args, 1) * world->scale, Arg_AsFloat(args, 2) * world->scale);
}

void Fphysics_fixture_set_edge_shape(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPhysicsFixture* f = fixture_or_raise(args);
    CPhysicsWorld* world = f != nullptr ? world_or_raise(kNoWorld) : nullptr;
    if (world == nullptr) return;
    const float s = world->scale;
    f->SetEdgeShape(Arg_AsFloat(args, 1) * s, Arg_AsFloat(args, 2) * s, Arg_AsFloat(args, 3) * s, Arg_AsFloat(args, 4) * s);
}

void Fphysics_fixture_add_point(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPhysicsFixture* f = fixture_or_raise(args);
    CPhysicsWorld* world = f != nullptr ? world_or_raise(kNoWorld) : nullptr;
    if (world == nullptr) return;
    // AddPoint reports only success or failure, so one message lists the possible reasons.
    if (!f->AddPoint(Arg_AsFloat(args, 1) * world->scale, Arg_AsFloat(args, 2) * world->scale))
        VM_ThrowError("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

void Fphysics_fixture_bind(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    bind(result, self, Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), 0.0f, 0.0f);
}

void Fphysics_fixture_bind_ext(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The offsets go to BindFixture unscaled, unlike the shape lengths.
    bind(result, self, Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsFloat(args, 2), Arg_AsFloat(args, 3));
}

void Fphysics_fixture_delete(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // An unknown id raises no error at this level.
    PhysicsFixture_Delete(Arg_AsInt32(args, 0));
}

void Fphysics_remove_fixture(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (Physics_CurrentWorld() == nullptr) return VM_ThrowError("%s", kNoBindWorld);
    const int32_t target = Arg_AsInt32(args, 0);
    const int32_t id = Arg_AsInt32(args, 1);
    for_each_target(target, self, other, [&](CInstance* i) {
        // Instances without a body leave result alone. If the first instance loses the fixture and
        // a second one with a body does not have it, the script gets 0; if none has a body, it
        // gets -1.
        if (i->physicsBody != nullptr) result = RValue_MakeReal(i->physicsBody->RemoveFixture(id) ? 1.0 : 0.0);
    });
}
