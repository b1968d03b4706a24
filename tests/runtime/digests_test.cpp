// The MD5 and SHA-1 contexts: standard digests, piecewise feeding, and SHA-1's error state.
#include "runtime/digests.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `piece` must be above 0 or the loop would not advance. The last piece may be shorter: 1000 bytes
// by 7 are 142 pieces and one of 6. An empty input adds nothing.
std::string md5(const std::string& bytes, size_t piece)
{
    Md5Context context;
    Md5_Begin(&context);
    for (size_t at = 0; at < bytes.size(); at += piece)
        Md5_AddBytes(&context, bytes.data() + at, int32_t(std::min(piece, bytes.size() - at)));
    uint8_t digest[16];
    Md5_Finish(&context, digest);
    char text[33];
    Md5_Text(digest, text);
    return text;
}

std::string sha1(const std::string& bytes, size_t piece)
{
    Sha1Context context;
    Sha1_Begin(&context);
    for (size_t at = 0; at < bytes.size(); at += piece)
        Sha1_AddBytes(&context, bytes.data() + at, int32_t(std::min(piece, bytes.size() - at)));
    uint32_t digest[5];
    EXPECT_EQ(Sha1_Finish(&context, digest), 1);
    // Holds 40 hex digits, eight for each of the five words, and the terminator.
    char text[41];
    Sha1_Text(digest, text);
    return text;
}

TEST(Digests, StandardValuesWhateverThePiecesAndPaddingCases)
{
    EXPECT_EQ(md5("", 1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(sha1("", 1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(md5("abc", 1), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1("abc", 2), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Padding takes one byte and an 8-byte length: 55 + 9 fills a 64-byte block exactly, while 56
    // spills into a second. Pieces of 7 do not divide 64, so they cross block borders.
    for (size_t length : {55u, 56u, 64u, 1000u}) {
        const std::string bytes(length, 'q');
        for (size_t piece : {1u, 7u, 64u}) {
            EXPECT_EQ(md5(bytes, piece), md5(bytes, length)) << length << " " << piece;
            EXPECT_EQ(sha1(bytes, piece), sha1(bytes, length)) << length << " " << piece;
        }
    }
    EXPECT_EQ(sha1(std::string(56, 'a'), 56), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
}

TEST(Digests, Sha1BytesAfterTheFinishPutTheContextInError)
{
    Sha1Context context;
    Sha1_Begin(&context);
    Sha1_AddBytes(&context, "abc", 3);
    uint32_t first[5];
    ASSERT_EQ(Sha1_Finish(&context, first), 1);
    uint32_t again[5];
    ASSERT_EQ(Sha1_Finish(&context, again), 1);  // a second finish answers the same digest
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 20), std::string(reinterpret_cast<char*>(again), 20));
    // The digest is kept as numbers, so the first word reads like the first eight digits of its
    // text.
    EXPECT_EQ(first[0], 0xa9993e36u);

    Sha1_AddBytes(&context, "d", 1);
    EXPECT_TRUE(context.in_error);
    // The sevens show whether a refused finish writes to the digest.
    uint32_t untouched[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(Sha1_Finish(&context, untouched), 0);
    EXPECT_EQ(untouched[0], 7u);
    Sha1_Begin(&context);  // begun again, the context works
    EXPECT_EQ(Sha1_Finish(&context, untouched), 1);
}

}  // namespace
