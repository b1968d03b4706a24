// The surface and texture builtins: creating, resizing and freeing surfaces, the target stack,
// drawing surfaces, reading pixels back, saving them as PNG files, copying between surfaces, and
// the texture queries and switches. A thin layer over render/surfaces.h and the texture table:
// argument conversion, the existence checks with their messages, and the results (reals; texture
// values are pointer-kind values, render/texture_value.h).
//
// surface_copy and surface_copy_part always replace the destination's pixels: blending is off
// for the copy, whatever the destination's id.
//
// The texture global scale is image decoding's (render/png_decode.h); the depth switch is the
// surfaces' (Surface_SetDepthBuffers).
//
// Thread: main thread only. Failure: the script errors quoted in the .cpp (VM_ThrowError); the
// builtin then does nothing more.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace render {

#define QX_SURFACE_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_SURFACE_BUILTIN(surface_create);
QX_SURFACE_BUILTIN(surface_create_ext);
QX_SURFACE_BUILTIN(surface_resize);
QX_SURFACE_BUILTIN(surface_free);
QX_SURFACE_BUILTIN(surface_exists);
QX_SURFACE_BUILTIN(surface_get_width);
QX_SURFACE_BUILTIN(surface_get_height);
QX_SURFACE_BUILTIN(surface_get_texture);
QX_SURFACE_BUILTIN(surface_get_target);
QX_SURFACE_BUILTIN(surface_set_target);
QX_SURFACE_BUILTIN(surface_get_target_ext);
QX_SURFACE_BUILTIN(surface_set_target_ext);
QX_SURFACE_BUILTIN(surface_reset_target);
QX_SURFACE_BUILTIN(surface_depth_disable);
QX_SURFACE_BUILTIN(surface_get_depth_disable);
QX_SURFACE_BUILTIN(draw_surface);
QX_SURFACE_BUILTIN(draw_surface_ext);
QX_SURFACE_BUILTIN(draw_surface_stretched);
QX_SURFACE_BUILTIN(draw_surface_stretched_ext);
QX_SURFACE_BUILTIN(draw_surface_part);
QX_SURFACE_BUILTIN(draw_surface_part_ext);
QX_SURFACE_BUILTIN(draw_surface_general);
QX_SURFACE_BUILTIN(draw_surface_tiled);
QX_SURFACE_BUILTIN(draw_surface_tiled_ext);
QX_SURFACE_BUILTIN(surface_save);
QX_SURFACE_BUILTIN(surface_save_part);
QX_SURFACE_BUILTIN(surface_getpixel);
QX_SURFACE_BUILTIN(surface_getpixel_ext);
QX_SURFACE_BUILTIN(surface_copy);
QX_SURFACE_BUILTIN(surface_copy_part);
QX_SURFACE_BUILTIN(texture_get_width);
QX_SURFACE_BUILTIN(texture_get_height);
QX_SURFACE_BUILTIN(texture_get_uvs);
QX_SURFACE_BUILTIN(texture_preload);
QX_SURFACE_BUILTIN(texture_set_priority);
QX_SURFACE_BUILTIN(texture_global_scale);
#undef QX_SURFACE_BUILTIN

}  // namespace render
