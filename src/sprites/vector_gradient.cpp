// Gradient ramps of vector sprites.
#include "sprites/vector_gradient.h"

#include <algorithm>
#include <cmath>

#include "render/texture_table.h"

// Turns a gradient's ratio and colour stops into texels and then a texture.
// VectorGradient_CreateRampTexture gets a 256 by 1 strip or a 64 by 64 radial image from
// VectorGradient_RampTexels, which calls VectorGradient_Sample for each texel. Sampling blends the
// two stops around a position and holds the end colours beyond them; its search expects ratios in
// rising order.
uint32_t VectorGradient_Sample(const VectorGradientFill& fill, int32_t position)
{
    const std::vector<VectorRampEntry>& ramp = fill.ramp;
    if (ramp.empty()) return 0;
    const int32_t p = std::clamp(position, 0, 255);
    if (p < ramp.front().ratio) return ramp.front().colour;
    size_t i = 1;
    while (i < ramp.size() && ramp[i].ratio < p) ++i;
    if (i >= ramp.size()) return ramp.back().colour;
    // A file's ratios are not limited to 0 .. 255, so the weight is worked out in 64 bits; with
    // r0 <= p <= r1 it stays within 0 .. 256.
    const int64_t r0 = ramp[i - 1].ratio, r1 = ramp[i].ratio;
    const uint32_t c0 = ramp[i - 1].colour, c1 = ramp[i].colour;
    // A weight of 256 is all c1: p 64 between ratios 0 and 128 gives 128, half of each. Equal
    // ratios would divide by zero, so they take c0.
    const uint32_t e = r1 == r0 ? 0u : uint32_t(((p - r0) * 256) / (r1 - r0));
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t b0 = (c0 >> shift) & 0xFFu, b1 = (c1 >> shift) & 0xFFu;
        const uint32_t mixed = ((e * b1) >> 8) + (((256u - e) * b0) >> 8);
        out |= std::min(mixed, 255u) << shift;
    }
    return out;
}

std::vector<uint32_t> VectorGradient_RampTexels(const VectorGradientFill& fill, int32_t* width, int32_t* height)
{
    std::vector<uint32_t> texels;
    *width = 0;
    *height = 0;
    if (fill.kind == kGradientLinear) {
        *width = 256;
        *height = 1;
        for (int32_t i = 0; i < 256; ++i) texels.push_back(VectorGradient_Sample(fill, i));
    } else if (fill.kind == kGradientRadial) {
        *width = 64;
        *height = 64;
        for (int32_t r = 0; r < 64; ++r)
            for (int32_t c = 0; c < 64; ++c) {
                // Measured from texel 31, 31. Corners lie beyond 31, giving positions over 255
                // that the sampling clamps.
                const float distance = std::sqrt(float((c - 31) * (c - 31) + (r - 31) * (r - 31)));
                texels.push_back(VectorGradient_Sample(fill, int32_t(distance / 31.0f * 255.0f)));
            }
    }
    return texels;
}

int32_t VectorGradient_CreateRampTexture(const VectorGradientFill& fill)
{
    int32_t w = 0, h = 0;
    std::vector<uint32_t> texels = VectorGradient_RampTexels(fill, &w, &h);
    // Kinds other than linear and radial have no texels.
    if (texels.empty()) return -1;
    return Texture_CreateFromPixels(w, h, texels.data(), uint32_t(texels.size() * 4));
}
