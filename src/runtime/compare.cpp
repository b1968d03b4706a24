// RValue_Compare: the case is chosen by the pair of kinds. Numbers compare within a tolerance,
// strings parsed against numbers compare exactly, containers and pointers by identity.
#include "runtime/compare.h"

#include <cmath>
#include <functional>
#include <limits>

#include "runtime/error.h"
#include "runtime/ref_string.h"

// RValue_Compare does not read this itself; its tolerance is whatever the caller passes as
// `epsilon`.
double MathEpsilon = 0.00001;

namespace {

// 0 within the tolerance; otherwise 1 for a positive difference or NaN, -1 for a negative one.
int32_t tolerance_test(double d, double epsilon)
{
    // The bound is inclusive. NaN fails this test and is caught below: with 0.00001, a difference
    // of 0.000005 gives 0 and -0.5 gives -1.
    if (std::fabs(d) <= epsilon) return 0;
    return (d >= 0.0 || std::isnan(d)) ? 1 : -1;
}

template <typename T>
int32_t sign_rule(T a, T b)
{
    // Compares instead of subtracting, because the difference of two int64 values can overflow.
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Truncation toward zero as the x86 conversion does it: NaN and out of range give the minimum.
int64_t truncate_to_int64(double x)
{
    // Written as a negated range so that NaN, which fails both comparisons, is caught too. The
    // upper bound is exclusive because 2^63 does not fit an int64, and casting an out-of-range
    // double is undefined in C++.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// For integers and bools only; callers deal with reals first, since the default branch would cut
// 1.9 down to 1.
int64_t integer_of(const RValue* v)
{
    switch (RValue_Kind(*v)) {
    case KIND_INT32:
        return v->i32;
    case KIND_INT64:
        return v->i64;
    default:  // bool
        return truncate_to_int64(v->real);
    }
}

// Both kinds keep their value in the `real` field, so they can share one comparison.
bool is_real_or_bool(uint32_t k) { return k == KIND_REAL || k == KIND_BOOL; }

int32_t compare_numbers(const RValue* first, const RValue* second, double epsilon)
{
    const uint32_t a = RValue_Kind(*first);
    const uint32_t b = RValue_Kind(*second);
    if (is_real_or_bool(a) && is_real_or_bool(b)) {
        double d = first->real - second->real;
        if (std::isnan(d)) {
            if (std::isinf(first->real) && std::isinf(second->real)) return 0;  // equal infinities
            // One operand is NaN. Twice the tolerance lies just outside it, so with a positive
            // epsilon the result is 1 whichever side the NaN is on.
            d = 2.0 * epsilon;
        }
        return tolerance_test(d, epsilon);
    }
    if ((a == KIND_REAL && b == KIND_INT32) || (a == KIND_INT32 && b == KIND_REAL)) {
        // Single precision on both sides: 16777217 as an int32 equals the real 16777216.
        const float fa = a == KIND_REAL ? static_cast<float>(first->real) : static_cast<float>(first->i32);
        const float fb = b == KIND_REAL ? static_cast<float>(second->real) : static_cast<float>(second->i32);
        const float d = fa - fb;
        return tolerance_test(static_cast<double>(d), epsilon);
    }
    if ((a == KIND_REAL && b == KIND_INT64) || (a == KIND_INT64 && b == KIND_REAL)) {
        // A double holds integers exactly only up to 2^53, so the int64 9007199254740993 equals
        // the real 9007199254740992 here. Two int64 values take the exact path below instead.
        const double da = a == KIND_REAL ? first->real : static_cast<double>(first->i64);
        const double db = b == KIND_REAL ? second->real : static_cast<double>(second->i64);
        return tolerance_test(da - db, epsilon);
    }
    // bool with an integer, or two integers: exact.
    return sign_rule(integer_of(first), integer_of(second));
}

const char* text_of(const RValue* v) { return v->str ? v->str->text : nullptr; }

// A string against a number; `string_first` tells which operand the string is.
int32_t compare_string_number(const RValue* string, const RValue* number, bool string_first, bool strict)
{
    const char* text = text_of(string);
    // Used only in the error messages, so that a null text is not handed to %s; the conversions
    // still receive the original pointer.
    const char* shown = text ? text : "";
    const uint32_t k = RValue_Kind(*number);
    if (k == KIND_REAL) {
        double parsed = 0.0;
        if (!String_ToReal(text, &parsed)) {
            if (strict) VM_ThrowError("unable to convert string \"%s\" to float", shown);
            // Reached when not strict or when the raise returns. The result is 1 in either operand
            // order, so swapping the operands does not flip the sign.
            return 1;
        }
        // Puts the operands back in the caller's order, as the string arrives first whichever side
        // it was on.
        const double a = string_first ? parsed : number->real;
        const double b = string_first ? number->real : parsed;
        // No tolerance applies: a text parsed as 0.500001 against the real 0.5 gives 1, while two
        // reals with these values are equal under the default epsilon.
        double d = a - b;
        // Infinities of the same sign subtract to NaN but count as equal; any other NaN falls
        // through to 1.
        if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0.0;
        if (d == 0.0) return 0;
        return (d > 0.0 || std::isnan(d)) ? 1 : -1;
    }
    int64_t parsed = 0;
    if (k == KIND_BOOL) {
        bool value = false;
        if (!String_ToBool(text, &value)) {
            if (strict) VM_ThrowError("unable to convert string \"%s\" to bool", shown);
            return 1;
        }
        // The text is reduced to 1 or 0 first, so the comparison with the bool below is between
        // whole numbers.
        parsed = value ? 1 : 0;
    } else if (!String_ToInt64(text, &parsed)) {
        if (strict) VM_ThrowError("unable to convert string \"%s\" to int64", shown);
        return 1;
    }
    const int64_t other = integer_of(number);
    return string_first ? sign_rule(parsed, other) : sign_rule(other, parsed);
}

// Bytes are compared unsigned, so those from 0x80 up sort after ASCII whether or not char is
// signed; for UTF-8 text this is code point order.
int32_t compare_strings(const RValue* first, const RValue* second)
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(text_of(first));
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text_of(second));
    if (a == nullptr || b == nullptr) {
        // A null text equals a null or empty text and is unordered against any other.
        const unsigned char* other = a == nullptr ? b : a;
        return (other == nullptr || *other == 0) ? 0 : 1;
    }
    // Testing for the terminator inside the loop stops it when both texts end together. If one is
    // a prefix of the other, its terminator is the smaller byte: "ab" against "abc" gives -1.
    for (; *a == *b; ++a, ++b) {
        if (*a == 0) return 0;
    }
    return *a < *b ? -1 : 1;
}

}  // namespace

int32_t RValue_Compare(const RValue* first, const RValue* second, double epsilon, bool strict)
{
    const uint32_t a = RValue_Kind(*first);
    const uint32_t b = RValue_Kind(*second);

    // The tests run from specific to general, and later ones count on the earlier returns, so
    // reordering them changes results.
    if (RValue_KindIsNumber(a) && RValue_KindIsNumber(b)) return compare_numbers(first, second, epsilon);
    if (a == KIND_STRING && RValue_KindIsNumber(b)) return compare_string_number(first, second, true, strict);
    if (RValue_KindIsNumber(a) && b == KIND_STRING) return compare_string_number(second, first, false, strict);
    if (a == KIND_STRING && b == KIND_STRING) return compare_strings(first, second);

    if ((a == KIND_PTR && b == KIND_PTR) || (a == KIND_OBJECT && b == KIND_OBJECT)) {
        // The opposite of the numeric sense: 1 when the first address is the lower one.
        if (first->ptr == second->ptr) return 0;
        // std::less is used because the built-in < gives no specified order for pointers to
        // unrelated objects.
        return std::less<const void*>()(first->ptr, second->ptr) ? 1 : -1;
    }
    if (a == KIND_ARRAY && b == KIND_ARRAY) {
        if (first->arr == nullptr) return 1;
        return first->arr == second->arr ? 0 : 1;
    }
    // An array value with a null pointer counts as equal to undefined, in both operand orders.
    if (a == KIND_ARRAY && b == KIND_UNDEFINED) return first->arr != nullptr ? 1 : 0;
    if (a == KIND_UNDEFINED && b == KIND_ARRAY) return second->arr != nullptr ? 1 : 0;
    if (a == KIND_UNDEFINED && b == KIND_UNDEFINED) return 0;

    // Strings are left out on purpose of these two flags' tests: an array or undefined against a
    // string reaches the last line.
    const bool a_number_or_object = RValue_KindIsNumber(a) || a == KIND_OBJECT;
    const bool b_number_or_object = RValue_KindIsNumber(b) || b == KIND_OBJECT;
    if ((a == KIND_ARRAY && b_number_or_object) || (b == KIND_ARRAY && a_number_or_object)) {
        if (strict) VM_ThrowError("Illegal array use");
        return 1;
    }
    if ((a == KIND_UNDEFINED && b_number_or_object) || (b == KIND_UNDEFINED && a_number_or_object)) {
        return RVALUE_NOT_COMPARABLE;
    }

    // Kinds that raise when they meet an unset value. Strings, undefined and pointers are not
    // among them and fall through to the last line.
    const auto meets_unset = [](uint32_t k) {
        return RValue_KindIsNumber(k) || k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_UNSET;
    };
    if ((a == KIND_UNSET && meets_unset(b)) || (b == KIND_UNSET && meets_unset(a))) {
        // Raised whatever `strict` says; the 0 is returned only if the raise comes back.
        VM_ThrowError("Cannot compare unset variables");
        return 0;
    }
    // Remaining mismatched pairs, where only the first operand decides: a real against a pointer
    // gives -1, while a pointer against a real gives 1.
    return a != KIND_REAL ? 1 : -1;
}
