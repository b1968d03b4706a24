/*
 * Checks MemoryStream's writes, reads, growth, hex conversion and seeking, then the zlib helpers
 * that take their input from such a stream. One position serves both reading and writing, so tests
 * write, rewind with Seek and then read back. The capacity is where reads end and where Seek's
 * origin 2 counts from, which is why some tests set it to the position after writing. Text from
 * ToHex and ReadString is released with QX_FREE, while a stream returned by ZDecompressStream is
 * owned through unique_ptr.
 */
#include "runtime/memory_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/memory_manager.h"

namespace {

// ToHex leaves a null pointer when there is nothing to render; the "<null>" marker keeps that case
// apart from an empty text and avoids building a string from null.
std::string hex_of(const MemoryStream& s) {
    char* text = nullptr;
    s.ToHex(&text);
    std::string out = text != nullptr ? text : "<null>";
    QX_FREE(text);
    return out;
}

TEST(MemoryStream, WritesLittleEndianAndRendersHex) {
    MemoryStream s;
    s.WriteUInt32(1);
    s.WriteString("ab");
    EXPECT_EQ(hex_of(s), "01000000020000006162");
    MemoryStream empty;
    EXPECT_EQ(hex_of(empty), "<null>");
}

TEST(MemoryStream, GrowthDoublesAndRoundTrips) {
    MemoryStream s(4);
    s.WriteUInt32(0xDEADBEEF);
    EXPECT_EQ(s.GetCapacity(), 4);
    s.WriteUInt64(0x0102030405060708ull);
    EXPECT_EQ(s.GetCapacity(), 12);  // twice 4 is too small: position + needed
    s.WriteDouble(-2.5);
    // Position 12 plus 8 needs 20 bytes, and twice 12 covers that, so here the doubling decides
    // the size.
    EXPECT_EQ(s.GetCapacity(), 24);
    s.WriteString(nullptr);
    s.WriteString("hello");
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(s.ReadUInt64(), 0x0102030405060708ull);
    EXPECT_EQ(s.ReadDouble(), -2.5);
    // The non-null start value proves that ReadString itself stores the null; a pointer left
    // untouched would fail the check.
    char* text = reinterpret_cast<char*>(1);
    s.ReadString(&text);
    EXPECT_EQ(text, nullptr);
    s.ReadString(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    QX_FREE(text);
}

TEST(MemoryStream, ReadsAtTheEndReturnZeroAndStay) {
    MemoryStream s;
    s.WriteUInt32(7);
    const int64_t end = s.Seek(0, 2);
    EXPECT_EQ(s.ReadUInt32(), 0u);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.position, end);
    // A fixed-width read that does not fit returns 0 and leaves the position.
    s.Seek(-2, 2);
    EXPECT_EQ(s.ReadUInt32(), 0u);
    EXPECT_EQ(s.position, end - 2);
    uint8_t b[8];
    // Unlike the fixed-width reads, ReadBytes hands over what is left: 2 of the 8 requested bytes,
    // then 0 once the position is at the end.
    EXPECT_EQ(s.ReadBytes(b, 8), 2);
    EXPECT_EQ(s.ReadBytes(b, 8), 0);
}

TEST(MemoryStream, ReadStringCutByTheEnd) {
    MemoryStream s;
    s.WriteUInt32(10);
    s.WriteBytes("xyz", 3);
    s.capacity = s.position;  // the stream ends after the three bytes
    s.Seek(0, 0);
    char* text = nullptr;
    s.ReadString(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "xyz");
    // Four bytes of length plus the three that were there; the position stops at the end, not at
    // the 14 that the count of 10 would give.
    EXPECT_EQ(s.position, 7);
    QX_FREE(text);
}

TEST(MemoryStream, ReadStringSizesItsBlockByTheBytesThatRemainNotByTheCount) {
    MemoryStream s;
    s.WriteUInt32(1u << 24);  // claims 16 MiB
    s.WriteBytes("abc", 3);
    s.capacity = s.position;
    s.Seek(0, 0);
    int64_t before = 0;
    int64_t after = 0;
    int64_t poolFree = 0;
    // The two readings enclose only ReadString, and the text is still held at the second one, so
    // the difference shows its block. A block sized by the count would add 16777216 bytes.
    MemoryManager_GetUsage(&before, &poolFree);
    char* text = nullptr;
    s.ReadString(&text);
    MemoryManager_GetUsage(&after, &poolFree);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_LT(after - before, 4096);
    QX_FREE(text);
}

TEST(MemoryStream, LoadHexCases) {
    struct Case { const char* text; std::vector<uint8_t> bytes; };
    // Conversion takes whole pairs of hex digits and stops at the first pair that is not one:
    // "0a0G" keeps 0x0A, and "012" drops the lone 2.
    for (const Case& c : {Case{"0a0B", {0x0A, 0x0B}}, Case{"0a0G", {0x0A}}, Case{"012", {0x01}},
                          Case{"FFee", {0xFF, 0xEE}}}) {
        MemoryStream s;
        s.LoadHex(c.text);
        ASSERT_EQ(s.GetCapacity(), int32_t(c.bytes.size())) << c.text;
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(std::vector<uint8_t>(s.data, s.data + s.capacity), c.bytes) << c.text;
    }
    MemoryStream s;
    s.WriteUInt32(5);
    s.LoadHex("");  // an empty text changes nothing
    EXPECT_EQ(s.position, 4);
}

TEST(MemoryStream, SeekOrigins) {
    MemoryStream s(16);
    EXPECT_EQ(s.Seek(5, 0), 5);
    EXPECT_EQ(s.Seek(-2, 1), 3);
    EXPECT_EQ(s.Seek(-4, 2), 12);
    // An origin other than 0, 1 or 2 leaves the position where it was, here 12.
    EXPECT_EQ(s.Seek(1, 7), 12);
}

std::vector<uint8_t> zlib_compress(const std::string& text) {
    // compressBound gives the worst-case size for the buffer; compress then overwrites n with the
    // size really used, and the resize drops the rest.
    uLongf n = compressBound(uLong(text.size()));
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    out.resize(n);
    return out;
}

TEST(ZDecompressStream, LengthPrefixedBlock) {
    std::string text;
    // The lines add up to 48890 bytes, just under three windows of 16384, so the output cannot
    // come from a single pass.
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";  // several 16 KB windows
    const std::vector<uint8_t> packed = zlib_compress(text);
    MemoryStream source;
    source.WriteUInt32(uint32_t(packed.size()));
    source.WriteBytes(packed.data(), int32_t(packed.size()));
    source.WriteUInt32(0xABCD);  // what follows the block stays readable
    source.Seek(0, 0);
    std::unique_ptr<MemoryStream> out(ZDecompressStream(&source));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->position, 0);
    ASSERT_GE(out->capacity, int64_t(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->data), text.size()), text);
    // The output's capacity may exceed the text, and the surplus has to be zero bytes.
    for (int64_t i = int64_t(text.size()); i < out->capacity; ++i) ASSERT_EQ(out->data[i], 0);
    EXPECT_EQ(source.ReadUInt32(), 0xABCDu);
}

TEST(ZDecompressStream, ZeroLengthUsesTheWholeSource) {
    // With the position at the end the length reads as 0 and the whole source is the data.
    const std::vector<uint8_t> packed = zlib_compress("whole source");
    MemoryStream source;
    source.WriteBytes(packed.data(), int32_t(packed.size()));
    std::unique_ptr<MemoryStream> out(ZDecompressStream(&source));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->data), 12), "whole source");
    EXPECT_EQ(source.position, source.capacity);

    // A stored length of 0 puts the length word itself into the data, which is not a zlib stream.
    MemoryStream zeroWord;
    zeroWord.WriteUInt32(0);
    zeroWord.WriteBytes(packed.data(), int32_t(packed.size()));
    zeroWord.Seek(0, 0);
    EXPECT_EQ(ZDecompressStream(&zeroWord), nullptr);
    EXPECT_EQ(zeroWord.position, zeroWord.capacity);
}

TEST(ZDecompress, ErrorsAndTruncation) {
    const std::vector<uint8_t> packed = zlib_compress(std::string(1000, 'q'));
    MemoryStream in, out;
    // A zlib stream ends in a four-byte checksum, so dropping three bytes leaves the data whole
    // but the stream unfinished, which is still reported as an error.
    in.WriteBytes(packed.data(), int32_t(packed.size()) - 3);  // cut before the end of the stream
    in.Seek(0, 0);
    EXPECT_EQ(ZDecompress(&in, &out), Z_DATA_ERROR);
    MemoryStream garbage, out2;
    garbage.WriteBytes("not zlib data", 13);
    garbage.Seek(0, 0);
    EXPECT_EQ(ZDecompress(&garbage, &out2), Z_DATA_ERROR);
    // A block length that runs past the source is cut to what is there: no read beyond it.
    MemoryStream lying;
    lying.WriteUInt32(100000);
    lying.WriteBytes(packed.data(), int32_t(packed.size()));
    lying.capacity = lying.position;
    lying.Seek(0, 0);
    std::unique_ptr<MemoryStream> result(ZDecompressStream(&lying));
    ASSERT_NE(result, nullptr);
    // The last of the 1000 bytes arrived, so the oversized length did not spoil the block.
    EXPECT_EQ(result->data[999], 'q');
}

}  // namespace
