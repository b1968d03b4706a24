// Event dispatch: running one event of one instance (PerformEvent and its forms), the limit on
// nesting, the filter that decides which events still run while a room change is pending, the
// current-event state that game code and error reports read, the per-event lists of objects that
// the step passes walk, the set of object pairs with collision events, and the dispatch counter by
// which a pass skips instances created during it.
//
// Current-event state: the type, number and object of the innermost running event live in the
// runtime's ErrorEventContext (runtime/error.h), which error reports read; event_type,
// event_number and event_object read them there. PerformEvent saves them and the nesting depth
// on entry and restores them on every exit, also when a script exception passes through.
//
// Ownership: the object lists and the collision-pair set are owned here (ObjectLists_Free).
// Thread: main thread only.
// Failure: nesting deeper than 32 raises the runtime error "PerformEvent recursion depth failure -
// check for infinite loops, check objects for parenting"; script exceptions from event code
// propagate from PerformEvent and are handled by PerformEvent_Safe.
#pragma once

#include <cstdint>

#include "runtime/pending_room.h"

class CInstance;
struct EventCode;

// Event types.
constexpr int32_t EVENT_CREATE = 0;
constexpr int32_t EVENT_DESTROY = 1;
constexpr int32_t EVENT_ALARM = 2;
constexpr int32_t EVENT_STEP = 3;
constexpr int32_t EVENT_COLLISION = 4;
constexpr int32_t EVENT_KEYBOARD = 5;
constexpr int32_t EVENT_MOUSE = 6;
constexpr int32_t EVENT_OTHER = 7;
constexpr int32_t EVENT_DRAW = 8;
constexpr int32_t EVENT_KEYPRESS = 9;
constexpr int32_t EVENT_KEYRELEASE = 10;
constexpr int32_t EVENT_NONE = 11;
constexpr int32_t EVENT_CLEANUP = 12;
constexpr int32_t EVENT_GESTURE = 13;
constexpr int32_t EVENT_PRECREATE = 14;
constexpr int32_t EVENT_TYPE_COUNT = 15;
constexpr int32_t EVENT_TIMELINE = 100000;

// Sub-events of type 7 used by the room code.
constexpr int32_t EVENT_OTHER_GAME_START = 2;
constexpr int32_t EVENT_OTHER_GAME_END = 3;
constexpr int32_t EVENT_OTHER_ROOM_START = 4;
constexpr int32_t EVENT_OTHER_ROOM_END = 5;

constexpr int32_t EVENT_MAX_NESTING = 32;

// The dispatch counter: every instance stores its value as its creation stamp; a pass reads it
// into C, adds 1, and skips instances whose stamp is greater than C.
extern int64_t EventPassCounter;
// Game flow's pending room change: a room index, or one of the requests of runtime::PendingRoom
// (kPendingRoomNone when nothing is pending).
extern int32_t PendingRoomCode;

// Runs event (type, subEvent) of object `objectIndex` with self and other. Nothing without a
// current room; while a room change is pending only Create, Destroy, Alarm, Other and Pre-Create
// run, and only for a persistent self or a persistent room; Clean Up does nothing while a
// suppressed runtime error is pending.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subEvent);
// Nothing for a null self; else PerformEvent with self's object inside a handler that hands an
// escaping script exception to VM_HandleUnhandledException.
void PerformEvent_Safe(CInstance* self, CInstance* other, int32_t type, int32_t subEvent);
// Runs the event on every active instance of the current room (each as self and other); nothing
// while a room change is pending.
void PerformEvent_AllInstances(int32_t type, int32_t subEvent);
// Performs (type, subEvent) on every instance of every object of that event's object list, object
// by object in list order, skipping destroyed and deactivated instances and those made after the
// event pass `pass` began (PerformEvent_Safe).
void PerformEvent_ListedObjects(int32_t type, int32_t subEvent, int64_t pass);
// PerformEvent without the room checks (asynchronous events).
void PerformEvent_Unchecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subEvent);
// Runs one timeline moment (type 100000): does not count towards the nesting depth.
void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex);
// Runs the record's code with a scratch result; argument_relative is cleared for the call.
bool EventCode_Execute(EventCode& code, CInstance* self, CInstance* other);

// Rebuilds every object list, then CreateColPairs.
void ObjectLists_Build();
void ObjectLists_BuildType(int32_t type, int32_t lastSubEvent);
void ObjectLists_Free();
void CreateColPairs();

// The objects with an entry for (type, subEvent), ascending; count 0 outside the built ranges.
int32_t ObjectLists_Count(int32_t type, int32_t subEvent);
const int32_t* ObjectLists_Objects(int32_t type, int32_t subEvent);
// Whether the pair of objects has a collision event between them.
bool CollisionPairs_Contains(int32_t a, int32_t b);
int32_t CollisionPairs_Count();
// Calls fn(a, b, context) for every pair, the smaller index first (the physics world's categories).
void CollisionPairs_ForEach(void (*fn)(int32_t a, int32_t b, void* context), void* context);

namespace world {

// Number of PerformEvent calls running now.
int32_t event_nesting_depth();
// The innermost event's self (the runtime's current self), or null.
CInstance* current_event_self();

// What event dispatch needs of timelines and the interpreter; null members: no timelines, no
// argument_relative flag. It starts out with the runner's timeline table and scripts.
struct EventDispatchServices {
    // The moment's entry (0 none; bit 0 set: script index << 1 | 1; else an EventCode*) and time.
    uintptr_t (*timeline_moment)(int32_t timeline, int32_t moment, int32_t* time) = nullptr;
    void (*run_script)(int32_t script, CInstance* self, CInstance* other) = nullptr;
    bool* argument_relative = nullptr;
};
EventDispatchServices& event_dispatch_services();

}  // namespace world
