/*
 * Checks how an encoded texture block becomes texels. The first four bytes choose the encoding, a
 * raw block's header is then measured against the block's size, and the decoder returns an image
 * that either points into the block or holds decoded texels. Blocks are built with the datafile
 * encoders or read from fixtures, so results are compared byte for byte. The box downscale is
 * tested on small images whose averages can be worked out by hand.
 */
#include "render/encoded_texture.h"

#include <gtest/gtest.h>

#include "datafile/texture_encode.h"
#include "image_fixtures.h"
#include "render/image_downscale.h"

namespace {

using render::DecodedImage;
using render::TextureEncoding;
using render_test::Bytes;

TEST(EncodedTexture, FirstWordSelectsTheEncoding)
{
    // All four bytes have to match: "RAWX" differs only in the last, and a three-byte block is too
    // short to hold the word at all.
    const std::pair<Bytes, TextureEncoding> cases[] = {
        {{'R', 'A', 'W', ' '}, TextureEncoding::Raw},
        {{0x89, 'P', 'N', 'G'}, TextureEncoding::Png},
        {{'f', 'i', 'o', 'q'}, TextureEncoding::Qoif},
        {{'2', 'z', 'o', 'q'}, TextureEncoding::QoifBzip2},
        {{'R', 'A', 'W', 'X'}, TextureEncoding::None},
        {{'R', 'A', 'W'}, TextureEncoding::None},
    };
    for (const auto& [block, encoding] : cases) EXPECT_EQ(render::texture_encoding(block.data(), block.size()), encoding);
}

TEST(EncodedTexture, RawHeaderIsCheckedAgainstTheBlock)
{
    const Bytes texels(3 * 2 * 4, 0x5A);
    const Bytes block = datafile::encode_raw_texture(texels.data(), 3, 2, 0);
    render::RawTextureHeader h;
    ASSERT_TRUE(render::read_raw_header(block.data(), block.size(), &h));
    EXPECT_EQ(h.width, 3u);
    EXPECT_EQ(h.format_type, render::kFormatTypeRGBA8);
    // The header takes 16 bytes and the texels are a pointer into the block, so the block must
    // outlive the header struct.
    EXPECT_EQ(h.texels, block.data() + 16);
    EXPECT_EQ(h.texel_bytes, 24u);

    const Bytes wide = datafile::encode_raw_texture(texels.data(), 3, 2, 1);  // 16-bit: 12 bytes
    // Exactly 28 bytes are passed. That is enough only if the check uses 2 bytes per texel; at 4
    // bytes it would ask for 40.
    ASSERT_TRUE(render::read_raw_header(wide.data(), 16 + 12, &h));
    EXPECT_EQ(h.format_type, render::kFormatTypeB5G6R5);
    EXPECT_EQ(h.bytes_per_texel, 2);

    EXPECT_FALSE(render::read_raw_header(block.data(), block.size() - 1, &h));  // one texel byte short
    // One byte less than the header itself.
    EXPECT_FALSE(render::read_raw_header(block.data(), 15, &h));
    Bytes huge = block;
    huge[7] = 0x40;  // width 0x40000003: the product of the sides overflows 32 bits
    // The height becomes 0x40000002. In 32 bits the product wraps to 0x40000006, and times 4 to
    // 24, exactly the texel bytes present, so a check done in 32 bits would accept this block.
    huge[11] = 0x40;
    EXPECT_FALSE(render::read_raw_header(huge.data(), huge.size(), &h));
    Bytes empty = block;
    // The width was 3, held in its low byte, so this makes it zero.
    empty[4] = 0;
    EXPECT_FALSE(render::read_raw_header(empty.data(), empty.size(), &h));
}

TEST(EncodedTexture, DecodedImageOfEachEncoding)
{
    Bytes texels;
    for (int i = 0; i < 5 * 3; ++i) texels.insert(texels.end(), {uint8_t(i * 16), uint8_t(255 - i), 7, uint8_t(i * 17)});

    const Bytes raw = datafile::encode_raw_texture(texels.data(), 5, 3, 0);
    DecodedImage image = render::decode_encoded_texture(raw.data(), raw.size(), true);
    ASSERT_FALSE(image.empty());
    // The image borrows from the block here, so the block has to stay alive as long as the image
    // is used.
    EXPECT_EQ(image.texels(), raw.data() + 16);  // raw texels are not copied
    EXPECT_EQ(image.row_pitch(), 20u);

    const Bytes raw16 = datafile::encode_raw_texture(texels.data(), 5, 3, 1);
    // 5 x 3 texels of 2 bytes are 30 bytes after the header, and the row pitch halves to 10.
    image = render::decode_encoded_texture(raw16.data(), 16 + 30, true);
    EXPECT_EQ(image.format_type(), render::kFormatTypeB5G6R5);
    EXPECT_EQ(image.row_pitch(), 10u);

    for (const Bytes& block : {datafile::encode_qoif(texels.data(), 5, 3), datafile::encode_qoif_bzip2(texels.data(), 5, 3)}) {
        DecodedImage decoded = render::decode_encoded_texture(block.data(), block.size(), true);
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(decoded.width(), 5);
        EXPECT_EQ(decoded.height(), 3);
        EXPECT_EQ(decoded.format_type(), render::kFormatTypeRGBA8);
        // Both encodings are lossless, so all 5 x 3 x 4 = 60 bytes return unchanged, including the
        // varying alpha.
        EXPECT_EQ(Bytes(decoded.texels(), decoded.texels() + 60), texels);
    }

    const Bytes png = render_test::read_fixture("rgba8.png");
    DecodedImage first = render::decode_encoded_texture(png.data(), png.size(), false);
    DecodedImage second = render::decode_encoded_texture(png.data(), png.size(), false);  // both stay valid
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Bytes(first.texels(), first.texels() + 13 * 11 * 4), render_test::read_fixture("rgba8.png.rgba"));
    EXPECT_EQ(Bytes(second.texels(), second.texels() + 13 * 11 * 4), render_test::read_fixture("rgba8.png.rgba"));
    // After a move the source counts as empty and only the target has the texels.
    DecodedImage moved = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(moved.empty());

    const Bytes unknown = {'D', 'D', 'S', ' ', 0, 0, 0, 0};
    EXPECT_TRUE(render::decode_encoded_texture(unknown.data(), unknown.size(), true).empty());
    // A block one byte short gives an empty image, not a partly filled one.
    EXPECT_TRUE(render::decode_encoded_texture(raw.data(), raw.size() - 1, true).empty());
}

TEST(ImageDownscale, HalvesInPlaceAndClampsNeighbours)
{
    // 4 x 2 to 2 x 1 in place: each texel averages a 2 x 2 block, rounded down.
    Bytes texels = {0, 0, 0, 0,   1, 2, 3, 4,   10, 10, 10, 10, 20, 20, 20, 20,
                    3, 3, 3, 3,   1, 2, 3, 5,   30, 30, 30, 30, 41, 41, 41, 41};
    // Source and destination are the same memory. This works because each result lands on texels
    // that have already been averaged.
    Image_DownscaleBox(2, 1, texels.data(), 4, 2, texels.data());
    // First byte: (0 + 1 + 3 + 1) / 4 = 1.25, giving 1. Second texel: (10 + 20 + 30 + 41) / 4 =
    // 25.25, giving 25.
    EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 8), (Bytes{1, 1, 2, 3, 25, 25, 25, 25}));

    // 3 x 3 to 1 x 1 reads columns 0-1 and rows 0-1; the same size reads its last column and row
    // as their own neighbours instead of reading past the image.
    Bytes square(3 * 3 * 4);
    // Every channel of a texel holds its index times 10, so a result shows which texels were read.
    for (size_t i = 0; i < square.size(); ++i) square[i] = uint8_t(i / 4 * 10);
    Bytes one(4);
    Image_DownscaleBox(1, 1, one.data(), 3, 3, square.data());
    EXPECT_EQ(one[0], (0 + 10 + 30 + 40) / 4);
    Bytes same(square.size());
    Image_DownscaleBox(3, 3, same.data(), 3, 3, square.data());
    EXPECT_EQ(same[8 * 4], 80);  // (80 + 80 + 80 + 80) / 4 at the corner
}

}  // namespace
