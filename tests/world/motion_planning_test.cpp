// Motion planning and the motion members of the game family: directions, the linear and
// potential planners, grids (marking, the breadth-first search and its path, the shared queue),
// the movement commands, move_random and move_wrap, and the builtins' argument checks.
#include <cmath>
#include <string>

#include "collision_fixture.h"
#include "data/ds_pools.h"
#include "data/ds_grid.h"
#include "runtime/error.h"
#include "world/motion.h"
#include "world/motion_builtins.h"
#include "world/motion_planning.h"
#include "world/path.h"

namespace world_test {
namespace {

// Runs the motion builtins the way a script would, through call(), on self_, a 32 x 32 mover at
// the origin. Object 1 is solid, so any box made of it is a wall for the planners and movement
// commands.
class MotionPlanningTest : public CollisionTest {
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        object(0, kBox32);             // movers
        object(1, kBox32, true);       // solid walls
        self_ = boxed(0, 0, 0, 31, 31);
    }
    // Calls a builtin with the result preset to undefined. A null self stands for self_, so a test
    // that needs a call with no instance has to call the routine directly.
    RValue call(BuiltinRoutine routine, std::vector<RValue> args, CInstance* self = nullptr)
    {
        RValue result = RValue_MakeUndefined();
        routine(result, self != nullptr ? self : self_, nullptr, int32_t(args.size()), args.data());
        return result;
    }
    // Returns the message of the raised error, or an empty string when the call ends normally. The
    // text is copied out before the exception goes away.
    std::string error_of(BuiltinRoutine routine, std::vector<RValue> args)
    {
        try {
            call(routine, std::move(args));
        } catch (const QXVNLException& e) {
            return e.what();
        }
        return "";
    }
    static RValue n(double v) { return RValue_MakeReal(v); }
    // Copies only the coordinates, so comparisons ignore the speed stored with each point, and a
    // saved copy stays the same when the path is changed later.
    static std::vector<std::pair<float, float>> points(int32_t pathId)
    {
        std::vector<std::pair<float, float>> out;
        Path* path = Path_FindByIndex(pathId);
        for (int32_t i = 0; i < Path_GetNumber(path); ++i) out.emplace_back(Path_GetPoint(path, i).x, Path_GetPoint(path, i).y);
        return out;
    }
    using Points = std::vector<std::pair<float, float>>;

    CInstance* self_ = nullptr;
};

// Degrees run counter-clockwise from the right while y grows downwards, so a target below is 270
// and one above is 90. Two equal points have no direction and give 0.
TEST_F(MotionPlanningTest, Directions)
{
    EXPECT_EQ(MotionPlan_Direction(0, 0, 10, 0), 0.0f);
    EXPECT_EQ(MotionPlan_Direction(0, 0, 0, 10), 270.0f);
    EXPECT_EQ(MotionPlan_Direction(0, 0, 0, -10), 90.0f);
    EXPECT_EQ(MotionPlan_Direction(0, 0, -10, 0), 180.0f);
    EXPECT_FLOAT_EQ(MotionPlan_Direction(0, 0, 10, -10), 45.0f);
    EXPECT_EQ(MotionPlan_Direction(3, 3, 3, 3), 0.0f);
}

TEST_F(MotionPlanningTest, GridPathOnThreeByThreeCells)
{
    // Left, top, columns, rows, cell width and cell height: the grid covers 0 to 96 both ways.
    const double grid = call(Fmp_grid_create, {n(0), n(0), n(3), n(3), n(32), n(32)}).real;
    const int32_t path = Path_Add();
    EXPECT_EQ(call(Fmp_grid_path, {n(grid), n(path), n(5), n(5), n(80), n(80), n(0)}).real, 1.0);
    // The path holds the exact start and goal with cell centres between them: cell (0, 1) gives 0
    // * 32 + 16 = 16 and 1 * 32 + 16 = 48. The centre of the start cell is left out.
    EXPECT_EQ(points(path), (Points{{5, 5}, {16, 48}, {16, 80}, {48, 80}, {80, 80}}));
    for (int32_t cx = 0; cx < 3; ++cx)
        for (int32_t cy = 0; cy < 3; ++cy) EXPECT_EQ(MpGrid_GetCell(int32_t(grid), cx, cy), 0) << "search cells reset";

    // A wall across the middle column except its bottom cell.
    call(Fmp_grid_add_rectangle, {n(grid), n(40), n(-100), n(40), n(63)});
    EXPECT_EQ(MpGrid_GetCell(int32_t(grid), 1, 0), -1);
    EXPECT_EQ(MpGrid_GetCell(int32_t(grid), 1, 1), -1);
    EXPECT_EQ(MpGrid_GetCell(int32_t(grid), 1, 2), 0);
    // Diagonal steps are allowed here, but going from (0, 1) to (1, 2) would cut past the blocked
    // cell (1, 1), so the path goes down and around in straight steps.
    EXPECT_EQ(call(Fmp_grid_path, {n(grid), n(path), n(5), n(5), n(80), n(5), n(1)}).real, 1.0);
    EXPECT_EQ(points(path), (Points{{5, 5}, {16, 48}, {16, 80}, {48, 80}, {80, 80}, {80, 48}, {80, 5}}))
        << "no diagonal past the blocked corner";
    // Closes the last gap in the middle column, so the two sides are no longer connected.
    call(Fmp_grid_add_cell, {n(grid), n(1), n(2)});
    const Points before = points(path);
    EXPECT_EQ(call(Fmp_grid_path, {n(grid), n(path), n(5), n(5), n(80), n(5), n(1)}).real, 0.0);
    EXPECT_EQ(points(path), before) << "no way through leaves the path";
    EXPECT_EQ(call(Fmp_grid_path, {n(grid), n(path), n(40), n(5), n(80), n(5), n(1)}).real, 0.0) << "blocked start";
    // 96 / 32 is column 3, one past the last column.
    EXPECT_EQ(call(Fmp_grid_path, {n(grid), n(path), n(5), n(5), n(96), n(5), n(1)}).real, 0.0) << "goal outside";

    // Cells wider than half the integer range: the start lies in the second, blocked, cell.
    const int32_t wide = MpGrid_Create(-2000000000, 0, 2, 1, 2000000000, 1);
    MpGrid_AddCell(wide, 1, 0);
    // The start is 3000000000 from the left edge, too much for 32 bits. Wrapped, it would be
    // -1294967296, which divides to the free cell 0, and a path would wrongly be found.
    EXPECT_FALSE(MpGrid_FindPath(wide, Path_FindByIndex(path), 1000000000, 0, -1999999999, 0, false));

    // A cell outside the grid and a grid that does not exist both read as -1, the same value as a
    // blocked cell.
    EXPECT_EQ(call(Fmp_grid_get_cell, {n(grid), n(-1), n(0)}).real, -1.0);
    EXPECT_EQ(call(Fmp_grid_get_cell, {n(99), n(0), n(0)}).real, -1.0);
    EXPECT_EQ(error_of(Fmp_grid_path, {n(grid), n(77), n(5), n(5), n(80), n(80), n(0)}),
              "Trying to assign to a non-existing path.");
    call(Fmp_grid_clear_all, {n(grid)});
    EXPECT_EQ(MpGrid_GetCell(int32_t(grid), 1, 1), 0);
    call(Fmp_grid_destroy, {n(grid)});
    EXPECT_EQ(call(Fmp_grid_create, {n(0), n(0), n(1), n(1), n(8), n(8)}).real, grid) << "the slot is reused";
}

TEST_F(MotionPlanningTest, GridSizesBelowOneAreRefused)
{
    // The last set has valid sizes, but 100000 x 100000 is ten billion cells, more than a 32-bit
    // count can hold.
    for (auto sizes : std::vector<std::vector<double>>{{0, 3, 32, 32}, {3, 0, 32, 32}, {3, 3, 0, 32}, {3, 3, 32, -1},
                                                       {100000, 100000, 1, 1}}) {
        EXPECT_EQ(call(Fmp_grid_create, {n(0), n(0), n(sizes[0]), n(sizes[1]), n(sizes[2]), n(sizes[3])}).real, -1.0);
    }
    EXPECT_EQ(MpGrid_CountExisting(nullptr), 0);
}

TEST_F(MotionPlanningTest, QueueGrowsAndKeepsOrder)
{
    // From the centre with diagonals the frontier is a square ring of up to 8 x 750 cells.
    const int32_t grid = MpGrid_Create(0, 0, 1500, 1500, 1, 1);
    const int32_t path = Path_Add();
    // The goal is 750 diagonal steps away, and the ring of up to 6000 waiting cells forces the
    // queue to grow during the search. Losing or reordering entries while growing would spoil the
    // shortest path, hence the check of its length, about 1060.7.
    EXPECT_TRUE(MpGrid_FindPath(grid, Path_FindByIndex(path), 750, 750, 0, 0, true));
    EXPECT_GE(world::mp_search_queue_capacity(), 8192);
    EXPECT_NEAR(Path_GetLength(Path_FindByIndex(path)), 750.0 * std::sqrt(2.0), 0.5) << "straight along the diagonal";
    // This corner is 749 steps from the start, one less than the goal, so the search has reached
    // it and must have cleaned it up.
    EXPECT_EQ(MpGrid_GetCell(grid, 1499, 1499), 0) << "every visited cell reset";
}

TEST_F(MotionPlanningTest, InstancesAndRectanglesMarkCells)
{
    const int32_t grid = MpGrid_Create(10, 10, 4, 4, 10, 10);
    // Measured from the grid's corner at 10, the box spans 15 to 26 across and 15 to 19 down. With
    // cells of 10 that is columns 1 to 2 in row 1.
    boxed(1, 25, 25, 36, 29);
    RValue none = call(Fmp_grid_add_instances, {n(1), n(grid), n(0)});
    (void)none;
    call(Fmp_grid_add_instances, {n(grid), n(1), n(0)});
    EXPECT_EQ(MpGrid_GetCell(grid, 1, 1), -1);
    EXPECT_EQ(MpGrid_GetCell(grid, 2, 1), -1);
    EXPECT_EQ(MpGrid_GetCell(grid, 1, 2), 0);
    MpGrid_ClearRectangle(grid, -50, -50, 1000, 1000);
    EXPECT_EQ(MpGrid_GetCell(grid, 2, 1), 0);
    // An edge at the end of the integer range still starts at the first cell.
    MpGrid_AddRectangle(grid, INT32_MIN, INT32_MIN, 15, 15);
    EXPECT_EQ(MpGrid_GetCell(grid, 0, 0), -1);
    EXPECT_EQ(MpGrid_GetCell(grid, 1, 0), 0);
    MpGrid_ClearAll(grid);

    const int32_t ds = DS_CreateGrid(4, 4);
    MpGrid_AddCell(grid, 3, 2);
    MpGrid_ToDsGrid(grid, ds);
    EXPECT_EQ(DS_Grids().Get(ds)->Cell(3, 2)->real, -1.0);
    const int32_t wrong = DS_CreateGrid(3, 4);
    EXPECT_EQ(error_of(Fmp_grid_to_ds_grid, {n(grid), n(wrong)}), "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    EXPECT_EQ(error_of(Fmp_grid_to_ds_grid, {n(grid + 5), n(ds)}), "Invalid source or destination grid");

    // With errors suppressed (a debugger's watch) the raise returns: the copy must still stop.
    VMErrorSuppressGuard quiet;
    const int32_t small = DS_CreateGrid(1, 1);
    MpGrid_ToDsGrid(grid, small);
    // The kind is checked first because the real field only means something for a real value.
    EXPECT_EQ(RValue_Kind(*DS_Grids().Get(small)->Cell(0, 0)), uint32_t(KIND_REAL));
    EXPECT_EQ(DS_Grids().Get(small)->Cell(0, 0)->real, 0.0) << "nothing copied into a grid of the wrong size";
    // A missing source, then a missing destination: with nothing to compare, the test passes if
    // both calls return.
    MpGrid_ToDsGrid(grid + 5, ds);
    MpGrid_ToDsGrid(grid, ds + 50);
}

TEST_F(MotionPlanningTest, LinearAndPotentialPlanners)
{
    // The goal within one step: reached, moved onto it when free.
    EXPECT_EQ(call(Fmp_linear_step, {n(3), n(0), n(5), n(0)}).real, 1.0);
    EXPECT_EQ(self_->x, 3.0f);
    boxed(1, 100, 0, 131, 31);  // a solid wall at x 100
    self_->SetPosition(66, 0);
    // At 70 the box would span 70 to 101 and touch the wall at 100. The goal is only 4 away,
    // within the step, so the result is still 1 although self does not move.
    EXPECT_EQ(call(Fmp_linear_step, {n(70), n(0), n(5), n(0)}).real, 1.0);
    EXPECT_EQ(self_->x, 66.0f) << "blocked: stays, still reached";
    // 14 away is more than one step, so a blocked step counts as not reached.
    EXPECT_EQ(call(Fmp_linear_step, {n(80), n(0), n(5), n(0)}).real, 0.0);
    EXPECT_EQ(self_->x, 66.0f);

    const int32_t path = Path_Add();
    self_->SetPosition(0, 0);
    EXPECT_EQ(call(Fmp_linear_path, {n(path), n(40), n(0), n(10), n(0)}).real, 1.0);
    EXPECT_EQ(points(path), (Points{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}));
    EXPECT_EQ(self_->x, 0.0f) << "the path planners put self back";
    EXPECT_EQ(call(Fmp_linear_path, {n(path), n(200), n(0), n(10), n(0)}).real, 0.0) << "the wall stops it";
    EXPECT_EQ(error_of(Fmp_linear_path, {n(55), n(40), n(0), n(10), n(0)}), "Trying to assign to a non-existing path.");

    // The settings take no instance: they are shared by the potential planners, so the test sets
    // them itself and does not rely on what an earlier test left.
    MotionPlan_SetPotentialSettings(0, 0, 0, false);
    call(Fmp_potential_settings, {n(30), n(10), n(3), n(1)});
    self_->SetPosition(0, 0);
    Instance_SetDirection(self_, 0);
    EXPECT_EQ(call(Fmp_potential_step, {n(50), n(0), n(5), n(0)}).real, 0.0);
    EXPECT_EQ(self_->x, 5.0f);
    EXPECT_EQ(call(Fmp_potential_path, {n(path), n(40), n(0), n(5), n(0.5), n(0)}).real, 0.0) << "factor below 1";
    EXPECT_EQ(call(Fmp_potential_path, {n(path), n(40), n(0), n(5), n(2), n(0)}).real, 1.0);
    EXPECT_EQ(points(path).back(), (std::pair<float, float>{40, 0}));
    EXPECT_EQ(self_->x, 5.0f);
}

TEST_F(MotionPlanningTest, MovementCommands)
{
    boxed(1, 100, 0, 131, 31);
    // A maximum distance of 0 does not limit the move. Self stops at 68, where its right edge 68 +
    // 31 = 99 is just short of the wall at 100.
    call(Fmove_contact_solid, {n(0), n(0)});
    EXPECT_EQ(self_->x, 68.0f) << "up to the wall";
    self_->SetPosition(90, 0);
    call(Fmove_contact_solid, {n(0), n(0)});
    EXPECT_EQ(self_->x, 90.0f) << "already colliding: no move";
    // From 90 the box overlaps the wall, so self backs out to the left until it is free, again at
    // 68.
    call(Fmove_outside_solid, {n(180), n(0)});
    EXPECT_EQ(self_->x, 68.0f);

    call(Fmotion_set, {n(90), n(4)});
    EXPECT_NEAR(self_->vspeed, -4.0f, 1e-4);
    // Speed 4 upwards plus 3 to the right adds up as vectors to a speed of 5.
    call(Fmotion_add, {n(0), n(3)});
    EXPECT_FLOAT_EQ(self_->speed, 5.0f);
    call(Fmove_towards_point, {n(68), n(10), n(2)});
    EXPECT_EQ(self_->direction, 270.0f);
    self_->SetPosition(50, 17);
    // 50 / 32 is about 1.56, which rounds to 2 and gives 64. A snap of 0 leaves y alone.
    call(Fmove_snap, {n(32), n(0)});
    EXPECT_EQ(self_->x, 64.0f);
    EXPECT_EQ(self_->y, 17.0f);

    room_.width = 320;
    room_.height = 200;
    self_->SetPosition(-1, 10);
    // Leaving on the left adds the room width: -1 + 320 = 319.
    call(Fmove_wrap, {n(1), n(1), n(0)});
    EXPECT_EQ(self_->x, 319.0f);

    const int32_t path = Path_Add();
    // An open path ends at its last point, x 100, which is where the negative speed has to start.
    Path_SetClosed(Path_FindByIndex(path), false);
    Path_AddPoint(Path_FindByIndex(path), 0, 0, 100);
    Path_AddPoint(Path_FindByIndex(path), 100, 0, 100);
    call(Fpath_start, {n(path), n(-2), n(0), n(1)});
    EXPECT_EQ(self_->x, 100.0f) << "a negative speed starts at the end";
    call(Fpath_end, {});
    // Ending a path keeps the instance's path state and only sets its index to -1, so code must
    // test the index and not just the pointer.
    ASSERT_NE(self_->pathState, nullptr);
    EXPECT_EQ(self_->pathState->pathIndex, -1);
    EXPECT_EQ(error_of(Fmove_snap, {n(1), n(1)}).size(), 0u);
}

// With errors suppressed a raise returns to the routine, which must then leave by itself before it
// touches the null self.
TEST_F(MotionPlanningTest, CommandsWhoseSelfIsNoInstanceStopWhenTheErrorIsSuppressed)
{
    const int32_t path = Path_Add();
    Path_AddPoint(Path_FindByIndex(path), 0, 0, 100);
    VMErrorSuppressGuard quiet;
    const BuiltinRoutine routines[] = {Fmotion_set,       Fmotion_add,     Fmove_towards_point, Fmove_snap,
                                       Fmove_contact_solid, Fmove_outside_all, Fpath_start,       Fpath_end,
                                       Fmp_linear_step,   Fmp_linear_path, Fmp_potential_step,  Fmp_potential_path};
    for (size_t k = 0; k < std::size(routines); ++k) {
        // The first argument is a real path and there are more arguments than the routines need,
        // so the missing self is what raises the error.
        std::vector<RValue> args = {n(path), n(1), n(1), n(1), n(1), n(1), n(1), n(1)};
        RValue result = RValue_MakeUndefined();
        // Cleared for each routine, or the error of the first would hide a later one that raised
        // none.
        g_VMErrorSeen = false;
        routines[k](result, nullptr, nullptr, int32_t(args.size()), args.data());
        EXPECT_TRUE(g_VMErrorSeen) << "routine " << k;
    }
}

TEST_F(MotionPlanningTest, MoveRandomSnapsAndStaysWithoutRoom)
{
    room_.width = 320;
    room_.height = 64;
    for (int i = 0; i < 20; ++i) {
        // Repeated because the position is random. The limit of 320 - 32 = 288 keeps the whole box
        // inside the room, and snapping leaves only multiples of 32.
        call(Fmove_random, {n(32), n(1)});
        EXPECT_EQ(std::fmod(self_->x, 32.0f), 0.0f);
        EXPECT_LE(self_->x, 320.0f - 32.0f);
    }
    // A box as wide as the room leaves no place to pick: self stays.
    room_.width = 32;
    self_->SetPosition(5, 5);
    self_->Compute_BoundingBox(true);
    room_.width = 31;
    call(Fmove_random, {n(0), n(0)});
    EXPECT_EQ(self_->x, 5.0f);
    // Nowhere free: solid walls over the whole room.
    room_.width = 64;
    // Four walls of 32 x 32 cover the 64 x 64 room without a gap, so the call has to give up and
    // leave self at 7.
    for (float x : {0.0f, 32.0f})
        for (float y : {0.0f, 32.0f}) boxed(1, x, y, x + 31, y + 31);
    self_->SetPosition(7, 7);
    call(Fmove_random, {n(0), n(0)});
    EXPECT_EQ(self_->x, 7.0f);
}

}  // namespace
}  // namespace world_test
