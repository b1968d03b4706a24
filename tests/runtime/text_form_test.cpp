/*
 * Checks the text form of script values: scalars, strings, arrays and structs that bring their own
 * toString, together with the growing buffer the text is written into and the visited set that
 * finds cycles. An array being converted stands in that set until its conversion ends, and meeting
 * it again before then puts a warning in place of its text. Nested and later conversions share the
 * set, so two tests raise an error partway and check that nothing stale is left. Tests outside the
 * fixture free their arrays by hand; the last one leaves that to the fixture's teardown.
 */
#include "runtime/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory_manager.h"
#include "runtime/object_base.h"
#include "runtime/object_properties.h"
#include "runtime/ref_string.h"
#include "script_objects_fixture.h"
#include "value_helpers.h"

namespace {

using runtime::text_form;
using test_values::ArrayValue;

// printf's "%.2f" in the "C" locale of the test process: the reference for the two-decimal form.
std::string printf_fixed2(double x)
{
    // Room for the largest double: 309 digits, a sign, the point, two decimals and the terminator
    // make 314 bytes.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", x);
    return text;
}

TEST(TextForm, Scalars)
{
    const double inf = std::numeric_limits<double>::infinity();
    RValue nullKind = RValue_MakeUndefined();
    nullKind.kind = KIND_NULL;
    RValue nullObject = RValue_MakeUndefined();
    nullObject.kind = KIND_OBJECT;
    // Whole reals print without decimals while they fit a signed 64-bit integer: -2^63 does, 2^63
    // does not and gets ".00". -0.001 is not whole, so it rounds to "-0.00" and keeps its sign,
    // while -0.0 counts as whole and loses it.
    const struct {
        RValue v;
        const char* text;
    } cases[] = {
        {RValue_MakeReal(3.0), "3"},
        {RValue_MakeReal(3.25), "3.25"},
        {RValue_MakeReal(0.126), "0.13"},
        {RValue_MakeReal(-0.0), "0"},
        {RValue_MakeReal(2.5), "2.50"},
        {RValue_MakeReal(-0.001), "-0.00"},
        {RValue_MakeReal(std::nan("")), "NaN"},
        {RValue_MakeReal(inf), "inf"},
        {RValue_MakeReal(-inf), "-inf"},
        {RValue_MakeReal(-9223372036854775808.0), "-9223372036854775808"},
        {RValue_MakeReal(9223372036854775808.0), "9223372036854775808.00"},
        {RValue_MakeBool(true), "1"},
        {RValue_MakeBool(false), "0"},
        {RValue_MakeInt32(-2147483647 - 1), "-2147483648"},
        {RValue_MakeInt64(INT64_MIN), "-9223372036854775808"},
        {RValue_MakePtr(nullptr), "null"},
        {RValue_MakePtr(reinterpret_cast<void*>(0x19FF3C)), "000000000019FF3C"},
        {RValue_MakePtr(reinterpret_cast<void*>(0xDEADBEEFCAFEBABEull)), "DEADBEEFCAFEBABE"},
        {RValue_MakeUndefined(), "undefined"},
        {nullObject, "null"},
        {nullKind, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_form(c.v), c.text) << RValue_KindName(&c.v);
}

TEST(TextForm, TwoDecimalsAreExactForLargeValues)
{
    // 2.675 is stored slightly below its decimal value, so the exact result is 2.67, not 2.68;
    // rounding must work from the stored binary value.
    for (double x : {1e300, -1.5e200, 123456789012.345, 1e22 + 0.5, 0.005, 2.675, 1.7976931348623157e308}) {
        EXPECT_EQ(text_form(RValue_MakeReal(x)), printf_fixed2(x)) << x;
    }
}

TEST(TextForm, StringsAreQuotedOnlyInsideContainers)
{
    RValue s;
    RValue_InitString(&s, "a");
    EXPECT_EQ(text_form(s), "a");
    RValue none;
    RValue_InitString(&none, nullptr);
    EXPECT_EQ(text_form(none), "");

    // [ 1, "a", [ 2 ], null text ]
    RefDynamicArrayOfRValue* inner = Array_New();
    ASSERT_TRUE(Array_SetLength(inner, 1));
    *Array_GetElement(inner, 0) = RValue_MakeInt32(2);
    RefDynamicArrayOfRValue* outer = Array_New();
    ASSERT_TRUE(Array_SetLength(outer, 4));
    *Array_GetElement(outer, 0) = RValue_MakeReal(1);
    RValue_Copy(Array_GetElement(outer, 1), &s);
    const RValue innerValue = ArrayValue(inner);
    RValue_Copy(Array_GetElement(outer, 2), &innerValue);
    // A string without text adds nothing inside an array, not even quotes, but its separator
    // stays; hence the "," before the closing " ]".
    RValue_Copy(Array_GetElement(outer, 3), &none);
    EXPECT_EQ(text_form(ArrayValue(outer)), "[ 1,\"a\",[ 2 ], ]");
    ASSERT_TRUE(Array_SetLength(outer, 3));
    EXPECT_EQ(text_form(ArrayValue(outer)), "[ 1,\"a\",[ 2 ] ]");

    RefDynamicArrayOfRValue* empty = Array_New();
    // The opening "[ " and the closing " ]" are both written with nothing between them, which
    // gives two blanks.
    EXPECT_EQ(text_form(ArrayValue(empty)), "[  ]");
    Array_Free(empty);
    Array_Free(outer);
    Array_Free(inner);
    RValue_Release(&s);
    RValue_Release(&none);
}

TEST(TextForm, CyclesAreCutAndSharedArraysAreNot)
{
    RefDynamicArrayOfRValue* self = Array_New();
    ASSERT_TRUE(Array_SetLength(self, 1));
    *Array_GetElement(self, 0) = ArrayValue(self);
    // The only element is the array itself, already in the visited set, so the warning stands in
    // its place, quoted like a string in a container.
    EXPECT_EQ(text_form(ArrayValue(self)), "[ \"Warning: recursive array found\" ]");

    // The same array twice side by side is not a cycle.
    RefDynamicArrayOfRValue* leaf = Array_New();
    ASSERT_TRUE(Array_SetLength(leaf, 1));
    *Array_GetElement(leaf, 0) = RValue_MakeInt32(1);
    RefDynamicArrayOfRValue* pair = Array_New();
    ASSERT_TRUE(Array_SetLength(pair, 2));
    *Array_GetElement(pair, 0) = ArrayValue(leaf);
    *Array_GetElement(pair, 1) = ArrayValue(leaf);
    // `leaf` leaves the visited set when its first conversion ends, so the second element is
    // converted in full.
    EXPECT_EQ(text_form(ArrayValue(pair)), "[ [ 1 ],[ 1 ] ]");

    // A null array gives the same warning although there is no cycle.
    EXPECT_EQ(text_form(ArrayValue(nullptr)), "\"Warning: recursive array found\"");

    // The references written raw above are dropped before freeing.
    *Array_GetElement(self, 0) = RValue_MakeUndefined();
    *Array_GetElement(pair, 0) = RValue_MakeUndefined();
    *Array_GetElement(pair, 1) = RValue_MakeUndefined();
    Array_Free(self);
    Array_Free(pair);
    Array_Free(leaf);
}

TEST(TextForm, ArraysNestedFarBeyondTheMachineStackKeepTheirForm)
{
    // a = [a] a hundred thousand times, starting from an empty array.
    constexpr int kDepth = 100000;
    // Each level is kept, innermost first, because the cleanup frees the arrays one by one.
    std::vector<RefDynamicArrayOfRValue*> chain{Array_New()};
    for (int i = 0; i < kDepth; ++i) {
        RefDynamicArrayOfRValue* outer = Array_New();
        ASSERT_TRUE(Array_SetLength(outer, 1));
        *Array_GetElement(outer, 0) = ArrayValue(chain.back());
        chain.push_back(outer);
    }
    // With a depth of 2 this would be "[ [ [  ] ] ]".
    std::string expected;
    for (int i = 0; i < kDepth; ++i) expected += "[ ";
    expected += "[  ]";
    for (int i = 0; i < kDepth; ++i) expected += " ]";
    EXPECT_EQ(text_form(ArrayValue(chain.back())), expected);

    for (RefDynamicArrayOfRValue* array : chain) {
        // The inner array has already been freed at this point, so the raw reference to it is
        // overwritten, not released, before the outer one goes. The first array is empty and has
        // no element 0 to clear.
        if (Array_GetLength(array) > 0) *Array_GetElement(array, 0) = RValue_MakeUndefined();
        Array_Free(array);
    }
}

TEST(TextForm, UnsetRaisesAndTheNextConversionStartsClean)
{
    RefDynamicArrayOfRValue* array = Array_New();
    ASSERT_TRUE(Array_SetLength(array, 2));
    *Array_GetElement(array, 0) = RValue_MakeInt32(5);
    *Array_GetElement(array, 1) = RValue_MakeUnset();
    try {
        text_form(ArrayValue(array));
        FAIL() << "expected an error";
    } catch (const QXVNLException& e) {
        EXPECT_EQ(e.Message(), "STRING argument is unset");
    }
    {
        // With errors suppressed the unset element adds nothing, its separator stays, and the
        // conversion runs to its end.
        VMErrorSuppressGuard guard;
        EXPECT_EQ(text_form(ArrayValue(array)), "[ 5, ]");
    }
    // The array left in the visited set by the raise is forgotten: no false cycle.
    *Array_GetElement(array, 1) = RValue_MakeInt32(6);
    EXPECT_EQ(text_form(ArrayValue(array)), "[ 5,6 ]");
    Array_Free(array);
}

TEST(TextForm, ObjectsWithoutToStringAppendNothing)
{
    // A bare struct: no "toString" of its own and no prototype.
    RValue object = RValue_MakeUndefined();
    object.kind = KIND_OBJECT;
    object.obj = Struct_Alloc(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    EXPECT_EQ(text_form(object), "");
    GC_FreeObject(object.obj, false);
}

TEST(TextForm, AppendGrowsToTwiceTheCapacityOrWhatIsNeeded)
{
    char* start = static_cast<char*>(QX_ALLOC(16, true));
    char* cursor = start;
    int32_t capacity = 16;
    // The need is the text so far, the piece and a terminator: 10 + 1 = 11 fits in 16, so nothing
    // grows. `start` and `cursor` go by address because growth may move the block.
    Text_Append(&cursor, &start, &capacity, "0123456789", 10);
    EXPECT_EQ(capacity, 16);
    Text_Append(&cursor, &start, &capacity, "abcdef", 6);  // 17 bytes needed
    EXPECT_EQ(capacity, 32);
    const std::string long_piece(100, 'x');
    // 16 + 100 + 1 = 117 is more than twice 32, so exactly the need is taken.
    Text_Append(&cursor, &start, &capacity, long_piece.data(), long_piece.size());
    EXPECT_EQ(capacity, 117);
    EXPECT_EQ(std::string(start), "0123456789abcdef" + long_piece);
    EXPECT_EQ(cursor - start, 116);
    QX_FREE(start);

    // A text may start empty.
    start = cursor = nullptr;
    capacity = 0;
    const RValue number = RValue_MakeInt32(42);
    RValue_AppendText(&cursor, &start, &capacity, &number);
    EXPECT_STREQ(start, "42");
    QX_FREE(start);
}

TEST(VisitedSet, KeepsAddressesSortedAndChecksRemovals)
{
    int cells[4];
    VisitedSet_Clear();
    // The result is the position taken. `&cells[0]` sorts below `&cells[2]` and pushes it to
    // position 1, which leaves 2 for `&cells[3]`.
    EXPECT_EQ(VisitedSet_Insert(&cells[2]), 0);
    EXPECT_EQ(VisitedSet_Insert(&cells[0]), 0);
    EXPECT_EQ(VisitedSet_Insert(&cells[3]), 2);
    // These addresses lie above `&cells[3]`, so positions 0 to 2 stay as they are for the removals
    // below.
    for (int i = 0; i < 20; ++i) VisitedSet_Insert(reinterpret_cast<char*>(&cells[3]) + 100 + i);  // growth
    EXPECT_TRUE(VisitedSet_Contains(&cells[2]));
    EXPECT_FALSE(VisitedSet_Contains(&cells[1]));

    testing::internal::CaptureStdout();
    // When position and address disagree, the message is printed and nothing is removed.
    VisitedSet_RemoveAt(0, &cells[2]);  // position 0 holds cells[0]
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "This should not happen\n");
    EXPECT_TRUE(VisitedSet_Contains(&cells[2]));
    VisitedSet_RemoveAt(1, &cells[2]);
    EXPECT_FALSE(VisitedSet_Contains(&cells[2]));
    EXPECT_TRUE(VisitedSet_Contains(&cells[0]));
    VisitedSet_Clear();
    EXPECT_FALSE(VisitedSet_Contains(&cells[0]));
}

// A toString that catches what a conversion inside it raised: the values that conversion was
// writing leave the visited set, so the rest of the outer text form sees no false cycle.
class CaughtConversionTest : public test_objects::ScriptObjectsTest {
protected:
    // Static because a builtin routine is a plain function with no link to the test object.
    static inline int failuresLeft = 0;
    static inline RValue inner = {};

    // Raises while failures are left, else gives "b".
    static void failing_to_string(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
    {
        if (failuresLeft > 0) {
            --failuresLeft;
            VM_ThrowError("toString failed");
        }
        RValue_InitString(&result, "b");
    }
    // Converts `inner` and drops its error, then gives "a".
    static void catching_to_string(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
    {
        try {
            // Runs in the middle of the outer conversion, with the outer array still in the
            // visited set; only what this inner call added may leave it.
            text_form(inner);
        } catch (const QXVNLException&) {
        }
        RValue_InitString(&result, "a");
    }
    static RValue object_with(BuiltinRoutine toString)
    {
        RValue holder = RValue_MakeUndefined();
        Struct_NewObject(&holder);
        Struct_AddObject(holder.obj, "toString", Function_CreateNative(toString, 0, false), JS_MEMBER_HIDDEN);
        return holder;
    }
};

TEST_F(CaughtConversionTest, ValuesOfACaughtInnerConversionAreNotSeenAsCycles)
{
    const RValue b = object_with(failing_to_string);
    const RValue a = object_with(catching_to_string);
    // Inner conversions of a struct alone, and of an array around it (its path is published
    // because the struct's toString may convert values).
    RValue wrapped = array_of({1});
    *Array_GetElement(wrapped.arr, 0) = b;
    for (const RValue& thrower : {b, wrapped}) {
        inner = thrower;
        RValue outer = array_of({0, 0, 0});
        *Array_GetElement(outer.arr, 0) = a;
        *Array_GetElement(outer.arr, 1) = thrower;
        *Array_GetElement(outer.arr, 2) = a;
        // The first `a` uses up the one failure, and its toString catches it. `thrower` itself
        // must then convert normally, giving "b" or "[ b ]", and the second `a` finds nothing left
        // to catch. Text from a toString is not quoted inside an array.
        failuresLeft = 1;
        const std::string expected = RValue_Kind(thrower) == KIND_ARRAY ? "[ a,[ b ],a ]" : "[ a,b,a ]";
        EXPECT_EQ(text_form(outer), expected);
    }
    // `inner` outlives the test, while the objects it refers to are freed at teardown.
    inner = RValue_MakeUndefined();
}

}  // namespace
