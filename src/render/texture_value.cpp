// Texture values: texture ids and page entries in one pointer-kind script value.
#include "render/texture_value.h"

#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/conversions.h"

namespace render {

// Translates between script values and texture ids or page entries, and works out the texture
// coordinates of an entry. An id travels inside the pointer itself, so reading one back depends on
// its numeric range and on the table's size at that moment. Coordinates need the entry's texture
// to be in the table.
TextureValue arg_texture_value(const RValue* args, int index)
{
    TextureValue value;
    const RValue& arg = args[index];
    if (RValue_Kind(arg) != KIND_PTR) {
        value.id = Arg_AsNumberOrPointer(args, index);
        return value;
    }
    const intptr_t raw = reinterpret_cast<intptr_t>(arg.ptr);
    // With 200 table entries, -1 to 200 are ids and 201 upwards is an entry address.
    if (raw >= -1 && raw <= Texture_GetTableSize()) {
        value.id = static_cast<int32_t>(raw);
    } else {
        value.entry = static_cast<TexturePageEntry*>(arg.ptr);
    }
    return value;
}

// Widening through intptr_t keeps the sign, so -1 reads back as -1.
RValue make_texture_id_value(int32_t id) { return RValue_MakePtr(reinterpret_cast<void*>(static_cast<intptr_t>(id))); }

RValue make_texture_entry_value(TexturePageEntry* entry) { return RValue_MakePtr(entry); }

void texture_uvs(const TextureValue& value, double out[8])
{
    static const double kDefault[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    // Written first, so that each early return leaves a complete result.
    for (int i = 0; i < 8; ++i) out[i] = kDefault[i];
    const TexturePageEntry* e = value.entry;
    if (e == nullptr) return;
    const TextureEntry* t = Texture_GetEntry(e->texture_id);
    if (t == nullptr || t->texel_width == 0.0f || t->texel_height == 0.0f) return;
    // The texel sizes are 1 / the texture's size: multiplying by them is the division.
    out[0] = static_cast<float>(e->x * t->texel_width);
    out[1] = static_cast<float>(e->y * t->texel_height);
    // With x 64, crop width 32 and a texture 256 wide, left is 0.25 and right is 96/256 = 0.375.
    out[2] = static_cast<float>((e->x + e->crop_width) * t->texel_width);
    out[3] = static_cast<float>((e->y + e->crop_height) * t->texel_height);
    out[4] = e->trim_x;
    out[5] = e->trim_y;
    out[6] = e->full_width != 0 ? double(e->width) / e->full_width : 1.0;
    out[7] = e->full_height != 0 ? double(e->height) / e->full_height : 1.0;
}

}  // namespace render
