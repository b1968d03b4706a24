// The spatial index of instance bounding boxes (InstanceTree) and its two queues: the instances
// whose boxes may have moved (MovedInstanceList) and those that search for collisions in the next
// collision pass (CollisionCheckList).
//
// An instance is eligible for the index when it has an object and TreeTracksAllInstances is set,
// or its object has collision events (0x8) or is tracked (0x20), or the instance is solid. Setters
// queue an eligible instance as moved; before a spatial query and at the start of the collision
// pass the moved boxes are recomputed and their entries moved (InstanceTree_UpdateMoved). Flag
// 0x8000 says the instance has an entry; the entry's rectangle is its box with min and max sorted.
// An instance whose box is not finite has no entry (see instance_box_finite).
// The lists run from the most recently linked instance; each instance has one node for each
// (CInstance::movedLink, CInstance::collisionLink).
//
// Lifetime: the tree is made on first need with 1024 nodes per pool block; room start rebuilds it
// from the room's instances (InstanceTree_Rebuild), room end and game end empty it
// (InstanceTree_Reset). An instance leaves it through InstanceTree_Remove (its destructor and
// RemoveFromWorld call it), so the tree never holds a freed instance.
// Thread: main thread only.
// Failure: allocation failures are reported by the memory manager.
#pragma once

#include <cstdint>
#include <vector>

#include "world/rtree.h"

class CInstance;

using InstanceRTree = RTree<CInstance*, float, float, 6, 2>;

// The global index, or null before the first need.
extern InstanceRTree* InstanceTree;
// Objects without collision events keep their instances in the index too (set by the first
// query about all instances; the room code clears it when a room is reset).
extern bool TreeTracksAllInstances;

namespace world {

struct BoundingBox {
    float left, top, right, bottom;
};

// The instance's index rectangle: its box with min and max sorted.
InstanceRTree::Rect instance_tree_rect(const CInstance* instance);
// Whether all four sides of the instance's box are finite. A box with a NaN or infinite side
// (game code set x, image_angle or a scale to one) has no entry in the index and meets nothing.
bool instance_box_finite(const CInstance* instance);
// Whether the instance may have an entry (see above).
bool instance_tree_eligible(const CInstance* instance);
// The tree, made when missing.
InstanceRTree& instance_tree();
// Unlinks every instance of CollisionCheckList into `out`, front first (the collision pass).
void take_collision_checks(std::vector<CInstance*>& out);

}  // namespace world

// Queues the instance after a change that can move its box (eligible instances only) and queues
// its collision check.
void InstanceTree_MarkMoved(CInstance* instance);
// Queues the instance to search in the next collision pass when its object has collision events.
void InstanceTree_QueueCollisionCheck(CInstance* instance);
// After a box recomputation: the entry moves from the old box to the new one, or is made (0x8000
// set). Nothing for an ineligible instance, or a destroyed or deactivated one without an entry.
void InstanceTree_Update(CInstance* instance, const world::BoundingBox& oldBox);
// Takes the instance's entry out (0x8000 cleared) and unlinks it from both lists.
void InstanceTree_Remove(CInstance* instance);
// Recomputes the box of every queued moved instance that is neither destroyed nor deactivated
// (skeleton bounds first where the instance has a skeleton animation) and empties the list.
void InstanceTree_UpdateMoved();
// An instance entering a room whole (persistent instances at room start, loaded games).
void InstanceTree_AddInstance(CInstance* instance);
// Room end and game end: a new empty tree, both lists emptied.
void InstanceTree_Reset();
// Room start and after a game is loaded: a new tree with the current room's active instances;
// with `clearTracked` every object loses its tracked flag (0x20) first.
void InstanceTree_Rebuild(bool clearTracked);
// Instances on MovedInstanceList and CollisionCheckList.
int32_t InstanceTree_MovedCount();
int32_t InstanceTree_CollisionCheckCount();

// How a spatial query of a target is answered (InstanceTree_PrepareQuery).
enum class TreeQuery {
    kNothing,  // nothing can match (no room, or an object without instances or that does not exist)
    kLists,    // walk the instance lists
    kTree,     // search the tree (moved instances are brought up to date by the caller)
};
// Decides how a query about `target` (-3 all, an object index, an instance id, or -1 / -2 for self
// and other) is answered; single instances are always looked at directly.
// The first query about all instances inserts every live instance with a mask that is not in the
// tree yet, sets TreeTracksAllInstances and marks every object tracked; the first tree query about an object marks it and its
// descendants tracked and inserts their live instances. The tree is made when missing.
TreeQuery InstanceTree_PrepareQuery(int32_t target);
