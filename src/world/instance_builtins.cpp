// Instance queries, activation and the world-only game members of the game family of builtins.
#include "world/instance_builtins.h"

#include <vector>

#include "platform/prefetch.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/scheduler.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/object_definition.h"
#include "world/object_table.h"
#include "world/room_table.h"

namespace {

// Finstance_find and Finstance_id_get store this before they look at anything, so each of their
// early returns leaves noone as the result.
constexpr double kNoone = -4.0;
constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
// Targets from here up are taken as instance ids, lower non-negative ones as object indices:
// 100003 goes to Instance_FindById, 7 to the instances of object 7.
constexpr int32_t kFirstInstanceId = 100000;

// Null counts as not live, so a failed Instance_FindById can be passed straight in.
bool live(const CInstance* instance) { return instance != nullptr && !instance->IsDestroyedOrDeactivated(); }

// Calls fn(instance, state) for every instance that the target names, in iteration order; the
// iterator steps past an instance before fn sees it, so fn may change its lists. fn returns false
// to stop.
template <typename Fn>
void each_of_target(int32_t target, CInstance* self, CInstance* other, Fn fn)
{
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    while (QXObjectBase* object = InstanceIterator_Get(&it)) {
        // Read before the iterator moves on, since Instance_Count needs the state under which this
        // very instance was found.
        const int32_t state = it.state;
        InstanceIterator_Next(&it);
        // An object that is not an instance is passed over without ending the walk; only fn
        // returning false ends it.
        if (Object_IsInstance(object) && !fn(static_cast<CInstance*>(object), state)) return;
    }
}

// The live instances that the target names, gathered before anything acts on them.
std::vector<CInstance*> live_of_target(int32_t target, CInstance* self, CInstance* other)
{
    std::vector<CInstance*> found;
    each_of_target(target, self, other, [&](CInstance* instance, int32_t) {
        if (live(instance)) found.push_back(instance);
        return true;
    });
    return found;
}

void put(RValue& result, double v) { result = RValue_MakeReal(v); }

InstanceArray g_activeArray;
InstanceArray g_deactivatedArray;

void append(InstanceArray& array, CInstance* instance)
{
    // The capacity doubles when full: the first append allocates 32 places, the 33rd 64, the 65th
    // 128. Growing frees the old block, so an items pointer taken before an append may no longer
    // be valid after it.
    if (array.count == array.capacity) {
        const int32_t capacity = array.capacity == 0 ? 32 : array.capacity * 2;
        auto* items = new CInstance*[size_t(capacity)];
        for (int32_t i = 0; i < array.count; ++i) items[i] = array.items[i];
        delete[] array.items;
        array.items = items;
        array.capacity = capacity;
    }
    array.items[array.count++] = instance;
}

// The activation region: x1, y1 top-left; x2, y2 bottom-right.
struct Region {
    // Selects which side the builtin acts on: true for instances that touch the region, false for
    // those wholly outside it.
    bool inside;
    float x1, y1, x2, y2;
};
// Shared by both region builtins. set_region has to run before box_outside or point_outside, which
// read the corners from here.
Region g_region{};

void set_region(RValue* args, bool inside)
{
    const float left = Arg_AsFloat(args, 0);
    const float top = Arg_AsFloat(args, 1);
    // Arguments 2 and 3 are a width and a height, turned into the far corner here: 10, 20, 100, 50
    // gives x2 = 110 and y2 = 70.
    g_region = Region{inside, left, top, left + Arg_AsFloat(args, 2), top + Arg_AsFloat(args, 3)};
}

bool box_outside(CInstance* instance)
{
    // A box marked dirty is recomputed first, otherwise the test would use the box from before the
    // last change. This is why the instance is not const here.
    if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) instance->Compute_BoundingBox(true);
    // The comparisons are strict, so a box that overlaps partly or only touches an edge is not
    // outside: with x1 = 10, a bbox_right of 10 still counts as touching the region.
    return instance->bbox_top > g_region.y2 || g_region.y1 > instance->bbox_bottom || instance->bbox_left > g_region.x2 ||
           g_region.x1 > instance->bbox_right;
}

bool point_outside(const CInstance* instance)
{
    // Edges belong to the region here too, as in box_outside: with x2 = 110, a point at x = 110 is
    // not outside.
    return instance->y > g_region.y2 || g_region.y1 > instance->y || instance->x > g_region.x2 || instance->x < g_region.x1;
}

bool sprite_exists(int32_t sprite)
{
    // The service may be unset. No sprite then exists, and Finstance_activate_region judges every
    // instance by its position.
    const auto fn = world::instance_services().sprite_exists;
    return fn != nullptr && fn(sprite);
}

// Calls `fn` on each instance of the room list in list order, from the list's array, fetching
// instances a few places ahead (the list is in depth order, random in memory). `fn` must not
// change the list.
template <typename Fn>
void each_listed(RoomInstanceList& list, Fn fn)
{
    const std::vector<CInstance*>& order = list.Ordered();
    constexpr size_t kAhead = 8;
    for (size_t k = 0; k < order.size(); ++k) {
        // The bound keeps the look-ahead within the array: with 20 entries the last prefetch
        // happens at k = 11, for entry 19.
        if (k + kAhead < order.size()) platform::prefetch_line(&order[k + kAhead]->object);
        fn(order[k]);
    }
}

// Calls `fn` on each instance that Instance_ListActive (`active`) or Instance_ListDeactivated
// would list, in the listing's order, without making the listing: one pass over the instances
// instead of two, which with many instances (random in memory) is a memory access per instance
// saved. `fn` may change the flags of the instance it is given, not the room lists. The stale flag
// of the listing is cleared, as making it would.
template <typename Fn>
void each_would_list(bool active, Fn fn)
{
    const world::RunningRoomView& room = world::running_room();
    if (room.active == nullptr) return;
    (active ? ActiveListStale : DeactivatedListStale) = false;
    auto wanted = [active](const CInstance* i) {
        return active ? live(i)
                      : (i->instanceFlags & (INSTANCE_DEACTIVATED | INSTANCE_DESTROYED)) == INSTANCE_DEACTIVATED;
    };
    // Both listings take the active list and then the deactivated list, the one of the other kind
    // only while activations are pending (decided before `fn` changes anything).
    const bool pending = ActivationChangeList.count > 0;
    // With nothing pending, an active walk gets {room.active, null} and a deactivated walk {null,
    // room.deactivated}; with changes pending both get both lists. Null entries are skipped below,
    // which also covers a room without a deactivated list.
    RoomInstanceList* lists[2] = {active || pending ? room.active : nullptr,
                                  !active || pending ? room.deactivated : nullptr};
    for (RoomInstanceList* list : lists) {
        if (list == nullptr) continue;
        const std::vector<CInstance*>& order = list->Ordered();
        constexpr size_t kAhead = 32;
        for (size_t k = 0; k < order.size(); ++k) {
            if (k + kAhead < order.size()) platform::prefetch_line(&order[k + kAhead]->object);
            if (wanted(order[k])) fn(order[k]);
        }
    }
}

// Activates a deactivated, not destroyed instance through the activation-change list.
void activate_listed(CInstance* instance)
{
    // Filters out destroyed and already active instances, so neither enters the change list. The &
    // binds tighter than the ||, so the first test needs no brackets.
    if (instance->instanceFlags & INSTANCE_DESTROYED || !(instance->instanceFlags & INSTANCE_DEACTIVATED)) return;
    // The instance stays on the deactivated room list with its flag cleared. This entry makes the
    // change count positive, and that is what makes Instance_ListActive search the deactivated
    // list and find it.
    InstanceArray_AddUnique(&ActivationChangeList, instance);
    instance->SetDeactivated(false);
}

}  // namespace

// ---- instance arrays ----

const InstanceArray& Instance_ListActive()
{
    // Cleared before the room check, so that without a room the caller gets an empty array and not
    // the previous listing.
    g_activeArray.Clear();
    const world::RunningRoomView& room = world::running_room();
    if (room.active == nullptr) return g_activeArray;
    each_listed(*room.active, [](CInstance* i) {
        if (live(i)) append(g_activeArray, i);
    });
    if (ActivationChangeList.count > 0 && room.deactivated != nullptr)
        each_listed(*room.deactivated, [](CInstance* i) {
            if (live(i)) append(g_activeArray, i);
        });
    ActiveListStale = false;
    return g_activeArray;
}

// The mirror of Instance_ListActive, with its own array, so the two listings can be held at the
// same time. An instance that is both deactivated and destroyed appears in neither.
const InstanceArray& Instance_ListDeactivated()
{
    g_deactivatedArray.Clear();
    const world::RunningRoomView& room = world::running_room();
    if (room.active == nullptr) return g_deactivatedArray;
    auto deactivated = [](const CInstance* i) {
        return (i->instanceFlags & (INSTANCE_DEACTIVATED | INSTANCE_DESTROYED)) == INSTANCE_DEACTIVATED;
    };
    if (ActivationChangeList.count > 0)
        each_listed(*room.active, [&](CInstance* i) {
            if (deactivated(i)) append(g_deactivatedArray, i);
        });
    if (room.deactivated != nullptr)
        each_listed(*room.deactivated, [&](CInstance* i) {
            if (deactivated(i)) append(g_deactivatedArray, i);
        });
    DeactivatedListStale = false;
    return g_deactivatedArray;
}

// ---- counting ----

int32_t Instance_Count(int32_t target)
{
    if (!world::room_is_current()) return 0;
    // This rebuilds the shared active array, so a caller still holding a reference from
    // Instance_ListActive sees it refilled.
    if (target == kTargetAll) return Instance_ListActive().count;
    if (target >= kFirstInstanceId) return live(Instance_FindById(target)) ? 1 : 0;
    // Self, other and noone end here with 0. Instance_CountDirect answers -1 and -2 before
    // calling, because only it has the two instances.
    if (target < 0) return 0;
    int32_t count = 0;
    // Only object indices reach this walk, so no self or other is needed. An instance flagged as
    // changed is left out under state 0 but counted under any other state, which keeps it from
    // counting for its old object.
    each_of_target(target, nullptr, nullptr, [&](CInstance* instance, int32_t state) {
        // The object's own list still holds instances changing into another object this step.
        const bool changing = state == 0 && (instance->instanceFlags & INSTANCE_OBJECT_CHANGED) != 0;
        if (live(instance) && !changing) ++count;
        return true;
    });
    return count;
}

// Stops at the first live instance, since fn returns false once found is true. Instances that are
// not live leave found false and the walk goes on.
bool Instance_ExistsDirect(CInstance* self, CInstance* other, int32_t target)
{
    if (!world::room_is_current()) return false;
    bool found = false;
    each_of_target(target, self, other, [&](CInstance* instance, int32_t) {
        found = live(instance);
        return !found;
    });
    return found;
}

// Self and other are answered from the pointers alone, without a room check, and a null one gives
// 0.
int32_t Instance_CountDirect(CInstance* self, CInstance* other, int32_t target)
{
    if (target == kTargetSelf) return live(self) ? 1 : 0;
    if (target == kTargetOther) return live(other) ? 1 : 0;
    return Instance_Count(target);
}

// ---- activation ----

void Instance_ActivateTarget(CInstance* self, CInstance* other, int32_t target)
{
    if (target == kTargetSelf || target == kTargetOther) {
        CInstance* instance = target == kTargetSelf ? self : other;
        if (instance != nullptr && (instance->instanceFlags & INSTANCE_DESTROYED) == 0) instance->Activate();
        return;
    }
    if (target >= kFirstInstanceId) {
        CInstance* instance = Instance_FindById(target);
        if (instance != nullptr && (instance->instanceFlags & INSTANCE_DESTROYED) == 0 &&
            (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0)
            instance->Activate();
        return;
    }
    // Of the negative targets only -3 goes on; noone, for example, activates nothing.
    if (target != kTargetAll && target < 0) return;
    const InstanceArray& deactivated = Instance_ListDeactivated();
    // Copied because the array belongs to the listing: another Instance_ListDeactivated call made
    // while instances are being activated would refill it under the loop.
    std::vector<CInstance*> chosen(deactivated.items, deactivated.items + deactivated.count);
    // Target 7 picks instances whose object_index is 7 and those whose object descends from object
    // 7; -3 picks the whole copy.
    for (CInstance* instance : chosen)
        if (target == kTargetAll || instance->object_index == target || Object_IsDescendantOf(instance->object, target))
            instance->Activate();
}

void Finstance_deactivate_all(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    const bool notme = Arg_AsBool(args, 0);
    // Self is not spared in this pass. It is deactivated with the others and activated again below
    // when notme is set, unless it has been destroyed.
    each_would_list(true, [](CInstance* instance) { instance->Deactivate(); });
    if (notme && Object_IsInstance(self) && (self->instanceFlags & INSTANCE_DESTROYED) == 0) self->Activate();
}

void Finstance_deactivate_object(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    for (CInstance* instance : live_of_target(Arg_AsInt32(args, 0), self, other)) instance->Deactivate();
}

void Finstance_deactivate_region(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    set_region(args, Arg_AsBool(args, 4));
    const bool notme = Arg_AsBool(args, 5);
    const InstanceArray& active = Instance_ListActive();
    std::vector<CInstance*> chosen(active.items, active.items + active.count);
    // The region test works as an exclusive or. For a box touching the region, box_outside is
    // false: with inside true, false != true deactivates it; with inside false, it stays. The live
    // test is repeated because the copy does not follow flags changed earlier in the loop.
    for (CInstance* instance : chosen)
        if (live(instance) && box_outside(instance) != g_region.inside) instance->Deactivate();
    // Self may have been caught by the region as well, so it is brought back only if it really is
    // deactivated now.
    if (notme && Object_IsInstance(self) && (self->instanceFlags & INSTANCE_DESTROYED) == 0 &&
        (self->instanceFlags & INSTANCE_DEACTIVATED) != 0)
        self->Activate();
}

void Finstance_activate_all(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // No copy is needed here, unlike in the region form: activate_listed changes flags and the
    // change list but leaves the room lists being walked alone.
    each_would_list(false, activate_listed);
}

void Finstance_activate_object(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    Instance_ActivateTarget(self, other, Arg_AsInt32(args, 0));
}

void Finstance_activate_region(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_region(args, Arg_AsBool(args, 4));
    const InstanceArray& deactivated = Instance_ListDeactivated();
    std::vector<CInstance*> chosen(deactivated.items, deactivated.items + deactivated.count);
    for (CInstance* instance : chosen) {
        // Without a sprite or mask an instance has no box: its position decides.
        const bool boxed = sprite_exists(instance->sprite_index) || sprite_exists(instance->mask_index);
        const bool outside = boxed ? box_outside(instance) : point_outside(instance);
        // Same exclusive or as in Finstance_deactivate_region: with inside true, an instance
        // touching the region has outside false and is activated. The flags are read again since
        // the copy was taken before the loop began.
        if (outside != g_region.inside && (instance->instanceFlags & INSTANCE_DESTROYED) == 0 &&
            (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0)
            instance->Activate();
    }
}

// ---- queries ----

void Finstance_find(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    put(result, kNoone);
    const int32_t target = Arg_AsInt32(args, 0);
    const int32_t n = Arg_AsInt32(args, 1);
    if (n < 0 || !world::room_is_current()) return;
    int32_t seen = 0;
    each_of_target(target, self, other, [&](CInstance* instance, int32_t) {
        if (!live(instance)) return true;
        // Only live instances advance the count, and n starts at 0: for n = 2 the first two see 0
        // and 1 and are passed over, the third sees 2 and is the result.
        if (seen++ < n) return true;
        put(result, instance->id);
        return false;
    });
}

void Finstance_exists(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    put(result, 0.0);
    const int32_t target = Arg_AsInt32(args, 0);
    put(result, Instance_ExistsDirect(self, other, target) ? 1.0 : 0.0);
}

void Finstance_number(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    put(result, 0.0);
    const int32_t target = Arg_AsInt32(args, 0);
    put(result, Instance_CountDirect(self, other, target));
}

// Counts along the links of the room's active list without testing flags, so its numbering can
// differ from that of Finstance_find with -3. Index 0 is the head, and a high index costs that
// many steps.
void Finstance_id_get(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    put(result, kNoone);
    const int32_t n = Arg_AsInt32(args, 0);
    const RoomInstanceList* list = world::running_room().active;
    if (list == nullptr || n < 0 || n >= list->count) return;
    CInstance* instance = list->head;
    // The null test ends the walk if the links run out before n steps, which leaves noone as the
    // result.
    for (int32_t i = 0; i < n && instance != nullptr; ++i) instance = instance->roomNext;
    if (instance != nullptr) put(result, instance->id);
}

// ---- rooms and the game ----

void Froom_next(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    put(result, -1.0);
    const int32_t room = Arg_AsInt32(args, 0);
    // The last room has no successor, so it keeps the -1 set above, as does an index that names no
    // room.
    if (!Room_Exists(room) || room == Room_GetLast()) return;
    put(result, Room_GetNextInOrder(room));
}

void Froom_previous(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    put(result, -1.0);
    const int32_t room = Arg_AsInt32(args, 0);
    // The same rule at the other end: the first room in the order gives -1.
    if (!Room_Exists(room) || room == Room_GetFirst()) return;
    put(result, Room_GetPreviousInOrder(room));
}

void Ftransition_define(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { put(result, -1.0); }
void Ftransition_exists(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { put(result, -1.0); }

namespace world {
// The cast comes before the multiplication: 3000000 ms gives 3000000000, which is above the 32-bit
// limit of 2147483647. A negative time stays negative.
int64_t sleep_microseconds(int32_t milliseconds) { return int64_t(milliseconds) * 1000; }
}  // namespace world

void Fsleep(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Clock_SleepMicroseconds(world::sleep_microseconds(Arg_AsInt32(args, 0)), false);
}

void Fscheduler_resolution_set(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Scheduler_SetResolution(Arg_AsInt32(args, 0));
}

void Fscheduler_resolution_get(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    put(result, Scheduler_GetResolution());
}
