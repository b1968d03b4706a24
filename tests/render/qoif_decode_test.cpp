#include "render/qoif_decode.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstring>

#include "datafile/texture_encode.h"
#include "image_fixtures.h"
#include "render/png_decode.h"

namespace {

using render_test::Bytes;
using render_test::Texels;

Bytes fioq(uint16_t width, uint16_t height, const Bytes& ops)
{
    const uint8_t header[12] = {'f', 'i', 'o', 'q', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                                uint8_t(height >> 8), 0xEE, 0xEE, 0xEE, 0xEE};  // reserved bytes are not read
    Bytes block(sizeof header + ops.size());
    std::memcpy(block.data(), header, sizeof header);
    std::copy(ops.begin(), ops.end(), block.begin() + sizeof header);
    return block;
}

// Decodes from a copy that ends at an unreadable page, so that any over-read faults.
void decode(const Bytes& block, Texels* out)
{
    const render_test::GuardedCopy copy(block);
    out->data = Qoif_Decode(copy.data(), copy.size(), &out->width, &out->height);
}

struct OpCase {
    const char* name;
    uint16_t width;
    Bytes ops;
    Bytes texels;  // expected R, G, B, A of each texel
};

TEST(QoifDecode, EachOpDecodesAsSpecified)
{
    const OpCase cases[] = {
        {"short run of 0 is one opaque black texel", 1, {0x40}, {0, 0, 0, 255}},
        {"index entry never written is transparent black", 1, {0x05}, {0, 0, 0, 0}},
        {"small differences -2, -1 and 0 leave alpha", 3, {0xAA, 0xBF, 0x80},
         {254, 254, 254, 255, 253, 253, 253, 255, 253, 253, 253, 255}},
        {"medium difference lowers R by 16 and wraps", 2, {0xF8, 5, 0xD0, 0x00}, {5, 0, 0, 255, 245, 0, 0, 255}},
        {"medium difference fields of G and B", 1, {0xC1, 0x7F}, {1, 7, 255, 255}},
        {"large difference +1, -1, +15, -16", 1, {0xE0, 0xFD, 0xF0}, {1, 255, 15, 239}},
        {"explicit colour replaces only flagged channels", 2, {0xF5, 9, 17, 0xF0}, {0, 9, 0, 17, 0, 9, 0, 17}},
        // 0xF0 stores opaque black at (0^0^0^255) & 63 = 63, which the index op then fetches.
        {"explicit colour without flags stores into the index", 2, {0xF0, 0x3F}, {0, 0, 0, 255, 0, 0, 0, 255}},
        // After a run only, entry 63 was never stored: the index op finds transparent black.
        {"runs do not store into the index", 2, {0x40, 0x3F}, {0, 0, 0, 255, 0, 0, 0, 0}},
        {"a fetched entry becomes the current texel", 3, {0xF8, 7, 0x3F, 0x40}, {7, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a run past the last texel is cut there", 3, {0x5F}, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
    };
    for (const OpCase& c : cases) {
        Texels out;
        decode(fioq(c.width, 1, c.ops), &out);
        ASSERT_NE(out.data, nullptr) << c.name;
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, 1) << c.name;
        EXPECT_EQ(out.bytes(), c.texels) << c.name;
    }
}

TEST(QoifDecode, LongRunsCover33To8224Texels)
{
    for (auto [ops, count] : {std::pair<Bytes, int>{{0x60, 0x00}, 33}, {{0x7F, 0xFF}, 8224}, {{0x61, 0x02}, 291}}) {
        Texels out;
        decode(fioq(uint16_t(count), 1, ops), &out);
        ASSERT_NE(out.data, nullptr) << count;
        const Bytes texels = out.bytes();
        for (size_t i = 0; i < texels.size(); i += 4) ASSERT_EQ(texels[i + 3], 255) << count;
    }
}

TEST(QoifDecode, RefusesBadHeadersAndStreamsThatEndEarly)
{
    const Bytes cases[] = {
        fioq(0, 1, {0x40}),                              // zero width
        fioq(1, 0, {0x40}),                              // zero height
        Bytes{'f', 'i', 'o', 'q', 1, 0, 1, 0, 0, 0, 0},  // 11 bytes
        Bytes{'q', 'o', 'i', 'f', 1, 0, 1, 0, 0, 0, 0, 0, 0x40},
        fioq(2, 1, {0x40}),        // one texel short
        fioq(1, 1, {}),            // no ops at all
        fioq(1, 1, {0xD0}),        // medium difference without its second byte
        fioq(1, 1, {0xE0, 0x00}),  // large difference without its third byte
        fioq(40, 1, {0x60}),       // long run without its count byte
        fioq(1, 1, {0xFF, 1, 2}),  // explicit colour with two of four bytes
        fioq(65535, 65535, {0x7F, 0xFF}),  // far more texels than the stream could ever emit
    };
    for (const Bytes& block : cases) {
        Texels out;
        decode(block, &out);
        EXPECT_EQ(out.data, nullptr) << block.size();
        EXPECT_EQ(out.width, -7);  // outs untouched on failure
    }
}

TEST(QoifDecode, ReadSizeCopiesTheHeaderOfBothForms)
{
    int32_t w = -1, h = -1;
    const Bytes z = {'2', 'z', 'o', 'q', 0x34, 0x12, 0x02, 0x01};
    EXPECT_TRUE(Qoif_ReadSize(z.data(), z.size(), &w, &h));
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(h, 0x0102);
    EXPECT_FALSE(Qoif_ReadSize(z.data(), 7, &w, &h));
    EXPECT_FALSE(Qoif_ReadSize("RAW 12345678", 12, &w, &h));
}

// A test image with long runs (past 8,224 texels), gradients, noise and alpha steps, so that every
// kind of op appears.
Bytes sample_image(int width, int height)
{
    Bytes texels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (y < height / 2) {  // flat band: runs
                texels.insert(texels.end(), {40, 80, 120, 255});
            } else if (x % 7 == 0) {  // noise: explicit colours and large differences
                const uint32_t n = uint32_t(x * 2654435761u ^ y * 40503u);
                texels.insert(texels.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24 | 0x80)});
            } else {  // gradients: small and medium differences, index hits
                texels.insert(texels.end(), {uint8_t(x), uint8_t(y * 3), uint8_t(x + y), uint8_t(255 - (x & 3))});
            }
        }
    }
    return texels;
}

TEST(QoifDecode, OwnCodecAndBzip2FormDecodeToTheSameTexels)
{
    // A PNG fixture and a larger made image with runs longer than one op can hold.
    Texels png;
    const Bytes file = render_test::read_fixture("rgb8.png");
    uint8_t* decoded = PNG_DecodeToRGBA(file.data(), file.size(), &png.width, &png.height, false);
    ASSERT_NE(decoded, nullptr);
    const Bytes fixture(decoded, decoded + size_t(png.width) * size_t(png.height) * 4);
    PNG_FreeDecoded();

    struct Image {
        Bytes texels;
        int width, height;
    };
    // The last one's inner image is larger than the first block a "2zoq" decode starts with.
    const Image images[] = {
        {fixture, png.width, png.height}, {sample_image(300, 200), 300, 200}, {sample_image(640, 480), 640, 480}};
    for (const Image& image : images) {
        const Bytes plain = datafile::encode_qoif(image.texels.data(), image.width, image.height);
        const Bytes wrapped = datafile::encode_qoif_bzip2(image.texels.data(), image.width, image.height);
        ASSERT_FALSE(plain.empty());
        ASSERT_FALSE(wrapped.empty());
        EXPECT_EQ(Bytes(wrapped.begin(), wrapped.begin() + 4), (Bytes{'2', 'z', 'o', 'q'}));
        Texels a, b;
        decode(plain, &a);
        decode(wrapped, &b);
        ASSERT_NE(a.data, nullptr);
        ASSERT_NE(b.data, nullptr);
        EXPECT_EQ(a.width, image.width);
        EXPECT_EQ(b.height, image.height);
        EXPECT_EQ(a.bytes(), image.texels);
        EXPECT_EQ(b.bytes(), image.texels);
    }
}

TEST(QoifDecode, AStreamLargerThanTheWrappedBufferIsNotWrapped)
{
    // Every texel changes all four channels by large steps: 5 bytes of ops a texel, more than
    // the width x height x 4 + 16 bytes that a "2zoq" decode makes room for.
    Bytes texels;
    for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {uint8_t(i * 77), uint8_t(i * 131), uint8_t(i * 29), uint8_t(i * 53)});
    EXPECT_GT(datafile::encode_qoif(texels.data(), 4, 4).size(), 4u * 4u * 4u + 16u);
    EXPECT_TRUE(datafile::encode_qoif_bzip2(texels.data(), 4, 4).empty());
}

TEST(QoifDecode, DamagedBzip2BlockGivesNothing)
{
    const Bytes image = sample_image(64, 48);
    const Bytes block = datafile::encode_qoif_bzip2(image.data(), 64, 48);
    ASSERT_GT(block.size(), 40u);

    // Cut short anywhere: the stream ends inside the block, and bzip2 may read only the stream's
    // own bytes (given the whole block length it would read 8 bytes past the block).
    for (size_t n = 8; n < block.size(); n += 3) {
        Texels out;
        decode(Bytes(block.begin(), block.begin() + long(n)), &out);
        EXPECT_EQ(out.data, nullptr) << n;
    }
    // Inverted bytes in the stream header and body (not the last byte, whose padding bits are
    // free).
    for (size_t i = 8; i + 1 < block.size(); i += 5) {
        Bytes damaged = block;
        damaged[i] ^= 0xFF;
        Texels out;
        decode(damaged, &out);
        EXPECT_EQ(out.data, nullptr) << i;
    }
}

TEST(QoifDecode, AHugeClaimWithASmallStreamCostsWhatTheStreamHolds)
{
    // 65535 x 65535 claimed, and a bzip2 stream of a few dozen bytes whose inner image is one run:
    // refused, without room for the claimed 16 GiB (nor for the 4 GiB that bzip2 can count).
    Bytes inner = fioq(65535, 65535, {0x40});
    Bytes stream(inner.size() + 600);
    unsigned stream_length = unsigned(stream.size());
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stream.data()), &stream_length,
                                       reinterpret_cast<char*>(inner.data()), unsigned(inner.size()), 9, 0, 0),
              BZ_OK);
    Bytes block = {'2', 'z', 'o', 'q', 0xFF, 0xFF, 0xFF, 0xFF};
    block.insert(block.end(), stream.begin(), stream.begin() + stream_length);
    Texels out;
    const size_t largest = render_test::largest_allocation([&] { decode(block, &out); });
    EXPECT_EQ(out.data, nullptr);
    EXPECT_LT(largest, size_t(64) << 20);
}

TEST(QoifDecode, InnerImageMustMatchTheOuterSize)
{
    // A 4 x 4 image inside a header that says 2 x 2: decoding it into a 2 x 2 block would write
    // past it, so it is refused; so is a smaller inner image.
    const Bytes image = sample_image(4, 4);
    Bytes block = datafile::encode_qoif_bzip2(image.data(), 4, 4);
    block[4] = 2;
    block[6] = 2;
    Texels out;
    decode(block, &out);
    EXPECT_EQ(out.data, nullptr);

    block[4] = 8;
    block[6] = 8;
    decode(block, &out);
    EXPECT_EQ(out.data, nullptr);
}

}  // namespace
