/*
 * Checks turning text into reals, integers and booleans, classifying characters and non-finite
 * doubles, and writing doubles back as text. The parsing tests walk tables of text, expected
 * success and expected value; the output starts at something the row does not expect, so a
 * conversion that reports success without storing a result is caught. The value is compared only
 * where success is expected. The formatting tests share one helper that reports refusal and
 * overrun as strings.
 */
#include "runtime/ref_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct RealCase {
    const char* text;
    bool ok;
    double value;
};

TEST(StringParse, RealAcceptsWhatStrtodAccepts)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Out-of-range input still counts as success. Digits and exponent must be combined before the
    // range is judged: the thirty digits with e-340 are about 1.23e29 * 1e-340 = 1.23e-311, a
    // subnormal and not zero.
    const RealCase cases[] = {
        {"12abc", true, 12.0},
        {"  \t-2.5e3", true, -2500.0},
        {"+.5", true, 0.5},
        {"1.", true, 1.0},
        {"1e", true, 1.0},          // an exponent mark without digits is not consumed
        {"0x1A", true, 26.0},       // hexadecimal float
        {"0x1.8p1", true, 3.0},
        {"0x", true, 0.0},          // "0" alone, the x is trailing text
        {"0x1p+-3", true, 1.0},     // a binary exponent needs digits after one sign: "0x1" alone
        {"0x1.8p-+1", true, 1.5},
        {"-INF", true, -inf},
        {"Infinity", true, inf},
        {"1e400", true, inf},       // overflow gives infinity
        {"-1e400", true, -inf},
        {"1e-400", true, 0.0},      // underflow gives zero
        {"0.000000000000000000001e-400", true, 0.0},
        {"123456789012345678901234567890e-340", true, 1.2345678901234568e-311},
        {"5e-324", true, 5e-324},
        {"", false, 0.0},
        {"abc", false, 0.0},
        {"--5", false, 0.0},
        {"+-5", false, 0.0},
        {"-", false, 0.0},
        {".", false, 0.0},
        {"\xC2\xA0" "5", false, 0.0},  // only the C library's blanks are skipped
    };
    for (const RealCase& c : cases) {
        double value = -1.0;
        EXPECT_EQ(String_ToReal(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // NaN is unequal to itself and -0 equals 0, so the table's EXPECT_EQ could check neither.
    double value = 0.0;
    ASSERT_TRUE(String_ToReal("nan", &value));
    EXPECT_TRUE(std::isnan(value));
    ASSERT_TRUE(String_ToReal("-0", &value));
    EXPECT_TRUE(std::signbit(value));
    EXPECT_FALSE(String_ToReal(nullptr, &value));
}

TEST(StringParse, IntegersParseBase10AndSaturate)
{
    // One text is read at both widths, and clamping is still success: "2147483648" gives INT32_MAX
    // as 32 bits and its exact value as 64.
    struct Case {
        const char* text;
        bool ok;
        int64_t as32;
        int64_t as64;
    };
    const Case cases[] = {
        {" -42xyz", true, -42, -42},
        {"+7", true, 7, 7},
        {"0x10", true, 0, 0},  // base 10 only: the "0" is read
        {"12.9", true, 12, 12},
        {"2147483647", true, INT32_MAX, 2147483647},
        {"2147483648", true, INT32_MAX, 2147483648},
        {"-2147483648", true, INT32_MIN, -2147483648LL},
        {"-2147483649", true, INT32_MIN, -2147483649LL},
        {"9223372036854775807", true, INT32_MAX, INT64_MAX},
        {"99999999999999999999999", true, INT32_MAX, INT64_MAX},
        {"-9223372036854775808", true, INT32_MIN, INT64_MIN},
        {"-99999999999999999999999", true, INT32_MIN, INT64_MIN},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"x1", false, 0, 0},
        {".5", false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t v32 = -1;
        int64_t v64 = -1;
        EXPECT_EQ(String_ToInt32(c.text, &v32), c.ok) << c.text;
        EXPECT_EQ(String_ToInt64(c.text, &v64), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v32, c.as32) << c.text;
            EXPECT_EQ(v64, c.as64) << c.text;
        }
    }
}

TEST(StringParse, BoolReadsNumbersThenWords)
{
    // Being nonzero is not enough for true: 0.5 reads as false and 0.7 as true. A number may have
    // trailing text ("2abc"), while a word must match to its end, so "true " with its blank fails.
    const struct {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {
        {"TRUE", true, true}, {"false", true, false}, {"  1", true, true}, {"0.5", true, false},
        {"0.7", true, true},  {"2abc", true, true},   {"no", false, false}, {"true ", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        bool value = !c.value;
        EXPECT_EQ(String_ToBool(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(StringParse, WhiteSpaceFollowsTheGeneralCategories)
{
    // Beyond separators, the set takes in format characters (0x00AD, 0xE0001), a spacing mark
    // (0x0903), surrogates and private use, so it is far wider than C's isspace.
    const uint32_t white[] = {32,     9,      10,     13,     11,      12,      160,     0x2028,
                              0x1680, 0x2000, 0x200A, 0x2029, 0x202F,  0x205F,  0x3000,  0xFEFF,
                              0x00AD, 0x0903, 0xD800, 0xDFFF, 0xE000,  0xF8FF,  0xF0000, 0x10FFFD,
                              0xE0001};
    // Several of these sit right beside accepted values: 8 is just below tab, and 0x10FFFE follows
    // the last private-use 0x10FFFD. Values past 0x10FFFF must get a plain no as well.
    const uint32_t not_white[] = {0, 8, 31, 0x85, 0x9F, 'a', 0x7F, 0xA1, 0x0300, 0x4E00, 0xFFFF, 0x10FFFE, 0x110000, 0xFFFFFFFF};
    for (uint32_t c : white) EXPECT_TRUE(Char_IsWhiteSpace(c)) << std::hex << c;
    for (uint32_t c : not_white) EXPECT_FALSE(Char_IsWhiteSpace(c)) << std::hex << c;
}

TEST(StringParse, NonFiniteTestsTheExponentBits)
{
    EXPECT_TRUE(Double_IsNonFinite(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Double_IsNonFinite(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Double_IsNonFinite(std::nan("")));
    EXPECT_FALSE(Double_IsNonFinite(std::numeric_limits<double>::max()));
    EXPECT_FALSE(Double_IsNonFinite(0.0));
}

// Formats `x` into a buffer filled with '#', of which only `size` bytes are offered; `size` must
// not exceed 1024. With `digits` 0 the shortest form is expected, otherwise at most that many
// significant digits.
std::string shortest(double x, int digits = 0, size_t size = 256)
{
    char buffer[1024];
    std::memset(buffer, '#', sizeof buffer);
    char* end = Double_ToShortestText(buffer, x, digits, size);
    // Nothing may be written past the given size.
    for (size_t i = size; i < sizeof buffer; ++i) {
        // Comes before the null check so that a refused call that wrote too far is reported as
        // well.
        if (buffer[i] != '#') return "overrun";
    }
    if (end == nullptr) return "null";
    EXPECT_EQ(*end, '\0');
    return std::string(buffer, end);
}

TEST(StringParse, ShortestText)
{
    // Magnitude alone does not choose the form: 1e21 gets an exponent, yet the larger 2^70, with
    // 17 significant digits, is written out and padded with zeros. On the small side 1e-6 is plain
    // and 1.5e-7 is not.
    const struct {
        double x;
        int digits;
        const char* text;
    } cases[] = {
        {0.1, 0, "0.1"},
        {1.0 / 3.0, 0, "0.3333333333333333"},
        {1e40, 0, "1e+40"},
        {1180591620717411303424.0, 0, "1180591620717411300000"},  // 2^70
        {5e-324, 0, "5e-324"},
        {-2.5, 0, "-2.5"},
        {1e21, 0, "1e+21"},
        {1e20, 0, "100000000000000000000"},
        {1.5e-7, 0, "1.5e-7"},
        {1e-6, 0, "0.000001"},
        {0.001, 0, "0.001"},
        {123.5, 0, "123.5"},
        {-1e-7, 0, "-1e-7"},
        {1.7976931348623157e308, 0, "1.7976931348623157e+308"},
        {0.0, 0, "0"},
        {-0.0, 0, "-0"},
        {std::numeric_limits<double>::infinity(), 0, "Infinity"},
        {-std::numeric_limits<double>::infinity(), 0, "-Infinity"},
        {std::nan(""), 0, "NaN"},
        {1.0 / 3.0, 3, "0.333"},
        {2.0 / 3.0, 3, "0.667"},
        {1.25, 10, "1.25"},              // trailing zeros are not produced
        {0.1, 20, "0.10000000000000000555"},
        {123456.0, 2, "120000"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest(c.x, c.digits), c.text) << c.x;
}

TEST(StringParse, ShortestTextRefusesSmallBuffers)
{
    EXPECT_EQ(shortest(1.0, 0, 9), "null");       // below digits + 10
    EXPECT_EQ(shortest(1.0, 5, 14), "null");
    EXPECT_EQ(shortest(1.0, 0, 10), "1");
    // The plain form of 1e20 needs 22 bytes with its terminator: a 10-byte buffer is refused
    // rather than overrun.
    EXPECT_EQ(shortest(1e20, 0, 10), "null");
    // The sign costs one more byte: 1 + 21 digits + terminator = 23, so 22 is refused although it
    // passes the digits + 10 minimum.
    EXPECT_EQ(shortest(-1e20, 0, 22), "null");
    EXPECT_EQ(shortest(-1e20, 0, 23), "-100000000000000000000");
}

}  // namespace
