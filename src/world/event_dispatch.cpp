// Event dispatch.
//
// Invariant: the nesting depth counts the PerformEvent calls that are running, and the event
// context (type, number, object) and the current self hold the innermost running event's
// values. Both are saved on entry and restored by a scope guard on every way out, so a script
// exception that game code catches further up leaves them as they were before the event. (Left
// changed, 32 such exceptions would make every later event fail with the recursion error.)
#include "world/event_dispatch.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "data/game_header.h"
#include "runtime/clock.h"
#include "runtime/code.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/script.h"
#include "sequences/timeline.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/object_table.h"
#include "world/room.h"

int64_t EventPassCounter = 0;
int32_t PendingRoomCode = runtime::kPendingRoomNone;

namespace {

int32_t g_depth = 0;
CInstance* g_currentSelf = nullptr;

// Releases a dropped result (a string, array or struct an event or script returned) when the
// call ends, also when it raises.
struct ResultRelease {
    RValue* value;
    ~ResultRelease()
    {
        if (RValue_OwnsRef(*value)) RValue_Release(value);
    }
};

// A moment that names a script runs it with no arguments; its result is dropped.
void run_moment_script(int32_t script, CInstance* self, CInstance* other)
{
    RValue result = RValue_MakeUndefined();
    const ResultRelease release{&result};
    Script_RunByIndex(script, self, other, 0, &result, nullptr);
}

// argument_relative: only the drag-and-drop actions of old games set it; events clear it for
// their run and put it back after.
bool g_argumentRelative = false;

world::EventDispatchServices make_default_services()
{
    world::EventDispatchServices s;
    s.argument_relative = &g_argumentRelative;
    s.timeline_moment = TimeLine_MomentEntry;
    s.run_script = run_moment_script;
    return s;
}

world::EventDispatchServices g_services = make_default_services();

// Restores the nesting depth, the event context and the current self when the event ends, by
// return or by exception.
class EventScope {
public:
    EventScope(CInstance* self, int32_t type, int32_t number, int32_t object)
        : context_(runtime::error_event_context()),
          type_(context_.eventType),
          number_(context_.eventNumber),
          object_(context_.objectIndex),
          self_(g_currentSelf)
    {
        context_.eventNumber = number;
        context_.objectIndex = object;
        context_.eventType = type;
        g_currentSelf = self;
    }
    ~EventScope()
    {
        context_.eventType = type_;
        context_.eventNumber = number_;
        context_.objectIndex = object_;
        g_currentSelf = self_;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    runtime::ErrorEventContext& context_;
    int32_t type_;
    int32_t number_;
    int32_t object_;
    CInstance* self_;
};

class DepthGuard {
public:
    DepthGuard() { ++g_depth; }
    ~DepthGuard() { --g_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

bool runs_during_room_change(int32_t type)
{
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER ||
           type == EVENT_PRECREATE;
}

// Steps 4 to 8 of PerformEvent: find the entry, count the nesting, run it under the saved state.
void run_event(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subEvent)
{
    EventCode* entry = Object_FindEvent(Object_FindByIndex(objectIndex), type, subEvent);
    if (entry == nullptr) return;
    DepthGuard depth;
    if (g_depth > EVENT_MAX_NESTING) {
        VM_ThrowError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    EventScope scope(self, type, subEvent, entry->owner);
    EventCode_Execute(*entry, self, other);
}

// ---- object lists ----

struct ObjectList {
    int32_t capacity = 0;
    int32_t* objects = nullptr;
};
ObjectList g_lists[EVENT_TYPE_COUNT][256];
int32_t g_counts[EVENT_TYPE_COUNT][256];
std::unordered_set<uint64_t> g_collisionPairs;
// Storage that a rebuild replaced while an event ran (object_set_parent, object_event_clear): a
// pass over that list may still be reading the old array, so it is kept until the lists are
// freed. Lists only ever grow, so this is bounded by their largest sizes.
std::vector<int32_t*> g_retiredLists;

void append_object(int32_t type, int32_t sub, int32_t object)
{
    ObjectList& list = g_lists[type][sub];
    int32_t& count = g_counts[type][sub];
    if (count >= list.capacity) {
        auto* grown = static_cast<int32_t*>(QX_ALLOC(sizeof(int32_t) * size_t(count + 5), false));
        if (list.objects != nullptr) {
            std::memcpy(grown, list.objects, sizeof(int32_t) * size_t(count));
            if (g_depth > 0) g_retiredLists.push_back(list.objects);
            else QX_FREE(list.objects);
        }
        list.objects = grown;
        list.capacity += 5;
        if (list.capacity < count + 5) list.capacity = count + 5;
    }
    list.objects[count++] = object;
}

uint64_t pair_key(int32_t a, int32_t b)
{
    const int32_t low = a < b ? a : b;
    const int32_t high = a < b ? b : a;
    return (uint64_t(uint32_t(high)) << 32) | uint32_t(low);
}

}  // namespace

// ---- dispatch ----

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subEvent)
{
    if (!world::room_is_current()) return;
    if (type == EVENT_CLEANUP) {
        if (g_VMErrorSeen) return;
    } else if (PendingRoomCode != runtime::kPendingRoomNone) {
        // The room's own flag: game code may set room_persistent while the room runs.
        const Room* room = world::running_room().room;
        const bool persistent = (self != nullptr && (self->instanceFlags & INSTANCE_PERSISTENT) != 0) ||
                                (room != nullptr && room->persistent);
        if (!persistent || !runs_during_room_change(type)) return;
    }
    run_event(self, other, objectIndex, type, subEvent);
}

void PerformEvent_Unchecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subEvent)
{
    run_event(self, other, objectIndex, type, subEvent);
}

void PerformEvent_Safe(CInstance* self, CInstance* other, int32_t type, int32_t subEvent)
{
    if (self == nullptr) return;
    try {
        PerformEvent(self, other, self->object_index, type, subEvent);
    } catch (const QXVNLException& exception) {
        VM_HandleUnhandledException(exception);
    }
}

void PerformEvent_ListedObjects(int32_t type, int32_t subEvent, int64_t pass)
{
    const int32_t count = ObjectLists_Count(type, subEvent);
    const int32_t* objects = ObjectLists_Objects(type, subEvent);
    for (int32_t k = 0; k < count; ++k) {
        ObjectDefinition* object = Object_FindByIndex(objects[k]);
        if (object == nullptr) continue;
        for (InstanceListNode* node = object->instances.first; node != nullptr;) {
            InstanceListNode* next = node->next;
            CInstance* i = node->instance;
            if (i != nullptr && !i->IsDestroyedOrDeactivated() && i->eventStamp <= pass)
                PerformEvent_Safe(i, i, type, subEvent);
            node = next;
        }
    }
}

void PerformEvent_AllInstances(int32_t type, int32_t subEvent)
{
    if (PendingRoomCode != runtime::kPendingRoomNone || !world::room_is_current()) return;
    for (CInstance* i = world::running_room().active->head; i != nullptr;) {
        CInstance* next = i->roomNext;  // the event may take the instance out of the list
        if (!i->IsDestroyedOrDeactivated()) PerformEvent(i, i, i->object_index, type, subEvent);
        i = next;
    }
}

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex)
{
    if (PendingRoomCode != runtime::kPendingRoomNone || g_services.timeline_moment == nullptr) return;
    int32_t time = 0;
    const uintptr_t entry = g_services.timeline_moment(timelineIndex, momentIndex, &time);
    if (entry == 0) return;
    EventScope scope(g_currentSelf, EVENT_TIMELINE, time, timelineIndex);
    if ((entry & 1u) != 0) {
        if (g_services.run_script != nullptr) g_services.run_script(int32_t(entry >> 1), self, other);
    } else {
        EventCode_Execute(*reinterpret_cast<EventCode*>(entry), self, other);
    }
}

bool EventCode_Execute(EventCode& code, CInstance* self, CInstance* other)
{
    bool* relative = g_services.argument_relative;
    const bool savedRelative = relative != nullptr && *relative;
    if (relative != nullptr) *relative = false;
    struct RelativeRestore {
        bool* flag;
        bool value;
        ~RelativeRestore()
        {
            if (flag != nullptr) *flag = value;
        }
    } restore{relative, savedRelative};
    RValue result = RValue_MakeUndefined();
    const ResultRelease release{&result};
    return Code_Execute(self, other, code.code, &result, 0);
}

// ---- object lists and collision pairs ----

void ObjectLists_BuildType(int32_t type, int32_t lastSubEvent)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT) return;
    std::memset(g_counts[type], 0, sizeof g_counts[type]);
    if (lastSubEvent > 255) lastSubEvent = 255;
    const int32_t objectCount = Object_Count();
    for (int32_t s = 0; s <= lastSubEvent; ++s)
        for (int32_t j = 0; j < objectCount; ++j)
            if (Object_HasEvent(Object_FindByIndex(j), type, s)) append_object(type, s, j);
}

void ObjectLists_Build()
{
    ObjectLists_BuildType(EVENT_CREATE, 0);
    ObjectLists_BuildType(EVENT_DESTROY, 0);
    ObjectLists_BuildType(EVENT_ALARM, 12);
    ObjectLists_BuildType(EVENT_STEP, 16);
    std::memset(g_counts[EVENT_COLLISION], 0, sizeof g_counts[EVENT_COLLISION]);
    ObjectLists_BuildType(EVENT_KEYBOARD, 128);
    ObjectLists_BuildType(EVENT_MOUSE, 128);
    ObjectLists_BuildType(EVENT_OTHER, 128);
    ObjectLists_BuildType(EVENT_DRAW, 77);
    ObjectLists_BuildType(EVENT_KEYPRESS, 128);
    ObjectLists_BuildType(EVENT_KEYRELEASE, 128);
    ObjectLists_BuildType(EVENT_GESTURE, 128);
    ObjectLists_BuildType(EVENT_PRECREATE, 0);
    CreateColPairs();
}

void ObjectLists_Free()
{
    for (auto& type : g_lists)
        for (ObjectList& list : type) {
            if (list.capacity > 0 && list.objects != nullptr) QX_FREE(list.objects);
            list = ObjectList{};
        }
    std::memset(g_counts, 0, sizeof g_counts);
    for (int32_t* objects : g_retiredLists) QX_FREE(objects);
    g_retiredLists.clear();
    g_retiredLists.shrink_to_fit();
    g_collisionPairs.clear();
}

int32_t ObjectLists_Count(int32_t type, int32_t subEvent)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || subEvent < 0 || subEvent > 255) return 0;
    return g_counts[type][subEvent];
}

const int32_t* ObjectLists_Objects(int32_t type, int32_t subEvent)
{
    if (ObjectLists_Count(type, subEvent) == 0) return nullptr;
    return g_lists[type][subEvent].objects;
}

void CreateColPairs()
{
    const int64_t start = Clock_GetMicroseconds();
    bool physics = (data::game_header().feature_flags >> 57) & 1u;
    Object_ForEach([&physics](ObjectDefinition* o) { physics = physics || o->usesPhysics; });
    int32_t withCollisions = 0;
    Object_ForEach([&](ObjectDefinition* o) {
        bool any = false;
        o->events.for_each([&](const EventMap::Entry& e) {
            if (EventKey_Type(e.key) != EVENT_COLLISION) return;
            const int32_t c = EventKey_SubEvent(e.key);
            any = true;
            o->flags |= OBJECT_HAS_COLLISION_EVENTS;
            if (ObjectDefinition* other = Object_FindByIndex(c); other != nullptr)
                other->flags |= OBJECT_HAS_COLLISION_EVENTS;
            if (physics) g_collisionPairs.insert(pair_key(c, o->index));
        });
        if (any) ++withCollisions;
    });
    const int64_t elapsed = Clock_GetMicroseconds() - start;
    OutputConsole_Printf(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final size %d\n",
        double(elapsed) / 1e6, static_cast<long long>(elapsed), Object_Count(), withCollisions, 0, 0,
        int32_t(g_collisionPairs.size()));
}

bool CollisionPairs_Contains(int32_t a, int32_t b) { return g_collisionPairs.count(pair_key(a, b)) != 0; }
int32_t CollisionPairs_Count() { return int32_t(g_collisionPairs.size()); }

void CollisionPairs_ForEach(void (*fn)(int32_t a, int32_t b, void* context), void* context)
{
    for (const uint64_t key : g_collisionPairs) fn(int32_t(uint32_t(key)), int32_t(uint32_t(key >> 32)), context);
}

namespace world {

int32_t event_nesting_depth() { return g_depth; }
CInstance* current_event_self() { return g_currentSelf; }
EventDispatchServices& event_dispatch_services() { return g_services; }

}  // namespace world
