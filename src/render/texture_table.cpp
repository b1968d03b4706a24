// The texture table: ids, entries and the texture constructors behind them.
#include "render/texture_table.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "render/bitmap32.h"
#include "render/display.h"
#include "render/encoded_texture.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/surfaces.h"
#include "render/texture_chunks.h"
#include "render/texture_groups.h"
#include "render/texture_stages.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace {

// Entry records are never moved: callers keep entry pointers (the white texture's, for one).
std::vector<TextureEntry*> g_table;

// Last step of each creation path: fills the entry, marks it in use and writes the id back into
// the texture. The id must come from Texture_AllocSlot, since it indexes the table unchecked.
int32_t Store(int32_t id, GPUTexture* texture, int32_t width, int32_t height, float texel_width,
              float texel_height) {
    TextureEntry* entry = g_table[static_cast<size_t>(id)];
    entry->texture = texture;
    entry->width = static_cast<int16_t>(width);
    entry->height = static_cast<int16_t>(height);
    entry->texel_width = texel_width;
    entry->texel_height = texel_height;
    entry->in_use = 1;
    texture->texture_id = id;
    return id;
}

// An entry keeps its sides as int16: a larger side would wrap and crop the texture silently.
bool FitsEntry(const char* caller, int32_t width, int32_t height) {
    // The limit is 32767. A side of 40000 would be stored as 40000 - 65536 = -25536.
    constexpr int32_t kLargest = std::numeric_limits<int16_t>::max();
    if (width <= kLargest && height <= kLargest) return true;
    DebugConsole_Printf("%s: a texture of %d x %d is larger than the largest side a texture entry holds (%d)\n",
                        caller, width, height, kLargest);
    return false;
}

// A side of 0 or less gives 0 instead of dividing by zero; texture_uvs treats a texel size of 0 as
// unknown and returns its defaults.
float Reciprocal(int32_t side) { return side > 0 ? 1.0f / static_cast<float>(side) : 0.0f; }

// Texel sizes from the texture's own sides (which may be rounded up from the image's).
int32_t StoreOwnTexelSize(GPUTexture* texture, int32_t width, int32_t height) {
    // For a 100-pixel-wide image in a texture 128 wide, the entry keeps width 100 and texel width
    // 1/128, so the image covers u from 0 to 100/128 = 0.78125.
    return Store(Texture_AllocSlot(), texture, width, height, Reciprocal(texture->width), Reciprocal(texture->height));
}

// An encoded block copied into a block of the texture's own (GPUTexture_Free releases it).
GPUTexture* CreateFromEncodedCopy(const void* data, uint32_t size, TextureInfo* info) {
    // The encoding is tested first, so unrecognised data costs no allocation.
    if (render::texture_encoding(data, size) == render::TextureEncoding::None) return nullptr;
    void* copy = QX_ALLOC(size, false);
    if (!copy) return nullptr;
    std::memcpy(copy, data, size);
    GPUTexture* texture = Texture_CreateFromEncodedData(copy, size, info, render::kFormatTypeRGBA8, false);
    // The texture takes over the copy only when creation succeeds; on failure the copy is still
    // owned here and must be released.
    if (!texture) QX_FREE(copy);
    return texture;
}

}  // namespace

// Scans from id 0, so the lowest free id is reused first: with 0 to 3 in use and 1 and 2 freed,
// the next id is 1. The slot is not reserved; a second call before Store would return the same id.
int32_t Texture_AllocSlot() {
    for (size_t i = 0; i < g_table.size(); ++i) {
        if (!g_table[i]->in_use) return static_cast<int32_t>(i);
    }
    g_table.push_back(new TextureEntry());
    return static_cast<int32_t>(g_table.size() - 1);
}

int32_t Texture_CreateFromChunk(const void* data, uint32_t size, int32_t, bool scalable) {
    TextureInfo info;
    GPUTexture* texture = Texture_CreateFromEncodedData(data, size, &info, render::kFormatTypeRGBA8, scalable);
    // An image of no known encoding makes no texture: its pages keep an id that draws nothing.
    if (!texture) return -1;
    // Texel sizes come from the reported image size and not from the texture's own sides, so width
    // x texel width is about 1 here.
    return Store(Texture_AllocSlot(), texture, info.width, info.height, Reciprocal(info.width),
                 Reciprocal(info.height));
}

int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const void* data, uint32_t size) {
    if (!data || width <= 0 || height <= 0) return -1;
    if (!FitsEntry("Texture_CreateFromPixels", width, height)) return -1;
    const uint64_t raw_size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    GPUTexture* texture = nullptr;
    // The byte count alone decides how the data is read. For 64 x 64 exactly 16384 bytes are taken
    // as raw texels, even if they happen to be an encoded image; any other size must have a known
    // encoding. The product is formed in 64 bits because large sides pass the int32 range.
    if (raw_size == size) {
        TextureInfo info;
        texture = GPUTexture_CreateFromRGBA(static_cast<const uint8_t*>(data), width, height, &info);
    } else {
        TextureInfo info;
        texture = CreateFromEncodedCopy(data, size, &info);
    }
    if (!texture) return -1;
    return StoreOwnTexelSize(texture, width, height);
}

int32_t Texture_CreateFromBitmap(const CBitmap32& bitmap) {
    if (!bitmap.IsValid()) return -1;
    CBitmap32::Data data = bitmap.GetData();
    return Texture_CreateFromPixels(bitmap.GetWidth(), bitmap.GetHeight(), data.texels,
                                    static_cast<uint32_t>(data.byte_size));
}

int32_t Texture_CreateFromEncoded(const void* data, uint32_t size) {
    TextureInfo info;
    GPUTexture* texture = CreateFromEncodedCopy(data, size, &info);
    if (!texture) return -1;
    return StoreOwnTexelSize(texture, info.width, info.height);
}

int32_t Texture_CreateFromAlphaMask(int32_t width, int32_t height, const uint8_t* mask) {
    if (!mask || width <= 0 || height <= 0) return -1;
    if (!FitsEntry("Texture_CreateFromAlphaMask", width, height)) return -1;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> pixels(count);
    // The shift binds tighter than the or: a mask byte of 0x80 gives 0x80FFFFFF, half-transparent
    // white.
    for (size_t i = 0; i < count; ++i) pixels[i] = 0x00FFFFFFu | static_cast<uint32_t>(mask[i]) << 24;
    GPUTexture* texture = GPUTexture_Create(width, height, 0, 0, render::kFormatTypeRGBA8);
    if (!texture) return -1;
    // Stored before the upload, so that a failed upload can be undone by Texture_Free, which
    // releases the texture and the entry together.
    const int32_t id = StoreOwnTexelSize(texture, width, height);
    if (!GPUTexture_SetPixels(texture, 0, width, height, reinterpret_cast<const uint8_t*>(pixels.data()))) {
        Texture_Free(id);
        return -1;
    }
    return id;
}

int32_t Texture_CreateRenderTarget(int32_t width, int32_t height, bool target, int32_t samples, int32_t type) {
    if (width <= 0 || height <= 0) return -1;
    if (!FitsEntry("Texture_CreateRenderTarget", width, height)) return -1;
    uint32_t flags = 0;
    if (target) {
        // The sample count sits above the low three flag bits: 4 samples add 4 << 3 = 0x20.
        // Without `target` the count is ignored and the flags stay 0.
        flags = static_cast<uint32_t>(samples) << 3 | kCreateRenderTarget;
        if (Surface_GetDepthBuffers()) flags |= kCreateDepthBuffer;
    }
    const int32_t format_type = type == 1 ? 12 : type == 2 ? 13 : render::kFormatTypeRGBA8;
    GPUTexture* texture = GPUTexture_Create(width, height, 0, flags, format_type);
    if (!texture) return -1;
    // Without a device the texture is still stored and returned, with its GPU objects not yet
    // made.
    if (GR_D3D_Device) {
        // Made now, so that a size or format the device refuses fails here and not at the first
        // draw into it.
        GPUTexture_Prepare(texture, false, -1);
        if (!texture->resources) {
            // No entry has been allocated yet, so freeing the texture is the whole clean-up.
            GPUTexture_Free(texture);
            return -1;
        }
    }
    return StoreOwnTexelSize(texture, width, height);
}

int32_t Texture_RegisterGPUTexture(GPUTexture* texture, int32_t width, int32_t height) {
    if (!texture) return -1;
    return Store(Texture_AllocSlot(), texture, width, height, Reciprocal(width), Reciprocal(height));
}

void Texture_Free(int32_t id) {
    TextureEntry* entry = Texture_GetEntry(id);
    if (!entry) return;
    GPUTexture* texture = entry->texture;
    // The test covers every level from 0 to the current one, so a texture that a later pop would
    // return to is kept as well. The screen target is exempt and goes on to the normal path.
    if (texture && texture != GPUTexture_GetScreenTarget() && GPUTarget_IsColourTarget(texture)) {
        // A current target is refused (a script error); the entry stays in use.
        GPUTexture_Free(texture);
        return;
    }
    GPUTexture_Free(texture);
    entry->texture = nullptr;
    entry->in_use = 0;
}

void Texture_FreeAll() {
    for (TextureEntry* entry : g_table) {
        if (entry->in_use && entry->texture) {
            // Game end: targets are dropped first so that no free is refused.
            GPUTarget_RemoveTexture(entry->texture);
            GPUTexture_Free(entry->texture);
        }
    }
    // Must follow the loop: it deletes the records without freeing their textures, and the loop
    // still needs those pointers.
    Texture_ClearTable();
    Surface_DeleteAll();
}

void Texture_ClearTable() {
    // Entry pointers held elsewhere dangle after this, and ids start again from 0.
    for (TextureEntry* entry : g_table) delete entry;
    g_table.clear();
    g_table.shrink_to_fit();
}

void Texture_FlushAll(bool force) { GPUTexture_FlushAll(force); }

TextureEntry* Texture_GetEntry(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= g_table.size()) return nullptr;
    TextureEntry* entry = g_table[static_cast<size_t>(id)];
    // A freed id reads the same as one that never existed, and so does a slot allocated but not
    // yet stored. The accessors built on this get their failure results from the null.
    return entry->in_use ? entry : nullptr;
}

bool Texture_Exists(int32_t id) { return Texture_GetEntry(id) != nullptr; }

GPUTexture* Texture_GetGPUTexture(int32_t id) {
    TextureEntry* entry = Texture_GetEntry(id);
    return entry ? entry->texture : nullptr;
}

float Texture_GetTexelWidth(int32_t id) {
    TextureEntry* entry = Texture_GetEntry(id);
    return entry ? static_cast<float>(entry->width) * entry->texel_width : 1.0f;
}

float Texture_GetTexelHeight(int32_t id) {
    TextureEntry* entry = Texture_GetEntry(id);
    return entry ? static_cast<float>(entry->height) * entry->texel_height : 1.0f;
}

void Texture_Preload(int32_t id) { (void)Texture_Exists(id); }
void Texture_SetPriority(int32_t id, int32_t) { (void)Texture_Exists(id); }

void Texture_SetGivenMipCount(int32_t id, uint32_t count) {
    GPUTexture* texture = Texture_GetGPUTexture(id);
    // A count of 0 leaves the flags and the level untouched. An id of -1 from a failed creation
    // also ends here, because the lookup returns null.
    if (!texture || count == 0) return;
    texture->flags |= kTextureWantsMips;
    texture->max_mip_level = static_cast<int32_t>(count);
}

int32_t Texture_GetTableSize() { return static_cast<int32_t>(g_table.size()); }

namespace render {

void install_texture_and_surface_hooks() {
    g_RenderHooks.texture_register = [](GPUTexture* texture) {
        // Registers with the texture's own sides, so the entry covers the whole texture.
        return Texture_RegisterGPUTexture(texture, texture->width, texture->height);
    };
    g_RenderHooks.texture_unregister = Texture_Free;
    g_RenderHooks.textures_clear = Texture_ClearTable;
    g_RenderHooks.surfaces_free_all = Surface_FreeAll;
    render::TextureChunkHooks& hooks = render::texture_chunk_hooks();
    hooks.create_texture = [](const void* data, uint32_t size, bool scalable) {
        return Texture_CreateFromChunk(data, size, 0, scalable);
    };
    hooks.set_texture_extra = [](int32_t id, uint32_t count) { Texture_SetGivenMipCount(id, count); };
    hooks.finish_textures = TextureGroup_RemapTextures;
}

}  // namespace render
