// CPhysicsObject: an instance's body in a physics world, with the per-body table of the fixtures
// bound to it (ids 0, 1, 2 ... per body, never reused).
//
// Units: positions in metres, angles in radians unless a name says degrees, velocities in metres
// per second. Offsets are room pixels.
//
// Ownership: the instance owns its CPhysicsObject (CInstance::physicsBody); the library body
// belongs to the library world of `world`, and its user data points back at the instance.
// Destroying a CPhysicsObject deletes the records of the joints on its body, forgets the contact
// records of its fixtures and destroys the body in its own world (which is the current room's
// world in every path that the runner takes). Thread: main thread only.
// Failure: mass data that the library would refuse is reported through physics_checks.h and
// skipped; forces on static and kinematic bodies do nothing.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <map>

class CInstance;
class CPhysicsWorld;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body) : world(world), body(body) {}
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // Files the fixture under the next id (stored only when it is one of the body's fixtures).
    int32_t AddFixture(b2Fixture* fixture);
    // Forgets its contacts and destroys the fixture bound under id; false when there is none.
    bool RemoveFixture(int32_t id);
    b2Fixture* FindFixture(int32_t id) const;

    float GetFixtureDensity(int32_t id) const;
    float GetFixtureFriction(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    void SetFixtureDensity(int32_t id, float density);
    void SetFixtureFriction(int32_t id, float friction);
    void SetFixtureRestitution(int32_t id, float restitution);
    void SetMassData(float mass, float cx, float cy, float inertia);

    void SetLinearVelocity(float vx, float vy);
    // Radians per second, no sign change.
    void SetAngularVelocity(float w);
    void SetPosition(float x, float y);
    // Radians, no sign change.
    void SetAngle(float angle);

    void ApplyForce(b2Vec2 point, b2Vec2 force);
    void ApplyImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyLocalForce(b2Vec2 point, b2Vec2 force);
    void ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyAngularImpulse(float impulse);
    void ApplyTorque(float torque);

    // Debug drawing of the fixtures and joints in the current colour, k = 1 / scale.
    void DrawDebug(float k);
    void DrawJoints(float k);

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX = 0.0f, offsetY = 0.0f;
    float previousX = 0.0f, previousY = 0.0f;
    int32_t collisionCategory = -1;
    int32_t nextFixtureId = 0;
    std::map<int32_t, b2Fixture*> fixtures;
};

// The instance a library body carries (null for none).
inline CInstance* Physics_BodyInstance(const b2Body* body)
{
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}
