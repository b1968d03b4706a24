/*
 * Checks the PNG decoder against stored RGBA references, images encoded here through libpng, and
 * broken input. PNG_DecodeToRGBA returns a pointer into a single slot held by the decoder, so
 * texels have to be copied before PNG_FreeDecoded or another decode; decode_to_bytes does both
 * steps for tests that need no hold on the slot. The global texture scale is a second piece of
 * shared state, applied when a decode allows scaling.
 */
#include "render/png_decode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "image_fixtures.h"

namespace {

using render_test::Bytes;
using render_test::read_fixture;

// Writes 8-bit RGBA texels as a PNG file in memory (the test's own encoder, through libpng).
Bytes encode_png(const Bytes& texels, int width, int height)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            // The io pointer is the address of out, so the bytes libpng emits are appended in
            // order.
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding, so texels must hold at least width * height * 4 bytes.
    for (int y = 0; y < height; ++y) png_write_row(png, texels.data() + size_t(y) * size_t(width) * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes decode_to_bytes(const Bytes& file, int32_t* width, int32_t* height, bool scaling = false)
{
    const uint8_t* texels = PNG_DecodeToRGBA(file.data(), file.size(), width, height, scaling);
    // The copy has to come before the free. A failed decode gives an empty list and leaves the
    // caller with the sizes the decoder stored.
    Bytes out = texels ? Bytes(texels, texels + size_t(*width) * size_t(*height) * 4) : Bytes();
    PNG_FreeDecoded();
    return out;
}

TEST(PngDecode, EveryColourTypeGivesTheSameRgbaAsImageMagick)
{
    const char* files[] = {"rgba8.png", "rgb8.png",        "rgb8_interlaced.png", "grey8.png",
                           "grey2.png", "grey_alpha8.png", "palette4.png",        "palette8_trns.png"};
    for (const char* name : files) {
        int32_t w = 0, h = 0;
        const Bytes texels = decode_to_bytes(read_fixture(name), &w, &h);
        EXPECT_EQ(w, 13) << name;
        EXPECT_EQ(h, 11) << name;
        EXPECT_EQ(texels, read_fixture(std::string(name) + ".rgba")) << name;
    }
}

TEST(PngDecode, SixteenBitChannelsAreRoundedToEightBits)
{
    // ImageMagick truncates 16-bit colour to 8 bits (and rounds alpha up); the decoder rounds to
    // nearest, so it stays within 1 of ImageMagick everywhere. The first texels of the fixture are
    // (0, 0, 0, 0), (5510, 0, 18870, 16512) and (10764, 0, 37484, 51376) (make_fixtures.py).
    int32_t w = 0, h = 0;
    const Bytes texels = decode_to_bytes(read_fixture("rgba16.png"), &w, &h);
    const Bytes magick = read_fixture("rgba16.png.rgba");
    ASSERT_EQ(texels.size(), magick.size());
    // The bytes are promoted to int before the subtraction, so a difference of -1 does not wrap to
    // 255.
    for (size_t i = 0; i < texels.size(); ++i) ASSERT_LE(std::abs(texels[i] - magick[i]), 1) << i;
    // Rounding amounts to dividing by 65535 / 255 = 257: 5510 gives 21.4, so 21; 10764 gives 41.9,
    // so 42; 51376 gives 199.9, so 200.
    EXPECT_EQ(Bytes(texels.begin(), texels.begin() + 12), (Bytes{0, 0, 0, 0, 21, 0, 73, 64, 42, 0, 146, 200}));
}

TEST(PngDecode, GreyIsOpaqueAndPaletteTransparencyIsPerEntry)
{
    int32_t w = 0, h = 0;
    const Bytes grey = decode_to_bytes(read_fixture("grey8.png"), &w, &h);
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(grey.empty());
    for (size_t i = 0; i < grey.size(); i += 4) {
        ASSERT_EQ(grey[i], grey[i + 1]);
        ASSERT_EQ(grey[i], grey[i + 2]);
        ASSERT_EQ(grey[i + 3], 255);
    }
    // Entries 0 to 3 carry alpha 0, 128, 255, 30; the others are opaque.
    const Bytes palette = decode_to_bytes(read_fixture("palette8_trns.png"), &w, &h);
    bool seen[256] = {};
    // Alpha is the fourth byte of each texel, hence the start at 3.
    for (size_t i = 3; i < palette.size(); i += 4) seen[palette[i]] = true;
    EXPECT_TRUE(seen[0] && seen[128] && seen[30] && seen[255]);
}

TEST(PngDecode, ALeftoverDecodeIsNeverReturnedForAnotherImage)
{
    // The first decode is not freed; the second image must still get its own texels.
    const Bytes a = read_fixture("rgba8.png");
    const Bytes b = read_fixture("grey2.png");
    int32_t w = 0, h = 0;
    ASSERT_NE(PNG_DecodeToRGBA(a.data(), a.size(), &w, &h, false), nullptr);
    const uint8_t* texels = PNG_DecodeToRGBA(b.data(), b.size(), &w, &h, false);
    ASSERT_NE(texels, nullptr);
    // The second call has overwritten w and h, so the copied length is that of the second image.
    EXPECT_EQ(Bytes(texels, texels + size_t(w) * size_t(h) * 4), read_fixture("grey2.png.rgba"));
    PNG_FreeDecoded();
    PNG_FreeDecoded();  // an empty slot: nothing
}

TEST(PngDecode, GlobalScaleHalvesWhileBothSidesAreAtLeastTwo)
{
    // 1000 x 3 with scale 4: halved once to 500 x 1, then a side is below 2.
    Bytes texels(1000 * 3 * 4);
    // The value depends on column, row and channel, so mixing them up would show: column 1, row 1,
    // channel 2 holds 1 * 3 + 2 * 50 + 1 * 7 = 110. Sums above 255 wrap.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i / 4 % 1000 * 3 + i % 4 * 50 + i / 4000 * 7);
    const Bytes file = encode_png(texels, 1000, 3);
    ASSERT_TRUE(render::set_texture_global_scale(4));
    int32_t w = 0, h = 0;
    const Bytes scaled = decode_to_bytes(file, &w, &h, true);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 1);
    // Texel (x, 0) averages source (2x, 0), (2x + 1, 0), (2x, 1), (2x + 1, 1), rounded down.
    for (int x : {0, 1, 250, 499}) {
        for (int c = 0; c < 4; ++c) {
            auto at = [&](int sx, int sy) { return unsigned(texels[(size_t(sy) * 1000 + size_t(sx)) * 4 + size_t(c)]); };
            // For x = 1 and c = 0 the sources are 6, 9, 13 and 16, which gives 44 / 4 = 11.
            EXPECT_EQ(scaled[size_t(x) * 4 + size_t(c)], (at(2 * x, 0) + at(2 * x + 1, 0) + at(2 * x, 1) + at(2 * x + 1, 1)) / 4)
                << x << " " << c;
        }
    }
    // Scaling not allowed: full size.
    decode_to_bytes(file, &w, &h, false);
    EXPECT_EQ(w, 1000);

    // Refused values leave the earlier 4 in force.
    EXPECT_FALSE(render::set_texture_global_scale(3));
    EXPECT_FALSE(render::set_texture_global_scale(0));
    EXPECT_EQ(render::texture_global_scale(), 4);
    // The scale outlives the test and no fixture here resets it, so it is set to 1 for later
    // decodes.
    ASSERT_TRUE(render::set_texture_global_scale(1));
}

TEST(PngDecode, ReadInfoGivesTheHeaderSizeAndLeavesTheSlotAlone)
{
    const Bytes a = read_fixture("rgba8.png");
    int32_t w = 0, h = 0;
    const uint8_t* held = PNG_DecodeToRGBA(a.data(), a.size(), &w, &h, false);
    ASSERT_NE(held, nullptr);
    const Bytes before(held, held + size_t(w) * size_t(h) * 4);

    Bytes texels(7 * 5 * 4, 9);
    const Bytes other = encode_png(texels, 7, 5);
    int32_t iw = 0, ih = 0;
    EXPECT_TRUE(PNG_ReadInfo(other.data(), other.size(), &iw, &ih));
    EXPECT_EQ(iw, 7);
    EXPECT_EQ(ih, 5);
    EXPECT_EQ(Bytes(held, held + before.size()), before);  // the held decode is untouched
    PNG_FreeDecoded();

    // Eight bytes are as long as a PNG signature but do not match it. The sizes become -1 instead
    // of keeping 7 and 5.
    EXPECT_FALSE(PNG_ReadInfo("GIF89a..", 8, &iw, &ih));
    EXPECT_EQ(iw, -1);
    EXPECT_EQ(ih, -1);
}

TEST(PngDecode, FailuresGiveNullAndMinusOne)
{
    Bytes texels(4 * 4 * 4, 200);
    Bytes file = encode_png(texels, 4, 4);
    // A header that claims 100000 x 100000 texels: far more than the compressed data can hold,
    // refused before anything is allocated (the IHDR CRC is fixed up so libpng accepts the chunk).
    Bytes huge = file;
    // Offsets 16 and 20 hold the big-endian width and height, after the 8-byte signature and the
    // chunk's length and type; 00 01 86 A0 is 100000.
    for (int i : {16, 20}) {
        huge[size_t(i)] = 0x00;
        huge[size_t(i) + 1] = 0x01;
        huge[size_t(i) + 2] = 0x86;
        huge[size_t(i) + 3] = 0xA0;
    }
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
    // It is stored at offset 29, highest byte first.
    const uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    int32_t w = 0, h = 0;
    EXPECT_TRUE(decode_to_bytes(huge, &w, &h).empty());
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_FALSE(PNG_ReadInfo(huge.data(), huge.size(), &w, &h));

    EXPECT_TRUE(decode_to_bytes(Bytes{'n', 'o', 't', 'a', 'p', 'n', 'g', '!', 0}, &w, &h).empty());
    EXPECT_EQ(PNG_DecodeToRGBA(nullptr, 0, &w, &h, false), nullptr);
}

TEST(PngDecode, DamagedFilesNeverReadPastTheData)
{
    // The fixtures differ in format: plain RGBA, a palette with transparency, interlaced rows and
    // 16-bit channels.
    for (const char* name : {"rgba8.png", "palette8_trns.png", "rgb8_interlaced.png", "rgba16.png"}) {
        render_test::sweep_damaged_copies(read_fixture(name), 13, 11, 3,
                                          [](const uint8_t* data, size_t length, int32_t* w, int32_t* h) {
                                              uint8_t* texels = PNG_DecodeToRGBA(data, length, w, h, false);
                                              // On success the sweep gets what png_take_decoded
                                              // returns, not the pointer from the decode; a
                                              // refused copy gives null.
                                              return texels ? render::png_take_decoded() : nullptr;
                                          });
    }
}

}  // namespace
