// The collision pass of a step (HandleCollision): every instance queued on CollisionCheckList
// searches the spatial index with its box; the pairs in which at least one side has a collision
// event for the other's object are gathered once each, and every pair that really collides runs
// both collision events, A's with B as other and then B's with A, with the solid rule: when
// either is solid both go back to their previous positions before the events and, after one path
// step and one move by their speeds, go back again when they would still collide.
//
// Queueing: an instance searches in the pass after it moved (InstanceTree_MarkMoved); an
// instance found in a colliding pair searches in the next pass too; an animated precise instance
// (more than one frame) searches in every pass. Instances of objects without collision events
// never search, but are found.
//
// Ownership: the pair list is owned here and holds borrowed instances for the length of a pass;
// destroyed instances stay in memory until the purge after the pass, so the pointers stay valid.
// Thread: main thread only, inside the step.
// Failure: script exceptions in collision events go to the unhandled-exception handler
// (PerformEvent_Safe); the pass goes on with the next pair.
#pragma once

#include <cstdint>

class CInstance;

// The pass counter: an instance's collision pass stamp is its value when the instance last
// searched; a found instance that searched earlier in the same pass is not gathered again.
extern int32_t CollisionPassCounter;

// The collision pass of one step.
void HandleCollision();

namespace world {

// One gathered pair: the searching instance and the one it found.
struct CollisionPair {
    CInstance* searching;
    CInstance* found;
};
// The pairs gathered by the last pass, in order.
int32_t collision_pair_count();
const CollisionPair* collision_pairs();

}  // namespace world
