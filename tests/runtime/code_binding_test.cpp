// Binding of the compiled code description at load, code entries, the code table, the run entry,
// static structs, the global-init scripts and the call chain.
#include <gtest/gtest.h>

#include <string>

#include "compiled_code_fixture.h"
#include "runtime/code_calls.h"

namespace {

using test_code::CompiledCodeTest;
using test_code::g_record;

std::string text_of(const RValue& value) { return RValue_StringTextOrEmpty(&value); }

// The elements of an array value: texts as they are, other kinds as "<kind number>".
std::vector<std::string> elements(const RValue& value)
{
    std::vector<std::string> out;
    if (RValue_Kind(value) != KIND_ARRAY) return out;
    for (int32_t i = 0; i < Array_GetLength(value.arr); ++i) {
        const RValue* element = Array_GetElement(value.arr, i);
        if (RValue_Kind(*element) == KIND_STRING) {
            out.push_back(text_of(*element));
        } else {
            out.push_back(RValue_Kind(*element) == KIND_REAL && element->real == 0.0 ? "<0>" : "<other>");
        }
    }
    return out;
}

TEST_F(CompiledCodeTest, GlobalInitScriptRunsOnceBeforeTheFirstRoom)
{
    load();
    EXPECT_EQ(g_record.globalInitRuns, 0);  // loading runs nothing

    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_record.globalInitRuns, 1);
    // It ran on the global object and made "approach" a global function.
    RValue approach = global_variable(test_code::g_refApproach);
    CScriptRef* method = Method_FromValue(&approach);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->boundSelf.obj, runtime::g_GlobalObject);
    RValue a = RValue_MakeReal(1), b = RValue_MakeReal(10), step = RValue_MakeReal(4);
    RValue* args[] = {&a, &b, &step};
    RValue result = RValue_MakeUndefined();
    Method_CallValue(nullptr, nullptr, &result, 3, &approach, args);
    EXPECT_EQ(result.real, 5.0);
    EXPECT_EQ(runtime::as_object(g_record.self), runtime::g_GlobalObject);

    // Preparing again within the same loaded game binds again and runs no global-init script.
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_record.globalInitRuns, 1);
    drop(&approach);
}

TEST_F(CompiledCodeTest, GlobalInitScriptThatEndsTheGameStopsTheRest)
{
    load(test_code::default_scripts(), {0, 6, 7});
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_record.globalInitRuns, 1);
    EXPECT_TRUE(g_record.gameEnded);
    EXPECT_EQ(g_record.thirdRuns, 0);
    EXPECT_EQ(runtime::global_init_count(), 3);
    EXPECT_EQ(runtime::global_init_code(2), nullptr);
}

TEST_F(CompiledCodeTest, CallstackOfThreeNestedRoutines)
{
    load();
    ASSERT_TRUE(Script_Prepare());
    // The routines keep the chain in the head that the description names.
    EXPECT_EQ(runtime::call_chain_head(), &test_code::g_chain);

    RValue result = RValue_MakeUndefined();
    ASSERT_TRUE(Script_RunByIndex(0, nullptr, nullptr, 0, &result, nullptr));  // outer -> middle -> inner
    EXPECT_EQ(elements(g_record.callstack),
              (std::vector<std::string>{"vnl_Script_inner:8", "vnl_Script_middle:6", "vnl_Script_outer:3", "<0>"}));
    EXPECT_EQ(elements(g_record.callstackOne), (std::vector<std::string>{"vnl_Script_inner:8", "<0>"}));
    EXPECT_EQ(test_code::g_chain, nullptr);

    // An error unwinding through the three routines leaves the chain empty too.
    g_record.throwInInner = true;
    EXPECT_THROW(Script_RunByIndex(100000, nullptr, nullptr, 0, &result, nullptr), QXVNLException);
    EXPECT_EQ(test_code::g_chain, nullptr);
}

TEST_F(CompiledCodeTest, CallstackDepthAndLineForms)
{
    auto callstack = [](int32_t argc, RValue* args) {
        RValue result = RValue_MakeUndefined();
        Fdebug_get_callstack(result, nullptr, nullptr, argc, args);
        std::vector<std::string> out = elements(result);
        drop(&result);
        return out;
    };
    EXPECT_EQ(callstack(0, nullptr), (std::vector<std::string>{"<0>"}));  // nothing runs
    ScriptCallFrameLink outer("outer", -1);  // a negative line shows the name alone
    ScriptCallFrameLink inner("inner", 41);
    EXPECT_EQ(callstack(0, nullptr), (std::vector<std::string>{"inner:42", "outer", "<0>"}));
    RValue depth = RValue_MakeReal(-3);
    EXPECT_EQ(callstack(1, &depth), (std::vector<std::string>{"<0>"}));
    depth = RValue_MakeReal(5);
    EXPECT_EQ(callstack(1, &depth), (std::vector<std::string>{"inner:42", "outer", "<0>"}));
}

TEST_F(CompiledCodeTest, BindingResolvesVariableAndFunctionNames)
{
    load();
    using namespace test_code;
    // The first global-count refs are the global variables, in order.
    const cARRAY_CLASS& globals = runtime::global_variable_names();
    ASSERT_GE(globals.count, 2);
    EXPECT_STREQ(globals.entries[0], "approach");
    EXPECT_STREQ(globals.entries[1], "counter");
    EXPECT_NE(g_refApproach.id, g_refCounter.id);
    // A builtin variable name, and an instance variable whose id the code fixed in advance.
    EXPECT_EQ(g_refX.id, BuiltinVar_Find("x"));
    EXPECT_EQ(g_refFixed.id, runtime::kUserVariableIdBase + kFixedSlot);
    EXPECT_STREQ(runtime::instance_slot_name(kFixedSlot), "fixed_slot");
    EXPECT_EQ(Variable_FindId("fixed_slot"), runtime::kUserVariableIdBase + kFixedSlot);
    EXPECT_STREQ(Variable_GetName(runtime::kUserVariableIdBase + kFixedSlot), "fixed_slot");
    // Builtin refs: the table position, -1 for an unknown name.
    int32_t callstackIndex = -1;
    Function_LookupByName("debug_get_callstack", &callstackIndex);
    EXPECT_EQ(g_fnCallstack.index, callstackIndex);
    EXPECT_EQ(g_fnUnknown.index, -1);
    // An entry's own ref becomes the script id of a script of its name; others keep 100000 + i.
    EXPECT_EQ(g_ownRefs[1].index, runtime::kScriptIdBase + 3);  // vnl_Script_approach, position 3
    EXPECT_EQ(g_ownRefs[2].index, runtime::kScriptIdBase + 0);  // vnl_Script_outer, position 0
    EXPECT_EQ(g_ownRefs[0].index, runtime::kScriptIdBase + 0);  // the global script: fixed value
    EXPECT_EQ(g_ownRefs[5].index, runtime::kScriptIdBase + 5);  // an event
    // The global object holds the larger of the two counts in slots.
    ASSERT_NE(runtime::g_GlobalObject, nullptr);
    EXPECT_EQ(runtime::g_GlobalObject->slotCount, kSlotCount);
}

TEST_F(CompiledCodeTest, CodeEntriesCallTheirRoutineByShape)
{
    ASSERT_TRUE(Code_OpenCompiled());
    QXObjectBase* self = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    QXObjectBase* other = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue result = RValue_MakeUndefined();

    CCode event(5, 0);  // vnl_Object_o_test_Step_0: self and other
    EXPECT_EQ(event.isScript, 0);
    EXPECT_STREQ(event.name, "vnl_Object_o_test_Step_0");
    EXPECT_TRUE(Code_Execute(runtime::as_instance(self), runtime::as_instance(other), &event, &result, 0));
    EXPECT_EQ(g_record.eventRuns, 1);
    EXPECT_EQ(runtime::as_object(g_record.self), self);
    EXPECT_EQ(runtime::as_object(g_record.other), other);

    // Only the first 10 characters of "vnl_Script" are compared: argument count 0, no arguments.
    CCode scriptish(9, 0);
    EXPECT_EQ(scriptish.isScript, 1);
    g_record.args.assign(1, &result);
    EXPECT_TRUE(Code_ExecuteScript(nullptr, nullptr, &scriptish, &result, 0));
    EXPECT_EQ(g_record.scriptishCalls, 1);
    EXPECT_EQ(g_record.argc, 0);
    EXPECT_EQ(g_record.args[0], nullptr);

    // Bit 31 of the index is a flag kept in the code flags.
    CCode flagged(int32_t(0x80000001u), 0);
    EXPECT_EQ(flagged.index, 1);
    EXPECT_EQ(uint32_t(flagged.codeFlags), 0x80000000u);
    EXPECT_EQ(flagged.isScript, 1);

    // An index outside the compiled table binds nothing and runs nothing.
    CCode outside(test_code::kCodeCount, 0);
    EXPECT_EQ(outside.entry, nullptr);
    EXPECT_EQ(outside.name, nullptr);
    EXPECT_TRUE(Code_Run(nullptr, nullptr, &outside, &result, 0));

    // With the execution switch off ("-oldexec") nothing runs and the run still succeeds.
    runtime::set_code_execution(false);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &event, &result, 0));
    runtime::set_code_execution(true);
    EXPECT_EQ(g_record.eventRuns, 1);
}

TEST_F(CompiledCodeTest, CodeTableGrowthAndTheListOfAllEntries)
{
    ASSERT_TRUE(Code_OpenCompiled());
    const int32_t listed = runtime::code_list_count();
    EXPECT_EQ(Code_AddToTable(5, 0), 0);
    EXPECT_EQ(runtime::code_table_capacity(), test_code::kCodeCount);  // sized to the code count at once
    EXPECT_EQ(Code_AddToTable(-1, 0), 1);                             // a null entry
    EXPECT_EQ(Code_GetByIndex(1), nullptr);
    for (int32_t i = 2; i < test_code::kCodeCount; ++i) Code_AddToTable(i, 1);
    EXPECT_EQ(runtime::code_table_capacity(), 10);
    EXPECT_EQ(Code_AddToTable(3, 0), 10);
    EXPECT_EQ(runtime::code_table_capacity(), 15);
    EXPECT_EQ(Code_GetByIndex(2)->kind, 2);  // 1 + the creation flags
    EXPECT_EQ(Code_GetByIndex(10)->index, 3);
    EXPECT_EQ(Code_GetByIndex(11), nullptr);
    EXPECT_EQ(Code_GetByIndex(-1), nullptr);
    EXPECT_EQ(runtime::code_list_count(), listed + 10);
    EXPECT_EQ(runtime::code_list_head(), Code_GetByIndex(10));  // newest first
    Code_FreeTable();
    EXPECT_EQ(runtime::code_list_count(), listed);

    // Without a compiled table the growth rule alone gives no room; the append still works.
    CompiledCode_Free();
    EXPECT_EQ(Code_AddToTable(-1, 0), 0);
    EXPECT_EQ(runtime::code_table_count(), 1);
}

TEST_F(CompiledCodeTest, StaticStructsOfScriptsAndCodeEntries)
{
    load();
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Code_GetStaticStruct(99999), nullptr);
    QXObjectBase* approach = Code_GetStaticStruct(100003);
    ASSERT_NE(approach, nullptr);
    EXPECT_EQ(Code_GetStaticStruct(100003), approach);  // made once, then kept
    EXPECT_EQ(Script_Get(3)->staticStruct, approach);
    EXPECT_NE(Code_GetStaticStruct(100004), approach);

    // No script at position 7: the code entry with index 7 gives its own.
    CCode third(7, 0);
    QXObjectBase* own = Code_GetStaticStruct(100007);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(third.staticStruct, own);
    EXPECT_EQ(Code_GetStaticStruct(100050), nullptr);

    // A method value made for a compiled script routine finds its script and shares its static struct.
    RValue method;
    Method_CreateForRoutine(&method, test_code::vnl_Script_approach, nullptr);
    EXPECT_EQ(Method_FromValue(&method)->staticStruct, approach);
}

}  // namespace
