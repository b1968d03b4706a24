// Force, impulse, mass and material builtins of the calling instance's body; the debug-drawing
// builtins and the overlap test.
#include "physics/physics_builtin_helpers.h"
#include "physics/physics_builtins.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/instance.h"
#include "world/room.h"

using namespace physics;

namespace {

// Single precision on purpose, so that the angle conversion below stays in float.
constexpr float kPi = 3.1415927f;

// Body first, then the world, then the point (pixels, scaled) and the vector (unscaled).
template <typename Apply>
void apply_at_point(CInstance* self, RValue* args, Apply apply)
{
    // The two look-ups raise different messages, and the first failure returns at once, so an
    // instance without a body in a room without a world raises one error, not two.
    CPhysicsObject* body = body_or_raise(self);
    if (body == nullptr) return;
    CPhysicsWorld* world = world_or_raise(kNoWorld);
    if (world == nullptr) return;
    // World units are pixels times the scale: at scale 0.1, pixel 100 becomes 10. Only the point
    // is converted; the vector reaches the body exactly as the script gave it.
    const float px = Arg_AsFloat(args, 0) * world->scale;
    const float py = Arg_AsFloat(args, 1) * world->scale;
    apply(body, b2Vec2(px, py), b2Vec2(Arg_AsFloat(args, 2), Arg_AsFloat(args, 3)));
}

}  // namespace

void Fphysics_apply_force(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    apply_at_point(self, args, [](CPhysicsObject* b, b2Vec2 p, b2Vec2 v) { b->ApplyForce(p, v); });
}

void Fphysics_apply_impulse(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    apply_at_point(self, args, [](CPhysicsObject* b, b2Vec2 p, b2Vec2 v) { b->ApplyImpulse(p, v); });
}

void Fphysics_apply_local_force(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    apply_at_point(self, args, [](CPhysicsObject* b, b2Vec2 p, b2Vec2 v) { b->ApplyLocalForce(p, v); });
}

void Fphysics_apply_local_impulse(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    apply_at_point(self, args, [](CPhysicsObject* b, b2Vec2 p, b2Vec2 v) { b->ApplyLocalImpulse(p, v); });
}

// The world look-up here is a precondition only: the impulse has no position, so the scale isn't
// used.
void Fphysics_apply_angular_impulse(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    CPhysicsObject* body = body_or_raise(self);
    if (body != nullptr && world_or_raise(kNoWorld) != nullptr) body->ApplyAngularImpulse(Arg_AsFloat(args, 0));
}

// Unlike the angular impulse, this asks for the body alone, so a missing world raises nothing
// here.
void Fphysics_apply_torque(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsObject* body = body_or_raise(self)) body->ApplyTorque(Arg_AsFloat(args, 0));
}

void Fphysics_mass_properties(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    CPhysicsObject* body = body_or_raise(self);
    // The world is looked up only once a body is found, so a null world below covers both failures
    // and the body is non-null after the return.
    CPhysicsWorld* world = body != nullptr ? world_or_raise(kNoWorld) : nullptr;
    if (world == nullptr) return;
    const float mass = Arg_AsFloat(args, 0);
    // The centre of mass is a position and takes the scale; the mass and the fourth argument go
    // through unscaled.
    const float cx = Arg_AsFloat(args, 1) * world->scale;
    const float cy = Arg_AsFloat(args, 2) * world->scale;
    body->SetMassData(mass, cx, cy, Arg_AsFloat(args, 3));
}

// ---- fixture material of the body ----

void Fphysics_get_density(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // Set before the look-up, so that -1 is what the script gets when the instance has no body and
    // the error is suppressed.
    result = RValue_MakeReal(-1.0);
    if (CPhysicsObject* body = body_or_raise(self)) result = RValue_MakeReal(body->GetFixtureDensity(Arg_AsInt32(args, 0)));
}

void Fphysics_get_friction(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (CPhysicsObject* body = body_or_raise(self)) result = RValue_MakeReal(body->GetFixtureFriction(Arg_AsInt32(args, 0)));
}

void Fphysics_get_restitution(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(-1.0);
    if (CPhysicsObject* body = body_or_raise(self))
        result = RValue_MakeReal(body->GetFixtureRestitution(Arg_AsInt32(args, 0)));
}

void Fphysics_set_density(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The setters give 0 whether or not a body was found, so a script can't tell the outcome from
    // the return value.
    result = RValue_MakeReal(0.0);
    if (CPhysicsObject* body = body_or_raise(self)) body->SetFixtureDensity(Arg_AsInt32(args, 0), Arg_AsFloat(args, 1));
}

void Fphysics_set_friction(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    CPhysicsObject* body = body_or_raise(self);
    if (body == nullptr) return;
    float friction = Arg_AsFloat(args, 1);
    // Negative friction becomes 0, for example -0.5 gives 0. Density and restitution have no such
    // limit here.
    if (friction < 0.0f) friction = 0.0f;
    body->SetFixtureFriction(Arg_AsInt32(args, 0), friction);
}

void Fphysics_set_restitution(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    if (CPhysicsObject* body = body_or_raise(self))
        body->SetFixtureRestitution(Arg_AsInt32(args, 0), Arg_AsFloat(args, 1));
}

// ---- debug drawing and the overlap test ----

void Fphysics_world_draw_debug(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsWorld* world = world_or_raise(kNoWorld)) world->DrawDebug(Arg_AsUInt32(args, 0));
}

void Fphysics_draw_debug(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    CPhysicsWorld* world = world_or_raise(kNoWorld);
    // Only a missing world raises. A caller without a body, or one that isn't an instance, just
    // draws nothing, so the call can stand in a shared draw event.
    if (world == nullptr || self == nullptr || !Object_IsInstance(self) || self->physicsBody == nullptr) return;
    // The inverse scale takes world units back to pixels: at scale 0.1 the factor is 10.
    self->physicsBody->DrawDebug(1.0f / world->scale);
}

void Fphysics_test_overlap(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    if (body_or_raise(self) == nullptr) return;
    int32_t target = Arg_AsInt32(args, 3);
    // -1 stands for the caller, so it is replaced by the caller's own id before the walk.
    if (target == -1) target = self->id;
    CPhysicsWorld* world = world_or_raise(kNoWorld);
    if (world == nullptr) return;
    const float x = Arg_AsFloat(args, 0) * world->scale;
    const float y = Arg_AsFloat(args, 1) * world->scale;
    // Degrees to radians: 90 gives about 1.5708.
    const float angle = Arg_AsFloat(args, 2) * kPi / 180.0f;
    bool found = false;
    for_each_target(target, self, other, [&](CInstance* i) {
        // The walk can't be stopped from the callback, so the flag skips the remaining overlap
        // tests after the first hit.
        if (!found && world->TestOverlap(self, i, x, y, angle)) found = true;
    });
    if (found) result = RValue_MakeReal(1.0);
}
