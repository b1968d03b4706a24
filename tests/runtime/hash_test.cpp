/*
 * Fixes the exact results of the checksum, hash, Base64, text and key comparison helpers by known
 * values. The helpers are mostly independent, so a test calls one with literal input and compares
 * bytes, including the edges: empty and null input, short output buffers and characters of several
 * bytes. The key comparison is the exception, as it depends on a builder routine installed
 * beforehand, and its test removes that builder at the end.
 */
#include "runtime/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/memory_manager.h"

namespace {

// The running value starts with all bits set and is returned as it is, so empty and null input
// give 0xFFFFFFFF. For "123456789" the result is the complement of the usual CRC-32 value
// 0xCBF43926.
TEST(Crc32, KnownValuesWithoutFinalInversion) {
    EXPECT_EQ(Crc32_ComputeString("123456789"), 0x340BC6D9u);
    EXPECT_EQ(Crc32_ComputeString("abc"), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_ComputeString("a"), 0x174841BCu);
    EXPECT_EQ(Crc32_ComputeString(""), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_ComputeString(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Compute("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_Compute("abc", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Compute("abc", -5), 0xFFFFFFFFu);
    // With no final inversion, a result can be passed straight back in as the start of the next
    // piece.
    EXPECT_EQ(Crc32_Update(Crc32_Compute("1234", 4), "56789", 5), 0x340BC6D9u);
    // Bytes after a zero count for the byte form.
    EXPECT_NE(Crc32_Compute("a\0b", 3), Crc32_ComputeString("a"));
}

TEST(Murmur3, KnownValuesSeedZero) {
    struct Case { const char* text; uint32_t hash; };
    for (const Case& c : {Case{"", 0}, Case{"a", 0x3C2569B2u}, Case{"abc", 0xB3DD93FAu}, Case{"abcd", 0x43ED676Au},
                          Case{"hello", 0x248BFA47u}}) {
        EXPECT_EQ(Murmur3_Hash32(c.text, uint32_t(std::strlen(c.text)), 0), c.hash) << c.text;
        // String_Hash must agree with the seed 0 form over the length without the terminator.
        EXPECT_EQ(String_Hash(c.text), c.hash) << c.text;
    }
    // Blocks at an odd address read the same as aligned ones.
    char shifted[16] = "xhello";
    EXPECT_EQ(Murmur3_Hash32(shifted + 1, 5, 0), 0x248BFA47u);
    EXPECT_NE(Murmur3_Hash32("hello", 5, 1), 0x248BFA47u);
}

TEST(HashHelpers, EqualityAndNextPowerOfTwo) {
    EXPECT_TRUE(String_Equals("ab", "ab"));
    EXPECT_FALSE(String_Equals("ab", "abc"));
    EXPECT_FALSE(String_Equals("ab", nullptr));
    struct Case { uint32_t n, p; };
    // Powers of two map to themselves. Above 0x80000000 the next power is 2^32, which does not fit
    // in 32 bits, so the result is 0.
    for (const Case& c : {Case{1, 1}, Case{3, 4}, Case{1024, 1024}, Case{1025, 2048}, Case{0, 0},
                          Case{0x80000000u, 0x80000000u}, Case{0x80000001u, 0}})
        EXPECT_EQ(Math_NextPowerOfTwo(c.n), c.p) << c.n;
}

TEST(Base64, EncodePadsFinalGroup) {
    char out[16];
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"a", "YQ=="}, Case{"ab", "YWI="}, Case{"abc", "YWJj"}, Case{"", ""},
                          Case{"abcd", "YWJjZA=="}}) {
        Base64_Encode(c.in, int32_t(std::strlen(c.in)), out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // These bytes split into the six-bit values 62, 63, 62, 63, which reach the last two
    // characters of the alphabet. They are unsigned because they lie above 0x7F.
    const unsigned char high[3] = {0xFB, 0xFF, 0xBF};
    Base64_Encode(high, 3, out);
    EXPECT_STREQ(out, "+/+/");
}

TEST(Base64, DecodedLengthFromLastGroup) {
    EXPECT_EQ(Base64_DecodedLength("YQ=="), 1);
    EXPECT_EQ(Base64_DecodedLength("YWI="), 2);
    EXPECT_EQ(Base64_DecodedLength("YWJj"), 3);
    // Padding may be left out: six characters give 4 bytes and seven give 5.
    EXPECT_EQ(Base64_DecodedLength("YWJjZA"), 4);
    EXPECT_EQ(Base64_DecodedLength("YWJjZGU"), 5);
    // For input without data only a result below 1 is required, not one exact number.
    EXPECT_LT(Base64_DecodedLength(""), 1);
    EXPECT_LT(Base64_DecodedLength("="), 1);
}

TEST(Base64, DecodeTruncationRules) {
    struct Case { int32_t size; bool terminate; const char* expect; int32_t expectLength; };
    // The output is prefilled with 'x' so that untouched bytes show.
    for (const Case& c : {Case{5, true, "abc\0x", 5}, Case{4, true, "abcx", 4}, Case{3, true, "abx", 3},
                          Case{3, false, "abc", 3}}) {
        uint8_t out[8];
        std::memset(out, 'x', sizeof out);
        Base64_Decode("YWJj", c.size, out, c.terminate);
        // Compares by length because one expected text holds a zero byte. With size 5 the
        // terminator follows "abc"; with size 4 the fourth byte stays untouched; with size 3 the
        // terminating form leaves the third byte alone, while the other form writes it.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(c.expectLength)),
                  std::string(c.expect, size_t(c.expectLength)))
            << c.size << " " << c.terminate;
    }
    uint8_t out[8];
    std::memset(out, 'x', sizeof out);
    // The two characters before the blank make one byte, so 'a' is followed by the terminator.
    Base64_Decode("YW Jj", 8, out, true);  // a blank ends the decoding
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0);
    std::memset(out, 'x', sizeof out);
    Base64_Decode("YWI=YWJj", 8, out, false);  // '=' ends it too
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abx");
    std::memset(out, 'x', sizeof out);
    Base64_Decode("Y\xC3\xA9", 8, out, false);  // bytes above 0x7F end it; one character gives nothing
    // One character carries six bits, too few for a byte.
    EXPECT_EQ(out[0], 'x');
}

TEST(HashesToNewlines, LegacyAndSecondGeneration) {
    struct Case { const char* in; const char* out; int32_t count; };
    for (const Case& c : {Case{"a#b", "a\nb", 3}, Case{"a\\#b", "a#b", 3}, Case{"#x", "\nx", 2},
                          Case{"\xC3\xA9#", "\xC3\xA9\n", 2}}) {
        std::string text = c.in;
        // Edits the buffer in place and returns a count of characters, not bytes: the two-byte
        // letter followed by a hash gives 2. A backslash before the hash is removed and the hash
        // kept.
        EXPECT_EQ(String_HashesToNewlines(text.data(), false), c.count) << c.in;
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    std::string gen2 = "a#\xC3\xA9";
    // In the second mode the text stays as it is and is just counted: a, the hash and the two-byte
    // letter make 3.
    EXPECT_EQ(String_HashesToNewlines(gen2.data(), true), 3);
    EXPECT_EQ(gen2, "a#\xC3\xA9");
    EXPECT_EQ(String_HashesToNewlines(nullptr, false), 0);
}

const char kKey[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

char* build_test_key() {
    // sizeof includes the terminator, so 81 bytes are copied into a newly allocated buffer.
    char* key = static_cast<char*>(QX_ALLOC(sizeof kKey, false));
    std::memcpy(key, kKey, sizeof kKey);
    return key;
}

char* build_short_key() {
    char* key = static_cast<char*>(QX_ALLOC(4, false));
    std::memcpy(key, "abc", 4);
    return key;
}

TEST(SecureKey, ComparesAllEightyCharacters) {
    DsMap_SetSecureKeyBuilder(nullptr);
    EXPECT_FALSE(DsMap_CheckSecureKey(kKey));  // no builder: refused
    DsMap_SetSecureKeyBuilder(build_test_key);
    EXPECT_TRUE(DsMap_CheckSecureKey(kKey));
    EXPECT_FALSE(DsMap_CheckSecureKey(nullptr));
    // Tests the first and last positions and both sides of the boundary at 8, so that a comparison
    // that skips a part would show.
    for (int at : {0, 7, 8, 40, 79}) {
        std::string edited = kKey;
        edited[size_t(at)] = 'z';
        EXPECT_FALSE(DsMap_CheckSecureKey(edited.c_str())) << at;
    }
    // Characters after the 80th are not part of the key.
    std::string longer = std::string(kKey) + "tail";
    EXPECT_TRUE(DsMap_CheckSecureKey(longer.c_str()));
    // A stored text shorter than the key differs at its terminator; nothing past it is read.
    const std::unique_ptr<char[]> shorter(new char[5]{'0', '1', '2', '3', '\0'});
    EXPECT_FALSE(DsMap_CheckSecureKey(shorter.get()));
    DsMap_SetSecureKeyBuilder(build_short_key);
    // The stored text equals the built key, but a key shorter than 80 characters is refused all
    // the same.
    EXPECT_FALSE(DsMap_CheckSecureKey("abc\0"));
    DsMap_SetSecureKeyBuilder(nullptr);
}

}  // namespace
