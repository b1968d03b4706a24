// Gradient ramps of vector sprites: samples between and outside the entries, and the ramp
// textures of linear and radial gradients.
#include <gtest/gtest.h>

#include <cstdint>

#include "sprites/vector_gradient.h"

namespace {

TEST(VectorGradient, RampsMixEveryByteBetweenTheirEntries)
{
    VectorGradientFill fill;
    fill.ramp = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    EXPECT_EQ(VectorGradient_Sample(fill, 128), 0xFE7F7F7Fu);
    EXPECT_EQ(VectorGradient_Sample(fill, 0), 0xFF000000u);
    EXPECT_EQ(VectorGradient_Sample(fill, 255), 0xFFFFFFFFu);
    EXPECT_EQ(VectorGradient_Sample(fill, 900), 0xFFFFFFFFu);  // limited to 255
    EXPECT_EQ(VectorGradient_Sample(fill, -4), 0xFF000000u);

    // Before the first ratio the first colour, past the last one the last colour; equal ratios
    // take the earlier colour.
    fill.ramp = {{64, 0xFF0000FFu}, {64, 0xFF00FF00u}, {128, 0xFFFF0000u}};
    EXPECT_EQ(VectorGradient_Sample(fill, 10), 0xFF0000FFu);
    EXPECT_EQ(VectorGradient_Sample(fill, 64), 0xFF0000FFu);
    EXPECT_EQ(VectorGradient_Sample(fill, 200), 0xFFFF0000u);
    EXPECT_EQ(VectorGradient_Sample(VectorGradientFill{}, 3), 0u);

    // A file's ratios can lie far outside 0 .. 255: the weight still runs 0 .. 256 between them.
    fill.ramp = {{-724249388, 0xFF000000u}, {2000000000, 0xFFFFFFFFu}};
    EXPECT_EQ(VectorGradient_Sample(fill, 255), 0xFE434343u);
    fill.ramp = {{INT32_MIN, 0x00000000u}, {INT32_MAX, 0xFFFFFFFFu}};
    EXPECT_EQ(VectorGradient_Sample(fill, 0), 0x7F7F7F7Fu);
}

TEST(VectorGradient, RampTexturesSampleAlongTheStripOrFromTheCentre)
{
    VectorGradientFill fill;
    fill.ramp = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    int32_t w = 0, h = 0;
    std::vector<uint32_t> strip = VectorGradient_RampTexels(fill, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    ASSERT_EQ(strip.size(), 256u);
    EXPECT_EQ(strip[128], 0xFE7F7F7Fu);
    fill.kind = kGradientRadial;
    std::vector<uint32_t> disc = VectorGradient_RampTexels(fill, &w, &h);
    ASSERT_EQ(disc.size(), 64u * 64u);
    EXPECT_EQ(disc[31 * 64 + 31], 0xFF000000u);  // the centre samples 0
    EXPECT_EQ(disc[0], 0xFFFFFFFFu);             // the corner samples 360, limited to 255
    fill.kind = 5;
    EXPECT_TRUE(VectorGradient_RampTexels(fill, &w, &h).empty());
}

}  // namespace
