// Set-up and tear-down of the runtime globals: the collector's starting state.
#include <gtest/gtest.h>

#include <string>

#include "runtime/gc.h"
#include "runtime/object_base.h"
#include "runtime/random.h"
#include "runtime/runtime_globals.h"

namespace {

TEST(RuntimeGlobals, SetUpGivesTheCollectorItsStartingStateAndTearDownFreesObjects)
{
    // Freeing first makes the slot numbers and counts below independent of objects that are still
    // registered.
    Runtime_FreeGlobals();  // whatever earlier tests left
    Runtime_InitGlobals();
    ASSERT_EQ(runtime::runtime_global_count(), 3);
    EXPECT_STREQ(runtime::runtime_global_name(0), "collector generations");
    EXPECT_STREQ(runtime::runtime_global_name(1), "object registry");

    EXPECT_EQ(GCRegistry_Capacity(), 128);
    EXPECT_EQ(GCRegistry_Count(), 0);
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) {
        runtime::GCGenerationStats stats;
        runtime::gc_generation_stats(g, &stats);
        EXPECT_EQ(stats.lastFrame, -1);
        // Lowest above highest describes an empty slot range.
        EXPECT_EQ(stats.lowestSlot, 0x7FFFFFFF);
        EXPECT_EQ(stats.highestSlot, -1);
        EXPECT_EQ(stats.ratio, 4096.0f);
        EXPECT_EQ(stats.rememberedCount, 0);
    }
    // The free-slot list hands out slot 0 first, then 1.
    QXObjectBase* first = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Allocation order matters: each struct takes the next free slot, so swapping the two calls
    // would swap the expected numbers.
    QXObjectBase* second = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    EXPECT_EQ(first->registrySlot, 0);
    EXPECT_EQ(second->registrySlot, 1);
    // The seed must be 0 here, whatever was set before.
    EXPECT_EQ(Random_GetSeed(), 0u);

    // Neither struct was released by the test, so the shell count of 0 shows that tear-down freed
    // them. The pointers first and second dangle from here on.
    Runtime_FreeGlobals();
    EXPECT_EQ(GCRegistry_Count(), 0);
    EXPECT_EQ(GCRegistry_Capacity(), 0);
    EXPECT_EQ(QXObjectBase_CountShells(OBJECT_KIND_STRUCT), 0);
    // Set-up must work after a tear-down, and it leaves the globals usable for tests that run
    // later.
    Runtime_InitGlobals();  // again, as after a restart
    EXPECT_EQ(GCRegistry_Capacity(), 128);
}

}  // namespace
