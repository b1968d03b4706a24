// The numeric builtins of the "Math.." family: random numbers over the runner's one random stream,
// rounding and arithmetic, trigonometry in radians and degrees (results smaller than MathEpsilon
// snap to 0), the single-precision angle and distance helpers, aggregates, the NaN and infinity
// tests and the comparison epsilon; and the direct forms that compiled game code calls without
// the builtin table.
//
// Precision: most builtins work in doubles. lengthdir_x, lengthdir_y, point_direction,
// point_distance, point_distance_3d, dot_product_normalised (and its 3-D form) and
// angle_difference read their arguments as floats and compute in floats; cos rounds its argument
// and its result to float. The groups matter: results differ in the last digits.
// Random draws: random, random_range and choose take one output of the generator each; irandom
// and irandom_range take two.
// Errors: arguments are read with the Arg_As accessors (their type errors name the builtin);
// sqrt of a negative number or NaN, and arcsin/arccos outside [-1 - e, 1 + e], raise runtime
// errors before any state changes. IEEE results (infinities, NaN) are returned without an error.
// Thread: main thread only (the random stream and MathEpsilon are unlocked globals).
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace builtins {

#define QX_MATH_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// Random numbers.
QX_MATH_BUILTIN(random);            // [0, n) (n > 0), (n, 0] (n < 0)
QX_MATH_BUILTIN(random_range);      // [min(a, b), max(a, b))
QX_MATH_BUILTIN(irandom);           // integer in [0, n] or [n, 0], n read as int64
QX_MATH_BUILTIN(irandom_range);     // integer in [min, max], both ends included
QX_MATH_BUILTIN(random_set_seed);   // seed read as uint32; result 0
QX_MATH_BUILTIN(random_get_seed);   // the stored seed, unsigned
QX_MATH_BUILTIN(randomize);         // seeds from the clock; result the seed (also randomise)
QX_MATH_BUILTIN(choose);            // a copy of one argument, any kind; 0 with none

// Rounding and arithmetic.
QX_MATH_BUILTIN(abs);
QX_MATH_BUILTIN(round);             // ties to even through int64; 0 for NaN, inf, out of range
QX_MATH_BUILTIN(floor);
QX_MATH_BUILTIN(ceil);
QX_MATH_BUILTIN(sign);              // -1 for NaN
QX_MATH_BUILTIN(frac);              // modf's fraction, sign of x
QX_MATH_BUILTIN(sqrt);              // "Cannot apply sqrt to negative number." / "... to NaN"
QX_MATH_BUILTIN(sqr);
QX_MATH_BUILTIN(exp);
QX_MATH_BUILTIN(ln);
QX_MATH_BUILTIN(log2);
QX_MATH_BUILTIN(log10);
QX_MATH_BUILTIN(power);
QX_MATH_BUILTIN(logn);              // logn(base, x)
QX_MATH_BUILTIN(degtorad);
QX_MATH_BUILTIN(radtodeg);
QX_MATH_BUILTIN(clamp);             // clamp(x, lo, hi); lo > hi gives hi
QX_MATH_BUILTIN(lerp);
QX_MATH_BUILTIN(min);               // copy of the smallest argument in its own kind; first wins
QX_MATH_BUILTIN(max);
QX_MATH_BUILTIN(mean);
QX_MATH_BUILTIN(median);            // element count / 2 of the sorted values
QX_MATH_BUILTIN(dot_product);
QX_MATH_BUILTIN(dot_product_3d);
QX_MATH_BUILTIN(math_set_epsilon);  // 0 <= e < 1 (0 means 1e-11); others ignored
QX_MATH_BUILTIN(math_get_epsilon);

// Trigonometry.
QX_MATH_BUILTIN(sin);
QX_MATH_BUILTIN(cos);
QX_MATH_BUILTIN(tan);
QX_MATH_BUILTIN(arcsin);            // "Error in function arcsin()." outside the domain
QX_MATH_BUILTIN(arccos);            // "Error in function arccos()."
QX_MATH_BUILTIN(arctan);
QX_MATH_BUILTIN(arctan2);
QX_MATH_BUILTIN(dsin);
QX_MATH_BUILTIN(dcos);
QX_MATH_BUILTIN(dtan);
QX_MATH_BUILTIN(darcsin);
QX_MATH_BUILTIN(darccos);
QX_MATH_BUILTIN(darctan);
QX_MATH_BUILTIN(darctan2);

// Angle and distance helpers (single precision).
QX_MATH_BUILTIN(point_distance);
QX_MATH_BUILTIN(point_distance_3d);
QX_MATH_BUILTIN(point_direction);
QX_MATH_BUILTIN(lengthdir_x);
QX_MATH_BUILTIN(lengthdir_y);
QX_MATH_BUILTIN(angle_difference);
QX_MATH_BUILTIN(dot_product_normalised);
QX_MATH_BUILTIN(dot_product_3d_normalised);

// NaN and infinity tests: the argument is read with errors suppressed (unreadable counts as 0).
QX_MATH_BUILTIN(is_nan);
QX_MATH_BUILTIN(is_infinity);

#undef QX_MATH_BUILTIN

}  // namespace builtins

// ---- direct forms for compiled game code: each does what its builtin does ----
double Math_Abs(double x);
double Math_DegToRad(double x);
double Math_RandomRange(double a, double b);
// The game's dice: Math_IRandomRange(1, 6). Two generator outputs a call.
double Math_IRandomRange(int64_t a, int64_t b);
// `result` is overwritten as a builtin's result is (its old content released); `args` holds
// `count` value pointers.
void Math_Choose(RValue* result, int32_t count, RValue** args);
void Math_Max(RValue* result, int32_t count, RValue** args);
void Math_Min(RValue* result, int32_t count, RValue** args);
float Math_PointDirection(float x1, float y1, float x2, float y2);
