// The drawing state that every 2D draw reads: the current colour and alpha, the drawing depth
// (the z of every vertex), the circle precision with its cosine and sine tables, and the colour
// routines the renderer shares (packing a colour with an alpha, the four corner colours of a
// textured quad, merging two colours). Also the clears of the current target in a colour.
//
// Colours are 0xBBGGRR (red in the low byte); with an alpha the alpha byte is on top
// (0xAABBGGRR), which is how vertices store them.
//
// Ownership: process-wide static state. Thread: main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kCircleTableSize = 65;

struct QuadColours {
    uint32_t c[4];  // top-left, top-right, bottom-right, bottom-left
};

// (b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF).
uint32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b);
// alpha x 255 truncated (0xFF above 255, 0 below 0) in the top byte of colour & 0xFFFFFF.
uint32_t Colour_WithAlpha(uint32_t colour, double alpha);
// The alpha byte of an alpha 0..1: truncated, clamped to 0..255.
uint32_t Colour_AlphaToByte(double alpha);
// Per byte round-half-even(byte1 x (1 - amount) + byte2 x amount), low 8 bits kept; no alpha
// byte; amount not clamped.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, double amount);
// The four corner colours of a textured quad: Colour_WithAlpha(colour, alpha) at each corner, or
// while the corner ids are on, the same colour with the low bits of red and blue telling the
// corner (0 to 3: bits 0x00000, 0x00001, 0x10000, 0x10001). White is kept in a cache rebuilt only
// when the alpha moves by more than 0.0001.
QuadColours Colour_GetQuadColours(uint32_t colour, double alpha);
// Whether the corner colours carry the corner ids (shader_enable_corner_id).
void Colour_SetCornerIds(bool on);
bool Colour_GetCornerIds();

// The current colour: the low 24 bits of `colour` with the current alpha byte on top.
void Draw_SetColour(uint32_t colour);
uint32_t Draw_GetColour();
// Alpha byte = trunc(clamp(alpha, 0, 1) x 255); the colour's top byte follows it.
void Draw_SetAlpha(double alpha);
double Draw_GetAlpha();
uint32_t Draw_GetAlphaByte();

// The drawing depth: every vertex of 2D drawing gets it as z. Clamped to [-16000, 16000].
void Draw_SetDepth(float depth);
float Draw_GetDepth();

// The circle precision p: max(n, 4), 64 above 64, else rounded down to a multiple of 4; the
// tables are refilled for i = 0..p with the angle i x 2 pi / p (single precision).
void Draw_SetCirclePrecision(int32_t n);
int32_t Draw_GetCirclePrecision();
// p = 24 and its tables (start-up).
void Draw_InitCircleTable();
const float* Draw_GetCosTable();
const float* Draw_GetSinTable();

// Flushes and clears colour, depth and stencil of the current target to the colour with alpha
// byte 0 (Draw_Clear) or with the given alpha (Draw_ClearAlpha).
void Draw_Clear(uint32_t colour);
void Draw_ClearAlpha(uint32_t colour, double alpha);

// Back to the start-up state: black, opaque, depth 0, precision 24, corner ids off, white cache
// empty.
void Draw_ResetState();
