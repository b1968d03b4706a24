// The line model's pixel walk: the pixels of a line's parallelogram worked out a column or a row
// at a time are those of the plain test of every pixel centre against its edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "render/line_pixels.h"

namespace {

using Pixels = std::vector<std::pair<int64_t, int64_t>>;

// Ends anywhere, on lattices of halves down to 1/256 (where the edge and diamond rules decide),
// level, upright and diagonal lines, lines shorter than a pixel and lines of tens of pixels, left
// and right of 0 and far from it.
TEST(LinePixels, TheWalkGivesThePixelsOfThePlainTest) {
    std::mt19937 random(58);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const float origins[] = {0.0f, -37.0f, 1000.0f, 4093.5f};
    const float lattices[] = {0.0f, 2.0f, 4.0f, 8.0f, 256.0f};
    int32_t compared = 0, xMajor = 0, empty = 0;
    for (int32_t k = 0; k < 200000; ++k) {
        const float o = origins[k % 4];
        const float reach = k % 3 == 0 ? 1.5f : k % 3 == 1 ? 6.0f : 40.0f;
        float x1 = o + uniform(-8, 8), y1 = o + uniform(-8, 8);
        float x2 = x1 + uniform(-reach, reach), y2 = y1 + uniform(-reach, reach);
        switch (k / 4 % 6) {
            case 1: y2 = y1; break;
            case 2: x2 = x1; break;
            case 3: y2 = y1 + (k % 2 ? x2 - x1 : x1 - x2); break;
            default: break;
        }
        if (const float q = lattices[k / 24 % 5]; q != 0.0f)
            for (float* v : {&x1, &y1, &x2, &y2}) *v = std::round(*v * q) / q;
        render::LineQuad quad;
        if (!render::Line_Quad(x1, y1, x2, y2, &quad)) {
            ++empty;
            continue;
        }
        Pixels plain, walk;
        render::LineQuad_ForEachPixel(quad, [&](int64_t x, int64_t y) { plain.emplace_back(x, y); });
        render::Line_ForEachPixel(quad, [&](int64_t x, int64_t y) { walk.emplace_back(x, y); });
        std::sort(walk.begin(), walk.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        ASSERT_EQ(walk, plain) << "the line " << x1 << ", " << y1 << " to " << x2 << ", " << y2;
        ++compared;
        xMajor += quad.x[0] == quad.x[1];
    }
    EXPECT_GT(compared, 150000);
    EXPECT_GT(xMajor, 50000);
    EXPECT_LT(xMajor, compared - 50000);
    EXPECT_GT(empty, 100);  // ends moved past each other, or no length
}

}  // namespace
