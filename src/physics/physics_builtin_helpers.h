// What the physics builtins share: the common messages, the world and body look-ups that raise
// them, the target walk and the rate a new world takes.
//
// The look-ups raise with VM_ThrowError and give null; while errors are suppressed they return
// null without raising, and the builtin then does nothing. Thread: main thread only.
#pragma once

#include <cstdint>
#include <functional>

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;

namespace physics {

extern const char* const kNoWorld;  // "The current room does not have a physics world representation"
extern const char* const kNoBody;   // "The instance does not have an associated physics representation"

// The current room's world, or raises `message`.
CPhysicsWorld* world_or_raise(const char* message);
// The calling instance's body, or raises kNoBody.
CPhysicsObject* body_or_raise(CInstance* self);
// Each instance of the target (self and other as given) that is neither destroyed nor deactivated.
void for_each_target(int32_t target, CInstance* self, CInstance* other, const std::function<void(CInstance*)>& fn);
// The updates per second of a new world: the room speed, or with the game clock pacing frames,
// its frames per second truncated.
int32_t room_updates_per_second();
// A scale a world can work with: finite and above 0.
bool scale_valid(float scale);

}  // namespace physics
