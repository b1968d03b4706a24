// The script table: the SCPT reader, lookups by number, name and routine, running scripts by
// number, preparation failures, and extension function calls.
#include <gtest/gtest.h>

#include <string>

#include "compiled_code_fixture.h"
#include "runtime/extension_calls.h"

namespace {

using test_code::CompiledCodeTest;
using test_code::g_record;

TEST_F(CompiledCodeTest, ScriptNumberAndScriptIdRunTheSameRoutine)
{
    load();
    ASSERT_TRUE(Script_Prepare());
    QXObjectBase* self = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue args[] = {RValue_MakeReal(10), RValue_MakeReal(0), RValue_MakeReal(3)};
    RValue result = RValue_MakeUndefined();

    ASSERT_TRUE(Script_RunByIndex(3, runtime::as_instance(self), nullptr, 3, &result, args));
    EXPECT_EQ(result.real, 7.0);
    // Exactly argc pointers, in argument order.
    ASSERT_EQ(g_record.argc, 3);
    EXPECT_EQ(g_record.args, (std::vector<RValue*>{&args[0], &args[1], &args[2]}));
    EXPECT_EQ(runtime::as_object(g_record.self), self);

    ASSERT_TRUE(Script_RunByIndex(100003, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(g_record.approachCalls, 2);
    EXPECT_EQ(g_record.argc, 2);
    // The argument globals are put back after the run.
    EXPECT_EQ(runtime::g_CurrentArguments.values, nullptr);
    EXPECT_EQ(runtime::g_CurrentArguments.count, 0);

    for (int32_t n : {-1, 1, 6, 100001, 100006}) EXPECT_FALSE(Script_RunByIndex(n, nullptr, nullptr, 0, &result, nullptr)) << n;
    EXPECT_EQ(g_record.approachCalls, 2);
}

TEST_F(CompiledCodeTest, ScriptLookups)
{
    load();
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_Count(), 6);
    const struct {
        int32_t n;
        const char* name;
        bool exists;
    } cases[] = {
        {3, "approach", true},        // "vnl_Script_approach" without its prefix
        {100003, "approach", true},
        {5, "approach", true},        // stored without the prefix
        {0, "outer", true},
        {1, "<undefined>", false},    // an empty position
        {6, "<undefined>", false},
        {-1, "<undefined>", false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(Script_GetName(c.n), c.name) << c.n;
        EXPECT_EQ(Script_Exists(c.n), c.exists) << c.n;
    }
    EXPECT_EQ(Script_FindByName("vnl_Script_approach"), 3);
    EXPECT_EQ(Script_FindByName("approach"), 5);
    EXPECT_EQ(Script_FindByName("vnl_script_approach"), -1);  // exact bytes
    // Both positions match; the higher wins.
    EXPECT_EQ(Script_FindIdByName("approach"), 100005);
    EXPECT_EQ(Script_FindIdByName("inner"), 100004);
    EXPECT_EQ(Script_FindIdByName("nothing"), -1);
    // By routine: the first position whose compiled entry has it.
    EXPECT_EQ(Script_FindByRoutine(compiled_routine(test_code::vnl_Script_approach)), Script_Get(3));
    EXPECT_EQ(Script_FindByRoutine(compiled_routine(test_code::vnl_Object_o_test_Step_0)), nullptr);
    EXPECT_EQ(Script_FindByCodeIndex(1), nullptr);  // compiled scripts have no code entry
    // The builtin table finds scripts through the script table.
    int32_t id = -1;
    EXPECT_TRUE(Function_LookupByName("vnl_Script_inner", &id));
    EXPECT_EQ(id, 100004);
}

TEST_F(CompiledCodeTest, ScriptWithoutCompiledCodeFailsPreparation)
{
    load({datafile::ScriptDefinition{"vnl_Script_outer", 2}, datafile::ScriptDefinition{"vnl_Script_lost", 50}});
    try {
        Script_Prepare();
        FAIL() << "no error raised";
    } catch (const QXVNLException& error) {
        EXPECT_EQ(error.Message(), "COMPILATION ERROR in Script: vnl_Script_lost\nno compiled code for code index 50");
    }
    EXPECT_EQ(g_record.globalInitRuns, 0);
}

TEST_F(CompiledCodeTest, MalformedScriptChunksAreRefused)
{
    // u32 count, offsets, then one record {name offset, code index}; offsets count from `file`.
    std::vector<uint8_t> file(64, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(file.data() + at, &v, 4); };
    std::memcpy(file.data() + 40, "vnl_Script_a", 13);
    uint8_t* body = file.data() + 8;
    runtime::set_loaded_game_file(runtime::FileView{file.data(), file.size()});

    put(8, 1), put(12, 16), put(16, 40), put(20, 7);
    ASSERT_TRUE(Script_Load(body, 16, file.data()));
    EXPECT_STREQ(Script_GetName(0), "a");
    EXPECT_EQ(Script_Get(0)->codeIndex, 7);

    put(8, 5);  // five offsets do not fit in the chunk
    EXPECT_FALSE(Script_Load(body, 16, file.data()));
    put(8, 1), put(12, 60);  // the record leaves the file
    EXPECT_FALSE(Script_Load(body, 16, file.data()));
    put(12, 16), put(16, 70);  // the name leaves the file
    EXPECT_FALSE(Script_Load(body, 16, file.data()));
    EXPECT_FALSE(Script_Exists(0));
}

// ---- extension functions ----

struct ExtensionLog {
    int32_t secondKindN = -1;
    int32_t externalId = -1;
    bool secondKindRuns = true;
};
ExtensionLog g_extensions;

TEST(ExtensionCalls, KindTwoReachesItsFunctionAndReportsWhetherItRan)
{
    g_extensions = {};
    RValue result = RValue_MakeUndefined();
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 0, 0, nullptr, &result));  // nothing installed

    runtime::ExtensionFunctions functions;
    functions.highest_number = [] { return 3; };
    functions.kind = [](int32_t n) { return n == 0 ? 0 : n == 1 ? 2 : -1; };
    functions.external_id = [](int32_t n) { return 40 + n; };
    functions.external_call = [](CInstance*, CInstance*, int32_t id, int32_t, RValue*, RValue* out) {
        g_extensions.externalId = id;
        *out = RValue_MakeReal(1);
    };
    functions.call_second_kind = [](CInstance*, CInstance*, int32_t n, int32_t, RValue*, RValue*) {
        g_extensions.secondKindN = n;
        return g_extensions.secondKindRuns;
    };
    runtime::set_extension_functions(functions);

    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 1, 0, nullptr, &result));
    EXPECT_EQ(g_extensions.secondKindN, 1);  // the number itself, not an id
    g_extensions.secondKindRuns = false;
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 1, 0, nullptr, &result));

    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 0, 0, nullptr, &result));
    EXPECT_EQ(g_extensions.externalId, 40);
    for (int32_t n : {-1, 2, 4}) EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, n, 0, nullptr, &result)) << n;
    runtime::set_extension_functions({});
}

}  // namespace
