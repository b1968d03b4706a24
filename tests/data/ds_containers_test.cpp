// Lists, maps, grids, queues, stacks and priority queues through their builtins: keys, order,
// growth, marks and nested destruction, the pools' ids, and the faults mended on the way (key
// comparison on delete, negative grid sizes, a map copied onto itself, marks whose id was reused).
#include <cstring>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_queue.h"
#include "ds_fixture.h"
#include "runtime/console.h"

using namespace ds_test;

namespace {

using DsMapKeys = DsTest;
using DsLists = DsTest;
using DsNested = DsTest;
using DsPools = DsTest;
using DsGrids = DsTest;
using DsSmall = DsTest;
using DsCollector = DsTest;

// An add returns 1 when it makes an entry and 0 when the key is already there, so each result
// tells which keys count as equal. Five entries remain: 5, true (also found as 1.0), 0.0, -0.0 and
// the text "5".
TEST_F(DsMapKeys, NumbersOfEveryKindAreOneKeyButTextsAndSignedZerosAreNot)
{
    const double m = real("ds_map_create");
    EXPECT_EQ(real("ds_map_add", {m, Value::int32(5), "int"}), 1);
    EXPECT_EQ(real("ds_map_add", {m, 5.0, "real"}), 0) << "the int32 5 and the real 5.0 are one key";
    EXPECT_EQ(text("ds_map_find_value", {m, 5.0}), "int");
    EXPECT_EQ(real("ds_map_add", {m, Value::boolean(true), "bool"}), 1);
    EXPECT_EQ(text("ds_map_find_value", {m, 1.0}), "bool");
    EXPECT_EQ(real("ds_map_add", {m, 0.0, "zero"}), 1);
    EXPECT_EQ(real("ds_map_add", {m, -0.0, "minus zero"}), 1);
    EXPECT_EQ(real("ds_map_add", {m, "5", "text"}), 1);
    EXPECT_EQ(real("ds_map_size", {m}), 5);
    // Set on an existing integer key with a real key stores the real key.
    call("ds_map_set", {m, 5.0, "again"});
    // The entry is read straight from the map because a lookup through the builtins finds it by
    // int32 or real alike and cannot show which kind is stored.
    DsMap* map = DsMap_FromIndex(int32_t(m));
    const Value five(5.0);
    EXPECT_EQ(RValue_Kind(map->FindEntry(&five.v)->key), uint32_t(KIND_REAL));
    EXPECT_EQ(text("ds_map_find_value", {m, Value::int32(5)}), "again");
    // An unset value cannot be a key: the set raises instead of storing an entry.
    EXPECT_EQ(error_of("ds_map_set", {m, Value(RValue_MakeUnset(), false), 1}), "Illegal key type for ds_map");
}

// With equal hashes only a comparison of the keys themselves can pick the right entry, so after
// the delete the real must still be found and the text must not.
TEST_F(DsMapKeys, DeleteRemovesTheKeyItIsGivenNotAnotherOfTheSameHash)
{
    // A real and a text made of the real's eight bytes hash alike (the same bytes) but are two keys.
    const double d = 1.2345678901234567;
    // The ninth byte stays zero and ends the text after the eight copied ones.
    char bytes[9] = {};
    std::memcpy(bytes, &d, 8);
    // A zero byte inside the double would end the text early, and the two keys would no longer
    // share the same bytes.
    ASSERT_EQ(std::strlen(bytes), 8u) << "no zero byte in the double";
    const double m = real("ds_map_create");
    call("ds_map_add", {m, d, "real"});
    call("ds_map_add", {m, bytes, "text"});
    const Value asReal(d), asText(bytes);
    // This is the precondition of the test: with different hashes the delete could hit the right
    // entry without comparing keys.
    ASSERT_EQ(DsMap::Hash(&asReal.v), DsMap::Hash(&asText.v));
    call("ds_map_delete", {m, bytes});
    EXPECT_EQ(text("ds_map_find_value", {m, d}), "real");
    EXPECT_EQ(call("ds_map_find_value", {m, bytes}).kind(), uint32_t(KIND_UNDEFINED));
}

// A map with one bucket makes the order predictable, so the first half can name exact neighbours;
// the second half uses the default bucket count to show that insertion order then no longer
// decides.
TEST_F(DsMapKeys, IterationFollowsBucketsThenInsertionAndCopyOntoItselfKeepsTheMap)
{
    const double m = real("ds_map_create", {1});  // one bucket: insertion order
    for (const char* k : {"c", "a", "b"}) call("ds_map_add", {m, k, 1});
    EXPECT_EQ(text("ds_map_find_first", {m}), "c");
    EXPECT_EQ(text("ds_map_find_next", {m, "c"}), "a");
    EXPECT_EQ(text("ds_map_find_previous", {m, "a"}), "c");
    EXPECT_EQ(text("ds_map_find_last", {m}), "b");
    // Stepping past the last key, from an unknown key or before the first key gives undefined in
    // each case, which is how a loop over the keys ends.
    EXPECT_EQ(text("ds_map_find_next", {m, "b"}), "undefined");
    EXPECT_EQ(text("ds_map_find_next", {m, "zz"}), "undefined");
    EXPECT_EQ(text("ds_map_find_previous", {m, "c"}), "undefined");
    EXPECT_EQ(text("ds_map_keys_to_array", {m}), "[ \"c\",\"a\",\"b\" ]");
    // An array passed in is extended, not replaced: "x" stays in front and the three map values
    // follow it.
    Value into = array({"x"});
    EXPECT_EQ(text("ds_map_values_to_array", {m, into}), "[ \"x\",1,1,1 ]");
    EXPECT_EQ(error_of("ds_map_keys_to_array", {m, 3}), "expected array got number\n");
    call("ds_map_copy", {m, m});
    EXPECT_EQ(real("ds_map_size", {m}), 3) << "a map copied onto itself keeps its entries";
    const double other = real("ds_map_create");
    call("ds_map_copy", {other, m});
    // The same keys go in as b, a, c here and as c, a, b above, yet both maps must list them
    // alike. That holds only while the three keys fall into different buckets, since within one
    // bucket insertion order counts.
    const double reordered = real("ds_map_create");
    for (const char* k : {"b", "a", "c"}) call("ds_map_add", {reordered, k, 1});
    EXPECT_EQ(text("ds_map_keys_to_array", {other}), text("ds_map_keys_to_array", {reordered}))
        << "with 256 buckets the order follows the hashes, not the insertions";
    // The result tells whether the key was there before, not whether anything was stored: the
    // first call returns 0 but still adds "new", so the second returns 1.
    EXPECT_EQ(real("ds_map_replace", {m, "new", 2}), 0);
    EXPECT_EQ(real("ds_map_replace", {m, "new", 3}), 1);
    Value post = call("ds_map_set_post", {m, "fresh", 9});
    EXPECT_EQ(post.v.real, 9) << "set_post of a new key gives the new value";
}

// Three pairs go in and two entries come out, because the second "a" is dropped rather than
// overwriting the first.
TEST_F(DsMapKeys, MapsFromPairsKeepTheFirstOfARepeatedKey)
{
    // The third field decides the value: a text there is stored, and a null pointer means the
    // number in the second field is used. So "a" gets "x" and "n" gets 2.5.
    const DsMapPair pairs[] = {{"a", 0, "x"}, {"a", 1, nullptr}, {"n", 2.5, nullptr}};
    const int32_t id = DsMap_CreateFromPairs(3, pairs);
    EXPECT_EQ(text("ds_map_find_value", {id, "a"}), "x");
    EXPECT_EQ(real("ds_map_find_value", {id, "n"}), 2.5);
    EXPECT_EQ(real("ds_map_size", {id}), 2);
}

// Insert, delete and replace ignore a position outside the list, while set treats one beyond the
// end as a request to grow.
TEST_F(DsLists, PositionsOutsideTheListDoNothingAndSetGrowsIt)
{
    const double l = real("ds_list_create");
    call("ds_list_add", {l, 1, 2});
    call("ds_list_insert", {l, 2, 3});  // at the size: appends
    call("ds_list_insert", {l, 4, 9});  // beyond: nothing
    // The list is now 1, 2, 3, so position 3 equals the size. Insert takes that position, but for
    // delete and replace it is already outside.
    call("ds_list_delete", {l, 3});
    call("ds_list_replace", {l, 3, 9});
    EXPECT_EQ(real("ds_list_size", {l}), 3);
    EXPECT_EQ(real("ds_list_find_index", {l, 3}), 2);
    EXPECT_EQ(text("ds_list_find_value", {l, 7}), "undefined");
    // A call with the id and no values raises this message even though the list exists.
    EXPECT_EQ(error_of("ds_list_add", {l}), "Data structure with index does not exist.");
    // The same negative index is handled in two ways: set only prints a console line and goes on,
    // which is why the output is captured, while set_pre raises.
    testing::internal::CaptureStdout();
    call("ds_list_set", {l, -1, 5});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("LIST 0 index is negative (-1)"), std::string::npos);
    EXPECT_EQ(error_of("ds_list_set_pre", {l, -1, 5}), "DS_LIST index is negative (-1)\n");
    // This is the largest int32. A list reaching that index would need a size of index + 1, which
    // an int32 cannot hold.
    EXPECT_EQ(error_of("ds_list_set", {l, 2147483647.0, 5}), "DS_LIST index is too large (2147483647)\n");
    const double fresh = real("ds_list_create");
    // Setting position 10 of an empty list makes the size 11, and positions 0 to 9 become gaps
    // that were never written.
    call("ds_list_set", {fresh, 10, 1});
    EXPECT_EQ(real("ds_list_size", {fresh}), 11);
    EXPECT_EQ(text("ds_list_find_value", {fresh, 4}), "0") << "never used: the real 0";
    // Every position up to 11 is used once before the clear, so the later gap at position 4 is a
    // cell that held a value, and it reads undefined instead of 0.
    for (int i = 0; i < 12; ++i) call("ds_list_set", {fresh, i, "s"});
    call("ds_list_clear", {fresh});
    call("ds_list_set", {fresh, 10, 1});
    EXPECT_EQ(text("ds_list_find_value", {fresh, 4}), "undefined") << "emptied by a clear";
    // The post form returns the value that was there before, here the 1 set just above, and not
    // the 2 being stored.
    EXPECT_EQ(text("ds_list_set_post", {fresh, 10, 2}), "1");
}

// The growth steps are checked on a bare CDS_List, whose capacity can be read directly; the
// builtins cover the rest.
TEST_F(DsLists, GrowthStepsSortShuffleAndCopy)
{
    CDS_List list;
    const RValue one = RValue_MakeReal(1);
    // Sixteen values go in first and the next one must bring the capacity to 32, so code that
    // counts on spare room has to grow before it writes the 17th.
    for (int i = 0; i < 16; ++i) list.Add(&one);
    list.Add(&one);
    EXPECT_EQ(list.capacity, 32);
    while (list.count < 128) list.Add(&one);
    // The 129th value gives a capacity of 144, which is 128 + 16 and not 256: at this size the
    // list grows by a fixed step instead of doubling.
    list.Add(&one);
    EXPECT_EQ(list.capacity, 144);

    const double l = real("ds_list_create");
    call("ds_list_add", {l, 3, 1, 2});
    // False asks for descending order, so the largest of 3, 1, 2 lands at position 0.
    call("ds_list_sort", {l, Value::boolean(false)});
    EXPECT_EQ(text("ds_list_find_value", {l, 0}), "3");
    // A shuffle may give any order, so only the size can be checked after it.
    call("ds_list_shuffle", {l});
    EXPECT_EQ(real("ds_list_size", {l}), 3);
    call("ds_list_copy", {l, l});
    EXPECT_EQ(real("ds_list_size", {l}), 3) << "a list copied onto itself keeps its values";
}

// The marks form two cycles: the list contains itself, and two maps contain each other. One
// destroy of the outer list must reach all three structures, free each once and come to an end.
TEST_F(DsNested, MarksDestroyNestedStructuresOnceEvenInCycles)
{
    const double outer = real("ds_list_create");
    const double inner = real("ds_map_create");
    const double twin = real("ds_map_create");
    // Added this way the ids are plain numbers; destruction follows them only once a mark names
    // the kind of structure.
    call("ds_list_add", {outer, inner, outer});
    EXPECT_EQ(real("ds_list_mark_as_map", {outer, 0}), inner);
    call("ds_list_mark_as_list", {outer, 1});  // the list marked inside itself
    EXPECT_EQ(call("ds_list_is_map", {outer, 0}).v.real, 1);
    EXPECT_EQ(real("ds_list_find_value", {outer, 0}), inner) << "a marked cell reads as its plain number";
    call("ds_map_add_map", {inner, "twin", twin});
    call("ds_map_add_map", {twin, "back", inner});  // two maps marking each other
    // The id names a live list, but it arrives as an int32 and is refused, whereas ids given as
    // reals are taken in the calls above.
    EXPECT_EQ(error_of("ds_map_add_list", {inner, "bad", Value::int32(int32_t(outer))}), "Invalid list index for value");
    call("ds_list_destroy", {outer});
    // The second argument of ds_exists names the kind: 1 asks for a map and 2 for a list. The same
    // id can exist as one and not as the other.
    EXPECT_EQ(real("ds_exists", {inner, 1}), 0);
    EXPECT_EQ(real("ds_exists", {twin, 1}), 0);
    EXPECT_EQ(real("ds_exists", {outer, 2}), 0);
    call("ds_list_destroy", {outer});  // a freed list id: nothing
    // Id 99 was never handed out in this test, and that raises, unlike the freed id in the line
    // before.
    EXPECT_EQ(error_of("ds_list_destroy", {99}), "Data structure with index does not exist.");
}

// A cell carrying both marks names a map: destroying its list destroys the map of that id and
// leaves the list of the same id, whichever of the two marks came first.
TEST_F(DsNested, ACellMarkedBothWaysDestroysTheMapItNames)
{
    for (const bool mapFirst : {true, false}) {
        // The list ids here are 0 for outer and 1 for the other list. The extra map takes map id
        // 0, so the second map gets id 1 and matches that list.
        const double outer = real("ds_list_create");
        const double list = real("ds_list_create");
        real("ds_map_create");  // map 0, so that map and list share the id below
        const double map = real("ds_map_create");
        ASSERT_EQ(map, list);
        call("ds_list_add", {outer, map});
        // The same two marks are set in both passes, only in opposite order.
        call(mapFirst ? "ds_list_mark_as_map" : "ds_list_mark_as_list", {outer, 0});
        call(mapFirst ? "ds_list_mark_as_list" : "ds_list_mark_as_map", {outer, 0});
        EXPECT_EQ(call("ds_list_is_map", {outer, 0}).v.real, 1);
        call("ds_list_destroy", {outer});
        EXPECT_EQ(real("ds_exists", {map, 1}), 0) << "map first: " << mapFirst;
        // The mark as a list must not be followed as well, or a list that merely has the same
        // number would be lost.
        EXPECT_EQ(real("ds_exists", {list, 2}), 1) << "map first: " << mapFirst;
        DS_FreeAll();
    }
}

// An id alone does not identify a structure, since a freed one is handed out again. A mark must
// therefore be tied to the structure it was set for, or destroying its holder would free a
// stranger.
TEST_F(DsNested, AMarkWhoseIdWasFreedAndReusedDestroysNothing)
{
    // A list marks map 0; the map is destroyed on its own and a new map takes id 0.
    const double owner = real("ds_list_create");
    const double child = real("ds_map_create");
    call("ds_list_add", {owner, child});
    call("ds_list_mark_as_map", {owner, 0});
    call("ds_map_destroy", {child});
    const double reused = real("ds_map_create");
    // The rest proves something only if the new map really got the freed id.
    ASSERT_EQ(reused, child);
    call("ds_map_add", {reused, "keep", 1});
    call("ds_list_destroy", {owner});
    EXPECT_EQ(real("ds_exists", {reused, 1}), 1) << "the new owner of the id survives";
    EXPECT_EQ(real("ds_map_find_value", {reused, "keep"}), 1);

    // Two copies share a marked child: the first destroy takes it, the second finds its id reused.
    const double a = real("ds_map_create");
    const double shared = real("ds_list_create");
    call("ds_map_add_list", {a, "l", shared});
    // The copy holds the same marked id as the original, so two maps now claim one list.
    const double b = real("ds_map_create");
    call("ds_map_copy", {b, a});
    EXPECT_EQ(call("ds_map_is_list", {b, "l"}).v.real, 1) << "copies keep the marks";
    call("ds_map_destroy", {a});
    EXPECT_EQ(real("ds_exists", {shared, 2}), 0);
    const double bystander = real("ds_list_create");
    ASSERT_EQ(bystander, shared);
    // Clear follows marks just as destroy does, so it meets the stale id too and must leave the
    // new list alone.
    call("ds_map_clear", {b});
    EXPECT_EQ(real("ds_exists", {bystander, 2}), 1);
}

// Each kind of structure has its own pool. Code that keeps an id after a destroy can find another
// structure under it, because the lowest free slot is taken first.
TEST_F(DsPools, IdsReuseTheLowestFreeSlotPerKindAndMissingIdsRaise)
{
    for (int i = 0; i < 3; ++i) EXPECT_EQ(real("ds_list_create"), i);
    call("ds_list_destroy", {1});
    EXPECT_EQ(real("ds_list_create"), 1);
    EXPECT_EQ(DS_Lists().count, 3);
    EXPECT_EQ(real("ds_map_create"), 0) << "ids of different kinds are independent";
    EXPECT_EQ(real("ds_exists", {0, 1}), 1);
    // Asking about an unknown kind or a negative id is answered with 0 and raises nothing, unlike
    // the other builtins given a missing id.
    EXPECT_EQ(real("ds_exists", {0, 7}), 0);
    EXPECT_EQ(real("ds_exists", {-1, 2}), 0);
    const double g = real("ds_grid_create", {1, 1});
    call("ds_grid_destroy", {g});
    // A second destroy of a grid raises, while a second destroy of a freed list id is ignored.
    EXPECT_EQ(error_of("ds_grid_destroy", {g}), "Data structure with index does not exist.");
    EXPECT_EQ(error_of("ds_map_size", {-1}), "Data structure with index does not exist.");
    {
        // The guard works for the length of this block only; outside it a missing id raises again.
        VMErrorSuppressGuard suppress;
        EXPECT_EQ(real("ds_list_size", {77}), 0) << "the preset result while errors are suppressed";
    }
    // A negative precision is stored without its sign.
    call("ds_set_precision", {-0.5});
    EXPECT_EQ(DsPrecision, 0.5);
    // Seventeen stacks are one more than sixteen slots can hold, and the slot table then has 32.
    for (int i = 0; i < 17; ++i) call("ds_stack_create");
    EXPECT_EQ(DS_Stacks().slots.size(), 32u);
    int32_t max = 0;
    EXPECT_EQ(DS_CountLive(DS_KIND_STACK, &max), 17);
    // The live ids are 0 to 16, so the value reported is one past the highest id, fit for use as a
    // loop bound.
    EXPECT_EQ(max, 17);
}

// A negative size is reported on the console and gives a grid of width 0. The calls that follow
// only have to get through without touching a cell.
TEST_F(DsGrids, NegativeSizesMakeAnEmptyGridThatEveryOperationAccepts)
{
    testing::internal::CaptureStdout();
    const double g = real("ds_grid_create", {-2, -3});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ds_grid: size [-2,-3] refused"), std::string::npos);
    EXPECT_EQ(real("ds_grid_width", {g}), 0);
    call("ds_grid_clear", {g, 1});
    call("ds_grid_shuffle", {g});
    call("ds_grid_sort", {g, 0, 1});
    // After the eight digits of the version come the width and the height, both zero, and no cell
    // records.
    EXPECT_EQ(text("ds_grid_write", {g}), "5B0200000000000000000000");
    const double other = real("ds_grid_create", {2, 2});
    call("ds_grid_copy", {other, g});
    // The region reaches far past the source, and the target has no cells at all, so nothing can
    // be written.
    call("ds_grid_set_grid_region", {g, other, 0, 0, 5, 5, 0, 0});
    EXPECT_EQ(real("ds_grid_get_sum", {g, 0, 0, 9, 9}), 0);
    // One zero size already means no cells, yet the other size is kept and can be read back.
    const double thin = real("ds_grid_create", {0, 4});
    EXPECT_EQ(real("ds_grid_height", {thin}), 4);
    EXPECT_EQ(text("ds_grid_get", {thin, 0, 0}), "undefined");
    call("ds_grid_resize", {thin, -1, 5});
    EXPECT_EQ(real("ds_grid_height", {thin}), 5);
}

// The sections build on each other: the first grid keeps its cells through the whole first half,
// so a changed value there also changes the sum and the sort further down.
TEST_F(DsGrids, CellOperationsScansStatisticsAndRegionCopies)
{
    const double g = real("ds_grid_create", {3, 3});
    call("ds_grid_set", {g, 0, 0, "ab"});
    call("ds_grid_add", {g, 0, 0, "cd"});
    EXPECT_EQ(text("ds_grid_get", {g, 0, 0}), "abcd");
    // Multiplying a text by a number leaves the text as it was.
    call("ds_grid_multiply", {g, 0, 0, 2});
    EXPECT_EQ(text("ds_grid_get", {g, 0, 0}), "abcd");
    call("ds_grid_add", {g, 0, 0, 4});
    EXPECT_EQ(real("ds_grid_get", {g, 0, 0}), 4) << "a string plus a number becomes the number";
    testing::internal::CaptureStdout();
    call("ds_grid_set", {g, 3, 0, 1});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Grid 0, index out of bounds writing [3,0] - size is [3,3]"),
              std::string::npos);
    // Cells 1, 3, 3 down column 1: the max is the first 3 (row 1).
    call("ds_grid_set", {g, 1, 0, 1});
    call("ds_grid_set", {g, 1, 1, 3});
    call("ds_grid_set", {g, 1, 2, 3});
    EXPECT_EQ(real("ds_grid_get_max", {g, 1, 0, 1, 2}), 3);
    EXPECT_EQ(real("ds_grid_value_y", {g, 1, 0, 1, 2, 3}), 1);
    // A region wholly outside the grid has no largest value, hence undefined, but its sum is 0.
    EXPECT_EQ(text("ds_grid_get_max", {g, 10, 10, 12, 12}), "undefined");
    EXPECT_EQ(real("ds_grid_get_sum", {g, 10, 10, 12, 12}), 0);
    // A disk of radius 0 covers just its centre, so one cell is written and the disk sum reads
    // that same cell.
    call("ds_grid_set_disk", {g, 2, 2, 0, 7});
    EXPECT_EQ(real("ds_grid_get_disk_sum", {g, 2, 2, 0}), 7);
    // Cell (0,0) gives 4, column 1 gives 1 + 3 + 3 and cell (2,2) gives 7, 18 in all; the
    // untouched cells add 0.
    EXPECT_EQ(real("ds_grid_get_sum", {g, 0, 0, 2, 2}), 4 + 1 + 3 + 3 + 7);
    call("ds_grid_sort", {g, 1, Value::boolean(false)});
    EXPECT_EQ(real("ds_grid_get", {g, 1, 0}), 3) << "descending: the largest in row 0";

    // A grid copied onto itself one cell right and down does not smear; and back up-left.
    const double s = real("ds_grid_create", {3, 3});
    // The value names the cell it started in: 11 can only come from (1,1), which makes every move
    // traceable.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) call("ds_grid_set", {s, x, y, x * 10 + y});
    // Source and target overlap in (1,1). Its 11 must reach (2,2) before the 0 from (0,0) lands
    // there; a plain forward copy would carry that 0 on into (2,2).
    call("ds_grid_set_grid_region", {s, s, 0, 0, 1, 1, 1, 1});
    EXPECT_EQ(text("ds_grid_get", {s, 2, 2}), "11");
    EXPECT_EQ(text("ds_grid_get", {s, 1, 1}), "0");
    // In this direction (1,1) is again both source and target: its 0 goes to (0,0), and the 11
    // from (2,2) replaces it.
    call("ds_grid_set_grid_region", {s, s, 1, 1, 2, 2, 0, 0});
    EXPECT_EQ(text("ds_grid_get", {s, 0, 0}), "0");
    EXPECT_EQ(text("ds_grid_get", {s, 1, 1}), "11");
    // The new size is 2 by 4. Cell (1,2) keeps the 1 that the first region copy brought from
    // (0,1), and row 3 is new and starts at 0.
    call("ds_grid_resize", {s, 2, 4});
    EXPECT_EQ(text("ds_grid_get", {s, 1, 3}), "0");
    EXPECT_EQ(text("ds_grid_get", {s, 1, 2}), "1");
}

TEST_F(DsGrids, ReleaseModeGetAndSetSkipTheChecksButNeverLeaveTheGrid)
{
    const double g = real("ds_grid_create", {2, 2});
    call("ds_grid_set", {g, 1, 1, 5});
    // With false, a get from grid 42, which does not exist, raises nothing; with true the same
    // call raises again. Writes outside the grid must still be dropped while the checks are off.
    DS_SetReleaseMode(false);
    EXPECT_EQ(real("ds_grid_get", {g, 1, 1}), 5);
    EXPECT_EQ(error_of("ds_grid_get", {42, 0, 0}), "no error");
    call("ds_grid_set", {g, 9, 9, 1});  // silently nothing
    call("ds_grid_set", {g, 0, 1, 6});
    EXPECT_EQ(real("ds_grid_get", {g, 0, 1}), 6);
    DS_SetReleaseMode(true);
    EXPECT_EQ(error_of("ds_grid_get", {42, 0, 0}), "Data structure with index does not exist.");
}

// Each structure is checked against its own cells, because the order of ties and the place of the
// queue's head depend on how values move inside the arrays.
TEST_F(DsSmall, PriorityTiesQueueCompactionAndStackOrder)
{
    const double p = real("ds_priority_create");
    // On an empty queue the two calls differ: delete_min gives 0 and find_min gives undefined.
    EXPECT_EQ(text("ds_priority_delete_min", {p}), "0");
    EXPECT_EQ(text("ds_priority_find_min", {p}), "undefined");
    for (const char* v : {"A", "B", "C", "D"}) call("ds_priority_add", {p, v, 1});
    EXPECT_EQ(text("ds_priority_find_max", {p}), "A") << "ties keep the first added";
    // The pairs A, B, C, D become A, D, C, so a delete changes which of several equal priorities
    // comes first.
    call("ds_priority_delete_value", {p, "B"});
    CDS_Priority* pq = DS_Priorities().Get(int32_t(p));
    EXPECT_EQ(std::string(RValue_StringTextOrEmpty(&pq->values[1])), "D") << "the last pair moves into the gap";
    // Removing A moves the last pair, C, to the front. The order is then C, D, and the tie for the
    // maximum goes to C.
    EXPECT_EQ(text("ds_priority_delete_min", {p}), "A");
    EXPECT_EQ(text("ds_priority_delete_max", {p}), "C") << "C now sits before D";
    // D is already there with priority 1, so this adds a second pair rather than changing the
    // first, and the lookup still reports 1.
    call("ds_priority_add", {p, "D", 5});
    EXPECT_EQ(real("ds_priority_find_priority", {p, "D"}), 1) << "the first pair of a value";

    const double q = real("ds_queue_create");
    for (int i = 0; i < 20; ++i) call("ds_queue_enqueue", {q, i});
    // Seventeen of twenty values leave in the order they came. The three left, 17 to 19, must then
    // sit at cells 0 to 2, as the head of 0 and the tail of 3 show.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(real("ds_queue_dequeue", {q}), i);
    CDS_Queue* queue = DS_Queues().Get(int32_t(q));
    EXPECT_EQ(queue->head, 0);
    EXPECT_EQ(queue->tail, 3);
    call("ds_queue_enqueue", {q});  // only the id: nothing
    EXPECT_EQ(real("ds_queue_head", {q}), 17);
    EXPECT_EQ(real("ds_queue_tail", {q}), 19);

    const double s = real("ds_stack_create");
    call("ds_stack_push", {s, "a", "b"});
    EXPECT_EQ(text("ds_stack_top", {s}), "b");
    EXPECT_EQ(text("ds_stack_pop", {s}), "b");
    // A push with no values raises, while an enqueue with no values is ignored.
    EXPECT_EQ(error_of("ds_stack_push", {s}), "Data structure with index does not exist.");
    call("ds_stack_clear", {s});
    EXPECT_EQ(text("ds_stack_pop", {s}), "undefined");
}

// The list shows its values to the collector through a proxy object that sits in the keep-alive
// container. The proxy must be there while the list holds an array and be gone once it is emptied.
TEST_F(DsCollector, ArraysHeldOnlyByAStructureSurviveACollectionAndTheProxyLeavesWithIt)
{
    const double l = real("ds_list_create");
    call("ds_list_add", {l, array({1, array({2, 3})})});
    CDS_List* list = DS_Lists().Get(int32_t(l));
    ASSERT_NE(list->proxy, nullptr);
    // The pointer is kept apart from the list so that the container can still be asked about it
    // after the list has dropped it.
    DS_GCProxy* proxy = list->proxy;
    EXPECT_TRUE(runtime::g_ObjectContainer->Contains(proxy));
    // The array was a temporary, so the list is its only holder now, and it has to last through
    // more than one collection.
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_EQ(text("ds_list_find_value", {l, 0}), "[ 1,[ 2,3 ] ]");
    call("ds_list_clear", {l});
    EXPECT_FALSE(runtime::g_ObjectContainer->Contains(proxy)) << "an emptied list lets go of its proxy";
    GC_CollectAll();
    call("ds_list_add", {l, 1});
    EXPECT_EQ(list->proxy, nullptr) << "a number needs no proxy";
}

// The same rule is checked for queues, stacks, priority queues, grids and maps: what they hold
// survives a collection, and a struct held by a map is let go with the map.
TEST_F(DsCollector, EveryKindKeepsItsValuesAliveAndLetsGoWhenDestroyed)
{
    const double q = real("ds_queue_create"), s = real("ds_stack_create"), p = real("ds_priority_create");
    const double g = real("ds_grid_create", {2, 2}), m = real("ds_map_create");
    call("ds_queue_enqueue", {q, array({1})});
    call("ds_stack_push", {s, array({2})});
    // The priority is an array as well, so both halves of a pair have to be kept alive.
    call("ds_priority_add", {p, array({3}), array({4})});
    call("ds_grid_set", {g, 1, 1, array({5})});
    RValue object = RValue_MakeUndefined();
    RValue_NewStruct(&object);
    QXObjectBase* held = object.obj;
    // The slot is noted while the struct is surely alive; later only the registry is asked, and
    // the struct itself is not read.
    const int32_t slot = held->registrySlot;
    // The struct is handed over without a copy, so the argument's release leaves the map as its
    // holder.
    call("ds_map_add", {m, array({6}), Value(object, false)});
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_EQ(text("ds_queue_head", {q}), "[ 1 ]");
    EXPECT_EQ(text("ds_stack_top", {s}), "[ 2 ]");
    EXPECT_EQ(text("ds_priority_find_max", {p}), "[ 3 ]");
    // The lookup uses the very array the queue returned as its value.
    EXPECT_EQ(text("ds_priority_find_priority", {p, call("ds_priority_find_max", {p})}), "[ 4 ]");
    EXPECT_EQ(text("ds_grid_get", {g, 1, 1}), "[ 5 ]");
    EXPECT_EQ(GCRegistry_Get(slot), held) << "a struct held only as a map value stays";
    call("ds_map_destroy", {m});
    GC_CollectAll();
    GC_CollectAll();
    // Only the pointers are compared, so the check holds whether the slot is empty or already has
    // a new owner.
    EXPECT_NE(GCRegistry_Get(slot), held) << "and goes with its map";
}

}  // namespace
