/*
 * Converts between packed colours, hue-saturation-value triples and byte records. The hue circle
 * of 360 degrees is scaled to 0..255 going out and scaled back coming in, so the two conversions
 * share one range.
 */
#include "render/colour_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

float clamp255(float x) { return std::clamp(x, 0.0f, 255.0f); }

// Adding 0.5 rounds to nearest before the cast truncates: 0.5 becomes 128.
int32_t channel_byte(float x) { return int32_t(std::clamp(int32_t(x * 255.0f + 0.5f), 0, 255)); }

}  // namespace

void Colour_ToHSV(int32_t colour, float* out)
{
    const float r = float(colour & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float((colour >> 16) & 0xFF) / 255.0f;
    const float v = std::max({r, g, b});
    const float d = v - std::min({r, g, b});
    // Black has no largest channel to divide by, so its saturation is 0.
    const float s = v == 0.0f ? 0.0f : d / v;
    float h = 0.0f;
    // A grey has d = 0 and would divide by zero below; its hue stays 0.
    if (s != 0.0f) {
        if (r == v)
            h = 60.0f * (g - b) / d;
        else if (g == v)
            h = 60.0f * (b - r) / d + 120.0f;
        else
            h = 60.0f * (r - g) / d + 240.0f;
        // Red as the largest channel with more blue than green gives a negative angle: pure
        // magenta gives -60, which becomes 300.
        if (h < 0.0f) h += 360.0f;
    }
    out[0] = clamp255(h * 255.0f / 360.0f);
    out[1] = clamp255(s * 255.0f);
    out[2] = clamp255(v * 255.0f);
}

int32_t Colour_FromHSV(float hue, float saturation, float value)
{
    const float s = saturation / 255.0f;
    const float v = value / 255.0f;
    float red = v, green = v, blue = v;
    if (s != 0.0f) {
        float e = hue * 360.0f / 255.0f;
        // Hue 255 is the full circle and must meet hue 0 at red; left at 360 it would give sector
        // 6 and fall into the default case.
        if (e == 360.0f) e = 0.0f;
        e /= 60.0f;
        const int32_t sector = int32_t(e);
        const float f = e - float(sector);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (sector) {
        case 0: red = v, green = t, blue = p; break;
        case 1: red = q, green = v, blue = p; break;
        case 2: red = p, green = v, blue = t; break;
        case 3: red = p, green = q, blue = v; break;
        case 4: red = t, green = p, blue = v; break;
        default: red = v, green = p, blue = q; break;
        }
    }
    return channel_byte(blue) << 16 | channel_byte(green) << 8 | channel_byte(red);
}

void Colour_ClampRGB(float* out, float red, float green, float blue)
{
    out[0] = clamp255(red);
    out[1] = clamp255(green);
    out[2] = clamp255(blue);
}

void Colour_SetBytes(uint8_t* record, uint8_t red, uint8_t green, uint8_t blue)
{
    record[0] = blue;
    record[1] = green;
    record[2] = red;
}

// Inverse of Colour_SetBytes: the bytes 0x10, 0x20, 0x30 give 0x102030.
int32_t Colour_FromBytes(const uint8_t* record) { return record[0] << 16 | record[1] << 8 | record[2]; }
