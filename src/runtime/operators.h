// The value operators that compiled game routines call: assignment, copy construction, the
// compound assignments (+=, -=, *=, /=, %=), arithmetic and comparison with a literal, and the
// operand-type error.
//
// Their rules are those of compiled statements, not of the bytecode interpreter's arithmetic:
//   - a compound assignment changes the target in place and only reads the value; the target
//     keeps its flags, and a bool target keeps the bool kind while holding the new number;
//   - int32 and int64 targets stay integers against integer values (+= and -= keep the
//     target's width, *=, /= and %= widen an int32 target against an int64 value) and become
//     real against any other value;
//   - a literal operand (RValue_SubInt ... RValue_MulReal, the Less* tests) is a real value.
// The target and the value may be the same cell (a += a).
//
// Errors: every failure raises a catchable script error through VM_ThrowError: "unable to add a
// number to string", "unable to mod by 0", the operand-type error
//   "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text> (type=<kind>)"
// and the conversion errors of RValue_ToReal / RValue_ToInt32 / RValue_ToInt64. A raise leaves
// the target as it was, except where a string target had already been turned into its number
// (-= and /= convert a string target before they read the value). While errors are suppressed the
// operators return: after a type error the target is unchanged; after "unable to mod by 0" a
// real remainder becomes NaN and an integer target is left unchanged.
// Ownership: values follow the rules of runtime/rvalue.h (strings and arrays shared by count).
// Thread: main thread only (the current owner stamp, the collector's barrier, the epsilon).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

// ---- copies ----

// target = source: the target's old content is released (after the new reference is taken, so
// a string or array that only the target kept alive survives its own assignment), then the
// target takes the source's kind word, flags and payload; strings and arrays are shared (count
// + 1, owner stamp and write barrier for arrays), objects are shared through the barrier.
// Assigning a cell to itself changes nothing. A ptr that owns its target is copied without the
// ownership flag (the source stays the only owner). Returns target.
RValue* RValue_Assign(RValue* target, const RValue* source);
// Makes `value` a copy of `source` without releasing what `value` held (it is treated as raw
// storage): kind word, flags and payload are copied as by RValue_Assign, over all 16 bytes. A
// value constructed from itself is left as it is.
void RValue_CopyConstruct(RValue* value, const RValue* source);

// ---- compound assignments; each returns target ----

// +=: real and bool add the value as a real; a string concatenates a string value (a null
// record counts as empty) and raises "unable to add a number to string" for any other value;
// int32 (int64) becomes real against a real value, else adds RValue_ToInt32 (RValue_ToInt64)
// of the value, wrapping. Other target kinds raise the operand-type error with "+=".
RValue* RValue_AddAssign(RValue* target, const RValue* value);
// -=: as +=, except that a string target is first converted by RValue_ToReal and becomes real.
RValue* RValue_SubAssign(RValue* target, const RValue* value);
// *=: a real, int32, int64 or bool target times a string value becomes the value's text
// repeated RValue_ToInt32(target) times (empty for 0 or less). Otherwise real and bool multiply
// by the value as a real; int32 x int32 wraps in 32 bits; int32 x int64 and int64 x int32/int64
// give the int64 product, wrapping; an integer target times any other value becomes real. Other
// target kinds, strings included, raise the operand-type error with "*=".
RValue* RValue_MulAssign(RValue* target, const RValue* value);
// /=: real and bool divide by the value as a real by IEEE rules (x / 0 is an infinity or NaN);
// a string target is converted by RValue_ToReal first. int32 / int32 gives the int32 quotient
// truncated toward zero; int32 / int64 and int64 / int32/int64 the int64 quotient; an integer
// target divided by any other value becomes real. An integer divided by an integer 0 becomes the
// real quotient double(target) / 0 (an infinity, or NaN for 0 / 0); the most negative integer
// divided by -1 wraps to itself. A ptr value with a real, bool or int64 target, and other
// target kinds, raise the operand-type error with "/=".
RValue* RValue_DivAssign(RValue* target, const RValue* value);
// %=: the remainder with the sign of the target. Real, bool and string targets (the string
// converted first) and integer targets against non-integer values take fmod with the value as a
// real; int32 % int32 stays int32, int32 % int64 and int64 % int32/int64 give int64. A divisor
// equal to 0 (not NaN) raises "unable to mod by 0"; the most negative integer % -1 is 0. A ptr
// value with a real, bool, int32 or int64 target, and other target kinds, raise the operand-type
// error with "%=".
RValue* RValue_ModAssign(RValue* target, const RValue* value);

// ---- with a literal ----

// target += n: real and bool add n; int32 adds n wrapping, int64 adds n sign-extended; a
// string raises "unable to add a number to string"; other kinds raise the operand-type error
// with "+=" and a real value holding n.
RValue* RValue_AddAssignInt(RValue* target, int32_t n);
// target += x: real and bool add x; int32 and int64 become real; a string raises "unable to add
// a number to string"; other kinds raise the operand-type error with a real value holding x.
RValue* RValue_AddAssignReal(RValue* target, double x);

// result = value op literal, the literal taken as a real (an int32 5 minus 1 is the real 4).
// `result` is treated as raw storage: what it held is not released (the compiled routine's
// fresh temporary); it may be `value` itself, which is then changed in place. When the operator
// raises, the copy is released and the result is left undefined. Each returns result.
RValue* RValue_SubInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_MulInt(RValue* result, const RValue* value, int32_t n);
RValue* RValue_DivReal(RValue* result, const RValue* value, double x);
RValue* RValue_MulReal(RValue* result, const RValue* value, double x);

// value < n, value <= n, value < x: RValue_Compare against a real value holding the literal,
// with MathEpsilon and strict set (its errors propagate); a pair that is not comparable
// (undefined against a number) gives false.
bool RValue_LessInt(const RValue* value, int32_t n);
bool RValue_LessEqualInt(const RValue* value, int32_t n);
bool RValue_LessReal(const RValue* value, double x);

// ---- errors ----

// Raises "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)" with the operator text, the
// text forms of both operands and their kinds (low 24 bits of the kind words). An undefined
// operand raises "unable to add undefined to a string" instead, an unset one "STRING argument
// is unset". Returns only while errors are suppressed.
void RValue_OperatorTypeError(const char* op, const RValue* target, const RValue* value);
