// The collision, placement, distance and geometry builtins: list forms, placement with its special
// targets, position_meeting through the index, distances, nearest instances, move_bounce_solid and
// the point and rectangle tests.
#include <cmath>
#include <limits>
#include <map>

#include "collision_fixture.h"
#include "data/ds_list.h"
#include "data/ds_pools.h"
#include "runtime/conversions.h"
#include "world/collision_builtins.h"
#include "world/collision_queries.h"
#include "world/instance_builtins.h"
#include "world/motion.h"

namespace world_test {
namespace {

// Runs the collision builtins as a script would, with arrays of real arguments, against 32-pixel
// boxes spawned at known places, and compares ids, counts, distances and speeds. The list forms
// write into g_lists through two replaceable service functions, so results can be read as plain
// vectors; one test puts the default services back to fill real ds_lists. Much of the rest guards
// the spatial index: which instances have entries, and whether those follow moves, stale boxes and
// boxes that are not finite. In the arguments -3 names all instances and -1 self, while a result
// of -4 means none was found.
std::map<int32_t, std::vector<double>> g_lists;

// Looks the index up with find, since operator[] would create the missing list and hide the error.
// The null return is reached when the error is suppressed and VM_ThrowError comes back.
void* fake_list(int32_t index)
{
    const auto found = g_lists.find(index);
    if (found != g_lists.end()) return &found->second;
    VM_ThrowError("Data structure with index does not exist.");
    return nullptr;
}
// The pointer must be one that fake_list returned, because the cast back to a vector is unchecked.
void fake_list_add(void* list, double value) { static_cast<std::vector<double>*>(list)->push_back(value); }

// Calls a builtin with real arguments; returns its result.
RValue call(BuiltinRoutine routine, CInstance* self, std::vector<double> args, CInstance* other = nullptr)
{
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    // Starting from undefined shows whether a builtin gave a result at all; the missing-list case
    // relies on it.
    RValue result = RValue_MakeUndefined();
    routine(result, self, other, int32_t(values.size()), values.data());
    return result;
}
// Only for builtins that return a real. A bool result, as position_meeting gives, fails the check
// here and has to be read through call.
double real(BuiltinRoutine routine, CInstance* self, std::vector<double> args, CInstance* other = nullptr)
{
    const RValue r = call(routine, self, std::move(args), other);
    EXPECT_EQ(RValue_Kind(r), uint32_t(KIND_REAL));
    return r.real;
}

// Object 1 is solid, objects 0 and 2 are not, and object 3 is a child of object 2 with the same
// box. Tests use 0 for self in most cases and 2 to see whether descendants are included.
class CollisionBuiltinsTest : public CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        // The lists are global and would otherwise carry entries from one test to the next.
        g_lists.clear();
        // Installed before each test, so a test may replace the services without restoring them.
        world::collision_list_services().list_from_index = fake_list;
        world::collision_list_services().list_add_real = fake_list_add;
        object(0, kBox32);
        object(1, kBox32, true);
        object(2, kBox32);
        make_object(3, "oChildOf2", 2)->sprite = kBox32;
        // Has to follow the last make_object, as queries for object 2 find object 3 only through
        // the parent link.
        Object_LinkParentsAndEvents();
    }
};

TEST_F(CollisionBuiltinsTest, SearchesReturnTheFirstIdOrNoone)
{
    CInstance* self = spawn(0, 500, 500);
    CInstance* a = spawn(2, 0, 0);
    CInstance* child = spawn(3, 100, 0);
    EXPECT_EQ(real(Fcollision_point, self, {10, 10, 2, 0, 0}), a->id);
    EXPECT_EQ(real(Fcollision_point, self, {110, 10, 2, 0, 0}), child->id) << "an object names its descendants";
    // x 60 lies in the gap between the boxes 0..32 and 100..132.
    EXPECT_EQ(real(Fcollision_point, self, {60, 10, -3, 0, 0}), -4.0);
    EXPECT_EQ(real(Fcollision_rectangle, self, {90, 5, 200, 6, -3, 0, 0}), child->id);
    EXPECT_EQ(real(Fcollision_circle, self, {16, 16, 4, -3, 0, 0}), a->id);
    // The ellipse's bounds, 40..60, fall between the two boxes as well.
    EXPECT_EQ(real(Fcollision_ellipse, self, {40, 40, 60, 60, -3, 0, 0}), -4.0);
    EXPECT_EQ(real(Fcollision_line, self, {-10, 16, 50, 16, 2, 0, 0}), a->id);
    EXPECT_EQ(real(Fcollision_point, self, {510, 510, -3, 0, 1}), -4.0) << "notme skips self";
    EXPECT_EQ(real(Fcollision_point, self, {510, 510, -1, 0, 0}), self->id) << "-1 is self";
    EXPECT_EQ(real(Finstance_position, self, {120, 10, -3}), child->id);
    // Self is tested as if it stood at (10, 10), where its box 10..42 overlaps the one at 0..32
    // but not the child at 100.
    EXPECT_EQ(real(Finstance_place, self, {10, 10, -3}), a->id);
    EXPECT_EQ(self->x, 500.0f) << "self is put back";
    EXPECT_EQ(self->bbox_left, 500.0f);

    // An empty room view replaces the running room, so the very query that found an instance above
    // now finds none.
    world::running_room() = world::RunningRoomView{};
    EXPECT_EQ(real(Fcollision_point, self, {10, 10, 2, 0, 0}), -4.0) << "no room, nothing found";
}

TEST_F(CollisionBuiltinsTest, ListFormsAppendAndOrderByDistance)
{
    CInstance* self = spawn(0, 500, 500);
    // Spawned before the nearer one, so that the order found differs from the order by distance.
    // The names refer to the distance from (0, 0).
    CInstance* far = spawn(2, 50, 0);
    CInstance* near = spawn(2, 0, 0);
    g_lists[7] = {99.0};
    // The last two arguments are the list and the ordered flag. The result counts what this call
    // found, 2, and not the list's length, 3.
    EXPECT_EQ(real(Fcollision_rectangle_list, self, {0, 0, 200, 10, 2, 0, 0, 7, 0}), 2.0);
    EXPECT_EQ(g_lists[7], (std::vector<double>{99.0, double(far->id), double(near->id)}))
        << "earlier entries stay in front; unordered: in the order found";
    g_lists[7] = {};
    EXPECT_EQ(real(Fcollision_rectangle_list, self, {0, 0, 10, 10, 2, 0, 0, 7, 1}), 1.0);
    // Sorting covers only what this call adds: the entry from the call before stays in front, and
    // then far at x 50 precedes near at x 0.
    EXPECT_EQ(real(Fcollision_rectangle_list, self, {0, 0, 200, 10, 2, 0, 0, 7, 1}), 2.0);
    EXPECT_EQ(g_lists[7], (std::vector<double>{double(near->id), double(far->id), double(near->id)}))
        << "ordered: nearest to the centre (100, 5) first";
    g_lists[8] = {};
    EXPECT_EQ(real(Fcollision_point_list, self, {5, 5, -3, 0, 0, 8, 1}), 1.0);
    EXPECT_EQ(g_lists[8], (std::vector<double>{double(near->id)}));
    g_lists[9] = {};
    // At (20, 0) self covers 20..52 and overlaps both 0..32 and 50..82. Their positions are 20 and
    // 30 away.
    EXPECT_EQ(real(Finstance_place_list, self, {20, 0, 2, 9, 1}), 2.0);
    EXPECT_EQ(g_lists[9], (std::vector<double>{double(near->id), double(far->id)})) << "nearest to (20, 0) first";

    // A list that does not exist: the data-structure error, no search, no result.
    EXPECT_EQ(error_of([&] { call(Fcollision_line_list, self, {0, 5, 200, 5, -3, 0, 0, 50, 0}); }),
              "Data structure with index does not exist.");
    // With the error suppressed the builtin returns normally, and the undefined result shows that
    // no count was given for the missing list.
    g_VMErrorSuppress = true;
    EXPECT_EQ(RValue_Kind(call(Fcollision_line_list, self, {0, 5, 200, 5, -3, 0, 0, 50, 0})), uint32_t(KIND_UNDEFINED));
}

// Without a test's lists in place, the list forms fill the runner's own ds_lists.
TEST_F(CollisionBuiltinsTest, ListFormsFillTheRunnersDsLists)
{
    // Default-constructed services are the ones that work on ds_lists.
    world::collision_list_services() = world::CollisionListServices{};
    CInstance* self = spawn(0, 500, 500);
    CInstance* found = spawn(2, 0, 0);
    const int32_t list = DsList_CreateIndex();
    EXPECT_EQ(real(Fcollision_point_list, self, {5, 5, -3, 0, 0, double(list), 0}), 1.0);
    CDS_List* ds = DsList_FromIndex(list);
    ASSERT_EQ(ds->GetCount(), 1);
    EXPECT_EQ(ds->GetItem(0)->real, double(found->id));
    // Frees the list created above, which belongs to the global pools and not to the test.
    DS_FreeAll();
}

TEST_F(CollisionBuiltinsTest, PlacementTests)
{
    CInstance* self = spawn(0, 0, 0);
    spawn(1, 100, 0);  // solid
    spawn(2, 0, 100);  // not solid
    // At (80, 0) self covers x 80..112 and runs into the solid box at 100..132. At (0, 80) it
    // meets the other box the same way downwards, but that one is not solid.
    EXPECT_EQ(real(Fplace_free, self, {80, 0}), 0.0);
    EXPECT_EQ(real(Fplace_free, self, {0, 80}), 1.0) << "only solid instances block";
    EXPECT_EQ(real(Fplace_empty, self, {0, 80}), 0.0) << "two arguments: every instance";
    // The third argument narrows the test to object 1, which has no instance there.
    EXPECT_EQ(real(Fplace_empty, self, {0, 80, 1}), 1.0);
    EXPECT_EQ(real(Fplace_meeting, self, {80, 0, 1}), 1.0);
    EXPECT_EQ(real(Fplace_meeting, self, {80, 0, -4}), 0.0) << "noone is not tested";
    EXPECT_EQ(real(Fplace_meeting, self, {0, 0, -1}), 0.0) << "-1 is self's own id: self never meets itself";
    // The placement tests move self to try a position, so its place and box must both be back
    // afterwards.
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->bbox_right, 32.0f);

    self->SetPosition(30, 45);
    EXPECT_EQ(real(Fplace_snapped, self, {0, 0}), 1.0) << "no snap is always snapped";
    // 30 is a multiple of 10 and 45 of 15, while 30 divided by 20 leaves 10.
    EXPECT_EQ(real(Fplace_snapped, self, {10, 15}), 1.0);
    EXPECT_EQ(real(Fplace_snapped, self, {20, 15}), 0.0);

    // The global object is no instance, so the error must come before self is moved or its box
    // used.
    CInstance* global = reinterpret_cast<CInstance*>(runtime::g_GlobalObject);
    EXPECT_EQ(error_of([&] { call(Fplace_free, global, {0, 0}); }), "current self is not an instance");
}

TEST_F(CollisionBuiltinsTest, PlacementAndSearchesLeaveTheIndexSound)
{
    CInstance* self = spawn(1, 0, 0);  // solid: in the index
    std::vector<CInstance*> row;
    for (int i = 0; i < 20; ++i) row.push_back(spawn(2, float(i * 40), 200));  // more than one node holds
    EXPECT_EQ(real(Fcollision_point, self, {5, 5, -3, 0, 0}), self->id);

    // Self is tested elsewhere and put back; its entry and the moved list stay as they were.
    EXPECT_EQ(real(Fplace_meeting, self, {0, 200, 2}), 1.0);
    EXPECT_EQ(real(Fplace_free, self, {300, 300}), 1.0);
    // A move made only for testing must not stay queued, or self would count as moved although it
    // is back where it was.
    EXPECT_EQ(InstanceTree_MovedCount(), 0);
    EXPECT_EQ(call(Fposition_meeting, self, {5, 5, -3}).real, 1.0) << "found through the index where it is";
    // (305, 305) is inside the box self had during the place_free test at (300, 300), so a hit
    // would mean that an entry was left there.
    EXPECT_EQ(call(Fposition_meeting, self, {305, 305, -3}).real, 0.0);

    // Boxes made stale behind the index's back are recomputed while the candidates are tested,
    // which moves their entries; the search that found them must not be running then.
    for (CInstance* i : row) {
        // Writing x directly bypasses SetPosition, so the index still holds the old box until the
        // dirty flag is acted on.
        i->x += 1000;
        i->instanceFlags |= INSTANCE_BBOX_DIRTY;
    }
    g_lists[1] = {};
    // The old entries put all twenty candidates in this rectangle, but their recomputed boxes
    // start at x 1000, so none may be reported.
    EXPECT_EQ(real(Fcollision_rectangle_list, self, {0, 200, 800, 232, 2, 0, 0, 1, 0}), 0.0);
    EXPECT_EQ(real(Fcollision_rectangle_list, self, {1000, 200, 1800, 232, 2, 0, 0, 1, 0}), 20.0);
    // The call before added nothing, so twenty entries also means that no instance was reported
    // twice while its entry moved.
    EXPECT_EQ(g_lists[1].size(), 20u);
}

// Game code can make a box NaN or infinite through x, image_angle or a scale. Such a box is kept
// out of the index (a split over it used to pick no branch) and meets nothing, although plain
// comparisons with NaN would report an overlap.
TEST_F(CollisionBuiltinsTest, BoxesThatAreNotFiniteStayOutOfTheIndexAndMeetNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CInstance* self = spawn(0, 0, 500);
    std::vector<CInstance*> walls;
    for (int i = 0; i < 24; ++i) walls.push_back(spawn(1, float(i * 40), 0));  // solid: in the index
    // Spoils every even wall: 0, 4, 8 and so on with a NaN angle, 2, 6, 10 and so on with an
    // infinite scale. The odd walls stay finite between them.
    for (int i = 0; i < 24; i += 2) {
        if (i % 4 == 0) walls[i]->SetImageAngle(nan);
        else walls[i]->SetImageXscale(inf);
    }
    // Wall 22 already has an infinite scale and now gets a NaN position too.
    walls[22]->SetPosition(nan, 0);
    EXPECT_EQ(real(Fplace_free, self, {2000, 2000}), 1.0) << "no box meets a free place";
    EXPECT_EQ(real(Fplace_free, self, {0, 0}), 1.0) << "a NaN box meets nothing";
    // Self covers 80..112 here, where wall 2 stood, and touches neither wall 1 at 40..72 nor wall
    // 3 at 120..152.
    EXPECT_EQ(real(Fplace_free, self, {80, 0}), 1.0) << "nor does an infinite one";
    EXPECT_EQ(real(Fplace_free, self, {40, 0}), 0.0) << "finite walls are still found";
    // Wall 21 at 840..872 is the one met, near the end of the row and next to the spoiled wall 22.
    EXPECT_EQ(real(Fplace_free, self, {860, 0}), 0.0);
    for (int i = 0; i < 24; ++i) {
        const CInstance* w = walls[i];
        const bool finite = std::isfinite(w->bbox_left) && std::isfinite(w->bbox_top) &&
                            std::isfinite(w->bbox_right) && std::isfinite(w->bbox_bottom);
        EXPECT_EQ(finite, i % 2 == 1) << i;
        // The flag must agree with the box in both directions: an entry for a box that is not
        // finite is as wrong as a finite wall without one.
        EXPECT_EQ((w->instanceFlags & INSTANCE_IN_TREE) != 0, finite) << "only finite boxes have an entry: " << i;
    }
    EXPECT_EQ(real(Fcollision_point, self, {5, 5, -3, 0, 0}), -4.0);

    self->SetImageAngle(nan);
    EXPECT_EQ(real(Fplace_free, self, {40, 0}), 1.0) << "self's own NaN box meets nothing either";
    self->SetImageAngle(0);
    // Wall 0 had only its angle spoiled, so resetting that gives it back the box 0..32 and place
    // (0, 0) is blocked again.
    walls[0]->SetImageAngle(0);
    EXPECT_EQ(real(Fplace_free, self, {0, 0}), 0.0) << "a box made finite again enters the index";
}

TEST_F(CollisionBuiltinsTest, PositionMeetingGivesABoolAndPositionEmptyAReal)
{
    CInstance* self = spawn(0, 500, 500);
    spawn(3, 0, 0);
    const RValue met = call(Fposition_meeting, self, {10, 10, 2});
    // Read through call, since the helper real would reject a bool.
    EXPECT_EQ(RValue_Kind(met), uint32_t(KIND_BOOL));
    EXPECT_EQ(met.real, 1.0) << "through the index, the child of object 2";
    EXPECT_EQ(call(Fposition_meeting, self, {40, 10, -3}).real, 0.0);
    EXPECT_EQ(call(Fposition_meeting, self, {10, 10, 0}).real, 0.0) << "object 0's only instance is elsewhere";
    EXPECT_EQ(real(Fposition_empty, self, {10, 10}), 0.0);
    EXPECT_EQ(real(Fposition_empty, self, {40, 10}), 1.0);
    EXPECT_TRUE(TreeTracksAllInstances) << "the query about all instances tracks every object";
}

// The first query about all instances puts instances of objects without collision events into the
// index; their entries must follow them when they move, as those of tracked objects do.
TEST_F(CollisionBuiltinsTest, InstancesIndexedByAQueryAboutAllAreFoundWhereTheyMove)
{
    CInstance* self = spawn(0, 500, 500);
    CInstance* a = spawn(2, 0, 0);
    // This query about all instances is what puts the instance of object 2 into the index, so it
    // has to run before the move.
    EXPECT_EQ(real(Fcollision_rectangle, self, {5, 5, 6, 6, -3, 0, 0}), a->id);
    a->SetPosition(200, 0);
    EXPECT_EQ(real(Fcollision_rectangle, self, {205, 5, 206, 6, -3, 0, 0}), a->id);
    EXPECT_EQ(real(Fcollision_line, self, {190, 10, 260, 10, -3, 0, 0}), a->id);
    EXPECT_EQ(call(Fposition_meeting, self, {210, 10, -3}).real, 1.0);
    // The old place must be empty as well: finding the instance at its new place does not show
    // that the old entry is gone.
    EXPECT_EQ(real(Fcollision_rectangle, self, {5, 5, 6, 6, -3, 0, 0}), -4.0);

    // A kept room taken up again rebuilds the index with the objects' tracked flags cleared, while
    // the index still takes every instance.
    InstanceTree_Rebuild(true);
    EXPECT_EQ(real(Fcollision_rectangle, self, {205, 5, 206, 6, -3, 0, 0}), a->id);
    // Moved again after the rebuild, because a cleared object flag must not stop the entry from
    // following while all instances are tracked.
    a->SetPosition(400, 0);
    EXPECT_EQ(real(Fcollision_rectangle, self, {405, 5, 406, 6, -3, 0, 0}), a->id);
}

TEST_F(CollisionBuiltinsTest, ObjectQueriesTrackTheObjectInTheIndex)
{
    CInstance* self = spawn(0, 500, 500);
    for (int i = 0; i < 8; ++i) spawn(2, float(i * 40), 0);  // more than the index's root holds
    spawn(1, 1000, 1000);
    // Ids are positive and none found is -4, so this accepts whichever of the eight is found
    // first.
    EXPECT_GT(real(Fcollision_rectangle, self, {0, 0, 10, 10, 2, 0, 0}), 0.0);
    ObjectDefinition* tracked = Object_FindByIndex(2);
    EXPECT_NE(tracked->flags & OBJECT_COLLISION_TRACKED, 0);
    EXPECT_NE(Object_FindByIndex(3)->flags & OBJECT_COLLISION_TRACKED, 0) << "and its descendants";
    // A query that names one object must not switch the index over to taking every instance.
    EXPECT_FALSE(TreeTracksAllInstances);
}

TEST_F(CollisionBuiltinsTest, Distances)
{
    CInstance* self = spawn(0, 0, 0);  // 0..32
    // 1000000 is what remains when no instance was measured, because self does not count.
    EXPECT_EQ(real(Fdistance_to_object, self, {0}), 1000000.0) << "only self is named";
    EXPECT_EQ(real(Fdistance_to_object, self, {-3}), 1000000.0);
    CInstance* right = spawn(2, 42.7f, 0);  // gap 10.7, truncated to 10
    EXPECT_EQ(real(Fdistance_to_object, self, {2}), 10.0);
    // The gaps are 35 - 32 = 3 and 36 - 32 = 4, which gives a distance of 5.
    spawn(2, 35, 36);  // gap 3 across, 4 down
    EXPECT_EQ(real(Fdistance_to_object, self, {2}), 5.0) << "the smallest";
    spawn(2, 10, 10);
    EXPECT_EQ(real(Fdistance_to_object, self, {-3}), 0.0) << "an overlapping instance";
    // An id limits the measuring to that one instance, so the overlapping one does not bring the
    // result to 0.
    EXPECT_EQ(real(Fdistance_to_object, self, {double(right->id)}), 10.0);

    EXPECT_EQ(real(Fdistance_to_point, self, {10, 10}), 0.0);
    EXPECT_EQ(real(Fdistance_to_point, self, {35, 36}), 5.0);
    // Left of the box and level with it, so only the horizontal gap of 6 counts.
    EXPECT_EQ(real(Fdistance_to_point, self, {-6, 16}), 6.0);

    // Gaps past 46340 pixels: their squares do not fit a 32-bit sum.
    CInstance* remote = spawn(2, 100032, 100032);
    // Both gaps are 100032 - 32 = 100000. The squares add up to 20000000000, far above 2147483647,
    // and the distance is about 141421.
    EXPECT_NEAR(real(Fdistance_to_object, self, {double(remote->id)}), 100000 * std::sqrt(2.0), 1.0);
}

TEST_F(CollisionBuiltinsTest, NearestAndFurthest)
{
    CInstance* self = spawn(0, 0, 0);
    CInstance* first = spawn(2, 10, 0);
    CInstance* tie = spawn(2, 0, 10);
    CInstance* far = spawn(3, 50, 50);
    EXPECT_EQ(real(Finstance_nearest, self, {0, 0, 2}), first->id) << "of two at the same distance the first found";
    // The child at (50, 50) counts for object 2 and is about 70.7 away, against 10 for the other
    // two.
    EXPECT_EQ(real(Finstance_furthest, self, {0, 0, 2}), far->id);
    // Unlike the distance builtins, this search includes self, here about 1.4 away.
    EXPECT_EQ(real(Finstance_nearest, self, {1, 1, -3}), self->id);
    EXPECT_EQ(real(Finstance_nearest, self, {0, 0, double(first->id)}), -4.0) << "an instance id finds nothing";
    EXPECT_EQ(real(Finstance_nearest, self, {0, 0, 7}), -4.0);
    first->instanceFlags |= INSTANCE_DEACTIVATED;
    // With the first of the tied pair deactivated, the other one takes its place.
    EXPECT_EQ(real(Finstance_nearest, self, {0, 0, 2}), tie->id);
}

TEST_F(CollisionBuiltinsTest, BounceIntoACornerReversesBothSpeeds)
{
    spawn(1, 40, -100)->SetImageYscale(10);  // a wall to the right: x 40..72, y -100..220
    spawn(1, -100, 40)->SetImageXscale(10);  // and one below: x -100..220, y 40..72
    // The box covers 5..37 on both axes, so a step of 5 brings it to 42, past the walls' edge at
    // 40.
    CInstance* ball = spawn(0, 5, 5);
    Instance_SetHspeed(ball, 5);
    Instance_SetVspeed(ball, 5);
    call(Fmove_bounce_solid, ball, {0});
    EXPECT_EQ(ball->hspeed, -5.0f);
    EXPECT_EQ(ball->vspeed, -5.0f);

    // Only the wall ahead blocks: one speed turns.
    ball->SetPosition(5, 200);
    Instance_SetHspeed(ball, 5);
    Instance_SetVspeed(ball, 5);
    call(Fmove_bounce_solid, ball, {0});
    EXPECT_EQ(ball->hspeed, -5.0f);
    EXPECT_EQ(ball->vspeed, 5.0f);

    // Advanced: the free directions found on both sides of the blocked one (-80 and 80 degrees)
    // reflect the direction off the wall.
    Instance_SetHspeed(ball, 5);
    Instance_SetVspeed(ball, 0);
    // The speeds set above must have given a heading straight at the wall, or the reflected angle
    // below would mean nothing.
    ASSERT_EQ(ball->direction, 0.0f);
    call(Fmove_bounce_solid, ball, {1});
    // Heading 0 into an upright wall comes back as 180, which turns hspeed from 5 to -5.
    EXPECT_EQ(ball->direction, 180.0f);
    EXPECT_EQ(ball->hspeed, -5.0f);
}

TEST_F(CollisionBuiltinsTest, PointAndRectangleTests)
{
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        std::vector<double> args;
        // For the rectangle_in tests 0 means apart, 1 wholly inside and 2 partly overlapping. The
        // point tests give only 0 or 1.
        double expected;
    };
    // The rows fix the edge rules. A point on the triangle's first edge is inside, but one on its
    // second edge is not. The rim counts for circles: 3 and 4 give 25, equal to 5 squared, while
    // 4.1 gives 25.81. A small circle within a large rectangle yields 2, because the question is
    // whether the rectangle lies in the circle. Corners given backwards match no point, yet
    // rectangle_in_rectangle accepts them.
    const Case cases[] = {
        {"triangle: on the edge from vertex 1 to 2", Fpoint_in_triangle, {5, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"triangle: on the edge from vertex 2 to 3", Fpoint_in_triangle, {5, 5, 0, 0, 10, 0, 0, 10}, 0},
        {"triangle: inside", Fpoint_in_triangle, {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"triangle: outside", Fpoint_in_triangle, {-1, 2, 0, 0, 10, 0, 0, 10}, 0},
        {"triangle: degenerate", Fpoint_in_triangle, {0, 0, 0, 0, 5, 5, 10, 10}, 0},
        {"rectangle: inside, edges included", Fpoint_in_rectangle, {10, 0, 0, 0, 10, 10}, 1},
        {"rectangle: corners given backwards", Fpoint_in_rectangle, {5, 5, 10, 10, 0, 0}, 0},
        {"circle: on the rim", Fpoint_in_circle, {3, 4, 0, 0, 5}, 1},
        {"circle: outside", Fpoint_in_circle, {3, 4.1, 0, 0, 5}, 0},
        {"rectangle in itself", Frectangle_in_rectangle, {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle sharing an edge", Frectangle_in_rectangle, {10, 0, 20, 10, 0, 0, 10, 10}, 2},
        {"rectangle apart", Frectangle_in_rectangle, {11, 0, 20, 10, 0, 0, 10, 10}, 0},
        {"rectangles given backwards", Frectangle_in_rectangle, {8, 8, 2, 2, 10, 10, 0, 0}, 1},
        {"small circle inside a large rectangle", Frectangle_in_circle, {0, 0, 100, 100, 50, 50, 5}, 2},
        {"rectangle inside the circle", Frectangle_in_circle, {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle apart from the circle", Frectangle_in_circle, {10, 10, 20, 20, 0, 0, 5}, 0},
        {"rectangle inside the triangle", Frectangle_in_triangle, {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle partly inside", Frectangle_in_triangle, {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2},
        {"triangle inside the rectangle", Frectangle_in_triangle, {-5, -5, 20, 20, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle beyond the long edge", Frectangle_in_triangle, {6, 6, 8, 8, 0, 0, 10, 0, 0, 10}, 0},
    };
    // Self is null because these builtins work from their arguments alone.
    for (const Case& c : cases) EXPECT_EQ(real(c.routine, nullptr, c.args), c.expected) << c.name;
}

TEST_F(CollisionBuiltinsTest, TheGameFamilyRegistersEveryMemberUnderItsName)
{
    // The rows stand in the order of registration, which the loop below checks, so a new member
    // belongs at its place in the family. Argument counts are the registered ones: place_empty has
    // 2, although it also takes an optional third.
    const runtime::BuiltinRow members[] = {
        {"place_free", Fplace_free, 2},
        {"place_empty", Fplace_empty, 2},
        {"place_meeting", Fplace_meeting, 3},
        {"place_snapped", Fplace_snapped, 2},
        {"move_bounce_solid", Fmove_bounce_solid, 1},
        {"move_bounce_all", Fmove_bounce_all, 1},
        {"distance_to_point", Fdistance_to_point, 2},
        {"distance_to_object", Fdistance_to_object, 1},
        {"collision_point", Fcollision_point, 5},
        {"collision_point_list", Fcollision_point_list, 7},
        {"collision_rectangle", Fcollision_rectangle, 7},
        {"collision_rectangle_list", Fcollision_rectangle_list, 9},
        {"collision_circle", Fcollision_circle, 6},
        {"collision_circle_list", Fcollision_circle_list, 8},
        {"collision_ellipse", Fcollision_ellipse, 7},
        {"collision_ellipse_list", Fcollision_ellipse_list, 9},
        {"collision_line", Fcollision_line, 7},
        {"collision_line_list", Fcollision_line_list, 9},
        {"instance_position", Finstance_position, 3},
        {"instance_position_list", Finstance_position_list, 5},
        {"instance_nearest", Finstance_nearest, 3},
        {"instance_furthest", Finstance_furthest, 3},
        {"instance_place", Finstance_place, 3},
        {"instance_place_list", Finstance_place_list, 5},
        {"position_empty", Fposition_empty, 2},
        {"position_meeting", Fposition_meeting, 3},
        {"point_in_rectangle", Fpoint_in_rectangle, 6},
        {"point_in_triangle", Fpoint_in_triangle, 8},
        {"point_in_circle", Fpoint_in_circle, 5},
        {"rectangle_in_rectangle", Frectangle_in_rectangle, 8},
        {"rectangle_in_triangle", Frectangle_in_triangle, 10},
        {"rectangle_in_circle", Frectangle_in_circle, 7},
    };
    // Starts from an empty table, so the ids and entries looked up below come from this
    // registration.
    Builtin_FreeTable();
    Game_RegisterBuiltins();
    // One below the lowest valid id, so that a first member with id 0 passes the order check.
    int32_t previous = -1;
    for (const runtime::BuiltinRow& member : members) {
        int32_t id = -1;
        ASSERT_TRUE(Function_LookupByName(member.name, &id)) << member.name;
        // Ids only have to rise, so other builtins may be registered between two members.
        EXPECT_GT(id, previous) << member.name << " keeps the family's order";
        previous = id;
        BuiltinRoutine routine = nullptr;
        int32_t argCount = 0;
        Builtin_GetEntry(id, nullptr, &routine, &argCount);
        EXPECT_EQ(routine, member.routine) << member.name;
        EXPECT_EQ(argCount, member.argCount) << member.name;
    }
    // The table is global, so it is emptied again and does not leak into later tests.
    Builtin_FreeTable();
}

}  // namespace
}  // namespace world_test
