/*
 * Checks the light settings and the fog scale by the bytes that the packing functions write for
 * the shaders. A test sets lights by the script-side calls, packs the buffer again with
 * `packed_floats` and picks out one table row with `entry`. Light state is global, so the fixture
 * resets it on both sides of a test, and a buffer shows only what was set before it was packed.
 */
#include "render/lights.h"
#include "render/state_manager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "render/render_state.h"

namespace {

std::vector<float> packed_floats()
{
    uint8_t bytes[kLightingBufferSize];
    Lighting_PackBuffer(Light_GetLightingData(), bytes);
    std::vector<float> floats(kLightingBufferSize / 4);
    std::memcpy(floats.data(), bytes, sizeof bytes);
    return floats;
}

// The eight floats of entry `i` of the directional (table 0) or point (table 1) table.
std::vector<float> entry(const std::vector<float>& floats, int table, int i)
{
    // The ambient colour takes the first 16 bytes; then come two tables of 256 bytes, 32 bytes a
    // light. Point light 3 starts at byte 16 + 256 + 96 = 368, which is float 92.
    const size_t first = (16 + 256 * table + 32 * i) / 4;
    return {floats.begin() + first, floats.begin() + first + 8};
}

// What a table holds for a light that is disabled or belongs to the other table: direction (0, 1,
// 0, 1) and a black colour.
const std::vector<float> kNeutral = {0, 1, 0, 1, 0, 0, 0, 0};

class Lights : public ::testing::Test {
protected:
    void SetUp() override { render::reset_state(); }
    void TearDown() override { render::reset_state(); }
};

TEST_F(Lights, StartWithWhiteAmbientAndNeutralTables)
{
    EXPECT_EQ(Light_GetState().ambient, 0xFFFFFFFFu);
    const std::vector<float> floats = packed_floats();
    EXPECT_EQ(std::vector<float>(floats.begin(), floats.begin() + 4), (std::vector<float>{1, 1, 1, 1}));
    for (int i = 0; i < kLightCount; ++i) {
        EXPECT_EQ(entry(floats, 0, i), kNeutral);
        EXPECT_EQ(entry(floats, 1, i), kNeutral);
    }
}

TEST_F(Lights, DirectionalLightIsNormalisedAndNegatedOnTheScriptSideOnly)
{
    // The length 2 is divided out, giving (0, 0, -1). The state keeps this negated, as (0, 0, 1),
    // while the buffer carries the direction as given.
    ASSERT_TRUE(render::define_directional_light(0, 0, 0, -2, 0xFFFFFF));
    const LightState& state = Light_GetState();
    EXPECT_EQ(state.kind[0], LIGHT_DIRECTIONAL);
    EXPECT_EQ(state.direction[0][0], 0.0f);
    EXPECT_EQ(state.direction[0][1], 0.0f);
    EXPECT_EQ(state.direction[0][2], 1.0f);
    EXPECT_EQ(state.direction[0][3], 1.0f);
    EXPECT_EQ(state.colour[0][3], 1.0f);
    EXPECT_EQ(state.enabled[0], 0.0f);

    // Defined but not enabled: the buffer entry stays neutral.
    EXPECT_EQ(entry(packed_floats(), 0, 0), kNeutral);
    Light_SetEnabled(0, true);
    EXPECT_EQ(entry(packed_floats(), 0, 0), (std::vector<float>{0, 0, -1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(entry(packed_floats(), 1, 0), kNeutral);

    // A zero direction gives no NaN anywhere.
    ASSERT_TRUE(render::define_directional_light(1, 0, 0, 0, 0x0000FF));
    Light_SetEnabled(1, true);
    EXPECT_EQ(entry(packed_floats(), 0, 1), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 1}));
}

TEST_F(Lights, PointLightFillsOnlyItsOwnTableAndIndicesAboveSevenAreRefused)
{
    // The three colour bytes differ, so a swap of red and blue would show: the word is 0xBBGGRR,
    // and red is 0x20.
    ASSERT_TRUE(render::define_point_light(3, 10, 20, 30, 100, 0x804020));
    Light_SetEnabled(3, true);
    const std::vector<float> floats = packed_floats();
    const std::vector<float> point = entry(floats, 1, 3);
    EXPECT_EQ(std::vector<float>(point.begin(), point.begin() + 4), (std::vector<float>{10, 20, 30, 100}));
    EXPECT_FLOAT_EQ(point[4], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(point[5], 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(point[6], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(point[7], 1.0f);
    EXPECT_EQ(entry(floats, 0, 3), kNeutral);

    // Redefinition keeps the enabled flag.
    render::define_directional_light(3, 1, 0, 0, 0xFFFFFF);
    // The neutral row has 0 here, so a 1 proves that the light is still enabled after changing
    // kind.
    EXPECT_EQ(entry(packed_floats(), 0, 3)[0], 1.0f);
    EXPECT_EQ(entry(packed_floats(), 1, 3), kNeutral);

    EXPECT_FALSE(render::define_point_light(8, 0, 0, 0, 1, 0));
    EXPECT_FALSE(render::define_directional_light(-1, 0, 0, 1, 0));
    Light_SetEnabled(8, true);  // ignored, no overrun
}

TEST_F(Lights, AmbientSetterConvertsTheColourWord)
{
    Light_SetAmbient(0x336699);
    const std::vector<float> floats = packed_floats();
    EXPECT_FLOAT_EQ(floats[0], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(floats[1], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(floats[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(floats[3], 1.0f);
    // Taking the flag clears it, hence false the second time. Packing the buffer above did not
    // clear it.
    EXPECT_TRUE(Light_TakeDirty());
    EXPECT_FALSE(Light_TakeDirty());
}

// The fog scale as the vertex material buffer carries it: bytes 12..15 ("rcpfogrange").
float sent_fog_scale(float start, float end)
{
    D3DState_SetRenderState(13, 1);
    // Render states are integers, so a float travels as its bit pattern.
    D3DState_SetRenderState(17, std::bit_cast<int32_t>(start));
    D3DState_SetRenderState(18, std::bit_cast<int32_t>(end));
    uint8_t material[kVertexMaterialBufferSize];
    StateManager_PackVertexMaterial(material);
    D3DState_Reset();
    float scale;
    std::memcpy(&scale, material + 12, 4);
    return scale;
}

TEST(Fog, ScaleIsTheReciprocalRangeOrOneForAnEmptyOrInvertedRange)
{
    EXPECT_FLOAT_EQ(sent_fog_scale(50, 150), 0.01f);
    EXPECT_EQ(sent_fog_scale(100, 100), 1.0f);
    // The plain reciprocal would be 1 / (20 - 100) = -0.0125, and a division by zero in the case
    // above.
    EXPECT_EQ(sent_fog_scale(100, 20), 1.0f);
}

}  // namespace
