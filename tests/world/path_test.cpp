// Paths: straight and smooth computation, open and closed, positions along them, editing, the
// table, and the PATH chunk written by tools/datafile and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "chunk_loading.h"
#include "datafile/gen8.h"
#include "datafile/path.h"
#include "datafile/writer.h"
#include "instance_fixture.h"
#include "runtime/file_view.h"
#include "world/path.h"
#include "world/path_builtins.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace world_test {
namespace {

// Tests both layers of the path code: the Path_ functions directly, and the script routines
// through call_path and path_error further down. Paths are made in the world's path table, by hand
// with make or from a generated data file with load, and most checks compare lengths and points
// that can be worked out on paper.
class PathTest : public WorldTest {
protected:
    // Adds a path to the table and returns the table's own entry. Kind, closed flag and precision
    // are set before the points, so every added point is computed under the final settings. The
    // defaults give a straight path.
    static Path* make(std::initializer_list<PathPoint> points, bool closed, int32_t kind = 0, int32_t precision = 4)
    {
        Path* path = Path_FindByIndex(Path_Add());
        Path_SetKind(path, kind);
        Path_SetClosed(path, closed);
        Path_SetPrecision(path, precision);
        for (const PathPoint& p : points) Path_AddPoint(path, p.x, p.y, p.speed);
        return path;
    }

    // Writes GEN8 and PATH, runs the second pass and hands PATH to its reader.
    bool load(const std::vector<std::optional<datafile::PathDefinition>>& paths, uint32_t* body = nullptr)
    {
        datafile::DataFileWriter writer;
        datafile::write_gen8(writer, datafile::Gen8Definition{});
        datafile::write_path(writer, paths);
        // The bytes are kept in the fixture's member so that a test can patch them after load
        // returns and hand them to the reader again.
        file_ = writer.finish();
        // Only GEN8 is given a reader here. PATH is read by the direct call below, so that its
        // success or refusal can be returned.
        test_chunks::load(file_, {{"GEN8", test_chunks::load_header}});
        const uint32_t at = writer.chunk_body_offset("PATH");
        if (body != nullptr) *body = at;
        // The chunk's size is the 32-bit word just before its body. The file's start is passed as
        // well because the offsets inside the chunk count from there.
        return Path_LoadChunk(file_.data() + at, runtime::FileView::load_u32(file_.data() + at - 4), file_.data());
    }
};

TEST_F(PathTest, StraightClosedTriangle)
{
    Path* path = make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, true);
    ASSERT_EQ(path->computedCount, 4) << "the first point repeated at the end";
    EXPECT_NEAR(Path_GetLength(path), 200 + 100 * std::sqrt(2.0), 0.01);
    EXPECT_NEAR(Path_GetLength(path), 341.42, 0.005);
    float x, y, speed;
    // Half of 341.42 is 170.71: 100 along the first side, then 70.71 down the second, which ends
    // at (100, 70.71).
    Path_GetPosition(path, 0.5f, &x, &y, &speed);
    EXPECT_NEAR(x, 100.0f, 1e-3);
    EXPECT_NEAR(y, 70.71f, 0.005);

    Path_SetClosed(path, false);
    EXPECT_EQ(path->computedCount, 3);
    EXPECT_FLOAT_EQ(Path_GetLength(path), 200.0f);
}

// Position and speed are both interpolated between neighbouring points, and a t outside 0 to 1 is
// clamped to the nearer end.
TEST_F(PathTest, PositionsAlongAPath)
{
    Path* path = make({{0, 0, 100}, {100, 0, 50}}, false);
    struct Case {
        float t, x, speed;
    };
    // At t = 0.5 the speed is halfway from 100 to 50, hence 75. The cases -1 and 2 must give
    // exactly the results of 0 and 1.
    for (const Case c : {Case{0.5f, 50, 75}, Case{-1, 0, 100}, Case{2, 100, 50}, Case{0, 0, 100}, Case{1, 100, 50}}) {
        float x, y, speed;
        Path_GetPosition(path, c.t, &x, &y, &speed);
        EXPECT_FLOAT_EQ(x, c.x) << c.t;
        EXPECT_FLOAT_EQ(speed, c.speed) << c.t;
    }
    float x, y, speed;
    Path_GetPosition(nullptr, 0.5f, &x, &y, &speed);
    EXPECT_EQ(speed, 100.0f) << "no points: the defaults";
    Path* one = make({{7, 8, 30}}, false);
    EXPECT_EQ(Path_GetX(one, 0.7f), 7.0f) << "one point: that point";
}

// With three points, a smooth open path starts and ends on its outer control points. Between them
// it follows one quadratic curve that runs between the midpoints of the two sides, (50, 0) and
// (100, 50), and is pulled towards (100, 0).
TEST_F(PathTest, SmoothOpenPath)
{
    Path* path = make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, false, 1, 4);
    ASSERT_GE(path->computedCount, 3);
    const PathComputedPoint* c = path->computed;
    EXPECT_EQ(c[0].x, 0.0f);
    EXPECT_EQ(c[0].y, 0.0f);
    EXPECT_EQ(c[path->computedCount - 1].x, 100.0f);
    EXPECT_EQ(c[path->computedCount - 1].y, 100.0f);
    bool middle = false;
    for (int32_t i = 1; i < path->computedCount - 1; ++i) {
        // At s = 0.5 the formulas give x = 100 - 12.5 and y = 12.5. Both values are exact in a
        // float, so plain equality works.
        middle = middle || (c[i].x == 87.5f && c[i].y == 12.5f);
        // Every inner point lies on the curve from (50,0) through (100,0) to (100,50):
        // x = 100 - 50(1-s)^2, y = 50 s^2 for some s in (0, 1).
        const float s = std::sqrt(c[i].y / 50.0f);
        EXPECT_NEAR(c[i].x, 100.0f - 50.0f * (1 - s) * (1 - s), 1e-3) << i;
        EXPECT_GT(c[i].x, 50.0f) << "the curve's own ends are not added";
        EXPECT_LT(c[i].y, 50.0f);
        EXPECT_GT(c[i].length, c[i - 1].length) << "points follow the curve in order";
    }
    EXPECT_TRUE(middle) << "the curve's middle (87.5, 12.5)";

    Path_SetPrecision(path, 0);
    EXPECT_EQ(path->computedCount, 2) << "precision 0: only the first and last control points";
    Path_SetClosed(path, true);
    EXPECT_EQ(path->computedCount, 0) << "closed, precision 0: nothing to follow";
}

// The steps build on one another, so each expected number depends on all the edits before it.
// Changing or moving one edit means working out the later values again.
TEST_F(PathTest, SettersClampAndEditingRecomputes)
{
    Path* path = make({{0, 0, 100}, {10, 0, 100}}, false);
    Path_SetPrecision(path, 20);
    EXPECT_EQ(Path_GetPrecision(path), 8);
    Path_SetPrecision(path, -3);
    EXPECT_EQ(Path_GetPrecision(path), 0);
    Path_SetKind(path, 2);
    EXPECT_EQ(Path_GetKind(path), 0);

    Path_InsertPoint(path, 1, 5, 5, 100);
    EXPECT_EQ(Path_GetNumber(path), 3);
    EXPECT_EQ(Path_GetPoint(path, 1).y, 5.0f);
    EXPECT_EQ(Path_InsertPoint(path, 9, 0, 0, 0), 0);
    EXPECT_EQ(Path_GetNumber(path), 3) << "an index past the end inserts nothing";
    Path_DeletePoint(path, 1);
    EXPECT_FLOAT_EQ(Path_GetLength(path), 10.0f);
    EXPECT_EQ(Path_GetPoint(path, 7).speed, 0.0f) << "out of range: the all-zero point";

    // The points (0, 0) and (10, 0) move to (5, 1) and (15, 1). Mirroring about x = 10 then swaps
    // them, so point 0 ends at x = 15.
    Path_Shift(path, 5, 1);
    Path_Mirror(path);
    EXPECT_EQ(Path_GetPoint(path, 0).x, 15.0f) << "mirrored about the box centre";
    // Turns about the box centre (10, 1), counter-clockwise with y pointing down: (15, 1) goes to
    // (10, -4) and the other point to (10, 6).
    Path_Rotate(path, 90);
    EXPECT_NEAR(Path_GetPoint(path, 0).x, 10.0f, 1e-4);
    EXPECT_NEAR(Path_GetPoint(path, 0).y, -4.0f, 1e-4);
    // Doubles y distances from the centre y = 1, so -4 becomes -9 and 6 becomes 11, and the length
    // grows from 10 to 20.
    Path_Rescale(path, 1, 2);
    EXPECT_FLOAT_EQ(Path_GetLength(path), 20.0f);
    // Swaps the ends, so point 0 is now the one at y = 11.
    Path_Reverse(path);
    EXPECT_NEAR(Path_GetPoint(path, 0).y, 11.0f, 1e-4);

    // Source and destination are the same object here, so the append must take the two original
    // points once and not chase its own growing count.
    Path_Append(path, path);
    EXPECT_EQ(Path_GetNumber(path), 4) << "appending a path to itself doubles it";
    Path_Clear(path);
    EXPECT_EQ(Path_GetNumber(path), 0);
    EXPECT_EQ(Path_GetLength(path), 0.0f);
}

// Indices are handed out in increasing order and a deleted one leaves a hole. The expected numbers
// rely on the table being empty when the test starts.
TEST_F(PathTest, TableAddDuplicateAssignDelete)
{
    for (int32_t i = 0; i < 3; ++i) Path_Add();
    EXPECT_EQ(Path_Add(), 3);
    EXPECT_STREQ(Path_GetName(3), "__newpath3");
    EXPECT_TRUE(Path_Delete(3));
    EXPECT_FALSE(Path_Delete(3));
    EXPECT_STREQ(Path_GetName(3), "<undefined>");
    EXPECT_EQ(Path_Add(), 4) << "a deleted index is not reused";
    EXPECT_EQ(Path_FindByName("__newpath4"), 4);
    // Indices 0, 1, 2 and 4 exist; the hole at 3 is not counted.
    EXPECT_EQ(Path_CountExisting(), 4);

    Path_AddPoint(Path_FindByIndex(0), 1, 2, 100);
    const int32_t copy = Path_Duplicate(0);
    EXPECT_EQ(copy, 5);
    EXPECT_EQ(Path_GetPoint(Path_FindByIndex(copy), 0).y, 2.0f);
    EXPECT_EQ(Path_Duplicate(3), -1);

    // Assigning can fill the hole at 3, which Path_Add passes over. Index 40 lies beyond the
    // table's six slots and is refused.
    EXPECT_TRUE(Path_Assign(3, 0)) << "an empty slot gets a new path";
    EXPECT_EQ(Path_GetNumber(Path_FindByIndex(3)), 1);
    EXPECT_FALSE(Path_Assign(40, 0));
    EXPECT_EQ(error_of([] { Path_Assign(0, 0); }), "ERROR: Can not assign a path to itself!");
}

// The missing middle entry must keep its index, or every later path would shift. The count is
// therefore 3 although only two paths exist, and pSquare stays at 2.
TEST_F(PathTest, ChunkRoundTrip)
{
    datafile::PathDefinition smooth{"pSmooth", 1, false, 3, {{0, 0, 100}, {50, 0, 80}, {50, 50, 60}}};
    datafile::PathDefinition square{"pSquare", 0, true, 4, {{0, 0, 100}, {10, 0, 100}, {10, 10, 100}, {0, 10, 100}}};
    ASSERT_TRUE(load({smooth, std::nullopt, square}));
    EXPECT_EQ(Path_GetCount(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_FindByName("pSquare"), 2);
    const Path* s = Path_FindByIndex(0);
    EXPECT_EQ(Path_GetKind(s), 1);
    EXPECT_FALSE(Path_GetClosed(s));
    EXPECT_EQ(Path_GetPrecision(s), 3);
    EXPECT_EQ(Path_GetPoint(s, 1).speed, 80.0f);
    EXPECT_FLOAT_EQ(Path_GetLength(Path_FindByIndex(2)), 40.0f);
}

// Starts from a chunk that loads, then damages one field at a time in the file's bytes and calls
// the reader again, so each refusal can be traced to that field.
TEST_F(PathTest, MalformedChunksAreRefused)
{
    datafile::PathDefinition path{"p", 0, true, 4, {{0, 0, 100}, {1, 0, 100}}};
    uint32_t body = 0;
    ASSERT_TRUE(load({path}, &body));
    const uint32_t size = runtime::FileView::load_u32(file_.data() + body - 4);

    // A point count larger than what is left of the file.
    const uint32_t record = runtime::FileView::load_u32(file_.data() + body + 4);
    runtime::FileView::store_u32(file_.data() + record + 16, 0x10000000u);
    EXPECT_FALSE(Path_LoadChunk(file_.data() + body, size, file_.data()));
    runtime::FileView::store_u32(file_.data() + record + 16, 0xFFFFFFFFu);
    EXPECT_FALSE(Path_LoadChunk(file_.data() + body, size, file_.data())) << "a negative count";

    // A precision beyond 8 is clamped as path_set_precision does: precision 20 on a closed smooth
    // path of 60 spread-out points would otherwise ask for millions of computed points.
    datafile::PathDefinition wild{"pWild", 1, true, 20, {}};
    for (int i = 0; i < 60; ++i) wild.points.push_back({float((i % 2) * 4000), float(i * 300), 100});
    ASSERT_TRUE(load({wild}));
    const Path* loaded = Path_FindByIndex(0);
    EXPECT_EQ(Path_GetPrecision(loaded), 8);
    // Built through the setters with the highest allowed precision and the same points. Equal
    // computed counts show that the loader clamped before computing, not just in the stored value.
    Path* reference = make({}, true, 1, 8);
    for (int i = 0; i < 60; ++i) Path_AddPoint(reference, float((i % 2) * 4000), float(i * 300), 100);
    EXPECT_EQ(loaded->computedCount, reference->computedCount);

    // A path count larger than the chunk.
    runtime::FileView::store_u32(file_.data() + body, 0x40000000u);
    EXPECT_FALSE(Path_LoadChunk(file_.data() + body, size, file_.data()));
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

using PathRoutine = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls a script routine as the runtime would, with every argument a real and no self or other
// instance. The returned number means something only for routines that produce a real; for the
// others callers ignore it.
double call_path(PathRoutine routine, std::vector<double> reals)
{
    std::vector<RValue> args;
    for (double d : reals) args.push_back(RValue_MakeReal(d));
    RValue result = RValue_MakeUndefined();
    routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result.real;
}

// Returns the message of the script error that the routine raises, or an empty string if it raises
// none. Other exception types pass through and fail the test.
std::string path_error(PathRoutine routine, std::vector<double> reals)
{
    try {
        call_path(routine, std::move(reals));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}

// The points (0, 0), (30, 40) and (30, 0) form a triangle with sides 50, 40 and 30: 120 closed, 90
// once the closing side is gone.
TEST_F(PathTest, BuiltinsEditAndQueryPathsAndReportMissingOnes)
{
    const double p = call_path(world::Fpath_add, {});
    EXPECT_EQ(call_path(world::Fpath_get_length, {p}), 0);
    call_path(world::Fpath_add_point, {p, 0, 0, 100});
    call_path(world::Fpath_add_point, {p, 30, 40, 50});
    call_path(world::Fpath_insert_point, {p, 2, 30, 0, 100});  // n equal to the count appends
    EXPECT_EQ(call_path(world::Fpath_get_number, {p}), 3);
    EXPECT_FLOAT_EQ(call_path(world::Fpath_get_length, {p}), 120);  // a new path is closed
    call_path(world::Fpath_set_closed, {p, 0});
    EXPECT_EQ(call_path(world::Fpath_get_closed, {p}), 0);
    EXPECT_FLOAT_EQ(call_path(world::Fpath_get_length, {p}), 90);
    EXPECT_EQ(call_path(world::Fpath_get_point_x, {p, 7}), 0);
    // A point missing from an existing path reads as x 0 but speed 1, unlike Path_GetPoint, whose
    // speed is 0 there. A missing path gives -1 for both.
    EXPECT_EQ(call_path(world::Fpath_get_point_speed, {p, 7}), 1);
    EXPECT_EQ(call_path(world::Fpath_get_point_x, {99, 0}), -1);
    EXPECT_EQ(call_path(world::Fpath_get_point_speed, {99, 0}), -1);
    call_path(world::Fpath_shift, {p, 10, 0});
    EXPECT_EQ(call_path(world::Fpath_get_point_x, {p, 1}), 40);
    call_path(world::Fpath_set_kind, {p, 5});
    EXPECT_EQ(call_path(world::Fpath_get_kind, {p}), 0);

    EXPECT_EQ(path_error(world::Fpath_append, {p, 99}), "Appending a non-existing path.");
    // The refused append must leave the destination as it was.
    EXPECT_EQ(call_path(world::Fpath_get_number, {p}), 3);
    EXPECT_EQ(path_error(world::Fpath_append, {99, p}), "Appending to non-existing path.");
    EXPECT_EQ(path_error(world::Fpath_duplicate, {99}), "Trying to duplicate non-existing path.");
    EXPECT_EQ(path_error(world::Fpath_assign, {p, p}), "ERROR: Can not assign a path to itself!");
    EXPECT_EQ(path_error(world::Fpath_assign, {p, 99}), "Error assigning a path.");
    // Appending the original's three points to its copy gives six, and deleting the copy then
    // leaves an index that is known to be gone.
    const double copy = call_path(world::Fpath_duplicate, {p});
    call_path(world::Fpath_append, {copy, p});
    EXPECT_EQ(call_path(world::Fpath_get_number, {copy}), 6);
    EXPECT_EQ(call_path(world::Fpath_delete, {copy}), 1);
    EXPECT_EQ(path_error(world::Fpath_delete, {copy}), "Trying to delete non-existing path.");
    EXPECT_EQ(call_path(world::Fpath_exists, {copy}), 0);
    // Holds until the end of the test, so it must come after the path_error checks, which need the
    // errors to be raised. With errors suppressed, the return value alone tells the caller that
    // nothing was deleted.
    VMErrorSuppressGuard quiet;
    EXPECT_EQ(call_path(world::Fpath_delete, {copy}), 0) << "suppressed, the refusal is still no success";
}

}  // namespace
}  // namespace world_test
