// A test compiled-code description with a few hand-written routines, and a fixture that loads it
// the way the data-file loader does: a small data file with a script table (SCPT) and a
// global-init list (GLOB), the descriptor opened, the globals prepared, the chunks read and the
// names bound. Routines report what they saw in `test_code::g_record`.
//
// Code table (code index: name):
//   0 vnl_GlobalScript_approach   stores a method for vnl_Script_approach in self's "approach"
//   1 vnl_Script_approach         approach(a, b, step): a moved toward b by at most step
//   2 vnl_Script_outer            line 2: calls middle
//   3 vnl_Script_middle           line 5: calls inner
//   4 vnl_Script_inner            line 7: debug_get_callstack() and debug_get_callstack(1)
//   5 vnl_Object_o_test_Step_0    an event: counts, keeps self and other
//   6 vnl_GlobalScript_end        a global-init script that ends the game
//   7 vnl_GlobalScript_third      a global-init script that counts
//   8 vnl_Object_o_test_Create_0  an event
//   9 vnl_Scriptish               a name that merely begins with "vnl_Script"
// Script table (position: name, code): 0 vnl_Script_outer 2, 1 empty, 2 vnl_Script_middle 3,
// 3 vnl_Script_approach 1, 4 vnl_Script_inner 4, 5 approach 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "datafile/glob.h"
#include "datafile/scpt.h"
#include "datafile/writer.h"
#include "runtime/builtin_table.h"
#include "runtime/call_frame.h"
#include "runtime/code.h"
#include "runtime/code_chunks.h"
#include "runtime/compiled_code.h"
#include "runtime/conversions.h"
#include "runtime/game_file_view.h"
#include "runtime/script.h"
#include "runtime/variable_access.h"
#include "script_objects_fixture.h"

namespace test_code {

// Sizes g_entries and g_ownRefs, bounds the loop in SetUp and is what describe reports, so a new
// routine needs this raised along with its entry and own reference.
constexpr int32_t kCodeCount = 10;
constexpr int32_t kGlobalCount = 2;
constexpr int32_t kSlotCount = 8;
// Lies below kSlotCount, so slot 5 is inside the 8 instance slots that describe announces.
constexpr int32_t kFixedSlot = 5;

// What the routines saw during one test. SetUp replaces the record before a test and TearDown
// drops the two callstack values it holds.
struct Record {
    int globalInitRuns = 0;
    int thirdRuns = 0;
    int approachCalls = 0;
    int eventRuns = 0;
    int scriptishCalls = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    // Stays -1 until a routine that stores its argument count has run, which tells "not called"
    // from "called with 0 arguments".
    int32_t argc = -1;
    // Holds the caller's pointers, not copies of the values, so a test may look through them only
    // while those arguments still live.
    std::vector<RValue*> args;
    bool gameEnded = false;
    bool throwInInner = false;
    RValue callstack = RValue_MakeUndefined();
    RValue callstackOne = RValue_MakeUndefined();
};
inline Record g_record;

// The first three references start at -1 and get their ids from binding; g_refFixed starts with a
// ready id instead, slot 5 above kUserVariableIdBase.
inline VariableRef g_refApproach{"approach", -1};
inline VariableRef g_refCounter{"counter", -1};
inline VariableRef g_refX{"x", -1};
inline VariableRef g_refFixed{"fixed_slot", runtime::kUserVariableIdBase + kFixedSlot};
// The closing nullptr marks the end, since the descriptor has no count for this list or for
// g_functionRefs.
inline VariableRef* g_variableRefs[] = {&g_refApproach, &g_refCounter, &g_refX, &g_refFixed, nullptr};

inline FunctionRef g_fnCallstack{"debug_get_callstack", 0};
// SetUp registers no builtin of this name, so this is the reference that binding cannot match to
// one the fixture provides.
inline FunctionRef g_fnUnknown{"no_such_function", 0};
inline FunctionRef* g_functionRefs[] = {&g_fnCallstack, &g_fnUnknown, nullptr};

// g_entries points into this array, and SetUp fills it from the names in g_entries.
inline FunctionRef g_ownRefs[kCodeCount];
inline ScriptCallFrame* g_chain = nullptr;

// Replaces the value in `into` with a copy of `value`, so the record stays usable after the
// routine releases its local. `value` must not be `into` itself, which is emptied before the copy
// is made.
inline void keep(RValue* into, const RValue& value)
{
    if (RValue_OwnsRef(*into)) RValue_Release(into);
    *into = RValue_MakeUndefined();
    RValue_Copy(into, &value);
}

// ---- the routines ----

inline void vnl_Script_approach(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    // The frame lasts until the routine returns or is unwound, so calls made meanwhile run inside
    // it.
    runtime::RoutineFrame frame("vnl_Script_approach", self);
    *result = RValue_MakeUndefined();
    ++g_record.approachCalls;
    g_record.self = self;
    g_record.other = other;
    g_record.argc = argc;
    g_record.args.assign(args, args + argc);
    // A missing argument reads as 0: approach(5) has b and step 0 and gives max(5 - 0, 0) = 5.
    auto arg = [&](int32_t i) { return i < argc ? RValue_ToReal(args[i]) : 0.0; };
    // The clamp to b stops an overshoot from either side: (2, 10, 3) gives min(5, 10) = 5, (9, 10,
    // 3) gives min(12, 10) = 10, and (10, 2, 3) gives max(7, 2) = 7.
    const double a = arg(0), b = arg(1), step = arg(2);
    *result = RValue_MakeReal(a < b ? std::min(a + step, b) : std::max(a - step, b));
}

// Makes the method with self as its object and writes it to that same object, so self must be the
// object that global scripts store into.
inline void vnl_GlobalScript_approach(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    runtime::RoutineFrame frame("vnl_GlobalScript_approach", self);
    *result = RValue_MakeUndefined();
    ++g_record.globalInitRuns;
    RValue method;
    Method_CreateForRoutine(&method, vnl_Script_approach, runtime::as_object(self));
    // Uses the id held by g_refApproach, so the variable references must be bound before this
    // routine runs.
    Variable_WriteToObject(runtime::as_object(self), g_refApproach.id, runtime::kNoArrayIndex, &method);
}

inline void vnl_Script_inner(CInstance* self, CInstance* other, RValue* result, int32_t, RValue**)
{
    runtime::RoutineFrame frame("vnl_Script_inner", self);
    *result = RValue_MakeUndefined();
    frame.line(7);
    RValue value = RValue_MakeUndefined();
    Builtin_CallByIndex(self, other, value, 0, g_fnCallstack.index, nullptr);
    // Copied out before the second call reuses `value` for its own result.
    keep(&g_record.callstack, value);
    RValue one = RValue_MakeReal(1);
    RValue* oneArg[] = {&one};
    Builtin_CallByIndex(self, other, value, 1, g_fnCallstack.index, oneArg);
    keep(&g_record.callstackOne, value);
    RValue_Release(&value);
    // Comes last, after both callstacks are kept and the local is released, so a test of the error
    // path still finds them in g_record and nothing is left held here.
    if (g_record.throwInInner) VM_ThrowError("inner failed");
}

inline void vnl_Script_middle(CInstance* self, CInstance* other, RValue* result, int32_t, RValue**)
{
    runtime::RoutineFrame frame("vnl_Script_middle", self);
    *result = RValue_MakeUndefined();
    frame.line(5);
    // Called directly, not by script id, so the nesting of the frames comes from the RoutineFrame
    // objects alone. The caller's result slot is passed down unchanged.
    vnl_Script_inner(self, other, result, 0, nullptr);
}

inline void vnl_Script_outer(CInstance* self, CInstance* other, RValue* result, int32_t, RValue**)
{
    runtime::RoutineFrame frame("vnl_Script_outer", self);
    *result = RValue_MakeUndefined();
    frame.line(2);
    vnl_Script_middle(self, other, result, 0, nullptr);
}

// Events take no result and no arguments. Code 8 uses this routine too, so eventRuns counts both
// events, and the frame carries the Step name in either case.
inline void vnl_Object_o_test_Step_0(CInstance* self, CInstance* other)
{
    runtime::RoutineFrame frame("vnl_Object_o_test_Step_0", self);
    ++g_record.eventRuns;
    g_record.self = self;
    g_record.other = other;
}

inline void vnl_GlobalScript_end(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    runtime::RoutineFrame frame("vnl_GlobalScript_end", self);
    *result = RValue_MakeUndefined();
    // The pending-room reader installed by SetUp turns this flag into kPendingRoomGameEnded, which
    // is how the runtime learns that the game has ended.
    g_record.gameEnded = true;
}

inline void vnl_GlobalScript_third(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    runtime::RoutineFrame frame("vnl_GlobalScript_third", self);
    *result = RValue_MakeUndefined();
    ++g_record.thirdRuns;
}

inline void vnl_Scriptish(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    runtime::RoutineFrame frame("vnl_Scriptish", self);
    ++g_record.scriptishCalls;
    g_record.argc = argc;
    // Stores exactly one pointer: the first argument, or null when no argument array was passed.
    // With an array, there must be at least one element to read.
    g_record.args.assign(1, args == nullptr ? nullptr : args[0]);
}

// The position in this array is the code index that the script table and the global-init list
// refer to, so the order must not change without them.
inline CompiledCodeEntry g_entries[kCodeCount] = {
    {"vnl_GlobalScript_approach", compiled_routine(vnl_GlobalScript_approach), &g_ownRefs[0]},
    {"vnl_Script_approach", compiled_routine(vnl_Script_approach), &g_ownRefs[1]},
    {"vnl_Script_outer", compiled_routine(vnl_Script_outer), &g_ownRefs[2]},
    {"vnl_Script_middle", compiled_routine(vnl_Script_middle), &g_ownRefs[3]},
    {"vnl_Script_inner", compiled_routine(vnl_Script_inner), &g_ownRefs[4]},
    {"vnl_Object_o_test_Step_0", compiled_routine(vnl_Object_o_test_Step_0), &g_ownRefs[5]},
    {"vnl_GlobalScript_end", compiled_routine(vnl_GlobalScript_end), &g_ownRefs[6]},
    {"vnl_GlobalScript_third", compiled_routine(vnl_GlobalScript_third), &g_ownRefs[7]},
    {"vnl_Object_o_test_Create_0", compiled_routine(vnl_Object_o_test_Step_0), &g_ownRefs[8]},
    {"vnl_Scriptish", compiled_routine(vnl_Scriptish), &g_ownRefs[9]},
};

// Called back by the runtime once SetUp has installed it. It hands out addresses of the globals
// above, so what binding writes through them is visible to the routines.
inline void describe(CompiledCodeInterface* d)
{
    // No data file is embedded; load builds one in memory instead.
    d->embeddedData = nullptr;
    d->embeddedSize = 0;
    d->globalCount = kGlobalCount;
    d->instanceSlotCount = kSlotCount;
    d->codeCount = kCodeCount;
    d->variableRefs = g_variableRefs;
    d->functionRefs = g_functionRefs;
    d->entries = g_entries;
    d->callChainHead = &g_chain;
}

// Script positions 0 .. 5 of the test data file.
inline std::vector<std::optional<datafile::ScriptDefinition>> default_scripts()
{
    // The hole at position 1 makes positions and code indices differ: vnl_Script_middle is at
    // position 2 with code 3. Positions 3 and 5 give code 1 two names.
    return {datafile::ScriptDefinition{"vnl_Script_outer", 2}, std::nullopt,
            datafile::ScriptDefinition{"vnl_Script_middle", 3}, datafile::ScriptDefinition{"vnl_Script_approach", 1},
            datafile::ScriptDefinition{"vnl_Script_inner", 4}, datafile::ScriptDefinition{"approach", 1}};
}

// Answers 0 for whichever instance is asked. It is registered with no setter.
inline bool get_x(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(0);
    return true;
}

// Tests call load themselves after SetUp, so they can choose the scripts and the global-init list,
// or register more before the names are bound.
class CompiledCodeTest : public test_objects::ScriptObjectsTest {
protected:
    void SetUp() override
    {
        reset();
        g_record = Record{};
        // The references are globals shared by the tests, so the ids bound by an earlier test are
        // cleared here.
        g_refApproach.id = g_refCounter.id = g_refX.id = -1;
        g_refFixed.id = runtime::kUserVariableIdBase + kFixedSlot;
        g_fnCallstack.index = g_fnUnknown.index = 0;
        // Gives code i the id kScriptIdBase + i; vnl_Script_inner, code 4, gets kScriptIdBase + 4.
        for (int32_t i = 0; i < kCodeCount; ++i) g_ownRefs[i] = {g_entries[i].name, runtime::kScriptIdBase + i};
        g_chain = nullptr;
        // Registered before load so that the name can be bound. The -1 leaves the argument count
        // open, as vnl_Script_inner calls it with none and with one.
        Builtin_Register("debug_get_callstack", Fdebug_get_callstack, -1, false);
        BuiltinVar_Register("x", get_x, nullptr, false);
        runtime::set_compiled_code_describer(describe);
        runtime::set_pending_room_reader([]() -> int32_t {
            return g_record.gameEnded ? runtime::kPendingRoomGameEnded : runtime::kPendingRoomNone;
        });
    }

    void TearDown() override
    {
        // The kept callstacks are dropped before the runtime is reset.
        drop(&g_record.callstack);
        drop(&g_record.callstackOne);
        reset();
    }

    // Loads the description with a data file holding `scripts` and the global-init list `glob`,
    // in the loader's order.
    void load(const std::vector<std::optional<datafile::ScriptDefinition>>& scripts = default_scripts(),
              const std::vector<int32_t>& glob = {0})
    {
        datafile::DataFileWriter writer;
        datafile::write_scpt(writer, scripts);
        datafile::write_glob(writer, glob);
        // Kept in a member because the loaded-file view and the chunk readers work on these bytes,
        // which must outlive this function.
        file_ = writer.finish();
        ASSERT_TRUE(Code_OpenCompiled());
        Code_PrepareGlobals(0, 0);
        Script_Init();
        ASSERT_TRUE(read_chunk(writer, "SCPT", Script_Load));
        ASSERT_TRUE(read_chunk(writer, "GLOB", GlobalInit_LoadChunk));
        Code_BindCompiled();
    }

    // Hands chunk `tag` of file_, made the loaded game file, to `reader`.
    bool read_chunk(const datafile::DataFileWriter& writer, const char* tag, runtime::ChunkLoaderFn reader)
    {
        runtime::set_loaded_game_file(runtime::FileView{file_.data(), file_.size()});
        // A chunk's size is the four bytes just before its body. It is copied with memcpy, since
        // the offset need not be aligned for a uint32_t.
        const uint32_t body = writer.chunk_body_offset(tag);
        uint32_t size = 0;
        std::memcpy(&size, file_.data() + body - 4, 4);
        return reader(file_.data() + body, size, file_.data());
    }

    // Variable `ref` of the global object.
    static RValue global_variable(const VariableRef& ref)
    {
        RValue out = RValue_MakeUnset();
        Variable_ReadFromObject(runtime::g_GlobalObject, ref.id, runtime::kNoArrayIndex, &out, false, false);
        return out;
    }

    std::vector<uint8_t> file_;
};

}  // namespace test_code
