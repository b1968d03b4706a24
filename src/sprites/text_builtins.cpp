// The text builtins.
#include "sprites/text_builtins.h"

#include <string>

#include "runtime/conversions.h"
#include "runtime/rvalue.h"
#include "sprites/text.h"

namespace sprites {

namespace {

// Adapts script calls to the text functions: each builtin reads its arguments by fixed position,
// calls one Text_ function and, if it is a getter or a measure, stores the answer as a real. The
// argument count is not looked at, so the caller must supply every argument a builtin reads. The
// short forms pass -1 for separation and width, which selects the height of "M" and no wrapping.
// State set here is the same that the direct entry points at the end change.
void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }

// The text form of any value (the draw_text family accepts every kind).
std::string text_of(RValue* args, int32_t i) { return runtime::text_form(args[i]); }

float num(RValue* args, int32_t i) { return Arg_AsFloat(args, i); }
int32_t i32(RValue* args, int32_t i) { return Arg_AsInt32(args, i); }
// Reads the colour as a signed integer and reinterprets its bits, so -1 becomes 0xFFFFFFFF.
// Nothing is masked here.
uint32_t colour(RValue* args, int32_t i) { return uint32_t(Arg_AsInt32(args, i)); }

}  // namespace

void Fdraw_set_font(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Text_SetFont(i32(args, 0)); }
void Fdraw_get_font(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, Text_GetFont()); }
void Fdraw_set_halign(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Text_SetHalign(i32(args, 0)); }
void Fdraw_get_halign(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, Text_GetHalign()); }
void Fdraw_set_valign(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Text_SetValign(i32(args, 0)); }
void Fdraw_get_valign(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { set_real(result, Text_GetValign()); }

void Fstring_width(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Measuring reads its argument with the string accessor, unlike the drawing builtins, which
    // convert any value with text_of.
    const std::string text = Arg_AsString(args, 0);
    set_real(result, Text_Width(text.c_str(), -1, -1));
}

void Fstring_height(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const std::string text = Arg_AsString(args, 0);
    set_real(result, Text_Height(text.c_str(), -1, -1));
}

void Fstring_width_ext(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const std::string text = Arg_AsString(args, 0);
    // Argument 1, the separation, is still read and converted although it does not change the
    // width.
    set_real(result, Text_Width(text.c_str(), i32(args, 1), i32(args, 2)));
}

void Fstring_height_ext(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const std::string text = Arg_AsString(args, 0);
    set_real(result, Text_Height(text.c_str(), i32(args, 1), i32(args, 2)));
}

void Fdraw_text(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The temporary string from text_of lives until the end of the full expression, so its c_str()
    // stays valid for the whole call. The other drawing builtins rely on this too.
    Text_Draw(num(args, 0), num(args, 1), text_of(args, 2).c_str(), -1, -1);
}

void Fdraw_text_ext(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Text_Draw(num(args, 0), num(args, 1), text_of(args, 2).c_str(), i32(args, 3), i32(args, 4));
}

void Fdraw_text_transformed(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Text_DrawTransformed(num(args, 0), num(args, 1), text_of(args, 2).c_str(), -1, -1, num(args, 3), num(args, 4),
                         num(args, 5));
}

void Fdraw_text_ext_transformed(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Separation and width sit at 3 and 4, which moves the scales and the angle two places on from
    // the form without them.
    Text_DrawTransformed(num(args, 0), num(args, 1), text_of(args, 2).c_str(), i32(args, 3), i32(args, 4), num(args, 5),
                         num(args, 6), num(args, 7));
}

void Fdraw_text_colour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Alpha comes from the last argument and the four colours from the call, so the current draw
    // colour and alpha play no part.
    Text_DrawColour(num(args, 0), num(args, 1), text_of(args, 2).c_str(), -1, -1, colour(args, 3), colour(args, 4),
                    colour(args, 5), colour(args, 6), num(args, 7));
}

void Fdraw_text_ext_colour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Text_DrawColour(num(args, 0), num(args, 1), text_of(args, 2).c_str(), i32(args, 3), i32(args, 4), colour(args, 5),
                    colour(args, 6), colour(args, 7), colour(args, 8), num(args, 9));
}

void Fdraw_text_transformed_colour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Text_DrawTransformedColour(num(args, 0), num(args, 1), text_of(args, 2).c_str(), -1, -1, num(args, 3), num(args, 4),
                               num(args, 5), colour(args, 6), colour(args, 7), colour(args, 8), colour(args, 9),
                               num(args, 10));
}

void Fdraw_text_ext_transformed_colour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The longest form reads 13 arguments: position, text, separation, width, two scales, angle,
    // four colours and alpha.
    Text_DrawTransformedColour(num(args, 0), num(args, 1), text_of(args, 2).c_str(), i32(args, 3), i32(args, 4),
                               num(args, 5), num(args, 6), num(args, 7), colour(args, 8), colour(args, 9),
                               colour(args, 10), colour(args, 11), num(args, 12));
}

}  // namespace sprites

// Takes a plain integer instead of script values but runs the same setter as the builtin, so an
// unknown font index ends up as -1 here too.
void Draw_SetFontDirect(int32_t font) { Text_SetFont(font); }
void Draw_SetHalignDirect(int32_t align) { Text_SetHalign(align); }
