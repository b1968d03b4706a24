// Text drawing as the text builtins call it: the text drawing state (current font, horizontal and
// vertical alignment), drawing placed, transformed and coloured text, and measuring it.
//
// Fonts are not built yet: every font index other than -1 selects the default font (-1), drawing
// draws nothing and the measures are 0. The state itself behaves as specified, so the builtins
// that set and read it are complete.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

// An existing font becomes current; any other index selects the default font (-1).
void Text_SetFont(int32_t font);
int32_t Text_GetFont();
// 1 centre, 2 right, anything else left (0); vertically 1 middle, 2 bottom, else top (0).
void Text_SetHalign(int32_t align);
int32_t Text_GetHalign();
void Text_SetValign(int32_t align);
int32_t Text_GetValign();
// Font -1, left and top alignment (a game restart).
void Text_ResetDrawState();

// Line separation `sep` (negative: the height of "M") and wrap width `width` (negative: none).
void Text_Draw(float x, float y, const char* text, int32_t sep, int32_t width);
void Text_DrawColour(float x, float y, const char* text, int32_t sep, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t sep, int32_t width, float xscale, float yscale,
                          float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t sep, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
int32_t Text_Width(const char* text, int32_t sep, int32_t width);
int32_t Text_Height(const char* text, int32_t sep, int32_t width);
