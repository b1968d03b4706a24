/*
 * Checks the compound assignments, literal arithmetic, comparisons and plain assignment of runtime
 * values, and the growth of the text builder. Most tests are tables: rows state operands and
 * results as Val records, make turns them into live RValues, and expect_value compares the outcome
 * by kind, payload and string reference count. Errors are tested in two modes: raised, where the
 * operands must stay unchanged, and suppressed by a guard, where the operator returns normally and
 * sets a global flag. String and array counts are followed closely, because assignment shares
 * these records and must release the old content at the right moment.
 */
#include "runtime/operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/array.h"
#include "runtime/compare.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"
#include "runtime/text_builder.h"
#include "script_objects_fixture.h"

namespace {

using test_objects::ScriptObjectsTest;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// A value as a table states it: its kind and payload (a text for strings).
struct Val {
    // The short makers below fill these fields by position, so changing the order of the fields
    // would silently change what the rows mean.
    uint32_t kind;
    double real = 0;
    int64_t integer = 0;
    const char* text = nullptr;
};
Val Real(double x) { return {KIND_REAL, x}; }
// Takes a double because a bool value can carry any real payload; results such as Bool(2) and
// Bool(0.25) occur in the tables.
Val Bool(double x) { return {KIND_BOOL, x}; }
Val I32(int32_t n) { return {KIND_INT32, 0, n}; }
Val I64(int64_t n) { return {KIND_INT64, 0, n}; }
Val Str(const char* text) { return {KIND_STRING, 0, 0, text}; }
Val Ptr(int64_t bits) { return {KIND_PTR, 0, bits}; }
Val Undefined() { return {KIND_UNDEFINED}; }

// Strings made here belong to the caller, which has to drop them.
RValue make(const Val& v)
{
    switch (v.kind) {
    case KIND_REAL: return RValue_MakeReal(v.real);
    // Built as a real and then relabelled, so that payloads other than 0 and 1 survive.
    case KIND_BOOL: { RValue b = RValue_MakeReal(v.real); b.kind = KIND_BOOL; return b; }
    case KIND_INT32: return RValue_MakeInt32(int32_t(v.integer));
    case KIND_INT64: return RValue_MakeInt64(v.integer);
    case KIND_PTR: return RValue_MakePtr(reinterpret_cast<void*>(v.integer));
    case KIND_STRING: { RValue s = RValue_MakeUndefined(); RValue_InitString(&s, v.text); return s; }
    default: return RValue_MakeUndefined();
    }
}

// Kind and payload of `actual` against `expected` (reals exactly, NaN equal to NaN).
void expect_value(const RValue& actual, const Val& expected)
{
    // A failed ASSERT leaves only this helper, not the calling test, so the caller's loop still
    // goes on to its drops.
    ASSERT_EQ(RValue_Kind(actual), expected.kind);
    switch (expected.kind) {
    case KIND_REAL:
    case KIND_BOOL:
        if (std::isnan(expected.real)) EXPECT_TRUE(std::isnan(actual.real));
        else EXPECT_EQ(actual.real, expected.real);
        break;
    case KIND_INT32: EXPECT_EQ(actual.i32, int32_t(expected.integer)); break;
    case KIND_INT64: EXPECT_EQ(actual.i64, expected.integer); break;
    case KIND_STRING:
        EXPECT_STREQ(RValue_StringTextOrEmpty(&actual), expected.text);
        // Expects a single holder. This catches an operator that keeps an extra reference, but it
        // also means that strings shared on purpose cannot be checked with this function. A value
        // without a string record is compared as empty text only.
        if (actual.str) {
            EXPECT_EQ(actual.str->refCount, 1);
        }
        break;
    // Pointer and undefined values are compared by kind alone.
    default: break;
    }
}

using Compound = RValue* (*)(RValue*, const RValue*);
// Pairs an operator with the symbol used in trace messages, so a failing row names the operation.
struct Op {
    const char* name;
    Compound fn;
};
const Op kAdd{"+=", RValue_AddAssign};
const Op kSub{"-=", RValue_SubAssign};
const Op kMul{"*=", RValue_MulAssign};
const Op kDiv{"/=", RValue_DivAssign};
const Op kMod{"%=", RValue_ModAssign};

std::string describe(const Op& op, const Val& target, const Val& value)
{
    // Kinds without a case of their own print the real field, so an undefined operand shows as
    // 0.000000 next to its kind number.
    auto text = [](const Val& v) {
        if (v.kind == KIND_STRING) return "\"" + std::string(v.text) + "\"";
        if (v.kind == KIND_INT32 || v.kind == KIND_INT64 || v.kind == KIND_PTR) return std::to_string(v.integer);
        return std::to_string(v.real);
    };
    return "kind " + std::to_string(target.kind) + " " + text(target) + " " + op.name + " kind " +
           std::to_string(value.kind) + " " + text(value);
}

class OperatorsTest : public ScriptObjectsTest {};

}  // namespace

TEST_F(OperatorsTest, CompoundAssignmentsByKind)
{
    // Equals 2^32 + 1, whose low word is 1. Added to int32 7 it gives 8, and subtracted it gives
    // 6, which shows that the upper word is dropped.
    const int64_t twoTo32Plus1 = 4294967297LL;
    // Integer overflow wraps: 65536 * 65536 is 2^32 and leaves 0 in an int32. += and -= keep an
    // int32 target at its width, while *=, /= and %= widen it against an int64. Bool targets stay
    // bool, even for 1 / 4 = 0.25. A repeat count is truncated, so 2.9 gives two copies and -1
    // gives none. Dividing an integer by zero switches to a real infinity or NaN, and the minimum
    // divided by -1 stays the minimum.
    const struct {
        Op op;
        Val target, value, result;
    } cases[] = {
        // +=: the target's kind rules; int32 keeps its width against an int64 (its low word).
        {kAdd, I32(7), I64(twoTo32Plus1), I32(8)},
        {kAdd, Bool(1), I32(1), Bool(2)},
        {kAdd, Bool(1), Real(1), Bool(2)},
        {kAdd, Real(2.5), Str("1.5"), Real(4.0)},
        {kAdd, Str("ab"), Str("cd"), Str("abcd")},
        {kAdd, Str(""), Str(""), Str("")},
        {kAdd, I32(7), Real(0.5), Real(7.5)},
        {kAdd, I32(1), Str("41"), I32(42)},
        {kAdd, I32(INT32_MAX), I32(1), I32(kMin32)},
        {kAdd, I64(5), I32(-7), I64(-2)},
        {kAdd, I64(INT64_MAX), I64(1), I64(kMin64)},
        {kAdd, I64(5), Real(0.5), Real(5.5)},
        // -=: a string target becomes its number first.
        {kSub, Str("10"), I32(3), Real(7)},
        {kSub, Str(" 2.5"), Str("0.5"), Real(2)},
        {kSub, I32(7), I64(twoTo32Plus1), I32(6)},
        {kSub, I32(kMin32), I32(1), I32(INT32_MAX)},
        {kSub, I32(5), Real(1), Real(4)},
        {kSub, I64(5), Bool(1), I64(4)},
        {kSub, Bool(1), Real(1), Bool(0)},
        // *=: a number times a string repeats the string; int32 widens against int64.
        {kMul, Real(3), Str("ab"), Str("ababab")},
        {kMul, I64(2), Str("xy"), Str("xyxy")},
        {kMul, Bool(1), Str("z"), Str("z")},
        {kMul, I32(-1), Str("ab"), Str("")},
        {kMul, Real(2.9), Str("ab"), Str("abab")},
        {kMul, I32(7), I64(2), I64(14)},
        {kMul, I32(65536), I32(65536), I32(0)},
        {kMul, I64(3), I32(-2), I64(-6)},
        {kMul, I64(INT64_MAX), I64(2), I64(-2)},
        {kMul, I32(3), Real(0.5), Real(1.5)},
        {kMul, I32(3), Bool(1), Real(3)},
        {kMul, Bool(1), Real(4), Bool(4)},
        // /=: integer quotients truncate toward zero and never trap.
        {kDiv, I32(7), I32(2), I32(3)},
        {kDiv, I32(-7), I32(2), I32(-3)},
        {kDiv, I32(7), Real(2), Real(3.5)},
        {kDiv, I32(7), I64(2), I64(3)},
        {kDiv, I64(-9), I32(2), I64(-4)},
        {kDiv, Real(1), Real(0), Real(kInf)},
        {kDiv, Real(-1), I32(0), Real(-kInf)},
        {kDiv, I32(7), I32(0), Real(kInf)},
        {kDiv, I64(-7), I64(0), Real(-kInf)},
        {kDiv, I32(0), I32(0), Real(NAN)},
        {kDiv, I32(kMin32), I32(-1), I32(kMin32)},
        {kDiv, I64(kMin64), I64(-1), I64(kMin64)},
        {kDiv, Str("9"), I32(2), Real(4.5)},
        {kDiv, Bool(1), Real(4), Bool(0.25)},
        // %=: the remainder has the sign of the target.
        {kMod, Real(7.5), I32(2), Real(1.5)},
        {kMod, Real(-7.5), Real(2), Real(-1.5)},
        {kMod, Bool(1), Real(2), Bool(1)},
        {kMod, Str("7.5"), Real(2), Real(1.5)},
        {kMod, I32(-7), I32(3), I32(-1)},
        {kMod, I32(7), I64(4), I64(3)},
        {kMod, I64(-7), I32(4), I64(-3)},
        {kMod, I32(kMin32), I32(-1), I32(0)},
        {kMod, I64(kMin64), I64(-1), I64(0)},
        {kMod, I32(7), Real(2.5), Real(2)},
        {kMod, Real(1), Real(NAN), Real(NAN)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.op, c.target, c.value));
        RValue target = make(c.target);
        // A non-zero flag set before the call makes it visible if an operator rewrites the whole
        // cell and not just kind and payload.
        target.flags = RVALUE_FLAG_WRITABLE;
        RValue value = make(c.value);
        EXPECT_EQ(c.op.fn(&target, &value), &target);
        expect_value(target, c.result);
        EXPECT_EQ(target.flags, RVALUE_FLAG_WRITABLE);  // the cell keeps its attributes
        expect_value(value, c.value);                   // the value is only read
        drop(&target);
        drop(&value);
    }
}

TEST_F(OperatorsTest, TargetAndValueMayBeTheSameCell)
{
    // With one cell on both sides, the operand has to be read before the old content of the target
    // goes away. "ab" must still be readable while "abab" is built, and "5" -= "5" must use 5
    // twice although the target changes from string to real.
    const struct {
        Op op;
        Val start, result;
    } cases[] = {
        {kAdd, Str("ab"), Str("abab")},
        {kAdd, I32(21), I32(42)},
        {kSub, Str("5"), Real(0)},
        {kMul, I32(3), I32(9)},
        {kMod, Real(3), Real(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.op, c.start, c.start));
        RValue cell = make(c.start);
        c.op.fn(&cell, &cell);
        expect_value(cell, c.result);
        drop(&cell);
    }
}

TEST_F(OperatorsTest, ErrorsNameTheOperandsAndLeaveTheTargetAsItWas)
{
    // Messages are compared word for word and depend on the target's kind: dividing int32 by a
    // pointer complains about a REAL argument, while an int64 target gets the general operator
    // message. In operand texts whole reals print without decimals, 2.5 prints as 2.50, and
    // pointers print as 16 hexadecimal digits or null.
    const struct {
        Op op;
        Val target, value;
        std::string message;
    } cases[] = {
        {kMul, Str("abc"), I32(3), "invalid type for *= lhs=abc (type=1), rhs=3 (type=7)"},
        {kMul, Str("ab"), Real(3), "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)"},
        {kAdd, Str("s"), Real(1), "unable to add a number to string"},
        {kAdd, Str("s"), Undefined(), "unable to add a number to string"},
        {kSub, Undefined(), Real(1), "unable to add undefined to a string"},
        {kAdd, Real(1), Undefined(), "REAL argument incorrect type undefined"},
        {kAdd, Real(1), Str("x1"), "unable to convert string \"x1\" to number"},
        {kAdd, I32(1), Str("x1"), "unable to convert string \"x1\" to integer"},
        {kAdd, Ptr(0x1234), Real(2.5), "invalid type for += lhs=0000000000001234 (type=3), rhs=2.50 (type=0)"},
        {kDiv, Real(1), Ptr(0xAB), "invalid type for /= lhs=1 (type=0), rhs=00000000000000AB (type=3)"},
        {kDiv, I64(1), Ptr(0xAB), "invalid type for /= lhs=1 (type=10), rhs=00000000000000AB (type=3)"},
        {kDiv, I32(1), Ptr(0xAB), "REAL argument incorrect type ptr"},
        {kMod, Bool(1), Ptr(0), "invalid type for %= lhs=1 (type=13), rhs=null (type=3)"},
        {kMod, I32(1), Ptr(0), "invalid type for %= lhs=1 (type=7), rhs=null (type=3)"},
        {kMod, Real(1), Real(0), "unable to mod by 0"},
        {kMod, Real(1), Real(-0.0), "unable to mod by 0"},
        {kMod, I32(5), I32(0), "unable to mod by 0"},
        {kMod, I32(5), I64(0), "unable to mod by 0"},
        {kMod, I64(5), I32(0), "unable to mod by 0"},
        {kMod, I32(5), Real(0), "unable to mod by 0"},
        {kMod, Str("5"), Bool(0), "unable to mod by 0"},
        {kMod, Str("5"), Str("abc"), "unable to convert string \"abc\" to number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.op, c.target, c.value));
        RValue target = make(c.target);
        RValue value = make(c.value);
        EXPECT_EQ(error_of([&] { c.op.fn(&target, &value); }), c.message);
        // A string target is normally turned into a number first, but on an error that conversion
        // must not show: "5" %= 0 has to leave the string "5", not the real 5.
        expect_value(target, c.target);
        expect_value(value, c.value);
        drop(&target);
        drop(&value);
    }
}

TEST_F(OperatorsTest, OperandTypeErrorWritesContainersWhole)
{
    // Long enough to show that the message is not cut at a small fixed size.
    const std::string long_text(300, 'y');
    RValue array = array_of({});
    RValue element = string_value(long_text.c_str());
    // Writing to element 0 of an empty array creates the element. The assignment then shares the
    // string record with the local, which brings its count to 2.
    RValue_Assign(Array_GetWritableElement(&array, 0), &element);
    RValue one = RValue_MakeReal(1);
    EXPECT_EQ(error_of([&] { RValue_AddAssign(&array, &one); }),
              "invalid type for += lhs=[ \"" + long_text + "\" ] (type=2), rhs=1 (type=0)");
    // An integer literal is reported as type 0, because the message shows it as a real operand.
    EXPECT_EQ(error_of([&] { RValue_AddAssignInt(&array, 4); }),
              "invalid type for += lhs=[ \"" + long_text + "\" ] (type=2), rhs=4 (type=0)");
    EXPECT_EQ(error_of([&] { RValue_AddAssignReal(&array, 0.5); }),
              "invalid type for += lhs=[ \"" + long_text + "\" ] (type=2), rhs=0.50 (type=0)");
    EXPECT_EQ(element.str->refCount, 2);  // element and local: nothing leaked by the error
    drop(&element);
    drop(&array);
}

TEST_F(OperatorsTest, SuppressedErrorsCompleteWithTheOperandsAsTheyAre)
{
    // What remains after a suppressed error depends on how far the operator can go on: a real
    // modulo zero becomes NaN, also for the string "3", which is converted first, while an int32
    // modulo zero keeps its value.
    const struct {
        Op op;
        Val target, value, result;
    } cases[] = {
        {kMod, Real(1), Real(0), Real(NAN)},
        {kMod, Str("3"), Real(0), Real(NAN)},
        {kMod, I32(5), I32(0), I32(5)},
        {kMul, Str("s"), Real(3), Str("s")},
        {kAdd, Str("s"), Real(3), Str("s")},
        {kSub, Undefined(), Real(1), Undefined()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.op, c.target, c.value));
        // Lives for one pass of the loop, so suppression ends with each row.
        VMErrorSuppressGuard suppress;
        // The flag is global, so without this reset the error of the previous row would satisfy
        // the check below.
        g_VMErrorSeen = false;
        RValue target = make(c.target);
        RValue value = make(c.value);
        c.op.fn(&target, &value);
        EXPECT_TRUE(g_VMErrorSeen);
        expect_value(target, c.result);
        drop(&target);
        drop(&value);
    }
}

TEST_F(OperatorsTest, AddAssignWithLiterals)
{
    // An integer literal keeps the target's kind and wraps on overflow, so the int32 maximum plus
    // 1 gives the minimum. With a real literal an integer target becomes real, but a bool target
    // stays bool.
    const struct {
        Val target;
        bool real_literal;
        double literal;
        Val result;
    } cases[] = {
        {Real(1.5), false, 2, Real(3.5)},
        {Bool(1), false, 1, Bool(2)},
        {I32(INT32_MAX), false, 1, I32(kMin32)},
        {I64(-1), false, -1, I64(-2)},
        {I64(INT64_MAX), false, 1, I64(kMin64)},
        {Bool(0), true, 0.25, Bool(0.25)},
        {I32(7), true, 0.5, Real(7.5)},
        {I64(7), true, -0.5, Real(6.5)},
        {I32(7), true, 1, Real(8)},  // a real literal makes an integer target real
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.real_literal ? "real " : "int ") + std::to_string(c.literal));
        RValue target = make(c.target);
        if (c.real_literal) EXPECT_EQ(RValue_AddAssignReal(&target, c.literal), &target);
        else EXPECT_EQ(RValue_AddAssignInt(&target, int32_t(c.literal)), &target);
        // No drop is needed, because none of these rows holds a string or an array.
        expect_value(target, c.result);
    }
    RValue text = string_value("s");
    EXPECT_EQ(error_of([&] { RValue_AddAssignInt(&text, 1); }), "unable to add a number to string");
    EXPECT_EQ(error_of([&] { RValue_AddAssignReal(&text, 1); }), "unable to add a number to string");
    RValue undefined = RValue_MakeUndefined();
    EXPECT_EQ(error_of([&] { RValue_AddAssignInt(&undefined, 1); }), "unable to add undefined to a string");
    // Also confirms that the two failed additions left the string with a single holder.
    expect_value(text, Str("s"));
    drop(&text);
}

TEST_F(OperatorsTest, LiteralArithmeticMakesANewValueWithARealOperand)
{
    using Literal = RValue* (*)(RValue*, const RValue*, double);
    // The wrappers give the integer and real functions one signature, so they fit in one table.
    // They capture nothing, which is what lets them convert to plain function pointers.
    const Literal sub_int = [](RValue* r, const RValue* v, double x) { return RValue_SubInt(r, v, int32_t(x)); };
    const Literal mul_int = [](RValue* r, const RValue* v, double x) { return RValue_MulInt(r, v, int32_t(x)); };
    const Literal div_real = [](RValue* r, const RValue* v, double x) { return RValue_DivReal(r, v, x); };
    const Literal mul_real = [](RValue* r, const RValue* v, double x) { return RValue_MulReal(r, v, x); };
    // The literal counts as a real here, so int32 5 - 1 gives a real 4, whereas += with an integer
    // literal keeps int32. A bool operand still gives a bool, and a string operand is converted.
    const struct {
        const char* name;
        Literal fn;
        Val value;
        double literal;
        Val result;
    } cases[] = {
        {"SubInt", sub_int, I32(5), 1, Real(4)},
        {"SubInt", sub_int, Str("5"), 1, Real(4)},
        {"SubInt", sub_int, Bool(1), 1, Bool(0)},
        {"MulInt", mul_int, I64(3), 2, Real(6)},
        {"MulInt", mul_int, I32(3), 2, Real(6)},
        {"MulReal", mul_real, Real(1.5), 3, Real(4.5)},
        {"DivReal", div_real, I32(7), 2, Real(3.5)},
        {"DivReal", div_real, I32(7), 0, Real(kInf)},
    };
    for (const auto& c : cases) {
        // kSub only lends its symbol to the trace text; the function under test is the one named
        // in the row.
        SCOPED_TRACE(std::string(c.name) + " " + describe(kSub, c.value, Real(c.literal)));
        RValue value = make(c.value);
        RValue result;
        std::memset(&result, 0xCD, sizeof result);  // raw storage: never released
        EXPECT_EQ(c.fn(&result, &value, c.literal), &result);
        expect_value(result, c.result);
        expect_value(value, c.value);  // the operand is not changed
        drop(&value);
        drop(&result);
    }

    // When the operator raises, the copy is released and the result left undefined.
    RValue text = string_value("ab");
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(error_of([&] { RValue_MulInt(&result, &text, 3); }),
              "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)");
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    // A count of 1 proves that the temporary copy gave back its share of the string when the error
    // was raised.
    EXPECT_EQ(text.str->refCount, 1);

    // The result may be the value itself: changed in place.
    RValue cell = RValue_MakeInt32(5);
    // Here the result cell already holds a live value, so it must not be treated as raw storage as
    // in the table above.
    RValue_SubInt(&cell, &cell, 2);
    expect_value(cell, Real(3));
    // With result and operand in one cell, an error keeps the string in place, while a separate
    // result ends up undefined.
    EXPECT_EQ(error_of([&] { RValue_SubInt(&text, &text, 1); }), "unable to convert string \"ab\" to number");
    expect_value(text, Str("ab"));
    drop(&text);
}

TEST_F(OperatorsTest, LessThanALiteral)
{
    // The literals are whole numbers, so one row can serve the integer and the real functions. For
    // undefined and NaN both answers are false, so a false "less" must not be read as "greater or
    // equal".
    const struct {
        Val value;
        double literal;
        bool less, less_equal;
    } cases[] = {
        {Real(1), 2, true, true},
        {Real(2), 2, false, true},
        {Real(2 - 5e-6), 2, false, true},  // within the epsilon: equal
        {Real(3), 2, false, false},
        {I32(-1), 0, true, true},
        {I64(0), 0, false, true},
        {Bool(0), 1, true, true},
        {Str("1"), 2, true, true},
        {Undefined(), 0, false, false},  // not comparable
        {Real(NAN), 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(kSub, c.value, Real(c.literal)));
        RValue value = make(c.value);
        EXPECT_EQ(RValue_LessInt(&value, int32_t(c.literal)), c.less);
        EXPECT_EQ(RValue_LessEqualInt(&value, int32_t(c.literal)), c.less_equal);
        EXPECT_EQ(RValue_LessReal(&value, c.literal), c.less);
        drop(&value);
    }
    RValue fraction = RValue_MakeReal(1.5);
    // The fraction of the literal has to count: cut to 1, it would make this comparison false.
    EXPECT_TRUE(RValue_LessReal(&fraction, 1.6));
    EXPECT_FALSE(RValue_LessInt(&fraction, 1));
    // The comparison is strict: an unreadable string raises.
    RValue text = string_value("abc");
    // The comparison says "to float" where the arithmetic operators say "to number", so the two
    // texts are not interchangeable.
    EXPECT_EQ(error_of([&] { RValue_LessInt(&text, 0); }), "unable to convert string \"abc\" to float");
    drop(&text);
}

TEST_F(OperatorsTest, AssignSharesStringsAndArraysAndReleasesTheOldContent)
{
    RValue a = string_value("a");
    RValue b = string_value("b");
    // Keeps the raw records at hand so that their counts can be read after the cells have moved on
    // to other content.
    RefString* record_a = a.str;
    RefString* record_b = b.str;
    // Plain assignment copies the attributes of the source, as checked further down. This differs
    // from the compound operators, which keep those of the target.
    b.flags = RVALUE_FLAG_ENUMERABLE;
    RValue target = RValue_MakeUndefined();
    EXPECT_EQ(RValue_Assign(&target, &a), &target);
    EXPECT_EQ(target.str, record_a);
    EXPECT_EQ(record_a->refCount, 2);
    // Releasing the old content before noticing the self-assignment could drop the last reference
    // to the string being assigned.
    RValue_Assign(&target, &target);  // itself: nothing happens
    EXPECT_EQ(record_a->refCount, 2);
    RValue_Assign(&target, &b);
    EXPECT_EQ(record_a->refCount, 1);
    EXPECT_EQ(record_b->refCount, 2);
    EXPECT_EQ(target.flags, RVALUE_FLAG_ENUMERABLE);

    // An array value whose only holder is the target, assigned from a cell inside it.
    RValue array = array_of({});
    // The array element is now a second holder of the "a" record, next to the local.
    RValue_Assign(Array_GetWritableElement(&array, 0), &a);
    RefDynamicArrayOfRValue* held = array.arr;
    RValue_Assign(&target, &array);
    EXPECT_EQ(held->refCount, 2);
    // Leaves the target as the only holder of the array, which sets up the next assignment.
    drop(&array);
    // The source lies inside the array that the target is about to release, so the element has to
    // be read and its string retained before the old content goes.
    RValue_Assign(&target, Array_GetElement(held, 0));
    EXPECT_EQ(target.str, record_a);
    // The three holders are the local, the target and the array element, which still counts
    // although the array itself has no holder left.
    EXPECT_EQ(record_a->refCount, 3);
    // The record is read after its count has reached zero, so the test relies on array records
    // staying in memory at that point.
    EXPECT_EQ(held->refCount, 0);

    // An owning ptr stays the only owner of its target.
    struct Owned : runtime::OwnedPtrTarget {};
    RValue owner = RValue_MakePtr(new Owned);
    owner.flags = RVALUE_FLAG_OWNS_PTR;
    // The target receives the same pointer without the ownership flag. If the flag were copied
    // along, two cells would each try to destroy one object.
    RValue_Assign(&target, &owner);
    EXPECT_EQ(target.ptr, owner.ptr);
    EXPECT_EQ(target.flags & RVALUE_FLAG_OWNS_PTR, 0u);
    // Left uninitialised on purpose: copy construction fills raw storage, while assignment would
    // first release whatever the cell seemed to hold.
    RValue constructed;
    RValue_CopyConstruct(&constructed, &owner);
    EXPECT_EQ(constructed.flags & RVALUE_FLAG_OWNS_PTR, 0u);
    // From here on the pointer in the target must not be followed. Dropping the target later is
    // fine, because it does not own the object.
    RValue_Release(&owner);

    // Overwrites a pointer that this cell does not own, so nothing had to be released before. The
    // record of "b" now has two holders, the local and this cell.
    RValue_CopyConstruct(&constructed, &b);
    EXPECT_EQ(record_b->refCount, 2);
    drop(&constructed);
    drop(&target);
    drop(&a);
    drop(&b);
}

TEST(TextBuilder, GrowsByHalfAgainOrToHalfAgainTheNeededSize)
{
    TextBuilder builder;
    // An unused builder already has to yield a valid empty text.
    EXPECT_STREQ(builder.c_str(), "");
    // The capacity includes the terminating zero. "abc" takes exactly 4. "d" needs 5, so 4 grows
    // by half to 6, and "e" then fills those 6. The last piece needs 12, more than the 9 that half
    // again would give, so the capacity becomes 12 * 3 / 2 = 18.
    const struct {
        const char* piece;
        int32_t capacity;
    } steps[] = {{"abc", 4}, {"d", 6}, {"e", 6}, {"fghijk", 18}};
    std::string expected;
    for (const auto& step : steps) {
        builder.Append(step.piece);
        expected += step.piece;
        EXPECT_EQ(builder.capacity, step.capacity) << step.piece;
    }
    EXPECT_EQ(builder.c_str(), expected);
    // The length counts characters without the terminator, so it matches the size of the
    // std::string.
    EXPECT_EQ(builder.length, int32_t(expected.size()));
}
