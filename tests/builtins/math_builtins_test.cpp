// The "Math.." family's registration and its numeric builtins, called through the builtin table
// as compiled code calls them.
#include "builtins/math_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "builtins/math_family.h"
#include "builtins/math_family_list.h"
#include "builtins/type_builtins.h"
#include "runtime/builtin_table.h"
#include "runtime/compare.h"
#include "runtime/error.h"
#include "runtime/random.h"
#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

// Looks up the math builtins by name in the builtin table and calls them with numbers, strings or
// raw values. A small owning wrapper releases strings when it goes, and helpers return either the
// number or the message of a raised error. The tests cover the table itself, the random draws, the
// picking functions, a long list of input and result pairs, the epsilon and the error cases.
// Several compare a builtin with its direct C++ form or with the generator run from the same seed.
// Seeds, the epsilon and the table are shared state, so the fixture resets the runtime around the
// tests.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A value released when it goes (strings only: no array or object is passed here).
struct Value {
    RValue v = RValue_MakeUndefined();
    Value(double d) : v(RValue_MakeReal(d)) {}  // NOLINT: numbers read naturally in calls
    Value(int i) : v(RValue_MakeReal(i)) {}     // NOLINT
    Value(const char* text) { RValue_InitString(&v, text); }  // NOLINT
    // Takes over the raw value without adding a reference, so the caller must not release it as
    // well. The wrapper starts as a real, which holds nothing that the overwrite could lose.
    static Value of(const RValue& raw)
    {
        Value out(0.0);
        out.v = raw;
        return out;
    }
    // Goes through RValue_Copy, so a copied string has its own claim and both wrappers may release
    // theirs.
    Value(const Value& other) { RValue_Copy(&v, &other.v); }
    // A member-wise assignment would leave two wrappers releasing the same string and lose the one
    // overwritten.
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_Release(&v); }
    uint32_t kind() const { return RValue_Kind(v); }
    std::string text() const { return RValue_StringTextOrEmpty(&v); }
};

Value call(const char* name, std::vector<Value> args = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
    std::vector<RValue*> pointers;
    // The arguments are owned by this function's vector, which no longer grows, so the addresses
    // hold until the builtin returns.
    for (Value& a : args) pointers.push_back(&a.v);
    Value result(0.0);
    Builtin_CallByIndex(nullptr, nullptr, result.v, int32_t(pointers.size()), id, pointers.data());
    return result;
}

double real(const char* name, std::vector<Value> args = {})
{
    const Value r = call(name, std::move(args));
    // The kind is checked as well, so a builtin that answers an int32 or a bool with the right
    // value still fails here.
    EXPECT_EQ(r.kind(), uint32_t(KIND_REAL)) << name;
    return r.v.real;
}

std::string error_of(const char* name, std::vector<Value> args)
{
    try {
        call(name, std::move(args));
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    // Lets a test ask for success too: a call that raises nothing gives this text.
    return "no error";
}

class MathBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::reset_state();
        // Registration follows the reset, since the counts below expect a table that holds this
        // family and nothing else.
        builtins::register_math_family();
    }
    void TearDown() override { runtime::reset_state(); }
};

using builtins_test::kMathFamilyList;

TEST_F(MathBuiltins, TheFamilyListsItsRowsInOrderAndRegistersThoseBuilt)
{
    int32_t count = 0;
    const runtime::BuiltinRow* rows = builtins::math_family_rows(&count);
    // These are ASSERTs because the loop below indexes both lists up to count.
    ASSERT_EQ(count, 138);
    ASSERT_EQ(std::size(kMathFamilyList), size_t(138));
    std::vector<std::string> built;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(rows[i].name, kMathFamilyList[i].name) << "row " << i;
        EXPECT_EQ(rows[i].argCount, kMathFamilyList[i].argCount) << rows[i].name;
        // A row may have no routine, and such a row is left out of the list.
        if (rows[i].routine != nullptr) built.push_back(rows[i].name);
    }
    // Registration appends every row, in row order.
    ASSERT_EQ(runtime::builtin_count(), 138);
    // Together with the check above, this demands a routine in all 138 rows.
    ASSERT_EQ(runtime::builtin_count(), int32_t(built.size()));
    for (int32_t i = 0; i < int32_t(built.size()); ++i) {
        BuiltinFunction* entry = nullptr;
        Builtin_GetEntry(i, &entry, nullptr, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(built[size_t(i)], entry->name);
    }
    // Every numeric builtin is built; aliases share their routine.
    for (const char* name : {"random", "irandom_range", "randomise", "abs", "darctan2", "choose", "lerp",
                             "is_nan", "is_infinity", "point_distance", "angle_difference", "math_get_epsilon"}) {
        int32_t id = -1;
        EXPECT_TRUE(Function_LookupByName(name, &id)) << name;
    }
    // Looks a routine up by name, so that two spellings can be compared by the function they lead
    // to.
    auto routine_of = [](const char* name) {
        int32_t id = -1;
        BuiltinRoutine routine = nullptr;
        if (Function_LookupByName(name, &id)) Builtin_GetEntry(id, nullptr, &routine, nullptr);
        return routine;
    };
    EXPECT_EQ(routine_of("randomise"), routine_of("randomize"));
    EXPECT_EQ(routine_of("dot_product_normalized"), routine_of("dot_product_normalised"));
    EXPECT_EQ(routine_of("dot_product_3d_normalized"), routine_of("dot_product_3d_normalised"));
}

TEST_F(MathBuiltins, SeededIntegerDrawsRepeatTakeTwoOutputsAndStayInRange)
{
    call("random_set_seed", {12345});
    std::vector<double> first;
    for (int i = 0; i < 1000; ++i) {
        const double d = real("irandom_range", {1, 6});
        // Both bounds can come up, and the draw is a whole number.
        ASSERT_TRUE(d >= 1 && d <= 6 && d == std::floor(d)) << d;
        first.push_back(d);
    }
    // The same seed gives the same dice, through the builtin and the direct form alike; each
    // draw is 1 + (two generator outputs as a 63-bit number) mod 6.
    Random_SetSeed(12345);
    for (int i = 0; i < 1000; ++i) {
        // The first output is the low half, so the order of the two calls matters. The high half
        // loses its top bit, which keeps the 63-bit number from turning negative. A low of 7 with
        // a high of 0 gives 1 + 7 mod 6 = 2.
        const uint64_t low = Random_Next();
        const uint64_t high = Random_Next() & 0x7FFFFFFFu;
        ASSERT_EQ(first[size_t(i)], double(1 + ((high << 32) | low) % 6)) << i;
    }
    Random_SetSeed(12345);
    // The bounds are swapped here and the draws stay the same, so the smaller bound is the base in
    // either order.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Math_IRandomRange(6, 1), first[size_t(i)]) << i;

    EXPECT_EQ(real("irandom_range", {3, 3}), 3);
    EXPECT_EQ(real("irandom", {0.0}), 0);
    EXPECT_EQ(real("random", {0.0}), 0);
    bool low = false, high = false;
    for (int i = 0; i < 200; ++i) {
        const double d = real("irandom", {-3});
        // A negative argument draws from itself up to 0, here from -3, -2, -1 and 0.
        ASSERT_TRUE(d >= -3 && d <= 0) << d;
        low |= d == -3;
        high |= d == 0;
        const double r = real("random_range", {5, 2});
        // The bounds were given as 5 and 2: they are put in order, the lower can come up and the
        // upper cannot.
        ASSERT_TRUE(r >= 2 && r < 5) << r;
    }
    EXPECT_TRUE(low && high);
    // irandom reads int64: 5.9 is 5.
    for (int i = 0; i < 50; ++i) ASSERT_LE(real("irandom", {5.9}), 5);

    // random and choose take one output each.
    call("random_set_seed", {99});
    call("random", {1});
    call("choose", {"a", "b", "c"});
    const double after = real("random", {1});
    Random_SetSeed(99);
    Random_Next();
    Random_Next();
    // The first two outputs went to random and choose, so this is the third. Dividing by 2 to the
    // 32nd puts it at or above 0 and below 1.
    EXPECT_EQ(after, double(Random_Next()) / 4294967296.0);

    // The seed reads back unsigned; a negative seed keeps its bits.
    call("random_set_seed", {-1});
    // -1 has all 32 bits set, which reads back as 4294967295.
    EXPECT_EQ(real("random_get_seed"), 4294967295.0);
    // The builtin answers the seed it has just chosen, so a run can be repeated from it.
    const double seed = real("randomize");
    EXPECT_EQ(real("random_get_seed"), seed);
}

TEST_F(MathBuiltins, ChooseMaxAndMinCopyTheArgumentInItsOwnKind)
{
    // With no arguments the answer is the real 0; nothing is drawn from an empty list.
    EXPECT_EQ(real("choose"), 0);
    const Value one = call("choose", {"a"});
    EXPECT_EQ(one.text(), "a");
    EXPECT_EQ(real("min"), 0);
    // The first of equal values wins: an int32 3 before a real 3.
    const Value first = call("max", {1, Value::of(RValue_MakeInt32(3)), 3});
    EXPECT_EQ(first.kind(), uint32_t(KIND_INT32));
    // Numeric strings compare by their number and are returned as strings.
    const Value text = call("max", {"10", 9});
    // As numbers 10 is above 9, while as texts "10" would sort before "9".
    EXPECT_EQ(text.text(), "10");
    const Value least = call("min", {4, "2", 3});
    EXPECT_EQ(least.text(), "2");

    RValue a = RValue_MakeReal(2), b = RValue_MakeReal(7), c = RValue_MakeReal(-1);
    RValue* values[] = {&a, &b, &c};
    RValue out = RValue_MakeUndefined();
    Math_Max(&out, 3, values);
    EXPECT_EQ(out.real, 7);
    Math_Min(&out, 3, values);
    EXPECT_EQ(out.real, -1);
    // A count of 0 overwrites the -1 left by the call above with 0.
    Math_Choose(&out, 0, values);
    EXPECT_EQ(out.real, 0);
    Math_Choose(&out, 3, values);
    EXPECT_TRUE(out.real == 2 || out.real == 7 || out.real == -1);
}

// One call and its expected number; the name is the one in the builtin table.
struct Case {
    const char* name;
    std::vector<double> args;
    double expected;
};

TEST_F(MathBuiltins, RoundingArithmeticAndTrigonometryGiveTheListedValues)
{
    // Ties round to the even neighbour, and NaN or a value too large for the integer step gives 0.
    // With crossed bounds the upper one wins in clamp, so (5, 10, 0) is 0. An even count takes the
    // upper middle value: the median of 1 to 4 is 3. Directions run anticlockwise with y pointing
    // down, so a point 10 below lies at 270. Angle differences wrap to -180 up to but excluding
    // 180: 10 - 350 = -340 becomes 20, and 180 stays -180.
    const Case cases[] = {
        {"round", {0.5}, 0},          {"round", {1.5}, 2},          {"round", {2.5}, 2},
        {"round", {3.5}, 4},          {"round", {-2.5}, -2},        {"round", {kNaN}, 0},
        {"round", {1e300}, 0},        {"round", {-kInf}, 0},        {"sign", {kNaN}, -1},
        {"sign", {-0.0}, 0},          {"sign", {3}, 1},             {"frac", {-2.5}, -0.5},
        {"floor", {-1.5}, -2},        {"ceil", {-1.5}, -1},         {"abs", {-4}, 4},
        {"sqr", {-3}, 9},             {"log2", {8}, 3},             {"logn", {10, 1000}, 3},
        {"ln", {0}, -kInf},           {"power", {2, 10}, 1024},     {"clamp", {5, 10, 0}, 0},
        {"clamp", {kNaN, 1, 2}, 1},   {"lerp", {0, 10, 1.5}, 15},   {"median", {1, 2, 3, 4}, 3},
        {"median", {5, 1, 3}, 3},     {"median", {}, 0},            {"mean", {}, 0},
        {"mean", {1, 2, 6}, 3},       {"dot_product", {1, 2, 3, 4}, 11},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"sin", {3.141592653589793}, 0},                            {"dsin", {180}, 0},
        {"dcos", {90}, 0},            {"arctan2", {1, 0}, 3.141592653589793 / 2},
        {"darctan2", {1, 1}, 45},     {"darccos", {-1}, 180},       {"arcsin", {1.000009}, 3.141592653589793 / 2},
        {"degtorad", {180}, 3.141592653589793},                     {"radtodeg", {3.141592653589793}, 180},
        {"point_direction", {0, 0, 0, 10}, 270},                    {"point_direction", {0, 0, 0, -10}, 90},
        {"point_direction", {0, 0, 10, 0}, 0},                      {"point_direction", {0, 0, -10, 0}, 180},
        {"point_direction", {5, 5, 5, 5}, 0},                       {"point_direction", {0, 0, 10, -10}, 45},
        {"point_distance", {0, 0, 3, 4}, 5},                        {"point_distance_3d", {1, 1, 1, 3, 4, 7}, 7},
        {"lengthdir_x", {10, 90}, 0},  {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {10, 180}, -10},                            {"angle_difference", {10, 350}, 20},
        {"angle_difference", {180, 0}, -180},                       {"angle_difference", {0, 90}, -90},
        {"dot_product_normalised", {2, 0, 0, 3}, 0},                {"dot_product_3d_normalized", {0, 0, 2, 0, 0, 5}, 1},
        {"is_nan", {kNaN}, 1},        {"is_nan", {1}, 0},           {"is_infinity", {-kInf}, 1},
        {"is_infinity", {kNaN}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Value> args(c.args.begin(), c.args.end());
        const double r = real(c.name, args);
        // The comparison allows a few units in the last place and treats 0 and -0 as equal, which
        // is why signs of zero are checked separately below.
        EXPECT_DOUBLE_EQ(r, c.expected) << c.name << " of " << (c.args.empty() ? 0 : c.args[0]);
    }
    // round(-0.5) is a positive zero: the result passes through an integer.
    EXPECT_FALSE(std::signbit(real("round", {-0.5})));
    // sqrt(-0) is -0; a zero vector divides by zero without an error.
    EXPECT_TRUE(std::signbit(real("sqrt", {-0.0})));
    // The length of (0, 0) is 0, so the quotient is 0 / 0, which is NaN.
    EXPECT_TRUE(std::isnan(real("dot_product_normalised", {0, 0, 1, 1})));
    // cos works on the float argument and rounds its result to float.
    EXPECT_EQ(real("cos", {1.0}), double(float(std::cos(double(1.0f)))));
    EXPECT_EQ(Math_PointDirection(0, 0, 0, 10), 270.0f);
    EXPECT_EQ(Math_DegToRad(90), 3.141592653589793 / 2);
    EXPECT_EQ(Math_Abs(-2), 2);
}

TEST_F(MathBuiltins, TheEpsilonSnapsTrigonometryAndOnlyTakesValuesBelowOne)
{
    EXPECT_EQ(real("math_get_epsilon"), 1e-05);
    EXPECT_EQ(real("dsin", {0.0001}), 0);  // about 1.7e-6, below the epsilon
    // Zero is accepted but raised to the smallest epsilon, 1e-11.
    call("math_set_epsilon", {0.0});
    EXPECT_EQ(real("math_get_epsilon"), 1e-11);
    // The sine of this double is about 1.2e-16, so it snaps to 0 even with the smallest epsilon.
    EXPECT_EQ(real("sin", {3.141592653589793}), 0);
    EXPECT_NE(real("dsin", {0.0001}), 0);
    // 1 and negative values are ignored, so the epsilon set before stays in force.
    call("math_set_epsilon", {1});
    call("math_set_epsilon", {-0.5});
    EXPECT_EQ(real("math_get_epsilon"), 1e-11);
    EXPECT_EQ(MathEpsilon, 1e-11);  // the runtime's comparisons use the same value
    // With the smaller epsilon the domain of arcsin shrinks too.
    EXPECT_EQ(error_of("arcsin", {1.000009}), "Error in function arcsin().");
}

TEST_F(MathBuiltins, DomainErrorsAndRefusedKindsRaiseAndTheTestsNeverDo)
{
    EXPECT_EQ(error_of("sqrt", {-1}), "Cannot apply sqrt to negative number.");
    EXPECT_EQ(error_of("sqrt", {kNaN}), "Cannot apply sqrt to NaN");
    EXPECT_EQ(error_of("arcsin", {1.1}), "Error in function arcsin().");
    // The degree forms raise with the name of the radian function, so the message does not tell
    // which was called.
    EXPECT_EQ(error_of("darcsin", {-1.1}), "Error in function arcsin().");
    EXPECT_EQ(error_of("arccos", {2}), "Error in function arccos().");
    EXPECT_EQ(error_of("darccos", {2}), "Error in function arccos().");
    EXPECT_EQ(error_of("sin", {Value::of(RValue_MakeUndefined())}),
              "sin argument 1 incorrect type (undefined) expecting a Number (QXGR)");
    EXPECT_NE(error_of("abs", {}), "no error");  // too few arguments raise instead of reading on

    // is_nan and is_infinity read with errors suppressed and leave both flags as they were.
    EXPECT_EQ(error_of("is_nan", {"abc"}), "no error");
    // Text that is not a number answers 0 instead of raising, and so does undefined.
    EXPECT_EQ(real("is_nan", {"abc"}), 0);
    EXPECT_EQ(real("is_infinity", {Value::of(RValue_MakeUndefined())}), 0);
    // A suppress flag left set would silence the errors of later calls, so both flags are checked
    // after the reads that failed.
    EXPECT_FALSE(g_VMErrorSuppress);
    EXPECT_FALSE(g_VMErrorSeen);
    // ln(0), power(-8, 1/3): IEEE results, no error.
    EXPECT_TRUE(std::isnan(real("power", {-8, 1.0 / 3})));
}

}  // namespace
