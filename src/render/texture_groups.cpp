// Texture groups and embedded images: reading TGIN and EMBI, remapping, look-ups.
#include "render/texture_groups.h"

#include <cstring>
#include <vector>

#include "render/texture_chunks.h"
#include "render/textured_quads.h"
#include "runtime/game_file_view.h"
#include "runtime/memory_manager.h"

namespace {

// Each `textures` array is a QX_ALLOC block that the vector does not free, so empty it through
// FreeGroups. The look-ups return pointers into this vector, which end when it is cleared or
// replaced.
std::vector<TextureGroup> g_groups;
std::vector<EmbeddedImage> g_images;
SkeletonAtlasSource g_skeletons;

// Whether the chunk lies in the file the reader was handed (its bounds are known only then).
bool InHandedFile(const runtime::ChunkReader& chunk, const uint8_t* file_base) {
    // The null test keeps two missing bases from counting as a match.
    return chunk.file().base != nullptr && chunk.file().base == file_base;
}

// A u32-counted list at a file offset (`file` reads the whole file); false when it leaves the file.
bool ReadList(runtime::ChunkReader& file, uint32_t offset, FileU32List* out) {
    // The byte count below is a 64-bit product: 0x40000000 values times 4 would wrap to 0 in 32
    // bits.
    const uint32_t count = file.list(offset);
    if (!file.ok()) return false;
    *out = FileU32List{file.bytes(uint64_t(offset) + 4, uint64_t(count) * 4), count};
    return true;
}

void FreeGroups(std::vector<TextureGroup>* groups) {
    for (TextureGroup& g : *groups) QX_FREE(g.textures);
    groups->clear();
}

// Without a page_count function a sprite has 0 pages, so the loop in ReadGroup that calls
// page_texture is not entered.
int32_t AtlasPages(int32_t sprite) { return g_skeletons.page_count ? g_skeletons.page_count(sprite) : 0; }

// The texture array is allocated last, after the checks have passed, so a false return leaves
// nothing to free in `g`.
bool ReadGroup(runtime::ChunkReader& file, uint32_t offset, TextureGroup* g) {
    if (!file.has(offset, 24)) return false;
    uint32_t fields[6];
    for (uint32_t i = 0; i < 6; ++i) fields[i] = file.u32(uint64_t(offset) + 4 * i);
    g->name = file.text(fields[0]);
    FileU32List own;
    // The own list is only a local view, because its values are copied into an array that the
    // remapping can change; the other four stay views of the file.
    if (!g->name || !ReadList(file, fields[1], &own) || !ReadList(file, fields[2], &g->sprites) ||
        !ReadList(file, fields[3], &g->skeletal_sprites) || !ReadList(file, fields[4], &g->fonts) ||
        !ReadList(file, fields[5], &g->tilesets)) {
        return false;
    }
    g->own_texture_count = static_cast<int32_t>(own.count);
    g->sprite_count = static_cast<int32_t>(g->sprites.count);
    g->skeletal_sprite_count = static_cast<int32_t>(g->skeletal_sprites.count);
    g->font_count = static_cast<int32_t>(g->fonts.count);
    g->tileset_count = static_cast<int32_t>(g->tilesets.count);
    // Own textures first, then every atlas page of every skeletal sprite that has a skeleton.
    std::vector<int32_t> textures;
    // Own textures {4, 9} and one skeletal sprite with 2 pages give own_texture_count 2 and
    // texture_count 4.
    textures.reserve(own.count);
    for (uint32_t i = 0; i < own.count; ++i) textures.push_back(static_cast<int32_t>(own.at(i)));
    for (uint32_t i = 0; i < g->skeletal_sprites.count; ++i) {
        const int32_t sprite = static_cast<int32_t>(g->skeletal_sprites.at(i));
        // Pages are resolved now, not at look-up, so the skeleton source must be set and able to
        // answer before TGIN is read.
        const int32_t pages = AtlasPages(sprite);
        for (int32_t p = 0; p < pages; ++p) textures.push_back(g_skeletons.page_texture(sprite, p));
    }
    g->texture_count = static_cast<int32_t>(textures.size());
    // An empty group keeps a null pointer with texture_count 0, and the loops over the list then
    // do not run.
    if (!textures.empty()) {
        g->textures = static_cast<int32_t*>(QX_ALLOC(textures.size() * sizeof(int32_t), false));
        std::memcpy(g->textures, textures.data(), textures.size() * sizeof(int32_t));
    }
    return true;
}

}  // namespace

// Affects later TGIN reads only; groups already read keep the pages they were built with.
void TextureGroup_SetSkeletonSource(const SkeletonAtlasSource& source) { g_skeletons = source; }

bool TextureGroup_ReadChunk(uint8_t* body, uint32_t size, uint8_t* file_base) {
    TextureGroup_Clear();
    runtime::ChunkReader b = runtime::loaded_chunk(body, size);
    // A refused version returns without a bad-chunk report, unlike a damaged table.
    if (!b.has(0, 4) || b.u32(0) > 1) return false;
    const uint32_t count = b.list(4);
    if (!InHandedFile(b, file_base) || !b.ok()) {
        runtime::report_bad_chunk("TGIN", "group table outside the chunk");
        return false;
    }
    runtime::ChunkReader file = b.whole_file();
    std::vector<TextureGroup> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadGroup(file, b.item(4, i), &groups[i])) {
            // Groups before this one may own arrays already, which the vector's destructor would
            // not free.
            FreeGroups(&groups);
            runtime::report_bad_chunk("TGIN", "texture group outside the file");
            return false;
        }
    }
    // g_groups has been empty since the clear at the top, so the move drops no owned array.
    g_groups = std::move(groups);
    return true;
}

// Overwrites positions with ids, so it is meant to run once per read, after the texture records
// are stored: a second run would take ids for positions. If positions 0 and 1 have texture numbers
// 7 and 300, an own list {1, 0} becomes {300, 7}.
void TextureGroup_RemapTextures() {
    const std::vector<render::TextureEntry>& map = render::texture_chunk().textures;
    // Only the group's own data-file numbers are mapped: the atlas pages after them are texture
    // ids already, however many pages each skeleton has.
    for (TextureGroup& g : g_groups) {
        for (int32_t i = 0; i < g.own_texture_count; ++i) {
            const int32_t number = g.textures[i];
            if (number >= 0 && static_cast<size_t>(number) < map.size()) g.textures[i] = map[size_t(number)].texture_number;
        }
    }
}

TextureGroup* TextureGroup_FindByName(const char* name) {
    if (!name) return nullptr;
    for (TextureGroup& g : g_groups) {
        // ReadGroup refuses a group without a name, so g.name is not null here.
        if (std::strcmp(g.name, name) == 0) return &g;
    }
    return nullptr;
}

// Searches the atlas pages as well as the own textures. Until TextureGroup_RemapTextures has run,
// the own part still holds data-file numbers, not ids.
TextureGroup* TextureGroup_FindByTexture(int32_t id) {
    for (TextureGroup& g : g_groups) {
        for (int32_t i = 0; i < g.texture_count; ++i) {
            if (g.textures[i] == id) return &g;
        }
    }
    return nullptr;
}

int32_t TextureGroup_GetCount() { return static_cast<int32_t>(g_groups.size()); }

TextureGroup* TextureGroup_Get(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_groups.size() ? &g_groups[size_t(index)] : nullptr;
}

void TextureGroup_Clear() { FreeGroups(&g_groups); }

bool EmbeddedImage_ReadChunk(uint8_t* body, uint32_t size, uint8_t* file_base) {
    EmbeddedImage_Clear();
    runtime::ChunkReader b = runtime::loaded_chunk(body, size);
    if (!b.has(0, 4) || b.u32(0) != 1) return false;
    const uint32_t count = b.u32(4);
    // The table starts at +8 with 8 bytes per image; the 64-bit product keeps a count of
    // 0x20000000 from wrapping to 0.
    if (!InHandedFile(b, file_base) || !b.need(8, uint64_t(count) * 8)) {
        runtime::report_bad_chunk("EMBI", "image table outside the chunk");
        return false;
    }
    runtime::ChunkReader file = b.whole_file();
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        // For image 2 the name offset is at 24 and the entry offset at 28.
        const uint32_t name = b.u32(8 + uint64_t(i) * 8);
        const uint32_t entry = b.u32(12 + uint64_t(i) * 8);
        images[i].name = file.text(name);
        const bool entry_ok = entry == 0 || file.has(entry, sizeof(TexturePageEntry));
        if (!images[i].name || !entry_ok) {
            runtime::report_bad_chunk("EMBI", "embedded image outside the file");
            // Images own no memory, so `images` needs no freeing step as the groups do.
            return false;
        }
        // Points at the live file bytes, so if TPAG lists the same entry, the texture number that
        // TXTR writes there shows here too.
        if (entry != 0) images[i].entry = reinterpret_cast<TexturePageEntry*>(file.bytes(entry, sizeof(TexturePageEntry)));
    }
    g_images = std::move(images);
    return true;
}

EmbeddedImage* EmbeddedImage_FindByName(const char* name, bool partial) {
    if (!name) return nullptr;
    for (EmbeddedImage& image : g_images) {
        // Both comparisons are case-sensitive. With `partial` set, an empty name matches the first
        // image, since strstr finds it at the start of whatever text it is given.
        const bool match = partial ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0;
        if (match) return &image;
    }
    return nullptr;
}

int32_t EmbeddedImage_GetCount() { return static_cast<int32_t>(g_images.size()); }

void EmbeddedImage_Clear() { g_images.clear(); }
