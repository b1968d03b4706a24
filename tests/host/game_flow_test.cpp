// Game-flow commands on a loaded room: creation with its events (nested creation), destruction
// that runs once, object checks, and the room requests with their refusals.
#include "world/game_flow.h"
#include "world/room_fixture.h"

namespace {

using world_test::error_of;
using world_test::RoomTest;

// The suffix shows whether INSTANCE_CREATED is set at the moment the event runs, so the expected
// logs also fix when that flag is raised: an event run during creation logs "create 0", one on a
// finished instance logs "destroy 0 created".
void log_event(const char* what, CInstance* self)
{
    RoomTest::log().push_back(std::string(what) + " " + std::to_string(self->object_index) +
                              ((self->instanceFlags & INSTANCE_CREATED) != 0 ? " created" : ""));
}
void pre_create(CInstance* self, CInstance*) { log_event("pre-create", self); }
// Makes an instance of object 1 while object 0 is still inside its own create event. The nested
// call has to hand back an instance that is already flagged created, while "create end" still logs
// the outer one without the flag.
void create_outer(CInstance* self, CInstance*)
{
    log_event("create", self);
    CInstance* inner = Instance_CreateDepth(1, 5, 6, 0, nullptr);
    RoomTest::log().push_back(inner != nullptr && (inner->instanceFlags & INSTANCE_CREATED) != 0 ? "inner created"
                                                                                                 : "inner missing");
    log_event("create end", self);
}
void create_inner(CInstance* self, CInstance*) { log_event("create", self); }
void destroy(CInstance* self, CInstance*) { log_event("destroy", self); }
void destroy_again(CInstance* self, CInstance*)
{
    log_event("destroy", self);
    Instance_Destroy(self);  // destroying from its own destroy event runs nothing more
}
void clean_up(CInstance* self, CInstance*) { log_event("clean-up", self); }

class FlowCommandTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        // The play order differs from the index order, so a request that stepped by room index
        // instead of by this list would give another room in the RoomRequests test.
        ASSERT_TRUE(load_rooms({datafile::RoomDefinition{}, datafile::RoomDefinition{}, datafile::RoomDefinition{}},
                               {0, 2, 1}));
        // Creation depends on a current room: with none set, Instance_CreateDepth returns null, so
        // this has to come before a test makes its first instance.
        world::set_current_room(Room_Get(0), 0);
    }
};

TEST_F(FlowCommandTest, CreateInsideCreateRunsTheInnerEventsFirst)
{
    ObjectDefinition* outer = make_object(0, "oOuter");
    ObjectDefinition* inner = make_object(1, "oInner");
    add_event(outer, EVENT_PRECREATE, 0, pre_create);
    add_event(outer, EVENT_CREATE, 0, create_outer);
    add_event(inner, EVENT_PRECREATE, 0, pre_create);
    add_event(inner, EVENT_CREATE, 0, create_inner);
    Object_LinkParentsAndEvents();
    CInstance* made = Instance_CreateDepth(0, 1, 2, 0, nullptr);
    ASSERT_NE(made, nullptr);
    // The inner events stand between "create 0" and "create end 0", which proves that they run
    // inside the nested call and are not queued until the outer event has finished.
    EXPECT_EQ(log(), (std::vector<std::string>{"pre-create 0", "create 0", "pre-create 1", "create 1",
                                               "inner created", "create end 0"}));
    EXPECT_NE(made->instanceFlags & INSTANCE_CREATED, 0u);
    EXPECT_EQ(CurrentRoom->active.count, 2);
    EXPECT_EQ(made->x, 1);
}

TEST_F(FlowCommandTest, MissingObjectsAndNoRoomMakeNothing)
{
    make_object(0, "oOnly");
    EXPECT_EQ(error_of([] { Instance_CreateDepth(9999, 0, 0, 0, nullptr); }),
              "Creating instance for non-existing object: 9999");
    // The same missing object is tried again with errors suppressed, and now the call returns null
    // instead of raising. The flag is global, so it is put back before the next check, which
    // expects an error again.
    g_VMErrorSuppress = true;
    EXPECT_EQ(Instance_CreateDepth(9999, 0, 0, 0, nullptr), nullptr);
    g_VMErrorSuppress = false;
    EXPECT_EQ(error_of([] { Instance_CreateLayerByName(0, 0, 0, "Nowhere", nullptr); }),
              "instance_create_layer :: specified layer \"Nowhere\" does not exist");
    // An unknown layer id gives null without an error, unlike the unknown layer name above. The
    // inner check runs inside error_of so that the result and the silence are tested by one call.
    EXPECT_EQ(error_of([] { EXPECT_EQ(Instance_CreateLayer(0, 0, 0, 12345, nullptr), nullptr); }), "");
    // Object 0 exists, so the null result below can come from nothing but the missing room.
    world::set_current_room(nullptr, -1);
    EXPECT_EQ(Instance_CreateDepth(0, 0, 0, 0, nullptr), nullptr);
}

TEST_F(FlowCommandTest, DestroyingTwiceRunsDestroyAndCleanUpOnce)
{
    ObjectDefinition* o = make_object(0, "oGone");
    add_event(o, EVENT_DESTROY, 0, destroy_again);
    add_event(o, EVENT_CLEANUP, 0, clean_up);
    Object_LinkParentsAndEvents();
    CInstance* i = Instance_CreateDepth(0, 0, 0, 0, nullptr);
    // This call covers the nested destroy made by the event, the next one a repeat on an instance
    // already destroyed. Neither adds a log line, and the instance can still be read afterwards
    // for its flags.
    Instance_Destroy(i);
    Instance_Destroy(i);
    EXPECT_EQ(log(), (std::vector<std::string>{"destroy 0 created", "clean-up 0 created"}));
    EXPECT_NE(i->instanceFlags & INSTANCE_DESTROYED, 0u);
    // Three destroy calls reach this instance, one of them from inside its event, yet it is
    // counted once.
    EXPECT_EQ(world::destroy_bookkeeping().destroyedCount, 1);
    EXPECT_TRUE(world::destroy_bookkeeping().activeDirty);
    EXPECT_EQ(error_of([] { Instance_Destroy(nullptr); }), "not an instance");
}

TEST_F(FlowCommandTest, ChangeDuringOwnDestroyRunsOnlyTheNewCreate)
{
    ObjectDefinition* a = make_object(0, "oA");
    ObjectDefinition* b = make_object(1, "oB");
    add_event(a, EVENT_DESTROY, 0, destroy);
    add_event(a, EVENT_CLEANUP, 0, clean_up);
    add_event(b, EVENT_PRECREATE, 0, pre_create);
    add_event(b, EVENT_CREATE, 0, create_inner);
    Object_LinkParentsAndEvents();
    CInstance* i = Instance_CreateDepth(0, 0, 0, 0, nullptr);
    // Setting the flag by hand puts the instance into the middle of its destruction without
    // running the destroy event, so the log is still empty when the change begins.
    i->instanceFlags |= INSTANCE_BEING_DESTROYED;
    Instance_Change(i, 1, true);
    // Object 0 has destroy and clean-up events, but neither is logged. The new object's events see
    // the created flag because the instance keeps it from its first creation.
    EXPECT_EQ(log(), (std::vector<std::string>{"pre-create 1 created", "create 1 created"}));
    EXPECT_EQ(error_of([&] { Instance_Change(i, 77, true); }), "Asking to change into non-existing object: 77");
}

TEST_F(FlowCommandTest, RoomRequests)
{
    // Room order 0, 2, 1: room 1 is last.
    Room_GotoNext();
    // The request just records the room index and CurrentRoom does not move, so the test sets the
    // current room itself before trying the next request.
    EXPECT_EQ(PendingRoomCode, 2);
    world::set_current_room(Room_Get(1), 1);
    // Cleared first, so that the quit code checked below has to come from the refused request.
    PendingRoomCode = runtime::kPendingRoomNone;
    EXPECT_EQ(error_of([] { Room_GotoNext(); }), "Moving to next room after the last room.");
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomQuit);
    PendingRoomCode = runtime::kPendingRoomNone;
    Room_GotoPrevious();
    EXPECT_EQ(PendingRoomCode, 2);
    world::set_current_room(Room_Get(0), 0);
    EXPECT_EQ(error_of([] { Room_GotoPrevious(); }), "Moving to previous room before the first room.");
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomQuit);

    PendingRoomCode = runtime::kPendingRoomNone;
    EXPECT_EQ(error_of([] { Room_Goto(7); }), "Unexisting room number: 7");
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomQuit);
    g_VMErrorSuppress = true;
    PendingRoomCode = runtime::kPendingRoomNone;
    // Suppressing the error removes the message but not the outcome: the pending code still
    // becomes quit.
    Room_Goto(-3);
    g_VMErrorSuppress = false;
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomQuit) << "a missing room never stays pending";

    PendingRoomCode = runtime::kPendingRoomNone;
    Game_End();
    Game_End();
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomGameEnded);
    Room_Goto(1);
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomGameEnded) << "no room change while the game ends";
    PendingRoomCode = runtime::kPendingRoomNone;
    Room_Restart();
    // A restart asks for the current room again, which has been room 0 since the set_current_room
    // call above.
    EXPECT_EQ(PendingRoomCode, 0);
    Game_Restart();
    // The game restart replaces the pending room 0, whereas a room request could not replace the
    // code for the ended game.
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomRestart);
}

}  // namespace
