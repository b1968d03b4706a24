// The runner's own built-in images, drawn by code on first use: the particle shapes, the table
// font (from a 5 x 7 bitmap font doubled to 10 x 14) and the splash image; laid out as a table.
// Every image is stored as raw texels: encoding them (the splash is 1920 x 1080) would cost more
// than the memory saved, and a texture made from a raw block uploads it as it is.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/builtin_images.h"
#include "runtime/memory_manager.h"

namespace render {
namespace {

constexpr int32_t kShape = 64;
constexpr int32_t kFontWidth = 256, kFontHeight = 128;
constexpr int32_t kFirstChar = 32, kLastChar = 136;
constexpr int32_t kSplashWidth = 1920, kSplashHeight = 1080;

// Five columns a character, bit 0 the top row, for ' ' to '~'.
constexpr uint8_t kFont5x7[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x00, 0x7F, 0x10, 0x28, 0x44}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x10, 0x08, 0x08, 0x10, 0x08},
};
// Characters 127 to 136 draw as an empty box.
constexpr uint8_t kBox[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};

const uint8_t* GlyphColumns(int32_t ch) { return ch <= 126 ? kFont5x7[ch - kFirstChar] : kBox; }

// A stable pseudo-random value in [0, 1) for a texel, for the cloudy shapes.
float Noise(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

// Smooth noise: bilinear blend of a coarse grid of Noise values.
float SoftNoise(float x, float y, float cell, uint32_t seed) {
    float gx = x / cell, gy = y / cell;
    int32_t ix = static_cast<int32_t>(std::floor(gx)), iy = static_cast<int32_t>(std::floor(gy));
    float fx = gx - static_cast<float>(ix), fy = gy - static_cast<float>(iy);
    float a = Noise(ix, iy, seed), b = Noise(ix + 1, iy, seed);
    float c = Noise(ix, iy + 1, seed), d = Noise(ix + 1, iy + 1, seed);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The alpha (0..1) of particle shape `shape` (0 pixel .. 13 snow) at the texel centre (x, y).
float ShapeAlpha(int32_t shape, int32_t x, int32_t y) {
    const float dx = static_cast<float>(x) + 0.5f - 32.0f, dy = static_cast<float>(y) + 0.5f - 32.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    const float angle = std::atan2(dy, dx);
    switch (shape) {
        case 0: return (std::abs(dx) < 2.0f && std::abs(dy) < 2.0f) ? 1.0f : 0.0f;  // pixel
        case 1: return Clamp01(30.5f - r);                                          // disk
        case 2: return 1.0f;                                                        // square
        case 3: return std::abs(dy) < 3.0f ? Clamp01(31.5f - std::abs(dx)) : 0.0f;   // line
        case 4: {                                                                   // star
            float edge = 12.0f + 18.0f * std::pow(std::abs(std::cos(2.5f * angle)), 6.0f);
            return Clamp01(edge - r);
        }
        case 5: return Clamp01(1.5f - std::abs(r - 29.0f));                          // circle
        case 6: return Clamp01(4.0f - std::abs(r - 26.0f));                          // ring
        case 7: return std::sqrt(Clamp01(1.0f - r * r / 900.0f));                   // sphere
        case 8: {                                                                   // flare
            float glow = Clamp01(1.0f - r / 32.0f);
            float rays = std::pow(std::abs(std::cos(4.0f * angle)), 24.0f) * Clamp01(1.0f - r / 31.0f);
            return Clamp01(glow * glow + rays);
        }
        case 9: {                                                                   // spark
            float arm = std::max(Clamp01(2.0f - std::abs(dx)) * Clamp01(1.0f - std::abs(dy) / 30.0f),
                                 Clamp01(2.0f - std::abs(dy)) * Clamp01(1.0f - std::abs(dx) / 30.0f));
            return Clamp01(arm + Clamp01(1.0f - r / 8.0f));
        }
        case 10: {                                                                  // explosion
            float n = SoftNoise(static_cast<float>(x), static_cast<float>(y), 8.0f, 10);
            return Clamp01((1.0f - r / 30.0f) * (0.6f + 0.8f * n));
        }
        case 11: {                                                                  // cloud, faint
            float n = SoftNoise(static_cast<float>(x), static_cast<float>(y), 12.0f, 11);
            return Clamp01(1.0f - r / 31.0f) * n * (92.0f / 255.0f);
        }
        case 12: {                                                                  // smoke
            float n = SoftNoise(static_cast<float>(x), static_cast<float>(y), 10.0f, 12);
            return Clamp01(1.0f - r / 31.0f) * (0.3f + 0.7f * n);
        }
        case 13: {                                                                  // snow
            float arms = std::pow(std::abs(std::cos(3.0f * angle)), 16.0f) * Clamp01(1.0f - r / 30.0f);
            return Clamp01(arms + Clamp01(1.0f - r / 6.0f));
        }
        default: return Clamp01(30.5f - r);  // the disk for image 16
    }
}

// A "RAW " block of 32-bit texels: magic, width, height, texel format 0, then the texels.
std::vector<uint8_t> RawBlock(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out(16 + rgba.size());
    const uint32_t header[4] = {0x20574152u, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0};
    std::memcpy(out.data(), header, sizeof header);
    std::memcpy(out.data() + 16, rgba.data(), rgba.size());
    return out;
}

std::vector<uint8_t> ShapeImage(int32_t shape) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kShape) * kShape * 4, 0xFF);
    for (int32_t y = 0; y < kShape; ++y) {
        for (int32_t x = 0; x < kShape; ++x) {
            rgba[(static_cast<size_t>(y) * kShape + x) * 4 + 3] =
                static_cast<uint8_t>(std::lround(255.0f * ShapeAlpha(shape, x, y)));
        }
    }
    return rgba;
}

std::vector<uint8_t> FontImage() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kFontWidth) * kFontHeight * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0xFF;
    for (int32_t ch = kFirstChar; ch <= kLastChar; ++ch) {
        BuiltinGlyph g = builtin_font_glyph(ch);
        const uint8_t* columns = GlyphColumns(ch);
        int32_t first = 0;
        while (first < 4 && columns[first] == 0) ++first;
        // Each used column of the 5 x 7 glyph becomes 2 x 2 texels, one texel in from the cell's left.
        for (int32_t c = first; c < 5; ++c) {
            for (int32_t row = 0; row < 7; ++row) {
                if (!(columns[c] & (1 << row))) continue;
                for (int32_t k = 0; k < 4; ++k) {
                    int32_t x = g.u + 1 + (c - first) * 2 + (k & 1), y = g.v + row * 2 + (k >> 1);
                    if (x < g.u + g.width) rgba[(static_cast<size_t>(y) * kFontWidth + x) * 4 + 3] = 0xFF;
                }
            }
        }
    }
    return rgba;
}

std::vector<uint8_t> SplashImage() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kSplashWidth) * kSplashHeight * 4);
    for (int32_t y = 0; y < kSplashHeight; ++y) {
        for (int32_t x = 0; x < kSplashWidth; ++x) {
            // A dark blue-grey vertical gradient with a lighter band across the middle.
            float t = static_cast<float>(y) / kSplashHeight;
            float band = std::abs(static_cast<float>(y) - kSplashHeight / 2.0f) < 60.0f &&
                                 std::abs(static_cast<float>(x) - kSplashWidth / 2.0f) < 400.0f
                             ? 1.0f
                             : 0.0f;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kSplashWidth + x) * 4];
            p[0] = static_cast<uint8_t>(20 + 20 * t + 180 * band);
            p[1] = static_cast<uint8_t>(24 + 24 * t + 180 * band);
            p[2] = static_cast<uint8_t>(36 + 40 * t + 180 * band);
            p[3] = 0xFF;
        }
    }
    return rgba;
}

const uint8_t* BuildTable() {
    std::vector<std::vector<uint8_t>> images(kBuiltinImageCount);
    images[0] = RawBlock(kShape, kShape, std::vector<uint8_t>(static_cast<size_t>(kShape) * kShape * 4, 0xFF));
    for (int32_t shape = 0; shape < 14; ++shape) images[1 + shape] = RawBlock(kShape, kShape, ShapeImage(shape));
    images[kBuiltinImageTableFont] = RawBlock(kFontWidth, kFontHeight, FontImage());
    images[16] = RawBlock(kShape, kShape, ShapeImage(14));
    images[kBuiltinImageSplash] = RawBlock(kSplashWidth, kSplashHeight, SplashImage());
    constexpr size_t kFirstImage = 256;
    size_t total = kFirstImage;
    for (const auto& image : images) {
        if (image.empty()) return nullptr;
        total += image.size();
    }
    // Kept for the life of the program.
    auto* table = static_cast<uint8_t*>(QX_ALLOC(total, true));
    if (!table) return nullptr;
    uint32_t count = kBuiltinImageCount;
    std::memcpy(table, &count, 4);
    size_t offset = kFirstImage;
    for (int32_t i = 0; i < kBuiltinImageCount; ++i) {
        uint32_t entry[2] = {static_cast<uint32_t>(images[i].size()), static_cast<uint32_t>(offset)};
        std::memcpy(table + 4 + 8 * i, entry, 8);
        std::memcpy(table + offset, images[i].data(), images[i].size());
        offset += images[i].size();
    }
    return table;
}

}  // namespace

BuiltinGlyph builtin_font_glyph(int32_t ch) {
    if (ch < kFirstChar || ch > kLastChar) return {0, 0, 0, 0};
    int32_t cell = ch - kFirstChar;
    const uint8_t* columns = GlyphColumns(ch);
    int32_t first = 0, last = -1;
    for (int32_t c = 0; c < 5; ++c) {
        if (columns[c] == 0) continue;
        if (last < 0) first = c;
        last = c;
    }
    uint8_t width = last < 0 ? 7 : static_cast<uint8_t>(std::max(4, (last - first + 1) * 2 + 2));
    return {static_cast<uint8_t>((cell % 16) * 16), static_cast<uint8_t>((cell / 16) * 16), width, 14};
}

const void* builtin_image_table() {
    static const uint8_t* table = BuildTable();
    return table;
}

}  // namespace render
