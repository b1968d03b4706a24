// The texture table: every texture the runner draws with is named by an int32 texture id, an
// index into this table. An entry holds the GPUTexture and the image size and texel size that
// drawing needs; an image covers u in [0, width x texel width] and v in [0, height x texel
// height] of its texture (the texture may be larger, rounded to powers of two).
//
// Ids: a new texture takes the first free entry, else a new one appended at the end; freed ids
// are reused. Entry records are never freed before Texture_FreeAll / Texture_ClearTable, so an
// entry pointer stays valid (possibly reused) while the table lives.
//
// Ownership: the table owns its entry records and the GPUTextures of entries in use (freed by
// Texture_Free / Texture_FreeAll). Creation functions copy what they are given unless stated.
// Thread: main thread only.
// Failure: creation returns -1 when no texture can be made; a bad or free id makes the accessors
// return null, 1.0 or false.
#pragma once

#include <cstdint>

class CBitmap32;
struct GPUTexture;

struct TextureEntry {
    GPUTexture* texture = nullptr;
    int16_t width = 0;        // the image's size in pixels
    int16_t height = 0;
    float texel_width = 0;    // 1 / the GPUTexture's width
    float texel_height = 0;   // 1 / the GPUTexture's height
    uint8_t in_use = 0;       // 0 marks a free slot
};

// The first entry not in use, or a new zeroed entry appended; the id is returned (the entry is
// not marked in use yet).
int32_t Texture_AllocSlot();

// A texture from an encoded image inside the loaded game data file (TXTR; the block is kept,
// not copied, and must outlive the texture). `scalable`: the texture-scale option may reduce the
// image while it is decoded. -1 when the block has no recognised encoding.
int32_t Texture_CreateFromChunk(const void* data, uint32_t size, int32_t unused, bool scalable);
// When size = width x height x 4 the data is RGBA texels (rows top to bottom) placed at the
// top-left of a texture whose sides are rounded up to powers of two; otherwise the data is an
// encoded image (copied). The entry keeps width and height as given; a side above 32767 (more
// than the entry's int16 can hold) is refused with a message on the debug console (-1).
int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const void* data, uint32_t size);
// -1 for an invalid bitmap.
int32_t Texture_CreateFromBitmap(const CBitmap32& bitmap);
// An encoded image (copied); -1 when it has no recognised encoding.
int32_t Texture_CreateFromEncoded(const void* data, uint32_t size);
// Texels 0x00FFFFFF | mask byte << 24 (white with the mask as alpha); -1 when the upload fails.
int32_t Texture_CreateFromAlphaMask(int32_t width, int32_t height, const uint8_t* mask);
// A texture of width x height; with `target` a render target (a depth buffer too while surfaces
// get depth buffers, see Surface_SetDepthBuffers), `samples` the multisample count. `type` 1 and
// 2 ask for the format types 12 and 13, anything else 8-bit RGBA. With a device the GPU objects
// are made at once; -1 when they cannot be.
int32_t Texture_CreateRenderTarget(int32_t width, int32_t height, bool target, int32_t samples, int32_t type);
// Takes ownership of a texture made elsewhere: entry {texture, width, height, 1/width,
// 1/height}.
int32_t Texture_RegisterGPUTexture(GPUTexture* texture, int32_t width, int32_t height);

// Frees the GPUTexture of a valid id in use and marks the entry free.
void Texture_Free(int32_t id);
// Game end: frees every texture in use, the entries and the table, and empties the surface map.
void Texture_FreeAll();
// Graphics start-up: frees the entries and the table only (the textures are left alone).
void Texture_ClearTable();
// Releases the GPU objects of every GPUTexture, skipping those kept on flush unless `force`.
void Texture_FlushAll(bool force);

bool Texture_Exists(int32_t id);
TextureEntry* Texture_GetEntry(int32_t id);
GPUTexture* Texture_GetGPUTexture(int32_t id);
// width x texel width and height x texel height (the part of the texture the image covers);
// 1.0 for a bad id (texture_get_width, texture_get_height).
float Texture_GetTexelWidth(int32_t id);
float Texture_GetTexelHeight(int32_t id);
// Check the id and do nothing more (texture_preload, texture_set_priority).
void Texture_Preload(int32_t id);
void Texture_SetPriority(int32_t id, int32_t priority);
// Marks the texture as having a given mip level count and stores the count (TXTR).
void Texture_SetGivenMipCount(int32_t id, uint32_t count);
// Entries in the table (in use or not).
int32_t Texture_GetTableSize();

namespace render {

// Fills the hooks through which the device and frame code and the game data loader reach the
// texture table and the surfaces: the white texture is registered and freed as a table entry, the
// table is emptied at graphics start-up, every surface is freed before a device rebuild and at
// shut-down; TXTR images become textures through Texture_CreateFromChunk, a TXTR mip count is
// stored with Texture_SetGivenMipCount, and the texture groups are remapped after the chunk.
// Call at start-up, after anything that resets g_RenderHooks.
void install_texture_and_surface_hooks();

}  // namespace render
