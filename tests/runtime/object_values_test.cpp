#include "runtime/object_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/ref_string.h"

namespace {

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
        ASSERT_EQ(RValue_Kind(r), KIND_REAL) << c.text;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(r.real)) << c.text;
        } else {
            EXPECT_EQ(r.real, c.value) << c.text;
        }
    }
    const RValue nan = ToNumber("12abc");
    EXPECT_EQ(nan.i64, 0x7FFFFFFFFFFFFFFFLL);  // the NaN of a failed text conversion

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
    EXPECT_EQ(RValue_Kind(result), KIND_INT32);
    EXPECT_EQ(result.i32, 77);
}

}  // namespace
