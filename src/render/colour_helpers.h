// Colour conversions behind the colour builtins: hue, saturation and value in 0..255, and the
// byte order of colour records (merging two colours is Colour_Merge of render/draw_state.h). Colours are 0xBBGGRR integers (red in the
// low byte). Pure functions; any thread.
#pragma once

#include <cstdint>

// Hue, saturation and value, each in 0..255, into out[0..2].
void Colour_ToHSV(int32_t colour, float* out);
// The colour of hue, saturation and value in 0..255.
int32_t Colour_FromHSV(float hue, float saturation, float value);
// The three values each clamped to 0..255, into out[0..2].
void Colour_ClampRGB(float* out, float red, float green, float blue);
// A record of three bytes in the order blue, green, red.
void Colour_SetBytes(uint8_t* record, uint8_t red, uint8_t green, uint8_t blue);
int32_t Colour_FromBytes(const uint8_t* record);
