// The draw-state builtins: draw colour and alpha, the colour constructors and splitters, merging,
// clearing the render target, reading pixels back, saving the screen as a PNG file, the circle
// precision and the process-wide drawing switches (draw event, vector-sprite anti-aliasing,
// skeleton blend modes, corner ids). Each is a BuiltinRoutine; the graphics family's table
// (host/graphics_family.cpp) registers them in their order.
//
// Alpha is kept as a byte, so draw_get_alpha after draw_set_alpha(0.5) gives 127/255.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace render {

// What these builtins ask of the window; every member may stay null. The host installs them.
struct DrawStateServices {
    // Maps a room position to a window position through the mapping of the view being drawn;
    // false when that view has none (the position is then used as it is).
    bool (*room_to_window)(float* x, float* y) = nullptr;
    // The part of the window that shows the game image. Null: the whole render size.
    void (*app_surface_rect)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
    // The window's client size. Null: the render size.
    void (*client_size)(int32_t* width, int32_t* height) = nullptr;
};
DrawStateServices& draw_state_services();

// The switches (on at game start for the draw event; the others off).
bool draw_event_enabled();
void set_draw_event_enabled(bool on);
bool vector_antialias_enabled();
float vector_antialias_level();
// Sets both (the level limited to 0 .. 1), as draw_enable_swf_aa and draw_set_swf_aa_level do.
void set_vector_antialias(bool on, float level);
bool skeleton_blend_modes_enabled();
// Back to the start values, with no services.
void reset_draw_state_builtins();

#define QX_DRAW_STATE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_DRAW_STATE_BUILTIN(Fdraw_set_colour);
QX_DRAW_STATE_BUILTIN(Fdraw_get_colour);
QX_DRAW_STATE_BUILTIN(Fdraw_set_alpha);
QX_DRAW_STATE_BUILTIN(Fdraw_get_alpha);
QX_DRAW_STATE_BUILTIN(Fmake_colour_rgb);
QX_DRAW_STATE_BUILTIN(Fmake_colour_hsv);
QX_DRAW_STATE_BUILTIN(Fcolour_get_red);
QX_DRAW_STATE_BUILTIN(Fcolour_get_green);
QX_DRAW_STATE_BUILTIN(Fcolour_get_blue);
QX_DRAW_STATE_BUILTIN(Fcolour_get_hue);
QX_DRAW_STATE_BUILTIN(Fcolour_get_saturation);
QX_DRAW_STATE_BUILTIN(Fcolour_get_value);
QX_DRAW_STATE_BUILTIN(Fmerge_colour);
QX_DRAW_STATE_BUILTIN(Fdraw_clear);
QX_DRAW_STATE_BUILTIN(Fdraw_clear_alpha);
QX_DRAW_STATE_BUILTIN(Fdraw_set_circle_precision);
QX_DRAW_STATE_BUILTIN(Fdraw_get_circle_precision);
QX_DRAW_STATE_BUILTIN(Fdraw_getpixel);
QX_DRAW_STATE_BUILTIN(Fdraw_getpixel_ext);
QX_DRAW_STATE_BUILTIN(Fscreen_save);
QX_DRAW_STATE_BUILTIN(Fscreen_save_part);
QX_DRAW_STATE_BUILTIN(Fdraw_enable_drawevent);
QX_DRAW_STATE_BUILTIN(Fdraw_enable_swf_aa);
QX_DRAW_STATE_BUILTIN(Fdraw_set_swf_aa_level);
QX_DRAW_STATE_BUILTIN(Fdraw_get_swf_aa_level);
QX_DRAW_STATE_BUILTIN(Fdraw_enable_skeleton_blendmodes);
QX_DRAW_STATE_BUILTIN(Fdraw_get_enable_skeleton_blendmodes);
QX_DRAW_STATE_BUILTIN(Fshader_enable_corner_id);
#undef QX_DRAW_STATE_BUILTIN

}  // namespace render
