// The value operators of compiled routines. Each compound assignment dispatches on the target's
// kind, then on the value's; the value is converted before the target changes, so that a
// conversion error leaves the target as it was. Integer arithmetic wraps (it is done on the
// unsigned type), and no integer division or remainder can trap: a zero divisor and the most
// negative integer divided by -1 are handled before the machine instruction.
#include "runtime/operators.h"

#include <cmath>
#include <type_traits>

#include "runtime/compare.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/text_builder.h"

namespace {

// ---- payload writes (the target keeps its flags) ----

void SetReal(RValue* target, double x)
{
    target->real = x;
    target->kind = KIND_REAL;
}

void SetInt32(RValue* target, int32_t n)
{
    target->i64 = 0;
    target->i32 = n;
    target->kind = KIND_INT32;
}

void SetInt64(RValue* target, int64_t n)
{
    target->i64 = n;
    target->kind = KIND_INT64;
}

// A string target of -=, /= and %= gives up its text for its number (which may raise, leaving
// the string in place).
void StringTargetToReal(RValue* target)
{
    const double x = RValue_ToReal(target);
    RValue_Release(target);
    SetReal(target, x);
}

// The value as a real operand: a real as it is, anything else through RValue_ToReal.
double AsReal(const RValue* value)
{
    return RValue_Kind(*value) == KIND_REAL ? value->real : RValue_ToReal(value);
}

// An int32 or int64 target's number as a real, for the operators that fall back to real
// arithmetic when the value is not an integer.
double IntegerTargetAsReal(const RValue* target)
{
    return RValue_Kind(*target) == KIND_INT64 ? double(target->i64) : double(target->i32);
}

// ---- wrapping integer arithmetic ----

template <typename T>
T WrapAdd(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return T(U(a) + U(b));
}

template <typename T>
T WrapSub(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return T(U(a) - U(b));
}

template <typename T>
T WrapMul(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return T(U(a) * U(b));
}

// a / b truncated toward zero for b != 0; the most negative a / -1 wraps to a.
template <typename T>
T WrapQuotient(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return b == -1 ? T(U(0) - U(a)) : T(a / b);
}

// a % b with the sign of a; raises "unable to mod by 0" for b == 0 and returns false (the
// target is then left as it was, when errors are suppressed).
template <typename T>
bool Remainder(T a, T b, T* out)
{
    if (b == 0) {
        VM_ThrowError("unable to mod by 0");
        return false;
    }
    *out = b == -1 ? T(0) : T(a % b);
    return true;
}

// fmod with the zero check; NaN is not zero. While errors are suppressed fmod(x, 0) gives NaN.
double RealRemainder(double x, double divisor)
{
    if (divisor == 0.0) VM_ThrowError("unable to mod by 0");
    return std::fmod(x, divisor);
}

// Integer targets against integer values, as the operators *=, /= and %= widen them.
struct IntegerOperands {
    bool wide;     // int64 arithmetic
    int64_t a;     // target, sign-extended when wide
    int64_t b;     // value, sign-extended when wide
};

// True when both the int32 or int64 target and the value are integers.
bool IntegerPair(const RValue* target, const RValue* value, IntegerOperands* out)
{
    const uint32_t tk = RValue_Kind(*target);
    const uint32_t vk = RValue_Kind(*value);
    if (vk != KIND_INT32 && vk != KIND_INT64) return false;
    out->wide = tk == KIND_INT64 || vk == KIND_INT64;
    out->a = tk == KIND_INT64 ? target->i64 : int64_t(target->i32);
    out->b = vk == KIND_INT64 ? value->i64 : int64_t(value->i32);
    return true;
}

// The literal forms: the result starts as a copy of the value, then the compound assignment is
// applied with a real value holding the literal. When it raises, the copy is released.
RValue* ApplyLiteral(RValue* (*op)(RValue*, const RValue*), RValue* result, const RValue* value, double literal)
{
    const RValue operand = RValue_MakeReal(literal);
    if (result == value) return op(result, &operand);
    RValue_CopyConstruct(result, value);
    try {
        op(result, &operand);
    } catch (...) {
        RValue_Release(result);
        *result = RValue_MakeUndefined();
        throw;
    }
    return result;
}

bool CompareWithLiteral(const RValue* value, double literal, bool orEqual)
{
    const RValue operand = RValue_MakeReal(literal);
    const int32_t r = RValue_Compare(value, &operand, MathEpsilon, true);
    if (r == RVALUE_NOT_COMPARABLE) return false;
    return orEqual ? r <= 0 : r < 0;
}

}  // namespace

// ---- copies ----

RValue* RValue_Assign(RValue* target, const RValue* source)
{
    // RValue_Copy takes the new reference before it releases the old content, so an array or
    // string that only the target kept alive survives its own assignment, and it drops the
    // ownership flag of a ptr (a second owner would delete the target twice).
    RValue_Copy(target, source);
    return target;
}

void RValue_CopyConstruct(RValue* value, const RValue* source)
{
    if (value == source) return;
    RValue_CopyOver(value, source);
}

// ---- compound assignments ----

RValue* RValue_AddAssign(RValue* target, const RValue* value)
{
    const uint32_t vk = RValue_Kind(*value);
    switch (RValue_Kind(*target)) {
    case KIND_REAL:
    case KIND_BOOL:
        target->real += AsReal(value);
        break;
    case KIND_STRING: {
        if (vk != KIND_STRING) {
            VM_ThrowError("unable to add a number to string");
            break;
        }
        char* joined = String_Concat(RValue_StringTextOrEmpty(target), RValue_StringTextOrEmpty(value));
        RValue_AssignString(target, joined);
        QX_FREE(joined);
        break;
    }
    case KIND_INT32:
        if (vk == KIND_REAL) SetReal(target, double(target->i32) + value->real);
        else SetInt32(target, WrapAdd(target->i32, RValue_ToInt32(value)));
        break;
    case KIND_INT64:
        if (vk == KIND_REAL) SetReal(target, double(target->i64) + value->real);
        else SetInt64(target, WrapAdd(target->i64, RValue_ToInt64(value)));
        break;
    default:
        RValue_OperatorTypeError("+=", target, value);
        break;
    }
    return target;
}

RValue* RValue_SubAssign(RValue* target, const RValue* value)
{
    const uint32_t vk = RValue_Kind(*value);
    switch (RValue_Kind(*target)) {
    case KIND_STRING:
        StringTargetToReal(target);
        [[fallthrough]];
    case KIND_REAL:
    case KIND_BOOL:
        target->real -= AsReal(value);
        break;
    case KIND_INT32:
        if (vk == KIND_REAL) SetReal(target, double(target->i32) - value->real);
        else SetInt32(target, WrapSub(target->i32, RValue_ToInt32(value)));
        break;
    case KIND_INT64:
        if (vk == KIND_REAL) SetReal(target, double(target->i64) - value->real);
        else SetInt64(target, WrapSub(target->i64, RValue_ToInt64(value)));
        break;
    default:
        RValue_OperatorTypeError("-=", target, value);
        break;
    }
    return target;
}

RValue* RValue_MulAssign(RValue* target, const RValue* value)
{
    const uint32_t tk = RValue_Kind(*target);
    if (RValue_KindIsNumber(tk) && RValue_Kind(*value) == KIND_STRING) {
        RValue_RepeatString(target, value);
        return target;
    }
    IntegerOperands ints;
    switch (tk) {
    case KIND_REAL:
    case KIND_BOOL:
        target->real *= AsReal(value);
        break;
    case KIND_INT32:
    case KIND_INT64:
        if (!IntegerPair(target, value, &ints)) {
            const double x = AsReal(value);
            SetReal(target, IntegerTargetAsReal(target) * x);
        } else if (ints.wide) {
            SetInt64(target, WrapMul(ints.a, ints.b));
        } else {
            SetInt32(target, WrapMul(int32_t(ints.a), int32_t(ints.b)));
        }
        break;
    default:
        RValue_OperatorTypeError("*=", target, value);
        break;
    }
    return target;
}

RValue* RValue_DivAssign(RValue* target, const RValue* value)
{
    const uint32_t vk = RValue_Kind(*value);
    IntegerOperands ints;
    switch (RValue_Kind(*target)) {
    case KIND_STRING:
        StringTargetToReal(target);
        [[fallthrough]];
    case KIND_REAL:
    case KIND_BOOL:
        if (vk == KIND_PTR) {
            RValue_OperatorTypeError("/=", target, value);
            break;
        }
        target->real /= AsReal(value);
        break;
    case KIND_INT64:
        if (vk == KIND_PTR) {
            RValue_OperatorTypeError("/=", target, value);
            break;
        }
        [[fallthrough]];
    case KIND_INT32: {
        if (!IntegerPair(target, value, &ints)) {
            const double x = AsReal(value);
            SetReal(target, IntegerTargetAsReal(target) / x);
        } else if (ints.b == 0) {
            // No integer quotient by zero: the real quotient says what it is (an infinity or NaN),
            // as a real division would.
            SetReal(target, double(ints.a) / 0.0);
        } else if (ints.wide) {
            SetInt64(target, WrapQuotient(ints.a, ints.b));
        } else {
            SetInt32(target, WrapQuotient(int32_t(ints.a), int32_t(ints.b)));
        }
        break;
    }
    default:
        RValue_OperatorTypeError("/=", target, value);
        break;
    }
    return target;
}

RValue* RValue_ModAssign(RValue* target, const RValue* value)
{
    const uint32_t vk = RValue_Kind(*value);
    IntegerOperands ints;
    switch (RValue_Kind(*target)) {
    case KIND_REAL:
    case KIND_BOOL:
        if (vk == KIND_PTR) {
            RValue_OperatorTypeError("%=", target, value);
            break;
        }
        target->real = RealRemainder(target->real, AsReal(value));
        break;
    case KIND_STRING: {
        // The divisor is read (and checked) before the string gives up its text.
        const double divisor = AsReal(value);
        if (divisor == 0.0) VM_ThrowError("unable to mod by 0");
        StringTargetToReal(target);
        target->real = std::fmod(target->real, divisor);
        break;
    }
    case KIND_INT32:
    case KIND_INT64: {
        if (vk == KIND_PTR) {
            RValue_OperatorTypeError("%=", target, value);
            break;
        }
        if (!IntegerPair(target, value, &ints)) {
            SetReal(target, RealRemainder(IntegerTargetAsReal(target), AsReal(value)));
        } else if (ints.wide) {
            int64_t r;
            if (Remainder(ints.a, ints.b, &r)) SetInt64(target, r);
        } else {
            int32_t r;
            if (Remainder(int32_t(ints.a), int32_t(ints.b), &r)) SetInt32(target, r);
        }
        break;
    }
    default:
        RValue_OperatorTypeError("%=", target, value);
        break;
    }
    return target;
}

// ---- with a literal ----

RValue* RValue_AddAssignInt(RValue* target, int32_t n)
{
    switch (RValue_Kind(*target)) {
    case KIND_REAL:
    case KIND_BOOL:
        target->real += n;
        break;
    case KIND_STRING:
        VM_ThrowError("unable to add a number to string");
        break;
    case KIND_INT32:
        SetInt32(target, WrapAdd(target->i32, n));
        break;
    case KIND_INT64:
        SetInt64(target, WrapAdd(target->i64, int64_t(n)));
        break;
    default: {
        const RValue operand = RValue_MakeReal(n);
        RValue_OperatorTypeError("+=", target, &operand);
        break;
    }
    }
    return target;
}

RValue* RValue_AddAssignReal(RValue* target, double x)
{
    switch (RValue_Kind(*target)) {
    case KIND_REAL:
    case KIND_BOOL:
        target->real += x;
        break;
    case KIND_STRING:
        VM_ThrowError("unable to add a number to string");
        break;
    case KIND_INT32:
        SetReal(target, double(target->i32) + x);
        break;
    case KIND_INT64:
        SetReal(target, double(target->i64) + x);
        break;
    default: {
        const RValue operand = RValue_MakeReal(x);
        RValue_OperatorTypeError("+=", target, &operand);
        break;
    }
    }
    return target;
}

RValue* RValue_SubInt(RValue* result, const RValue* value, int32_t n)
{
    return ApplyLiteral(RValue_SubAssign, result, value, n);
}

RValue* RValue_MulInt(RValue* result, const RValue* value, int32_t n)
{
    return ApplyLiteral(RValue_MulAssign, result, value, n);
}

RValue* RValue_DivReal(RValue* result, const RValue* value, double x)
{
    return ApplyLiteral(RValue_DivAssign, result, value, x);
}

RValue* RValue_MulReal(RValue* result, const RValue* value, double x)
{
    return ApplyLiteral(RValue_MulAssign, result, value, x);
}

bool RValue_LessInt(const RValue* value, int32_t n) { return CompareWithLiteral(value, n, false); }
bool RValue_LessEqualInt(const RValue* value, int32_t n) { return CompareWithLiteral(value, n, true); }
bool RValue_LessReal(const RValue* value, double x) { return CompareWithLiteral(value, x, false); }

// ---- errors ----

void RValue_OperatorTypeError(const char* op, const RValue* target, const RValue* value)
{
    TextBuilder lhs;
    TextBuilder rhs;
    lhs.AppendValue(target);
    rhs.AppendValue(value);
    VM_ThrowError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, lhs.c_str(),
                  int(RValue_Kind(*target)), rhs.c_str(), int(RValue_Kind(*value)));
}
