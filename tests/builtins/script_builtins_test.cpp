// Calls by function number: a script of the loaded table, a builtin, and the errors of a missing
// function number or script and of script_execute_ext's array arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/script_builtins.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/compiled_code_fixture.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

int32_t g_seen_count = -1;
void count_arguments(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    g_seen_count = argc;
    result = RValue_MakeReal(argc > 0 ? args[0].real * 10 : -1);
}

class ScriptBuiltins : public test_code::CompiledCodeTest {
protected:
    void SetUp() override
    {
        CompiledCodeTest::SetUp();
        load();
        ASSERT_TRUE(Script_Prepare());
    }
    double call(Routine routine, std::vector<RValue> args)
    {
        RValue result = RValue_MakeUndefined();
        routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result.real;
    }
    std::string error_of(Routine routine, std::vector<RValue> args)
    {
        try {
            call(routine, std::move(args));
        } catch (const QXVNLException& e) {
            return e.Message();
        }
        return "";
    }
    static RValue real(double d) { return RValue_MakeReal(d); }
    // An array of the numbers 1 to n (freed by the caller with Array_Free).
    static RValue numbers(int32_t n)
    {
        RValue list = RValue_MakeUndefined();
        list.kind = KIND_ARRAY;
        list.arr = Array_New();
        Array_SetLength(list.arr, n);
        for (int32_t i = 0; i < n; ++i) *Array_GetElement(list.arr, i) = real(i + 1);
        return list;
    }
};

TEST_F(ScriptBuiltins, ExecuteCallsAScriptOrABuiltinByItsNumber)
{
    // Script 3 is approach(a, b, step).
    EXPECT_EQ(call(builtins::Fscript_execute, {real(100003), real(0), real(10), real(3)}), 3);
    EXPECT_EQ(call(builtins::Fscript_exists, {real(100003)}), 1);
    EXPECT_EQ(call(builtins::Fscript_exists, {real(1)}), 0);
    ASSERT_TRUE(Builtin_Register("count_arguments", count_arguments, -1, false));
    const int32_t id = runtime::builtin_count() - 1;
    EXPECT_EQ(call(builtins::Fscript_execute, {real(id), real(4), real(5)}), 40);
    EXPECT_EQ(g_seen_count, 2);

    EXPECT_EQ(error_of(builtins::Fscript_execute, {}), "Trying to execute non-existing script.");
    const auto name = [this](double id) {
        RValue result = RValue_MakeUndefined();
        RValue arg = real(id);
        builtins::Fscript_get_name(result, nullptr, nullptr, 1, &arg);
        std::string text = RValue_Kind(result) == KIND_STRING ? RValue_StringTextOrEmpty(&result) : "";
        RValue_Release(&result);
        return text;
    };
    EXPECT_EQ(name(100003), "approach");
    EXPECT_EQ(name(-3), "<undefined>");
    EXPECT_EQ(name(99999), "<unknown>");
    EXPECT_EQ(name(id), "count_arguments");
    EXPECT_EQ(error_of(builtins::Fscript_execute, {real(100001)}), "Trying to execute non-existing script.");
    EXPECT_EQ(error_of(builtins::Fscript_execute, {real(99999)}), "Trying to execute non-existing script.");
}

TEST_F(ScriptBuiltins, ExecuteExtTakesItsArgumentsFromAnArray)
{
    ASSERT_TRUE(Builtin_Register("count_arguments", count_arguments, -1, false));
    const int32_t id = runtime::builtin_count() - 1;
    RValue list = numbers(3);
    EXPECT_EQ(call(builtins::Fscript_execute_ext, {real(id), list, real(1), real(1)}), 20);
    EXPECT_EQ(g_seen_count, 1);
    EXPECT_EQ(call(builtins::Fscript_execute_ext, {real(id), list, real(3)}), -1);
    EXPECT_EQ(g_seen_count, 0);
    EXPECT_EQ(error_of(builtins::Fscript_execute_ext, {real(id), list, real(4)}),
              "array base offset 4 is out of range 0..3");
    // Not an array: the offset test comes first.
    EXPECT_EQ(error_of(builtins::Fscript_execute_ext, {real(id), real(7), real(1)}),
              "array base offset 1 is out of range 0..0");
    EXPECT_EQ(error_of(builtins::Fscript_execute_ext, {real(id), real(7)}),
              "script_execute_ext : argument 2 is not an array");
    EXPECT_EQ(call(builtins::Fscript_execute_ext, {real(100003), list}), 2);  // 1 moved toward 2 by at most 3
    Array_Free(list.arr);
}

// With errors suppressed (a breakpoint condition) the offset error returns: the call must not go on
// with a list that starts before the array or reads a missing one.
TEST_F(ScriptBuiltins, ExecuteExtWithABadOffsetCallsNothingWhileErrorsAreSuppressed)
{
    ASSERT_TRUE(Builtin_Register("count_arguments", count_arguments, -1, false));
    const int32_t id = runtime::builtin_count() - 1;
    RValue list = numbers(2);
    {
        VMErrorSuppressGuard quiet;
        for (const RValue& second : {list, real(7)}) {
            g_seen_count = -1;
            RValue result = RValue_MakeUndefined();
            std::vector<RValue> args{real(id), second, real(-3)};
            builtins::Fscript_execute_ext(result, nullptr, nullptr, 3, args.data());
            EXPECT_EQ(g_seen_count, -1);
            EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
        }
    }
    Array_Free(list.arr);
}

// With errors suppressed the missing-number error of a call without arguments returns: nothing
// past the argument list (here a slot holding a builtin's number) is read or called.
TEST_F(ScriptBuiltins, ExecuteWithoutArgumentsCallsNothingWhileErrorsAreSuppressed)
{
    ASSERT_TRUE(Builtin_Register("count_arguments", count_arguments, -1, false));
    const int32_t id = runtime::builtin_count() - 1;
    VMErrorSuppressGuard quiet;
    for (Routine routine : {builtins::Fscript_execute, builtins::Fscript_execute_ext}) {
        g_seen_count = -100;
        RValue result = RValue_MakeUndefined();
        RValue beyond[1] = {real(id)};
        routine(result, nullptr, nullptr, 0, beyond);
        EXPECT_EQ(g_seen_count, -100);
        EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    }
}

}  // namespace
