// The sprite builtins of the "Resource.." family that read and set a sprite's properties, and that
// make, copy, merge, save, prefetch and flush sprites. The family's table (host/asset_builtins.cpp) lists them in its order.
//
// Flag arguments count as set when above 0 (read as int32). sprite_save and sprite_save_strip
// write only into the save area: a name with a ".." component is refused with a debug-console
// line, and other names are resolved into the save area by the PNG writer.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: the quoted texts without a trailing newline are script errors (VM_ThrowError); the
// prefetch and flush builtins only print on the debug console.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace sprites {

#define QX_SPRITE_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_SPRITE_BUILTIN(sprite_exists);
QX_SPRITE_BUILTIN(sprite_get_name);
QX_SPRITE_BUILTIN(sprite_get_number);
QX_SPRITE_BUILTIN(sprite_get_width);
QX_SPRITE_BUILTIN(sprite_get_height);
QX_SPRITE_BUILTIN(sprite_get_xoffset);
QX_SPRITE_BUILTIN(sprite_get_yoffset);
QX_SPRITE_BUILTIN(sprite_get_bbox_mode);
QX_SPRITE_BUILTIN(sprite_get_bbox_left);
QX_SPRITE_BUILTIN(sprite_get_bbox_right);
QX_SPRITE_BUILTIN(sprite_get_bbox_top);
QX_SPRITE_BUILTIN(sprite_get_bbox_bottom);
QX_SPRITE_BUILTIN(sprite_collision_mask);
QX_SPRITE_BUILTIN(sprite_set_cache_size);
QX_SPRITE_BUILTIN(sprite_set_cache_size_ext);
QX_SPRITE_BUILTIN(sprite_get_tpe);
QX_SPRITE_BUILTIN(sprite_set_offset);
QX_SPRITE_BUILTIN(sprite_set_bbox_mode);
QX_SPRITE_BUILTIN(sprite_set_bbox);
QX_SPRITE_BUILTIN(sprite_set_speed);
QX_SPRITE_BUILTIN(sprite_get_speed_type);
QX_SPRITE_BUILTIN(sprite_get_speed);
QX_SPRITE_BUILTIN(sprite_get_nineslice);
QX_SPRITE_BUILTIN(sprite_set_nineslice);
QX_SPRITE_BUILTIN(sprite_nineslice_create);
QX_SPRITE_BUILTIN(sprite_add);
QX_SPRITE_BUILTIN(sprite_replace);
QX_SPRITE_BUILTIN(sprite_create_from_surface);
QX_SPRITE_BUILTIN(sprite_add_from_surface);
QX_SPRITE_BUILTIN(sprite_delete);
QX_SPRITE_BUILTIN(sprite_duplicate);
QX_SPRITE_BUILTIN(sprite_assign);
QX_SPRITE_BUILTIN(sprite_merge);
QX_SPRITE_BUILTIN(sprite_set_alpha_from_sprite);
QX_SPRITE_BUILTIN(sprite_save);
QX_SPRITE_BUILTIN(sprite_save_strip);
QX_SPRITE_BUILTIN(sprite_prefetch);
QX_SPRITE_BUILTIN(sprite_prefetch_multi);
QX_SPRITE_BUILTIN(sprite_flush);
QX_SPRITE_BUILTIN(sprite_flush_multi);
#undef QX_SPRITE_BUILTIN

// Marks the instances that show the sprite for a bounding-box refresh (through the world's
// service; nothing without it).
void Sprite_RefreshInstances(int32_t sprite);

}  // namespace sprites
