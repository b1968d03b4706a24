// The world-only members of the game family: finding and counting instances, activation and
// deactivation by object and region, room_next and room_previous, the sleep length, and the
// family's registration order.
#include <cstring>

#include "room_fixture.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "world/instance_builtins.h"

namespace world_test {
namespace {

// A room with one instance each of a parent object, its child and an unrelated object is queried
// and changed through the builtins. Activating or deactivating an instance changes its state at
// once, but only queues its move between the room's active and deactivated lists; the move happens
// when the queue is applied. Several tests therefore check the state right after a call and the
// lists only after update(). The tests for room order, sleep length and registration make no use
// of the instances.
class InstanceBuiltinsTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        make_object(0, "oBase");
        make_object(1, "oChild", 0);
        make_object(2, "oOther");
        // Once linked, object 0 also stands for oChild's instances, so it matches both a_ and b_.
        Object_LinkParentsAndEvents();
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
        a_ = add(0, 100001, 0, 0);
        b_ = add(1, 100002, 50, 0);
        c_ = add(2, 100003, 100, 100);
    }
    void TearDown() override
    {
        // As with the setup in reverse, the room is taken out of use first and freed after that.
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomTest::TearDown();
    }

    CInstance* add(int32_t object, int32_t id, float x, float y)
    {
        auto* i = new CInstance(x, y, id, object, true);
        Room_AddInstance(room_, i);
        return i;
    }

    // A result that is not a real becomes -999, which no test expects, so a wrong kind of value
    // fails the comparison and cannot pass for -1 or -4.
    double call(BuiltinRoutine routine, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue result = RValue_MakeUndefined();
        routine(result, self, nullptr, int32_t(args.size()), args.data());
        return RValue_Kind(result) == KIND_REAL ? result.real : -999.0;
    }
    static RValue n(double v) { return RValue_MakeReal(v); }

    // Applies pending activation changes as the frame loop does after a phase.
    void update()
    {
        // The update reads the queue, so the queue can be cleared only afterwards; the other order
        // would lose the pending moves.
        Room_UpdateActivation(room_);
        ActivationChangeList.Clear();
    }

    Room* room_ = nullptr;
    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
    CInstance* c_ = nullptr;
};

TEST_F(InstanceBuiltinsTest, FindWalksLiveInstancesInOrder)
{
    EXPECT_EQ(call(Finstance_find, {n(0), n(0)}), 100001.0);
    EXPECT_EQ(call(Finstance_find, {n(0), n(1)}), 100002.0) << "an object names its descendants' instances";
    EXPECT_EQ(call(Finstance_find, {n(0), n(-1)}), -4.0) << "n = -1 gives noone";
    EXPECT_EQ(call(Finstance_find, {n(0), n(2)}), -4.0) << "n = the number of live instances";
    // The position counts from 0 over all instances here, so 2 is the third one, c_.
    EXPECT_EQ(call(Finstance_find, {n(-3), n(2)}), 100003.0);

    a_->Deactivate();
    EXPECT_EQ(call(Finstance_find, {n(0), n(-1)}), -4.0) << "also with the first instance deactivated";
    // The lists have not been updated yet, but a_ is already skipped: b_ moves up from position 1
    // to 0.
    EXPECT_EQ(call(Finstance_find, {n(0), n(0)}), 100002.0);
    // Here -1 names the calling instance, so self has to be passed.
    EXPECT_EQ(call(Finstance_find, {n(-1), n(0)}, b_), 100002.0);
}

TEST_F(InstanceBuiltinsTest, ExistsAndNumber)
{
    EXPECT_EQ(call(Finstance_number, {n(0)}), 2.0);
    EXPECT_EQ(call(Finstance_number, {n(2)}), 1.0);
    EXPECT_EQ(call(Finstance_number, {n(-3)}), 3.0);
    // An instance id is accepted in place of an object and counts that one instance.
    EXPECT_EQ(call(Finstance_number, {n(100002)}), 1.0);
    EXPECT_EQ(call(Finstance_exists, {n(100003)}), 1.0);
    EXPECT_EQ(call(Finstance_exists, {n(7)}), 0.0) << "no such object";

    // Only the flag is set and c_ stays on the active list, so the counts must come from the
    // instances' state and not from the list's length: 3 - 1 = 2.
    c_->instanceFlags |= INSTANCE_DESTROYED;
    EXPECT_EQ(call(Finstance_exists, {n(2)}), 0.0);
    EXPECT_EQ(call(Finstance_number, {n(-3)}), 2.0);

    a_->Deactivate();
    EXPECT_EQ(call(Finstance_number, {n(-1)}, a_), 0.0) << "self deactivated";
    EXPECT_EQ(call(Finstance_number, {n(-1)}, b_), 1.0);
    // a_ is deactivated, so of object 0's two instances only b_ is left.
    EXPECT_EQ(call(Finstance_number, {n(0)}), 1.0);
    // The direct forms take self and other ahead of the target. In the next call -2 names other,
    // which is the deactivated a_, and so the count is 0.
    EXPECT_TRUE(Instance_ExistsDirect(b_, nullptr, -1));
    EXPECT_EQ(Instance_CountDirect(nullptr, a_, -2), 0);

    world::set_current_room(nullptr, -1);
    EXPECT_EQ(call(Finstance_number, {n(-3)}), 0.0) << "no room";
    world::set_current_room(room_, 0);
}

TEST_F(InstanceBuiltinsTest, DeactivateAndActivateByObject)
{
    call(Finstance_deactivate_object, {n(0)});
    EXPECT_TRUE(a_->IsDestroyedOrDeactivated());
    EXPECT_TRUE(b_->IsDestroyedOrDeactivated());
    EXPECT_FALSE(c_->IsDestroyedOrDeactivated());
    update();
    // Both moves show up in the list only now, after the update; the flags had changed right after
    // the call.
    EXPECT_EQ(room_->deactivated.count, 2);

    call(Finstance_activate_object, {n(1)});
    EXPECT_FALSE(b_->IsDestroyedOrDeactivated()) << "activating oChild's instances";
    // The match runs from parent to child only: naming oChild wakes b_ and leaves the parent's own
    // instance asleep.
    EXPECT_TRUE(a_->IsDestroyedOrDeactivated());
    update();
    call(Finstance_activate_all, {});
    EXPECT_FALSE(a_->IsDestroyedOrDeactivated());
    update();
    EXPECT_EQ(room_->deactivated.count, 0);

    call(Finstance_deactivate_all, {RValue_MakeBool(true)}, a_);
    EXPECT_FALSE(a_->IsDestroyedOrDeactivated()) << "notme keeps self active";
    EXPECT_TRUE(b_->IsDestroyedOrDeactivated());
    EXPECT_TRUE(c_->IsDestroyedOrDeactivated());
}

// Within one step, before the lists are updated: deactivate_all also reaches an instance
// activated this step (still on the deactivated list), activate_all one deactivated this step
// (still on the active list). Each queues the instances it moves in list order.
TEST_F(InstanceBuiltinsTest, ActivateAllAndDeactivateAllReachInstancesWhoseMoveIsPending)
{
    CInstance* d = add(2, 100004, 0, 0);
    // Copies the queue into a vector, so that its order can be compared as well as its contents.
    auto pending = [] {
        return std::vector<CInstance*>(ActivationChangeList.items, ActivationChangeList.items + ActivationChangeList.count);
    };
    b_->Deactivate();
    d->Deactivate();
    update();
    ASSERT_EQ(room_->deactivated.count, 2);

    // d is now queued, and it keeps that first place when deactivate_all reaches it again. b_ was
    // already off and has no pending move, so it is not queued at all.
    d->Activate();  // pending: on the deactivated list, no longer deactivated
    call(Finstance_deactivate_all, {RValue_MakeBool(false)});
    for (CInstance* i : {a_, b_, c_, d}) EXPECT_TRUE(i->IsDestroyedOrDeactivated());
    EXPECT_EQ(pending(), (std::vector<CInstance*>{d, a_, c_})) << "d queued by its activation, then the active list";
    update();
    EXPECT_EQ(room_->active.count, 0);
    EXPECT_EQ(room_->deactivated.count, 4);

    // Taking a_ out leaves b_, d and c_ on the deactivated list, in that order, which the test
    // confirms before it relies on it.
    a_->Activate();
    update();
    a_->Deactivate();  // pending: on the active list, deactivated
    const std::vector<CInstance*> offOrder = {a_, b_, d, c_};
    std::vector<CInstance*> listed;
    for (CInstance* i = room_->deactivated.head; i != nullptr; i = i->roomNext) listed.push_back(i);
    ASSERT_EQ(listed, (std::vector<CInstance*>{b_, d, c_}));
    call(Finstance_activate_all, {});
    for (CInstance* i : {a_, b_, c_, d}) EXPECT_FALSE(i->IsDestroyedOrDeactivated());
    EXPECT_EQ(pending(), offOrder) << "a queued by its deactivation, then the deactivated list in order";
    update();
    EXPECT_EQ(room_->active.count, 4);
    EXPECT_EQ(room_->deactivated.count, 0);
}

// The frame loop's update empties the change list as its Clear does, membership bits included:
// also for an entry that is on neither of the running room's lists, and when deactivate_all
// queued every resident but one stays (the depth order of later insertions is kept).
TEST_F(InstanceBuiltinsTest, ApplyingActivationChangesEmptiesTheChangeList)
{
    // Each instance carries this bit while it is on the change list. A bit left set after the list
    // is emptied would claim a membership that no longer exists.
    const uint8_t bit = ActivationChangeList.memberBit;
    call(Finstance_deactivate_all, {RValue_MakeBool(true)}, a_);
    // a_ has an entry too, although it ends up active, so applying the changes has to cope with an
    // entry that needs no move: one instance stays and two leave.
    ASSERT_EQ(ActivationChangeList.count, 3) << "a queued by its deactivation and activation";
    Room_ApplyActivationChanges(room_);
    EXPECT_EQ(ActivationChangeList.count, 0);
    for (CInstance* i : {a_, b_, c_}) EXPECT_EQ(i->changeLists & bit, 0);
    EXPECT_EQ(room_->active.count, 1);
    EXPECT_EQ(room_->deactivated.count, 2);
    // One new instance lies on each side of a_ in depth. The active list runs from the lowest
    // depth to the highest, so -5 must go before a_ and 10 after it.
    auto* above = new CInstance(0.0f, 0.0f, 100005, 2, true);
    above->depth = 10.0f;
    Room_AddInstance(room_, above);
    auto* below = new CInstance(0.0f, 0.0f, 100006, 2, true);
    below->depth = -5.0f;
    Room_AddInstance(room_, below);
    std::vector<CInstance*> order;
    for (CInstance* i = room_->active.head; i != nullptr; i = i->roomNext) order.push_back(i);
    EXPECT_EQ(order, (std::vector<CInstance*>{below, a_, above}));

    // This room is never made current, so its instance is on neither of room_'s lists. The queue
    // then holds one entry to move, b_, and one to drop.
    Room* other = Room_Construct();
    auto* elsewhere = new CInstance(0.0f, 0.0f, 100007, 0, true);
    Room_AddInstance(other, elsewhere);
    b_->Activate();
    InstanceArray_AddUnique(&ActivationChangeList, elsewhere);
    Room_ApplyActivationChanges(room_);
    EXPECT_EQ(ActivationChangeList.count, 0);
    EXPECT_EQ(elsewhere->changeLists & bit, 0) << "an entry off the room's lists";
    EXPECT_EQ(b_->changeLists & bit, 0);
    EXPECT_EQ(room_->deactivated.count, 1);
    Room_Free(other);
}

TEST_F(InstanceBuiltinsTest, Regions)
{
    // Brings the boxes up to date with the positions before the first region is tested.
    for (CInstance* i : {a_, b_, c_}) i->Compute_BoundingBox(true);
    // Inside: instances whose boxes meet the region, touching edges included.
    call(Finstance_deactivate_region, {n(50), n(-10), n(50), n(20), RValue_MakeBool(true), RValue_MakeBool(false)});
    // The region is given as left, top, width and height: x from 50 to 100 and y from -10 to 10.
    // a_ at (0, 0) lies left of it, and c_ at (100, 100) lies below it.
    EXPECT_FALSE(a_->IsDestroyedOrDeactivated());
    EXPECT_TRUE(b_->IsDestroyedOrDeactivated()) << "b's box touches the region's left edge";
    EXPECT_FALSE(c_->IsDestroyedOrDeactivated());
    update();

    // Outside: those wholly outside.
    call(Finstance_deactivate_region, {n(-5), n(-5), n(10), n(10), RValue_MakeBool(false), RValue_MakeBool(true)}, c_);
    // This region runs from (-5, -5) to (5, 5). a_ is inside and so is kept; c_ is outside and
    // stays active only because it is the caller.
    EXPECT_FALSE(a_->IsDestroyedOrDeactivated());
    EXPECT_FALSE(c_->IsDestroyedOrDeactivated()) << "notme reactivates self";
    update();

    // Without sprite or mask an instance is tested by its position.
    call(Finstance_activate_region, {n(40), n(-1), n(20), n(2), RValue_MakeBool(true)});
    // The region spans x from 40 to 60 and y from -1 to 1, which takes in b_'s position (50, 0).
    EXPECT_FALSE(b_->IsDestroyedOrDeactivated());
}

TEST_F(InstanceBuiltinsTest, RoomsInOrder)
{
    Room_Add();
    Room_Add();
    Room_Add();
    // The order differs from the rooms' indices, so a lookup that just added or subtracted 1 would
    // fail: after room 2 comes room 0.
    const int32_t order[] = {2, 0, 1};
    world::set_room_order(order, 3);
    EXPECT_EQ(call(Froom_next, {n(2)}), 0.0);
    EXPECT_EQ(call(Froom_next, {n(1)}), -1.0) << "the last room";
    EXPECT_EQ(call(Froom_previous, {n(2)}), -1.0) << "the first room";
    EXPECT_EQ(call(Froom_previous, {n(1)}), 0.0);
    // Room 9 is not in the order, and the answer is the same -1 as at either end.
    EXPECT_EQ(call(Froom_next, {n(9)}), -1.0);
    EXPECT_EQ(call(Ftransition_exists, {n(0)}), -1.0);
}

TEST_F(InstanceBuiltinsTest, SleepLengthDoesNotWrap)
{
    // 2,147,484 ms is past what an int32 count of microseconds holds.
    EXPECT_EQ(world::sleep_microseconds(2147484), 2147484000LL);
    // The product, 2,147,484,000, is 353 above the int32 maximum; wrapped it would be negative and
    // give no sleep. A correct value is cut to the ceiling of 3,000,000 microseconds, as are 5,000
    // ms, while negative lengths become 0.
    EXPECT_EQ(runtime::clock_sleep_length(world::sleep_microseconds(2147484)), 3000000);
    EXPECT_EQ(runtime::clock_sleep_length(world::sleep_microseconds(5000)), 3000000);
    EXPECT_EQ(runtime::clock_sleep_length(world::sleep_microseconds(-1)), 0);
    EXPECT_EQ(runtime::clock_sleep_length(world::sleep_microseconds(0)), 0);
    call(Fsleep, {n(0)});  // returns at once
}

TEST_F(InstanceBuiltinsTest, FamilyRegistersInItsOrder)
{
    // The table is emptied first, so the indices below reflect this registration alone.
    Builtin_FreeTable();
    Game_RegisterBuiltins();
    std::vector<std::string> names;
    for (int32_t i = 0; i < runtime::builtin_count(); ++i) {
        // The outputs that are not wanted are passed as null, here and in the argument count
        // checks below.
        BuiltinFunction* entry = nullptr;
        Builtin_GetEntry(i, &entry, nullptr, nullptr);
        names.push_back(entry->name);
    }
    auto position = [&](const char* name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return int32_t(i);
        return -1;
    };
    EXPECT_GE(position("instance_find"), 0);
    // Only the relative order of a few neighbours is checked, so entries can be added between them
    // without breaking the test.
    EXPECT_LT(position("instance_find"), position("instance_exists"));
    EXPECT_LT(position("instance_id_get"), position("instance_deactivate_all"));
    EXPECT_LT(position("room_previous"), position("room_next"));
    EXPECT_LT(position("sleep"), position("scheduler_resolution_get"));
    EXPECT_LT(position("instance_place_list"), position("instance_create_depth"));
    EXPECT_LT(position("instance_destroy"), position("position_empty"));
    EXPECT_LT(position("room_restart"), position("game_end"));
    EXPECT_LT(position("game_restart"), position("transition_define"));
    int32_t id = -1;
    // The lookup has to succeed before its id is used to read the entry, so a failure ends the
    // test here.
    ASSERT_TRUE(Function_LookupByName("instance_number", &id));
    int32_t argCount = 0;
    Builtin_GetEntry(id, nullptr, nullptr, &argCount);
    EXPECT_EQ(argCount, 1);
    ASSERT_TRUE(Function_LookupByName("instance_destroy", &id));
    Builtin_GetEntry(id, nullptr, nullptr, &argCount);
    EXPECT_EQ(argCount, -1) << "any number of arguments";
}

}  // namespace
}  // namespace world_test
