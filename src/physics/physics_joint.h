// Joint records and the joint registry. A CPhysicsJoint names a library joint of a world under a
// joint id (1, 2, ... from one counter, never reused, across rooms); game code addresses joints
// by id. The library joint's user data points at its record.
//
// Box2D 2.4 differences kept out of sight: distance, wheel and weld joints keep the frequency and
// damping ratio they were given (read back as stored) and pass the library stiffness and damping
// made from them; the rope is a distance joint with a minimum length of 0, a maximum length and
// no stiffness, recorded as kind 10; the distance length moves the minimum and maximum with it.
//
// Ownership: the registry owns the records; a record borrows its world and library joint. A
// record goes when the joint is deleted, when a body it is attached to is destroyed, or when its
// world is torn down. Thread: main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

// The library's joint type numbers, with the rope as 10.
enum : int32_t {
    kJointRevolute = 1, kJointPrismatic = 2, kJointDistance = 3, kJointPulley = 4, kJointGear = 6,
    kJointWheel = 7, kJointWeld = 8, kJointFriction = 9, kJointRope = 10,
};

class CPhysicsJoint {
public:
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    float frequency = 0.0f;     // distance, wheel, weld: as given
    float dampingRatio = 0.0f;  // distance, wheel, weld: as given

    // Revolute, prismatic and wheel joints: wakes both bodies and switches the motor.
    void EnableMotor(bool on);
    // The value table (ids 0 to 24); 0 for an id that the kind does not have.
    float GetValue(int32_t valueId) const;
    void SetValue(int32_t valueId, float value);
};

// Files a record for a joint the world has just made; returns it.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, b2Joint* joint, int32_t kind);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint);
// Destroys the joint (after any gear joint over it) and its record; false when the id is not
// filed.
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id);

namespace physics {
// Deletes the records of the joints attached to the body (and of gear joints over them) and
// destroys those library joints.
void delete_body_joints(CPhysicsWorld* world, b2Body* body);
// Drops the record of a joint whose library joint the world is destroying.
void forget_joint_record(b2Joint* joint);
// Restarts the ids at 1 (the records go with their worlds).
void joint_registry_reset();
}  // namespace physics
