// The instance R-tree, the moved-instance list and the collision-check list.
//
// Invariant: an instance has flag 0x8000 exactly while the tree holds an entry for it; its entry's
// rectangle is the box it had when the entry was last moved, which InstanceTree_UpdateMoved brings
// up to date before every query. Removal passes the instance's current box and falls back to the
// whole tree when the stored rectangle no longer matches it.
#include "world/instance_tree.h"

#include <cmath>
#include <cstddef>

#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/object_definition.h"
#include "world/object_table.h"

InstanceRTree* InstanceTree = nullptr;
bool TreeTracksAllInstances = false;

namespace {

constexpr int32_t kNodesPerBlock = 1024;

// Both lists are circular with a sentinel head, most recently linked first.
world::InstanceLink g_movedHead = {&g_movedHead, &g_movedHead, nullptr};
world::InstanceLink g_collisionHead = {&g_collisionHead, &g_collisionHead, nullptr};
int32_t g_movedCount = 0;
int32_t g_collisionCount = 0;

// A list node is a member of CInstance; the distance from an instance to its node is the same for
// every instance, so it is taken from the first instance linked and used to find the owner of a
// node (the class has a virtual base, so offsetof cannot be used).
ptrdiff_t g_movedOffset = -1;
ptrdiff_t g_collisionOffset = -1;

ptrdiff_t node_offset(CInstance* instance, world::InstanceLink& link)
{
    return reinterpret_cast<char*>(&link) - reinterpret_cast<char*>(instance);
}

CInstance* owner_of_moved(world::InstanceLink* link)
{
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - g_movedOffset);
}

CInstance* owner_of_collision(world::InstanceLink* link)
{
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - g_collisionOffset);
}

bool unlink(world::InstanceLink& link, world::InstanceLink& head, int32_t& count)
{
    if (link.list != &head) return false;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.reset();
    --count;
    return true;
}

void link_front(world::InstanceLink& link, world::InstanceLink& head, int32_t& count)
{
    unlink(link, head, count);
    link.next = head.next;
    link.prev = &head;
    head.next->prev = &link;
    head.next = &link;
    link.list = &head;
    ++count;
}

void link_moved(CInstance* instance)
{
    if (g_movedOffset < 0) g_movedOffset = node_offset(instance, instance->movedLink);
    link_front(instance->movedLink, g_movedHead, g_movedCount);
}

void unlink_all(world::InstanceLink& head, int32_t& count)
{
    while (head.next != &head) {
        world::InstanceLink* link = head.next;
        head.next = link->next;
        link->reset();
    }
    head.prev = &head;
    count = 0;
}

InstanceRTree::Rect rect_of(const world::BoundingBox& box)
{
    InstanceRTree::Rect r;
    r.min[0] = box.left < box.right ? box.left : box.right;
    r.max[0] = box.left < box.right ? box.right : box.left;
    r.min[1] = box.top < box.bottom ? box.top : box.bottom;
    r.max[1] = box.top < box.bottom ? box.bottom : box.top;
    return r;
}

world::BoundingBox box_of(const CInstance* instance)
{
    return {instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
}

bool object_feeds_tree(const ObjectDefinition* object)
{
    return (object->flags & (OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_TRACKED)) != 0;
}

// Moves (or makes) the instance's entry from `from` to its current box.
void move_entry(CInstance* instance, const world::BoundingBox& from)
{
    InstanceRTree& tree = world::instance_tree();
    if ((instance->instanceFlags & INSTANCE_IN_TREE) != 0) {
        const InstanceRTree::Rect old = rect_of(from);
        tree.Remove(old.min, old.max, instance, true);
    }
    if (!world::instance_box_finite(instance)) {
        instance->instanceFlags &= ~INSTANCE_IN_TREE;
        return;
    }
    const InstanceRTree::Rect now = world::instance_tree_rect(instance);
    tree.Insert(now.min, now.max, instance);
    instance->instanceFlags |= INSTANCE_IN_TREE;
}

// Inserts a live instance that has no entry yet (a query that starts tracking its object).
void insert_untracked(CInstance* instance)
{
    if (instance->IsDestroyedOrDeactivated() || (instance->instanceFlags & INSTANCE_IN_TREE) != 0) return;
    if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) {
        instance->Compute_BoundingBox(true);
        return;
    }
    world::MaskSprite mask;
    if (world::instance_mask_sprite(instance, &mask)) InstanceTree_Update(instance, box_of(instance));
}

}  // namespace

namespace world {

InstanceRTree::Rect instance_tree_rect(const CInstance* instance) { return rect_of(box_of(instance)); }

bool instance_box_finite(const CInstance* instance)
{
    return std::isfinite(instance->bbox_left) && std::isfinite(instance->bbox_top) &&
           std::isfinite(instance->bbox_right) && std::isfinite(instance->bbox_bottom);
}

bool instance_tree_eligible(const CInstance* instance)
{
    if (instance->object == nullptr) return false;
    return TreeTracksAllInstances || object_feeds_tree(instance->object) ||
           (instance->instanceFlags & INSTANCE_SOLID) != 0;
}

InstanceRTree& instance_tree()
{
    if (InstanceTree == nullptr) InstanceTree = new InstanceRTree(kNodesPerBlock);
    return *InstanceTree;
}

}  // namespace world

void InstanceTree_MarkMoved(CInstance* instance)
{
    // The same rule as for having an entry: while the index takes every instance, an instance of
    // an object that lost its tracked flag (a kept room's rebuild) must still move its entry.
    if (!world::instance_tree_eligible(instance)) return;
    link_moved(instance);
    InstanceTree_QueueCollisionCheck(instance);
}

void InstanceTree_QueueCollisionCheck(CInstance* instance)
{
    if (instance->object == nullptr || (instance->object->flags & OBJECT_HAS_COLLISION_EVENTS) == 0) return;
    if (g_collisionOffset < 0) g_collisionOffset = node_offset(instance, instance->collisionLink);
    link_front(instance->collisionLink, g_collisionHead, g_collisionCount);
}

void InstanceTree_Update(CInstance* instance, const world::BoundingBox& oldBox)
{
    if ((instance->instanceFlags & INSTANCE_IN_TREE) == 0 && instance->IsDestroyedOrDeactivated()) return;
    if (!world::instance_tree_eligible(instance)) return;
    move_entry(instance, oldBox);
}

void InstanceTree_Remove(CInstance* instance)
{
    if (InstanceTree != nullptr && (instance->instanceFlags & INSTANCE_IN_TREE) != 0) {
        const InstanceRTree::Rect r = world::instance_tree_rect(instance);
        InstanceTree->Remove(r.min, r.max, instance, true);
    }
    instance->instanceFlags &= ~INSTANCE_IN_TREE;
    unlink(instance->movedLink, g_movedHead, g_movedCount);
    unlink(instance->collisionLink, g_collisionHead, g_collisionCount);
}

void InstanceTree_UpdateMoved()
{
    world::CollisionServices& services = world::collision_services();
    while (g_movedHead.next != &g_movedHead) {
        CInstance* instance = owner_of_moved(g_movedHead.next);
        unlink(instance->movedLink, g_movedHead, g_movedCount);
        if (instance->IsDestroyedOrDeactivated()) continue;
        if (instance->skeleton == nullptr || services.skeleton_bounds == nullptr) {
            instance->Compute_BoundingBox(true);
            continue;
        }
        const world::BoundingBox old = box_of(instance);
        CInstance* saved = SkeletonCurrentInstance;
        SkeletonCurrentInstance = instance;
        const bool bounded = services.skeleton_bounds(instance);
        SkeletonCurrentInstance = saved;
        if (bounded) instance->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
        else instance->Compute_BoundingBox(true);
        if (world::instance_tree_eligible(instance)) move_entry(instance, old);
    }
}

void InstanceTree_AddInstance(CInstance* instance)
{
    world::instance_tree();
    instance->Compute_BoundingBox(true);
    InstanceTree_QueueCollisionCheck(instance);
}

void InstanceTree_Reset()
{
    delete InstanceTree;
    InstanceTree = new InstanceRTree(kNodesPerBlock);
    unlink_all(g_movedHead, g_movedCount);
    unlink_all(g_collisionHead, g_collisionCount);
}

void InstanceTree_Rebuild(bool clearTracked)
{
    delete InstanceTree;
    InstanceTree = new InstanceRTree(kNodesPerBlock);
    const world::RunningRoomView& room = world::running_room();
    if (room.active == nullptr) return;
    if (clearTracked) Object_ForEach([](ObjectDefinition* object) { object->flags &= ~OBJECT_COLLISION_TRACKED; });
    for (CInstance* i = room.active->head; i != nullptr; i = i->roomNext) {
        i->instanceFlags &= ~INSTANCE_IN_TREE;
        i->instanceFlags |= INSTANCE_BBOX_DIRTY;
        if (i->object != nullptr && (object_feeds_tree(i->object) || (i->instanceFlags & INSTANCE_SOLID) != 0)) {
            link_moved(i);
            InstanceTree_QueueCollisionCheck(i);
        }
        if (!i->IsDestroyedOrDeactivated()) i->Compute_BoundingBox(true);
    }
    if (room.deactivated != nullptr)
        for (CInstance* i = room.deactivated->head; i != nullptr; i = i->roomNext) i->instanceFlags &= ~INSTANCE_IN_TREE;
}

namespace world {

void take_collision_checks(std::vector<CInstance*>& out)
{
    while (g_collisionHead.next != &g_collisionHead) {
        CInstance* instance = owner_of_collision(g_collisionHead.next);
        unlink(instance->collisionLink, g_collisionHead, g_collisionCount);
        out.push_back(instance);
    }
}

}  // namespace world

int32_t InstanceTree_MovedCount() { return g_movedCount; }
int32_t InstanceTree_CollisionCheckCount() { return g_collisionCount; }

TreeQuery InstanceTree_PrepareQuery(int32_t target)
{
    const world::RunningRoomView& room = world::running_room();
    if (room.active == nullptr) return TreeQuery::kNothing;
    // One instance (self, other or an id) is found faster by looking at it.
    if (target >= 100000 || target == -1 || target == -2) return TreeQuery::kLists;
    InstanceRTree& tree = world::instance_tree();
    if (target == -3) {
        if (!TreeTracksAllInstances) {
            TreeTracksAllInstances = true;
            for (CInstance* i = room.active->head; i != nullptr; i = i->roomNext)
                if (i->object != nullptr) insert_untracked(i);
            // Every object becomes tracked, so that its instances, now in the tree, queue their
            // moves like those of objects with collision events.
            Object_ForEach([](ObjectDefinition* object) { Object_MarkCollisionTracked(object); });
        }
        return TreeQuery::kTree;
    }
    ObjectDefinition* object = Object_FindByIndex(target);
    if (target < 0 || object == nullptr || object->instancesRecursive.count == 0) return TreeQuery::kNothing;
    // A handful of instances is found faster by walking the object's list.
    if (object->instancesRecursive.count < tree.Root()->count) return TreeQuery::kLists;
    if (!TreeTracksAllInstances && !object_feeds_tree(object)) {
        Object_MarkCollisionTracked(object);
        for (InstanceListNode* n = object->instancesRecursive.first; n != nullptr; n = n->next)
            insert_untracked(n->instance);
    }
    return TreeQuery::kTree;
}
