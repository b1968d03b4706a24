// The array and method builtins where the probe cannot reach: sorting through a function,
// immutable arrays, reference arguments, and method values of scripts and instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/array_builtins.h"
#include "builtins/math_family.h"
#include "builtins/method_builtins.h"
#include "runtime/code_calls.h"
#include "runtime/conversions.h"
#include "runtime/compiled_code_fixture.h"
#include "runtime/test_world_fixture.h"

namespace {

// Calls the array and method builtins by name through the builtin table, the way compiled code
// reaches them, and reads arrays back as text. A name is turned into its table index, the
// arguments are passed as borrowed pointers, and the result lands in a list that the fixture
// empties at the end of the test. Values a test makes itself go into the same list, so nothing is
// released while a later call still uses it. Errors are compared by their message. The method test
// also needs loaded scripts and an instance world, which it sets up itself.
class ArrayAndMethodBuiltins : public test_code::CompiledCodeTest {
protected:
    void SetUp() override
    {
        CompiledCodeTest::SetUp();
        // Fills the builtin table that index_of searches; without it the names would not be found.
        builtins::register_math_family();
    }
    void TearDown() override
    {
        // Kept values are dropped while the base fixture still stands, since its own tear-down
        // comes last.
        for (RValue& value : kept_) drop(&value);
        kept_.clear();
        // The world is a local of the test that set it and is gone by now, so the runtime must let
        // go of its pointer.
        runtime::set_instance_world(nullptr);
        CompiledCodeTest::TearDown();
    }

    static int32_t index_of(const char* name)
    {
        int32_t id = -1;
        // A missing name fails the test but does not stop it; the -1 then travels on as the index.
        EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
        return id;
    }

    // Calls builtin `name` with the arguments (borrowed) and keeps its result until the test ends.
    RValue call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        // The vector is complete before the first address is taken, so no later growth can move
        // the values.
        for (RValue& arg : args) pointers.push_back(&arg);
        // The slot is added before the call, so the result has an owner even when the builtin
        // raises. What the caller gets back is a second view of the kept value and must not be
        // released again.
        kept_.push_back(RValue_MakeUndefined());
        Builtin_CallByIndex(runtime::as_instance(global_), runtime::as_instance(global_), kept_.back(),
                            int32_t(pointers.size()), index_of(name), pointers.data());
        return kept_.back();
    }
    std::string call_error(const char* name, std::vector<RValue> args)
    {
        return error_of([&] { call(name, std::move(args)); });
    }
    static std::string text(const RValue& value) { return runtime::text_form(value); }

    std::vector<RValue> kept_;
};

TEST_F(ArrayAndMethodBuiltins, SortCallsAFunctionGivenByIndexAndLeavesTheArrayWholeWhenItThrows)
{
    RValue numbers = array_of({30, 10, 20});
    kept_.push_back(numbers);
    // angle_difference(a, b) is a - b for angles this close: an ascending order.
    call("array_sort", {numbers, RValue_MakeReal(index_of("angle_difference"))});
    EXPECT_EQ(text(numbers), "[ 10,20,30 ]");

    // A comparison function that raises stops the sort; the array keeps its elements.
    RValue pair = array_of({2, 1});
    kept_.push_back(pair);
    // array_pop serves as a comparison function that must fail: it receives two numbers where it
    // wants an array. The message therefore comes from inside the comparison, not from the sort.
    EXPECT_EQ(call_error("array_sort", {pair, RValue_MakeReal(index_of("array_pop"))}),
              "array_pop :: argument 0 is not an array");
    EXPECT_EQ(text(pair), "[ 2,1 ]");
}

TEST_F(ArrayAndMethodBuiltins, AnImmutableArrayRefusesEveryChange)
{
    RValue fixed = array_of({1, 2});
    kept_.push_back(fixed);
    // The flag sits on the array itself, so the values passed as arguments below, which point to
    // the same array, are covered too.
    fixed.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
    const RValue one = RValue_MakeReal(1);
    EXPECT_EQ(call_error("array_set", {fixed, one, one}), "Unable to write to immutable array");
    // A push reports the write message, although it would lengthen the array.
    EXPECT_EQ(call_error("array_push", {fixed, one}), "Unable to write to immutable array");
    EXPECT_EQ(call_error("array_resize", {fixed, RValue_MakeReal(5)}), "Unable to resize an immutable array");
    EXPECT_EQ(call_error("array_insert", {fixed, one, one}), "Unable to resize an immutable array");
    EXPECT_EQ(call_error("array_delete", {fixed, one, one}), "Unable to resize an immutable array");
    EXPECT_EQ(call_error("array_pop", {fixed}), "Unable to resize an immutable array");
    // A sort would keep the length, yet it answers with the resize message.
    EXPECT_EQ(call_error("array_sort", {fixed, RValue_MakeBool(true)}), "Unable to resize an immutable array");
    EXPECT_EQ(text(fixed), "[ 1,2 ]");
}

TEST_F(ArrayAndMethodBuiltins, ReferenceArgumentsWorkOnTheVariableCell)
{
    RValue cell = array_of({1, 2});
    kept_.push_back(cell);
    const RValue reference = RValue_MakePtr(&cell);
    // Writing index 3 of a two-element array lengthens it to four and fills the skipped index 2
    // with 0.
    call("array_set", {reference, RValue_MakeReal(3), RValue_MakeReal(7)});
    EXPECT_EQ(text(cell), "[ 1,2,0,7 ]");
    EXPECT_EQ(text(call("array_get", {reference, RValue_MakeReal(3)})), "7");
    // As a reference, array_get hands out the element's cell, made an array first.
    const RValue element = call("array_get", {cell, RValue_MakeReal(0), RValue_MakeBool(true)});
    ASSERT_EQ(RValue_Kind(element), uint32_t(KIND_PTR));
    // Element 0 held 1 and was replaced by an array. Writing its index 1 pads index 0 with 0,
    // which gives [ 0,5 ], and the outer array sees the change because the reference points at its
    // cell.
    call("array_set", {element, RValue_MakeReal(1), RValue_MakeReal(5)});
    EXPECT_EQ(text(cell), "[ [ 0,5 ],2,0,7 ]");
    call("array_set_2D", {reference, RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(4)});
    EXPECT_EQ(text(cell), "[ [ 4,5 ],2,0,7 ]");
    // array_set_2D_post takes only an array value.
    EXPECT_EQ(call_error("array_set_2D_post", {reference, RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(1)}),
              "array_set_2d_post :: argument 0 is not an array");
}

TEST_F(ArrayAndMethodBuiltins, MethodOfAScriptTakesItsNameStaticsAndSelf)
{
    load();
    // Scripts must be loaded and prepared first, since the method takes its name, statics and
    // routine from the script entry.
    ASSERT_TRUE(Script_Prepare());
    // A script's id is the base plus its position, so this is position 3.
    const RValue approachId = RValue_MakeReal(runtime::kScriptIdBase + 3);
    const RValue unbound = call("method", {RValue_MakeUndefined(), approachId});
    CScriptRef* method = Method_FromValue(&unbound);
    ASSERT_NE(method, nullptr);
    EXPECT_STREQ(method->className, "method");
    EXPECT_STREQ(method->prototype->className, "[[Method]]");
    // The method points to the script's own statics struct, so both see the same static values.
    EXPECT_EQ(method->staticStruct, Script_Get(3)->staticStruct);
    EXPECT_STREQ(method->staticStruct->className, "vnl_Script_approach");
    EXPECT_EQ(text(unbound), "function vnl_Script_approach");
    EXPECT_EQ(RValue_Kind(call("method_get_self", {unbound})), uint32_t(KIND_UNDEFINED));
    // Positions 3 and 5 share the routine; the search runs from the last script.
    EXPECT_EQ(call("method_get_index", {unbound}).real, runtime::kScriptIdBase + 5);

    // It runs the script: approach(0, 10, 3).
    RValue args[] = {RValue_MakeReal(0), RValue_MakeReal(10), RValue_MakeReal(3)};
    RValue* pointers[] = {&args[0], &args[1], &args[2]};
    RValue answer = RValue_MakeUndefined();
    Method_CallValue(nullptr, nullptr, &answer, 3, &unbound, pointers);
    // One step of 3 from 0 towards 10 gives 3. The method is unbound and both instance arguments
    // are null.
    EXPECT_EQ(answer.real, 3.0);

    // Bound to a struct, an instance, or (target -16 without an instance) to nothing.
    const RValue onGlobal = call("method", {RValue_MakeObject(global_), unbound});
    EXPECT_EQ(call("method_get_self", {onGlobal}).obj, global_);
    test_objects::TestWorld world;
    runtime::set_instance_world(&world);
    world.add(100007, 2);
    const RValue onInstance = call("method", {RValue_MakeReal(100007), approachId});
    // A method bound to an instance gives back the instance's number, while one bound to a struct
    // gives back the object.
    EXPECT_EQ(call("method_get_self", {onInstance}).real, 100007.0);
    EXPECT_EQ(RValue_Kind(call("method_get_self", {call("method", {RValue_MakeReal(-16), approachId})})),
              uint32_t(KIND_UNDEFINED));
    // A positive id must belong to an instance in the world; otherwise the bind raises instead of
    // leaving the method unbound.
    EXPECT_EQ(call_error("method", {RValue_MakeReal(12345), approachId}), "Unable to find instance for id 12345");
    // The script at position 1 yields no method at all: the answer is undefined and no error is
    // raised.
    EXPECT_EQ(RValue_Kind(call("method", {RValue_MakeUndefined(), RValue_MakeReal(runtime::kScriptIdBase + 1)})),
              uint32_t(KIND_UNDEFINED));
}

}  // namespace
