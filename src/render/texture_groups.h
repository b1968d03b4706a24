// Texture groups (chunk TGIN) and embedded images (chunk EMBI) of the game data file.
//
// TGIN: u32 version (at most 1), u32 count n, n u32 file offsets of groups. A group is six u32
// file offsets: name (NUL-terminated UTF-8), texture list, sprite list, skeletal-sprite list,
// font list, tileset list; each list is a u32 count and that many u32 values (data-file texture
// numbers, or sprite, font and tileset indices).
// EMBI: u32 version (must be 1), u32 count n, then per image a u32 file offset of its name and a
// u32 file offset of its 22-byte texture-page entry (0 for none).
//
// A group's texture list holds the group's own data-file texture numbers, mapped to texture ids
// when TXTR is read (TextureGroup_RemapTextures), followed by the texture ids of the atlas pages of
// its skeletal sprites.
//
// Ownership: names, sprite/font/tileset lists and page entries point into the loaded game data
// file and live as long as it; the texture lists and the records are owned here until the next
// read or TextureGroup_Clear / EmbeddedImage_Clear.
// Thread: main thread only.
// Failure: a chunk of another version is refused (false, nothing kept, the load goes on); a
// count or offset that leaves the file is reported as a bad chunk (false, nothing kept).
#pragma once

#include <cstdint>

struct TexturePageEntry;

// A list of u32 values inside the data file.
struct FileU32List {
    const uint8_t* data = nullptr;  // the first value (after the count)
    uint32_t count = 0;
    uint32_t at(uint32_t i) const {
        const uint8_t* p = data + 4 * static_cast<uint64_t>(i);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

struct TextureGroup {
    const char* name = nullptr;
    int32_t texture_count = 0;          // own textures plus skeleton atlas pages
    int32_t own_texture_count = 0;      // the group's own data-file entries, first in the list
    int32_t sprite_count = 0;
    int32_t skeletal_sprite_count = 0;
    int32_t font_count = 0;
    int32_t tileset_count = 0;
    int32_t* textures = nullptr;        // texture_count ids (owned)
    FileU32List sprites;
    FileU32List skeletal_sprites;
    FileU32List fonts;
    FileU32List tilesets;
};

struct EmbeddedImage {
    const char* name = nullptr;
    TexturePageEntry* entry = nullptr;  // null for none
};

// The skeleton atlas pages of a sprite, from the sprite table (which is not part of the
// renderer). `page_count` is 0 for a sprite without a skeleton; `page_texture` gives the texture
// id of page n. Unset: no sprite has a skeleton.
struct SkeletonAtlasSource {
    int32_t (*page_count)(int32_t sprite) = nullptr;
    int32_t (*page_texture)(int32_t sprite, int32_t page) = nullptr;
};
void TextureGroup_SetSkeletonSource(const SkeletonAtlasSource& source);

// Chunk readers (body, body size, file base), for the game data file's chunk table.
bool TextureGroup_ReadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);
bool EmbeddedImage_ReadChunk(uint8_t* body, uint32_t size, uint8_t* file_base);

// Replaces each group's own data-file texture numbers below the TXTR count with the texture id
// made for it.
void TextureGroup_RemapTextures();
// Exact name; null when none.
TextureGroup* TextureGroup_FindByName(const char* name);
// The first group whose texture list holds the id; null when none.
TextureGroup* TextureGroup_FindByTexture(int32_t id);
int32_t TextureGroup_GetCount();
TextureGroup* TextureGroup_Get(int32_t index);
void TextureGroup_Clear();

// partial false: the first image whose name equals `name`; true: the first whose name contains
// it. Null for a null name or no match.
EmbeddedImage* EmbeddedImage_FindByName(const char* name, bool partial);
int32_t EmbeddedImage_GetCount();
void EmbeddedImage_Clear();
