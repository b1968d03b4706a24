// Lights and fog of the built-in 3D shaders: an ambient colour and up to 8 lights, each
// directional or point, kept twice.
// - The script-side LightState is what the draw_light_* builtins read back and what the binding
//   of a user shader sends to that shader's light uniforms.
// - The lighting data is what the lit built-in shader receives: Lighting_PackBuffer lays it out
//   as the 528-byte "LightingConstantBuffer" (ambientcol, m_dirlights[8], m_pointlights[8]).
// Fog lives in render states; Fog_ReciprocalRange gives the "rcpfogrange" the vertex shaders
// receive.
//
// Colours are 0xBBGGRR words (red in the low byte), turned into floats as byte / 255.
// Ownership: both records are static objects of the program. Thread: main thread only.
#pragma once

#include <cstdint>

constexpr int kLightCount = 8;
constexpr int kLightingBufferSize = 528;

enum LightKind : int32_t { LIGHT_DIRECTIONAL = 0, LIGHT_POINT = 1 };

// Script side; all zero at start except the ambient colour, 0xFFFFFFFF.
struct LightState {
    float enabled[kLightCount] = {};     // 1.0 or 0.0
    int32_t kind[kLightCount] = {};      // LightKind
    uint8_t lighting = 0;                // the draw_set_lighting switch
    float direction[kLightCount][4] = {};  // directional: (-x, -y, -z, 1) of the normalised direction
    float position[kLightCount][4] = {};   // point: (x, y, z, range)
    float colour[kLightCount][4] = {};     // (r, g, b, 1)
    uint32_t ambient = 0xFFFFFFFFu;
};

// The lit shader's side. The ambient starts white, matching the script side's start value.
struct LightingData {
    float ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // (r, g, b, 1)
    struct Light {
        float posdir[3] = {};  // directional: the normalised direction (not negated); point: position
        float range = 0.0f;    // point lights only
        float colour[4] = {};  // (r, g, b, 1)
        int32_t kind = LIGHT_DIRECTIONAL;
        uint8_t enabled = 0;
    } lights[kLightCount];
};

LightState& Light_GetState();
const LightingData& Light_GetLightingData();
// Both records back to their start values (start-up, and tests).
void Light_Reset();

// Back-end setters of the lighting data; each marks the lighting buffer for re-sending. Indices
// outside 0..7 do nothing.
void Light_SetDirectional(int32_t index, float x, float y, float z, uint32_t colour);
void Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
void Light_SetEnabled(int32_t index, bool enabled);
void Light_SetAmbient(uint32_t colour);

// True when a setter changed the lighting data since the last Light_TakeDirty; clears the mark.
bool Light_TakeDirty();

// Lays the lighting data out as the 528-byte buffer, little-endian floats: offset 0 ambientcol,
// 16 the directional table, 272 the point table, 32 bytes an entry ("posdir", "range",
// "diffusecol"). Entry i of the table of light i's kind holds an enabled light; every other entry
// is neutral: posdir (0, 1, 0), range 1, diffusecol (0, 0, 0, 0).
void Lighting_PackBuffer(const LightingData& data, uint8_t* out);

// 1 / (end - start), or 1.0 when end - start is not above 0.
float Fog_ReciprocalRange(float start, float end);

namespace render {

// The colour word's red, green and blue bytes / 255 and alpha 1.
void colour_to_floats(uint32_t colour, float* out);

// Light definitions as the draw_light_* builtins make them, on both records. The direction is
// normalised here; a zero direction is kept as zero, so the light adds nothing instead of
// spreading NaN through the shader. Both return false for an index outside 0..7.
bool define_directional_light(int32_t index, float dx, float dy, float dz, uint32_t colour);
bool define_point_light(int32_t index, float x, float y, float z, float range, uint32_t colour);

}  // namespace render
