// The bytecode interpreter: instruction words and preparation, calls, comparisons, variables,
// with-blocks, try/catch and damaged code. Programs are written with the assembler into a data
// file and read by the runtime's own chunk readers.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>

#include "runtime/clock.h"
#include "runtime/code_calls.h"
#include "runtime/gc.h"
#include "runtime/variable_access.h"
#include "runtime/vm_debug.h"
#include "runtime/vm_internal.h"
#include "runtime/vm_region.h"
#include "test_world_fixture.h"
#include "vm_fixture.h"

namespace {

using datafile::AssemblyEntry;
using test_vm::g_noted;
using test_vm::scripts_of;
using test_vm::VmTest;

// ---- instruction words and preparation ----

TEST_F(VmTest, InstructionWordsMoveTheCounterAndArePrepared)
{
    // The word before 0xB6FFFFFF is a branch to the end: reached only through it.
    load({{"main", R"(
            b first
            b out
        first:
            word 0xB6FFFFFF
        out:
            word 0x84000005      ; push.i 5
            conv.i.v
            ret.v
        )"},
          {"locals", "push.i 3\nconv.i.v\nword 0x4555FFF9\nword 0xA0000000\nexit.i", {"slot0"}}});
    EXPECT_EQ(vm::instruction_length(0x84000005u), 4);
    EXPECT_EQ(vm::instruction_length(0x4555FFF9u), 8);
    EXPECT_EQ(vm::branch_offset(0xB6FFFFFFu), -1);

    CCode* main = code(0);
    RValue result = run(0);
    EXPECT_EQ(RValue_Kind(result), KIND_REAL);
    EXPECT_EQ(result.real, 5.0);
    const VMBuffer* buffer = main->codeBuffer;
    // Words at 0, 4, 8, 12 (push.i), 16 (conv), 20 (ret): one instruction each.
    EXPECT_EQ(buffer->preparedIndex[12 / 4], 3);
    EXPECT_EQ(buffer->preparedIndex[16 / 4], 4);

    CCode* locals = code(1);
    run(1);
    const VMBuffer* second = locals->codeBuffer;
    // pop.v.v local (0x4555FFF9) takes its 4-byte operand: the next word is at 16, not 12.
    EXPECT_EQ(second->preparedHandlers[second->preparedIndex[8 / 4]], &vm::VM_PopLocalStub);
    EXPECT_EQ(second->preparedIndex[12 / 4], -1);
    EXPECT_EQ(second->preparedIndex[16 / 4], 3);
    EXPECT_EQ(second->preparedHandlers[second->preparedIndex[4 / 4]], &vm::VM_ConvIntToValueStub);
}

TEST_F(VmTest, ConstantsAndStringsPushed)
{
    load({{"strings", R"(
            push.s "hello"
            dup.s 0
            popz.s
            ret.s
        )"},
          {"longs", "push.long 8589934592\nret.l"},
          {"immediate", "push.i -1\nret.i"}});
    RValue text = run(0);
    ASSERT_EQ(RValue_Kind(text), KIND_STRING);
    EXPECT_STREQ(RValue_StringText(&text), "hello");
    drop(&text);
    EXPECT_EQ(run_real(1), 8589934592.0);
    EXPECT_EQ(run_real(2), -1.0);  // push.i with the field 0xFFFF
}

// Every push of a string-table entry shares the entry's one record: the record outlives the values
// (the table keeps a count), an addition makes a new record and leaves the entry's text alone, and
// a new program's table is read afresh even when its file takes the old one's place.
TEST_F(VmTest, PushesOfAStringTableEntryShareOneRecord)
{
    load({{"text", "push.s \"ab\"\nret.s"},
          {"append", "push.s \"ab\"\npush.s \"c\"\nadd.s.s\nret.s"},
          {"value", "push.s \"ab\"\nconv.s.v\nret.v"}});
    RValue first = run(0);
    RValue second = run(0);
    RValue asValue = run(2);
    ASSERT_EQ(RValue_Kind(first), KIND_STRING);
    ASSERT_NE(first.str, nullptr);
    EXPECT_EQ(second.str, first.str);
    EXPECT_EQ(asValue.str, first.str);
    RefString* record = first.str;
    EXPECT_EQ(record->refCount, 4);  // three values and the table's own
    drop(&first);
    drop(&second);
    drop(&asValue);
    EXPECT_EQ(record->refCount, 1);
    RValue joined = run(1);
    EXPECT_STREQ(RValue_StringText(&joined), "abc");
    EXPECT_NE(joined.str, record);
    drop(&joined);
    RValue again = run(0);
    EXPECT_EQ(again.str, record);
    EXPECT_STREQ(RValue_StringText(&again), "ab");
    drop(&again);

    // Same entry index and file size, other text.
    codes_.clear();
    load({{"text", "push.s \"xy\"\nret.s"}, {"append", "push.s \"ab\"\npush.s \"c\"\nadd.s.s\nret.s"},
          {"value", "push.s \"ab\"\nconv.s.v\nret.v"}});
    RValue fresh = run(0);
    EXPECT_STREQ(RValue_StringText(&fresh), "xy");
    drop(&fresh);
}

// ---- calls ----

TEST_F(VmTest, ScriptCallsPadArgumentsTakeTheScriptFromTheStackAndFallOffTheEnd)
{
    std::vector<AssemblyEntry> entries = {
        {"caller_pads", R"(
            push.i 7
            conv.i.v
            call three 1
            popz.v
            push.i 1
            conv.i.v
            ret.v
        )"},
        {"three", R"(
            push.v arg.#2
            push.v arg.#1
            push.v arg.#0
            call note 3
            popz.v
            exit.i
        )", {}, 3},
        {"caller_by_id", R"(
            push.i 5
            conv.i.v
            push.int 100003
            conv.i.v
            call #499999 2
            ret.v
        )"},
        {"one", R"(
            push.v arg.#1
            push.v arg.#0
            call note 2
            ret.v
        )"},
        {"caller_falls", R"(
            push.i 9
            conv.i.v
            call falls 0
            ret.v
        )"},
        {"falls", "push.i 1\npopz.i"},
    };
    load(entries, scripts_of(entries));

    EXPECT_EQ(run_real(0), 1.0);
    EXPECT_EQ(g_noted, (std::vector<double>{7, -999, -999}));  // two undefined arguments

    g_noted.clear();
    // note returned its count: one argument went to the script (the second reads as undefined).
    EXPECT_EQ(run_real(2), 2.0);
    EXPECT_EQ(g_noted, (std::vector<double>{5, -999}));

    RValue zero = run(4);
    EXPECT_EQ(RValue_Kind(zero), KIND_REAL);
    EXPECT_EQ(zero.real, 0.0);
}

// A returned call's untouched "Locals" struct serves the next call; one whose locals were
// written is freed, so no call sees another's locals, and the run frees the one it kept.
TEST_F(VmTest, CallsStartWithFreshLocalsAndTheRunFreesTheOneItKept)
{
    std::vector<AssemblyEntry> entries = {
        {"blanks", "call blank 0\npopz.v\ncall blank 0\npopz.v\ncall blank 0\npopz.v\npush.i 3\nconv.i.v\nret.v"},
        {"sets_then_reads", R"(
            call blank 0
            popz.v
            call sets 0
            popz.v
            call reads 0
            ret.v
        )"},
        {"blank", "exit.i"},
        {"sets", "push.i 5\nconv.i.v\npop.v.v local.v\nexit.i", {"v"}},
        {"reads", "push.l v\nret.v", {"v"}},
    };
    load(entries, scripts_of(entries));
    EXPECT_EQ(run_real(0), 3.0);  // the first run makes what the runs share
    const int32_t registered = GCRegistry_Count();
    EXPECT_EQ(run_real(0), 3.0);
    EXPECT_EQ(GCRegistry_Count(), registered);
    EXPECT_EQ(error_running(1), "local variable v(0) not set before reading it.");
}

TEST_F(VmTest, BuiltinCallsAndReturnsThroughNestedScripts)
{
    std::vector<AssemblyEntry> entries = {
        {"outer", R"(
            push.i 4
            conv.i.v
            call middle 1
            ret.v
        )"},
        {"middle", R"(
            push.v arg.#0
            call twice 1
            call inner 1
            ret.v
        )", {}, 1},
        {"inner", R"(
            push.v arg.#0
            call twice 1
            ret.v
        )", {}, 1},
        {"exits", "push.i 3\nconv.i.v\ncall quits 1\nret.v"},
        {"quits", "exit.i", {}, 1},
    };
    load(entries, scripts_of(entries));
    EXPECT_EQ(run_real(0), 16.0);
    RValue undefined = run(3);
    EXPECT_EQ(RValue_Kind(undefined), KIND_UNDEFINED);  // "exit" inside a called script
}

int g_pauses = 0;  // breakpoint hits (the profiler paused)

// Places a breakpoint on every instruction of the first `scripts` scripts whose word `where`
// picks, with the profiler's pauses counted in g_pauses: their handlers run in place of the loop's
// fast forms. Returns the places, for take_breakpoints_away.
template <typename Where>
std::vector<uint8_t*> place_breakpoints(size_t scripts, Where where)
{
    runtime::BreakpointServices services;
    services.pause_profiler = [](bool paused) { g_pauses += paused ? 1 : 0; };
    runtime::set_breakpoint_services(services);
    std::vector<uint8_t*> placed;
    for (size_t k = 0; k < scripts; ++k) {
        const VMBuffer* buffer = Script_Get(int32_t(k))->code->codeBuffer;
        auto* words = const_cast<uint8_t*>(buffer->code);
        for (int32_t at = 0; at < buffer->size; at += vm::instruction_length(vm::peek<uint32_t>(words + at))) {
            if (!where(vm::peek<uint32_t>(words + at))) continue;
            EXPECT_TRUE(Breakpoint_Add(words + at));
            placed.push_back(words + at);
        }
    }
    g_pauses = 0;
    return placed;
}

void take_breakpoints_away(const std::vector<uint8_t*>& placed)
{
    Breakpoint_RestoreAll();
    for (uint8_t* at : placed) Breakpoint_Remove(at);
    runtime::set_breakpoint_services({});
}

// Arguments that the loop pushes itself give what the push's handler gives: each program runs
// as it is, then with a breakpoint on every "push.v arg" (the handler runs the replaced push).
// Numbers, strings (their count comes back), an array, padded arguments and one past them,
// recursion deep enough to grow the stack block, and an error raised on pushed arguments.
TEST_F(VmTest, ArgumentPushesGiveWhatTheirHandlerGives)
{
    RValue kept = string_value("ab");
    RValue_Copy(&runtime::g_GlobalObject->slots[0], &kept);
    const RefString* record = kept.str;
    std::vector<AssemblyEntry> entries = {
        {"numbers", "push.i 4\nconv.i.v\npush.i 3\nconv.i.v\npush.d 0.5\nconv.d.v\ncall mad 3\nret.v"},
        {"mad", "push.v arg.#0\npush.v arg.#1\npush.v arg.#2\nmul.v.v\nadd.v.v\nret.v", {}, 3},
        {"strings", "push.s \"cd\"\nconv.s.v\npush.v global.#0\ncall join 2\nret.v"},
        {"join", "push.v arg.#0\npush.v arg.#1\nadd.v.v\npush.v arg.#0\nadd.v.v\nret.v", {}, 2},
        {"array", "push.i 7\nconv.i.v\npush.i 1\npop.v.v local.t[]\npush.l t\ncall same 1\npop.v.v local.u\n"
                  "push.i 1\npush.v local.u[]\nret.v",
         {"t", "u"}},
        {"same", "push.v arg.#0\nret.v", {}, 1},
        {"past", "push.i 1\nconv.i.v\ncall beyond 1\nret.v"},
        {"beyond", "push.v arg.#1\npush.v arg.#2\nset.v.v eq\nconv.b.v\nret.v", {}, 2},
        {"deep", "push.i 1000\nconv.i.v\ncall down 1\nret.v"},
        {"down", R"(
                push.v arg.#0
                push.i 0
                set.i.v le
                bf more
                push.i 0
                conv.i.v
                ret.v
            more:
                push.v arg.#0
                push.v arg.#0
                push.i 1
                sub.i.v
                call down 1
                add.v.v
                ret.v
            )", {}, 1},
        {"error", "push.int 1\nconv.i.v\npush.s \"x\"\nconv.s.v\ncall minus 2\nret.v"},
        {"minus", "push.v arg.#0\npush.v arg.#1\nsub.v.v\nret.v", {}, 2},
    };
    load(entries, scripts_of(entries));
    const std::vector<int32_t> callers = {0, 2, 4, 6, 8, 10};
    std::vector<std::string> fast;
    for (int32_t k : callers) fast.push_back(outcome(k));
    EXPECT_EQ(fast, (std::vector<std::string>{"12.5", "abcdab", "7", "1", "500500", fast.back()}));
    EXPECT_EQ(fast.back().rfind("error: ", 0), 0u);
    EXPECT_EQ(record->refCount, 2);

    const std::vector<uint8_t*> placed = place_breakpoints(entries.size(), [](uint32_t word) {
        return vm::opcode_index(word) == 0 && vm::type1(word) == vm::kTypeVariable && vm::field16(word) == -13;
    });
    std::vector<std::string> slow;
    for (int32_t k : callers) slow.push_back(outcome(k));
    EXPECT_EQ(slow, fast);
    EXPECT_EQ(g_pauses, 3 + 3 + 1 + 2 + 1000 * 3 + 1 + 2);
    EXPECT_EQ(record->refCount, 2);
    take_breakpoints_away(placed);
    drop(&kept);
}

// Whole global slots are pushed and stored in fast forms: with a breakpoint on every one of them
// (so their handlers run) the results, the slots (values and flags), the string counts and the
// errors are the same.
TEST_F(VmTest, GlobalPushesAndStoresGiveWhatTheirHandlersGive)
{
    RValue kept = string_value("ab");
    const RefString* record = kept.str;
    QXObjectBase* global = runtime::g_GlobalObject;
    // Slot 0 shares "ab", slot 1 is unset, slot 2 a number whose cell has no flags, slot 3 an array.
    auto reset = [&] {
        for (int32_t i = 0; i < 4; ++i) RValue_ReleaseToUndefined(&global->slots[i]);
        RValue_Copy(&global->slots[0], &kept);
        global->slots[1] = RValue_MakeUnset();
        global->slots[2] = RValue_MakeReal(1);
        global->slots[2].flags = 0;
        // The array is old, like the global object (the ring of a long-running game).
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        RefDynamicArrayOfRValue* array = Array_New();
        GC_SetNewObjectGeneration(0);
        Array_AddRef(array);
        global->slots[3] = RValue_MakeUndefined();
        global->slots[3].kind = KIND_ARRAY;
        global->slots[3].arr = array;
        RValue element = RValue_MakeReal(42);
        Array_SetElement(&global->slots[3], &element, global, 0);
    };
    auto state = [&] {
        std::string out;
        for (int32_t i = 0; i < 4; ++i) {
            const RValue& cell = global->slots[i];
            out += std::to_string(RValue_Kind(cell)) + "/" + std::to_string(cell.flags) + "/";
            if (RValue_Kind(cell) == KIND_STRING) out += RValue_StringTextOrEmpty(&cell);
            if (RValue_Kind(cell) == KIND_REAL) out += std::to_string(int64_t(cell.real));  // whole numbers
            if (RValue_Kind(cell) == KIND_ARRAY) {
                for (int32_t e = 0; e < cell.arr->length; ++e) {
                    const RValue& element = cell.arr->elements[e];
                    out += "[" + std::to_string(RValue_Kind(element)) + "/" + std::to_string(element.flags) + "]";
                }
            }
            out += " ";
        }
        return out + "count " + std::to_string(record->refCount);
    };
    std::vector<AssemblyEntry> entries = {
        // g1 = 3 (an unset cell gets the new flags), then g1 += g2 and g2 += 1, three times.
        {"numbers", R"(
                push.i 3
                conv.i.v
                pop.v.v global.#1
                push.int 0
                pop.v.i local.i
            top:
                push.v global.#1
                push.v global.#2
                add.v.v
                pop.v.v global.#1
                push.v global.#2
                push.i 1
                add.i.v
                pop.v.v global.#2
                push.l i
                push.i 1
                add.i.v
                dup.v 0
                pop.v.v local.i
                push.int 3
                set.i.v lt
                bt top
                push.v global.#1
                ret.v
            )",
         {"i"}},
        // Strings replace strings and numbers, and numbers strings.
        {"strings", "push.v global.#0\npush.s \"cd\"\nconv.s.v\nadd.v.v\npop.v.v global.#0\n"
                    "push.v global.#0\npop.v.v global.#2\npush.i 7\nconv.i.v\npop.v.v global.#0\n"
                    "push.v global.#2\npush.v global.#2\nadd.v.v\nret.v"},
        {"unset", "push.v global.#1\nret.v"},
        // The array is the handlers' to push and to replace; its element too.
        {"array", "push.v global.#3\npop.v.v global.#1\npush.i 0\npush.v global.#3[]\npush.i 5\nconv.i.v\n"
                  "pop.v.v global.#3\npush.v global.#3\nadd.v.v\nret.v"},
        // Elements of the array in a global slot: a string over a number, growth (the handler's), a
        // number over a number, structs over a number and over a struct.
        {"elements", "push.s \"q\"\nconv.s.v\npush.i 0\npop.v.v global.#3[]\n"
                     "push.i 9\nconv.i.v\npush.i 1\npop.v.v global.#3[]\n"
                     "push.i 8\nconv.i.v\npush.i 1\npop.v.v global.#3[]\n"
                     "push.i 4\nconv.i.v\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 2\npush.i 2\npop.v.v global.#3[]\n"
                     "push.i 6\nconv.i.v\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 2\npush.i 2\npop.v.v global.#3[]\n"
                     "push.i 2\npush.v global.#3[]\npush.v stackvalue.x\npush.i 1\npush.v global.#3[]\nadd.v.v\nret.v"},
        {"push_past", "push.v global.#4\nret.v"},
        {"store_past", "push.i 1\nconv.i.v\npop.v.v global.#4\npush.i 0\nconv.i.v\nret.v"},
    };
    load(entries, scripts_of(entries));
    auto run_all = [&] {
        std::vector<std::string> seen;
        for (int32_t k = 0; k < int32_t(entries.size()); ++k) {
            reset();
            const std::string result = outcome(k);
            seen.push_back(result + " | " + state());
        }
        return seen;
    };
    const std::vector<std::string> fast = run_all();
    EXPECT_EQ(fast[0], "9 | 1/0/ab 0/7/9 0/0/4 2/0/[0/0] count 2");
    EXPECT_EQ(fast[1], "abcdabcd | 0/0/7 16777215/0/ 1/0/abcd 2/0/[0/0] count 1");
    EXPECT_EQ(fast[3], "47 | 1/0/ab 2/7/[0/0] 0/0/1 0/0/5 count 2");
    EXPECT_NE(fast[2].find("(-5, 1) not set before reading it."), std::string::npos) << fast[2];
    EXPECT_EQ(fast[4], "14 | 1/0/ab 16777215/0/ 0/0/1 2/0/[1/0][0/0][6/0] count 2");
    EXPECT_NE(fast[5].find("global slot past the global object"), std::string::npos) << fast[5];
    EXPECT_NE(fast[6].find("global slot past the global object"), std::string::npos) << fast[6];

    const std::vector<uint8_t*> placed = place_breakpoints(entries.size(), [](uint32_t word) {
        const int32_t op = vm::opcode_index(word);
        return (op == 0 || op == 5) && vm::type1(word) == vm::kTypeVariable && vm::field16(word) == -5;
    });
    EXPECT_EQ(run_all(), fast);
    EXPECT_EQ(g_pauses, 1 + 5 * 3 + 1 + 7 + 1 + 5 + 7 + 1 + 1);
    take_breakpoints_away(placed);
    for (int32_t i = 0; i < 4; ++i) RValue_ReleaseToUndefined(&global->slots[i]);
    EXPECT_EQ(record->refCount, 1);
    drop(&kept);
}

// Structs in locals are pushed and stored, and the members of a struct on the stack read, in fast
// forms: with a breakpoint on each of those instructions (their handlers run) the results, the
// string counts and the errors are the same, and the structs outlive a collection the same way.
TEST_F(VmTest, StructLocalsAndMemberReadsGiveWhatTheirHandlersGive)
{
    RValue kept = string_value("ab");
    const RefString* record = kept.str;
    RValue_Copy(&runtime::g_GlobalObject->slots[0], &kept);
    // {x: 2, s: global 0}; the call takes its pairs in the reverse order of their pushes.
    const std::string make = "push.v global.#0\npush.s \"s\"\nconv.s.v\npush.i 2\nconv.i.v\npush.s \"x\"\nconv.s.v\n"
                             "call @@NewObject@@ 4\npop.v.v local.o\n";
    std::vector<AssemblyEntry> entries = {
        // The struct moves between locals over a number and over itself; a string replaces it.
        {"strings", make + "push.int 5\npop.v.i local.p\npush.l o\npop.v.v local.p\npush.l p\npop.v.v local.o\n"
                           "push.l p\npush.v stackvalue.s\npush.l o\npush.v stackvalue.s\nadd.v.v\npop.v.v local.o\n"
                           "push.l o\nret.v",
         {"o", "p"}},
        {"numbers", make + R"(
                push.int 0
                pop.v.i local.t
                push.int 0
                pop.v.i local.i
            top:
                push.l t
                push.l o
                push.v stackvalue.x
                add.v.v
                pop.v.v local.t
                push.l i
                push.i 1
                add.i.v
                dup.v 0
                pop.v.v local.i
                push.int 3
                set.i.v lt
                bt top
                push.l t
                ret.v
            )",
         {"o", "t", "i"}},
        {"missing", make + "push.l o\npush.v stackvalue.y\nret.v", {"o"}},
        // A member holding a struct is the handler's to push; the inner member is read fast.
        {"nested", make + "push.l o\npush.s \"in\"\nconv.s.v\ncall @@NewObject@@ 2\npop.v.v local.p\n"
                          "push.l p\npush.v stackvalue.in\npush.v stackvalue.x\nret.v",
         {"o", "p"}},
        {"unset", "push.l o\nret.v", {"o"}},
        {"number_target", "push.i 3\nconv.i.v\npush.v stackvalue.x\nret.v"},
    };
    load(entries, scripts_of(entries));
    auto run_all = [&] {
        std::vector<std::string> seen;
        for (int32_t k = 0; k < int32_t(entries.size()); ++k) seen.push_back(outcome(k));
        GC_CollectAll();
        seen.push_back("count " + std::to_string(record->refCount));
        return seen;
    };
    const std::vector<std::string> fast = run_all();
    EXPECT_EQ(fast[0], "abab");
    EXPECT_EQ(fast[1], "6");
    EXPECT_EQ(fast[3], "2");
    EXPECT_EQ(fast[2].rfind("error: ", 0), 0u) << fast[2];
    EXPECT_EQ(fast[4], "error: local variable o(0) not set before reading it.");
    EXPECT_EQ(fast[5].rfind("error: ", 0), 0u) << fast[5];
    EXPECT_EQ(fast.back(), "count 2");

    const std::vector<uint8_t*> placed = place_breakpoints(entries.size(), [](uint32_t word) {
        const int32_t op = vm::opcode_index(word);
        const bool variable = vm::type1(word) == vm::kTypeVariable;
        return op == 1 || (op == 0 && variable && vm::field16(word) == -9) ||
               (op == 5 && variable && vm::field16(word) == -7);
    });
    EXPECT_EQ(run_all(), fast);
    EXPECT_GT(g_pauses, 40);
    take_breakpoints_away(placed);
    drop(&kept);
}

// A builtin call's arguments are each released once after the call, the strings among them
// together: more strings than one batch holds, shared ones (a global's, the string table's
// names) and fresh ones the call's result keeps alone, between numbers.
TEST_F(VmTest, ArgumentsOfABuiltinCallAreReleasedOnceEach)
{
    RValue kept = string_value("ab");
    const RefString* shared = kept.str;
    RValue_Copy(&runtime::g_GlobalObject->slots[0], &kept);
    constexpr int32_t kMembers = 20;
    std::string make;
    for (int32_t i = 0; i < kMembers; ++i) {
        if (i % 3 == 0) make += "push.v global.#0\n";
        else if (i % 3 == 1) make += "push.s \"c\"\npush.s \"d\"\nadd.s.s\nconv.s.v\n";
        else make += "push.i " + std::to_string(i) + "\nconv.i.v\n";
        make += "push.s \"m" + std::to_string(i) + "\"\nconv.s.v\n";
    }
    make += "call @@NewObject@@ " + std::to_string(2 * kMembers) + "\nret.v";
    load({{"make", make}, {"name", "push.s \"m7\"\nret.s"}});
    RValue made = run(0);
    ASSERT_EQ(RValue_Kind(made), KIND_OBJECT);
    EXPECT_EQ(shared->refCount, 2 + 7);  // kept, the global and the members 0, 3, .., 18
    for (int32_t i = 0; i < kMembers; ++i) {
        const RValue* member = made.obj->FindMemberByName(("m" + std::to_string(i)).c_str());
        ASSERT_NE(member, nullptr) << i;
        if (i % 3 == 0) EXPECT_EQ(member->str, shared) << i;
        else if (i % 3 == 1) {
            ASSERT_EQ(RValue_Kind(*member), KIND_STRING) << i;
            EXPECT_STREQ(RValue_StringText(member), "cd");
            EXPECT_EQ(member->str->refCount, 1) << i;
        } else EXPECT_EQ(RValue_ToInt32(member), i);
    }
    RValue name = run(1);
    EXPECT_EQ(name.str->refCount, 2);  // the string table's own and this value
    drop(&name);
    drop(&made);
    GC_CollectAll();
    EXPECT_EQ(shared->refCount, 2);
    drop(&kept);
}

// The fast forms' mod divides whole numbers as integers: bit for bit what fmod gives, signed
// zeros, the edges of the exact range and the values that are not whole numbers included.
TEST_F(VmTest, ModOfTheFastFormsIsFmodBitForBit)
{
    const double big = 9007199254740992.0;  // 2^53
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const double cases[][2] = {
        {7, 3},     {-7, 3},         {7, -3},      {-7, -3},        {-7, 7},       {7, -7},
        {-0.0, 3},  {0.0, -3},       {5.5, 2},     {-5.5, 2},       {5, 2.5},      {1e300, 3},
        {big, 3},   {big - 1, 3},    {-(big - 1), 7}, {3, big - 1},  {3, big},      {nan, 3},
        {3, nan},   {inf, 3},        {3, inf},     {-3, -inf},      {1000001, 1000}, {-2147483648.0, -1},
    };
    for (const auto& c : cases) {
        const double fast = vm::mod_of(c[0], c[1]);
        const double slow = std::fmod(c[0], c[1]);
        uint64_t a = 0, b = 0;
        std::memcpy(&a, &fast, 8);
        std::memcpy(&b, &slow, 8);
        if (std::isnan(slow)) {
            EXPECT_TRUE(std::isnan(fast)) << c[0] << " mod " << c[1];
        } else {
            EXPECT_EQ(a, b) << c[0] << " mod " << c[1] << ": " << fast << " against " << slow;
        }
    }
}

// ---- comparisons ----

struct Comparison {
    const char* left;
    const char* right;
    const char* kind;
    bool expected;
};

TEST_F(VmTest, ComparisonsOfDoublesUseTheEpsilon)
{
    const Comparison cases[] = {
        {"0.30000000000000004", "0.3", "eq", true},  // 0.1 + 0.2 by kind 3
        {"1.00002", "1", "gt", true},
        {"1.000005", "1", "gt", false},
        {"1.000005", "1", "ne", false},
        {"2", "1", "lt", false},
        {"nan", "1", "ne", false},  // one not-a-number operand: every kind false
        {"inf", "inf", "eq", true},
    };
    std::vector<AssemblyEntry> entries;
    for (const Comparison& c : cases) {
        entries.push_back({c.kind, std::string("push.d ") + c.left + "\npush.d " + c.right + "\nset.d.d " + c.kind + "\nret.b"});
    }
    load(entries);
    for (size_t i = 0; i < std::size(cases); ++i) {
        RValue result = run(int32_t(i));
        EXPECT_EQ(RValue_Kind(result), KIND_BOOL) << i;
        EXPECT_EQ(result.real != 0.0, cases[i].expected) << cases[i].left << " " << cases[i].kind << " " << cases[i].right;
    }
}

TEST_F(VmTest, StringsAgainstNumbersConvertOrRaise)
{
    load({{"equal_text", "push.s \"10\"\npush.d 10\nset.d.s eq\nret.b"},
          {"not_number_eq", "push.s \"abc\"\npush.d 10\nset.d.s eq\nret.b"},
          {"not_number_lt", "push.s \"abc\"\npush.d 10\nset.d.s lt\nret.b"},
          {"array_lt", "push.v arg.#0\ndup.v 0\nset.v.v lt\nret.b"},
          {"array_eq", "push.v arg.#0\ndup.v 0\nset.v.v eq\nret.b"}});
    EXPECT_EQ(run_real(0), 1.0);
    EXPECT_EQ(run_real(1), 0.0);  // no message for kind 3
    EXPECT_EQ(error_running(2), "unable to convert string \"abc\" to float");
    EXPECT_EQ(error_running(3, {array_of({1, 2})}), "illegal array use");
    EXPECT_EQ(run_real(4, {array_of({1, 2})}), 1.0);
}

// ---- variables ----

TEST_F(VmTest, LocalsGlobalsAndSelfVariables)
{
    load({{"unset_local", "push.l counter\nret.v", {"counter"}},
          {"locals", R"(
            push.i 6
            conv.i.v
            pop.v.v local.total
            push.l total
            push.v local.total
            call twice 1
            pop.v.v self.score
            pop.v.v global.#1
            push.v self.score
            ret.v
        )", {"total"}}});
    EXPECT_EQ(error_running(0), "local variable counter(0) not set before reading it.");
    EXPECT_EQ(run_real(1), 12.0);
    EXPECT_EQ(runtime::g_GlobalObject->slots[1].real, 6.0);
}

TEST_F(VmTest, DupSwapAndMoveForms)
{
    load({{"swap", R"(
            push.i 3        ; C
            push.i 2        ; B
            push.i 1        ; A (top)
            dup.i swap 1 2  ; now B, C, A from the top
            conv.i.v
            call note 1     ; notes B
            popz.v
            conv.i.v
            call note 1     ; notes C
            popz.v
            conv.i.v
            ret.v           ; A
        )"}});
    EXPECT_EQ(run_real(0), 1.0);
    EXPECT_EQ(g_noted, (std::vector<double>{2, 3}));
}

// ---- with-blocks ----

class VmWorldTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        runtime::set_instance_world(&world_);
        Builtin_Register("whoami", whoami, 0, false);
        world_.names[7] = "o_thing";
    }
    void TearDown() override
    {
        runtime::set_instance_world(nullptr);
        VmTest::TearDown();
    }
    static void whoami(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
    {
        result = RValue_MakeReal(double(runtime::instance_world().instance_id(runtime::as_object(self))));
    }
    test_objects::TestWorld world_;
};

TEST_F(VmWorldTest, WithVisitsInReverseAndRefusesLocal)
{
    const char* withAll = R"(
            push.i %d
            pushenv end
        start:
            call whoami 0
            call note 1
            popz.v
        end:
            popenv start
            call whoami 0
            ret.v
        )";
    char all[512], object[512];
    std::snprintf(all, sizeof all, withAll, -3);
    std::snprintf(object, sizeof object, withAll, 7);
    load({{"all", all}, {"object", object}, {"local", "push.i -7\npushenv end\nend:\npopenv end\nexit.i"}});
    world_.add(100001, 7);
    world_.add(100002, 7);
    world_.add(100003, 8);
    test_objects::TestInstance* self = world_.add(100009, 9, runtime::kInstanceDeactivated);

    RValue after = run(0, {}, runtime::as_instance(self));
    EXPECT_EQ(g_noted, (std::vector<double>{100003, 100002, 100001}));  // three: through a list
    EXPECT_EQ(after.real, 100009.0);  // self restored

    g_noted.clear();
    run(1, {}, runtime::as_instance(self));
    EXPECT_EQ(g_noted, (std::vector<double>{100002, 100001}));  // two: no list

    EXPECT_EQ(error_running(2), "Cannot use local in with statement");
}

// ---- try / catch ----

TEST_F(VmTest, ThrowInACalledScriptsTryBlockIsCaughtThere)
{
    std::vector<AssemblyEntry> entries = {
        {"caller", "call guarded 0\nret.v"},
        {"guarded", R"(
            push.i -1
            conv.i.v
            push.i @catch
            conv.i.v
            call @@try_hook@@ 2
            popz.v
            call deep 0
            popz.v
            call @@try_unhook@@ 0
            popz.v
            push.i 0
            conv.i.v
            ret.v
        catch:
            call note 1
            popz.v
            call @@try_unhook@@ 0
            popz.v
            call @@finish_catch@@ 0
            popz.v
            push.i 99
            conv.i.v
            ret.v
        )"},
        {"deep", R"(
            push.i 13
            conv.i.v
            call @@throw@@ 1
            popz.v
            push.i 1
            conv.i.v
            ret.v
        )"},
        {"unguarded", "call deep 0\nret.v"},
        {"error_caught", R"(
            push.i -1
            conv.i.v
            push.i @catch
            conv.i.v
            call @@try_hook@@ 2
            popz.v
            push.l never_set
            popz.v
            push.i 0
            conv.i.v
            ret.v
        catch:
            call @@try_unhook@@ 0
            popz.v
            ret.v
        )", {"never_set"}},
    };
    load(entries, scripts_of(entries));
    EXPECT_EQ(run_real(0), 99.0);
    EXPECT_EQ(g_noted, (std::vector<double>{13}));
    EXPECT_FALSE(VM_HasActiveTry());

    EXPECT_EQ(error_running(3), "Unable to find a handler for exception 13\n");

    // A runtime error inside the try block arrives as the exception struct.
    RValue caught = run(4);
    ASSERT_EQ(RValue_Kind(caught), KIND_OBJECT);
    const RValue* message = caught.obj->FindMemberByName("message");
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(RValue_StringText(message), "local variable never_set(0) not set before reading it.");
    drop(&caught);
}

// ---- damaged code ----

TEST_F(VmTest, DamagedEntriesRaiseCatchableErrors)
{
    load({{"unknown_opcode", "push.i 1\nword 0x16000000\nexit.i"},
          {"branch_past_end", "word 0xB6000100\nexit.i"},
          {"branch_into_operand", "b into\npush.d 1.5\ninto:\nexit.i"},
          {"popz_empty", "popz.v\nexit.i"},
          {"string_past_table", "word 0xC0060000\nword 9999\nret.s"},
          {"operand_past_end", "word 0xC0000000\nword 1"},
          {"pop_into_record", "popz.i\npopz.i\nexit.i"}});
    // Make "branch_into_operand" branch into the double's operand.
    CCode* into = code(2);
    uint8_t* words = const_cast<uint8_t*>(into->codeBuffer->code);
    vm::poke<uint32_t>(words, 0xB6000002u);  // offset 0 + 2 words = 8: inside the operand at 4..15
    const struct {
        int32_t index;
        const char* text;
    } cases[] = {
        {0, "VM_RunLoop :: unknown opcode in unknown_opcode at offset 4"},
        {1, "VM_RunLoop :: branch outside the code in branch_past_end at offset 0"},
        {2, "VM_RunLoop :: branch into the middle of an instruction in branch_into_operand at offset 0"},
        {3, "DoPopNull :: stack underflow in popz_empty at offset 0"},
        {4, "DoPush :: string index past the string table in string_past_table at offset 0"},
        {5, "VM_RunLoop :: operand past the end of the code in operand_past_end at offset 0"},
        {6, "DoPopNull :: stack underflow in pop_into_record at offset 0"},
    };
    for (const auto& c : cases) {
        const std::string text = error_running(c.index);
        EXPECT_EQ(text, c.text);
        // The error struct's long message names the running code too.
    }
}

// Operand types that disagree with what was pushed: every entry carries its real type, so the
// instruction raises instead of reading a number as a string record or a value (the fuzz
// harness's finding was add.s.s over two doubles, which released a double's bits as a string).
TEST_F(VmTest, DeclaredTypesThatDisagreeWithTheEntriesRaise)
{
    expect_outcomes({
        {"push.d 3\npush.d 4\nadd.s.s\nret.s",
         "error: DoAdd :: Execution Error - the instruction takes a string where the stack holds a double in case at offset 24"},
        {"push.v arg.#0\npush.s \"ab\"\npush.int 1\nadd.i.v\nret.v",
         "error: DoAdd :: Execution Error - the instruction takes a value where the stack holds a string in case at offset 24"},
        {"push.d 3\npush.int 1\nmul.d.i\nret.d",
         "error: DoMul :: Execution Error - the instruction takes a double where the stack holds an int32 in case at offset 20"},
        {"push.v arg.#0\npush.int 5\nneg.s\nret.v",
         "error: DoNeg :: Execution Error - the instruction takes a string where the stack holds an int32 in case at offset 16"},
        {"push.long 5\nconv.s.d\nret.d",
         "error: DoConv :: Execution Error - the instruction takes a string where the stack holds an int64 in case at offset 12"},
        {"push.v arg.#0\npush.d 1\npush.d 2\nset.v.d eq\nret.b",
         "error: DoSet :: Execution Error - the instruction takes a value where the stack holds a double in case at offset 32"},
        {"push.d 1\npopz.s\nexit.i",
         "error: DoPopNull :: Execution Error - the instruction takes a string where the stack holds a double in case at offset 12"},
        {"push.v arg.#0\npush.d 1\npop.v.v self.x\nexit.i",
         "error: DoPop :: Execution Error - the instruction takes a value where the stack holds a double in case at offset 20"},
        {"push.v arg.#0\npush.d 1\ndup.v 0\nexit.i",
         "error: DoDup :: Execution Error - the instruction takes a value where the stack holds a double in case at offset 20"},
        {"push.v arg.#0\npush.d 2\ncall twice 1\nret.v",
         "error: DoCall :: Execution Error - the instruction takes a value where the stack holds a double in case at offset 20"},
        {"push.d 2\nbt end\nend:\nexit.i",
         "error: DoBranchTrue :: Execution Error - the instruction takes a bool where the stack holds a double in case at offset 12"},
        {"push.v arg.#0\npush.int 2\nret.s",
         "error: DoRet :: Execution Error - the instruction takes a string where the stack holds an int32 in case at offset 16"},
        {"push.v arg.#0\npopz.i\npopz.s\nexit.i",
         "error: DoPopNull :: Execution Error - the instruction takes an int32 where the stack holds a value in case at offset 8"},
        // A with-record cannot be forged from pushed numbers, nor taken apart by pops.
        {"push.long 0\npush.long 0\npush.long 0\npush.long 0\npopenv end\nend:\nexit.i",
         "error: DoPopEnv :: popenv without a with-block in case at offset 48"},
        // A move that would split an entry raises; an int32 and a bool stand for each other.
        {"push.d 1\npush.int 2\npop.e.i 1 0\nexit.i",
         "error: DoPop :: Execution Error - the instruction splits a stack entry in case at offset 20"},
        {"push.int 1\nret.b", "1"},
        {"push.d 1\npush.d 2\nset.d.d lt\nconv.b.i\nret.i", "1"},
    });
}

// Entries still on the stack when an error ends the run, a catch cuts the stack back or a called
// script exits are released (the fuzz harness found a string left behind by an error).
TEST_F(VmTest, EntriesLeftOnTheStackAreReleased)
{
    RValue kept = string_value("kept");
    RValue_Copy(&runtime::g_GlobalObject->slots[0], &kept);
    RefString* record = kept.str;
    ASSERT_EQ(record->refCount, 2);
    std::vector<AssemblyEntry> entries = {
        {"error_ends", "push.v global.#0\npush.v global.#0\nconv.v.s\npush.int 1\npush.int 0\ndiv.i.i\nexit.i"},
        {"callee_exits", "push.v global.#0\npush.v global.#0\nconv.v.s\nexit.i"},
        {"calls", "call callee_exits 0\npopz.v\nexit.i"},
        {"left_at_the_end", "push.v global.#0\ndup.v 0\nexit.i"},
        {"catch_cuts_back", R"(
            push.i -1
            conv.i.v
            push.i @catch
            conv.i.v
            call @@try_hook@@ 2
            popz.v
            push.v global.#0
            push.v global.#0
            conv.v.s
            push.i 13
            conv.i.v
            call @@throw@@ 1
            exit.i
        catch:
            popz.v
            call @@try_unhook@@ 0
            popz.v
            call @@finish_catch@@ 0
            popz.v
            exit.i
        )"},
    };
    load(entries, scripts_of(entries));
    EXPECT_EQ(error_running(0), "DoDiv :: Divide by zero");
    EXPECT_EQ(record->refCount, 2);
    EXPECT_EQ(error_running(2), "");
    EXPECT_EQ(record->refCount, 2);
    EXPECT_EQ(error_running(3), "");
    EXPECT_EQ(record->refCount, 2);
    EXPECT_EQ(error_running(4), "");
    EXPECT_EQ(record->refCount, 2);
    drop(&kept);
}

TEST_F(VmTest, DeletingThePreparingEntryOfASharedBlockLeavesTheOtherRunning)
{
    std::vector<AssemblyEntry> entries = {
        {"parent", R"(
            push.i 1
            conv.i.v
            ret.v
        child:
            push.i 2
            conv.i.v
            ret.v
        )"},
        AssemblyEntry::sharing("child", 0, "child"),
    };
    load(entries);
    CCode* parent = new CCode(0, 0);
    RValue one = RValue_MakeUndefined();
    VM_ExecuteCode(parent, nullptr, nullptr, &one, nullptr, 0, nullptr);
    EXPECT_EQ(one.real, 1.0);
    EXPECT_EQ(run_real(1), 2.0);
    const uint8_t* block = parent->codeBuffer->code;
    EXPECT_EQ(vm::prepared_users(block), 2);
    EXPECT_EQ(vm::prepared_owner(block), parent->codeBuffer);

    delete parent;
    EXPECT_EQ(vm::prepared_users(block), 1);
    EXPECT_EQ(vm::prepared_owner(block), code(1)->codeBuffer);
    EXPECT_EQ(run_real(1), 2.0);
}

}  // namespace

// ---- the message drain and the native stack guard ----

namespace extra {

int32_t g_ticks = 0;
int32_t g_drains = 0;

void Ftick(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = RValue_MakeReal(double(g_ticks--)); }

// Runs script 0 again from inside itself: native recursion through the builtin.
void Fagain(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    Script_RunByIndex(0, self, other, 0, &result, nullptr);
}

// Runs `body` on a thread with a small native stack (the guard keeps 256 KB in reserve).
void on_small_stack(void (*body)())
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    pthread_t thread;
    pthread_create(
        &thread, &attr,
        [](void* fn) -> void* {
            reinterpret_cast<void (*)()>(fn)();
            return nullptr;
        },
        reinterpret_cast<void*>(body));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string g_overflow;

}  // namespace extra

TEST_F(VmTest, EveryFourThousandNinetySixthBranchDrainsTheMessages)
{
    Builtin_Register("tick", extra::Ftick, 0, false);
    runtime::set_message_pump([] { ++extra::g_drains; });
    load({{"loop", R"(
        top:
            call tick 0
            push.d 0
            set.d.v gt
            bt top
            exit.i
        )"}});
    extra::g_drains = 0;
    extra::g_ticks = 4095;  // 4095 branches back: none drains
    run(0);
    EXPECT_EQ(runtime::vm_branch_count(), 4095u);
    EXPECT_EQ(extra::g_drains, 0);
    extra::g_ticks = 1;  // the 4096th branch drains once
    run(0);
    EXPECT_EQ(extra::g_drains, 1);
}

TEST_F(VmTest, NativeStackOverflowOfNestedRunsIsReported)
{
    Builtin_Register("again", extra::Fagain, 0, false);
    std::vector<AssemblyEntry> entries = {{"recurse", "call again 0\npopz.v\nexit.i"}};
    load(entries, scripts_of(entries));
    runtime::set_interpreter_settings({false, true});  // headless: the overflow raises
    extra::g_overflow.clear();
    testing::internal::CaptureStdout();
    extra::on_small_stack([] {
        try {
            RValue result = RValue_MakeUndefined();
            Script_RunByIndex(0, nullptr, nullptr, 0, &result, nullptr);
        } catch (const QXVNLException& e) {
            extra::g_overflow = e.Message();
        }
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(extra::g_overflow, "Stack overflow detected - recurse");
    EXPECT_NE(out.find("Stack Overflow detected!!! exiting...\n"), std::string::npos);
    EXPECT_EQ(VM_CurrentFrame(), nullptr);

    // With a window: the box, then exit code 1.
    runtime::set_interpreter_settings({});
    EXPECT_EXIT(extra::on_small_stack([] {
        RValue result = RValue_MakeUndefined();
        Script_RunByIndex(0, nullptr, nullptr, 0, &result, nullptr);
    }),
                testing::ExitedWithCode(1), "");
}

// ---- conversion ----

TEST_F(VmTest, ConversionsBetweenEntryTypes)
{
    expect_outcomes({
        {"push.d 2.7\nconv.d.i\nret.i", "2"},
        {"push.d -2.7\nconv.d.i\nret.i", "-2"},
        {"push.d 1e10\nconv.d.i\nret.i", "-2147483648"},
        {"push.d 0.5\nconv.d.b\nret.b", "0"},
        {"push.d 0.51\nconv.d.b\nret.b", "1"},
        {"push.i -3\nconv.i.b\nret.b", "0"},
        {"push.d 1000000\nconv.d.s\nret.s", "1e+06"},
        {"push.d 0.1\nconv.d.s\nret.s", "0.1"},
        {"push.f 2.75\nconv.f.d\nret.d", "2"},
        {"push.bool 1\nconv.b.s\nret.s", "true"},
        {"push.s \"12abc\"\nconv.s.d\nret.d", "12"},
        {"push.s \"99999999999\"\nconv.s.i\nret.i", "1215752191"},
        {"push.s \"TRUE\"\nconv.s.b\nret.b", "1"},
        {"push.s \"yes\"\nconv.s.b\nret.b", "error: unable to convert string \"yes\" to bool"},
        {"push.s \"x\"\nconv.s.d\nret.d", "error: unable to convert string \"x\" to float"},
        {"push.s \"kept\"\nconv.s.v\nret.v", "kept"},
        {"push.long 5\nconv.l.v\nret.v", "5"},
        {"push.v arg.#0\nconv.v.b\nret.b", "0"},  // undefined
        {"push.v arg.#0\nconv.v.d\nret.d", "error: DoConv :1: illegal undefined/null use"},
    });
}

// ---- arithmetic ----

TEST_F(VmTest, ArithmeticByTypePairs)
{
    expect_outcomes({
        {"push.int 2147483647\npush.int 1\nadd.i.i\nret.i", "-2147483648"},
        {"push.d 2.9\npush.s \"ab\"\nmul.s.d\nret.s", "abab"},
        {"push.d -1\npush.s \"ab\"\nmul.s.d\nret.s", ""},
        {"push.int 2000000000\npush.s \"ab\"\nmul.s.i\nret.s", "error: DoMul :: Execution Error"},  // too long
        {"push.int 7\npush.int 0\ndiv.i.i\nret.i", "error: DoDiv :: Divide by zero"},
        {"push.d 7.5\npush.d 0.5\nrem.d.d\nret.d", "error: DoRem :: Divide by zero"},
        {"push.d 7.5\npush.d 2\nrem.d.d\nret.d", "3"},
        {"push.int 7\npush.d 4294967296\nrem.d.i\nret.d", "0"},  // the divisor does not wrap to 0
        {"push.int -2147483648\npush.int -1\ndiv.i.i\nret.i", "-2147483648"},
        {"push.int -2147483648\npush.int -1\nmod.i.i\nret.i", "0"},
        {"push.int -7\npush.int 3\nmod.i.i\nret.i", "-1"},
        {"push.int -7\npush.int 2\ndiv.i.i\nret.i", "-3"},
        {"push.d 7.5\npush.d 2\nmod.d.d\nret.d", "1.5"},
        {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nret.s", "abcd"},
        {"push.d 1.5\npush.s \"2.7\"\nadd.s.d\nret.d", "3.5"},
        {"push.s \"10\"\npush.int 3\nsub.i.s\nret.d", "7"},
        {"push.int 5\npush.s \"3.9\"\nadd.s.i\nret.i", "8"},
        {"push.s \"ab\"\npush.int 1\nadd.i.s\nret.i", "error: DoAdd :: Execution Error"},
        {"push.long 9223372036854775807\npush.long 1\nadd.l.l\nret.l", "-9.2233720368547758e+18"},
        {"push.v arg.#0\npush.int 1\nsub.i.v\nret.v", "error: DoSub :2: undefined value"},
    });
}

// ---- method values of bytecode scripts ----

TEST_F(VmTest, MethodValuesRunBytecodeScriptsWithTheirSelf)
{
    std::vector<AssemblyEntry> entries = {{"tag_of_self", "push.v arg.#0\npop.v.v self.seen\npush.v self.tag\nret.v"}};
    load(entries, scripts_of(entries));
    const int32_t tag = Variable_FindId("tag");
    auto make = [&](double value) {
        QXObjectBase* object = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        GC_AddRoot(object);
        RValue v = RValue_MakeReal(value);
        Variable_WriteToObject(object, tag, runtime::kNoArrayIndex, &v);
        return object;
    };
    QXObjectBase* first = make(5);
    QXObjectBase* second = make(7);

    RValue id = RValue_MakeReal(runtime::kScriptIdBase);
    RValue argument = RValue_MakeReal(1);
    RValue* args[] = {&argument};
    RValue result = RValue_MakeUndefined();
    Method_CallValue(runtime::as_instance(first), nullptr, &result, 1, &id, args);
    EXPECT_EQ(RValue_ToReal(&result), 5.0);

    RValue bound = RValue_MakeUndefined();
    ASSERT_TRUE(Method_ForFunctionIndex(&bound, runtime::kScriptIdBase, runtime::as_instance(second)));
    Method_CallValue(runtime::as_instance(first), nullptr, &result, 1, &bound, args);
    EXPECT_EQ(RValue_ToReal(&result), 7.0);
    // The script stored its argument on the bound self.
    RValue seen = RValue_MakeUnset();
    Variable_ReadFromObject(second, Variable_FindId("seen"), runtime::kNoArrayIndex, &seen, false, false);
    EXPECT_EQ(RValue_ToReal(&seen), 1.0);
    drop(&result);
}

TEST_F(VmTest, BitwiseLogicalAndShifts)
{
    expect_outcomes({
        {"push.int 12\npush.int 10\nand.i.i\nret.i", "8"},
        {"push.d 12.7\npush.d 10.2\nand.d.d\nret.d", "8"},
        {"push.bool 1\npush.bool 0\nand.b.b\nret.b", "0"},
        {"push.d 4\npush.bool 1\nor.b.d\nret.d", "5"},
        {"push.bool 1\npush.bool 1\nxor.b.b\nret.b", "0"},
        {"push.d 4\npush.bool 1\nxor.b.d\nret.d", "error: DoXor :: Execution Error"},
        {"push.long 1\npush.int 320\nshl.i.l\nret.l", "0"},
        {"push.long 1\npush.int 257\nshl.i.l\nret.l", "2"},
        {"push.long 1\npush.int 33\nshl.i.l\nret.l", "8589934592"},
        {"push.int 1\npush.int 33\nshl.i.i\nret.i", "2"},
        {"push.int -8\npush.int 1\nshr.i.i\nret.i", "-4"},
        {"push.int -8\npush.int 1\nshr.i.i 0x8000\nret.i", "2147483644"},
        {"push.long -8\npush.int 70\nshr.i.l\nret.l", "-1"},
        {"push.bool 1\nneg.b\nret.i", "-1"},
        {"push.int 0\nnot.i\nret.i", "-1"},
        {"push.d 2.5\nnot.d\nret.d", "-3"},
        {"push.s \"5\"\nneg.s\nret.v", "-5"},
        {"push.s \"\"\nnot.s 0x100\nret.b", "1"},  // mode 1: logical
        {"push.v arg.#0\nneg.v\nret.v", "error: DoNeg :1: undefined value"},
    });
}

// ---- extended instructions and breakpoints ----

TEST_F(VmTest, ExtendedInstructions)
{
    expect_outcomes({
        {"push.int 31999\nword 0xFF0FFFFF\nret.i", "31999"},  // chkindex passes
        {"push.int 32000\nword 0xFF0FFFFF\nret.i", "error: Array index must be < 32000"},
        {"push.int -1\nword 0xFF0FFFFF\nret.i", "error: Array index must be positive"},
        {"push.d 3\nconv.d.v\npush.int 0\nword 0xFF0FFFFC\nret.v", "error: variable is not an array"},  // pushac
        {"word 0xFF0FFFFA\nword 0xFF0FFFF9\nword 0xFF0FFFFA\nadd.i.i\nret.i", "1"},  // isstaticok, setstatic
        {"push.v arg.#0\nword 0xFF0FFFF6\nret.b", "1"},                          // nullish: undefined
        {"push.d 0\nconv.d.v\nword 0xFF0FFFF6\nret.b", "0"},
        {"word 0xFF0F1234\nexit.i", "error: Unhandled break instruction 00001234"},
    });
}

// pushac leaves a reference to the element cell on the stack while the next index is computed;
// code in between that grows the outer array moves its block, and popaf still stores into the
// element (t[0][0] = 42 with t[3000] = 5 run between the two).
TEST_F(VmTest, PushacElementIsFoundAgainAfterItsArrayGrew)
{
    load({{"main", R"(
            push.i 1
            conv.i.v
            push.i 0
            pop.v.v local.t[]
            push.i 42
            conv.i.v
            push.l t
            push.int 0
            word 0xFF0FFFFC
            push.i 5
            conv.i.v
            push.i 3000
            pop.v.v local.t[]
            push.int 0
            word 0xFF0FFFFD
            push.i 0
            push.v local.t[]
            push.int 0
            word 0xFF0FFFFE
            ret.v
        )", {"t"}}});
    EXPECT_EQ(outcome(0), "42");
}

TEST_F(VmTest, BreakpointRunsTheReplacedInstructionAndArmsAgain)
{
    load({{"main", "push.i 4\nconv.i.v\ncall twice 1\nret.v"}});
    EXPECT_EQ(run_real(0), 8.0);  // prepared before the breakpoint is placed
    auto* words = const_cast<uint8_t*>(code(0)->codeBuffer->code);
    ASSERT_TRUE(Breakpoint_Add(words + 8));  // the call (with its operand)
    EXPECT_EQ(vm::peek<uint32_t>(words + 8), 0xFFFF0000u);
    EXPECT_EQ(run_real(0), 8.0);
    EXPECT_EQ(vm::peek<uint32_t>(words + 8), 0xFFFF0000u);
    Breakpoint_RestoreAll();
    Breakpoint_Remove(words + 8);
    EXPECT_EQ(vm::peek<uint32_t>(words + 8) >> 24, 0xD9u);
    EXPECT_EQ(run_real(0), 8.0);
}

// The debugger link's evaluation as tests install it: runs the condition's bytecode as a code
// entry of its own and returns its value.
RValue run_condition(const uint8_t* bytes, int32_t size)
{
    CCode entry(0x7FFFFFF0, 0);  // no CODE record: the buffer is set below
    entry.name = "condition";
    entry.codeBuffer = new VMBuffer;
    entry.codeBuffer->code = bytes;
    entry.codeBuffer->size = size;
    RValue result = RValue_MakeUndefined();
    CInstance* self = runtime::as_instance(runtime::g_GlobalObject);
    VM_ExecuteCode(&entry, self, self, &result, nullptr, 0, nullptr);
    return result;
}

TEST_F(VmTest, BreakpointConditionsDecideHitsInSecondGenerationGames)
{
    load({{"main", "push.i 4\nconv.i.v\ncall twice 1\nret.v"},
          {"gives_zero", "push.d 0\nret.d"},
          {"gives_three_quarters", "push.d 0.75\nret.d"},
          {"fails", "push.int 1\npush.int 0\ndiv.i.i\nret.i"}});
    EXPECT_EQ(run_real(0), 8.0);  // prepared before breakpoints are placed
    runtime::BreakpointServices services;
    services.evaluate_buffer_code = run_condition;
    services.pause_profiler = [](bool paused) { g_pauses += paused ? 1 : 0; };
    runtime::set_breakpoint_services(services);
    auto* words = const_cast<uint8_t*>(code(0)->codeBuffer->code);
    const struct {
        bool secondGeneration;
        int32_t condition;  // code entry of the condition, -1: none
        int hits;
    } cases[] = {
        {true, 1, 0},   // 0: the replaced instruction runs without a hit
        {true, 2, 1},   // 0.75 > 0.5
        {true, 3, 1},   // the condition's error makes a hit (and is not raised)
        {true, -1, 1},  // no condition
        {false, 1, 1},  // first generation: every break is a hit
    };
    for (const auto& c : cases) {
        runtime::set_second_generation(c.secondGeneration);
        g_pauses = 0;
        const VMBuffer* condition = c.condition >= 0 ? code(c.condition)->codeBuffer : nullptr;
        ASSERT_TRUE(Breakpoint_Add(words + 8, condition != nullptr ? condition->code : nullptr,
                                   condition != nullptr ? condition->size : 0));
        EXPECT_EQ(error_running(0), "") << c.condition;
        EXPECT_EQ(run_real(0), 8.0) << c.condition;
        EXPECT_EQ(g_pauses, 2 * c.hits) << c.condition;
        EXPECT_EQ(vm::peek<uint32_t>(words + 8), 0xFFFF0000u) << c.condition;  // written back
        Breakpoint_RestoreAll();
        Breakpoint_Remove(words + 8);
    }
}

TEST_F(VmTest, DynamicAndNumericModesOfTheArithmetic)
{
    expect_outcomes({
        {"push.int 1\nconv.i.v\npush.s \"2\"\nconv.s.v\nadd.v.v 0x100\nret.v", "12"},  // dynamic: text
        {"push.int 1\nconv.i.v\npush.s \"2\"\nconv.s.v\nadd.v.v 0x200\nret.v", "3"},   // numeric
        {"push.int 1\npush.int 2\nadd.i.i 0x200\nret.v", "3"},
        {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s 0x300\nret.s", "abcd"},  // an unknown mode is typed
        {"push.d 7\npush.d 0\nmod.d.d 0x100\nret.v", "nan"},
        {"push.d 7\npush.d 3\nconv.d.v\nmul.v.d 0x100\nret.v", "21"},
        {"push.d 7\npush.d 2\nrem.d.d 0x100\nret.d", "3"},  // rem has no dynamic mode
        {"push.v arg.#0\npush.d 2\nsub.d.v 0x100\nret.v", "nan"},
    });
}

TEST_F(VmTest, PushesPastTheBlockRaiseInsteadOfWritingBelowIt)
{
    // 2100 values of 16 bytes do not fit a 32 KB block: the push that would leave it raises.
    std::string text = "top:\n";
    for (int i = 0; i < 2100; ++i) text += "call twice 0\n";
    text += "exit.i\n";
    load({{"flood", text}});
    EXPECT_EQ(error_running(0), "DoCall :: stack overflow in flood at offset 16320");

    // Values of a string-table entry (pushed and converted in the loop's fast forms once the
    // entry's record is made) fill it too: 2040 fit, the push after them raises and the record's
    // counts come back.
    std::string strings;
    for (int i = 0; i < 2100; ++i) strings += "push.s \"ab\"\nconv.s.v\n";
    codes_.clear();
    load({{"strings", strings + "exit.i\n"}, {"one", "push.s \"ab\"\nret.s"}});
    RValue one = run(1);
    ASSERT_EQ(RValue_Kind(one), KIND_STRING);
    EXPECT_EQ(one.str->refCount, 2);  // the value's and the table's own
    EXPECT_EQ(error_running(0), "DoPush :: stack overflow in strings at offset 24480");
    EXPECT_EQ(one.str->refCount, 2);
    drop(&one);
}

// ---- the loop's fast forms ----

TEST_F(VmTest, FastFormsKeepTheHandlersResultsCountsAndErrors)
{
    RValue kept = string_value("ab");
    RValue_Copy(&runtime::g_GlobalObject->slots[0], &kept);
    RefString* record = kept.str;
    ASSERT_EQ(record->refCount, 2);
    load({
        // x = x * 0.5 + 1 four times, each step stored into an element of t and read back.
        {"numbers", R"(
                push.d 0
                pop.v.d local.x
                push.int 0
                pop.v.i local.i
            top:
                push.l x
                push.d 0.5
                mul.d.v
                push.d 1
                add.d.v
                push.l i
                conv.v.i
                pop.v.v local.t[]
                push.l i
                conv.v.i
                push.v local.t[]
                pop.v.v local.x
                push.l i
                push.i 1
                add.i.v
                dup.v 0
                pop.v.v local.i
                push.int 4
                set.i.v lt
                bt top
                push.l x
                ret.v
            )", {"x", "i", "t"}},
        // A string moved through locals, duplicated and compared: its count comes back.
        {"strings", R"(
                push.v global.#0
                pop.v.v local.s
                push.l s
                pop.v.v local.u
                push.l u
                push.l s
                set.v.v eq
                bf wrong
                push.l s
                dup.v 0
                set.v.v lt
                bt wrong
                push.l u
                pop.v.v local.s
                push.l s
                ret.v
            wrong:
                push.int 0
                conv.i.v
                ret.v
            )", {"s", "u"}},
        // Elements holding strings are replaced and read like numbers.
        {"elements", R"(
                push.s "x"
                conv.s.v
                push.i 1
                pop.v.v local.t[]
                push.s "yz"
                conv.s.v
                push.i 1
                pop.v.v local.t[]
                push.i 1
                push.v local.t[]
                push.s "w"
                conv.s.v
                push.i 0
                pop.v.v local.t[]
                push.i 0
                push.v local.t[]
                add.v.v
                ret.v
            )", {"t"}},
        {"int_quotient", "push.int 7\nconv.i.v\npop.v.v local.a\npush.l a\nconv.v.i\npush.int 0\ndiv.i.i\nret.i", {"a"}},
        {"unset_local", "push.l a\nret.v", {"a"}},
        {"nan", "push.d 0\npush.d 0\ndiv.d.d\nconv.d.v\npop.v.v local.a\npush.l a\npush.l a\nset.v.v eq\nret.b", {"a"}},
        {"past_the_end", "push.i 3\nconv.i.v\npush.i 2\npop.v.v local.t[]\npush.i 5\npush.v local.t[]\nret.v", {"t"}},
    });
    EXPECT_EQ(run_real(0), 1.875);
    RValue text = run(1);
    EXPECT_EQ(RValue_StringTextOrEmpty(&text), std::string("ab"));
    drop(&text);
    EXPECT_EQ(record->refCount, 2);
    text = run(2);
    EXPECT_EQ(RValue_StringTextOrEmpty(&text), std::string("yzw"));
    drop(&text);
    EXPECT_EQ(error_running(3), "DoDiv :: Divide by zero");
    EXPECT_EQ(error_running(4), "local variable a(0) not set before reading it.");
    EXPECT_EQ(run_real(5), 0.0);  // NaN against NaN: the comparison's handler decides
    EXPECT_NE(error_running(6).find("Variable Index [5] out of range [3]"), std::string::npos);
    drop(&kept);
}

TEST_F(VmTest, BreakpointsOverFastFormsHitEveryTime)
{
    // push.int 0 (0), pop.v.i (8), top: push.l (16), push.i (24), add.i.v (28) ...
    load({{"loop", "push.int 0\npop.v.i local.i\ntop:\npush.l i\npush.i 1\nadd.i.v\ndup.v 0\npop.v.v local.i\n"
                   "push.int 3\nset.i.v lt\nbt top\npush.l i\nret.v",
           {"i"}}});
    // The loop runs in the register form, except while a breakpoint lies inside it.
    int64_t entered = vm::region_counts().entered;
    EXPECT_EQ(run_real(0), 3.0);  // prepared before the breakpoint is placed
    EXPECT_GT(vm::region_counts().entered, entered);
    runtime::BreakpointServices services;
    services.pause_profiler = [](bool paused) { g_pauses += paused ? 1 : 0; };
    runtime::set_breakpoint_services(services);
    auto* words = const_cast<uint8_t*>(code(0)->codeBuffer->code);
    ASSERT_EQ(vm::peek<uint32_t>(words + 28) >> 24, 0x0Cu);  // add
    g_pauses = 0;
    ASSERT_TRUE(Breakpoint_Add(words + 28));
    entered = vm::region_counts().entered;
    EXPECT_EQ(run_real(0), 3.0);
    EXPECT_EQ(g_pauses, 3);
    EXPECT_EQ(vm::region_counts().entered, entered);
    EXPECT_EQ(vm::peek<uint32_t>(words + 28), 0xFFFF0000u);
    Breakpoint_RestoreAll();
    Breakpoint_Remove(words + 28);
    g_pauses = 0;
    EXPECT_EQ(run_real(0), 3.0);
    EXPECT_EQ(g_pauses, 0);
    EXPECT_GT(vm::region_counts().entered, entered);

    // A debugger's instruction hook sees every instruction, also those that run as one sequence
    // without it: 2 before the loop, 8 in each of 3 rounds, 2 after.
    static int steps = 0;
    steps = 0;
    runtime::set_vm_instruction_hook([](VMExecFrame*) { ++steps; });
    EXPECT_EQ(run_real(0), 3.0);
    runtime::set_vm_instruction_hook(nullptr);
    EXPECT_EQ(steps, 28);
}

namespace {

// Counts i from 0 up by one and branches back to `label` while i < `limit`.
std::string count_i(int limit, const char* label)
{
    return "push.l i\npush.i 1\nadd.i.v\ndup.v 0\npop.v.v local.i\npush.int " + std::to_string(limit) +
           "\nset.i.v lt\nbt " + label + "\n";
}

const char* kStartI = "push.int 0\npop.v.i local.i\n";

}  // namespace

TEST_F(VmTest, LoopsInTheRegisterFormGiveWhatTheInstructionsGive)
{
    struct Program {
        const char* name;
        std::string text;
        std::vector<std::string> locals;
        bool translated;  // the register form runs (part of) it
        uint16_t arguments = 0;
    };
    const std::vector<Program> programs = {
        // x = x * 0.5 + 1, the benchmark's shape.
        {"doubles", std::string("push.d 0\npop.v.d local.x\n") + kStartI +
                        "top:\npush.l x\npush.d 0.5\nmul.d.v\npush.d 1\nadd.d.v\npop.v.v local.x\n" + count_i(50, "top") +
                        "push.l x\nret.v",
         {"x", "i"}, true},
        // s = s * 31 + i wraps as int32; 5000 rounds pass the branch counter's message drain.
        {"wrapping", std::string("push.int 7\npop.v.i local.s\n") + kStartI +
                         "top:\npush.l s\npush.int 31\nmul.i.v\npush.l i\nadd.v.v\npop.v.v local.s\n" +
                         count_i(5000, "top") + "push.l s\nret.v",
         {"s", "i"}, true},
        // x starts as an int32 and turns real in the first round; k is real, then int32 again
        // within each round; b takes the old and the new a (a pushed before it is stored).
        {"kinds", std::string("push.int 1\npop.v.i local.x\npush.int 3\npop.v.i local.a\n") + kStartI +
                      "top:\npush.l x\npush.d 0.5\nadd.d.v\npop.v.v local.x\n"
                      "push.l i\nconv.v.i\nconv.i.v\npop.v.v local.k\npush.l k\npush.l x\nadd.v.v\npop.v.v local.b\n"
                      "push.l a\npush.l a\npush.i 1\nadd.i.v\npop.v.v local.a\npush.l a\nadd.v.v\npush.l b\nadd.v.v\n"
                      "pop.v.v local.b\npush.l i\npop.v.v local.k\n" +
                      count_i(10, "top") + "push.l x\npush.l b\nadd.v.v\npush.l k\nadd.v.v\nret.v",
         {"x", "a", "i", "k", "b"}, true},
        // conv.v.i of reals past the int32 range, and of a NaN.
        {"conversions", std::string("push.d 2147483000.5\npop.v.d local.x\npush.d 0\npop.v.d local.s\n") + kStartI +
                            "top:\npush.l x\npush.d 250\nadd.d.v\ndup.v 0\npop.v.v local.x\nconv.v.i\nconv.i.v\n"
                            "push.l s\nadd.v.v\npop.v.v local.s\n" +
                            count_i(8, "top") +
                            "push.d 0\npush.d 0\ndiv.d.d\nconv.d.v\npop.v.v local.x\n" + kStartI +
                            "again:\npush.l x\nconv.v.i\nconv.i.v\npush.l s\nadd.v.v\npop.v.v local.s\n" +
                            count_i(3, "again") + "push.l s\nret.v",
         {"x", "s", "i"}, true},
        // An unordered comparison (NaN) in the back branch: its handler decides.
        {"unordered", std::string("push.d 0\npush.d 0\ndiv.d.d\nconv.d.v\npop.v.v local.x\n") + kStartI +
                          "top:\npush.l i\npush.i 1\nadd.i.v\npop.v.v local.i\npush.l x\npush.d 5\nset.d.v lt\nbt top\n"
                          "push.l i\nret.v",
         {"x", "i"}, true},
        // An array grown by its stores, read back, then halved in place (the reads find reals).
        {"elements", std::string(kStartI) +
                         "fill:\npush.l i\npush.i 3\nmul.i.v\npush.l i\nconv.v.i\npop.v.v local.t[]\n" + count_i(20, "fill") +
                         "push.d 0\npop.v.d local.s\n" + kStartI +
                         "sum:\npush.l s\npush.l i\nconv.v.i\npush.v local.t[]\nadd.v.v\npop.v.v local.s\n" +
                         count_i(20, "sum") + kStartI +
                         "half:\npush.l i\nconv.v.i\npush.v local.t[]\npush.d 0.5\nmul.d.v\npush.l i\nconv.v.i\n"
                         "pop.v.v local.t[]\n" + count_i(20, "half") + kStartI +
                         "again:\npush.l s\npush.l i\nconv.v.i\npush.v local.t[]\nadd.v.v\npop.v.v local.s\n" +
                         count_i(20, "again") + "push.l s\nret.v",
         {"i", "t", "s"}, true},
        // A string element: the loop is left to the instructions.
        {"strings", std::string("push.s \"ab\"\nconv.s.v\npush.i 1\npop.v.v local.t[]\npush.int 4\nconv.i.v\n"
                                "push.i 0\npop.v.v local.t[]\npush.d 0\npop.v.d local.s\n") +
                        kStartI + "top:\npush.l i\nconv.v.i\npush.v local.t[]\npop.v.v local.s\n" + count_i(2, "top") +
                        "push.l s\nret.v",
         {"i", "t", "s"}, true},
        // Elements written through an array another value shares (global 1, another owner's): the
        // first store copies it, the later ones grow the copy, the shared array keeps its 4.
        {"shared", std::string("push.v global.#1\npop.v.v local.t\n") + kStartI +
                       "top:\npush.l i\npush.i 2\nmul.i.v\npush.l i\nconv.v.i\npop.v.v local.t[]\n" + count_i(12, "top") +
                       "push.i 3\npush.v global.#1[]\npush.d 1000\nmul.d.v\npush.i 3\npush.v local.t[]\nadd.v.v\n"
                       "push.i 11\npush.v local.t[]\nadd.v.v\nret.v",
         {"t", "i"}, true},
        // Stores of the later rounds: over a string element (the handler's, which releases it),
        // growing within the block, and past it (the handler moves the block).
        {"later_stores", std::string("push.d 0.5\nconv.d.v\npush.i 3\npop.v.v local.t[]\n"
                                     "push.s \"ab\"\nconv.s.v\npush.i 2\npop.v.v local.t[]\n") +
                             kStartI + "top:\npush.l i\npush.i 2\nmul.i.v\npush.l i\nconv.v.i\npop.v.v local.t[]\n" +
                             count_i(40, "top") +
                             "push.i 2\npush.v local.t[]\npush.i 39\npush.v local.t[]\nadd.v.v\nret.v",
         {"t", "i"}, true},
        // t[i] = s = s + s + 5; then elements summed as the right operand and the left one, at a
        // real and at an int32 index, and added to themselves; stores at an int32 index.
        {"sums", std::string("push.int 7\npop.v.i local.s\n") + kStartI +
                     "top:\npush.l s\npush.l s\nadd.v.v\npush.int 5\nadd.i.v\npop.v.v local.s\npush.l s\npush.l i\n"
                     "conv.v.i\npop.v.v local.t[]\n" +
                     count_i(40, "top") + "push.d 0.25\npop.v.d local.x\n" + kStartI +
                     "sum:\npush.l i\nconv.v.i\npush.v local.t[]\npush.l x\nadd.v.v\npop.v.v local.x\n"
                     "push.l x\npush.l i\nconv.v.i\npush.v local.t[]\ndup.v 0\nadd.v.v\nadd.v.v\npop.v.v local.x\n"
                     "push.l x\npush.d 0.5\nmul.d.v\npush.l i\nconv.v.i\npop.v.v local.t[]\n" +
                     count_i(40, "sum") + kStartI +
                     "again:\npush.l x\npush.l i\nconv.v.i\npush.v local.t[]\nadd.v.v\npop.v.v local.x\n"
                     "push.l x\npush.i 3\npush.v local.t[]\nadd.v.v\npop.v.v local.x\npush.l i\npush.i 5\n"
                     "pop.v.v local.t[]\n" +
                     count_i(40, "again") + "push.l x\npush.l s\nadd.v.v\nret.v",
         {"s", "i", "t", "x"}, true},
        // The back branch's comparisons of a real counter: <= while true, >= and > while false,
        // and < reaching infinity against infinity (unordered: the handler decides).
        {"real_tails", std::string("push.d 0\npop.v.d local.s\npush.d 0.5\npop.v.d local.j\n"
                                   "le:\npush.l s\npush.l j\nadd.v.v\npop.v.v local.s\npush.l j\npush.d 1\nadd.d.v\n"
                                   "dup.v 0\npop.v.v local.j\npush.d 7.5\nset.d.v le\nbt le\n"
                                   "ge:\npush.l s\npush.l j\nadd.v.v\npop.v.v local.s\npush.l j\npush.d 0.5\nadd.d.v\n"
                                   "dup.v 0\npop.v.v local.j\npush.d 12.25\nset.d.v ge\nbf ge\n"
                                   "gt:\npush.l s\npush.l j\nadd.v.v\npop.v.v local.s\npush.l j\npush.d 2\nadd.d.v\n"
                                   "dup.v 0\npop.v.v local.j\npush.d 20\nset.d.v gt\nbf gt\n"
                                   "push.d 1e300\npop.v.d local.k\npush.d 1e300\npush.d 1e300\nmul.d.d\nconv.d.v\n"
                                   "pop.v.v local.m\n"
                                   "lt:\npush.l s\npush.d 1\nadd.d.v\npop.v.v local.s\npush.l k\npush.d 1e10\nmul.d.v\n"
                                   "pop.v.v local.k\npush.l j\npush.l k\nadd.v.v\ndup.v 0\npop.v.v local.j\npush.l m\n"
                                   "set.v.v lt\nbt lt\n"
                                   "push.l s\npush.l j\nadd.v.v\nret.v"),
         {"s", "j", "k", "m"}, true},
        // mod of reals (fmod), of int32s by -1 and of negative int32s, of a real by a real.
        {"modulo", std::string("push.d 0\npop.v.d local.s\n") + kStartI +
                       "top:\npush.l s\npush.l i\npush.int 7\nmod.i.v\nadd.v.v\n"
                       "push.l i\nconv.v.i\npush.int -1\nmod.i.i\nconv.i.v\nadd.v.v\n"
                       "push.l i\npush.int 10\nsub.i.v\nconv.v.i\npush.int 4\nmod.i.i\npush.int 100\nmul.i.i\nconv.i.v\n"
                       "add.v.v\npush.l i\npush.d 2.5\nmod.d.v\nadd.v.v\npop.v.v local.s\n" +
                       count_i(30, "top") + "push.l s\nret.v",
         {"s", "i"}, true},
        // mod of real dividends by constant whole divisors (7, -1000, 2^32 - 1, 1): whole ones of
        // both signs growing past 2^32 and 2^53, and halves; then a negative zero's mod keeps its
        // sign (1 / -0 is -inf).
        {"modulo_constants", std::string("push.d -1\npop.v.d local.x\npush.d 0\npop.v.d local.s\n") + kStartI +
                                 "top:\npush.l s\npush.d 0.5\nmul.d.v\npush.l x\npush.int 7\nmod.i.v\nadd.v.v\n"
                                 "push.l x\npush.int -1000\nmod.i.v\nadd.v.v\npush.l x\npush.d 4294967295\nmod.d.v\nadd.v.v\n"
                                 "push.l x\npush.int 1\nmod.i.v\nadd.v.v\npush.l x\npush.d 0.5\nadd.d.v\npush.int 7\nmod.i.v\n"
                                 "add.v.v\npop.v.v local.s\npush.l x\npush.d -3\nmul.d.v\npush.d 1\nadd.d.v\npop.v.v local.x\n" +
                                 count_i(40, "top") + "push.l s\nret.v",
         {"x", "s", "i"}, true},
        {"modulo_negative_zero", std::string("push.d -2\npop.v.d local.x\npush.d 1\npop.v.d local.m\n") + kStartI +
                                     "top:\npush.l x\npush.d 0\nmul.d.v\npush.int 7\nmod.i.v\npop.v.v local.m\n" +
                                     count_i(5, "top") + "push.d 1\npush.l m\ndiv.v.d\nret.v",
         {"x", "m", "i"}, true},
        // An int32 divisor that reaches 0 in the fourth round: the instruction raises.
        {"mod_by_zero", std::string("push.int 3\npop.v.i local.d\npush.d 0\npop.v.d local.s\n") + kStartI +
                            "top:\npush.l s\npush.l i\nconv.v.i\npush.l d\nconv.v.i\nmod.i.i\nconv.i.v\nadd.v.v\n"
                            "pop.v.v local.s\npush.l d\npush.i 1\nsub.i.v\npop.v.v local.d\n" +
                            count_i(10, "top") + "push.l s\nret.v",
         {"d", "s", "i"}, true},
        // A real divisor that falls below 1e-10 in the fifth round.
        {"mod_by_tiny", std::string("push.d 0.001\npop.v.d local.x\n") + kStartI +
                            "top:\npush.d 1\npush.l x\nmod.v.d\npop.v.v local.s\npush.l x\npush.d 0.01\nmul.d.v\n"
                            "pop.v.v local.x\n" +
                            count_i(10, "top") + "push.l s\nret.v",
         {"x", "s", "i"}, true},
        // Elements at real indices (conv.v.i of a real), counted by a real: filled with growth,
        // summed downwards (with a constant added after each element) until the index is -1.
        {"real_index", std::string("push.d 0.5\npop.v.d local.j\n"
                                   "fill:\npush.l j\npush.d 2\nmul.d.v\npush.l j\nconv.v.i\npop.v.v local.t[]\n"
                                   "push.l j\npush.d 1\nadd.d.v\ndup.v 0\npop.v.v local.j\npush.d 6.5\nset.d.v lt\nbt fill\n"
                                   "push.d 0\npop.v.d local.s\npush.d 5.9\npop.v.d local.j\n") +
                           kStartI +
                           "sum:\npush.l s\npush.l j\nconv.v.i\npush.v local.t[]\nadd.v.v\npush.d 0.25\nadd.d.v\n"
                           "pop.v.v local.s\npush.l j\npush.d 1\nsub.d.v\npop.v.v local.j\n" +
                           count_i(8, "sum") + "push.l s\nret.v",
         {"j", "i", "t", "s"}, true},
        // Strings compared as the string benchmark does (forward branches: the instructions run it).
        {"string_compare", std::string("push.s \"b\"\nconv.s.v\npush.i 0\npop.v.v local.w[]\n"
                                       "push.s \"a\"\nconv.s.v\npush.i 1\npop.v.v local.w[]\n"
                                       "push.s \"c\"\nconv.s.v\npush.i 2\npop.v.v local.w[]\n"
                                       "push.d 0\npop.v.d local.less\npush.d 0\npop.v.d local.eq\n") +
                               kStartI +
                               "top:\npush.l i\npush.int 3\nmod.i.v\nconv.v.i\npush.v local.w[]\npop.v.v local.a\n"
                               "push.l i\npush.int 2\nmul.i.v\npush.int 3\nmod.i.v\nconv.v.i\npush.v local.w[]\npop.v.v local.b\n"
                               "push.l a\npush.l b\nset.v.v lt\nbf notless\npush.l less\npush.i 1\nadd.i.v\npop.v.v local.less\n"
                               "notless:\npush.l a\npush.l b\nset.v.v eq\nbf noteq\npush.l eq\npush.i 1\nadd.i.v\n"
                               "pop.v.v local.eq\nnoteq:\n" +
                               count_i(30, "top") + "push.l less\npush.d 100\nmul.d.v\npush.l eq\nadd.v.v\nret.v",
         {"w", "less", "eq", "i", "a", "b"}, false},
        // s = mad(s, i, 3), the call benchmark's shape: the callee's body runs inside the loop.
        {"calls", std::string("push.d 0\npop.v.d local.s\n") + kStartI +
                      "top:\npush.i 3\nconv.i.v\npush.l i\npush.l s\ncall mad 3\npop.v.v local.s\n" +
                      count_i(5000, "top") + "push.l s\nret.v",
         {"s", "i"}, true},
        {"mad", "push.v arg.#0\npush.v arg.#1\npush.v arg.#2\nmul.v.v\nadd.v.v\nret.v", {}, false, 3},
        // An argument returned as it is (x: an int32 in the first round, then a real), one
        // doubled by a dup, a callee that pads its arguments, results passed on as arguments.
        {"call_shapes", std::string("push.int 1\npop.v.i local.x\npush.d 0\npop.v.d local.s\n") + kStartI +
                            "top:\npush.l x\npush.l i\ncall second 2\npush.l s\ncall doubled 1\npush.d 0.5\nmul.d.v\n"
                            "add.v.v\ncall pads 1\npop.v.v local.s\npush.l x\npush.d 0.25\nadd.d.v\npop.v.v local.x\n" +
                            count_i(12, "top") + "push.l s\nret.v",
         {"x", "s", "i"}, true},
        {"second", "push.v arg.#1\nret.v", {}, false, 2},
        {"doubled", "push.v arg.#0\ndup.v 0\nadd.v.v\nret.v", {}, false, 1},
        {"pads", "push.v arg.#0\npush.i 1\nadd.i.v\nret.v", {}, false, 3},
        // An int32 divisor that reaches 0 in the fourth round inside the callee: the call runs
        // itself and its mod raises.
        {"call_raises", std::string("push.int 3\npop.v.i local.d\npush.d 0\npop.v.d local.s\n") + kStartI +
                            "top:\npush.l s\npush.l i\npush.l d\ncall modded 2\nadd.v.v\npop.v.v local.s\n"
                            "push.l d\npush.i 1\nsub.i.v\npop.v.v local.d\n" +
                            count_i(10, "top") + "push.l s\nret.v",
         {"d", "s", "i"}, true},
        {"modded", "push.v arg.#1\npush.v arg.#0\nmod.v.v\nret.v", {}, false, 2},
        // A callee with a local of its own: the loop is left to the instructions.
        {"call_keeps", std::string("push.d 0\npop.v.d local.s\n") + kStartI +
                           "top:\npush.l i\ncall keeps 1\npush.l s\nadd.v.v\npop.v.v local.s\n" + count_i(10, "top") +
                           "push.l s\nret.v",
         {"s", "i"}, false},
        {"keeps", "push.v arg.#0\npop.v.v local.k\npush.l k\nret.v", {"k"}, false, 1},
        // A callee that duplicates an entry below its own (its argument's place): it raises, and
        // the loop is left to the instructions.
        {"call_dup_below", std::string("push.d 0\npop.v.d local.s\n") + kStartI +
                               "top:\npush.l i\ncall dupper 1\npop.v.v local.s\n" + count_i(10, "top") + "push.l s\nret.v",
         {"s", "i"}, false},
        {"dupper", "dup.v 0\nret.v", {}, false, 1},
    };
    // The array that "shared" writes through: another owner's, held by global 1 and the local.
    RefDynamicArrayOfRValue* shared = Array_New();
    ASSERT_TRUE(Array_SetLength(shared, 4));
    for (int32_t k = 0; k < 4; ++k) shared->elements[k] = RValue_MakeReal(k + 0.5);
    shared->owner = 0x5A5A5A;
    RValue& holder = runtime::g_GlobalObject->slots[1];
    holder.kind = KIND_ARRAY;
    holder.flags = 0;
    holder.arr = shared;
    std::vector<datafile::AssemblyEntry> entries;
    for (const Program& p : programs) entries.push_back({p.name, p.text, p.locals, p.arguments});
    // An element read past the end inside a translated loop.
    entries.push_back({"past_the_end", std::string(kStartI) +
                                           "fill:\npush.l i\npush.l i\nconv.v.i\npop.v.v local.t[]\n" + count_i(5, "fill") +
                                           "push.d 0\npop.v.d local.s\n" + kStartI +
                                           "sum:\npush.l s\npush.l i\nconv.v.i\npush.v local.t[]\nadd.v.v\npop.v.v local.s\n" +
                                           count_i(9, "sum") + "push.l s\nret.v",
                       {"i", "t", "s"}});
    load(entries, scripts_of(entries));

    struct Outcome {
        RValue result;
        std::string error;
        uint32_t branches;
    };
    auto run_case = [&](int32_t index) {
        Outcome o{RValue_MakeUndefined(), {}, 0};
        const uint32_t before = vm::branch_counter();
        o.error = error_of([&] { o.result = run(index); });
        o.branches = vm::branch_counter() - before;
        return o;
    };
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(entries[k].name);
        const int64_t entered = vm::region_counts().entered;
        Outcome fast = run_case(int32_t(k));
        const bool translated = vm::region_counts().entered > entered;
        // A debugger's instruction hook keeps every instruction on the interpreter's own path.
        runtime::set_vm_instruction_hook([](VMExecFrame*) {});
        const int64_t watchedEntered = vm::region_counts().entered;
        Outcome slow = run_case(int32_t(k));
        EXPECT_EQ(vm::region_counts().entered, watchedEntered);
        runtime::set_vm_instruction_hook(nullptr);
        EXPECT_EQ(translated, k >= programs.size() || programs[k].translated);
        EXPECT_EQ(fast.error, slow.error);
        EXPECT_EQ(fast.branches, slow.branches);
        EXPECT_EQ(RValue_Kind(fast.result), RValue_Kind(slow.result));
        if (RValue_Kind(fast.result) == KIND_STRING) {
            EXPECT_EQ(std::string(RValue_StringTextOrEmpty(&fast.result)), std::string(RValue_StringTextOrEmpty(&slow.result)));
        } else {
            EXPECT_EQ(std::memcmp(&fast.result, &slow.result, sizeof(RValue)), 0)
                << RValue_ToReal(&fast.result) << " against " << RValue_ToReal(&slow.result);
        }
        drop(&fast.result);
        drop(&slow.result);
    }
    // The read past the end raises from inside the loop, as the instruction does.
    runtime::set_vm_instruction_hook(nullptr);
    EXPECT_NE(error_running(int32_t(programs.size())).find("Variable Index [5] out of range [5]"), std::string::npos);
    EXPECT_EQ(run_real(0), 2 - std::ldexp(1.0, -49));
    auto index_of = [&](const char* name) {
        for (size_t k = 0; k < programs.size(); ++k)
            if (std::string(programs[k].name) == name) return int32_t(k);
        return int32_t(-1);
    };
    EXPECT_EQ(run_real(index_of("shared")), 3.5 * 1000 + 6 + 22);
    EXPECT_EQ(shared->length, 4);
    EXPECT_EQ(error_running(index_of("mod_by_zero")), "DoMod :: Divide by zero");
    EXPECT_EQ(error_running(index_of("mod_by_tiny")), "DoMod :: Divide by zero");
    EXPECT_EQ(run_real(index_of("string_compare")), 1000 + 10);
    EXPECT_NE(error_running(index_of("real_index")).find("Variable Index [-1] out of range [6]"), std::string::npos);
    EXPECT_EQ(run_real(index_of("calls")), 3.0 * 4999 * 5000 / 2);
    EXPECT_EQ(run_real(index_of("modulo_negative_zero")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(error_running(index_of("call_raises")), "DoMod :: Divide by zero");
    EXPECT_EQ(run_real(index_of("call_keeps")), 45.0);
    holder = RValue_MakeUndefined();
    Array_Release(shared);
}

TEST_F(VmTest, InlinedCalleesLeaveTheLoopWhileTheirCodeChanges)
{
    const std::vector<AssemblyEntry> entries = {
        {"loop", std::string("push.d 0\npop.v.d local.s\n") + kStartI +
                     "top:\npush.l i\npush.l s\ncall sum 2\npop.v.v local.s\n" + count_i(5, "top") + "push.l s\nret.v",
         {"s", "i"}},
        {"sum", "push.v arg.#0\npush.v arg.#1\nadd.v.v\nret.v", {}, 2},
        {"loop2", std::string("push.d 0\npop.v.d local.s\n") + kStartI +
                      "top:\npush.l s\npush.l i\ncall scaled 1\nadd.v.v\npop.v.v local.s\n" + count_i(5, "top") +
                      "push.l s\nret.v",
         {"s", "i"}},
        {"scaled", "push.v arg.#0\npush.d 2\nmul.d.v\nret.v", {}, 1},
    };
    load(entries, scripts_of(entries));
    int64_t entered = vm::region_counts().entered;
    EXPECT_EQ(run_real(0), 10.0);
    EXPECT_GT(vm::region_counts().entered, entered);
    // A breakpoint on the callee's add stops every call: the loop runs on the instructions.
    runtime::BreakpointServices services;
    services.pause_profiler = [](bool paused) { g_pauses += paused ? 1 : 0; };
    runtime::set_breakpoint_services(services);
    auto* words = const_cast<uint8_t*>(code(1)->codeBuffer->code) + code(1)->startOffset;
    ASSERT_EQ(vm::peek<uint32_t>(words + 16) >> 24, 0x0Cu);  // add
    g_pauses = 0;
    ASSERT_TRUE(Breakpoint_Add(words + 16));
    entered = vm::region_counts().entered;
    EXPECT_EQ(run_real(0), 10.0);
    EXPECT_EQ(g_pauses, 5);
    EXPECT_EQ(vm::region_counts().entered, entered);
    Breakpoint_RestoreAll();
    Breakpoint_Remove(words + 16);
    g_pauses = 0;
    EXPECT_EQ(run_real(0), 10.0);
    EXPECT_EQ(g_pauses, 0);
    EXPECT_GT(vm::region_counts().entered, entered);
    // Traced calls each print their line: the loop makes them itself.
    runtime::InterpreterSettings traced;
    traced.trace = true;
    runtime::set_interpreter_settings(traced);
    entered = vm::region_counts().entered;
    EXPECT_EQ(run_real(0), 10.0);
    EXPECT_EQ(vm::region_counts().entered, entered);
    runtime::set_interpreter_settings({});

    // A callee's constant changed in place: the translation made with the old one is not used.
    EXPECT_EQ(run_real(2), 20.0);
    auto* scaled = const_cast<uint8_t*>(code(3)->codeBuffer->code) + code(3)->startOffset;
    const double three = 3;
    std::memcpy(scaled + 12, &three, sizeof three);  // the operand of push.d 2
    entered = vm::region_counts().entered;
    EXPECT_EQ(run_real(2), 30.0);
    EXPECT_EQ(vm::region_counts().entered, entered);
}

// Loops that build struct literals run in the register form: each program runs as it is, watched
// by a debugger's instruction hook (every instruction on the interpreter's own path), and with a
// breakpoint on every call (the call's handler builds the struct). The results, errors, globals
// and their flags, the ring's structs (members in the order of their map, ids, kinds, flags,
// values), string counts and the remembered sets the collector keeps must be the same, also
// after the name table gives a member name another id between the runs.
TEST_F(VmTest, StructLiteralLoopsInTheRegisterFormGiveWhatTheInstructionsGive)
{
    RValue kept = string_value("ab");
    const RefString* record = kept.str;
    QXObjectBase* global = runtime::g_GlobalObject;
    // Global 0 shares "ab", 1 is the sum (a cell with flags), 2 a number, 3 the ring: an old array
    // of 4 numbers (the ring of a long-running game).
    auto reset = [&] {
        for (int32_t i = 0; i < 4; ++i) RValue_ReleaseToUndefined(&global->slots[i]);
        RValue_Copy(&global->slots[0], &kept);
        global->slots[1] = RValue_MakeReal(0);
        global->slots[1].flags = RVALUE_FLAG_ENUMERABLE | RVALUE_FLAG_WRITABLE;
        global->slots[2] = RValue_MakeReal(100);
        GC_SetNewObjectGeneration(GC_OLDEST_GENERATION);
        RefDynamicArrayOfRValue* ring = Array_New();
        GC_SetNewObjectGeneration(0);
        Array_AddRef(ring);
        global->slots[3] = RValue_MakeUndefined();
        global->slots[3].kind = KIND_ARRAY;
        global->slots[3].arr = ring;
        for (int32_t e = 0; e < 4; ++e) {
            RValue element = RValue_MakeReal(e);
            Array_SetElement(&global->slots[3], &element, global, e);
        }
        GC_CollectAll();
    };
    auto describe = [](const RValue& v) {
        std::string out = std::to_string(RValue_Kind(v)) + "/" + std::to_string(v.flags) + "/";
        if (RValue_Kind(v) == KIND_STRING) out += RValue_StringTextOrEmpty(&v);
        if (RValue_Kind(v) == KIND_REAL) out += std::to_string(v.real);
        if (RValue_Kind(v) == KIND_INT32) out += std::to_string(v.i32);
        if (RValue_Kind(v) == KIND_OBJECT) {
            const QXObjectBase* o = v.obj;
            out += std::string(o->className != nullptr ? o->className : "") + "{";
            if (o->members != nullptr) {
                o->members->for_each([&](const MemberMap::Entry& m) {
                    out += std::to_string(m.key) + ":" + std::to_string(RValue_Kind(*m.value)) + "/" +
                           std::to_string(m.value->flags) + "/" +
                           std::to_string(RValue_Kind(*m.value) == KIND_INT32 ? double(m.value->i32) : m.value->real) +
                           " ";
                });
            }
            out += "}";
        }
        return out;
    };
    auto state = [&] {
        std::string out;
        for (int32_t i = 0; i < 3; ++i) out += describe(global->slots[i]) + " ";
        const RValue& ring = global->slots[3];
        if (RValue_Kind(ring) == KIND_ARRAY) {
            for (int32_t e = 0; e < ring.arr->length; ++e) out += "[" + describe(ring.arr->elements[e]) + "]";
        }
        out += " remembered";
        for (int32_t g = 0; g <= GC_OLDEST_GENERATION; ++g) {
            runtime::GCGenerationStats stats{};
            runtime::gc_generation_stats(g, &stats);
            out += " " + std::to_string(stats.rememberedCount);
        }
        out += " count " + std::to_string(record->refCount);
        // The counts of the string table's shared records (the literals' names among them).
        for (int32_t index = 0; index < 64; ++index) {
            if (const RefString* shared = vm::shared_string_record(index)) out += " " + std::to_string(shared->refCount);
        }
        return out;
    };
    // One round: k = i + global 2; {x: k, y: k * 0.5, z: k mod 7} into the ring at i mod 4, its
    // z added to global 1 (`extra` goes before the count).
    auto frame = [](const std::string& literal, const std::string& index, const std::string& extra, int rounds) {
        return std::string(kStartI) + "top:\npush.l i\npush.v global.#2\nadd.v.v\npop.v.v local.k\n" + literal +
               "pop.v.v local.o\npush.l o\npush.l i\n" + index + "conv.v.i\npop.v.v global.#3[]\n"
               "push.v global.#1\npush.l o\npush.v stackvalue.z\nadd.v.v\npop.v.v global.#1\n" + extra +
               count_i(rounds, "top") + "push.v global.#1\nret.v";
    };
    const std::string xyz = "push.l k\npush.int 7\nmod.i.v\npush.s \"z\"\nconv.s.v\npush.l k\npush.d 0.5\nmul.d.v\n"
                            "push.s \"y\"\nconv.s.v\npush.l k\npush.s \"x\"\nconv.s.v\ncall @@NewObject@@ 6\n";
    const std::string ring = "push.int 4\nmod.i.v\n";
    struct Program {
        const char* name;
        std::string text;
        bool translated;
    };
    const std::vector<Program> programs = {
        {"ring", frame(xyz, ring, "", 10), true},
        // int32 members (i counts as an int32), one read back; their int32 sum lands in global 0
        // over its string (the store's handler releases it), then over the numbers it left; k goes
        // into the next element of the ring, over a struct (and a struct over it in the next round).
        {"ints", frame("push.l i\npush.s \"z\"\nconv.s.v\npush.l i\npush.s \"i\"\nconv.s.v\ncall @@NewObject@@ 4\n", ring,
                       "push.l o\npush.v stackvalue.i\npush.l i\nadd.v.v\npop.v.v global.#0\n"
                       "push.l k\npush.l i\npush.i 1\nadd.i.v\npush.int 4\nmod.i.v\nconv.v.i\npop.v.v global.#3[]\n",
                       9),
         true},
        // A divisor that reaches 0 in the fourth round, with a name on the stack: the handler raises.
        {"raises", frame("push.l k\npush.s \"z\"\nconv.s.v\npush.l k\npush.l i\nconv.v.i\npush.int 3\nsub.i.i\nmod.i.v\n"
                         "push.s \"x\"\nconv.s.v\ncall @@NewObject@@ 4\n",
                         ring, "", 6),
         true},
        // Stores past the ring's end: the handler grows it.
        {"growing", frame(xyz, "", "", 7), true},
        // A string value, and a struct value not stored into a local: the loop is the instructions'.
        {"string_value", frame("push.l k\npush.s \"z\"\nconv.s.v\npush.s \"w\"\nconv.s.v\npush.s \"w\"\nconv.s.v\n"
                               "call @@NewObject@@ 4\n",
                               ring, "", 6),
         false},
        {"struct_value", frame("push.l k\npush.s \"z\"\nconv.s.v\ncall @@NewObject@@ 2\npush.s \"in\"\nconv.s.v\n"
                               "push.l k\npush.s \"z\"\nconv.s.v\ncall @@NewObject@@ 4\n",
                               ring, "", 6),
         false},
        // A literal stored into k while an entry below still reads k's number: the loop is the
        // instructions' (the literal would replace the number under that entry).
        {"read_under", std::string(kStartI) + "top:\npush.l i\npush.v global.#2\nadd.v.v\npop.v.v local.k\n"
                       "push.l k\npush.l k\npush.s \"z\"\nconv.s.v\ncall @@NewObject@@ 2\npop.v.v local.k\n"
                       "push.v global.#1\nadd.v.v\npop.v.v global.#1\n" + count_i(6, "top") +
                       "push.v global.#1\nret.v",
         false},
    };
    std::vector<AssemblyEntry> entries;
    for (const Program& p : programs) entries.push_back({p.name, p.text, {"i", "k", "o"}});
    load(entries, scripts_of(entries));

    auto run_all = [&](bool checkTranslated) {
        std::vector<std::string> seen;
        for (size_t k = 0; k < programs.size(); ++k) {
            reset();
            const int64_t entered = vm::region_counts().entered;
            const std::string result = outcome(int32_t(k));
            if (checkTranslated) {
                EXPECT_EQ(vm::region_counts().entered > entered, programs[k].translated) << programs[k].name;
            }
            seen.push_back(result + " | " + state());
            GC_CollectAll();
            seen.push_back("collected | " + state());
        }
        return seen;
    };
    auto watched = [&] {
        runtime::set_vm_instruction_hook([](VMExecFrame*) {});
        const int64_t entered = vm::region_counts().entered;
        std::vector<std::string> seen = run_all(false);
        EXPECT_EQ(vm::region_counts().entered, entered);
        runtime::set_vm_instruction_hook(nullptr);
        return seen;
    };
    // The first runs make the global prototypes and the string table's records.
    watched();
    const std::vector<std::string> fast = run_all(true);
    EXPECT_EQ(fast[0].rfind("30 | ", 0), 0u) << fast[0];  // z of k = 100 .. 109
    EXPECT_NE(fast[0].find("Object{"), std::string::npos) << fast[0];
    EXPECT_EQ(fast[2].rfind("36 | ", 0), 0u) << fast[2];
    EXPECT_EQ(fast[4].rfind("error: DoMod :: Divide by zero", 0), 0u) << fast[4];
    EXPECT_EQ(fast[6].rfind("21 | ", 0), 0u) << fast[6];
    EXPECT_EQ(fast[8].rfind("615 | ", 0), 0u) << fast[8];  // z of k = 100 .. 105
    EXPECT_EQ(watched(), fast);

    const std::vector<uint8_t*> placed =
        place_breakpoints(entries.size(), [](uint32_t word) { return (word >> 24) == 0xD9u; });
    EXPECT_EQ(run_all(false), fast);
    EXPECT_EQ(g_pauses, 10 + 9 + 3 + 7 + 6 + 12 + 6);
    take_breakpoints_away(placed);
    EXPECT_EQ(run_all(true), fast);

    // "y" is given another name's id: the translations made before build with the new one.
    const int32_t before = Variable_FindOrAddId("y");
    Variable_MapNameToId("y", Variable_FindOrAddId("m7"));
    ASSERT_NE(Variable_FindOrAddId("y"), before);
    const std::vector<std::string> remapped = run_all(true);
    EXPECT_NE(remapped, fast);
    EXPECT_NE(remapped[0].find(std::to_string(Variable_FindOrAddId("y")) + ":0/"), std::string::npos) << remapped[0];
    EXPECT_EQ(watched(), remapped);

    for (int32_t i = 0; i < 4; ++i) RValue_ReleaseToUndefined(&global->slots[i]);
    EXPECT_EQ(record->refCount, 1);
    drop(&kept);
}
