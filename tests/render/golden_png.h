// Golden images of render tests: a picture (RGBA bytes, rows top first) is compared byte for
// byte with tests/render/golden/<name>.png. With QX_WRITE_GOLDEN=1 the picture is written there
// instead and the test is skipped: look at the image, then commit it.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace render_test {

inline void expect_golden(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height) {
    const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".png");
    ASSERT_EQ(rgba.size(), size_t(width) * height * 4);
    const char* write = std::getenv("QX_WRITE_GOLDEN");
    if (write != nullptr && std::string(write) == "1") {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = uint32_t(width);
        image.height = uint32_t(height);
        image.format = PNG_FORMAT_RGBA;
        ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr), 0);
        GTEST_SKIP() << "golden image written to " << path;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << "cannot read " << path;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> golden(PNG_IMAGE_SIZE(image));
    const bool sized = int(image.width) == width && int(image.height) == height;
    const bool read = sized && png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr) != 0;
    if (!read) png_image_free(&image);
    ASSERT_TRUE(read) << "cannot read " << path << " at " << width << " x " << height;
    size_t differing = 0, first = rgba.size();
    for (size_t i = 0; i < rgba.size(); ++i) {
        if (rgba[i] != golden[i]) {
            ++differing;
            first = std::min(first, i);
        }
    }
    EXPECT_EQ(differing, 0u) << name << ": first difference at pixel (" << (first / 4) % width << ", "
                             << (first / 4) / width << ")";
}

// 0xAABBGGRR words as RGBA bytes.
inline std::vector<uint8_t> rgba_bytes(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> out;
    out.reserve(pixels.size() * 4);
    for (uint32_t p : pixels) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(p >> (8 * i)));
    }
    return out;
}

}  // namespace render_test
