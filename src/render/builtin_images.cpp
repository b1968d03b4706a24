// The built-in image table: registration, the extent test and textures made from its entries.
#include "render/builtin_images.h"

#include <algorithm>
#include <cstring>

#include "render/gpu_texture.h"

namespace {

const uint8_t* g_table = nullptr;
size_t g_extent = 0;
const void* (*g_maker)() = nullptr;

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The registered table, made now when a maker was registered instead.
const uint8_t* Table() {
    if (!g_table && g_maker) {
        const void* (*make)() = g_maker;
        g_maker = nullptr;
        BuiltinImages_SetTable(make());
    }
    return g_table;
}

}  // namespace

void BuiltinImages_SetTableMaker(const void* (*make)()) {
    BuiltinImages_SetTable(nullptr);
    g_maker = make;
}

void BuiltinImages_SetTable(const void* table) {
    g_maker = nullptr;
    g_table = static_cast<const uint8_t*>(table);
    g_extent = 0;
    if (!g_table) return;
    // The extent reaches the end of the furthest image. (Summing the lengths from the table's
    // start, as a plain sum would, leaves the tail of the last image outside when the images
    // start after the entry block, and a texture made from it would then free a pointer into
    // the table.)
    uint32_t count = ReadU32(g_table);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = ReadU32(g_table + 4 + 8 * i);
        uint32_t offset = ReadU32(g_table + 8 + 8 * i);
        g_extent = std::max(g_extent, static_cast<size_t>(offset) + length);
    }
}

bool BuiltinImages_Contains(const void* pointer) {
    // A table not made yet holds nothing.
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    return g_table && p >= g_table && p < g_table + g_extent;
}

bool BuiltinImages_Get(int32_t image, const void** block, uint32_t* length) {
    if (!Table() || image < 0 || static_cast<uint32_t>(image) >= ReadU32(g_table)) return false;
    *length = ReadU32(g_table + 4 + 8 * image);
    *block = g_table + ReadU32(g_table + 8 + 8 * image);
    return true;
}

GPUTexture* Texture_CreateFromBuiltinImage(int32_t image) {
    const void* block = nullptr;
    uint32_t length = 0;
    if (!BuiltinImages_Get(image, &block, &length)) return nullptr;
    TextureInfo info;
    return Texture_CreateFromEncodedData(block, length, &info, 0, true);
}
