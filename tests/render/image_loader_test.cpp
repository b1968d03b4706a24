#include <gtest/gtest.h>

#include <string>

#include "image_fixtures.h"
#include "render/gif_decode.h"
#include "render/jpeg_decode.h"

namespace {

using render_test::Bytes;
using render_test::read_fixture;
using render_test::Texels;

using Decoder = uint8_t* (*)(const void*, size_t, int32_t*, int32_t*);

struct FileCase {
    const char* name;
    int32_t width, height;
    Decoder decode;
};

TEST(ImageLoaders, GifAndJpegGiveTheSameRgbaAsImageMagick)
{
    const FileCase cases[] = {
        {"opaque.gif", 13, 11, ReadGIF},
        {"transparent.gif", 13, 11, ReadGIF},
        {"gce_no_transparency.gif", 13, 11, ReadGIF},
        {"colour420.jpg", 39, 33, JPEG_DecodeToRGBA},
        {"colour444_progressive.jpg", 39, 33, JPEG_DecodeToRGBA},
        {"grey.jpg", 39, 33, JPEG_DecodeToRGBA},
    };
    for (const FileCase& c : cases) {
        const Bytes file = read_fixture(c.name);
        Texels out;
        out.data = c.decode(file.data(), file.size(), &out.width, &out.height);
        ASSERT_NE(out.data, nullptr) << c.name;
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, c.height) << c.name;
        EXPECT_EQ(out.bytes(), read_fixture(std::string(c.name) + ".rgba")) << c.name;
    }
}

TEST(ImageLoaders, GifTransparencyComesOnlyFromASetBit)
{
    size_t transparent = 0;
    for (const char* name : {"transparent.gif", "gce_no_transparency.gif"}) {
        const Bytes file = read_fixture(name);
        Texels out;
        out.data = ReadGIF(file.data(), file.size(), &out.width, &out.height);
        ASSERT_NE(out.data, nullptr);
        const Bytes texels = out.bytes();
        for (size_t i = 3; i < texels.size(); i += 4) transparent += texels[i] == 0;
        if (std::string(name) == "transparent.gif") {
            EXPECT_GT(transparent, 0u);
            transparent = 0;
        }
    }
    EXPECT_EQ(transparent, 0u);  // the clear bit makes nothing transparent
}

TEST(ImageLoaders, GifFirstImageIsPlacedOnTheScreen)
{
    // A 4 x 3 image at (2, 1) on a 7 x 5 screen with only its own colour map, indices 0 to 11 in
    // row order; map entry i is (i * 37, i * 91, 255 - i) (make_fixtures.py).
    const Bytes file = read_fixture("offset_image.gif");
    Texels out;
    out.data = ReadGIF(file.data(), file.size(), &out.width, &out.height);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.width, 7);
    EXPECT_EQ(out.height, 5);
    const Bytes texels = out.bytes();
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const uint8_t* t = &texels[size_t(y * 7 + x) * 4];
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            const int i = (y - 1) * 4 + (x - 2);
            const Bytes expected = inside ? Bytes{uint8_t(i * 37), uint8_t(i * 91), uint8_t(255 - i), 255} : Bytes{0, 0, 0, 0};
            EXPECT_EQ(Bytes(t, t + 4), expected) << x << "," << y;
        }
    }

    // Without any colour map the screen stays transparent black.
    const Bytes bare = read_fixture("no_map.gif");
    Texels none;
    none.data = ReadGIF(bare.data(), bare.size(), &none.width, &none.height);
    ASSERT_NE(none.data, nullptr);
    EXPECT_EQ(none.bytes(), Bytes(3 * 2 * 4, 0));
}

TEST(ImageLoaders, GreyJpegIsOpaqueGrey)
{
    const Bytes file = read_fixture("grey.jpg");
    Texels out;
    out.data = JPEG_DecodeToRGBA(file.data(), file.size(), &out.width, &out.height);
    ASSERT_NE(out.data, nullptr);
    const Bytes texels = out.bytes();
    for (size_t i = 0; i < texels.size(); i += 4) {
        ASSERT_EQ(texels[i], texels[i + 1]);
        ASSERT_EQ(texels[i], texels[i + 2]);
        ASSERT_EQ(texels[i + 3], 255);
    }
}

TEST(ImageLoaders, NotAnImageGivesNull)
{
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    Texels out;
    EXPECT_EQ(ReadGIF(junk.data(), junk.size(), &out.width, &out.height), nullptr);
    EXPECT_EQ(JPEG_DecodeToRGBA(junk.data(), junk.size(), &out.width, &out.height), nullptr);
    EXPECT_EQ(out.width, -7);  // outs untouched
}

TEST(ImageLoaders, TruncatedJpegIsRefusedAtOnce)
{
    // The source has nothing after the data: libjpeg's request for more ends the decode instead
    // of decoding the rest of the image from padding.
    const Bytes file = read_fixture("colour420.jpg");
    for (size_t n = 0; n < file.size(); n += 9) {
        const render_test::GuardedCopy copy(Bytes(file.begin(), file.begin() + long(n)));
        Texels out;
        out.data = JPEG_DecodeToRGBA(copy.data(), copy.size(), &out.width, &out.height);
        EXPECT_EQ(out.data, nullptr) << n;
    }
}

TEST(ImageLoaders, DamagedFilesNeverReadPastTheData)
{
    for (const char* name : {"transparent.gif", "offset_image.gif"})
        render_test::sweep_damaged_copies(read_fixture(name), 0, 0, 7, [](const uint8_t* d, size_t n, int32_t* w, int32_t* h) {
            uint8_t* texels = ReadGIF(d, n, w, h);
            *w = *h = 0;  // a damaged screen descriptor may change the size
            return texels;
        });
    for (const char* name : {"colour420.jpg", "colour444_progressive.jpg", "grey.jpg"})
        render_test::sweep_damaged_copies(read_fixture(name), 0, 0, 5, [](const uint8_t* d, size_t n, int32_t* w, int32_t* h) {
            uint8_t* texels = JPEG_DecodeToRGBA(d, n, w, h);
            *w = *h = 0;  // a damaged frame header may change the size
            return texels;
        });
}

}  // namespace
