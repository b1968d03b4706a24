/*
 * Pins down what RValue_Compare returns for pairs of numbers, strings, arrays, pointers, undefined
 * and unset values. The results are -1, 0, 1 or RVALUE_NOT_COMPARABLE, and 1 also stands for pairs
 * with no order, so swapping the operands does not always flip the sign. Most checks go through a
 * helper that fixes the tolerance and leaves strict off. Where an error is expected, error_of
 * turns it into its message text for comparison.
 */
#include "runtime/compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "value_helpers.h"

namespace {

using test_values::ArrayValue;
using test_values::error_of;
using test_values::Str;

const double kInf = std::numeric_limits<double>::infinity();

// Taking const references lets the checks pass temporaries, whose addresses stay valid until the
// call returns.
int32_t Compare(const RValue& a, const RValue& b, bool strict = false)
{
    return RValue_Compare(&a, &b, MathEpsilon, strict);
}

TEST(Compare, NumbersWithinTheTolerance)
{
    EXPECT_EQ(MathEpsilon, 0.00001);
    // NaN gives 1 on either side and even against itself, so a result of 1 does not prove that the
    // first operand is greater.
    const RValue nan = RValue_MakeReal(std::nan(""));
    // 1 and 1.00002 differ by twice the tolerance and are ordered, while 1.000001 still equals
    // true. Equal infinities need care because their difference is NaN, not 0. 2^53 + 1 has no
    // exact double and rounds to 2^53, which makes that row equal. 2^40 against 7 would come out
    // as less if the wide value were cut to 32 bits.
    const struct {
        RValue a;
        RValue b;
        int32_t result;
    } cases[] = {
        {RValue_MakeReal(0.1 + 0.2), RValue_MakeReal(0.3), 0},
        {RValue_MakeReal(1), RValue_MakeReal(1.00002), -1},
        {RValue_MakeReal(1.00002), RValue_MakeReal(1), 1},
        {RValue_MakeReal(1.000001), RValue_MakeBool(true), 0},
        {RValue_MakeReal(kInf), RValue_MakeReal(kInf), 0},
        {RValue_MakeReal(-kInf), RValue_MakeReal(-kInf), 0},
        {RValue_MakeReal(kInf), RValue_MakeReal(-kInf), 1},
        {RValue_MakeReal(-kInf), RValue_MakeReal(kInf), -1},
        {nan, RValue_MakeReal(1), 1},
        {RValue_MakeReal(1), nan, 1},
        {nan, nan, 1},
        {nan, RValue_MakeBool(false), 1},
        {nan, RValue_MakeInt32(3), 1},
        {RValue_MakeInt32(3), nan, 1},
        {nan, RValue_MakeInt64(3), 1},
        {RValue_MakeInt64(3), nan, 1},
        // real against int32 in single precision: 16777217 rounds to 16777216.
        {RValue_MakeInt32(16777217), RValue_MakeReal(16777216.0), 0},
        {RValue_MakeReal(2.5), RValue_MakeInt32(3), -1},
        {RValue_MakeInt64((1LL << 53) + 1), RValue_MakeReal(9007199254740992.0), 0},
        {RValue_MakeReal(-4.0), RValue_MakeInt64(-5), 1},
        // Integers and bools compare exactly.
        {RValue_MakeInt32(-2147483647 - 1), RValue_MakeInt32(1), -1},
        {RValue_MakeInt32(5), RValue_MakeInt64(5), 0},
        {RValue_MakeInt64(1LL << 40), RValue_MakeInt32(7), 1},
        {RValue_MakeBool(true), RValue_MakeInt32(1), 0},
        {RValue_MakeInt64(2), RValue_MakeBool(true), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compare(c.a, c.b), c.result) << RValue_KindName(&c.a) << " " << RValue_KindName(&c.b);
    }
    // This is the pair 1 and 1.00002 that gave -1 in the loop; their gap of 0.00002 lies inside
    // 0.001.
    EXPECT_EQ(RValue_Compare(&cases[1].a, &cases[1].b, 0.001, false), 0);  // the caller's tolerance
}

TEST(Compare, StringsAgainstNumbersAreParsedAndExact)
{
    Str ten("10");
    Str abc("abc");
    Str truth("TRUE");
    Str nanText("nan");
    Str infText("inf");
    // The gap of 0.000001 is within MathEpsilon, yet the result is -1: the tolerance that applies
    // between two numbers is not used once one side is text.
    EXPECT_EQ(Compare(ten.v, RValue_MakeReal(10.000001)), -1);
    EXPECT_EQ(Compare(RValue_MakeReal(10.000001), ten.v), 1);
    EXPECT_EQ(Compare(ten.v, RValue_MakeReal(10)), 0);
    EXPECT_EQ(Compare(ten.v, RValue_MakeInt32(10)), 0);
    EXPECT_EQ(Compare(RValue_MakeInt64(11), ten.v), 1);
    EXPECT_EQ(Compare(truth.v, RValue_MakeBool(true)), 0);
    EXPECT_EQ(Compare(RValue_MakeBool(false), ten.v), -1);
    EXPECT_EQ(Compare(nanText.v, RValue_MakeReal(1)), 1);
    EXPECT_EQ(Compare(RValue_MakeReal(1), nanText.v), 1);
    EXPECT_EQ(Compare(infText.v, RValue_MakeReal(kInf)), 0);

    // Unparsable text gives 1 in either order, and raises only under strict.
    EXPECT_EQ(Compare(abc.v, RValue_MakeReal(5)), 1);
    EXPECT_EQ(Compare(RValue_MakeReal(5), abc.v), 1);
    EXPECT_EQ(Compare(abc.v, RValue_MakeInt32(5)), 1);
    // The message names the type the text was to become, which follows the kind of the other
    // operand, whichever side the text is on.
    EXPECT_EQ(error_of([&] { Compare(abc.v, RValue_MakeReal(5), true); }), "unable to convert string \"abc\" to float");
    EXPECT_EQ(error_of([&] { Compare(RValue_MakeInt64(5), abc.v, true); }), "unable to convert string \"abc\" to int64");
    EXPECT_EQ(error_of([&] { Compare(abc.v, RValue_MakeBool(true), true); }), "unable to convert string \"abc\" to bool");
}

TEST(Compare, StringsByteByByte)
{
    Str apple("apple");
    Str banana("banana");
    Str ab("ab");
    Str abc("abc");
    Str high("\xC3\xA9");
    Str empty("");
    Str none(nullptr);
    Str x("x");
    EXPECT_EQ(Compare(apple.v, banana.v), -1);
    EXPECT_EQ(Compare(banana.v, apple.v), 1);
    // A string that is a prefix of the other sorts first.
    EXPECT_EQ(Compare(ab.v, abc.v), -1);
    EXPECT_EQ(Compare(abc.v, abc.v), 0);
    // The first byte 0xC3 is 195, above 'x' at 120; read as a signed char it would be -61 and the
    // result would turn to -1.
    EXPECT_EQ(Compare(high.v, x.v), 1);  // unsigned bytes
    EXPECT_EQ(Compare(empty.v, none.v), 0);
    EXPECT_EQ(Compare(none.v, none.v), 0);
    // A string made from a null pointer equals an empty one but has no order against other text,
    // so both directions give 1.
    EXPECT_EQ(Compare(none.v, x.v), 1);
    EXPECT_EQ(Compare(x.v, none.v), 1);
}

TEST(Compare, IdentityUndefinedAndMismatchedKinds)
{
    RefDynamicArrayOfRValue* one = Array_New();
    RefDynamicArrayOfRValue* two = Array_New();
    ASSERT_TRUE(Array_SetLength(one, 1));
    ASSERT_TRUE(Array_SetLength(two, 1));
    const RValue a1 = ArrayValue(one);
    const RValue a2 = ArrayValue(two);
    const RValue nullArray = ArrayValue(nullptr);
    const RValue undefined = RValue_MakeUndefined();
    // Both pointers lead into one array, so the language guarantees that the address of cells[0]
    // is below that of cells[1].
    int cells[2];
    const RValue low = RValue_MakePtr(&cells[0]);
    const RValue high = RValue_MakePtr(&cells[1]);
    RValue object = RValue_MakeUndefined();
    object.kind = KIND_OBJECT;
    object.ptr = &cells[0];
    Str s("s");

    EXPECT_EQ(Compare(a1, a1), 0);
    // Arrays match by identity: these two have the same length, yet each gives 1 against the
    // other.
    EXPECT_EQ(Compare(a1, a2), 1);
    EXPECT_EQ(Compare(a2, a1), 1);
    // Identity does not extend to a null array, which is unequal even to itself.
    EXPECT_EQ(Compare(nullArray, nullArray), 1);
    EXPECT_EQ(Compare(low, low), 0);
    EXPECT_EQ(Compare(low, high), 1);  // the opposite of the numeric sense
    EXPECT_EQ(Compare(high, low), -1);

    // Undefined has a result of its own against numbers and objects, but it equals another
    // undefined or a null array, and gives 1 against a live array.
    EXPECT_EQ(Compare(undefined, RValue_MakeReal(0)), RVALUE_NOT_COMPARABLE);
    EXPECT_EQ(Compare(RValue_MakeInt32(0), undefined), RVALUE_NOT_COMPARABLE);
    EXPECT_EQ(Compare(undefined, object), RVALUE_NOT_COMPARABLE);
    EXPECT_EQ(Compare(undefined, undefined), 0);
    EXPECT_EQ(Compare(undefined, nullArray), 0);
    EXPECT_EQ(Compare(a1, undefined), 1);
    EXPECT_EQ(Compare(undefined, a1), 1);

    EXPECT_EQ(Compare(a1, RValue_MakeReal(1)), 1);
    EXPECT_EQ(Compare(RValue_MakeReal(1), a1), 1);
    EXPECT_EQ(error_of([&] { Compare(object, a1, true); }), "Illegal array use");

    // Everything else: 1, or -1 when the first operand is a real.
    EXPECT_EQ(Compare(s.v, low), 1);
    EXPECT_EQ(Compare(s.v, undefined), 1);
    // Only the order of the operands differs from the next check; a real in first place turns the
    // 1 into -1.
    EXPECT_EQ(Compare(RValue_MakeReal(1), low), -1);
    EXPECT_EQ(Compare(low, RValue_MakeReal(1)), 1);
    // a1 and a2 refer to these arrays, so no comparison may use them from here on.
    Array_Free(one);
    Array_Free(two);
}

TEST(Compare, UnsetRaises)
{
    // Unlike unparsable text, an unset operand raises on either side even with strict off.
    const RValue unset = RValue_MakeUnset();
    EXPECT_EQ(error_of([&] { Compare(unset, RValue_MakeReal(0)); }), "Cannot compare unset variables");
    EXPECT_EQ(error_of([&] { Compare(RValue_MakeBool(true), unset); }), "Cannot compare unset variables");
    EXPECT_EQ(error_of([&] { Compare(unset, unset); }), "Cannot compare unset variables");
    Str s("s");
    EXPECT_EQ(Compare(unset, s.v), 1);  // unset against a string is not an error
    // Suppression lasts to the end of the scope, so the checks that expect an error must come
    // before it.
    VMErrorSuppressGuard guard;
    // With the error suppressed the call returns 0, so 5 appears equal to unset; this 0 says
    // nothing about the values.
    EXPECT_EQ(Compare(RValue_MakeReal(5), unset), 0);
}

}  // namespace
