// The three-way comparison of script values, used by the comparison instruction and operators,
// and by the sorting and searching builtins.
//
// Thread: main thread only. Errors: "Illegal array use" (an array against a number or an object,
// strict only), "Cannot compare unset variables", and under strict the string conversion errors
// "unable to convert string \"%s\" to float" (int64, bool) are raised through VM_ThrowError;
// while errors are suppressed the result named below is returned instead.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

// RValue_Compare results besides -1, 0 and 1.
constexpr int32_t RVALUE_NOT_COMPARABLE = -2;

// The comparison tolerance of numbers; starts at 0.00001, set by math_set_epsilon.
extern double MathEpsilon;

// Compares `first` with `second`:
//   -1 first is less, 0 equal, 1 first is greater or the two are unequal and unordered (NaN,
//   arrays, mismatched kinds), -2 not comparable (undefined against a number, bool or object).
// Numbers of every numeric kind compare with each other within `epsilon` (reals against int32 in
// single precision; integers against integers and bools exactly); a string against a number is
// parsed (no tolerance; an unparsable text gives 1); strings compare byte by byte, a null text
// being equal to the empty text and greater than any other; pointers and objects compare by
// address (1 when the first is lower); arrays by identity. `strict` makes array operands and
// unparsable strings raise their errors.
int32_t RValue_Compare(const RValue* first, const RValue* second, double epsilon, bool strict);
