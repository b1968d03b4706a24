// The font builtins of the "Resource.." family: adding fonts from font files, reading a font's
// settings, deleting fonts, the anti-alias switch for font_add. The family's table
// (host/asset_builtins.cpp) lists them in its order.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: "Trying to delete non-existing font.", "Trying to create font from non-existing
// sprite.", "Trying to replace non-existing font." and "Trying to replace font from non-existing
// sprite." are script errors (VM_ThrowError); missing fonts in the getters give the values listed
// in font_builtins.cpp.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace sprites {

#define QX_FONT_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_FONT_BUILTIN(font_exists);
QX_FONT_BUILTIN(font_get_name);
QX_FONT_BUILTIN(font_get_fontname);
QX_FONT_BUILTIN(font_get_size);
QX_FONT_BUILTIN(font_get_bold);
QX_FONT_BUILTIN(font_get_italic);
QX_FONT_BUILTIN(font_get_first);
QX_FONT_BUILTIN(font_get_last);
QX_FONT_BUILTIN(font_add_enable_aa);
QX_FONT_BUILTIN(font_add_get_enable_aa);
QX_FONT_BUILTIN(font_add);
QX_FONT_BUILTIN(font_delete);
QX_FONT_BUILTIN(font_add_sprite);
QX_FONT_BUILTIN(font_add_sprite_ext);
QX_FONT_BUILTIN(font_replace_sprite);
QX_FONT_BUILTIN(font_replace_sprite_ext);
QX_FONT_BUILTIN(font_set_cache_size);
#undef QX_FONT_BUILTIN

}  // namespace sprites
