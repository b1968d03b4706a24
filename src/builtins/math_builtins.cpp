// The numeric builtins of math_builtins.h.
#include "builtins/math_builtins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/clock.h"
#include "runtime/compare.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/random.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The single-precision helpers use this one; kPi there would widen the expression to double and
// change the last digits.
constexpr float kPiF = 3.1415927f;

// A builtin called with fewer arguments than it reads raises instead of reading past the
// argument block.
bool has_args(int32_t argc, int32_t needed)
{
    // The raise returns while errors are suppressed, so a caller must leave as soon as this gives
    // false.
    if (argc >= needed) return true;
    VM_ThrowError("%s argument count %d, expecting %d", Builtin_CurrentName(), argc, needed);
    return false;
}

double real_at(const RValue* args, int index) { return Arg_AsReal(args, index); }
float float_at(const RValue* args, int index) { return Arg_AsFloat(args, index); }

// Trigonometric results smaller in magnitude than the comparison epsilon become 0.
double snap(double v) { return std::fabs(v) < MathEpsilon ? 0.0 : v; }

void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }

// R mod |m| with the sign of m, R a non-negative 63-bit value from two generator outputs. `m` is
// the modulus magnitude in unsigned arithmetic (0 stands for 2^64, where R is returned whole).
uint64_t below(uint64_t m)
{
    const uint64_t r = uint64_t(Random_Next63());
    // The zero test also keeps the remainder from dividing by zero. With r = 10 and m = 6 the
    // result is 4.
    return m == 0 ? r : r % m;
}

// irandom_range's integer. The span is taken in unsigned arithmetic so that any two int64 ends
// give a value between them.
int64_t random_int_range(int64_t a, int64_t b)
{
    const int64_t lo = std::min(a, b);
    const int64_t hi = std::max(a, b);
    // For (1, 6) the span is 5, below(6) gives 0 to 5, and adding lo gives 1 to 6. For the two
    // extreme int64 values span + 1 wraps to 0, which below() accepts as the full range.
    const uint64_t span = uint64_t(hi) - uint64_t(lo);
    return int64_t(uint64_t(lo) + below(span + 1));
}

// The ends may come in either order: a draw of 0.25 with (10, 2) gives 0.25 * 8 + 2 = 4.
double random_range(double a, double b) { return Random_Real(1.0) * std::fabs(b - a) + std::min(a, b); }

// The clamp of arcsin/arccos: x within [-1 - e, 1 + e] is limited to [-1, 1]; outside raises.
bool unit_domain(double x, const char* message, double* out)
{
    const double e = MathEpsilon;
    // Written as a negated range test so that NaN, which fails both comparisons, raises as well. A
    // value just past 1, such as 1 + e / 2, passes and is clamped, which keeps asin and acos from
    // returning NaN on rounding noise.
    if (!(x >= -1.0 - e && x <= 1.0 + e)) {
        VM_ThrowError("%s", message);
        return false;
    }
    *out = std::clamp(x, -1.0, 1.0);
    return true;
}

// The fraction of r (modf, sign of r) below 1e-4 is dropped: lengthdir's integer snap.
float snap_integer(float r)
{
    float whole = 0;
    // modf cuts toward zero, so the snap works on one side: 2.00005 becomes 2, while 1.99995 has
    // the fraction 0.99995 and stays as it is.
    const float f = std::modf(r, &whole);
    return std::fabs(f) < 1e-4f ? whole : r;
}

float lengthdir(float length, float direction, bool vertical)
{
    // The angle is computed in float, the sine or cosine and the product in double, and the
    // product is rounded to float before the snap. The vertical part is negated because y grows
    // downward: length 10 at direction 90 gives y = -10.
    const float angle = direction * kPiF / 180.0f;
    if (vertical) return snap_integer(-float(double(length) * std::sin(double(angle))));
    return snap_integer(float(double(length) * std::cos(double(angle))));
}

float float_sqrt(float v) { return float(std::sqrt(double(v))); }

// max and min: a copy of the first argument, replaced by a later one only when strictly
// greater (smaller); the comparison reads each argument as a real.
template <typename At>
void pick_extreme(RValue* result, int32_t count, At at, bool greatest)
{
    // With no arguments there is no element to read, so the result is a real 0.
    if (count <= 0) {
        RValue zero = RValue_MakeReal(0);
        RValue_Copy(result, &zero);
        return;
    }
    int32_t best = 0;
    // Each value is passed as its own argument block, hence index 0. The accessor lets one loop
    // serve both a block of values and an array of pointers.
    double bestValue = Arg_AsReal(at(0), 0);
    for (int32_t i = 1; i < count; ++i) {
        const double v = Arg_AsReal(at(i), 0);
        // A comparison with NaN is false, so a later NaN is never picked and a NaN in first place
        // is never replaced.
        if (greatest ? v > bestValue : v < bestValue) {
            best = i;
            bestValue = v;
        }
    }
    // Copies the original value, not the real used for comparing, so the winner keeps its kind.
    RValue_Copy(result, at(best));
}

template <typename At>
void choose_one(RValue* result, int32_t count, At at)
{
    // Returns before the draw, so an empty list takes nothing from the random stream.
    if (count <= 0) {
        RValue zero = RValue_MakeReal(0);
        RValue_Copy(result, &zero);
        return;
    }
    int32_t k = int32_t(std::floor(float(Random_Int(count))));
    // Float rounding of a large draw can reach count itself; the limit keeps the index on the last
    // element.
    if (k > count - 1) k = count - 1;
    RValue_Copy(result, at(k));
}

// is_nan / is_infinity: the argument as a real with errors suppressed; both flags are restored.
double quiet_real(const RValue* args, int32_t argc)
{
    if (argc < 1) return 0;
    // A failed conversion may set the global flag even while errors are suppressed. The old value
    // is written back after the guard's block has closed, so testing a value leaves no mark for
    // later code.
    const bool seen = g_VMErrorSeen;
    double v = 0;
    {
        VMErrorSuppressGuard quiet;
        v = Arg_AsReal(args, 0);
    }
    g_VMErrorSeen = seen;
    return v;
}

}  // namespace

namespace builtins {

// Declares the parameters result, argc and args that the bodies below use by name. The two
// instances stay unnamed because no builtin here reads them.
#define QX_BUILTIN(name) void F##name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// One real argument, one real result.
#define QX_UNARY(name, expr)                   \
    QX_BUILTIN(name)                           \
    {                                          \
        if (!has_args(argc, 1)) return;        \
        const double x = real_at(args, 0);     \
        set_real(result, (expr));              \
    }

// Two real arguments, one real result.
#define QX_BINARY(name, expr)                  \
    QX_BUILTIN(name)                           \
    {                                          \
        if (!has_args(argc, 2)) return;        \
        const double a = real_at(args, 0);     \
        const double b = real_at(args, 1);     \
        set_real(result, (expr));              \
    }

// ---- random ----

QX_UNARY(random, Random_Real(1.0) * x)
QX_BINARY(random_range, ::random_range(a, b))

QX_BUILTIN(irandom)
{
    if (!has_args(argc, 1)) return;
    // The integer is returned as a real, so values beyond 2^53 in magnitude can lose their low
    // digits.
    set_real(result, double(Random_IntInclusive(Arg_AsInt64(args, 0))));
}

QX_BUILTIN(irandom_range)
{
    if (!has_args(argc, 2)) return;
    const int64_t a = Arg_AsInt64(args, 0);
    const int64_t b = Arg_AsInt64(args, 1);
    set_real(result, double(random_int_range(a, b)));
}

QX_BUILTIN(random_set_seed)
{
    if (!has_args(argc, 1)) return;
    Random_SetSeed(Arg_AsUInt32(args, 0));
    set_real(result, 0);
}

QX_BUILTIN(random_get_seed) { set_real(result, double(Random_GetSeed())); }

QX_BUILTIN(randomize)
{
    // Added as unsigned numbers, so an overflow of the sum wraps instead of being undefined.
    const uint64_t t = uint64_t(Clock_GetMicroseconds()) + uint64_t(runtime::clock_start_stamp());
    set_real(result, double(Random_SetSeed(Random_SeedFromTime(t))));
}

// Shares choose_one with Math_Choose; just the accessor differs, values side by side here and
// pointers there. Both therefore pick by the same rule.
QX_BUILTIN(choose) { choose_one(&result, argc, [args](int32_t i) { return &args[i]; }); }

// ---- rounding and arithmetic ----

QX_UNARY(abs, std::fabs(x))
QX_UNARY(round, (std::isfinite(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
                    ? double(int64_t(std::nearbyint(x)))
                    : 0.0)
QX_UNARY(floor, std::floor(x))
QX_UNARY(ceil, std::ceil(x))
QX_UNARY(sign, x > 0 ? 1.0 : (x == 0 ? 0.0 : -1.0))
QX_UNARY(frac, [](double v) { double whole; return std::modf(v, &whole); }(x))
QX_UNARY(sqr, x * x)
QX_UNARY(exp, std::exp(x))
QX_UNARY(ln, std::log(x))
QX_UNARY(log2, std::log(x) / std::log(2.0))
QX_UNARY(log10, std::log10(x))
QX_BINARY(power, std::pow(a, b))
QX_BINARY(logn, std::log(b) / std::log(a))
QX_UNARY(degtorad, x * kPi / 180.0)
QX_UNARY(radtodeg, x * 180.0 / kPi)

QX_BUILTIN(sqrt)
{
    if (!has_args(argc, 1)) return;
    const double x = real_at(args, 0);
    // Tested apart from the sign, because NaN < 0 is false and NaN would otherwise get through to
    // std::sqrt.
    if (std::isnan(x)) {
        VM_ThrowError("Cannot apply sqrt to NaN");
        return;
    }
    if (x < 0) {
        VM_ThrowError("Cannot apply sqrt to negative number.");
        return;
    }
    set_real(result, std::sqrt(x));
}

QX_BUILTIN(clamp)
{
    if (!has_args(argc, 3)) return;
    const double x = real_at(args, 0);
    const double lo = real_at(args, 1);
    const double hi = real_at(args, 2);
    // The lower bound is applied first and the upper one last, so the upper wins when they cross:
    // clamp(5, 10, 3) goes to 10 and then to 3. A NaN x fails x > lo and is replaced by lo.
    const double m = x > lo ? x : lo;
    set_real(result, hi < m ? hi : m);
}

QX_BUILTIN(lerp)
{
    if (!has_args(argc, 3)) return;
    const double a = real_at(args, 0);
    const double b = real_at(args, 1);
    const double t = real_at(args, 2);
    // t is not limited to [0, 1]: with a = 10 and b = 20, t = 1.5 extrapolates to 25.
    set_real(result, a + t * (b - a));
}

QX_BUILTIN(max) { pick_extreme(&result, argc, [args](int32_t i) { return &args[i]; }, true); }
QX_BUILTIN(min) { pick_extreme(&result, argc, [args](int32_t i) { return &args[i]; }, false); }

QX_BUILTIN(mean)
{
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += real_at(args, i);
    // The count test avoids 0 / 0, which would give NaN for a call without arguments.
    set_real(result, argc > 0 ? sum / argc : 0.0);
}

QX_BUILTIN(median)
{
    // Without this the read of the middle element would fall outside an empty vector.
    if (argc <= 0) {
        set_real(result, 0);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) values[size_t(i)] = real_at(args, i);
    // Ordered by the sign of a - b, as the runner's comparator does (NaNs compare as equal).
    std::stable_sort(values.begin(), values.end(), [](double a, double b) { return a - b < 0; });
    // An even count gives the upper of the two middle values, not their average: 1, 2, 3, 4 has
    // index 2 and gives 3.
    set_real(result, values[size_t(argc / 2)]);
}

QX_BUILTIN(dot_product)
{
    if (!has_args(argc, 4)) return;
    // Arguments 0 and 1 are the first vector, 2 and 3 the second: (1, 2, 3, 4) gives 1 * 3 + 2 * 4
    // = 11.
    set_real(result, real_at(args, 0) * real_at(args, 2) + real_at(args, 1) * real_at(args, 3));
}

QX_BUILTIN(dot_product_3d)
{
    if (!has_args(argc, 6)) return;
    set_real(result, real_at(args, 0) * real_at(args, 3) + real_at(args, 1) * real_at(args, 4) +
                         real_at(args, 2) * real_at(args, 5));
}

QX_BUILTIN(math_set_epsilon)
{
    if (!has_args(argc, 1)) return;
    const double e = real_at(args, 0);
    // NaN fails the range test and is ignored too. A new value takes effect at once in snap and
    // unit_domain; the result is not written.
    if (e >= 0 && e < 1) MathEpsilon = e == 0 ? 1e-11 : e;
}

QX_BUILTIN(math_get_epsilon) { set_real(result, MathEpsilon); }

// ---- trigonometry ----

QX_UNARY(sin, snap(std::sin(x)))
QX_UNARY(cos, snap(double(float(std::cos(double(float(x)))))))
QX_UNARY(tan, snap(std::tan(x)))
QX_UNARY(arctan, snap(std::atan(x)))
QX_BINARY(arctan2, snap(std::atan2(a, b)))
QX_UNARY(dsin, snap(std::sin(x * kPi / 180.0)))
QX_UNARY(dcos, snap(std::cos(x * kPi / 180.0)))
QX_UNARY(dtan, snap(std::tan(x * kPi / 180.0)))
QX_UNARY(darctan, snap(std::atan(x) * 180.0 / kPi))
QX_BINARY(darctan2, snap(std::atan2(a, b) * 180.0 / kPi))

QX_BUILTIN(arcsin)
{
    if (!has_args(argc, 1)) return;
    double x = 0;
    // When the domain check fails, the result is left as it was.
    if (unit_domain(real_at(args, 0), "Error in function arcsin().", &x)) set_real(result, snap(std::asin(x)));
}

QX_BUILTIN(arccos)
{
    if (!has_args(argc, 1)) return;
    double x = 0;
    if (unit_domain(real_at(args, 0), "Error in function arccos().", &x)) set_real(result, snap(std::acos(x)));
}

QX_BUILTIN(darcsin)
{
    if (!has_args(argc, 1)) return;
    double x = 0;
    if (unit_domain(real_at(args, 0), "Error in function arcsin().", &x)) {
        // The conversion to degrees comes before the snap, so the epsilon is compared with degrees
        // here and with radians in arcsin.
        set_real(result, snap(std::asin(x) * 180.0 / kPi));
    }
}

QX_BUILTIN(darccos)
{
    if (!has_args(argc, 1)) return;
    double x = 0;
    if (unit_domain(real_at(args, 0), "Error in function arccos().", &x)) {
        set_real(result, snap(std::acos(x) * 180.0 / kPi));
    }
}

// ---- angle and distance helpers, in floats ----

QX_BUILTIN(point_distance)
{
    if (!has_args(argc, 4)) return;
    // Differences, squares and their sum stay in float; float_sqrt widens for the root alone. (0,
    // 0, 3, 4) gives 5.
    const float dx = float_at(args, 2) - float_at(args, 0);
    const float dy = float_at(args, 3) - float_at(args, 1);
    set_real(result, double(float_sqrt(dx * dx + dy * dy)));
}

QX_BUILTIN(point_distance_3d)
{
    if (!has_args(argc, 6)) return;
    const float dx = float_at(args, 3) - float_at(args, 0);
    const float dy = float_at(args, 4) - float_at(args, 1);
    const float dz = float_at(args, 5) - float_at(args, 2);
    set_real(result, double(float_sqrt(dx * dx + dy * dy + dz * dz)));
}

QX_BUILTIN(point_direction)
{
    if (!has_args(argc, 4)) return;
    set_real(result, double(Math_PointDirection(float_at(args, 0), float_at(args, 1), float_at(args, 2),
                                                float_at(args, 3))));
}

QX_BUILTIN(lengthdir_x)
{
    if (!has_args(argc, 2)) return;
    set_real(result, double(lengthdir(float_at(args, 0), float_at(args, 1), false)));
}

QX_BUILTIN(lengthdir_y)
{
    if (!has_args(argc, 2)) return;
    set_real(result, double(lengthdir(float_at(args, 0), float_at(args, 1), true)));
}

QX_BUILTIN(angle_difference)
{
    if (!has_args(argc, 2)) return;
    // Signed turn from the second angle to the first, from -180 inclusive to 180 exclusive. 350
    // and 10 give 340, then 880 mod 360 = 160, and 160 - 180 = -20.
    float d = float_at(args, 0) - float_at(args, 1);
    d = std::fmod(d, 360.0f);
    // fmod keeps the sign of its operand, so 540 (360 + 180) is added to make the value positive
    // before the second reduction.
    d = std::fmod(d + 540.0f, 360.0f);
    set_real(result, double(d - 180.0f));
}

QX_BUILTIN(dot_product_normalised)
{
    if (!has_args(argc, 4)) return;
    const float x1 = float_at(args, 0), y1 = float_at(args, 1);
    const float x2 = float_at(args, 2), y2 = float_at(args, 3);
    const float dot = x1 * x2 + y1 * y2;
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 4) with
    // itself gives 25 / (5 * 5) = 1. A zero vector makes this 0 / 0, and NaN is returned without
    // an error.
    set_real(result, double(dot / (float_sqrt(x2 * x2 + y2 * y2) * float_sqrt(x1 * x1 + y1 * y1))));
}

QX_BUILTIN(dot_product_3d_normalised)
{
    if (!has_args(argc, 6)) return;
    const float x1 = float_at(args, 0), y1 = float_at(args, 1), z1 = float_at(args, 2);
    const float x2 = float_at(args, 3), y2 = float_at(args, 4), z2 = float_at(args, 5);
    const float dot = x1 * x2 + y1 * y2 + z1 * z2;
    const float second = float_sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    const float first = float_sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    // (1, 2, 2) and (2, 1, 2) have the dot product 8 and lengths of 3 each, giving about 0.889.
    set_real(result, double(dot / (second * first)));
}

// ---- NaN and infinity ----

QX_BUILTIN(is_nan) { set_real(result, std::isnan(quiet_real(args, argc)) ? 1.0 : 0.0); }
// Infinity of either sign counts; a call without an argument reads as 0 and gives 0.
QX_BUILTIN(is_infinity) { set_real(result, std::isinf(quiet_real(args, argc)) ? 1.0 : 0.0); }

#undef QX_BINARY
#undef QX_UNARY
#undef QX_BUILTIN

}  // namespace builtins

double Math_Abs(double x) { return std::fabs(x); }

double Math_DegToRad(double x) { return x * kPi / 180.0; }

double Math_RandomRange(double a, double b) { return random_range(a, b); }

// Uses the same helper as the builtin, so compiled and table calls advance the random stream
// alike.
double Math_IRandomRange(int64_t a, int64_t b) { return double(random_int_range(a, b)); }

void Math_Choose(RValue* result, int32_t count, RValue** args)
{
    choose_one(result, count, [args](int32_t i) { return args[i]; });
}

void Math_Max(RValue* result, int32_t count, RValue** args)
{
    pick_extreme(result, count, [args](int32_t i) { return args[i]; }, true);
}

void Math_Min(RValue* result, int32_t count, RValue** args)
{
    pick_extreme(result, count, [args](int32_t i) { return args[i]; }, false);
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical lines are answered exactly, without atan2 rounding: downward is 270, upward 90, and
    // two equal points give 0.
    if (dx == 0) return dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
    const float d = float(std::atan2(double(dy), double(dx))) * 180.0f / kPiF;
    // With y growing downward, atan2's angle runs clockwise on screen; this turns it into a
    // counter-clockwise one from 0 up to 360. From (0, 0) to (1, 1) d is 45 and the result 315; to
    // (1, -1) d is -45 and the result 45.
    return d <= 0 ? -d : 360.0f - d;
}
