// Texture values as scripts hold them: a pointer-kind value that names either a texture id of the
// texture table (surface_get_texture) or a texture-page entry (sprite_get_texture and the other
// resource getters). The two are told apart by value: -1 and every value from 0 to the number of
// texture table entries (inclusive) is a texture id, any other pointer is an entry. A number (real,
// int32, int64, bool) is always read as a texture id: a number never becomes an entry pointer.
//
// Ownership: entries are borrowed from their sprite, font or tileset; the value does not keep them
// alive. Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

struct TexturePageEntry;

namespace render {

struct TextureValue {
    int32_t id = -1;                      // the texture id when `entry` is null (-1: none)
    TexturePageEntry* entry = nullptr;    // the page entry, or null
};

// Argument `index` as a texture value; other kinds raise the accessor's "Number or Pointer" error.
TextureValue arg_texture_value(const RValue* args, int index);
// A pointer-kind value holding a texture id, or a page entry.
RValue make_texture_id_value(int32_t id);
RValue make_texture_entry_value(TexturePageEntry* entry);

// The eight reals of texture_get_uvs: left, top, right, bottom, trim x, trim y, width ratio,
// height ratio; [0, 0, 1, 1, 0, 0, 1, 1] for a texture id or an entry whose texture is unknown.
void texture_uvs(const TextureValue& value, double out[8]);

}  // namespace render
