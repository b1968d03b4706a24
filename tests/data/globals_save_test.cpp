/*
 * Writes the global variables and their name flags to a buffer and reads them back, checking the
 * values, the byte layout and the refusals. The registry is set up first with a slot count and
 * names, and a provider function tells it where the slots are. The save starts with the number of
 * globals, then the tagged values, then the flag count and the flags. The position is shared by
 * writing and reading, so each load is preceded by a seek to 0.
 */
#include "data/globals_save.h"

#include <gtest/gtest.h>

#include "data/data_state.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"

namespace {

// The registry, its flags and the provider outlive a test, so both states are reset before and
// after each one.
class VariableRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        data::reset_state();
        runtime::reset_state();
    }
};

// The slots are at file level because the provider is a plain function without arguments and can't
// reach a test's locals.
RValue g_slots[3];
runtime::GlobalSlots provide_slots() { return runtime::GlobalSlots{g_slots, 3}; }

TEST_F(VariableRegistryTest, GlobalsAndFlagsSurviveASaveAndLoad)
{
    Variable_InitTables(3, 0);
    for (const char* name : {"score", "name", "round"}) runtime::add_global_variable_name(name);
    Variable_InitGlobalFlags();
    runtime::set_global_name_flag(100002, true);
    g_slots[0] = RValue_MakeReal(12.5);
    g_slots[1] = RValue_MakeUndefined();
    RValue_InitString(&g_slots[1], "TAMBORELL");
    g_slots[2] = RValue_MakeInt32(-4);
    runtime::set_global_slots_provider(provide_slots);

    IBuffer buffer(0, buffer_grow, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&buffer));
    // The sum is 40042 bytes: the count, a real, a string of nine letters with its terminating
    // zero, an int32, the flag count and 10000 flags of 4 bytes. Each value has 4 bytes in front
    // of it.
    EXPECT_EQ(buffer.used_size, 4 + (4 + 8) + (4 + 10) + (4 + 4) + 4 + 4 * 10000);

    // Change everything, then load the saved state back.
    RValue_Release(&g_slots[1]);
    g_slots[0] = RValue_MakeReal(0);
    g_slots[1] = RValue_MakeReal(0);
    g_slots[2] = RValue_MakeReal(0);
    // With every slot a real 0 and the flag cleared, the values and kinds checked below can only
    // come from the buffer.
    runtime::set_global_name_flag(100002, false);
    buffer.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(g_slots[0].real, 12.5);
    EXPECT_STREQ(RValue_StringText(&g_slots[1]), "TAMBORELL");
    EXPECT_EQ(RValue_Kind(g_slots[2]), KIND_INT32);
    EXPECT_EQ(g_slots[2].i32, -4);
    EXPECT_EQ(Variable_IsGlobalName(100002), 1);
    EXPECT_EQ(Variable_IsGlobalName(100001), 0);
    // The slots outlive the test, so the loaded string is released by hand.
    RValue_Release(&g_slots[1]);
}

TEST_F(VariableRegistryTest, ASaveWithAnotherGlobalCountIsRefused)
{
    Variable_InitTables(3, 0);
    for (const char* name : {"a", "b", "c"}) runtime::add_global_variable_name(name);
    IBuffer buffer(0, buffer_grow, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&buffer));  // no global object yet: every slot undefined

    Variable_InitTables(2, 0);  // the running game has one global variable less
    for (const char* name : {"a", "b"}) runtime::add_global_variable_name(name);
    buffer.Seek(0, 0);
    // The saved count is 3 and the running one is 2. The same mismatch throws normally and returns
    // false while the guard at the end suppresses errors.
    try {
        Variable_LoadGlobals(&buffer);
        FAIL() << "expected the format error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "Save game format has changed");
    }
    // The failed load moved the position, so the second attempt rewinds again.
    buffer.Seek(0, 0);
    VMErrorSuppressGuard suppress;
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
}

TEST_F(VariableRegistryTest, AnEmptyFlagTableIsSavedAsZeroAndFreesTheTableOnLoad)
{
    Variable_InitTables(0, 0);
    IBuffer buffer(0, buffer_grow, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&buffer));  // no flag table: count 0
    // The 8 bytes are two counts of 0, one for the globals and one for the flags.
    EXPECT_EQ(buffer.used_size, 8);
    // The flag table is created after the save, so the load has to remove it for the name to read
    // as not global.
    Variable_InitGlobalFlags();
    runtime::set_global_name_flag(100000, true);
    buffer.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(Variable_IsGlobalName(100000), 0);
}

// Looks the slots up through the global object on each call, so the registry works on the object
// the collector knows.
runtime::GlobalSlots global_object_slots() { return {runtime::g_GlobalObject->slots, 1}; }

TEST_F(VariableRegistryTest, AGlobalArrayLoadedFromASaveSurvivesTheNextYoungCollection)
{
    // The global object lives in the oldest generation, as the loader makes it.
    Variable_InitTables(1, 0);
    runtime::add_global_variable_name("board");
    // The generation is changed for this one allocation and set back, so the arrays made later
    // start out young.
    GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
    QXObjectBase* global = Struct_Alloc(1, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    GC_SetNewObjectGeneration(0);
    GC_SetGlobalObject(global);
    runtime::set_global_slots_provider(global_object_slots);
    RValue board = RValue_MakeUndefined();
    board.kind = KIND_ARRAY;
    board.arr = Array_New();
    ASSERT_TRUE(Array_SetLength(board.arr, 3));
    *Array_GetElement(board.arr, 2) = RValue_MakeReal(6);
    Variable_WriteGlobalSlot(0, runtime::kNoArrayIndex, &board);
    // From here on the global slot holds the array.
    RValue_Release(&board);
    IBuffer buffer(0, buffer_grow, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&buffer));
    buffer.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));

    // The loaded array is young and only the old global object holds it: the barrier keeps it.
    ASSERT_EQ(RValue_Kind(global->slots[0]), KIND_ARRAY);
    RefDynamicArrayOfRValue* loaded = global->slots[0].arr;
    // Collects just the youngest generation, so the old global object is not traced on its own
    // account.
    GC_Step(0);
    // The slot is an index into the registry, so it must be valid before the lookup on the next
    // line.
    ASSERT_GE(loaded->registrySlot, 0);
    EXPECT_EQ(GCRegistry_Get(loaded->registrySlot), loaded);
    RValue out = RValue_MakeUnset();
    ASSERT_TRUE(Variable_ReadGlobalSlot(0, 2, &out, false, false));
    EXPECT_EQ(out.real, 6.0);

    // The global object pointer is cleared last, so that the next test does not find a freed
    // object there.
    runtime::gc_free_everything();
    GC_ResetGenerations();
    GC_SetGlobalObject(nullptr);
}

TEST_F(VariableRegistryTest, ASavedFlagCountLargerThanTheRestOfTheBufferIsRefused)
{
    IBuffer buffer(0, buffer_grow, 1);
    buffer.Write(buffer_s32, 0.0);           // no globals
    buffer.Write(buffer_s32, 2147483647.0);  // the flag table claims 2 GiB
    buffer.Write(buffer_s32, 1.0);
    // Cuts the buffer to the 12 bytes written. After the two counts 4 bytes remain, room for one
    // flag where 2147483647 are claimed.
    buffer.Resize(buffer.used_size);
    buffer.Seek(0, 0);
    int64_t before = 0;
    int64_t after = 0;
    int64_t poolFree = 0;
    MemoryManager_GetUsage(&before, &poolFree);
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
    MemoryManager_GetUsage(&after, &poolFree);
    // Usage may grow by less than 1 MiB, so a table of the claimed size kept after the refusal
    // would fail here.
    EXPECT_LT(after - before, 1 << 20);
}

}  // namespace
