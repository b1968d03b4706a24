// Gradient fills of vector sprites: the colour ramp and the small textures pre-rendered from it
// at load time (a 256 x 1 strip for a linear gradient, a 64 x 64 disc for a radial one), so that
// drawing only looks colours up.
//
// Colours are 0xAABBGGRR; ratios run 0 .. 255.
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct VectorRampEntry {
    int32_t ratio = 0;
    uint32_t colour = 0;
};

constexpr int32_t kGradientLinear = 0;
constexpr int32_t kGradientRadial = 1;

struct VectorGradientFill {
    int32_t kind = kGradientLinear;
    std::vector<VectorRampEntry> ramp;
};

// The ramp's colour at position p (limited to 0 .. 255): the first colour before the first
// entry's ratio; between the previous entry and the first later one whose ratio is at least p,
// each byte mixed with e = (p - r0) * 256 / (r1 - r0) as (e * c1 >> 8) + ((256 - e) * c0 >> 8);
// the last colour past every entry. 0 for an empty ramp.
uint32_t VectorGradient_Sample(const VectorGradientFill& fill, int32_t position);

// The ramp texture's texels, rows top first, and its size: 256 x 1 for a linear gradient (texel i
// is position i), 64 x 64 for a radial one (texel (c, r) is position
// (int)(sqrt((c - 31)^2 + (r - 31)^2) / 31 * 255)); empty for any other kind.
std::vector<uint32_t> VectorGradient_RampTexels(const VectorGradientFill& fill, int32_t* width, int32_t* height);

// A texture made from the ramp texels (Texture_CreateFromPixels); -1 for a kind without a ramp
// texture or when the texture cannot be made.
int32_t VectorGradient_CreateRampTexture(const VectorGradientFill& fill);
