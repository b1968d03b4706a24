// Parsing of texts into booleans and numbers, the white-space test of the number parser, and the
// shortest text form of a double.
//
// Every number conversion here goes through std::from_chars / std::to_chars, which ignore the
// process locale; the surrounding code reproduces what the C library's strtod and strtol accept
// (leading blanks, a sign, "inf"/"nan", hexadecimal floats, saturation on overflow).
#include "runtime/ref_string.h"
#include "runtime/string_parse.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// ---- strtod / strtol emulation ----

// The blanks the C library skips in the "C" locale.
bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_hex_digit(char c) { return runtime::hex_digit_value(c) >= 0; }

// from_chars reports a number whose magnitude does not fit a double as out of range and leaves
// the value alone; strtod gives an infinity for an overflow and zero for an underflow. The text
// that from_chars matched tells which: the position of its first significant digit plus its
// exponent (decimal, or binary for a hexadecimal float, where each digit counts 4 bits) is far
// above zero for an overflow and far below for an underflow.
double out_of_range_value(const char* first, const char* last, bool hex)
{
    const int digit_weight = hex ? 4 : 1;
    const char exponent_mark = hex ? 'p' : 'e';
    int64_t order = 0;
    bool seen_point = false;
    bool seen_significant = false;
    const char* p = first;
    for (; p < last; ++p) {
        const char c = *p;
        if (c == '.') {
            seen_point = true;
            continue;
        }
        if (!is_hex_digit(c) || (!hex && (c < '0' || c > '9')) || (c | 0x20) == exponent_mark) break;
        if (!seen_point && (seen_significant || c != '0')) {
            order += digit_weight;  // integer digit at or after the first significant one
        } else if (seen_point && !seen_significant && c == '0') {
            order -= digit_weight;  // zero between the point and the first significant digit
        }
        if (c != '0') seen_significant = true;
    }
    if (p < last && (*p | 0x20) == exponent_mark) {
        ++p;
        bool negative = false;
        if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
        int64_t exponent = 0;
        for (; p < last && *p >= '0' && *p <= '9'; ++p) {
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t{1} << 40);
        }
        order += negative ? -exponent : exponent;
    }
    return order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

const char* runtime::parse_real_prefix(const char* text, double* out)
{
    *out = 0.0;
    if (text == nullptr) return text;
    const char* p = text;
    while (is_c_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '+' || *p == '-') return text;  // from_chars would take a second minus sign

    const char* end = p + std::strlen(p);
    double value = 0.0;
    std::from_chars_result result;
    bool hex = false;
    // "0x" starts a hexadecimal float only when a digit follows (possibly after the point);
    // otherwise strtod reads the "0" alone.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (is_hex_digit(p[2]) || (p[2] == '.' && is_hex_digit(p[3])))) {
        hex = true;
        // from_chars is given only what strtod would read: the digits with one point, and a
        // binary exponent only when a digit follows its mark and one sign (the library's
        // hexadecimal reader takes "p+-3" as an exponent of -3).
        const char* last = p + 2;
        while (is_hex_digit(*last)) ++last;
        if (*last == '.') {
            ++last;
            while (is_hex_digit(*last)) ++last;
        }
        if (*last == 'p' || *last == 'P') {
            const char* digits = last + 1;
            if (*digits == '+' || *digits == '-') ++digits;
            if (*digits >= '0' && *digits <= '9') last = end;
        }
        result = std::from_chars(p + 2, last, value, std::chars_format::hex);
    } else {
        result = std::from_chars(p, end, value, std::chars_format::general);
    }
    if (result.ec == std::errc::invalid_argument) return text;
    if (result.ec == std::errc::result_out_of_range) value = out_of_range_value(hex ? p + 2 : p, result.ptr, hex);
    *out = negative ? -value : value;
    return result.ptr;
}

namespace {

// Reads a base-10 integer the way strtol does, saturating at the bounds of the target width;
// returns the end of the number, or `text` when no digit was read.
const char* parse_integer(const char* text, int64_t min, int64_t max, int64_t* out)
{
    const char* p = text;
    while (is_c_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return text;
    // Accumulate toward the sign's bound so that the most negative value needs no special case.
    int64_t value = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (saturated) continue;
        if (negative) {
            if (value < (min + digit) / 10) saturated = true;
            else value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10) saturated = true;
            else value = value * 10 + digit;
        }
    }
    *out = saturated ? (negative ? min : max) : value;
    return p;
}

bool equals_ignoring_case(const char* text, const char* lower)
{
    for (; *lower != '\0'; ++text, ++lower) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != *lower) return false;
    }
    return *text == '\0';
}

// ---- white space ----

struct CodePointRange {
    uint32_t first;
    uint32_t last;
};

// Code points above U+00A0 whose general category is Mc, Zs, Zl, Zp, Cc, Cf, Cs or Co, as
// merged ranges in ascending order. Derived from the Unicode 15.0 Character Database.
constexpr CodePointRange kWhiteSpaceRanges[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
    {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x0903, 0x0903},
    {0x093B, 0x093B}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x094E, 0x094F},
    {0x0982, 0x0983}, {0x09BE, 0x09C0}, {0x09C7, 0x09C8}, {0x09CB, 0x09CC},
    {0x09D7, 0x09D7}, {0x0A03, 0x0A03}, {0x0A3E, 0x0A40}, {0x0A83, 0x0A83},
    {0x0ABE, 0x0AC0}, {0x0AC9, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0B02, 0x0B03},
    {0x0B3E, 0x0B3E}, {0x0B40, 0x0B40}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C},
    {0x0B57, 0x0B57}, {0x0BBE, 0x0BBF}, {0x0BC1, 0x0BC2}, {0x0BC6, 0x0BC8},
    {0x0BCA, 0x0BCC}, {0x0BD7, 0x0BD7}, {0x0C01, 0x0C03}, {0x0C41, 0x0C44},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CBE}, {0x0CC0, 0x0CC4}, {0x0CC7, 0x0CC8},
    {0x0CCA, 0x0CCB}, {0x0CD5, 0x0CD6}, {0x0CF3, 0x0CF3}, {0x0D02, 0x0D03},
    {0x0D3E, 0x0D40}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57},
    {0x0D82, 0x0D83}, {0x0DCF, 0x0DD1}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3},
    {0x0F3E, 0x0F3F}, {0x0F7F, 0x0F7F}, {0x102B, 0x102C}, {0x1031, 0x1031},
    {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064},
    {0x1067, 0x106D}, {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F},
    {0x109A, 0x109C}, {0x1680, 0x1680}, {0x1715, 0x1715}, {0x1734, 0x1734},
    {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x180E, 0x180E},
    {0x1923, 0x1926}, {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938},
    {0x1A19, 0x1A1A}, {0x1A55, 0x1A55}, {0x1A57, 0x1A57}, {0x1A61, 0x1A61},
    {0x1A63, 0x1A64}, {0x1A6D, 0x1A72}, {0x1B04, 0x1B04}, {0x1B35, 0x1B35},
    {0x1B3B, 0x1B3B}, {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82},
    {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA}, {0x1BE7, 0x1BE7},
    {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE}, {0x1BF2, 0x1BF3}, {0x1C24, 0x1C2B},
    {0x1C34, 0x1C35}, {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F}, {0x3000, 0x3000},
    {0x302E, 0x302F}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881},
    {0xA8B4, 0xA8C3}, {0xA952, 0xA953}, {0xA983, 0xA983}, {0xA9B4, 0xA9B5},
    {0xA9BA, 0xA9BB}, {0xA9BE, 0xA9C0}, {0xAA2F, 0xAA30}, {0xAA33, 0xAA34},
    {0xAA4D, 0xAA4D}, {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB, 0xAAEB},
    {0xAAEE, 0xAAEF}, {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4}, {0xABE6, 0xABE7},
    {0xABE9, 0xABEA}, {0xABEC, 0xABEC}, {0xD800, 0xF8FF}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0x11000, 0x11000}, {0x11002, 0x11002}, {0x11082, 0x11082},
    {0x110B0, 0x110B2}, {0x110B7, 0x110B8}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x1112C, 0x1112C}, {0x11145, 0x11146}, {0x11182, 0x11182}, {0x111B3, 0x111B5},
    {0x111BF, 0x111C0}, {0x111CE, 0x111CE}, {0x1122C, 0x1122E}, {0x11232, 0x11233},
    {0x11235, 0x11235}, {0x112E0, 0x112E2}, {0x11302, 0x11303}, {0x1133E, 0x1133F},
    {0x11341, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134D}, {0x11357, 0x11357},
    {0x11362, 0x11363}, {0x11435, 0x11437}, {0x11440, 0x11441}, {0x11445, 0x11445},
    {0x114B0, 0x114B2}, {0x114B9, 0x114B9}, {0x114BB, 0x114BE}, {0x114C1, 0x114C1},
    {0x115AF, 0x115B1}, {0x115B8, 0x115BB}, {0x115BE, 0x115BE}, {0x11630, 0x11632},
    {0x1163B, 0x1163C}, {0x1163E, 0x1163E}, {0x116AC, 0x116AC}, {0x116AE, 0x116AF},
    {0x116B6, 0x116B6}, {0x11720, 0x11721}, {0x11726, 0x11726}, {0x1182C, 0x1182E},
    {0x11838, 0x11838}, {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193D, 0x1193D},
    {0x11940, 0x11940}, {0x11942, 0x11942}, {0x119D1, 0x119D3}, {0x119DC, 0x119DF},
    {0x119E4, 0x119E4}, {0x11A39, 0x11A39}, {0x11A57, 0x11A58}, {0x11A97, 0x11A97},
    {0x11C2F, 0x11C2F}, {0x11C3E, 0x11C3E}, {0x11CA9, 0x11CA9}, {0x11CB1, 0x11CB1},
    {0x11CB4, 0x11CB4}, {0x11D8A, 0x11D8E}, {0x11D93, 0x11D94}, {0x11D96, 0x11D96},
    {0x11EF5, 0x11EF6}, {0x11F03, 0x11F03}, {0x11F34, 0x11F35}, {0x11F3E, 0x11F3F},
    {0x11F41, 0x11F41}, {0x13430, 0x1343F}, {0x16F51, 0x16F87}, {0x16FF0, 0x16FF1},
    {0x1BCA0, 0x1BCA3}, {0x1D165, 0x1D166}, {0x1D16D, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
};

// ---- shortest text ----

// The decimal digits of a finite non-zero |x| without trailing zeros, and the position of the
// decimal point: |x| = 0.d1d2...dn x 10^exponent.
// A double's exact decimal expansion has at most 767 significant digits; asking for more only
// adds zeros, which are stripped anyway.
constexpr int kMaxSignificantDigits = 767;

struct DecimalDigits {
    char digits[kMaxSignificantDigits + 1];
    int count;
    int exponent;
};

DecimalDigits decimal_digits(double magnitude, int significant)
{
    // Scientific form "d[.ddd]e[+-]xx": shortest round-trip digits, or `significant` digits
    // correctly rounded.
    char text[kMaxSignificantDigits + 16];
    const std::to_chars_result result =
        significant <= 0
            ? std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific)
            : std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                            std::min(significant, kMaxSignificantDigits) - 1);
    DecimalDigits out{};
    const char* p = text;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.') out.digits[out.count++] = *p;
    }
    int exponent10 = 0;
    std::from_chars(p + 1 + (p[1] == '+'), result.ptr, exponent10);
    while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
    out.exponent = exponent10 + 1;
    return out;
}

char* write_text(char* buffer, size_t size, const char* text)
{
    const size_t length = std::strlen(text);
    if (length + 1 > size) return nullptr;
    std::memcpy(buffer, text, length + 1);
    return buffer + length;
}

}  // namespace

bool String_ToReal(const char* text, double* out)
{
    if (text == nullptr) return false;
    double value = 0.0;
    const bool consumed = runtime::parse_real_prefix(text, &value) != text;
    *out = value;
    return consumed;
}

bool String_ToInt32(const char* text, int32_t* out)
{
    if (text == nullptr) return false;
    int64_t value = 0;
    const bool consumed =
        parse_integer(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &value) != text;
    *out = static_cast<int32_t>(value);
    return consumed;
}

bool String_ToInt64(const char* text, int64_t* out)
{
    if (text == nullptr) return false;
    int64_t value = 0;
    const bool consumed =
        parse_integer(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), &value) != text;
    *out = value;
    return consumed;
}

bool String_ToBool(const char* text, bool* out)
{
    if (text == nullptr) return false;
    double value = 0.0;
    if (runtime::parse_real_prefix(text, &value) != text) {
        *out = value > 0.5;
        return true;
    }
    if (equals_ignoring_case(text, "true")) {
        *out = true;
        return true;
    }
    if (equals_ignoring_case(text, "false")) {
        *out = false;
        return true;
    }
    return false;
}

bool Char_IsWhiteSpace(uint32_t codePoint)
{
    switch (codePoint) {
    case 32: case 9: case 10: case 13: case 11: case 12: case 160: case 8232:
        return true;
    default:
        break;
    }
    if (codePoint <= 160 || codePoint > 0x10FFFF) return false;
    const CodePointRange* end = kWhiteSpaceRanges + std::size(kWhiteSpaceRanges);
    const CodePointRange* range = std::upper_bound(
        kWhiteSpaceRanges, end, codePoint, [](uint32_t c, const CodePointRange& r) { return c < r.first; });
    return range != kWhiteSpaceRanges && codePoint <= range[-1].last;
}

bool Double_IsNonFinite(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

char* Double_ToShortestText(char* buffer, double x, int digits, size_t bufferSize)
{
    if (buffer == nullptr || bufferSize < static_cast<size_t>(std::max(digits, 0)) + 10) return nullptr;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    if (Double_IsNonFinite(x)) {
        if ((bits & 0x000FFFFFFFFFFFFFull) != 0) return write_text(buffer, bufferSize, "NaN");
        return write_text(buffer, bufferSize, negative ? "-Infinity" : "Infinity");
    }
    if (x == 0.0) return write_text(buffer, bufferSize, negative ? "-0" : "0");

    const DecimalDigits d = decimal_digits(negative ? -x : x, digits);
    const int n = d.count;
    const int e = d.exponent;
    if (bufferSize < static_cast<size_t>(n) + 6) return nullptr;

    // Build the text in a local block first, then copy it when it fits: the plain form of a large
    // exponent needs more room than the size checks above promise.
    char text[kMaxSignificantDigits + 32];
    char* out = text;
    if (negative) *out++ = '-';
    if (e <= -6 || e > n + 20) {
        *out++ = d.digits[0];
        if (n > 1) {
            *out++ = '.';
            std::memcpy(out, d.digits + 1, n - 1);
            out += n - 1;
        }
        *out++ = 'e';
        *out++ = e - 1 >= 0 ? '+' : '-';
        out = std::to_chars(out, text + sizeof text, e - 1 >= 0 ? e - 1 : 1 - e).ptr;
    } else if (e > 0) {
        const int before_point = std::min(e, n);
        std::memcpy(out, d.digits, before_point);
        out += before_point;
        if (n > e) {
            *out++ = '.';
            std::memcpy(out, d.digits + e, n - e);
            out += n - e;
        }
        for (int i = n; i < e; ++i) *out++ = '0';
    } else {
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -e; ++i) *out++ = '0';
        std::memcpy(out, d.digits, n);
        out += n;
    }
    *out = '\0';
    return write_text(buffer, bufferSize, text);
}
