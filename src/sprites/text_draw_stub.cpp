// The text drawing state without fonts: see text_draw.h. The fonts' text layout replaces the
// drawing and measuring routines of this file.
#include "sprites/text_draw.h"

namespace {

// Stores the font and alignment values that the setters take and the getters hand back, while the
// drawing routines do nothing and both measuring routines return 0. Text_ResetDrawState puts back
// the same values the variables start with.
int32_t g_font = -1;
int32_t g_halign = 0;
int32_t g_valign = 0;

}  // namespace

// The argument is ignored, so Text_GetFont gives -1 whatever was set.
void Text_SetFont(int32_t) { g_font = -1; }
int32_t Text_GetFont() { return g_font; }
// Only 1 and 2 are kept; other values, such as 3 or -1, become 0.
void Text_SetHalign(int32_t align) { g_halign = align == 1 || align == 2 ? align : 0; }
int32_t Text_GetHalign() { return g_halign; }
void Text_SetValign(int32_t align) { g_valign = align == 1 || align == 2 ? align : 0; }
int32_t Text_GetValign() { return g_valign; }

void Text_ResetDrawState()
{
    g_font = -1;
    g_halign = 0;
    g_valign = 0;
}

void Text_Draw(float, float, const char*, int32_t, int32_t) {}
void Text_DrawColour(float, float, const char*, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, float) {}
void Text_DrawTransformed(float, float, const char*, int32_t, int32_t, float, float, float) {}
void Text_DrawTransformedColour(float, float, const char*, int32_t, int32_t, float, float, float, uint32_t, uint32_t,
                                uint32_t, uint32_t, float)
{
}
int32_t Text_Width(const char*, int32_t, int32_t) { return 0; }
int32_t Text_Height(const char*, int32_t, int32_t) { return 0; }
