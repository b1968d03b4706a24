// The runner's UTF-8 decoder: the lead byte decides the length, and nothing past the end of the
// text is read (a sequence cut by the end is one character).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/utf8.h"

namespace {

// Each code point of `text` with the byte count the decoder moved for it.
std::vector<std::pair<uint32_t, int32_t>> decode_all(const std::string& text)
{
    std::vector<std::pair<uint32_t, int32_t>> out;
    const char* p = text.c_str();
    while (*p != 0) {
        const char* before = p;
        const uint32_t c = platform::utf8_decode(&p);
        out.emplace_back(c, static_cast<int32_t>(p - before));
    }
    EXPECT_EQ(p, text.c_str() + text.size());  // stops on the terminator, never past it
    return out;
}

using Decoded = std::vector<std::pair<uint32_t, int32_t>>;

TEST(Utf8, DecodesByTheLeadByteAndStopsAtTheEnd)
{
    struct Case {
        std::string text;
        Decoded expected;
    };
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x90\x90\xA8", {{'a', 1}, {0xE9, 2}, {0x20AC, 3}, {0x10428, 4}}},
        // A lone continuation byte is a two-byte lead; its next byte is taken whatever it is.
        {"\x80" "b", {{0x22, 2}}},
        // Sequences cut by the end of the text: one character each, U+FFFD.
        {"a\x80", {{'a', 1}, {platform::kUtf8Replacement, 1}}},
        {"a\xE2\x82", {{'a', 1}, {platform::kUtf8Replacement, 2}}},
        {"\xF0\x9F", {{platform::kUtf8Replacement, 2}}},
        // Continuation bytes give their low six bits whatever their high bits are.
        {"\xC3" "A", {{0xC1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_all(c.text), c.expected) << c.text;

    const char* end = "";
    EXPECT_EQ(platform::utf8_decode(&end), 0u);
    EXPECT_EQ(*end, 0);  // the terminator gives 0 and the cursor stays
}

TEST(Utf8, EncodesEveryLengthAndRoundTrips)
{
    for (const uint32_t c : {0x41u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        char bytes[5] = {};
        const int32_t n = platform::utf8_encode(bytes, c);
        EXPECT_EQ(n, platform::utf8_encoded_length(c));
        const char* p = bytes;
        EXPECT_EQ(platform::utf8_decode(&p), c);
        EXPECT_EQ(p, bytes + n);
    }
}

TEST(Utf8, HelpersCountCompareAndFind)
{
    EXPECT_EQ(Utf8_Length("a\xC3\xA9\xE2\x82\xAC\xF0\x90\x90\xA8"), 4);
    EXPECT_EQ(Utf8_Length("a\xE2\x82"), 2);
    EXPECT_EQ(Utf8_Length(nullptr), 0);
    EXPECT_EQ(Utf8_CompareN("abc", "abd", 2), 0);
    EXPECT_LT(Utf8_CompareN("abc", "abd", 3), 0);
    EXPECT_EQ(Utf8_CompareN("ab", "ab", 5), 0);  // both end together before n
    EXPECT_EQ(Utf8_CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(Utf8_CompareNoCase("Hello!", "hello"), '!');  // the code points as they stand
    const char* path = "dir/sub\\file.txt";
    EXPECT_EQ(Utf8_FindLastOf(path, '/', '\\'), path + 7);
    EXPECT_EQ(Utf8_FindLastOf("file", '/', '\\'), nullptr);
}

}  // namespace
