// The game-flow members of the game family: creation and copy with their events, destruction with
// and without events, the position forms of change and destroy, room requests and game end.
#include "collision_fixture.h"
#include "room_fixture.h"
#include "runtime/error.h"
#include "world/event_dispatch.h"
#include "world/game_flow.h"
#include "world/instance_builtins.h"

namespace world_test {
namespace {

// The builtins are called here through their script entry points, with arguments packed as values,
// and are judged by their results, the instance flags and a log. Each lifecycle handler adds its
// event's name and the instance's id to the log shared through RoomTest, so one comparison checks
// which events ran, on whom and in what order. SetUp links the objects, makes a room current and
// places a_, b_ and c_ in it by hand, then sets LastInstanceId so that the first instance a test
// creates gets 100004.
void log_event(CInstance* self, const char* what)
{
    RoomTest::log().push_back(std::string(what) + " " + std::to_string(self->id));
}

class GameFlowBuiltinsTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        // The position builtins need real boxes. kBox32 has its origin at (0, 0), so an instance
        // covers 32 by 32 pixels from its position onwards.
        world::collision_services().mask_sprite = fake_mask_sprite;
        for (int32_t index : {0, 1}) {
            ObjectDefinition* o = make_object(index, index == 0 ? "oBox" : "oOther");
            o->sprite = kBox32;
            // The lambdas capture nothing, which lets them convert to plain function pointers; the
            // shared log is reached through log_event.
            add_event(o, EVENT_PRECREATE, 0, [](CInstance* s, CInstance*) { log_event(s, "precreate"); });
            add_event(o, EVENT_CREATE, 0, [](CInstance* s, CInstance*) { log_event(s, "create"); });
            add_event(o, EVENT_DESTROY, 0, [](CInstance* s, CInstance*) { log_event(s, "destroy"); });
            add_event(o, EVENT_CLEANUP, 0, [](CInstance* s, CInstance*) { log_event(s, "cleanup"); });
        }
        Object_LinkParentsAndEvents();
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
        a_ = add(0, 100001, 0, 0);
        b_ = add(0, 100002, 100, 0);
        c_ = add(1, 100003, 10, 10);
        // The ids above are assigned by hand and do not advance the counter. Without this line a
        // new instance could be given an id already in use.
        LastInstanceId = 100003;
    }
    void TearDown() override
    {
        // The room stops being current before it is freed, so the world is not left pointing at
        // freed memory.
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomTest::TearDown();
    }

    CInstance* add(int32_t object, int32_t id, float x, float y)
    {
        auto* i = new CInstance(x, y, id, object, true);
        Room_AddInstance(room_, i);
        // No Create event runs for these instances, so the flag is set by hand to make them look
        // like finished ones.
        i->instanceFlags |= INSTANCE_CREATED;
        return i;
    }
    // The arguments are taken by value, so a routine that alters them changes only this copy. The
    // result starts as undefined, and self may be null where the routine names its targets itself.
    RValue call(BuiltinRoutine routine, CInstance* self, std::vector<RValue> args)
    {
        RValue result = RValue_MakeUndefined();
        routine(result, self, nullptr, int32_t(args.size()), args.data());
        return result;
    }
    static RValue n(double v) { return RValue_MakeReal(v); }
    static RValue yes(bool v) { return RValue_MakeBool(v); }

    Room* room_ = nullptr;
    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
    CInstance* c_ = nullptr;
};

TEST_F(GameFlowBuiltinsTest, CreationRunsPreCreateThenCreate)
{
    // The arguments are x, y, depth and object, and the result is the new instance's id: 100003 +
    // 1.
    EXPECT_EQ(call(Finstance_create_depth, nullptr, {n(5), n(6), n(-10), n(1)}).real, 100004.0);
    CInstance* made = Instance_FindById(100004);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->x, 5.0f);
    EXPECT_EQ(made->depth, -10.0f);
    EXPECT_NE(made->instanceFlags & INSTANCE_CREATED, 0u);
    EXPECT_EQ(log(), (std::vector<std::string>{"precreate 100004", "create 100004"}));

    EXPECT_EQ(error_of([&] { call(Finstance_create_depth, nullptr, {n(0), n(0), n(0), n(9)}); }),
              "Creating instance for non-existing object: 9");
    // With errors suppressed the failing calls return, and their results can be told apart: -1 for
    // a missing object or room, -4 for a missing layer.
    g_VMErrorSuppress = true;
    EXPECT_EQ(call(Finstance_create_depth, nullptr, {n(0), n(0), n(0), n(9)}).real, -1.0);
    EXPECT_EQ(call(Finstance_create_layer, nullptr, {n(0), n(0), n(777), n(0)}).real, -4.0) << "no layer 777";
    world::set_current_room(nullptr, -1);
    EXPECT_EQ(call(Finstance_create_depth, nullptr, {n(0), n(0), n(0), n(0)}).real, -1.0) << "no room";
    world::set_current_room(room_, 0);
}

TEST_F(GameFlowBuiltinsTest, CopyWithAndWithoutEvents)
{
    // Position and speed are moved off the values they were given in SetUp, so the checks on the
    // copy show that they were carried over.
    a_->SetPosition(7, 8);
    a_->hspeed = 3;
    const double quiet = call(Finstance_copy, a_, {yes(false)}).real;
    ASSERT_EQ(quiet, 100004.0);
    CInstance* copy = Instance_FindById(100004);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->x, 7.0f);
    EXPECT_EQ(copy->hspeed, 3.0f);
    EXPECT_EQ(copy->object_index, 0);
    EXPECT_EQ(copy->instanceFlags & INSTANCE_CREATED, 0u) << "no event ran: not created";
    EXPECT_TRUE(room_->active.Contains(copy));
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(Instance_FindById(100001), a_) << "the original keeps its id";

    // The quiet copy used up 100004, so this one gets 100005. Both events log the copy's id and
    // not the original's.
    EXPECT_EQ(call(Finstance_copy, a_, {yes(true)}).real, 100005.0);
    EXPECT_EQ(log(), (std::vector<std::string>{"precreate 100005", "create 100005"}));
    EXPECT_NE(Instance_FindById(100005)->instanceFlags & INSTANCE_CREATED, 0u);
}

TEST_F(GameFlowBuiltinsTest, DestroyWithAndWithoutEvents)
{
    call(Finstance_destroy, a_, {});
    EXPECT_NE(a_->instanceFlags & INSTANCE_DESTROYED, 0u) << "no argument: self";
    EXPECT_EQ(log(), (std::vector<std::string>{"destroy 100001", "cleanup 100001"}));
    log().clear();
    // Here -3 names all instances. a_ is already destroyed, so only b_ and c_ log a line.
    call(Finstance_destroy, a_, {n(-3), yes(false)});
    EXPECT_EQ(log(), (std::vector<std::string>{"cleanup 100002", "cleanup 100003"}))
        << "without events only Clean Up, and a destroyed instance is left alone";
    EXPECT_NE(c_->instanceFlags & INSTANCE_DESTROYED, 0u);
    // The first call destroyed a_ and the second b_ and c_. The total of 3 shows that a_ was not
    // counted twice.
    EXPECT_EQ(world::destroy_bookkeeping().destroyedCount, 3);

    // The direct form takes an array of pointers to values, where the builtin form takes the
    // values in a row. The target is an id, so self and other can be null.
    RValue target = n(100001);
    RValue* args[] = {&target};
    log().clear();
    Instance_DestroyDirect(nullptr, nullptr, 1, args);
    EXPECT_TRUE(log().empty()) << "already destroyed";
}

TEST_F(GameFlowBuiltinsTest, PositionChangeAndDestroy)
{
    // a covers (0,0)-(31,31), c (10,10)-(41,41), b (100,0)-(131,31).
    call(Fposition_destroy, nullptr, {n(20), n(20)});
    // The point (20, 20) lies inside both overlapping boxes and both instances go, not just the
    // first one found. b_ starts at x = 100 and is out of reach.
    EXPECT_NE(a_->instanceFlags & INSTANCE_DESTROYED, 0u);
    EXPECT_NE(c_->instanceFlags & INSTANCE_DESTROYED, 0u);
    EXPECT_EQ(b_->instanceFlags & INSTANCE_DESTROYED, 0u);
    EXPECT_EQ(log(), (std::vector<std::string>{"destroy 100001", "cleanup 100001", "destroy 100003", "cleanup 100003"}));

    log().clear();
    // The point (110, 5) hits b_ alone. The instance keeps its id through the change, so all four
    // lines carry 100002: the old object's Destroy and Clean Up first, then the new object's two
    // creation events.
    call(Fposition_change, nullptr, {n(110), n(5), n(1), yes(true)});
    EXPECT_EQ(b_->object_index, 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"destroy 100002", "cleanup 100002", "precreate 100002", "create 100002"}));
}

TEST_F(GameFlowBuiltinsTest, RoomRequestsAndGameEnd)
{
    EXPECT_EQ(error_of([&] { call(Froom_goto, nullptr, {n(5)}); }), "Unexisting room number: 5");
    // The failed request leaves the quit code pending, so it is put back to none before the
    // restart request is tested.
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomQuit);
    PendingRoomCode = runtime::kPendingRoomNone;
    call(Fgame_restart, nullptr, {});
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomRestart);

    // Game end writes a marker line to standard output; capturing it lets the test check that the
    // exit code follows the marker.
    testing::internal::CaptureStdout();
    call(Fgame_end, nullptr, {n(3)});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("###game_end###3\n"), std::string::npos) << out;
    EXPECT_EQ(runtime::exit_code(), 3);
    EXPECT_EQ(PendingRoomCode, runtime::kPendingRoomGameEnded);
    call(Fgame_end, nullptr, {});
    EXPECT_EQ(runtime::exit_code(), 3) << "without an argument the code stays";
}

}  // namespace
}  // namespace world_test
