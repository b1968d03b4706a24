// Instance searches by shape and by placement, nearest and furthest instances, and move_bounce.
//
// One search description (Query) serves the walk over a target's instances and the spatial-index
// search; both apply the same filters (live, target, notme, solid) and the same shape test, so the
// two paths differ only in the order in which they find their matches.
#include "world/collision_queries.h"

#include <cmath>
#include <limits>

#include "runtime/error.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/instance_tree.h"
#include "world/motion.h"
#include "world/object_definition.h"

namespace {

// kPlace carries no coordinates of its own: it tests self where self currently stands, so it works
// only while a Placement holds self at the wanted spot.
enum class Shape { kPoint, kRectangle, kEllipse, kLine, kPlace };

// Filled in by shape_search or place_search and then only read, apart from the result: matches go
// to `found` when the caller gave a list, otherwise the first one goes to `first`.
struct Query {
    Shape shape = Shape::kPoint;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool precise = false;
    CInstance* self = nullptr;  // the placed instance (kPlace), or the caller for notme
    bool notme = false;
    bool solidOnly = false;
    int32_t target = -3;
    FoundInstances* found = nullptr;
    CInstance* first = nullptr;
};

// The kPlace case ignores `precise` and the coordinates. The final return is reached only by a
// value outside the enum.
bool shape_hits(CInstance* c, const Query& q)
{
    switch (q.shape) {
    case Shape::kPoint: return c->Collision_Point(q.x1, q.y1, q.precise);
    case Shape::kRectangle: return c->Collision_Rectangle(q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::kEllipse: return c->Collision_Ellipse(q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::kLine: return c->Collision_Line(q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::kPlace: return c->Collision_Instance(q.self, true);
    }
    return false;
}

// Records a match; false when the search is over (the first match without a found list).
bool take(CInstance* c, Query& q)
{
    if (q.found != nullptr) {
        q.found->push_back(c);
        return true;
    }
    q.first = c;
    return false;
}

// Runs before the shape test, so instances that cannot count cost no mask work. With a null self,
// notme excludes nobody.
bool passes_filters(CInstance* c, const Query& q)
{
    if (c->IsDestroyedOrDeactivated()) return false;
    if (q.notme && c == q.self) return false;
    if (q.solidOnly && (c->instanceFlags & INSTANCE_SOLID) == 0) return false;
    return true;
}

void walk(Query& q)
{
    InstanceIterator it;
    InstanceIterator_Init(&it, q.target, q.self, nullptr);
    for (QXObjectBase* o = InstanceIterator_Get(&it); o != nullptr; o = InstanceIterator_Get(&it)) {
        InstanceIterator_Next(&it);  // step on first: a test may recompute boxes, never lists
        // The iterator hands out base objects, so this check has to come before the downcast.
        if (!Object_IsInstance(o)) continue;
        auto* c = static_cast<CInstance*>(o);
        if (!passes_filters(c, q) || !shape_hits(c, q)) continue;
        if (!take(c, q)) return;
    }
}

// Needed on the tree path only, because the index finds by box and knows nothing of targets; the
// walk gets its target from the iterator. Target 100005 compares ids, while target 7 accepts
// object 7 and its descendants.
bool matches_target(const CInstance* c, int32_t target)
{
    if (target == -3) return true;
    if (target >= 100000) return c->id == target;
    return c->object_index == target || (c->object != nullptr && Object_IsDescendantOf(c->object, target));
}

// Returns true for every candidate so that the index search runs to its end.
bool gather(CInstance* c, void* context)
{
    static_cast<FoundInstances*>(context)->push_back(c);
    return true;
}

// The candidates come out of the index first and are tested afterwards: a test may recompute a
// dirty box, and a recomputed box moves its entry, which must not happen during the search.
void search_tree(Query& q, const InstanceRTree::Rect& box)
{
    FoundInstances candidates;
    int32_t count = 0;
    world::instance_tree().Search(box, count, gather, &candidates);
    for (CInstance* c : candidates) {
        if (!passes_filters(c, q) || !matches_target(c, q.target)) continue;
        // The index still holds self's entry from before the placement, and the box at the new
        // spot often overlaps it, so self can turn up among its own candidates.
        if (q.shape == Shape::kPlace && c == q.self) continue;
        if (!shape_hits(c, q)) continue;
        if (!take(c, q)) return;
    }
}

// Accepts the corners in any order: a line from (50, 10) to (20, 40) gives min (20, 10) and max
// (50, 40).
InstanceRTree::Rect rect_around(float x1, float y1, float x2, float y2)
{
    InstanceRTree::Rect r;
    r.min[0] = std::fmin(x1, x2);
    r.max[0] = std::fmax(x1, x2);
    r.min[1] = std::fmin(y1, y2);
    r.max[1] = std::fmax(y1, y2);
    return r;
}

// A shape search: the tree when `useTree` and the target allows it, else the walk.
CInstance* run(Query& q, bool useTree)
{
    if (!world::room_is_current()) return nullptr;
    const TreeQuery mode = useTree ? InstanceTree_PrepareQuery(q.target) : TreeQuery::kLists;
    if (mode == TreeQuery::kNothing) return nullptr;
    if (mode == TreeQuery::kTree) {
        // Moved instances must have their entries refreshed first, or the search would look for
        // them at their old places.
        InstanceTree_UpdateMoved();
        search_tree(q, rect_around(q.x1, q.y1, q.x2, q.y2));
    } else {
        walk(q);
    }
    // Stays null when a found list was given, even if there were matches, so such callers must
    // read the list.
    return q.first;
}

CInstance* shape_search(Shape shape, CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                        bool precise, bool notme, FoundInstances* found, bool useTree)
{
    Query q;
    q.shape = shape;
    q.x1 = x1;
    q.y1 = y1;
    q.x2 = x2;
    q.y2 = y2;
    q.precise = precise;
    q.self = self;
    q.notme = notme;
    q.target = target;
    q.found = found;
    return run(q, useTree);
}

// The false return is reached only when VM_ThrowError comes back instead of throwing, which is why
// each caller then supplies its own neutral result.
bool require_instance(CInstance* self)
{
    if (Object_IsInstance(self)) return true;
    VM_ThrowError("current self is not an instance");
    return false;
}

// Self placed at (x, y) for one search, then put back exactly as it was.
class Placement {
public:
    // The initialiser list saves position, box and flags before the body overwrites them. Position
    // is written straight to the fields, not through SetPosition, because this is no real move.
    Placement(CInstance* self, float x, float y)
        : self_(self), x_(self->x), y_(self->y), left_(self->bbox_left), top_(self->bbox_top),
          right_(self->bbox_right), bottom_(self->bbox_bottom), flags_(self->instanceFlags)
    {
        self->x = x;
        self->y = y;
        self->Compute_BoundingBox(false);
    }
    // Runs on every way out, also when a test throws. Restoring the whole flags word drops any
    // flag change made to self while it was placed.
    ~Placement()
    {
        self_->x = x_;
        self_->y = y_;
        self_->bbox_left = left_;
        self_->bbox_top = top_;
        self_->bbox_right = right_;
        self_->bbox_bottom = bottom_;
        self_->instanceFlags = flags_;
    }
    // A copy would restore self a second time, possibly over later changes.
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

private:
    CInstance* self_;
    float x_, y_, left_, top_, right_, bottom_;
    uint32_t flags_;
};

// What self would meet at (x, y): the instances of `target`, or (solidOnly) every solid one.
CInstance* place_search(CInstance* self, float x, float y, int32_t target, bool solidOnly, FoundInstances* found)
{
    if (!world::room_is_current()) return nullptr;
    Query q;
    q.shape = Shape::kPlace;
    q.self = self;
    q.target = target;
    q.solidOnly = solidOnly;
    q.found = found;
    // The index is brought up to date before self moves, so self's own entry stays as it was.
    const TreeQuery mode = solidOnly ? TreeQuery::kTree : InstanceTree_PrepareQuery(target);
    // Leaves before the Placement exists, so self is not touched at all.
    if (mode == TreeQuery::kNothing) return nullptr;
    if (mode == TreeQuery::kTree) InstanceTree_UpdateMoved();
    Placement placed(self, x, y);
    // The rectangle must be taken after the placement, since it has to cover self at (x, y) and
    // not where it came from.
    if (mode == TreeQuery::kTree) search_tree(q, world::instance_tree_rect(self));
    else walk(q);
    return q.first;
}

// `better` picks the direction of the search and `start` must lose to any real distance, so that
// the first live instance is accepted.
template <typename Better>
CInstance* find_by_distance(float x, float y, int32_t target, float start, Better better)
{
    if (!world::room_is_current() || target >= 100000 || target == -1 || target == -2) return nullptr;
    InstanceIterator it;
    InstanceIterator_Init(&it, target, nullptr, nullptr);
    CInstance* best = nullptr;
    float bestDistance = start;
    for (QXObjectBase* o = InstanceIterator_Get(&it); o != nullptr; o = InstanceIterator_Get(&it)) {
        InstanceIterator_Next(&it);
        if (!Object_IsInstance(o)) continue;
        auto* c = static_cast<CInstance*>(o);
        if (c->IsDestroyedOrDeactivated()) continue;
        const float dx = c->x - x;
        const float dy = c->y - y;
        // The square root is not needed to rank distances: an instance 3 across and 4 down scores
        // 25.
        const float d = dx * dx + dy * dy;
        if (better(d, bestDistance)) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

CInstance* Collision_Point(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                           FoundInstances* found)
{
    return shape_search(Shape::kPoint, self, x, y, x, y, target, precise, notme, found, false);
}

CInstance* Collision_Rectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notme, FoundInstances* found)
{
    return shape_search(Shape::kRectangle, self, x1, y1, x2, y2, target, precise, notme, found, true);
}

CInstance* Collision_Ellipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                             bool precise, bool notme, FoundInstances* found)
{
    return shape_search(Shape::kEllipse, self, x1, y1, x2, y2, target, precise, notme, found, false);
}

CInstance* Collision_Line(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                          bool notme, FoundInstances* found)
{
    return shape_search(Shape::kLine, self, x1, y1, x2, y2, target, precise, notme, found, true);
}

CInstance* Instance_Place(CInstance* self, float x, float y, int32_t target, FoundInstances* found)
{
    if (!require_instance(self)) return nullptr;
    return place_search(self, x, y, target, false, found);
}

bool Instance_PlaceMeeting(CInstance* self, int32_t target, float x, float y)
{
    if (!require_instance(self)) return false;
    return place_search(self, x, y, target, false, nullptr) != nullptr;
}

bool Instance_PlaceEmpty(CInstance* self, float x, float y, int32_t target)
{
    // Checked before self, so without a current room no error is raised even when self is not an
    // instance.
    if (!world::room_is_current()) return true;
    if (!require_instance(self)) return true;
    return place_search(self, x, y, target, false, nullptr) == nullptr;
}

bool Instance_PlaceFree(CInstance* self, float x, float y)
{
    if (!require_instance(self)) return true;
    // Target -3 lets every object through, which leaves the solid flag as the only thing that
    // narrows the search.
    return place_search(self, x, y, -3, true, nullptr) == nullptr;
}

CInstance* Instance_Position(float x, float y, int32_t target, FoundInstances* found)
{
    // With no self and notme off, no instance is left out, the calling one included.
    return shape_search(Shape::kPoint, nullptr, x, y, x, y, target, true, false, found, false);
}

bool Instance_PositionMeeting(float x, float y, int32_t target)
{
    return Instance_Position(x, y, target, nullptr) != nullptr;
}

CInstance* Instance_FindNearest(float x, float y, int32_t target)
{
    return find_by_distance(x, y, target, std::numeric_limits<float>::infinity(),
                            [](float d, float best) { return d < best; });
}

CInstance* Instance_FindFurthest(float x, float y, int32_t target)
{
    // Squared distances start at 0, so a start of -1 still lets an instance exactly on the point
    // win.
    return find_by_distance(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

void Instance_MoveBounce(CInstance* self, bool advanced, bool all)
{
    if (!require_instance(self)) return;
    auto free_at = [self, all](float x, float y) {
        return all ? Instance_PlaceEmpty(self, x, y, -3) : Instance_PlaceFree(self, x, y);
    };
    bool blocked = false;
    if (!free_at(self->x, self->y)) {
        // All later probes start from this restored position, and `blocked` makes the advanced
        // branch turn even if its first probes are free.
        self->SetPosition(self->xprevious, self->yprevious);
        blocked = true;
    }
    if (advanced) {
        // Rounds the direction to a multiple of ten degrees: 47 becomes 50.
        const float d0 = 10.0f * std::nearbyint(self->direction / 10.0f);
        const float speed = self->speed;
        // Sine is subtracted because y grows downwards while angles turn counter-clockwise, so 90
        // degrees points up.
        auto free_towards = [&](float degrees) {
            const float a = degrees * kMotionPi / 180.0f;
            return free_at(self->x + std::cos(a) * speed, self->y - std::sin(a) * speed);
        };
        float a1 = d0;
        // Scans clockwise for the first free direction, from 10 to 350 degrees away from d0; d0
        // itself is not probed. If none is free, a1 ends at d0 - 350.
        for (int k = 1; k <= 35; ++k) {
            a1 = d0 - 10.0f * float(k);
            if (free_towards(a1)) break;
            blocked = true;
        }
        float a2 = d0;
        bool forwardFree = false;
        // The same scan the other way round, giving the other edge of the blocked sector.
        for (int k = 1; k <= 35; ++k) {
            a2 = d0 + 10.0f * float(k);
            if (free_towards(a2)) {
                forwardFree = true;
                break;
            }
            blocked = true;
        }
        // The direction is kept only when self was free where it stood and the first probe on both
        // sides was free.
        if (forwardFree && !blocked) return;
        // Mirrors the direction off the surface implied by the two free edges. Going up at d0 = 50
        // into a ceiling with a1 = 0 and a2 = 180 gives 0 + 180 + 180 - 50 = 310, the same slant
        // downwards.
        Instance_SetDirection(self, a1 + a2 + 180.0f - d0);
        return;
    }
    // All three probes are made before any speed changes, so each one tests the original movement.
    const bool h = free_at(self->x + self->hspeed, self->y);
    const bool v = free_at(self->x, self->y + self->vspeed);
    const bool d = free_at(self->x + self->hspeed, self->y + self->vspeed);
    if (!h) Instance_SetHspeed(self, -self->hspeed);
    if (!v) Instance_SetVspeed(self, -self->vspeed);
    // Each axis is free alone but the diagonal is not, as when meeting an outer corner head on;
    // both speeds reverse, so (4, 3) becomes (-4, -3).
    if (h && v && !d) {
        Instance_SetHspeed(self, -self->hspeed);
        Instance_SetVspeed(self, -self->vspeed);
    }
}
