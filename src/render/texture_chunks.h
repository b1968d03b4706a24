// The texture chunks of the data file as far as the loader handles them: TPAG (texture-page
// entries, kept in place) and TXTR (the encoded texture images). Making GPU textures is the
// texture table's work, reached through TextureChunkHooks below (create_texture,
// set_texture_extra, finish_textures); without them each texture's number is its position.
//
// TPAG: uint32 count, count offsets of 22-byte entries whose int16 at +20 is the texture number.
// TXTR: uint32 count, count offsets of entries {uint32 flags (bit 0 passed on), uint32 extra
// value, uint32 data size, offset of the encoded image}. After the textures are made, each TPAG
// entry's texture field from 0 to count - 1 becomes the texture number of that position; any
// other value logs "what!!!!" on the debug console and becomes -1 (no texture), so that it is not
// taken for another texture's id. TXTR is expected after TPAG.
//
// Ownership: the records point into the loaded data file; cleared by GameData_Free.
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "render/encoded_texture.h"

namespace render {

constexpr uint32_t kTexturePageEntrySize = 22;
constexpr uint32_t kTexturePageTextureField = 20;

struct TexturePages {
    bool present = false;
    std::vector<uint8_t*> entries;   // each 22 bytes inside the file
};

struct TextureEntry {
    uint32_t flags = 0;
    uint32_t extra = 0;
    EncodedTexture image;            // inside the file
    render::TextureEncoding encoding = render::TextureEncoding::None;
    int32_t texture_number = -1;     // what the texture table gave (or the position)
};

struct TextureChunk {
    bool present = false;
    std::vector<TextureEntry> textures;
};

// What TXTR does with the images it reads; each member may stay null. The texture table installs
// them (render::install_texture_and_surface_hooks).
struct TextureChunkHooks {
    // A texture from an encoded image of the file (`flag`: the entry's flags bit 0); its texture
    // number, or below 0 for none. Null: the number is the entry's position.
    int32_t (*create_texture)(const void* data, uint32_t size, bool flag) = nullptr;
    // Stores a nonzero extra value in the texture record and marks it.
    void (*set_texture_extra)(int32_t texture, uint32_t extra) = nullptr;
    // Completes texture loading after the chunk.
    void (*finish_textures)() = nullptr;
};
TextureChunkHooks& texture_chunk_hooks();

const TexturePages& texture_pages();
const TextureChunk& texture_chunk();
void clear_texture_records();

}  // namespace render

// The TPAG reader (keeps the entries) and the TXTR reader (textures, then the TPAG rewrite).
bool TexturePage_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
bool Texture_LoadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
