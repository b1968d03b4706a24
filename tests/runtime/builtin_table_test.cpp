/*
 * Checks the table that holds each builtin's name, routine and argument count, and the calls made
 * through it by index. Registration appends entries, so an index is the order of registration, and
 * many tests call index 0 on that basis. Lookup by name asks the script finder, then the extension
 * finder and then the table. A call by index resets the result, hands over the arguments and makes
 * the builtin current, so that argument errors can name it.
 */
#include "runtime/builtin_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

// The table and the finders are global, so the runtime is reset on both sides of each test and the
// indexes start at 0 again.
class BuiltinTableTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() { runtime::reset_state(); }
    // The result equals the table index only while no script or extension function claims the
    // name, because those ids carry an offset.
    static int32_t index_of(const char* name)
    {
        int32_t id = -1;
        return Function_LookupByName(name, &id) ? id : -1;
    }
};

void noop_routine(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// Result: argc + the first argument as a real.
void sum_routine(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Mixing the count with the first argument lets one number prove both: three arguments
    // starting with 10 give 13.
    result = RValue_MakeReal(argc + (argc > 0 ? args[0].real : 0.0));
}
void other_routine(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = RValue_MakeReal(-1); }

TEST_F(BuiltinTableTest, RegistrationKeepsArgumentCountAndTheFirstOfTwoEqualNamesWins)
{
    ASSERT_TRUE(Builtin_Register("sum", sum_routine, -1, false));
    // A repeated name is accepted and takes a position of its own, but lookup stops at the first
    // match, index 0.
    ASSERT_TRUE(Builtin_Register("sum", other_routine, 2, true));
    EXPECT_EQ(runtime::builtin_count(), 2);
    EXPECT_EQ(index_of("sum"), 0);

    BuiltinFunction* entry = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argCount = 0;
    Builtin_GetEntry(0, &entry, &routine, &argCount);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "sum");
    EXPECT_EQ(routine, &sum_routine);
    EXPECT_EQ(argCount, -1);
    EXPECT_EQ(entry->reserved, -1);

    // Out-of-range indexes leave the outputs as they are.
    Builtin_GetEntry(2, &entry, &routine, &argCount);
    Builtin_GetEntry(-1, &entry, &routine, &argCount);
    EXPECT_EQ(routine, &sum_routine);

    // SetRoutine changes the first entry only; an unknown name changes nothing.
    Builtin_SetRoutine("sum", other_routine);
    Builtin_SetRoutine("nothing", sum_routine);
    // Outputs passed as null are skipped, so a caller can ask for just the routine.
    Builtin_GetEntry(0, nullptr, &routine, nullptr);
    EXPECT_EQ(routine, &other_routine);
    // The second entry of the same name keeps what it was registered with, including its argument
    // count of 2.
    Builtin_GetEntry(1, nullptr, &routine, &argCount);
    EXPECT_EQ(routine, &other_routine);
    EXPECT_EQ(argCount, 2);

    // A builtin of any argument count is called with what compiled code passes.
    Builtin_SetRoutine("sum", sum_routine);
    RValue a = RValue_MakeReal(10), b = RValue_MakeReal(20), c = RValue_MakeReal(30);
    RValue* args[] = {&a, &b, &c};
    RValue result = RValue_MakeUnset();
    EXPECT_EQ(Builtin_CallByIndex(nullptr, nullptr, result, 3, 0, args).real, 13.0);
}

TEST_F(BuiltinTableTest, RowsRegisterInTableOrderAndRowsWithoutARoutineAreSkipped)
{
    const runtime::BuiltinRow rows[] = {
        {"first", sum_routine, -1},
        {"not_built", nullptr, 3},  // leaves no gap: the next row takes its position
        {"second", other_routine, 2},
        {"", noop_routine, 0},  // refused by Builtin_Register, also leaving no gap
        {"third", noop_routine, 0},
    };
    runtime::register_builtin_rows(rows);
    // Five rows went in; the one without a routine and the one with an empty name leave no entry,
    // so three remain with indexes 0 to 2.
    ASSERT_EQ(runtime::builtin_count(), 3);
    EXPECT_EQ(index_of("not_built"), -1);
    struct Expected {
        const char* name;
        BuiltinRoutine routine;
        int32_t argCount;
    } const expected[] = {{"first", sum_routine, -1}, {"second", other_routine, 2}, {"third", noop_routine, 0}};
    for (int32_t i = 0; i < 3; ++i) {
        BuiltinFunction* entry = nullptr;
        BuiltinRoutine routine = nullptr;
        int32_t argCount = 0;
        Builtin_GetEntry(i, &entry, &routine, &argCount);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, expected[i].name);
        EXPECT_EQ(routine, expected[i].routine) << i;
        EXPECT_EQ(argCount, expected[i].argCount) << i;
        EXPECT_EQ(entry->reserved, -1);
    }
}

TEST_F(BuiltinTableTest, LookupPrefersScriptsThenExtensionsThenBuiltins)
{
    Builtin_Register("approach", noop_routine, 3, false);
    Builtin_Register("ext_call", noop_routine, 1, false);
    Builtin_Register("plain", noop_routine, 0, false);
    // A finder returns its own index, or -1 for an unknown name. Lookup adds 100000 to a script's
    // index, so 7 becomes 100007.
    runtime::set_script_finder([](const char* name) { return std::strcmp(name, "approach") == 0 ? 7 : -1; });
    // Extension indexes are offset by 500000, so 3 becomes 500003. This finder also claims
    // approach, which shows that the script is asked first.
    runtime::set_extension_finder([](const char* name) {
        return std::strcmp(name, "ext_call") == 0 || std::strcmp(name, "approach") == 0 ? 3 : -1;
    });

    struct Case {
        const char* name;
        bool found;
        int32_t id;
    };
    const Case cases[] = {
        {"approach", true, 100007},  // a script hides the extension function and the builtin
        {"ext_call", true, 500003},  // an extension function hides the builtin
        {"plain", true, 2},
        {"missing", false, -1},
        {"", false, -1},
        {nullptr, false, -1},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that a failed lookup writes -1 to the output and does not
        // leave it alone.
        int32_t id = 12345;
        EXPECT_EQ(Function_LookupByName(c.name, &id), c.found) << (c.name ? c.name : "(null)");
        EXPECT_EQ(id, c.id) << (c.name ? c.name : "(null)");
    }
}

TEST_F(BuiltinTableTest, NamesOfSixtyFourCharactersAreKeptAndLongerOnesRefused)
{
    const std::string longest(64, 'n');
    const std::string tooLong(65, 'n');
    // Capturing keeps anything the refusals print out of the test output; the text itself is not
    // checked.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Builtin_Register(longest.c_str(), noop_routine, 0, false));
    EXPECT_FALSE(Builtin_Register(tooLong.c_str(), noop_routine, 0, false));
    EXPECT_FALSE(Builtin_Register("", noop_routine, 0, false));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(index_of(longest.c_str()), 0);
    EXPECT_EQ(index_of(tooLong.c_str()), -1);
    // A name one character shorter must not match, so the whole name is compared and not just a
    // prefix.
    EXPECT_EQ(index_of(longest.substr(0, 63).c_str()), -1);
    EXPECT_EQ(runtime::builtin_count(), 1);
}

TEST_F(BuiltinTableTest, TableGrowsPastItsFirstBlockOfEntries)
{
    // Each argument count equals its index, so a single entry can be recognised after the table
    // has grown and its entries may have moved.
    for (int i = 0; i < 1001; ++i) ASSERT_TRUE(Builtin_Register(("b" + std::to_string(i)).c_str(), noop_routine, i, false));
    EXPECT_EQ(index_of("b0"), 0);
    EXPECT_EQ(index_of("b500"), 500);
    EXPECT_EQ(index_of("b1000"), 1000);
    int32_t argCount = 0;
    Builtin_GetEntry(777, nullptr, nullptr, &argCount);
    EXPECT_EQ(argCount, 777);
    Builtin_FreeTable();
    EXPECT_EQ(runtime::builtin_count(), 0);
    // After the table is freed a lookup must simply fail and not reach the old entries.
    EXPECT_EQ(index_of("b0"), -1);
}

// ---- calls by index ----

RValue g_seenArgument;

// Stores the argument by plain assignment, which takes no reference. The kept value may be looked
// at only while the caller's string is alive, and it must not be released.
void keep_argument(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) g_seenArgument = args[0];
}

TEST_F(BuiltinTableTest, CallReleasesTheOldResultAndPassesArgumentsWithoutReferences)
{
    Builtin_Register("keep", keep_argument, 1, false);
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "abc");
    RefString* record = text.str;
    RValue result = RValue_MakeUndefined();
    RValue_Copy(&result, &text);
    // The local value and the old result each hold the string, so the call has exactly one
    // reference to give up.
    ASSERT_EQ(record->refCount, 2);

    RValue* args[] = {&text};
    Builtin_CallByIndex(nullptr, nullptr, result, 1, 0, args);
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);  // the routine set nothing
    EXPECT_EQ(record->refCount, 1);                   // the result's reference was released
    EXPECT_EQ(g_seenArgument.str, record);            // the argument arrived as it was
    EXPECT_EQ(RValue_Kind(g_seenArgument), KIND_STRING);
    RValue_Release(&text);
}

TEST_F(BuiltinTableTest, ManyArgumentsArriveInOrder)
{
    Builtin_Register("count", [](RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
        double total = 0;
        // Doubling before each addition makes the total depend on the order: 0, 1, 0 gives 2,
        // while 1, 0, 0 gives 4. Forty binary digits fit a double exactly, so the totals can be
        // compared for equality.
        for (int32_t i = 0; i < argc; ++i) total = total * 2 + args[i].real;
        result = RValue_MakeReal(total);
    }, -1, false);
    RValue values[40];
    RValue* args[40];
    double expected = 0;
    for (int i = 0; i < 40; ++i) {
        values[i] = RValue_MakeReal(i % 2);
        args[i] = &values[i];
        expected = expected * 2 + (i % 2);
    }
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(Builtin_CallByIndex(nullptr, nullptr, result, 40, 0, args).real, expected);
}

TEST_F(BuiltinTableTest, CallByAnIndexOutsideTheTableRaisesInsteadOfCrashing)
{
    Builtin_Register("noop", noop_routine, 0, false);
    RValue result = RValue_MakeReal(5);
    // With one entry registered only index 0 is valid, so 1 is the first index past the end.
    for (int32_t index : {-1, 1, 100000}) {
        EXPECT_THROW(Builtin_CallByIndex(nullptr, nullptr, result, 0, index, nullptr), QXVNLException);
        // The result is cleared even though the call raises, so the caller is not left with the
        // old value 5.
        EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    }
}

// ---- the current builtin in argument errors ----

std::string g_innerError, g_outerErrorAfterInner;

// Reading an undefined argument as a real raises, and the message names whichever builtin is
// current at that moment.
void inner_builtin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { Arg_AsReal(args, 0); }

// Calls the inner builtin with a bad argument, catches its error, and then fails on its own bad
// argument. The second message shows which builtin counts as current after the nested call.
void outer_builtin(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    int32_t inner = -1;
    Function_LookupByName("inner_fn", &inner);
    RValue bad = RValue_MakeUndefined();
    RValue* innerArgs[] = {&bad};
    RValue innerResult = RValue_MakeUndefined();
    try {
        // The inner call ends by an exception, so the outer builtin must become current again on
        // that way out and not only on a normal return.
        Builtin_CallByIndex(self, other, innerResult, 1, inner, innerArgs);
    } catch (const QXVNLException& e) {
        g_innerError = e.Message();
    }
    try {
        Arg_AsReal(args, 0);
    } catch (const QXVNLException& e) {
        g_outerErrorAfterInner = e.Message();
    }
}

TEST_F(BuiltinTableTest, ArgumentErrorsNameTheInnerBuiltinThenTheOuterOneAgain)
{
    // Registered first, so this is the entry that the call by index 0 reaches; the inner one is
    // found by name.
    Builtin_Register("outer_fn", outer_builtin, 1, false);
    Builtin_Register("inner_fn", inner_builtin, 1, false);
    RValue bad = RValue_MakeUndefined();
    RValue* args[] = {&bad};
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(runtime::current_builtin(), nullptr);
    Builtin_CallByIndex(nullptr, nullptr, result, 1, 0, args);
    // rfind with position 0 is a starts-with test, so the rest of the message stays open. Argument
    // index 0 is reported to the user as argument 1.
    EXPECT_EQ(g_innerError.rfind("inner_fn argument 1 incorrect type", 0), 0u) << g_innerError;
    EXPECT_EQ(g_outerErrorAfterInner.rfind("outer_fn argument 1 incorrect type", 0), 0u) << g_outerErrorAfterInner;
    // Outside a call there is no current builtin, so the outermost call must put back the null
    // seen before it.
    EXPECT_EQ(runtime::current_builtin(), nullptr);
}

}  // namespace
