// Instance bodies: fixture table, material, mass, velocities, position and forces.
#include "physics/physics_object.h"

#include "physics/physics_checks.h"
#include "physics/physics_world.h"

// Applies changes to one library body and keeps the table that maps fixture ids to its fixtures.
// An id that finds no fixture reads as 0 and ignores writes. Changes that affect mass or the
// transform are first put through physics::check, and a refused one returns before the library is
// called. Velocity and transform setters wake the body, whereas forces and impulses reach dynamic
// bodies only, the local forms being turned into world space and sent through the world forms.
CPhysicsObject::~CPhysicsObject()
{
    // The table is still filled while DestroyBody runs. Clearing it afterwards frees no fixtures,
    // as it holds plain pointers.
    if (world != nullptr) world->DestroyBody(this);
    fixtures.clear();
}

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    // The id is used up even if the fixture is then refused, so a returned id does not prove that
    // something was filed.
    const int32_t id = nextFixtureId++;
    if (fixture != nullptr) {
        bool ours = false;
        // Compares pointers along the body's own list and never reads through the argument.
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr && !ours; f = f->GetNext()) ours = f == fixture;
        if (!ours) return id;
    }
    fixtures[id] = fixture;
    return id;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const
{
    const auto it = fixtures.find(id);
    // Null covers both an unknown id and an id filed with a null fixture.
    return it != fixtures.end() ? it->second : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id)
{
    b2Fixture* f = FindFixture(id);
    if (f == nullptr || body == nullptr) return false;
    // Describes the body as it would be without f, so the inertia can be tested before anything is
    // destroyed. DestroyFixture recomputes the mass, and the library asserts a positive inertia
    // for a dynamic body that can rotate.
    physics::MassChange change;
    change.removed = f;
    if (body->GetType() == b2_dynamicBody &&
        !physics::check(physics::body_inertia_valid(body, body->IsFixedRotation(), change), L"m_I > 0.0f"))
        return false;
    // The contacts go first, while f still points at a live fixture; the table entry goes last so
    // that no id keeps a freed pointer.
    world->ForgetFixtureContacts(f);
    body->DestroyFixture(f);
    fixtures.erase(id);
    return true;
}

float CPhysicsObject::GetFixtureDensity(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFixtureFriction(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetFixtureRestitution(int32_t id) const
{
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float density)
{
    b2Fixture* f = FindFixture(id);
    if (f == nullptr) return;
    if (!physics::check(physics::finite(density) && density >= 0.0f, L"b2IsValid(density) && density >= 0.0f") ||
        !physics::check(physics::shape_mass_valid(f->GetShape(), density), L"area > b2_epsilon"))
        return;
    physics::MassChange change;
    // Tests the body's inertia as if f already had the new density; the fixture itself is still
    // unchanged if this fails.
    change.changed = f;
    change.changedDensity = density;
    if (body->GetType() == b2_dynamicBody &&
        !physics::check(physics::body_inertia_valid(body, body->IsFixedRotation(), change), L"m_I > 0.0f"))
        return;
    f->SetDensity(density);
    // The library does not update the body when a density changes, so the mass is summed again
    // from the fixtures. This also replaces values set earlier through SetMassData.
    body->ResetMassData();
}

void CPhysicsObject::SetFixtureFriction(int32_t id, float friction)
{
    if (b2Fixture* f = FindFixture(id)) f->SetFriction(friction);
}

void CPhysicsObject::SetFixtureRestitution(int32_t id, float restitution)
{
    if (b2Fixture* f = FindFixture(id)) f->SetRestitution(restitution);
}

void CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia)
{
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    // The library keeps a mass of 0 or below as 1 (a mass that is not a number stays as it is),
    // and needs a positive inertia about the centre.
    const float m = mass <= 0.0f ? 1.0f : mass;
    // The inertia is given about the body origin and is shifted to the centre of mass. With mass 2
    // and centre (1, 0), an inertia of 3 leaves 3 - 2 * 1 = 1 and passes, while 2 leaves 0 and is
    // refused. An inertia of 0 or below passes because the library then ignores it.
    const bool inertiaValid = !(inertia > 0.0f) || body->IsFixedRotation() || body->GetType() != b2_dynamicBody ||
                              inertia - m * b2Dot(data.center, data.center) > 0.0f;
    if (!physics::check(inertiaValid, L"m_I > 0.0f")) return;
    body->SetMassData(&data);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    const float v2 = vx * vx + vy * vy;
    // The library ignores velocities on static bodies, so a moving one is made kinematic first,
    // and it stays kinematic when the velocity later returns to 0. A zero velocity leaves a static
    // body static.
    if (v2 > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) {
        if (v2 > 0.0f) body->SetAwake(true);
        body->SetLinearVelocity(b2Vec2(vx, vy));
    }
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float w)
{
    // Unlike the linear setter, this does not change the type, so a static body takes no spin.
    if (body->GetType() != b2_staticBody) {
        if (w * w > 0.0f) body->SetAwake(true);
        body->SetAngularVelocity(w);
    }
    body->SetAwake(true);
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!physics::check(b2Vec2(x, y).IsValid(), L"position.IsValid()")) return;
    // SetTransform sets position and angle together, so the current angle is passed back in to
    // keep it.
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetAngle(float angle)
{
    if (!physics::check(b2IsValid(angle), L"b2IsValid(angle)")) return;
    body->SetTransform(body->GetPosition(), angle);
    body->SetAwake(true);
}

void CPhysicsObject::ApplyForce(b2Vec2 point, b2Vec2 force)
{
    // The library takes the force before the point, the reverse of this signature; both are
    // b2Vec2, so a swap would compile.
    if (body->GetType() == b2_dynamicBody) body->ApplyForce(force, point, true);
}

void CPhysicsObject::ApplyImpulse(b2Vec2 point, b2Vec2 impulse)
{
    if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(impulse, point, true);
}

void CPhysicsObject::ApplyLocalForce(b2Vec2 point, b2Vec2 force)
{
    // The point is rotated and moved, the force only rotated. For a body at (10, 0) turned by 90
    // degrees, point (1, 0) becomes (10, 1) and force (1, 0) becomes (0, 1).
    ApplyForce(body->GetWorldPoint(point), body->GetWorldVector(force));
}

void CPhysicsObject::ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse)
{
    ApplyImpulse(body->GetWorldPoint(point), body->GetWorldVector(impulse));
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (body->GetType() == b2_dynamicBody) body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (body->GetType() == b2_dynamicBody) body->ApplyTorque(torque, true);
}
