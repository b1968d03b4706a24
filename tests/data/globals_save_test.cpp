#include "data/globals_save.h"

#include <gtest/gtest.h>

#include "data/data_state.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "runtime/variable_registry.h"

namespace {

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
    EXPECT_EQ(buffer.used_size, 4 + (4 + 8) + (4 + 10) + (4 + 4) + 4 + 4 * 10000);

    // Change everything, then load the saved state back.
    RValue_Release(&g_slots[1]);
    g_slots[0] = RValue_MakeReal(0);
    g_slots[1] = RValue_MakeReal(0);
    g_slots[2] = RValue_MakeReal(0);
    runtime::set_global_name_flag(100002, false);
    buffer.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(g_slots[0].real, 12.5);
    EXPECT_STREQ(RValue_StringText(&g_slots[1]), "TAMBORELL");
    EXPECT_EQ(RValue_Kind(g_slots[2]), KIND_INT32);
    EXPECT_EQ(g_slots[2].i32, -4);
    EXPECT_EQ(Variable_IsGlobalName(100002), 1);
    EXPECT_EQ(Variable_IsGlobalName(100001), 0);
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
    try {
        Variable_LoadGlobals(&buffer);
        FAIL() << "expected the format error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "Save game format has changed");
    }
    buffer.Seek(0, 0);
    VMErrorSuppressGuard suppress;
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
}

TEST_F(VariableRegistryTest, AnEmptyFlagTableIsSavedAsZeroAndFreesTheTableOnLoad)
{
    Variable_InitTables(0, 0);
    IBuffer buffer(0, buffer_grow, 1);
    ASSERT_TRUE(Variable_SaveGlobals(&buffer));  // no flag table: count 0
    EXPECT_EQ(buffer.used_size, 8);
    Variable_InitGlobalFlags();
    runtime::set_global_name_flag(100000, true);
    buffer.Seek(0, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(Variable_IsGlobalName(100000), 0);
}

}  // namespace
