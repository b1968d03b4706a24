// The draw-state builtins.
#include "render/draw_state_builtins.h"

#include <algorithm>
#include <cstdint>

#include "render/colour_helpers.h"
#include "render/draw_state.h"
#include "render/surfaces.h"
#include "render/transforms.h"
#include "runtime/conversions.h"
#include "runtime/memory_manager.h"

namespace render {

namespace {

// Script-callable wrappers that convert their arguments, call the drawing state or the target, and
// write a real where they have a result. Two pieces of state live here: these switches, which
// other code reads through the accessors, and the window services. Pixel reads and screen saves go
// through the services when they are set and otherwise use raw positions or the render size. A
// reset puts both back to their defaults.
struct Switches {
    bool draw_event = true;
    bool vector_aa = false;
    float vector_aa_level = 1.0f;
    bool skeleton_blend_modes = false;
};

Switches g_switches;

void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }

int32_t colour_arg(const RValue* args, int i) { return Arg_AsInt32(args, i); }

float clamp255(float v) { return std::clamp(v, 0.0f, 255.0f); }

// The render size, the fallback of the window services.
void render_size(int32_t* w, int32_t* h) { Graphics_GetRenderSize(w, h); }

// Reads the rectangle of the screen target, makes it opaque and writes it as a PNG file.
void save_rect(const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The buffer is owned here and freed after writing; null means nothing was read and no file is
    // made. Callers must pass a width and height of at least 1, because the sizes are cast to
    // size_t below.
    uint8_t* pixels = Texture_ReadBackBufferRect(x, y, w, h);
    if (pixels == nullptr) return;
    // Four bytes a pixel with alpha last. The product is taken in size_t so that a large rectangle
    // doesn't overflow 32 bits.
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) pixels[i * 4 + 3] = 255;
    write_png_file(name, pixels, w, h);
    QX_FREE(pixels);
}

uint32_t read_pixel(const RValue* args)
{
    float x = Arg_AsFloat(args, 0), y = Arg_AsFloat(args, 1);
    // The returned bool isn't checked: x and y go on in both cases, so a mapper that has no
    // mapping must leave them unchanged.
    if (draw_state_services().room_to_window != nullptr) draw_state_services().room_to_window(&x, &y);
    // The casts truncate towards zero, so 10.9 reads column 10.
    return Graphics_ReadScreenPixel(int32_t(x), int32_t(y));
}

}  // namespace

DrawStateServices& draw_state_services()
{
    // Built on the first call, so it can be used during static start-up too. The host installs its
    // functions through the returned reference.
    static DrawStateServices services;
    return services;
}

bool draw_event_enabled() { return g_switches.draw_event; }
void set_draw_event_enabled(bool on) { g_switches.draw_event = on; }
bool vector_antialias_enabled() { return g_switches.vector_aa; }
float vector_antialias_level() { return g_switches.vector_aa_level; }
void set_vector_antialias(bool on, float level)
{
    g_switches.vector_aa = on;
    g_switches.vector_aa_level = std::clamp(level, 0.0f, 1.0f);
}
bool skeleton_blend_modes_enabled() { return g_switches.skeleton_blend_modes; }

void reset_draw_state_builtins()
{
    g_switches = Switches{};
    // This also drops the installed functions, so the host must install them again after a reset.
    draw_state_services() = DrawStateServices{};
}

void Fdraw_set_colour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Draw_SetColour(uint32_t(colour_arg(args, 0)));
}

void Fdraw_get_colour(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Without the alpha byte, the value a script reads back equals the low 24 bits it set.
    set_real(result, double(Draw_GetColour() & 0xFFFFFFu));
}

void Fdraw_set_alpha(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Draw_SetAlpha(Arg_AsFloat(args, 0)); }

void Fdraw_get_alpha(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Divided in single precision and then widened, so the result can differ in its last digits
    // from Draw_GetAlpha, which divides in double.
    set_real(result, double(float(Draw_GetAlphaByte()) / 255.0f));
}

void Fmake_colour_rgb(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // No clamping or masking: 32-bit integer arithmetic on the three values.
    const uint32_t r = uint32_t(Arg_AsInt32(args, 0)), g = uint32_t(Arg_AsInt32(args, 1)),
                   b = uint32_t(Arg_AsInt32(args, 2));
    // Too large a part carries into the next one, unlike in Colour_MakeRGB: r = 300 gives 300,
    // which is red 44 and green 1. Unsigned arithmetic makes overflow wrap, and the int32 cast can
    // then make the result negative, as b = 32768 does.
    set_real(result, double(int32_t(r + g * 256u + b * 65536u)));
}

void Fmake_colour_hsv(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The three inputs use a 0 to 255 scale, hue included, and are limited to it before the
    // conversion.
    set_real(result, double(Colour_FromHSV(clamp255(Arg_AsFloat(args, 0)), clamp255(Arg_AsFloat(args, 1)),
                                           clamp255(Arg_AsFloat(args, 2)))));
}

void Fcolour_get_red(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, double(colour_arg(args, 0) & 0xFF));
}

void Fcolour_get_green(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The shift works on a signed value; the mask removes the copied sign bits, so -1 gives 255.
    // For 0xFF8000 the result is 128.
    set_real(result, double((colour_arg(args, 0) >> 8) & 0xFF));
}

void Fcolour_get_blue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, double((colour_arg(args, 0) >> 16) & 0xFF));
}

namespace {

// Converts the whole colour and picks one entry: 0 for hue, 1 for saturation, 2 for value. `part`
// must stay in that range, as it indexes a three-entry array.
void hsv_part(RValue& result, const RValue* args, int part)
{
    float hsv[3];
    Colour_ToHSV(colour_arg(args, 0), hsv);
    set_real(result, double(hsv[part]));
}

}  // namespace

void Fcolour_get_hue(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { hsv_part(result, args, 0); }
void Fcolour_get_saturation(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { hsv_part(result, args, 1); }
void Fcolour_get_value(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { hsv_part(result, args, 2); }

void Fmerge_colour(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The amount isn't limited to 0 .. 1 here or in Colour_Merge, so values outside it extrapolate
    // and the bytes wrap.
    set_real(result, double(Colour_Merge(uint32_t(colour_arg(args, 0)), uint32_t(colour_arg(args, 1)),
                                         double(Arg_AsFloat(args, 2)))));
}

void Fdraw_clear(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Clears with alpha byte 255, where Draw_Clear would use 0.
    Draw_ClearAlpha(uint32_t(colour_arg(args, 0)), 1.0);
}

void Fdraw_clear_alpha(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    Draw_ClearAlpha(uint32_t(colour_arg(args, 0)), std::clamp(double(Arg_AsFloat(args, 1)), 0.0, 1.0));
}

void Fdraw_set_circle_precision(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Draw_SetCirclePrecision adjusts the number, so the getter may return another one: 30 reads
    // back as 28.
    Draw_SetCirclePrecision(Arg_AsInt32(args, 0));
}

void Fdraw_get_circle_precision(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, double(Draw_GetCirclePrecision()));
}

void Fdraw_getpixel(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, double(read_pixel(args) & 0xFFFFFFu));
}

void Fdraw_getpixel_ext(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Keeps the top byte. The unsigned value goes straight to double, so a high top byte doesn't
    // turn the result negative.
    set_real(result, double(read_pixel(args)));
}

void Fscreen_save(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = Arg_AsString(args, 0);
    // The left and top stay 0 when the render size is the fallback, so its width and height serve
    // as right and bottom.
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (draw_state_services().app_surface_rect != nullptr) {
        draw_state_services().app_surface_rect(&l, &t, &r, &b);
    } else {
        render_size(&r, &b);
    }
    // An empty or inverted rectangle writes no file, which also keeps the sizes given to save_rect
    // positive.
    if (r - l < 1 || b - t < 1) return;
    save_rect(name, l, t, r - l, b - t);
}

void Fscreen_save_part(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = Arg_AsString(args, 0);
    // Clipped in 64 bits: a far-off corner plus a far-off size must not wrap into a real part.
    int64_t x = Arg_AsInt32(args, 1), y = Arg_AsInt32(args, 2), w = Arg_AsInt32(args, 3), h = Arg_AsInt32(args, 4);
    // Cutting off the part left of 0 shortens the width by the same amount: x = -10 with w = 50
    // becomes x = 0 with w = 40.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    int32_t cw = 0, ch = 0;
    if (draw_state_services().client_size != nullptr)
        draw_state_services().client_size(&cw, &ch);
    else
        render_size(&cw, &ch);
    // Limits the size to what remains right of x. A start beyond the edge gives a negative width,
    // which the check below turns into no file.
    w = std::min<int64_t>(w, cw - x);
    h = std::min<int64_t>(h, ch - y);
    if (w < 1 || h < 1) return;
    // The values fit 32 bits again: x and y are now non-negative, and the sizes lie between 1 and
    // the client size.
    save_rect(name, int32_t(x), int32_t(y), int32_t(w), int32_t(h));
}

void Fdraw_enable_drawevent(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    g_switches.draw_event = Arg_AsBool(args, 0);
}

void Fdraw_enable_swf_aa(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Changes the switch alone; the level keeps its value for the next time it is turned on.
    g_switches.vector_aa = Arg_AsBool(args, 0);
}

void Fdraw_set_swf_aa_level(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    g_switches.vector_aa_level = std::clamp(Arg_AsFloat(args, 0), 0.0f, 1.0f);
}

void Fdraw_get_swf_aa_level(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, double(g_switches.vector_aa_level));
}

void Fdraw_enable_skeleton_blendmodes(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    g_switches.skeleton_blend_modes = Arg_AsBool(args, 0);
    // The result is -1 whichever way the switch was set; the getter reports the state.
    set_real(result, -1.0);
}

void Fdraw_get_enable_skeleton_blendmodes(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, g_switches.skeleton_blend_modes ? 1.0 : 0.0);
}

void Fshader_enable_corner_id(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // From here on, Colour_GetQuadColours picks marked or plain corners by this switch; quads
    // whose colours were already computed keep theirs.
    Colour_SetCornerIds(Arg_AsBool(args, 0));
}

}  // namespace render
