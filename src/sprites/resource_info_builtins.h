// What scripts read to draw fonts and tilesets themselves: their texture values and texture
// coordinates, a font's glyph position in its texture, and a font's full description as a struct.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

namespace sprites {

#define QX_INFO_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_INFO_BUILTIN(font_get_texture);
QX_INFO_BUILTIN(font_get_uvs);
QX_INFO_BUILTIN(font_cache_glyph);
QX_INFO_BUILTIN(font_get_info);
QX_INFO_BUILTIN(tileset_get_texture);
QX_INFO_BUILTIN(tileset_get_uvs);
#undef QX_INFO_BUILTIN

}  // namespace sprites
