// The text builtins of the "Graphic.." family (the draw_text family, fonts, alignment, measuring)
// and the direct entry points of compiled code for the font and the alignment. The family's table
// (host/graphics_family.cpp) lists them in its order.
//
// Thread: main thread, inside a frame (drawing) or anywhere game code runs (state, measuring).
// Failure: arguments of the wrong kind raise the accessors' errors; the draw_text family accepts
// any value and draws its text form.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace sprites {

#define QX_TEXT_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_TEXT_BUILTIN(draw_set_font);
QX_TEXT_BUILTIN(draw_get_font);
QX_TEXT_BUILTIN(draw_set_halign);
QX_TEXT_BUILTIN(draw_get_halign);
QX_TEXT_BUILTIN(draw_set_valign);
QX_TEXT_BUILTIN(draw_get_valign);
QX_TEXT_BUILTIN(string_width);
QX_TEXT_BUILTIN(string_height);
QX_TEXT_BUILTIN(string_width_ext);
QX_TEXT_BUILTIN(string_height_ext);
QX_TEXT_BUILTIN(draw_text);
QX_TEXT_BUILTIN(draw_text_ext);
QX_TEXT_BUILTIN(draw_text_transformed);
QX_TEXT_BUILTIN(draw_text_ext_transformed);
QX_TEXT_BUILTIN(draw_text_colour);
QX_TEXT_BUILTIN(draw_text_ext_colour);
QX_TEXT_BUILTIN(draw_text_transformed_colour);
QX_TEXT_BUILTIN(draw_text_ext_transformed_colour);
#undef QX_TEXT_BUILTIN

}  // namespace sprites

// Direct entry points of compiled code.
void Draw_SetFontDirect(int32_t font);
void Draw_SetHalignDirect(int32_t align);
