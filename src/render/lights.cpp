/*
 * Keeps the lights in two static records and turns the second into the bytes the lit shader reads.
 * The define functions check the index, write the script-side record, then pass the light to a
 * back-end setter, which writes the lighting data and raises a shared dirty flag. Light_TakeDirty
 * hands that flag out once per change, and Lighting_PackBuffer lays out the data. Defining a light
 * does not switch it on: a light without Light_SetEnabled packs as neutral.
 */
#include "render/lights.h"

#include <cmath>
#include <cstring>

namespace {

LightState g_light_state;
LightingData g_lighting_data;
// Starts true so that the first Light_TakeDirty reports the start values, though no setter has
// run.
bool g_lighting_dirty = true;

// The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
// rejects both ends.
bool valid_index(int32_t index) { return static_cast<uint32_t>(index) < kLightCount; }

void put_floats(uint8_t* out, const float* values, int count) { std::memcpy(out, values, sizeof(float) * count); }

// Sets light `index`'s kind, position or direction and colour (and marks the lighting changed);
// the light, or null for an index out of range.
LightingData::Light* set_light(int32_t index, LightKind kind, float x, float y, float z, uint32_t colour)
{
    if (!valid_index(index)) {
        return nullptr;
    }
    LightingData::Light& light = g_lighting_data.lights[index];
    // The range is not touched here: a light changed from point to directional keeps its old one,
    // which the lit shader does not read for directional entries.
    light.kind = kind;
    light.posdir[0] = x;
    light.posdir[1] = y;
    light.posdir[2] = z;
    render::colour_to_floats(colour, light.colour);
    g_lighting_dirty = true;
    return &light;
}

}  // namespace

LightState& Light_GetState() { return g_light_state; }
const LightingData& Light_GetLightingData() { return g_lighting_data; }

void Light_Reset()
{
    g_light_state = LightState{};
    g_lighting_data = LightingData{};
    g_lighting_dirty = true;
}

void Light_SetDirectional(int32_t index, float x, float y, float z, uint32_t colour)
{
    set_light(index, LIGHT_DIRECTIONAL, x, y, z, colour);
}

void Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    if (LightingData::Light* light = set_light(index, LIGHT_POINT, x, y, z, colour)) light->range = range;
}

void Light_SetEnabled(int32_t index, bool enabled)
{
    if (!valid_index(index)) {
        return;
    }
    g_lighting_data.lights[index].enabled = enabled ? 1 : 0;
    g_lighting_dirty = true;
}

void Light_SetAmbient(uint32_t colour)
{
    render::colour_to_floats(colour, g_lighting_data.ambient);
    g_lighting_dirty = true;
}

bool Light_TakeDirty()
{
    const bool dirty = g_lighting_dirty;
    g_lighting_dirty = false;
    return dirty;
}

void Lighting_PackBuffer(const LightingData& data, uint8_t* out)
{
    static const float kNeutral[8] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    put_floats(out, data.ambient, 4);
    for (int i = 0; i < kLightCount; ++i) {
        // Light 2 goes to 16 + 64 = 80 as directional or to 272 + 64 = 336 as point.
        uint8_t* directional = out + 16 + 32 * i;
        uint8_t* point = out + 272 + 32 * i;
        // Both entries start neutral, so a disabled light, or the table of the other kind, adds
        // nothing. Range 1 keeps the shader's dist / range from dividing by zero.
        put_floats(directional, kNeutral, 8);
        put_floats(point, kNeutral, 8);
        const LightingData::Light& light = data.lights[i];
        if (!light.enabled) {
            continue;
        }
        uint8_t* entry = light.kind == LIGHT_POINT ? point : directional;
        const float values[8] = {light.posdir[0], light.posdir[1], light.posdir[2], light.range,
                                 light.colour[0], light.colour[1], light.colour[2], light.colour[3]};
        put_floats(entry, values, 8);
    }
}

float Fog_ReciprocalRange(float start, float end)
{
    const float range = end - start;
    // Start 100 and end 300 give 0.005. A NaN fails the test as well and gives 1.0.
    return range > 0.0f ? 1.0f / range : 1.0f;
}

namespace render {

void colour_to_floats(uint32_t colour, float* out)
{
    // 0x0080FF gives (1.0, 0.502, 0, 1). The top byte is not read, so alpha is 1 whatever a caller
    // puts there.
    out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

bool define_directional_light(int32_t index, float dx, float dy, float dz, uint32_t colour)
{
    if (!valid_index(index)) {
        return false;
    }
    const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
    float n[3] = {0.0f, 0.0f, 0.0f};
    // A NaN length fails this test too and leaves n zero. For (0, 3, 4) the length is 5 and n
    // becomes (0, 0.6, 0.8).
    if (length > 0.0) {
        const float scale = static_cast<float>(1.0 / length);
        n[0] = dx * scale;
        n[1] = dy * scale;
        n[2] = dz * scale;
    }
    LightState& state = g_light_state;
    state.kind[index] = LIGHT_DIRECTIONAL;
    // The two records hold opposite signs: the script side gets -n, while Light_SetDirectional
    // below gets n, which the lit shader negates itself.
    const float direction[4] = {-n[0], -n[1], -n[2], 1.0f};
    std::memcpy(state.direction[index], direction, sizeof direction);
    std::memset(state.position[index], 0, sizeof state.position[index]);
    colour_to_floats(colour | 0xFF000000u, state.colour[index]);
    Light_SetDirectional(index, n[0], n[1], n[2], colour | 0xFF000000u);
    return true;
}

bool define_point_light(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    if (!valid_index(index)) {
        return false;
    }
    LightState& state = g_light_state;
    state.kind[index] = LIGHT_POINT;
    std::memset(state.direction[index], 0, sizeof state.direction[index]);
    const float position[4] = {x, y, z, range};
    std::memcpy(state.position[index], position, sizeof position);
    colour_to_floats(colour | 0xFF000000u, state.colour[index]);
    Light_SetPoint(index, x, y, z, range, colour & 0xFFFFFFu);
    return true;
}

}  // namespace render
