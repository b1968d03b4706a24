// Box filter over 32-bit texels (see image_downscale.h).
#include "render/image_downscale.h"

#include <algorithm>

void Image_DownscaleBox(int32_t destination_width, int32_t destination_height, uint8_t* destination,
                        int32_t source_width, int32_t source_height, const uint8_t* source)
{
    if (destination_width <= 0 || destination_height <= 0 || source_width <= 0 || source_height <= 0) return;
    // 64-bit steps: a source side of 32,768 or more would overflow 32-bit 16.16 arithmetic.
    const int64_t x_step = (int64_t(source_width) << 16) / destination_width;
    const int64_t y_step = (int64_t(source_height) << 16) / destination_height;
    const size_t source_pitch = size_t(source_width) * 4;

    for (int32_t y = 0; y < destination_height; ++y) {
        const int64_t sy = std::min<int64_t>((y * y_step) >> 16, source_height - 1);
        const int64_t sy_below = std::min<int64_t>(sy + 1, source_height - 1);
        const uint8_t* row = source + size_t(sy) * source_pitch;
        const uint8_t* row_below = source + size_t(sy_below) * source_pitch;
        uint8_t* out = destination + size_t(y) * size_t(destination_width) * 4;
        for (int32_t x = 0; x < destination_width; ++x, out += 4) {
            const int64_t sx = std::min<int64_t>((x * x_step) >> 16, source_width - 1);
            const size_t left = size_t(sx) * 4;
            const size_t right = size_t(std::min<int64_t>(sx + 1, source_width - 1)) * 4;
            // Read all four texels before writing: in place, `out` may be one of them.
            unsigned sum[4];
            for (int c = 0; c < 4; ++c)
                sum[c] = unsigned(row[left + c]) + row[right + c] + row_below[left + c] + row_below[right + c];
            for (int c = 0; c < 4; ++c) out[c] = uint8_t(sum[c] / 4);
        }
    }
}
