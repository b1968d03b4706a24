/*
 * Checks how a runtime value of one kind is read as another, in two families of functions. The
 * RValue_To* conversions and RValue_Hash are called directly on values, and their results, error
 * texts and fallbacks are compared. The Arg_As* accessors read an argument array; where an error
 * text is expected they run inside a registered builtin, because the text names that builtin and
 * the argument's position. The two families differ on purpose-built inputs such as 4294967297.0
 * and "12abc", so a change to one must not be copied blindly to the other. Errors are caught with
 * error_of, or silenced with VMErrorSuppressGuard to see the fallback values.
 */
#include "runtime/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/builtin_table.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"
#include "value_helpers.h"

namespace {

using test_values::ArrayValue;
using test_values::error_of;
using test_values::Str;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Overwrites just the kind of an undefined value, for kinds that have no maker used here. The
// payload means nothing, so it suits tests that look at the kind alone.
RValue KindValue(uint32_t kind)
{
    RValue v = RValue_MakeUndefined();
    v.kind = kind;
    return v;
}

TEST(Conversions, ToBoolToInt32ToInt64ToRealOfNumbers)
{
    struct Case {
        RValue v;
        bool b;
        int32_t i32;
        int64_t i64;
    };
    // A real is true above 0.5, so 0.5 itself and negatives are false. Reals are cut toward zero,
    // -2.9 to -2, and one that does not fit gives the minimum of the target type. An int64 read as
    // int32 keeps its low 32 bits instead: 0x1FFFFFFFF becomes 0xFFFFFFFF, which is -1.
    const Case cases[] = {
        {RValue_MakeReal(0.6), true, 0, 0},
        {RValue_MakeReal(0.5), false, 0, 0},
        {RValue_MakeReal(-2.9), false, -2, -2},
        {RValue_MakeReal(kNaN), false, INT32_MIN, INT64_MIN},
        {RValue_MakeReal(4294967297.0), true, INT32_MIN, 4294967297LL},  // out of int32 range
        {RValue_MakeReal(1e30), true, INT32_MIN, INT64_MIN},
        {RValue_MakeBool(true), true, 1, 1},
        {RValue_MakeInt32(-7), false, -7, -7},
        {RValue_MakeInt64(0x1FFFFFFFFLL), true, -1, 0x1FFFFFFFFLL},
        {RValue_MakePtr(nullptr), false, 0, 0},
    };
    // RValue_ToReal is left out of the loop because the pointer row would raise an error there.
    for (const Case& c : cases) {
        // The printed number helps for the real rows; for other kinds the kind name is the part to
        // read.
        EXPECT_EQ(RValue_ToBool(&c.v), c.b) << RValue_KindName(&c.v) << " " << c.v.real;
        EXPECT_EQ(RValue_ToInt32(&c.v), c.i32) << RValue_KindName(&c.v) << " " << c.v.real;
        EXPECT_EQ(RValue_ToInt64(&c.v), c.i64) << RValue_KindName(&c.v) << " " << c.v.real;
    }
    // Undefined is quietly false as a bool, while the integer and real conversions raise an error
    // for it.
    const RValue undefined = RValue_MakeUndefined();
    EXPECT_FALSE(RValue_ToBool(&undefined));
    const RValue i64 = RValue_MakeInt64(-3);
    EXPECT_EQ(RValue_ToReal(&i64), -3.0);
    int marker = 0;
    const RValue ptr = RValue_MakePtr(&marker);
    EXPECT_EQ(RValue_ToInt64(&ptr), reinterpret_cast<intptr_t>(&marker));
}

TEST(Conversions, StringsAreParsed)
{
    // The words true and false are matched without regard to case. Other texts go by their leading
    // number under the same 0.5 threshold, so "2abc" is true through its 2 and a leading blank is
    // skipped.
    const struct {
        const char* text;
        bool b;
    } bools[] = {{"true", true}, {"FALSE", false}, {"0.7", true}, {"2abc", true}, {" 1", true}};
    for (const auto& c : bools) {
        Str s(c.text);
        EXPECT_EQ(RValue_ToBool(&s.v), c.b) << c.text;
    }
    Str number("12abc");
    EXPECT_EQ(RValue_ToInt32(&number.v), 12);
    EXPECT_EQ(RValue_ToInt64(&number.v), 12);
    EXPECT_EQ(RValue_ToReal(&number.v), 12.0);
    // A text too large for int32 stops at INT32_MAX, unlike a real out of range, which gives
    // INT32_MIN.
    Str big("99999999999");
    EXPECT_EQ(RValue_ToInt32(&big.v), INT32_MAX);
    EXPECT_EQ(RValue_ToInt64(&big.v), 99999999999LL);

    // A record without text reads as nothing, without an error.
    Str none(nullptr);
    EXPECT_FALSE(RValue_ToBool(&none.v));
    EXPECT_EQ(RValue_ToInt32(&none.v), 0);
    EXPECT_EQ(RValue_ToInt64(&none.v), 0);
    EXPECT_EQ(RValue_ToReal(&none.v), 0.0);
    EXPECT_EQ(RValue_ToPointer(&none.v), nullptr);
}

TEST(Conversions, ErrorTextsAndFallbacks)
{
    // `arr` refers to this array up to the last checks, so it is freed at the very end.
    RefDynamicArrayOfRValue* array = Array_New();
    const RValue arr = ArrayValue(array);
    const RValue undefined = RValue_MakeUndefined();
    const RValue unset = RValue_MakeUnset();
    // Stands for a kind the conversions do not handle; their message then ends in the kind's
    // number, not a name.
    const RValue vec3 = KindValue(KIND_VEC3);
    int marker = 0;
    const RValue ptr = RValue_MakePtr(&marker);
    Str yes("yes");
    Str abc("abc");
    // The lambdas capture the values above by reference, so those must outlive the loop. The texts
    // are compared exactly, including the differing prefixes: RValue_ToInt64 says "INT64" for an
    // array but "I64" for undefined and unset.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { RValue_ToBool(&yes.v); }, "unable to convert string \"yes\" to bool"},
        {[&] { RValue_ToBool(&arr); }, "bool argument is array"},
        {[&] { RValue_ToBool(&unset); }, "bool argument is unset"},
        {[&] { RValue_ToBool(&vec3); }, "bool argument incorrect type 4"},
        {[&] { RValue_ToInt32(&abc.v); }, "unable to convert string \"abc\" to integer"},
        {[&] { RValue_ToInt32(&undefined); }, "I32 argument is undefined"},
        {[&] { RValue_ToInt32(&arr); }, "I32 argument is array"},
        {[&] { RValue_ToInt32(&unset); }, "I32 argument is unset"},
        {[&] { RValue_ToInt32(&vec3); }, "I32 argument incorrect type 4"},
        {[&] { RValue_ToInt64(&abc.v); }, "unable to convert string \"abc\" to int64"},
        {[&] { RValue_ToInt64(&undefined); }, "I64 argument is undefined"},
        {[&] { RValue_ToInt64(&arr); }, "INT64 argument is array"},
        {[&] { RValue_ToInt64(&unset); }, "I64 argument is unset"},
        {[&] { RValue_ToReal(&abc.v); }, "unable to convert string \"abc\" to number"},
        {[&] { RValue_ToReal(&ptr); }, "REAL argument incorrect type ptr"},
        {[&] { RValue_ToReal(&undefined); }, "REAL argument incorrect type undefined"},
        {[&] { RValue_ToReal(&arr); }, "REAL argument incorrect type array"},
        {[&] { RValue_ToReal(&unset); }, "REAL argument is unset"},
        {[&] { RValue_ToPointer(&undefined); }, "PTR argument is undefined"},
        {[&] { RValue_ToPointer(&arr); }, "PTR argument is array"},
        {[&] { RValue_ToPointer(&unset); }, "PTR argument is unset"},
        {[&] { RValue_ToPointer(&vec3); }, "PTR argument incorrect type 4"},
        {[&] { RValue_Hash(&unset); }, "HASH argument is unset"},
    };
    // Runs before the guard below is made, since a suppressed error would not reach error_of.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.message);

    // Suppressed: the fallback comes back and execution goes on.
    VMErrorSuppressGuard guard;
    // The fallbacks are false, 0, 0.0 and null, so after a suppressed error the result looks like
    // that of an ordinary zero.
    EXPECT_FALSE(RValue_ToBool(&yes.v));
    EXPECT_EQ(RValue_ToInt32(&abc.v), 0);
    EXPECT_EQ(RValue_ToInt64(&arr), 0);
    EXPECT_EQ(RValue_ToReal(&unset), 0.0);
    EXPECT_EQ(RValue_ToPointer(&undefined), nullptr);
    Array_Free(array);
}

TEST(Conversions, PointersKeepSixtyFourBits)
{
    // Texts are read as hexadecimal here, in either letter case, with an optional leading blank
    // and 0x. "zz" has no hex digit and gives null without an error, whereas "abc" raises one in
    // the integer conversions.
    Str hex("1A2b");
    Str prefixed(" 0xFF");
    Str junk("zz");
    EXPECT_EQ(RValue_ToPointer(&hex.v), reinterpret_cast<void*>(0x1A2B));
    EXPECT_EQ(RValue_ToPointer(&prefixed.v), reinterpret_cast<void*>(0xFF));
    EXPECT_EQ(RValue_ToPointer(&junk.v), nullptr);
    // Needs more than 32 bits, so a conversion that went through int32 would lose the 0x1234 at
    // the top.
    const RValue wide = RValue_MakeInt64(0x123456789ABLL);
    EXPECT_EQ(RValue_ToPointer(&wide), reinterpret_cast<void*>(0x123456789ABLL));
    const RValue real = RValue_MakeReal(3.9);
    EXPECT_EQ(RValue_ToPointer(&real), reinterpret_cast<void*>(3));
}

TEST(Conversions, Hash)
{
    Str digits("123456789");
    EXPECT_EQ(static_cast<uint32_t>(RValue_Hash(&digits.v)), 0x340BC6D9u);
    // Built by hand to have no string record at all, which is a different case from Str(nullptr),
    // a record whose text is missing.
    RValue nullRecord;
    nullRecord.str = nullptr;
    nullRecord.flags = 0;
    nullRecord.kind = KIND_STRING;
    EXPECT_EQ(RValue_Hash(&nullRecord), 0);
    const RValue undefined = RValue_MakeUndefined();
    EXPECT_EQ(RValue_Hash(&undefined), 1);
    const RValue real = RValue_MakeReal(-7.9);
    // Numbers hash to their integer value: -7.9 is cut to -7, and the int64 below keeps its low 32
    // bits, so 0x100000005 gives 5. Distinct numbers can therefore share a hash.
    EXPECT_EQ(RValue_Hash(&real), -7);
    const RValue i64 = RValue_MakeInt64(0x100000005LL);
    EXPECT_EQ(RValue_Hash(&i64), 5);
    const RValue nullArray = ArrayValue(nullptr);
    EXPECT_EQ(RValue_Hash(&nullArray), 0);
    VMErrorSuppressGuard guard;
    RValue unset = RValue_MakeUnset();
    // Gives the payload a recognisable value, to show that under suppression the hash of an unset
    // value is its raw payload and not a fixed 0.
    unset.i64 = 42;
    EXPECT_EQ(RValue_Hash(&unset), 42);
}

// ---- argument accessors, called from inside a registered builtin ----

class ArgumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::reset_state();
        // Must be the first registration after the reset, because Call runs the builtin by index
        // 0.
        ASSERT_TRUE(Builtin_Register("draw_thing", &ArgumentTest::Routine, -1, false));
    }
    void TearDown() override { runtime::reset_state(); }

    // Runs `body` as the builtin "draw_thing" with `first` as argument 1 and `second` as 2.
    static void Call(const RValue& first, const RValue& second, std::function<void(RValue* args)> body)
    {
        // Stored in a static member because a builtin is a plain function and can capture nothing.
        // It has to be set before the call below.
        body_ = std::move(body);
        RValue a = first;
        RValue b = second;
        // The caller passes pointers to separate values, while Routine receives them as one array,
        // which is what lets a body index its arguments with a[1].
        RValue* args[] = {&a, &b};
        RValue result = RValue_MakeUndefined();
        Builtin_CallByIndex(nullptr, nullptr, result, 2, 0, args);
    }

    // Fails the second argument on purpose: accessors count from 0 and messages from 1, so index 1
    // must be reported as "argument 2".
    static std::string ErrorOfSecond(const RValue& second, const std::function<void(RValue*)>& body)
    {
        return error_of([&] { Call(RValue_MakeUndefined(), second, body); });
    }

private:
    static void Routine(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { body_(args); }
    static std::function<void(RValue*)> body_;
};

std::function<void(RValue*)> ArgumentTest::body_;

TEST_F(ArgumentTest, ErrorsNameTheBuiltinTheArgumentAndItsKind)
{
    RefDynamicArrayOfRValue* array = Array_New();
    const RValue arr = ArrayValue(array);
    Str text("x");
    int marker = 0;
    const RValue ptr = RValue_MakePtr(&marker);
    // Three of the texts, for int64, pointer and number-or-pointer, end without a code in
    // parentheses. An unset value is called "unknown" here, though the direct conversions say
    // "unset".
    const struct {
        RValue value;
        std::function<void(RValue*)> body;
        const char* message;
    } cases[] = {
        {text.v, [](RValue* a) { Arg_AsBool(a, 1); }, "draw_thing argument 2 incorrect type (string) expecting a Boolean (QXGB)"},
        {ptr, [](RValue* a) { Arg_AsFloat(a, 1); }, "draw_thing argument 2 incorrect type (ptr) expecting a Number (QXGF)"},
        {arr, [](RValue* a) { Arg_AsInt32(a, 1); }, "draw_thing argument 2 incorrect type (array) expecting a Number (QXGI32)"},
        {RValue_MakeUndefined(), [](RValue* a) { Arg_AsInt64(a, 1); }, "draw_thing argument 2 incorrect type (undefined) expecting a Number"},
        {text.v, [](RValue* a) { Arg_AsReal(a, 1); }, "draw_thing argument 2 incorrect type (string) expecting a Number (QXGR)"},
        {RValue_MakeUnset(), [](RValue* a) { Arg_AsUInt32(a, 1); }, "draw_thing argument 2 incorrect type (unknown) expecting a Number (QXGU32)"},
        {ptr, [](RValue* a) { Arg_AsString(a, 1); }, "draw_thing argument 2 incorrect type (ptr) expecting a String (QXGS)"},
        {RValue_MakeReal(1), [](RValue* a) { Arg_AsPointer(a, 1); }, "draw_thing argument 2 incorrect type (number) expecting a Pointer"},
        {RValue_MakeBool(true), [](RValue* a) { Arg_AsNumberOrPointer(a, 1); }, "draw_thing argument 2 incorrect type (bool) expecting a Number or Pointer"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOfSecond(c.value, c.body), c.message);

    // Suppressed errors give the fallbacks.
    Call(RValue_MakeUndefined(), arr, [](RValue* a) {
        // Made inside the body, so suppression covers these accessor calls and ends with them.
        VMErrorSuppressGuard guard;
        EXPECT_FALSE(Arg_AsBool(a, 1));
        EXPECT_EQ(Arg_AsInt32(a, 1), 0);
        EXPECT_EQ(Arg_AsReal(a, 1), 0.0);
        EXPECT_STREQ(Arg_AsString(a, 1), "");
        EXPECT_EQ(Arg_AsPointer(a, 1), nullptr);
        // The fallback is -1 here, unlike the null of Arg_AsPointer, so a caller can tell it from
        // a null pointer or a 0.
        EXPECT_EQ(Arg_AsNumberOrPointer(a, 1), -1);
    });
    Array_Free(array);
}

TEST_F(ArgumentTest, NumbersFromEveryKind)
{
    Str twelve("12");
    Str minus("-12");
    Str blank(" 5");
    Str hex("0x100000000");
    Str trailing("12abc");
    // The values share the string records of the Str objects above, which must stay alive. These
    // accessors can also be called outside a builtin, as the next checks do.
    RValue texts[] = {twelve.v, minus.v, blank.v, hex.v, trailing.v};
    EXPECT_EQ(Arg_AsInt32(texts, 0), 12);
    EXPECT_EQ(Arg_AsFloat(texts, 1), -12.0f);
    // The text is 2 to the power 32, one more than 32 bits can hold, so it shows that the full
    // width is kept.
    EXPECT_EQ(Arg_AsInt64(texts, 3), 0x100000000LL);
    EXPECT_EQ(Arg_AsReal(texts, 0), 12.0);
    EXPECT_TRUE(std::isnan(Arg_AsReal(texts, 4)));  // the number conversion wants the whole text
    // Which texts count as numbers depends on the accessor: "-12" is refused as an int32 although
    // Arg_AsFloat just read it as -12.
    EXPECT_EQ(ErrorOfSecond(minus.v, [](RValue* a) { Arg_AsInt32(a, 1); }),
              "draw_thing argument 2 incorrect type (string) expecting a Number (QXGI32)");
    // A leading blank is refused, though the direct conversions skip it.
    EXPECT_EQ(ErrorOfSecond(blank.v, [](RValue* a) { Arg_AsReal(a, 1); }),
              "draw_thing argument 2 incorrect type (string) expecting a Number (QXGR)");

    RValue a[] = {RValue_MakeReal(4294967297.0), RValue_MakeReal(-1.0), RValue_MakeReal(3000000000.0),
                  RValue_MakeReal(kNaN), RValue_MakeBool(true), RValue_MakeInt64(0x700000009LL),
                  RValue_MakeReal(-2.7)};
    EXPECT_EQ(Arg_AsInt32(a, 0), 1);  // low 32 bits of the 64-bit truncation
    // The same value, 2 to the power 32 plus 1, read by the direct conversion: it reports out of
    // range where the accessor wraps to 1.
    const RValue wide = a[0];
    EXPECT_EQ(RValue_ToInt32(&wide), INT32_MIN);
    EXPECT_EQ(Arg_AsUInt32(a, 1), 0xFFFFFFFFu);
    // Above INT32_MAX but within uint32_t, so it must not pass through a signed 32-bit conversion
    // that clamps.
    EXPECT_EQ(Arg_AsUInt32(a, 2), 3000000000u);
    // Fits the same path: the 64-bit truncation of NaN is INT64_MIN, whose low 32 bits are 0.
    EXPECT_EQ(Arg_AsInt32(a, 3), 0);
    EXPECT_EQ(Arg_AsInt32(a, 4), 1);
    EXPECT_EQ(Arg_AsInt32(a, 5), 9);
    EXPECT_EQ(Arg_AsInt64(a, 6), -2);
    EXPECT_EQ(Arg_AsNumberOrPointer(a, 6), -2);
    EXPECT_EQ(Arg_AsFloat(a, 6), -2.7f);
}

TEST_F(ArgumentTest, BoolsAndPointers)
{
    int marker = 0;
    RValue a[] = {RValue_MakeUndefined(), RValue_MakeReal(0.5), RValue_MakeBool(false), RValue_MakeInt64(-1),
                  RValue_MakePtr(&marker)};
    // Changes the payload and leaves the kind as bool, to make a bool that is neither 0 nor 1.
    a[2].real = kNaN;
    EXPECT_FALSE(Arg_AsBool(a, 0));  // undefined: false without an error
    EXPECT_FALSE(Arg_AsBool(a, 1));
    EXPECT_TRUE(Arg_AsBool(a, 2));   // a NaN bool is true
    // Being nonzero is not enough; a negative integer is false, as a negative real is.
    EXPECT_FALSE(Arg_AsBool(a, 3));
    EXPECT_TRUE(Arg_AsBool(a, 4));
    EXPECT_EQ(Arg_AsPointer(a, 4), &marker);
}

TEST_F(ArgumentTest, StringsAndTheScratchPool)
{
    Str text("hello");
    Str none(nullptr);
    RValue a[] = {text.v, none.v, RValue_MakeReal(2.5), RValue_MakeInt64(-123456789012345LL), RValue_MakeBool(true)};
    // Compares the addresses, so a copy with equal characters would fail.
    EXPECT_EQ(Arg_AsString(a, 0), text.v.str->text);  // the value's own text, no copy
    EXPECT_STREQ(Arg_AsString(a, 1), "");
    // Reals are written with two decimals, while the int64 below is written as a whole number.
    EXPECT_STREQ(Arg_AsString(a, 2), "2.50");
    EXPECT_STREQ(Arg_AsString(a, 3), "-123456789012345");
    EXPECT_STREQ(Arg_AsString(a, 4), "1");

    // Texts taken during one builtin call stay valid together while the pool grows.
    Arg_ResetScratchText();
    RValue big[] = {RValue_MakeReal(1e300), RValue_MakeReal(-3.75)};
    const char* first = Arg_AsString(big, 1);
    std::vector<const char*> texts;
    // Each text has 301 digits, a point and two decimals, 304 characters. Two hundred of them need
    // over 60,000 bytes, which makes the pool grow while `first` is still in use.
    for (int i = 0; i < 200; ++i) texts.push_back(Arg_AsString(big, 0));
    EXPECT_STREQ(first, "-3.75");
    for (const char* t : texts) ASSERT_EQ(std::strlen(t), 304u);
    EXPECT_EQ(std::string(texts.front(), 4), "1000");
    // Ends the life of the texts taken so far, so `first` and `texts` must not be read after this.
    // The next check shows the pool can be used again.
    Arg_ResetScratchText();
    EXPECT_STREQ(Arg_AsString(big, 1), "-3.75");
    Arg_ResetScratchText();
}

}  // namespace
