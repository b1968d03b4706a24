// Event dispatch: the nesting limit, the state restored after a script exception, the filters of
// a pending room change, the current-event state inside an event, and the object lists and
// collision pairs built from the event tables.
#include "instance_fixture.h"
#include "world/object_builtins.h"

namespace world_test {
namespace {

// Handlers registered by the fixture write what they see to g_seen or count themselves in
// g_recursions, and each test raises events and compares those records with the error context and
// nesting depth left behind. oChild has oBase as parent, so a test can raise an event on object 1
// that only object 0 defines. Events have to be added before Object_LinkParentsAndEvents, and
// ObjectLists_Build comes after that wherever a test needs the object lists. The checked
// PerformEvent also needs a running room, which the fixture's SetUp starts last.
struct Seen {
    int32_t type, number, object;
    CInstance* self;
    CInstance* other;
    int32_t depth;
};
std::vector<Seen> g_seen;
int32_t g_recursions = 0;

// Reads the context and depth while the handler is running, because PerformEvent puts both back on
// return and a test could no longer see them.
void record_event(CInstance* self, CInstance* other)
{
    const runtime::ErrorEventContext& c = runtime::error_event_context();
    g_seen.push_back({c.eventType, c.eventNumber, c.objectIndex, self, other, world::event_nesting_depth()});
}
// Raises its own event again with no end condition, so only the nesting limit stops it. The count
// goes up before the nested call and so equals the number of handlers that were entered.
void recurse(CInstance* self, CInstance* other)
{
    ++g_recursions;
    PerformEvent(self, other, self->object_index, EVENT_OTHER, 10);
}
void fail(CInstance*, CInstance*) { VM_ThrowError("event failed"); }
// Lets a nested event finish before failing: Alarm 0 runs and returns at depth 2, then the throw
// leaves from depth 1. This checks that unwinding still works from the outer level after an inner
// event has restored its own state.
void nested_then_fail(CInstance* self, CInstance* other)
{
    PerformEvent(self, other, self->object_index, EVENT_ALARM, 0);
    VM_ThrowError("late failure");
}

// Gives objects 7 and 8 the parent 2 from inside an event: the event lists are rebuilt mid-pass,
// the second time with object 7 listed.
void adopt(CInstance* self, CInstance* other)
{
    record_event(self, other);
    // The builtin takes the child's index and then the parent's, both as reals. Parent 2 is the
    // object whose handler is running at that moment.
    for (double child : {7.0, 8.0}) {
        RValue args[2] = {RValue_MakeReal(child), RValue_MakeReal(2)};
        RValue result = RValue_MakeUndefined();
        world::Fobject_set_parent(result, self, other, 2, args);
    }
}

// oBase defines Step 0, Alarm 0 and the endless Other 10; oChild adds two failing alarms and a set
// of recording events numbered 5. The number 5 keeps those apart from the events oChild inherits,
// such as Step 0.
class DispatchTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // The records are globals and outlive a test, so each test has to start from empty ones.
        g_seen.clear();
        g_recursions = 0;
        base_ = make_object(0, "oBase");
        child_ = make_object(1, "oChild", 0);
        add_event(base_, EVENT_STEP, 0, record_event);
        add_event(base_, EVENT_OTHER, 10, recurse);
        add_event(base_, EVENT_ALARM, 0, record_event);
        add_event(child_, EVENT_ALARM, 1, fail);
        add_event(child_, EVENT_ALARM, 2, nested_then_fail);
        // One number for all seven types lets the room change test loop over types alone.
        for (int32_t type : {EVENT_CREATE, EVENT_DESTROY, EVENT_STEP, EVENT_OTHER, EVENT_DRAW, EVENT_PRECREATE,
                             EVENT_CLEANUP})
            add_event(child_, type, 5, record_event);
        // Linking follows the last add_event, so that oChild's lookups find both its own events
        // and those of oBase.
        Object_LinkParentsAndEvents();
        start_room();
    }

    ObjectDefinition* base_ = nullptr;
    ObjectDefinition* child_ = nullptr;
};

TEST_F(DispatchTest, EventStateInsideAndAfterAnEvent)
{
    CInstance* self = make_instance(1, 100001);
    CInstance* other = make_instance(0, 100002);
    // Sets up a made-up outer event. Its values differ from the idle ones (type 0, object -1), so
    // the checks after the call tell a true restore from a plain reset.
    runtime::error_event_context().eventType = 8;
    runtime::error_event_context().eventNumber = 64;
    runtime::error_event_context().objectIndex = 7;
    PerformEvent(self, other, 1, EVENT_STEP, 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].type, EVENT_STEP);
    EXPECT_EQ(g_seen[0].number, 0);
    EXPECT_EQ(g_seen[0].object, 0) << "an inherited event reports the object that defined it";
    EXPECT_EQ(g_seen[0].self, self);
    EXPECT_EQ(g_seen[0].other, other);
    EXPECT_EQ(g_seen[0].depth, 1);
    EXPECT_EQ(runtime::error_event_context().eventType, 8);
    EXPECT_EQ(runtime::error_event_context().eventNumber, 64);
    EXPECT_EQ(runtime::error_event_context().objectIndex, 7);
    EXPECT_EQ(world::event_nesting_depth(), 0);

    PerformEvent(self, other, 1, EVENT_STEP, 1);  // no such event
    PerformEvent(self, other, 9, EVENT_STEP, 0);  // no such object
    EXPECT_EQ(g_seen.size(), 1u);
    // A default view means that no room is running. The next two calls take the same arguments, so
    // only the room check can explain why one records and the other does not.
    world::running_room() = world::RunningRoomView{};
    PerformEvent(self, other, 1, EVENT_STEP, 0);  // no room
    EXPECT_EQ(g_seen.size(), 1u);
    PerformEvent_Unchecked(self, other, 1, EVENT_STEP, 0);
    EXPECT_EQ(g_seen.size(), 2u) << "the unchecked form runs without a room";
}

TEST_F(DispatchTest, NestingStopsAtThirtyTwoAndUnwindsCleanly)
{
    CInstance* self = make_instance(0, 100001);
    // The handlers run at depths 1 to 32. The 32nd one asks for a 33rd level, and that request
    // raises the error instead of entering the handler, which is why the count below is 32.
    EXPECT_EQ(error_of([&] { PerformEvent(self, self, 0, EVENT_OTHER, 10); }),
              "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(g_recursions, 32);
    EXPECT_EQ(world::event_nesting_depth(), 0);
    EXPECT_EQ(runtime::error_event_context().eventType, 0);
    EXPECT_EQ(runtime::error_event_context().objectIndex, -1);

    // With errors suppressed the limit ends the chain quietly.
    g_recursions = 0;
    // With suppression on, the error is noted in g_VMErrorSeen and not thrown, so the 32 handlers
    // return normally one after another. The flag is cleared right after the call, so that later
    // errors throw again.
    g_VMErrorSuppress = true;
    PerformEvent(self, self, 0, EVENT_OTHER, 10);
    g_VMErrorSuppress = false;
    EXPECT_EQ(g_recursions, 32);
    EXPECT_TRUE(g_VMErrorSeen);
    EXPECT_EQ(world::event_nesting_depth(), 0);
}

TEST_F(DispatchTest, ExceptionsRestoreDepthAndEventState)
{
    CInstance* self = make_instance(1, 100001);
    // These values stand for an enclosing event. They are compared only at the end, so they must
    // survive all 41 failures.
    runtime::error_event_context().eventType = 3;
    runtime::error_event_context().eventNumber = 2;
    runtime::error_event_context().objectIndex = 1;
    // Many more caught failures than the nesting limit: none leaks depth.
    for (int32_t k = 0; k < 40; ++k) {
        // If each failure leaked one level, the limit of 32 would be reached before the 40 rounds
        // end, and the message would change from the handler's own to the recursion error.
        EXPECT_EQ(error_of([&] { PerformEvent(self, self, 1, EVENT_ALARM, 1); }), "event failed");
        EXPECT_EQ(world::event_nesting_depth(), 0);
    }
    // The only record comes from the nested Alarm 0, which oChild inherits from oBase; it ran at
    // depth 2 before the outer handler threw.
    EXPECT_EQ(error_of([&] { PerformEvent(self, self, 1, EVENT_ALARM, 2); }), "late failure");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].depth, 2);
    EXPECT_EQ(world::event_nesting_depth(), 0);
    EXPECT_EQ(runtime::error_event_context().eventType, 3);
    EXPECT_EQ(runtime::error_event_context().eventNumber, 2);
    EXPECT_EQ(runtime::error_event_context().objectIndex, 1);
    EXPECT_EQ(world::current_event_self(), nullptr);
    PerformEvent(self, self, 1, EVENT_STEP, 5);
    EXPECT_EQ(g_seen.size(), 2u) << "events still run afterwards";
}

TEST_F(DispatchTest, PendingRoomChangeLetsOnlySomeEventsThrough)
{
    // The two instances differ only in the persistent flag, so a difference in the results comes
    // from that flag.
    CInstance* plain = make_instance(1, 100001);
    CInstance* kept = make_instance(1, 100002);
    kept->instanceFlags |= INSTANCE_PERSISTENT;
    PendingRoomCode = 3;
    // The runs field holds the expectation for a persistent self. For the plain instance the loop
    // expects Clean Up alone to run, whatever runs says.
    struct Case {
        int32_t type;
        bool runs;
    };
    const Case cases[] = {{EVENT_CREATE, true}, {EVENT_DESTROY, true}, {EVENT_OTHER, true}, {EVENT_PRECREATE, true},
                          {EVENT_STEP, false}, {EVENT_DRAW, false}, {EVENT_CLEANUP, true}};
    for (const Case& c : cases) {
        g_seen.clear();
        PerformEvent(kept, kept, 1, c.type, 5);
        EXPECT_EQ(g_seen.size(), c.runs ? 1u : 0u) << "persistent self, type " << c.type;
        g_seen.clear();
        PerformEvent(plain, plain, 1, c.type, 5);
        EXPECT_EQ(g_seen.size(), c.type == EVENT_CLEANUP ? 1u : 0u) << "plain self, type " << c.type;
    }
    start_room(true);
    g_seen.clear();
    PerformEvent(plain, plain, 1, EVENT_DESTROY, 5);
    EXPECT_EQ(g_seen.size(), 1u) << "a persistent room lets them through";

    PendingRoomCode = runtime::kPendingRoomNone;
    start_room(false);
    PendingRoomCode = 3;
    // Writes the flag on the room object after the room has started, where the case above passed
    // it to start_room. Destroy must get through in both cases.
    world::running_room().room->persistent = true;  // room_persistent = true during the room
    g_seen.clear();
    PerformEvent(plain, plain, 1, EVENT_DESTROY, 5);
    EXPECT_EQ(g_seen.size(), 1u) << "the room's flag set during the room counts";

    PendingRoomCode = runtime::kPendingRoomNone;
    // No room change is pending here, so the error flag alone decides: Clean Up is held back, Step
    // runs, and one record remains.
    g_VMErrorSeen = true;
    g_seen.clear();
    PerformEvent(plain, plain, 1, EVENT_CLEANUP, 5);
    PerformEvent(plain, plain, 1, EVENT_STEP, 5);
    EXPECT_EQ(g_seen.size(), 1u) << "Clean Up waits while a suppressed error is pending";
}

TEST_F(DispatchTest, AllInstancesSkipsDestroyedAndDeactivated)
{
    CInstance* a = make_instance(1, 100001);
    CInstance* dead = make_instance(1, 100002);
    CInstance* asleep = make_instance(0, 100003);
    CInstance* b = make_instance(0, 100004);
    dead->instanceFlags |= INSTANCE_DESTROYED;
    asleep->instanceFlags |= INSTANCE_DEACTIVATED;
    // List order matters, since the records below are expected in the same order: a first, then b,
    // with the two skipped instances between them.
    for (CInstance* i : {a, dead, asleep, b}) active_.Append(i);
    PerformEvent_AllInstances(EVENT_STEP, 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].self, a);
    EXPECT_EQ(g_seen[0].other, a);
    EXPECT_EQ(g_seen[1].self, b);
    // Code 0 is a real request, for room 0, and must not be taken for "none". Step is not let
    // through, so the count stays at 2.
    PendingRoomCode = 0;
    PerformEvent_AllInstances(EVENT_STEP, 0);
    EXPECT_EQ(g_seen.size(), 2u);
}

// g_relativeSeen starts as true, so finding it false proves that the handler ran and read a
// cleared flag.
bool g_relative = true;
bool g_relativeSeen = true;
EventCode* g_moment = nullptr;
int32_t g_scriptRun = -1;
void read_relative(CInstance* self, CInstance* other)
{
    g_relativeSeen = g_relative;
    record_event(self, other);
}
// Serves timeline 4 only and returns 0 for others. Moment 0 yields a pointer to event code; a
// later moment yields a tagged script number, where 7 << 1 | 1 is 15: the low bit marks a script
// and the remaining bits hold 7.
uintptr_t fake_moment(int32_t timeline, int32_t moment, int32_t* time)
{
    *time = 30 + moment;
    if (timeline != 4) return 0;
    return moment == 0 ? reinterpret_cast<uintptr_t>(g_moment) : uintptr_t(7 << 1 | 1);
}
void fake_script(int32_t script, CInstance*, CInstance*) { g_scriptRun = script; }

TEST_F(DispatchTest, TimelineMomentsRunOutsideTheNestingCount)
{
    world::EventDispatchServices& services = world::event_dispatch_services();
    services.timeline_moment = fake_moment;
    services.run_script = fake_script;
    services.argument_relative = &g_relative;
    // Object 5 exists only to supply an EventCode for the moment. It is added after linking, which
    // does no harm because the moment is reached by pointer and not through the event tables.
    g_moment = add_event(make_object(5, "oMoments"), EVENT_STEP, 9, read_relative);
    CInstance* self = make_instance(1, 100001);

    TimeLine_PerformMoment(self, self, 4, 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].type, EVENT_TIMELINE);
    // The number reported is the moment's time, 30 + 0, and the object is the timeline's index, 4.
    // Depth 0 shows that the call is not counted as a nested event.
    EXPECT_EQ(g_seen[0].number, 30);
    EXPECT_EQ(g_seen[0].object, 4);
    EXPECT_EQ(g_seen[0].depth, 0);
    EXPECT_FALSE(g_relativeSeen) << "argument_relative is cleared for the call";
    EXPECT_TRUE(g_relative) << "and restored after it";
    EXPECT_EQ(runtime::error_event_context().eventType, 0);

    TimeLine_PerformMoment(self, self, 4, 1);
    EXPECT_EQ(g_scriptRun, 7);
    // Neither this call nor the one made with a room change pending may add a record, so the
    // single count at the end covers both.
    TimeLine_PerformMoment(self, self, 5, 0);  // no such timeline
    PendingRoomCode = 2;
    TimeLine_PerformMoment(self, self, 4, 0);
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(DispatchTest, ObjectListsAndCollisionPairs)
{
    ObjectDefinition* wall = make_object(2, "oWall");
    add_event(base_, EVENT_COLLISION, 2);
    add_event(base_, EVENT_KEYBOARD, 200);
    add_event(wall, EVENT_STEP, 0);
    // SetUp linked before these events existed, so linking has to run again before the lists are
    // built.
    Object_LinkParentsAndEvents();
    ObjectLists_Build();
    // Objects 0 and 2 define Step 0 themselves and object 1 inherits it, which gives three entries
    // in index order.
    ASSERT_EQ(ObjectLists_Count(EVENT_STEP, 0), 3);
    EXPECT_EQ(std::vector<int32_t>(ObjectLists_Objects(EVENT_STEP, 0), ObjectLists_Objects(EVENT_STEP, 0) + 3),
              (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(ObjectLists_Count(EVENT_ALARM, 1), 1);
    EXPECT_EQ(ObjectLists_Count(EVENT_COLLISION, 2), 0) << "collision lists stay empty";
    EXPECT_EQ(ObjectLists_Count(EVENT_KEYBOARD, 200), 0) << "keyboard lists end at 128";
    // oChild does handle Clean Up 5, so a count of 0 shows that this type gets no list.
    EXPECT_EQ(ObjectLists_Count(EVENT_CLEANUP, 5), 0);

    // Feature flags all ones (no header): pairs are made; both objects are marked.
    EXPECT_TRUE(CollisionPairs_Contains(2, 0));
    // Object 0 holds the only collision event, against object 2. The pair is found with either
    // index first, and also for object 1 through its parent.
    EXPECT_TRUE(CollisionPairs_Contains(1, 2)) << "the child inherits the collision";
    EXPECT_FALSE(CollisionPairs_Contains(0, 1));
    EXPECT_NE(wall->flags & OBJECT_HAS_COLLISION_EVENTS, 0);
    EXPECT_NE(child_->flags & OBJECT_HAS_COLLISION_EVENTS, 0);

    ObjectLists_Free();
    EXPECT_EQ(ObjectLists_Count(EVENT_STEP, 0), 0);
    EXPECT_EQ(CollisionPairs_Count(), 0);
}

TEST_F(DispatchTest, APassOverTheObjectListsSurvivesTheirRebuildByAnEvent)
{
    // Five listed objects fill the list's storage; the sixth, joining during the pass, makes the
    // rebuild move it. The pass goes on over the objects listed when it began.
    for (int32_t index = 2; index <= 6; ++index)
        add_event(make_object(index, "oListed"), EVENT_OTHER, 76, index == 2 ? adopt : record_event);
    // Objects 7 and 8 start with no events and no parent. They can gain Other 76 only when adopt
    // runs.
    make_object(7, "oLate");
    make_object(8, "oLater");
    Object_LinkParentsAndEvents();
    ObjectLists_Build();
    ASSERT_EQ(ObjectLists_Count(EVENT_OTHER, 76), 5);
    std::vector<CInstance*> made;
    for (int32_t index = 2; index <= 6; ++index) made.push_back(make_instance(index, 100010 + index));
    // Object 2 is the first one listed, so adopt changes the lists while four listed objects are
    // still to be visited. All five must run once each, in index order.
    PerformEvent_ListedObjects(EVENT_OTHER, 76, EventPassCounter++);
    ASSERT_EQ(g_seen.size(), 5u);
    for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(g_seen[k].self, made[k]);
    EXPECT_EQ(ObjectLists_Count(EVENT_OTHER, 76), 6) << "object 7 is listed";
}

}  // namespace
}  // namespace world_test
