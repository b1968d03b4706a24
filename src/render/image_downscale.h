// Box filtering of 32-bit texels: shrinks PNG texture pages by the texture global scale and is the
// same 2 x 2 average that builds mip levels.
//
// Thread: any thread (no shared state).
#pragma once

#include <cstdint>

// Box-filters source texels (4 bytes each) into the destination, in 16.16 fixed point: x step =
// source width x 65536 / destination width (y likewise), destination texel (x, y) is the per-byte
// average, rounded down, of source texel ((x x step) >> 16, (y x step) >> 16), its right
// neighbour, the one below and the one below-right. A neighbour past the last column or row is
// taken from that column or row. Source rows are source width texels apart; destination rows are
// packed at destination width texels.
//
// Destination and source may be the same block when each destination side is at most half the
// source side (the halving of a page); any other overlap is not allowed. Non-positive sizes do
// nothing.
void Image_DownscaleBox(int32_t destination_width, int32_t destination_height, uint8_t* destination,
                        int32_t source_width, int32_t source_height, const uint8_t* source);
