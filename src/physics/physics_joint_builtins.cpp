// Joint builtins: creation of the nine kinds between two instances' bodies, the motor switch,
// values and deletion by joint id.
#include <cstdio>

#include "physics/physics_builtin_helpers.h"
#include "physics/physics_builtins.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/object_table.h"

using namespace physics;

namespace {

// Turns script calls into joint work on the current room's world. A creating builtin resolves its
// first two arguments to instances, takes their bodies, and passes the remaining arguments to a
// Create call of the world, whose return value becomes the script result. The builtins that switch
// a motor or read and write values take a joint id instead and act on the record found under it,
// while deletion goes back through the world. After each raised error the code returns or yields
// null, so nothing here depends on VM_ThrowError leaving the function.
constexpr float kPi = 3.1415927f;
const char* const kNoJoint = "A joint does not exist";

}  // namespace

// -1 self, -2 other, an id of 100000 or more that instance, else the oldest listed instance of
// the object or its descendants. Destroyed or deactivated instances are not excluded.
CInstance* PhysicsJoint_FindInstance(int32_t value, CInstance* self, CInstance* other)
{
    // The order of the tests splits the number range: 100005 is looked up as an instance id, 5 as
    // an object index, and a negative number other than -1 and -2, such as -3, gives null.
    if (value == -1) return self;
    if (value == -2) return other;
    if (value >= 100000) return Instance_FindById(value);
    if (value < 0) return nullptr;
    ObjectDefinition* object = Object_FindByIndex(value);
    // An object may exist with no instances in its list, so the head is tested before it is
    // followed.
    if (object == nullptr || object->instancesRecursive.first == nullptr) return nullptr;
    return object->instancesRecursive.first->instance;
}

namespace {

// The two bodies of a creating builtin (steps 1 to 5), or false after the refusal.
bool two_bodies(const char* label, CInstance* self, CInstance* other, RValue* args, CPhysicsObject** a,
                CPhysicsObject** b, CPhysicsWorld** world)
{
    // The first argument is resolved and refused before the second is looked at, so when both are
    // bad the error names the first. The message prints the converted integer, not the value the
    // script passed.
    CInstance* first = PhysicsJoint_FindInstance(Arg_AsInt32(args, 0), self, other);
    if (first == nullptr) {
        VM_ThrowError("Unable to find instance: %d", Arg_AsInt32(args, 0));
        return false;
    }
    CInstance* second = PhysicsJoint_FindInstance(Arg_AsInt32(args, 1), self, other);
    if (second == nullptr) {
        VM_ThrowError("Unable to find instance: %d", Arg_AsInt32(args, 1));
        return false;
    }
    *world = Physics_CurrentWorld();
    // A missing body is reported in two ways. With a current world the fault lies with the
    // instance and the label is printed; without one, the missing world is the message even though
    // the test that failed was for a body.
    if (first->physicsBody == nullptr || second->physicsBody == nullptr) {
        if (*world != nullptr)
            VM_ThrowError("%s: An instance does not have an associated physics representation", label);
        else
            VM_ThrowError("%s", kNoWorld);
        return false;
    }
    // Reached when both instances have bodies but there is no current world. The a and b outputs
    // are written only past this point, while *world may already hold null after a refusal.
    if (*world == nullptr) {
        VM_ThrowError("%s", kNoWorld);
        return false;
    }
    *a = first->physicsBody;
    *b = second->physicsBody;
    return true;
}

float f(RValue* args, int i) { return Arg_AsFloat(args, i); }
bool on(RValue* args, int i) { return Arg_AsBool(args, i); }

}  // namespace

// The call argument is pasted as text, so a row can use a, b, w and args from the expanded
// function, and it is evaluated only once two_bodies has succeeded. The result is set to -1
// beforehand, which is what a refused creation returns. The label is separate from the name
// because the two can differ: the rope row reports itself as physics_rope_distance_create.
#define JOINT_BUILTIN(name, label, call)                                                        \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)      \
    {                                                                                           \
        result = RValue_MakeReal(-1.0);                                                         \
        CPhysicsObject* a = nullptr;                                                            \
        CPhysicsObject* b = nullptr;                                                            \
        CPhysicsWorld* w = nullptr;                                                             \
        if (!two_bodies(label, self, other, args, &a, &b, &w)) return;                          \
        result = RValue_MakeReal(call);                                                         \
    }

// Arguments 0 and 1 are the instances, so each row starts reading at 2. Only the revolute row
// converts: its arguments 4 and 5 arrive in degrees, so 90 becomes 90 * kPi / 180, about 1.5708.
// The other rows pass their numbers on as given.
JOINT_BUILTIN(physics_joint_distance_create, "physics_joint_distance_create",
              w->CreateDistanceJoint(a, b, f(args, 2), f(args, 3), f(args, 4), f(args, 5), on(args, 6)))
JOINT_BUILTIN(physics_joint_rope_create, "physics_rope_distance_create",
              w->CreateRopeJoint(a, b, f(args, 2), f(args, 3), f(args, 4), f(args, 5), f(args, 6), on(args, 7)))
JOINT_BUILTIN(physics_joint_revolute_create, "physics_joint_revolute_create",
              w->CreateRevoluteJoint(a, b, f(args, 2), f(args, 3), f(args, 4) * kPi / 180.0f, f(args, 5) * kPi / 180.0f,
                                     on(args, 6), f(args, 7), f(args, 8), on(args, 9), on(args, 10)))
JOINT_BUILTIN(physics_joint_prismatic_create, "physics_joint_prismatic_create",
              w->CreatePrismaticJoint(a, b, f(args, 2), f(args, 3), f(args, 4), f(args, 5), f(args, 6), f(args, 7),
                                      on(args, 8), f(args, 9), f(args, 10), on(args, 11), on(args, 12)))
JOINT_BUILTIN(physics_joint_pulley_create, "physics_joint_pulley_create",
              w->CreatePulleyJoint(a, b, f(args, 2), f(args, 3), f(args, 4), f(args, 5), f(args, 6), f(args, 7),
                                   f(args, 8), f(args, 9), f(args, 10), on(args, 11)))
JOINT_BUILTIN(physics_joint_wheel_create, "physics_joint_wheel_create",
              w->CreateWheelJoint(a, b, f(args, 2), f(args, 3), f(args, 4), f(args, 5), on(args, 6), f(args, 7),
                                  f(args, 8), f(args, 9), f(args, 10), on(args, 11)))
JOINT_BUILTIN(physics_joint_weld_create, "physics_joint_weld_create",
              w->CreateWeldJoint(a, b, f(args, 2), f(args, 3), f(args, 4), f(args, 5), f(args, 6), on(args, 7)))
JOINT_BUILTIN(physics_joint_friction_create, "physics_joint_friction_create",
              w->CreateFrictionJoint(a, b, f(args, 2), f(args, 3), f(args, 4), f(args, 5), on(args, 6)))

#undef JOINT_BUILTIN

void Fphysics_joint_gear_create(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // Written out by hand because a gear also needs two existing joints, which two_bodies does not
    // look up. The -1 stands for every early return below.
    result = RValue_MakeReal(-1.0);
    CInstance* first = PhysicsJoint_FindInstance(Arg_AsInt32(args, 0), self, other);
    if (first == nullptr) return VM_ThrowError("Unable to find instance: %d", Arg_AsInt32(args, 0));
    CInstance* second = PhysicsJoint_FindInstance(Arg_AsInt32(args, 1), self, other);
    if (second == nullptr) return VM_ThrowError("Unable to find instance: %d", Arg_AsInt32(args, 1));
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (first->physicsBody == nullptr || second->physicsBody == nullptr) {
        if (world != nullptr)
            return VM_ThrowError("physics_joint_gear_create: An instance does not have an associated physics representation");
        return VM_ThrowError("%s", kNoWorld);
    }
    // Both joints are looked up before the world is tested, so with bodies present and no world, a
    // bad joint id is the error that gets reported.
    CPhysicsJoint* j1 = PhysicsJoint_Find(Arg_AsInt32(args, 2));
    CPhysicsJoint* j2 = PhysicsJoint_Find(Arg_AsInt32(args, 3));
    if (j1 == nullptr || j2 == nullptr) return VM_ThrowError("%s", kNoJoint);
    // Must stay ahead of the call below, since the body test above lets a null world through when
    // both bodies exist.
    if (world == nullptr) return VM_ThrowError("%s", kNoWorld);
    result = RValue_MakeReal(world->CreateGearJoint(first->physicsBody, second->physicsBody, j1, j2, Arg_AsFloat(args, 4)));
}

namespace {

// Returns null after raising, so callers need a single test. No world is asked for, because the
// record alone is enough for the motor and value calls.
CPhysicsJoint* joint_or_raise(RValue* args)
{
    CPhysicsJoint* j = PhysicsJoint_Find(Arg_AsInt32(args, 0));
    if (j == nullptr) VM_ThrowError("%s", kNoJoint);
    return j;
}

}  // namespace

void Fphysics_joint_enable_motor(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsJoint* j = joint_or_raise(args)) j->EnableMotor(Arg_AsBool(args, 1));
}

void Fphysics_joint_get_value(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The result is written only when the joint is found; no -1 is set beforehand as in the
    // creating builtins.
    if (CPhysicsJoint* j = joint_or_raise(args)) result = RValue_MakeReal(j->GetValue(Arg_AsInt32(args, 1)));
}

void Fphysics_joint_set_value(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPhysicsJoint* j = joint_or_raise(args)) j->SetValue(Arg_AsInt32(args, 1), Arg_AsFloat(args, 2));
}

void Fphysics_joint_delete(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Deletion needs the world rather than the record. The id is passed on without a lookup here,
    // so what happens with an unknown id is left to DeleteJoint.
    CPhysicsWorld* world = world_or_raise(kNoWorld);
    if (world != nullptr) world->DeleteJoint(Arg_AsInt32(args, 0));
}
