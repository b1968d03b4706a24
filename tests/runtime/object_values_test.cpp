/*
 * Checks how runtime values convert to numbers, 32-bit integers, strings and booleans, and how
 * they compare under script rules. The tests build RValue operands by hand, pass them to the JS_
 * functions and inspect the kind and payload written to the out value, often with the returned
 * status. Failure takes two forms: a JS_STATUS_FAILED result, or a script error that ErrorOf
 * catches and turns into its message. Str hands its string to the caller for release, while TextOf
 * releases the value passed to it. The object tests attach native valueOf and toString methods to
 * see which one a conversion hint calls first.
 */
#include "runtime/object_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/object_properties.h"
#include "runtime/ref_string.h"
#include "script_objects_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The caller owns the returned string and must release it, or pass it to TextOf, which does so.
RValue Str(const char* text)
{
    RValue s = RValue_MakeUndefined();
    RValue_InitString(&s, text);
    return s;
}
RValue Null()
{
    RValue v = RValue_MakeUndefined();
    v.kind = KIND_NULL;
    return v;
}
// JS_ToString of a value as a std::string (the value is released afterwards).
std::string TextOf(RValue v)
{
    // Both the converted text and the argument are released, so the characters have to be copied
    // into a std::string first.
    RValue text = RValue_MakeUndefined();
    EXPECT_EQ(JS_ToString(&text, &v), JS_STATUS_DONE);
    std::string result = RValue_StringTextOrEmpty(&text);
    RValue_ReleaseToUndefined(&text);
    RValue_ReleaseToUndefined(&v);
    return result;
}
// The message of the script error that `fn` raises, or "".
template <typename Fn>
std::string ErrorOf(Fn&& fn)
{
    // Only the script exception type is caught; another exception would leave this helper and fail
    // the test. An empty result means that nothing was raised.
    try {
        fn();
    } catch (const QXVNLException& error) {
        return error.Message();
    }
    return "";
}

// Converts a text and releases it before returning. The result needs no release, because the tests
// expect only numeric kinds from it. With int64Wanted set, a small hexadecimal text such as "0x10"
// comes back as int64 instead of real.
RValue ToNumber(const char* text, bool int64Wanted = false)
{
    RValue s;
    RValue_InitString(&s, text);
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(JS_ToNumber(&result, &s, int64Wanted), JS_STATUS_DONE);
    RValue_Release(&s);
    return result;
}

TEST(ObjectValues, ToNumberOfTexts)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Texts whose result must be of kind real. The largest hexadecimal row, 0x7FFFFFFF, still fits
    // int32; one more and the kind changes, as checked after the loop. Some literals are split in
    // two, as in "\xFF" "1", because a hexadecimal escape takes in all hexadecimal digits that
    // follow it and would otherwise swallow the next character.
    const struct {
        const char* text;
        double value;  // NaN: expect NaN
    } reals[] = {
        {" 0x1F ", 31.0},
        {"0x7FFFFFFF", 2147483647.0},
        {"0x", NAN},
        {"1X5", NAN},       // only a leading 0 makes a hexadecimal prefix
        {"12abc", NAN},     // only white space may follow the number
        {"", 0.0},
        {" \t\xE3\x80\x80", 0.0},               // all white (U+3000 included)
        {"\xE2\x80\x83" "7.5\xC2\xA0", 7.5},    // U+2003 before, U+00A0 after
        {"-Infinity", -inf},
        {"+Infinity", inf},
        {"Infinity", inf},
        {"infinity", NAN},
        {"-.5e1", -5.0},
        {"abc", NAN},
        {"\xFF" "1", NAN},  // a malformed byte is not white space
    };
    for (const auto& c : reals) {
        const RValue r = ToNumber(c.text);
        // Stops the test at once on a wrong kind, since the payload read below would then have no
        // meaning as a real.
        ASSERT_EQ(RValue_Kind(r), KIND_REAL) << c.text;
        // NaN is unequal to itself, so EXPECT_EQ could never accept the NaN rows.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(r.real)) << c.text;
        } else {
            EXPECT_EQ(r.real, c.value) << c.text;
        }
    }
    const RValue nan = ToNumber("12abc");
    // Reads the bits of the real payload through the integer member. This pins one exact NaN
    // pattern, which std::isnan cannot tell from others.
    EXPECT_EQ(nan.i64, 0x7FFFFFFFFFFFFFFFLL);  // the NaN of a failed text conversion

    // 0x80000000 is 2147483648, one above the int32 maximum, so the result becomes int64 although
    // the caller did not ask for it.
    const RValue big = ToNumber("0x80000000");
    ASSERT_EQ(RValue_Kind(big), KIND_INT64);
    EXPECT_EQ(big.i64, 0x80000000LL);
    const RValue wanted = ToNumber("0x10", true);
    ASSERT_EQ(RValue_Kind(wanted), KIND_INT64);
    EXPECT_EQ(wanted.i64, 16);
}

TEST(ObjectValues, ToNumberOfOtherKinds)
{
    RValue result = RValue_MakeUndefined();
    const RValue i64 = RValue_MakeInt64(-5);
    // The int64 request affects hexadecimal texts only: an int64 input still comes out as a real.
    JS_ToNumber(&result, &i64, true);
    EXPECT_EQ(RValue_Kind(result), KIND_REAL);
    EXPECT_EQ(result.real, -5.0);

    RValue null = RValue_MakeUndefined();
    null.kind = KIND_NULL;
    JS_ToNumber(&result, &null, false);
    EXPECT_EQ(result.real, 0.0);

    const RValue undefined = RValue_MakeUndefined();
    JS_ToNumber(&result, &undefined, false);
    EXPECT_TRUE(std::isnan(result.real));

    // Kinds without a number leave the result as it was.
    result = RValue_MakeInt32(77);
    int marker = 0;
    const RValue ptr = RValue_MakePtr(&marker);
    JS_ToNumber(&result, &ptr, false);
    // The preset int32 77 shows that the out value was not touched. A caller that passes a pointer
    // value therefore has to initialise its result.
    EXPECT_EQ(RValue_Kind(result), KIND_INT32);
    EXPECT_EQ(result.i32, 77);
}

TEST(ObjectValues, ToInt32AndToUint32)
{
    // Inputs are truncated toward zero and reduced modulo 2^32; the signed form then subtracts
    // 2^32 from results of 2^31 or more. So -1.5 becomes -1, which is 4294967295 unsigned, and
    // -2147483649 + 4294967296 gives 2147483647 in both columns. NaN and the infinities give 0.
    const struct {
        double in;
        double int32;
        double uint32;
    } cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0},
        {4294967296.0, 0, 0},
        {-1.5, -1, 4294967295.0},
        {-1.0, -1, 4294967295.0},
        {4294967297.9, 1, 1},
        {-2147483649.0, 2147483647.0, 2147483647.0},
        {1e20, 1661992960.0, 1661992960.0},
        {kNaN, 0, 0},
        {kInf, 0, 0},
        {-kInf, 0, 0},
        {-0.0, 0, 0},
    };
    for (const auto& c : cases) {
        const RValue in = RValue_MakeReal(c.in);
        RValue out = RValue_MakeUndefined();
        EXPECT_EQ(JS_ToInt32(&out, &in), JS_STATUS_DONE);
        // The integer conversions still store their result as a real, not as an int32 kind.
        ASSERT_EQ(RValue_Kind(out), KIND_REAL);
        EXPECT_EQ(out.real, c.int32) << c.in;
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit needs a check of its own.
        if (c.int32 == 0) {
            EXPECT_FALSE(std::signbit(out.real)) << c.in;  // never -0
        }
        JS_ToUint32(&out, &in);
        EXPECT_EQ(out.real, c.uint32) << c.in;
    }
    // Texts and int64 values go through the number conversion first.
    RValue text = Str(" 0x1F ");
    RValue out = RValue_MakeUndefined();
    JS_ToInt32(&out, &text);
    EXPECT_EQ(out.real, 31.0);
    RValue_ReleaseToUndefined(&text);
    // The value is 2^33 - 1. Its low 32 bits are all ones, which reads as -1 when signed.
    const RValue big = RValue_MakeInt64(0x1FFFFFFFFLL);
    JS_ToInt32(&out, &big);
    EXPECT_EQ(out.real, -1.0);
}

TEST(ObjectValues, ToStringOfEveryKind)
{
    EXPECT_EQ(TextOf(RValue_MakeReal(0.0)), "0");
    // The sign of a negative zero is lost in the text.
    EXPECT_EQ(TextOf(RValue_MakeReal(-0.0)), "0");
    EXPECT_EQ(TextOf(RValue_MakeReal(kNaN)), "NaN");
    EXPECT_EQ(TextOf(RValue_MakeReal(kInf)), "Infinity");
    EXPECT_EQ(TextOf(RValue_MakeReal(-kInf)), "-Infinity");
    EXPECT_EQ(TextOf(RValue_MakeReal(0.1)), "0.1");
    EXPECT_EQ(TextOf(RValue_MakeReal(-1.5)), "-1.5");
    // 1e21 is where the script standard switches from plain digits to an exponent.
    EXPECT_EQ(TextOf(RValue_MakeReal(1e21)), "1e+21");
    EXPECT_EQ(TextOf(RValue_MakeInt32(-7)), "-7");
    EXPECT_EQ(TextOf(RValue_MakeInt64(1LL << 40)), "1099511627776");
    EXPECT_EQ(TextOf(RValue_MakeBool(true)), "true");
    EXPECT_EQ(TextOf(RValue_MakeBool(false)), "false");
    EXPECT_EQ(TextOf(Null()), "null");
    EXPECT_EQ(TextOf(RValue_MakeObject(nullptr)), "null");  // an object value holding none
    EXPECT_EQ(TextOf(RValue_MakeUndefined()), "undefined");
    EXPECT_EQ(TextOf(Str("as is")), "as is");
    int marker = 0;
    // A raw pointer has a placeholder text here and raises no error, unlike its conversion to
    // boolean below.
    EXPECT_EQ(TextOf(RValue_MakePtr(&marker)), "[[unknown]]");
}

TEST(ObjectValues, ToBooleanOfEveryKind)
{
    RValue empty = Str("");
    // The text "0" is true even though its number is 0: strings are judged by length, not by
    // numeric value.
    RValue zero = Str("0");
    EXPECT_FALSE(JS_ToBoolean(&empty));
    EXPECT_TRUE(JS_ToBoolean(&zero));  // any text that is not empty
    RValue_ReleaseToUndefined(&empty);
    RValue_ReleaseToUndefined(&zero);
    const RValue nanReal = RValue_MakeReal(kNaN);
    // A bool value keeps its payload as a real, so it can hold NaN. The same payload is false
    // under kind real and true under kind bool, which fixes that the two kinds are tested
    // differently.
    RValue nanBool = RValue_MakeBool(false);
    nanBool.real = kNaN;
    const RValue undefined = RValue_MakeUndefined();
    const RValue null = Null();
    const RValue noObject = RValue_MakeObject(nullptr);
    EXPECT_FALSE(JS_ToBoolean(&nanReal));
    EXPECT_TRUE(JS_ToBoolean(&nanBool));
    EXPECT_FALSE(JS_ToBoolean(&undefined));
    EXPECT_FALSE(JS_ToBoolean(&null));
    // An object value is true by its kind alone, even when it holds no object.
    EXPECT_TRUE(JS_ToBoolean(&noObject));
    // The low 32 bits of 2^33 are zero, so narrowing to int32 before the test would wrongly give
    // false.
    const RValue int64 = RValue_MakeInt64(1LL << 33);
    EXPECT_TRUE(JS_ToBoolean(&int64));

    int marker = 0;
    const RValue ptr = RValue_MakePtr(&marker);
    EXPECT_EQ(ErrorOf([&] { JS_ToBoolean(&ptr); }), "unhandled type (3) for JS_ToBoolean");
}

TEST(ObjectValues, StrictAndAbstractEquality)
{
    RValue one = Str("1");
    RValue a = Str("a");
    // Made separately from the first "a", so the strict comparison has to succeed on the text.
    RValue a2 = Str("a");
    // Strict equality treats the numeric kinds and bool as one group but never converts a string.
    // Abstract equality also turns strings into numbers, so true == "1" holds, and it pairs
    // undefined with null but not with 0.
    const struct {
        RValue x;
        RValue y;
        bool strict;
        bool abstract;
    } cases[] = {
        {RValue_MakeInt32(5), RValue_MakeReal(5), true, true},
        {RValue_MakeInt32(5), RValue_MakeInt32(5), true, true},
        {RValue_MakeInt64(5), RValue_MakeReal(5), true, true},
        {RValue_MakeReal(kNaN), RValue_MakeReal(kNaN), false, false},
        {RValue_MakeReal(0.0), RValue_MakeReal(-0.0), true, true},
        {RValue_MakeUndefined(), Null(), false, true},
        {Null(), Null(), true, true},
        {one, RValue_MakeReal(1), false, true},
        {RValue_MakeReal(1), one, false, true},
        {RValue_MakeBool(true), one, false, true},
        {RValue_MakeBool(true), RValue_MakeReal(1), true, true},
        {a, a2, true, true},
        {a, one, false, false},
        {RValue_MakeUndefined(), RValue_MakeReal(0), false, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string what = "case " + std::to_string(i++);
        EXPECT_EQ(JS_StrictEquals(&c.x, &c.y), c.strict) << what;
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(JS_AbstractEquals(&result, &c.x, &c.y), JS_STATUS_DONE) << what;
        // The abstract comparison reports its answer as a real 1 or 0, not as a bool value.
        ASSERT_EQ(RValue_Kind(result), KIND_REAL);
        EXPECT_EQ(result.real, c.abstract ? 1.0 : 0.0) << what;
    }
    // The table rows use these same strings and are not released themselves, so the release comes
    // after the loop and happens once for each string.
    RValue_ReleaseToUndefined(&one);
    RValue_ReleaseToUndefined(&a);
    RValue_ReleaseToUndefined(&a2);
}

TEST(ObjectValues, LessThan)
{
    RValue abc = Str("abc");
    RValue ab = Str("ab");
    RValue abd = Str("abd");
    RValue ten = Str("10");
    RValue nine = Str("9");
    // As texts, "10" is less than "9" because '1' sorts before '9'. Against a real 9 the text
    // becomes the number 10, and the answer turns to 0.
    const struct {
        const RValue* x;
        RValue y;
        double expected;  // NaN: undefined
    } cases[] = {
        {&ab, abc, 1},  // a proper prefix is less
        {&abc, ab, 0},  // the longer text is not
        {&abc, abc, 0},
        {&abc, abd, 1},
        {&ten, nine, 1},  // two texts compare as texts
        {&ten, RValue_MakeReal(9), 0},
        {&nine, RValue_MakeInt32(10), 1},
    };
    for (const auto& c : cases) {
        RValue result = RValue_MakeUndefined();
        EXPECT_EQ(JS_LessThan(&result, c.x, &c.y, true), JS_STATUS_DONE);
        ASSERT_EQ(RValue_Kind(result), KIND_REAL);
        EXPECT_EQ(result.real, c.expected) << RValue_StringTextOrEmpty(c.x);
    }
    const RValue nan = RValue_MakeReal(kNaN);
    const RValue zero = RValue_MakeReal(-0.0);
    const RValue plusZero = RValue_MakeReal(0.0);
    const RValue inf = RValue_MakeReal(kInf);
    // Starts with a real 5 so that a result left unwritten would show. A NaN operand must replace
    // it with undefined, which is neither true nor false.
    RValue result = RValue_MakeReal(5);
    JS_LessThan(&result, &nan, &zero, false);
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    // Negative zero is not less than positive zero, because the two compare as equal.
    JS_LessThan(&result, &zero, &plusZero, true);
    EXPECT_EQ(result.real, 0.0);
    JS_LessThan(&result, &plusZero, &inf, true);
    EXPECT_EQ(result.real, 1.0);
    for (RValue* v : {&abc, &ab, &abd, &ten, &nine}) RValue_ReleaseToUndefined(v);
}

// ---- objects: valueOf and toString ----

class ObjectConversionTest : public ScriptObjectsTest {
protected:
    static void value_of(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = RValue_MakeReal(42); }
    static void to_string(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitString(&result, "txt"); }
    // Returns the object itself, so a conversion that calls this method gets an object back and
    // has to look further for a primitive.
    static void to_object(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
    {
        result = RValue_MakeObject(runtime::as_object(self));
    }

    static QXObjectBase* new_object(const char* className = nullptr)
    {
        RValue holder = RValue_MakeUndefined();
        Struct_NewObject(&holder);
        // The class name matters to the default hint: naming an object "Date" is enough to make
        // its conversion prefer toString.
        if (className != nullptr) holder.obj->className = className;
        return holder.obj;
    }
    static void add_method(QXObjectBase* object, const char* name, BuiltinRoutine routine)
    {
        Struct_AddObject(object, name, Function_CreateNative(routine, 0, false), JS_MEMBER_HIDDEN);
    }
};

TEST_F(ObjectConversionTest, HintsPickValueOfOrToStringFirst)
{
    // The two methods return different kinds, 42 and "txt", so the result shows which of them was
    // called.
    QXObjectBase* plain = new_object();
    add_method(plain, "valueOf", value_of);
    add_method(plain, "toString", to_string);
    const RValue object = RValue_MakeObject(plain);
    RValue number = RValue_MakeUndefined();
    EXPECT_EQ(JS_ToNumber(&number, &object, false), JS_STATUS_DONE);
    EXPECT_EQ(number.real, 42.0);
    // TextOf releases its copy of the object value, yet the test goes on using the object.
    // Releasing an object value must therefore not destroy the object.
    EXPECT_EQ(TextOf(object), "txt");

    RValue primitive = RValue_MakeUndefined();
    EXPECT_EQ(F_JS_ToPrimitive(&primitive, &object, JS_HINT_DEFAULT), JS_STATUS_DONE);
    EXPECT_EQ(primitive.real, 42.0);  // the number order for everything but dates
    QXObjectBase* date = new_object("Date");
    add_method(date, "valueOf", value_of);
    add_method(date, "toString", to_string);
    const RValue dateValue = RValue_MakeObject(date);
    EXPECT_EQ(F_JS_ToPrimitive(&primitive, &dateValue, JS_HINT_DEFAULT), JS_STATUS_DONE);
    EXPECT_STREQ(RValue_StringText(&primitive), "txt");
    RValue_ReleaseToUndefined(&primitive);

    RValue equal = RValue_MakeUndefined();
    const RValue fortyTwo = RValue_MakeReal(42);
    EXPECT_EQ(JS_AbstractEquals(&equal, &object, &fortyTwo), JS_STATUS_DONE);
    EXPECT_EQ(equal.real, 1.0);
    // Strict equality does not call valueOf, so the object differs from the 42 that it equals
    // abstractly.
    EXPECT_FALSE(JS_StrictEquals(&object, &fortyTwo));
}

TEST_F(ObjectConversionTest, AnObjectWithoutPrimitiveValueFailsAndItsCallersRaise)
{
    QXObjectBase* bare = new_object();
    bare->prototype = nullptr;               // no inherited "toString" either
    add_method(bare, "valueOf", to_object);  // callable, but no primitive comes back
    const RValue object = RValue_MakeObject(bare);
    RValue out = RValue_MakeUndefined();
    // With the number hint valueOf runs first and returns an object, then no toString is found.
    // The conversion reports this by status and does not raise.
    EXPECT_EQ(F_JS_ToPrimitive(&out, &object, JS_HINT_NUMBER), JS_STATUS_FAILED);
    EXPECT_EQ(JS_ToNumber(&out, &object, false), JS_STATUS_FAILED);

    // The comparisons cannot go on without a primitive, so they turn the failed status into a
    // script error.
    const RValue one = RValue_MakeReal(1);
    EXPECT_EQ(ErrorOf([&] { JS_AbstractEquals(&out, &object, &one); }),
              "Failed to convert left-hand-side of == to a primitive.");
    EXPECT_EQ(ErrorOf([&] { JS_AbstractEquals(&out, &one, &object); }),
              "Failed to convert right-hand-side of == to a primitive.");
    EXPECT_EQ(ErrorOf([&] { JS_LessThan(&out, &one, &object, true); }),
              "Comparison failed to convert left argument to primitive value.");

    // A conversion member of a kind the callable test does not know.
    int marker = 0;
    // Added only now, because the checks above need an object that has no toString at all. The
    // string hint below looks at toString first, so the callable test meets the pointer at once.
    Struct_AddPointer(bare, "toString", &marker, JS_MEMBER_HIDDEN);
    EXPECT_EQ(ErrorOf([&] { F_JS_ToPrimitive(&out, &object, JS_HINT_STRING); }), "unhandled type for JS_IsCallable 3");
    int other = 0;
    const RValue ptr = RValue_MakePtr(&other);
    EXPECT_EQ(ErrorOf([&] { F_JS_ToPrimitive(&out, &ptr, JS_HINT_NUMBER); }), "unhandled type for F_JS_ToPrimitive (3)");
}

}  // namespace
