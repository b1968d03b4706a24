// The colour conversions behind the colour builtins.
#include <gtest/gtest.h>

#include "render/colour_helpers.h"
#include "render/draw_state.h"

namespace {

TEST(ColourHelpers, HsvBothWaysMergeAndByteRecords)
{
    const struct {
        float h, s, v;
        int32_t colour;
    } from_hsv[] = {
        {0, 255, 255, 0x0000FF},   // red
        {85, 255, 255, 0x00FF00},  // green
        {170, 255, 255, 0xFF0000}, // blue
        {255, 255, 255, 0x0000FF}, // a hue of 360 degrees is 0
        {40, 0, 128, 0x808080},    // no saturation: grey of the value
        {0, 255, 0, 0x000000},
    };
    for (const auto& c : from_hsv) EXPECT_EQ(Colour_FromHSV(c.h, c.s, c.v), c.colour) << c.h << " " << c.s << " " << c.v;

    float hsv[3];
    Colour_ToHSV(0xFF0000, hsv);
    EXPECT_FLOAT_EQ(hsv[0], 170);
    EXPECT_FLOAT_EQ(hsv[1], 255);
    EXPECT_FLOAT_EQ(hsv[2], 255);
    Colour_ToHSV(0, hsv);  // black: no division by a zero value
    EXPECT_FLOAT_EQ(hsv[0], 0);
    EXPECT_FLOAT_EQ(hsv[1], 0);
    Colour_ToHSV(0xFF00FF, hsv);  // magenta: red is the largest, the hue wraps past 360
    EXPECT_NEAR(hsv[0], 300.0f * 255 / 360, 0.01);

    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5), 0x808080u);
    EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.0), 0x0000FFu);
    EXPECT_EQ(Colour_Merge(0xFF000000u, 0x000000, 0.0), 0u);  // alpha is dropped

    float rgb[3];
    Colour_ClampRGB(rgb, -3, 300, 12.5f);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 12.5f);
    uint8_t record[3];
    Colour_SetBytes(record, 0x11, 0x22, 0x33);
    EXPECT_EQ(record[0], 0x33);
    EXPECT_EQ(Colour_FromBytes(record), 0x332211);
}

}  // namespace
