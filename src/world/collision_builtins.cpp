// Collision, placement, position, distance and bounce builtins of the game family.
//
// A list form searches once into a temporary found list, so the same search gives both the count
// it returns and the ids it appends to the ds_list (after the list's earlier entries).
#include "world/collision_builtins.h"

#include <algorithm>
#include <cmath>

#include "data/ds_list.h"
#include "data/ds_pools.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/collision.h"
#include "world/collision_queries.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/instance_tree.h"
#include "world/object_definition.h"

namespace {

// The noone answer, kept as a double because results are reals. The single-result searches give it
// when nothing was found.
constexpr double kNoone = -4.0;
// The answer of Fdistance_to_object when nothing qualifies, and also its ceiling: a gap of this
// size or more never replaces the starting value.
constexpr double kFar = 1000000.0;

// Shared by every list form and read again on each call, so a member swapped through
// collision_list_services() takes effect from the next call.
world::CollisionListServices g_listServices;

// -1 names self and -2 other, as their ids, when they are instances.
int32_t resolve_target(int32_t obj, CInstance* self, CInstance* other)
{
    // When self is not an instance, -1 is passed on unchanged and the search receives it as it
    // stands; the same holds for -2 and other.
    if (obj == -1 && Object_IsInstance(self)) return self->id;
    if (obj == -2 && Object_IsInstance(other)) return other->id;
    return obj;
}

void set_id(RValue& result, const CInstance* found) { result = RValue_MakeReal(found != nullptr ? found->id : kNoone); }

// The ds_list of `index`, or null after the data-structure error.
void* find_list(int32_t index)
{
    // This raises the error only when no lookup is installed. An installed lookup raises its own
    // for a bad index, so callers just return on null and must not raise a second one.
    if (g_listServices.list_from_index == nullptr) {
        VM_ThrowError("Data structure with index does not exist.");
        return nullptr;
    }
    return g_listServices.list_from_index(index);
}

// Appends the ids of the found instances to the ds_list, nearest to (ox, oy) first when ordered.
void DsList_AddInstances(const FoundInstances& found, void* list, float ox, float oy, bool ordered)
{
    // Without an append member nothing is stored, yet list_form still reports the count.
    if (found.empty() || g_listServices.list_add_real == nullptr) return;
    if (!ordered) {
        // Unordered ids keep the order in which the search found them.
        for (CInstance* i : found) g_listServices.list_add_real(list, double(i->id));
        return;
    }
    struct Entry {
        int32_t id;
        float distance;
    };
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (CInstance* i : found) {
        const float dx = i->x - ox;
        const float dy = i->y - oy;
        // The squared distance sorts the same way as the distance, so no root is taken: offsets
        // (3, 4) give 25 and sort after (2, 2) with 8. It is measured to the instance's position,
        // not to its box.
        entries.push_back({i->id, dy * dy + dx * dx});
    }
    // The sort is not stable, so instances at equal distances may come out in any order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
    for (const Entry& e : entries) g_listServices.list_add_real(list, double(e.id));
}

// A search run as a list form: arguments `listArg` and `listArg + 1` are the ds_list and the
// ordered flag; the count found is the result.
template <typename Search>
void list_form(RValue& result, RValue* args, int listArg, float ox, float oy, Search search)
{
    // The list is looked up before the search runs, so a missing list costs no search and leaves
    // the result untouched.
    void* list = find_list(Arg_AsInt32(args, listArg));
    if (list == nullptr) return;
    const bool ordered = Arg_AsBool(args, listArg + 1);
    FoundInstances found;
    // The search's own return value is dropped here; only what it put into the vector counts.
    search(&found);
    DsList_AddInstances(found, list, ox, oy, ordered);
    // The result counts this search's matches, not the list's length: 3 matches added to a list of
    // 2 return 3 and leave 5 entries.
    result = RValue_MakeReal(double(found.size()));
}

// The shape searches share one argument layout: coordinates, obj, prec, notme.
struct ShapeArgs {
    // Two opposite corners for a rectangle or ellipse, the two ends for a line, the enclosing box
    // for a circle, and the same point twice for a point.
    float x1, y1, x2, y2;
    int32_t obj;
    bool precise, notme;
};

ShapeArgs rect_args(CInstance* self, CInstance* other, RValue* args)
{
    // A braced initialiser is evaluated left to right, so the arguments are converted in index
    // order. Corners are kept as given and are not sorted here.
    return {Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), Arg_AsFloat(args, 2), Arg_AsFloat(args, 3),
            resolve_target(Arg_AsInt32(args, 4), self, other), Arg_AsBool(args, 5), Arg_AsBool(args, 6)};
}

ShapeArgs point_args(CInstance* self, CInstance* other, RValue* args)
{
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    return {x, y, x, y, resolve_target(Arg_AsInt32(args, 2), self, other), Arg_AsBool(args, 3), Arg_AsBool(args, 4)};
}

// Turns centre and radius into the enclosing box, so that a circle can run through the ellipse
// search: centre (10, 20) with radius 5 becomes (5, 15) to (15, 25).
ShapeArgs circle_args(CInstance* self, CInstance* other, RValue* args)
{
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    const float r = Arg_AsFloat(args, 2);
    return {x - r, y - r, x + r, y + r, resolve_target(Arg_AsInt32(args, 3), self, other), Arg_AsBool(args, 4),
            Arg_AsBool(args, 5)};
}

using ShapeSearch = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool, FoundInstances*);

// Gives Collision_Point the signature of ShapeSearch, so points share the helpers of the other
// shapes. The second corner is ignored, since point_args made it equal to the first.
CInstance* point_search(CInstance* self, float x, float y, float, float, int32_t obj, bool precise, bool notme,
                        FoundInstances* found)
{
    return Collision_Point(self, x, y, obj, precise, notme, found);
}

CInstance* run_shape(ShapeSearch search, CInstance* self, const ShapeArgs& a, FoundInstances* found)
{
    return search(self, a.x1, a.y1, a.x2, a.y2, a.obj, a.precise, a.notme, found);
}

// A single-result form.
void shape_form(RValue& result, CInstance* self, const ShapeArgs& a, ShapeSearch search)
{
    result = RValue_MakeReal(kNoone);
    set_id(result, run_shape(search, self, a, nullptr));
}

// A list form; the ds_list and ordered flag follow the shape arguments.
void shape_list_form(RValue& result, CInstance* self, RValue* args, const ShapeArgs& a, int listArg, float ox,
                     float oy, ShapeSearch search)
{
    // Capturing by reference is sound because list_form runs the search before it returns.
    list_form(result, args, listArg, ox, oy, [&](FoundInstances* found) { run_shape(search, self, a, found); });
}

// The list form of a box shape (rectangle, ellipse): nearest to the box's centre first.
void box_list_form(RValue& result, CInstance* self, CInstance* other, RValue* args, ShapeSearch search)
{
    const ShapeArgs a = rect_args(self, other, args);
    // The seven shape arguments take indexes 0 to 6, so the ds_list is at 7 and the ordered flag
    // at 8.
    shape_list_form(result, self, args, a, 7, (a.x1 + a.x2) * 0.5f, (a.y1 + a.y2) * 0.5f, search);
}

// The distance of self's box from another instance's box (whole pixels, truncated gaps).
double box_gap(CInstance* self, CInstance* other)
{
    // Drops the fraction towards zero, so a gap of -2.75 counts as -2. A NaN or a gap outside the
    // 32-bit range fails the test and counts as 0, which keeps the integer cast defined.
    auto gap = [](float from, float to) -> int64_t {
        const double t = std::trunc(double(to) - double(from));
        return t > -2147483648.0 && t < 2147483648.0 ? int64_t(t) : 0;
    };
    // An axis on which the boxes overlap or just touch keeps 0, so boxes that meet on both axes
    // are at distance 0.
    int64_t gx = 0;
    int64_t gy = 0;
    if (self->bbox_left > other->bbox_right) gx = gap(self->bbox_left, other->bbox_right);
    else if (self->bbox_right < other->bbox_left) gx = gap(self->bbox_right, other->bbox_left);
    if (self->bbox_top > other->bbox_bottom) gy = gap(self->bbox_top, other->bbox_bottom);
    else if (self->bbox_bottom < other->bbox_top) gy = gap(self->bbox_bottom, other->bbox_top);
    // Summed in 64 bits: gaps of more than 46340 pixels would overflow a 32-bit sum.
    return std::sqrt(double(float(gx * gx + gy * gy)));
}

// The distance builtins read the bbox fields directly, so they must call this first or they may
// measure from a box that is out of date.
void bring_box_up_to_date(CInstance* instance)
{
    if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) instance->Compute_BoundingBox(true);
}

}  // namespace

namespace world {
CollisionListServices& collision_list_services() { return g_listServices; }

void* ds_list_from_index(int32_t index) { return DsList_FromIndex(index); }

void ds_list_add_real(void* list, double value)
{
    const RValue v = RValue_MakeReal(value);
    // The cast is unchecked: `list` must be a pointer obtained from ds_list_from_index.
    static_cast<CDS_List*>(list)->Add(&v);
}
}  // namespace world

// ---- searches ----

void Fcollision_point(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    shape_form(result, self, point_args(self, other, args), point_search);
}

void Fcollision_point_list(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const ShapeArgs a = point_args(self, other, args);
    // A point has only five shape arguments, so the ds_list is at 5 and the ordered flag at 6.
    // Distances are taken from the point itself.
    shape_list_form(result, self, args, a, 5, a.x1, a.y1, point_search);
}

void Fcollision_rectangle(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    shape_form(result, self, rect_args(self, other, args), Collision_Rectangle);
}

void Fcollision_rectangle_list(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    box_list_form(result, self, other, args, Collision_Rectangle);
}

void Fcollision_circle(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    shape_form(result, self, circle_args(self, other, args), Collision_Ellipse);
}

void Fcollision_circle_list(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const ShapeArgs a = circle_args(self, other, args);
    // The centre is read from the arguments again instead of being averaged from the box, which
    // avoids the rounding of x - r and x + r.
    shape_list_form(result, self, args, a, 6, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), Collision_Ellipse);
}

void Fcollision_ellipse(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    shape_form(result, self, rect_args(self, other, args), Collision_Ellipse);
}

void Fcollision_ellipse_list(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    box_list_form(result, self, other, args, Collision_Ellipse);
}

void Fcollision_line(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    shape_form(result, self, rect_args(self, other, args), Collision_Line);
}

void Fcollision_line_list(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const ShapeArgs a = rect_args(self, other, args);
    // Ordering runs from the segment's first end, not from its middle as with the box shapes.
    shape_list_form(result, self, args, a, 7, a.x1, a.y1, Collision_Line);
}

void Finstance_position(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeReal(kNoone);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    // Self only serves to resolve the target; the search is not told which instance is asking.
    set_id(result, Instance_Position(x, y, resolve_target(Arg_AsInt32(args, 2), self, other), nullptr));
}

void Finstance_position_list(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    const int32_t obj = resolve_target(Arg_AsInt32(args, 2), self, other);
    list_form(result, args, 3, x, y, [&](FoundInstances* found) { Instance_Position(x, y, obj, found); });
}

void Finstance_place(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeReal(kNoone);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    set_id(result, Instance_Place(self, x, y, resolve_target(Arg_AsInt32(args, 2), self, other), nullptr));
}

void Finstance_place_list(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    const int32_t obj = resolve_target(Arg_AsInt32(args, 2), self, other);
    // Ordered results are nearest to the position asked about, not to where self stands now.
    list_form(result, args, 3, x, y, [&](FoundInstances* found) { Instance_Place(self, x, y, obj, found); });
}

void Finstance_nearest(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeReal(kNoone);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    set_id(result, Instance_FindNearest(x, y, resolve_target(Arg_AsInt32(args, 2), self, other)));
}

void Finstance_furthest(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeReal(kNoone);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    set_id(result, Instance_FindFurthest(x, y, resolve_target(Arg_AsInt32(args, 2), self, other)));
}

// ---- placement and position ----

void Fplace_free(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    result = RValue_MakeReal(Instance_PlaceFree(self, x, y) ? 1.0 : 0.0);
}

void Fplace_empty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    result = RValue_MakeReal(0.0);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    // With any argument count other than three the target is -3, which stands for all instances.
    const int32_t obj = argc == 3 ? resolve_target(Arg_AsInt32(args, 2), self, other) : -3;
    result = RValue_MakeReal(Instance_PlaceEmpty(self, x, y, obj) ? 1.0 : 0.0);
}

void Fplace_meeting(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    int32_t obj = Arg_AsInt32(args, 2);
    obj = resolve_target(obj, self, other);
    // Noone can never be met, so the answer stays 0 without a search. The check follows
    // resolve_target, and the call below takes obj before the coordinates, unlike Instance_Place.
    if (obj == -4) return;
    result = RValue_MakeReal(Instance_PlaceMeeting(self, obj, x, y) ? 1.0 : 0.0);
}

void Fplace_snapped(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    const double hsnap = Arg_AsReal(args, 0);
    const double vsnap = Arg_AsReal(args, 1);
    if (!Object_IsInstance(self)) return;
    auto snapped = [](double v, double snap) {
        // A snap of zero, a negative one or NaN puts no demand on that axis. The negated
        // comparison is what catches NaN.
        if (!(snap > 0.0)) return true;
        // Compares with the nearest multiple, above or below: with snap 16, 33 is 1 away from 32
        // and fails, while 31.9995 is 0.0005 away and passes.
        return std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001;
    };
    result = RValue_MakeReal(snapped(self->x, hsnap) && snapped(self->y, vsnap) ? 1.0 : 0.0);
}

void Fposition_empty(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    // The answer is inverted: meeting any instance (-3) means the position is not empty.
    result = RValue_MakeReal(Instance_PositionMeeting(x, y, -3) ? 0.0 : 1.0);
}

namespace {

// Only collects the entries the tree search reports; the real tests wait until that search is
// over.
bool gather(CInstance* c, void* context)
{
    static_cast<FoundInstances*>(context)->push_back(c);
    return true;
}

// Targets from 100000 up are instance ids and must match exactly. Smaller ones are object indexes,
// matched by the instance's own object or one of its ancestors, and -3 matches everything.
bool matches(const CInstance* c, int32_t obj)
{
    if (obj >= 100000) return c->id == obj;
    return obj == -3 || c->object_index == obj || (c->object != nullptr && Object_IsDescendantOf(c->object, obj));
}

}  // namespace

void Fposition_meeting(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    result = RValue_MakeBool(false);
    const float x = Arg_AsFloat(args, 0);
    const float y = Arg_AsFloat(args, 1);
    const int32_t obj = resolve_target(Arg_AsInt32(args, 2), self, other);
    // The preparation decides the route: no possible match leaves the result false, the list route
    // hands over to Instance_PositionMeeting, and the tree route searches here.
    switch (InstanceTree_PrepareQuery(obj)) {
    case TreeQuery::kNothing:
        return;
    case TreeQuery::kLists:
        result = RValue_MakeBool(Instance_PositionMeeting(x, y, obj));
        return;
    case TreeQuery::kTree: {
        // Must come before the search, which would otherwise look up moved instances by their old
        // boxes.
        InstanceTree_UpdateMoved();
        // Compatibility boxes are whole pixels, so the lookup point is truncated towards zero:
        // 10.7 becomes 10 and -3.5 becomes -3. The final test below still gets the original x and
        // y.
        const float qx = CollisionCompatMode() ? std::trunc(x) : x;
        const float qy = CollisionCompatMode() ? std::trunc(y) : y;
        const InstanceRTree::Rect box{{qx, qy}, {qx, qy}};
        // Candidates are tested after the search: a test may recompute a box and move its entry.
        FoundInstances candidates;
        int32_t count = 0;
        // The call needs `count`, but nothing reads it afterwards; the candidates vector is what
        // is used.
        world::instance_tree().Search(box, count, gather, &candidates);
        bool met = false;
        for (CInstance* c : candidates) {
            // The tree is searched by position alone, so the target and the live state are checked
            // for each candidate here, before the costlier mask test.
            if (c->IsDestroyedOrDeactivated() || !matches(c, obj)) continue;
            if (c->Collision_Point(x, y, true)) {
                met = true;
                break;
            }
        }
        result = RValue_MakeBool(met);
        return;
    }
    }
}

// ---- distances ----

void Fdistance_to_point(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(0.0);
    const double x = Arg_AsReal(args, 0);
    const double y = Arg_AsReal(args, 1);
    if (!Object_IsInstance(self)) return;
    bring_box_up_to_date(self);
    // A point inside the box or on its edge keeps 0 on both axes. With the right edge at 20 and
    // the top at 10, the point (23, 6) gives 3 and -4, so the distance is 5. Unlike box_gap,
    // fractions are kept.
    double dx = 0.0;
    double dy = 0.0;
    if (x < self->bbox_left) dx = x - self->bbox_left;
    else if (x > self->bbox_right) dx = x - self->bbox_right;
    if (y < self->bbox_top) dy = y - self->bbox_top;
    else if (y > self->bbox_bottom) dy = y - self->bbox_bottom;
    result = RValue_MakeReal(std::sqrt(dx * dx + dy * dy));
}

void Fdistance_to_object(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    // This value also stands when self is not an instance or no room is current.
    result = RValue_MakeReal(kFar);
    const int32_t obj = Arg_AsInt32(args, 0);
    if (!Object_IsInstance(self) || !world::room_is_current()) return;
    double best = kFar;
    InstanceIterator it;
    // The iterator receives self and other along with the raw target, so resolve_target is not
    // used here.
    InstanceIterator_Init(&it, obj, self, other);
    for (QXObjectBase* o = InstanceIterator_Get(&it); o != nullptr; o = InstanceIterator_Get(&it)) {
        // Steps on before any test, so that each `continue` below moves to the next instance
        // instead of fetching the same one again.
        InstanceIterator_Next(&it);
        if (!Object_IsInstance(o)) continue;
        auto* c = static_cast<CInstance*>(o);
        // Self is skipped because its distance to its own box is 0 and would always win.
        if (c->IsDestroyedOrDeactivated() || c == self) continue;
        bring_box_up_to_date(self);
        bring_box_up_to_date(c);
        const double d = box_gap(self, c);
        if (d < best) best = d;
    }
    result = RValue_MakeReal(best);
}

// ---- bounce ----

void Fmove_bounce_solid(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The result is left untouched. The last argument is all that separates this form from
    // Fmove_bounce_all, which passes true.
    Instance_MoveBounce(self, Arg_AsBool(args, 0), false);
}

void Fmove_bounce_all(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Instance_MoveBounce(self, Arg_AsBool(args, 0), true);
}
