// The world's physics services, filled in by the physics subsystem.
#include "physics/physics_services.h"

#include "physics/physics_builtin_helpers.h"
#include "physics/physics_builtins.h"
#include "physics/physics_checks.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_services.h"

namespace {

using world::BodyQuantity;

CPhysicsWorld* as_world(void* w) { return static_cast<CPhysicsWorld*>(w); }

// A temporary definition in the fixture table for one object-physics bind; deleted on every exit.
struct TemporaryFixture {
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    ~TemporaryFixture() { PhysicsFixture_Delete(fixture->id); }
};

// Copies an object's physics settings into a temporary fixture and binds it. The id from
// BindFixture is not used: the answer is the instance's body, which stays null when a first bind
// is refused.
CPhysicsObject* bind_object_fixture(Room* room, const world::PhysicsFixtureDef& d, CInstance* instance, float ox,
                                    float oy)
{
    CPhysicsWorld* w = room != nullptr ? as_world(room->physicsWorld) : nullptr;
    if (w == nullptr) return nullptr;
    TemporaryFixture temporary;
    CPhysicsFixture* f = temporary.fixture;
    f->linearDamping = d.linearDamping;
    f->angularDamping = d.angularDamping;
    f->awake = d.awake;
    f->kinematic = d.kinematic;
    f->def.friction = d.friction;
    f->def.restitution = d.restitution;
    f->def.density = d.density;
    f->def.isSensor = d.sensor;
    f->def.filter.groupIndex = d.collisionGroup;
    // Shape 0 is a circle and 1 a polygon given as x, y pairs; any other value sets no shape here.
    if (d.shape == 0) {
        f->SetCircleShape(d.radius);
    } else if (d.shape == 1) {
        f->SetPolygonShape();
        // Stops at the first point AddPoint refuses; the points before it stay in the shape.
        for (int32_t i = 0; i < d.pointCount; ++i)
            if (!f->AddPoint(d.points[2 * i], d.points[2 * i + 1])) break;
    }
    // The final true makes the offset move a newly made body and not the shape, and Update then
    // adds it back when it places the instance.
    w->BindFixture(f, instance, ox, oy, true);
    return instance->physicsBody;
}

// Pairs are written to v[0] and v[1], so v needs room for two values. Without a body the result is
// false and v is left as it was. Positions and velocities are in the world's units and angles in
// radians.
bool get_quantity(CPhysicsObject* o, BodyQuantity q, double* v)
{
    const b2Body* b = o != nullptr ? o->body : nullptr;
    if (b == nullptr) return false;
    switch (q) {
    case BodyQuantity::Angle: v[0] = b->GetAngle(); break;
    case BodyQuantity::Position: v[0] = b->GetPosition().x; v[1] = b->GetPosition().y; break;
    case BodyQuantity::AngularVelocity: v[0] = b->GetAngularVelocity(); break;
    case BodyQuantity::LinearVelocity: v[0] = b->GetLinearVelocity().x; v[1] = b->GetLinearVelocity().y; break;
    case BodyQuantity::AngularDamping: v[0] = b->GetAngularDamping(); break;
    case BodyQuantity::LinearDamping: v[0] = b->GetLinearDamping(); break;
    case BodyQuantity::Bullet: v[0] = b->IsBullet() ? 1.0 : 0.0; break;
    case BodyQuantity::FixedRotation: v[0] = b->IsFixedRotation() ? 1.0 : 0.0; break;
    case BodyQuantity::Active: v[0] = b->IsEnabled() ? 1.0 : 0.0; break;
    case BodyQuantity::Mass: v[0] = b->GetMass(); break;
    case BodyQuantity::Inertia: v[0] = b->GetInertia(); break;
    case BodyQuantity::WorldCentre: v[0] = b->GetWorldCenter().x; v[1] = b->GetWorldCenter().y; break;
    case BodyQuantity::Type: v[0] = double(int32_t(b->GetType())); break;
    case BodyQuantity::Awake: v[0] = b->IsAwake() ? 1.0 : 0.0; break;
    // Taken from the object and not from the library: Update records it just before stepping.
    case BodyQuantity::PreviousPosition: v[0] = o->previousX; v[1] = o->previousY; break;
    }
    return true;
}

void set_quantity(CPhysicsObject* o, BodyQuantity q, const double* v)
{
    b2Body* b = o != nullptr ? o->body : nullptr;
    if (b == nullptr) return;
    // Both elements are read whatever the quantity, so a caller must pass two values even for a
    // single number.
    const float x = float(v[0]), y = float(v[1]);
    switch (q) {
    case BodyQuantity::Angle: o->SetAngle(x); break;
    case BodyQuantity::Position: o->SetPosition(x, y); break;
    case BodyQuantity::AngularVelocity: o->SetAngularVelocity(x); break;
    case BodyQuantity::LinearVelocity: o->SetLinearVelocity(x, y); break;
    case BodyQuantity::AngularDamping: b->SetAngularDamping(x); break;
    case BodyQuantity::LinearDamping: b->SetLinearDamping(x); break;
    case BodyQuantity::Bullet: b->SetBullet(x != 0.0f); break;
    case BodyQuantity::FixedRotation:
        // Freeing the rotation makes the library compute the inertia again, and check it.
        if (x == 0.0f && b->IsFixedRotation() && b->GetType() == b2_dynamicBody &&
            !physics::check(physics::body_inertia_valid(b, false, physics::MassChange{}), L"m_I > 0.0f"))
            break;
        b->SetFixedRotation(x != 0.0f);
        break;
    case BodyQuantity::Active: b->SetEnabled(x != 0.0f); break;
    // Mass, inertia, world centre, type, awake and previous position can be read through
    // get_quantity, but setting them here does nothing.
    default: break;
    }
}

}  // namespace

void Physics_InstallServices()
{
    world::RoomServices& rooms = world::room_services();
    rooms.physics_world_create = [](float scale, int32_t updates) -> void* {
        // A room record whose scale is not above 0 gets no world: every conversion divides by it.
        return physics::scale_valid(scale) ? new CPhysicsWorld(scale, updates) : nullptr;
    };
    // The copy has the source's settings but none of its bodies or particles; see ConstructCopy.
    rooms.physics_world_copy = [](void* w) -> void* { return CPhysicsWorld::ConstructCopy(*as_world(w)); };
    rooms.physics_world_set_gravity = [](void* w, float x, float y) { as_world(w)->SetGravity(x, y); };
    // The cast back to the real type matters, since deleting through a void pointer would not run
    // the destructor.
    rooms.physics_world_destroy = [](void* w) { delete as_world(w); };

    world::InstanceServices& instances = world::instance_services();
    // The scale is written only when the answer is true.
    instances.room_physics_world = [](Room* room, float* scale) {
        if (room == nullptr || room->physicsWorld == nullptr) return false;
        *scale = as_world(room->physicsWorld)->scale;
        return true;
    };
    instances.bind_fixture = bind_object_fixture;
    instances.destroy_body = [](CPhysicsObject* body) { delete body; };

    world::PhysicsVarServices& vars = world::physics_var_services();
    vars.world_scale = [](void* w) { return as_world(w)->scale; };
    vars.get = get_quantity;
    vars.set = set_quantity;
    // The count is above 0 only while Update is running the collision events of a contact that
    // involves this instance.
    vars.collision_points = [](CInstance* i) {
        const CPhysicsWorld* w = Physics_CurrentWorld();
        return w != nullptr ? w->GetContactPointCount(i) : 0;
    };
    // The variables convert to pixels themselves: the point goes back to metres.
    vars.collision_point = [](CInstance* i, int32_t n, float* x, float* y) {
        const CPhysicsWorld* w = Physics_CurrentWorld();
        // GetContactPoint has divided by the scale already, so a point at 5 metres with scale 0.1
        // arrives as 50 and is multiplied back to 5.
        if (w == nullptr || !w->GetContactPoint(i, n, x, y)) return false;
        *x *= w->scale;
        *y *= w->scale;
        return true;
    };
    // A normal is a direction of length one, so no scale applies.
    vars.collision_normal = [](CInstance* i, int32_t n, float* x, float* y) {
        const CPhysicsWorld* w = Physics_CurrentWorld();
        return w != nullptr && w->GetContactNormal(i, n, x, y);
    };
}

void Physics_RegisterBuiltins() { physics::register_physics_family(); }
