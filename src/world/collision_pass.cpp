// HandleCollision: gathering the pairs of one pass from the spatial index, then running the
// collision events of each pair that really collides.
//
// A pair is gathered once per pass: a found instance whose stamp equals the pass counter searched
// earlier in this pass, so the pair was already gathered from its side.
#include "world/collision_pass.h"

#include <vector>

#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_tree.h"
#include "world/motion.h"
#include "world/object_definition.h"

int32_t CollisionPassCounter = 0;

namespace {

std::vector<world::CollisionPair> g_pairs;

void append_pair(CInstance* searching, CInstance* found)
{
    // Grows to twice its capacity, at least 64 pairs.
    if (g_pairs.size() == g_pairs.capacity()) g_pairs.reserve(g_pairs.capacity() < 32 ? 64 : g_pairs.capacity() * 2);
    g_pairs.push_back({searching, found});
}

bool has_collision_event(const CInstance* self, const CInstance* with)
{
    return Object_FindEvent(self->object, EVENT_COLLISION, with->object_index) != nullptr;
}

// Search callback: found instance F, searching instance S. The search always goes on.
bool Collision_GatherPair(CInstance* found, void* context)
{
    auto* searching = static_cast<CInstance*>(context);
    if (found == searching || found->collisionPassStamp == CollisionPassCounter) return true;
    if (!has_collision_event(searching, found) && !has_collision_event(found, searching)) return true;
    append_pair(searching, found);
    return true;
}

void return_to_previous(CInstance* instance)
{
    instance->SetPosition(instance->xprevious, instance->yprevious);
    if (instance->pathState != nullptr) instance->pathState->pathPosition = instance->pathState->pathPositionPrevious;
}

bool solid(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_SOLID) != 0; }
bool deactivated(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0; }

void Collision_HandlePair(CInstance* a, CInstance* b)
{
    if (!a->Collision_Instance(b, false) || deactivated(a) || deactivated(b)) return;
    InstanceTree_QueueCollisionCheck(b);
    if (solid(a) || solid(b)) {
        return_to_previous(a);
        return_to_previous(b);
    }
    PerformEvent_Safe(a, b, EVENT_COLLISION, b->object_index);
    PerformEvent_Safe(b, a, EVENT_COLLISION, a->object_index);
    if (!solid(a) && !solid(b)) return;
    Instance_AdvancePath(a);
    Instance_AdvancePath(b);
    a->SetPosition(a->x + a->hspeed, a->y + a->vspeed);
    b->SetPosition(b->x + b->hspeed, b->y + b->vspeed);
    // The boxes are recomputed for this test: the boxes of the pass would still show the pair as
    // it was, so solid instances could never move apart after an event changed their speeds.
    if (a->Collision_Instance(b, true)) {
        return_to_previous(a);
        return_to_previous(b);
    }
}

}  // namespace

namespace world {

int32_t collision_pair_count() { return int32_t(g_pairs.size()); }
const CollisionPair* collision_pairs() { return g_pairs.data(); }

}  // namespace world

void HandleCollision()
{
    g_pairs.clear();
    std::vector<CInstance*> searchers;
    std::vector<CInstance*> searchAgain;
    if (InstanceTree != nullptr) {
        InstanceTree_UpdateMoved();
        world::take_collision_checks(searchers);
        for (CInstance* s : searchers) {
            if (s->IsDestroyedOrDeactivated()) continue;
            int32_t found = 0;
            InstanceTree->Search(world::instance_tree_rect(s), found, Collision_GatherPair, s);
            world::MaskSprite mask;
            if ((s->instanceFlags & INSTANCE_PRECISE_MASK) != 0 && world::instance_mask_sprite(s, &mask) &&
                mask.frameCount > 1)
                searchAgain.push_back(s);
            s->collisionPassStamp = CollisionPassCounter;
        }
    } else {
        world::take_collision_checks(searchers);
    }
    // The counter wraps instead of overflowing; a stamp only ever needs to differ from it.
    CollisionPassCounter = int32_t(uint32_t(CollisionPassCounter) + 1u);
    for (CInstance* s : searchAgain) InstanceTree_QueueCollisionCheck(s);
    // Events run with the pair list fixed: what they move searches in the next pass.
    for (size_t i = 0; i < g_pairs.size(); ++i) Collision_HandlePair(g_pairs[i].searching, g_pairs[i].found);
}
