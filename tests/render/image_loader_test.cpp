#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The offset of the first marker with this code.
size_t marker_at(const Bytes& file, uint8_t code)
{
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    ADD_FAILURE() << "no marker " << int(code);
    return 0;
}

// A flat grey JPEG of the given size, made with libjpeg.
Bytes grey_jpeg(int width, int height)
{
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(width), 128);
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(ImageLoaders, AJpegScanCutShortIsRefusedEvenWithItsEndMarkerWhileExtraneousBytesStillDecode)
{
    const Bytes file = read_fixture("colour420.jpg");
    Texels whole;
    whole.data = JPEG_DecodeToRGBA(file.data(), file.size(), &whole.width, &whole.height);
    ASSERT_NE(whole.data, nullptr);
    const size_t scan = marker_at(file, 0xDA);
    const size_t data = scan + 2 + size_t(file[scan + 2] << 8 | file[scan + 3]);
    // Half the scan's coded data, then the end marker: the rest would be decoded as filler.
    Bytes cut(file.begin(), file.begin() + long(data + (file.size() - 2 - data) / 2));
    cut.insert(cut.end(), {0xFF, 0xD9});
    Texels out;
    out.data = JPEG_DecodeToRGBA(cut.data(), cut.size(), &out.width, &out.height);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.width, -7);
    // Junk between the whole scan and the end marker is a warning only: the image is all there.
    Bytes padded(file.begin(), file.end() - 2);
    padded.insert(padded.end(), 24, 0x55);
    padded.insert(padded.end(), {0xFF, 0xD9});
    Texels kept;
    kept.data = JPEG_DecodeToRGBA(padded.data(), padded.size(), &kept.width, &kept.height);
    ASSERT_NE(kept.data, nullptr);
    EXPECT_EQ(kept.bytes(), whole.bytes());
}

TEST(ImageLoaders, AJpegLargerThanItsDataOrATextureCanHoldIsRefusedBeforeItsTexelsAreMade)
{
    // The fixture's frame header made to claim 16384 x 16384 (1 GiB of texels) for 897 bytes.
    Bytes file = read_fixture("colour420.jpg");
    const size_t frame = marker_at(file, 0xC0);
    for (size_t at : {frame + 5, frame + 7}) {
        file[at] = 0x40;
        file[at + 1] = 0x00;
    }
    Texels out;
    const size_t largest = render_test::largest_allocation(
        [&] { out.data = JPEG_DecodeToRGBA(file.data(), file.size(), &out.width, &out.height); });
    EXPECT_EQ(out.data, nullptr);
    EXPECT_LT(largest, size_t(64) << 20);
    // A real image one block wider than the largest texture side; that side itself decodes.
    const Bytes wide = grey_jpeg(16392, 8);
    EXPECT_EQ(JPEG_DecodeToRGBA(wide.data(), wide.size(), &out.width, &out.height), nullptr);
    const Bytes widest = grey_jpeg(16384, 8);
    out.data = JPEG_DecodeToRGBA(widest.data(), widest.size(), &out.width, &out.height);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.width, 16384);
    EXPECT_EQ(out.bytes()[4 * 16383], 128);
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
