// The sprite table and the SPRT chunk.
#include "sprites/sprite_table.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/file_services.h"
#include "data/save_area.h"
#include "render/textured_quads.h"
#include "runtime/game_file_view.h"
#include "runtime/game_generation.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_builtins.h"

namespace {

// CSprite::name is a raw pointer into this string's text, so the string lives on the heap: a short
// text can be stored inside the string object and would move with the slot when the vector grows.
struct SpriteSlot {
    std::unique_ptr<CSprite> sprite;
    std::unique_ptr<std::string> name = std::make_unique<std::string>();  // stays put when slots move
};

struct SpriteTable {
    std::vector<SpriteSlot> slots;
    // When two slots are given the same name, the one named last is found.
    std::unordered_map<std::string, int32_t> names;
};

SpriteTable& table()
{
    static SpriteTable t;
    return t;
}

bool in_range(int32_t index) { return index >= 0 && size_t(index) < table().slots.size(); }

// Stores the name, maps it to the index and points the sprite at both. The name is taken by value,
// so callers can pass a slot's own name back in; they do so after a load or an Assign to restore
// the sprite's index and name pointer.
void name_slot(int32_t index, std::string name)
{
    SpriteSlot& slot = table().slots[size_t(index)];
    *slot.name = std::move(name);
    // Done after the assignment above, which may reallocate the text; the pointer handed to the
    // sprite below depends on the same order.
    table().names[*slot.name] = index;
    if (slot.sprite != nullptr) {
        slot.sprite->index = index;
        slot.sprite->name = slot.name->c_str();
    }
}

// Appends a slot named "__newsprite<index>" holding a new empty sprite; its index.
int32_t append_slot()
{
    // Read before the push, when the size is still the position the new slot will get.
    const int32_t index = int32_t(table().slots.size());
    table().slots.push_back(SpriteSlot{std::make_unique<CSprite>()});
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    name_slot(index, name);
    return index;
}

// Undoes append_slot after a failed load, so the index is free for the next append.
void drop_last_slot()
{
    SpriteSlot& last = table().slots.back();
    auto it = table().names.find(*last.name);
    // Erased only if the name still leads to this slot, since another slot may have taken it over.
    // This must precede the pop, which destroys the name used as the key.
    if (it != table().names.end() && it->second == int32_t(table().slots.size()) - 1) table().names.erase(it);
    table().slots.pop_back();
}

bool is_url(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

bool load_file(CSprite* sprite, const char* name, int32_t images, bool precise, bool transparent, bool smooth,
               int32_t xorigin, int32_t yorigin)
{
    if (strcasecmp(Filename_GetExtension(name).c_str(), ".json") == 0) {
        // A skeleton: "<dir><base>.json" beside "<dir><base>.atlas" and the atlas's page images.
        const std::string path = name;
        // "art/hero.json" splits into "art/" and "hero.json"; cutting the 5 characters of ".json"
        // leaves "hero" for the loader. Without a slash the directory is empty.
        const size_t slash = path.find_last_of("/\\");
        const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string file = path.substr(dir.size());
        SkeletonAsset* asset = SkeletonAsset::LoadFiles(dir, file.substr(0, file.size() - 5));
        // A failed skeleton load returns before the sprite is touched, so its earlier content
        // survives. The delete also covers the null case.
        if (asset == nullptr || !asset->IsValid()) {
            delete asset;
            return false;
        }
        // Index and name are saved around Clear and put back, so the sprite keeps the identity of
        // its slot.
        const int32_t index = sprite->index;
        const char* spriteName = sprite->name;
        sprite->Clear();
        sprite->index = index;
        sprite->name = spriteName;
        sprite->SetSkeleton(asset);
        sprite->xorigin = xorigin;
        sprite->yorigin = yorigin;
        return true;
    }
    return sprite->LoadFromFile(name, images, precise, transparent, smooth, xorigin, yorigin, !transparent);
}

}  // namespace

void Sprite_Reset()
{
    table().slots.clear();
    table().slots.shrink_to_fit();
    table().names.clear();
}

sprites::SpriteSequenceServices& sprites::sprite_sequence_services()
{
    // The reader is null until the runner installs one, and Sprite_LoadChunk then skips the
    // sequences.
    static SpriteSequenceServices services;
    return services;
}

bool Sprite_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    // The count is checked against the chunk before the table is resized, so a corrupt count
    // neither causes a huge allocation nor discards the present table.
    const uint32_t count = chunk.list(0);
    if (!chunk.ok()) {
        runtime::report_bad_chunk("SPRT", "sprite count larger than the chunk");
        return false;
    }
    // The offsets in the list count from the start of the file, not of the chunk, so records are
    // read through a reader over the whole file.
    runtime::ChunkReader file = chunk.whole_file();
    const bool major2 = runtime::second_generation();
    Sprite_Reset();
    // All slots are made at once, so a record's position in the list is its sprite index, and a
    // zero offset just leaves its slot empty. A failure further down leaves the sprites loaded so
    // far in the table.
    table().slots.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.item(0, i);
        if (at == 0) continue;
        auto sprite = std::make_unique<CSprite>();
        // The record's first 60 bytes must lie in the file before a pointer to it is taken.
        if (!file.has(at, 60) || !sprite->LoadFromChunk(file.record(at), major2)) {
            runtime::report_bad_chunk("SPRT", "a sprite record leaves the file");
            return false;
        }
        const auto read_sequence = sprites::sprite_sequence_services().read;
        // Called before the sprite enters the table, so the reader gets the index but Sprite_Get
        // still returns null for it.
        if (read_sequence != nullptr && !read_sequence(int32_t(i), file, sprite->sequence_offset)) {
            runtime::report_bad_chunk("SPRT", "a sprite's sequence leaves the file or names an unknown track type");
            return false;
        }
        const char* text = file.text(file.u32(at));
        table().slots[i].sprite = std::move(sprite);
        name_slot(int32_t(i), text != nullptr ? text : "");
    }
    return true;
}

void Sprite_InitTextures()
{
    for (SpriteSlot& slot : table().slots) {
        if (slot.sprite == nullptr || slot.sprite->bitmaps.empty()) continue;
        slot.sprite->CreateTexturesFromBitmaps();
        slot.sprite->CreateTexturePageEntries();
    }
}

void Sprite_Shutdown()
{
    // Textures are freed explicitly while the sprites still exist; Sprite_Reset then destroys the
    // sprites.
    for (SpriteSlot& slot : table().slots)
        if (slot.sprite != nullptr) slot.sprite->FreeTextures();
    Sprite_Reset();
}

CSprite* Sprite_Get(int32_t index) { return in_range(index) ? table().slots[size_t(index)].sprite.get() : nullptr; }

bool Sprite_Exists(int32_t index) { return Sprite_Get(index) != nullptr; }

int32_t Sprite_Find(const char* name)
{
    if (name == nullptr) return -1;
    auto it = table().names.find(name);
    // The map alone does not prove that the sprite exists, so the slot is checked as well.
    return it != table().names.end() && Sprite_Exists(it->second) ? it->second : -1;
}

const char* Sprite_GetName(int32_t index)
{
    return Sprite_Exists(index) ? table().slots[size_t(index)].name->c_str() : "<undefined>";
}

int32_t Sprite_Count()
{
    int32_t n = 0;
    for (const SpriteSlot& slot : table().slots) n += slot.sprite != nullptr ? 1 : 0;
    return n;
}

int32_t Sprite_TableSize() { return int32_t(table().slots.size()); }

int32_t Sprite_Add(const char* name, int32_t images, bool precise, bool transparent, bool smooth, bool,
                   int32_t xorigin, int32_t yorigin)
{
    if (name == nullptr || is_url(name)) return -1;
    // The slot is appended before loading so that the loader works on a sprite that already has
    // its index and name; a failure takes the slot off again, leaving the table size unchanged.
    const int32_t index = append_slot();
    CSprite* sprite = Sprite_Get(index);
    const std::string extension = Filename_GetExtension(name);
    const bool vector_file = strcasecmp(extension.c_str(), ".qxs") == 0;
    const bool loaded = vector_file ? sprite->LoadVectorFile(name, xorigin, yorigin)
                                    : load_file(sprite, name, images, precise, transparent, smooth, xorigin, yorigin);
    if (!loaded) {
        drop_last_slot();
        return -1;
    }
    // Loading may have changed the sprite's index and name fields, so they are set again from the
    // slot.
    name_slot(index, *table().slots[size_t(index)].name);
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t images, bool precise, bool transparent, bool smooth,
                    bool, int32_t xorigin, int32_t yorigin)
{
    if (!in_range(index) || name == nullptr || is_url(name)) return false;
    // A missing file is rejected before anything changes, so the old sprite stays intact in that
    // case.
    if (!File_ExistsInSaveArea(name) && !File_ExistsInBundle(name)) return false;
    SpriteSlot& slot = table().slots[size_t(index)];
    // A deleted or empty slot can be filled this way. If the load then fails, the slot keeps this
    // new sprite.
    if (slot.sprite == nullptr) slot.sprite = std::make_unique<CSprite>();
    const bool loaded = load_file(slot.sprite.get(), name, images, precise, transparent, smooth, xorigin, yorigin);
    // Naming and the refresh run whatever the load returned, so instances follow the sprite's
    // present state even after a failure.
    name_slot(index, *slot.name);
    // The new frames may change the box of every instance that shows the sprite.
    sprites::Sprite_RefreshInstances(index);
    return loaded;
}

int32_t Sprite_CreateEmpty() { return append_slot(); }

int32_t Sprite_Duplicate(int32_t index)
{
    CSprite* source = Sprite_Get(index);
    if (source == nullptr) return -1;
    const int32_t copy = append_slot();
    // The append may move the slots; the sprites themselves stay where they are.
    CSprite* made = Sprite_Get(copy);
    made->Assign(*source);
    // A copy of a data-file sprite gets frames of its own, read back from the pages, so that it
    // can be edited; a frame stored scaled down keeps its display size.
    if (made->bitmaps.empty() && made->CreateBitmapsFromTextures()) {
        // The entries are copied by value before the list is cleared, because the new entries need
        // the old sizes to work out their scale.
        std::vector<TexturePageEntry> kept;
        for (const TexturePageEntry* e : made->entries) kept.push_back(e != nullptr ? *e : TexturePageEntry{});
        made->entries.clear();
        made->has_entries = false;
        made->CreateTexturesFromBitmaps();
        made->CreateTexturePageEntries();
        for (size_t i = 0; i < made->own_entries.size() && i < kept.size(); ++i) {
            TexturePageEntry& e = made->own_entries[i];
            // The ratio of display width to stored width: a crop of 64 stored as 32 gives 2, so
            // the new 32-pixel entry is displayed at 64 again. It is at least 1, also for an entry
            // of zero width, and the width's ratio serves for the height too.
            const int32_t k = kept[i].width > 0 ? std::max(1, kept[i].crop_width / kept[i].width) : 1;
            e.crop_width = int16_t(e.crop_width * k);
            e.crop_height = int16_t(e.crop_height * k);
            e.full_width = e.crop_width;
            e.full_height = e.crop_height;
        }
        // The copy no longer uses the packed masks, so EnsureMasks cannot expand them; its masks
        // now come from its own frames.
        made->packed_masks = nullptr;
        made->packed_mask_count = 0;
        made->BuildPreciseMasks();
    }
    name_slot(copy, *table().slots[size_t(copy)].name);
    return copy;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    if (!in_range(destination) || !Sprite_Exists(source)) return false;
    SpriteSlot& slot = table().slots[size_t(destination)];
    if (slot.sprite == nullptr) slot.sprite = std::make_unique<CSprite>();
    // Copying a sprite onto itself is skipped and still counts as success.
    if (destination != source) slot.sprite->Assign(*Sprite_Get(source));
    name_slot(destination, *slot.name);
    return true;
}

bool Sprite_Delete(int32_t index)
{
    if (!Sprite_Exists(index)) return false;
    SpriteSlot& slot = table().slots[size_t(index)];
    slot.sprite.reset();
    // The lookup has to come before the name is cleared, as the name is the key. The slot itself
    // remains, so the indexes of later sprites do not shift.
    auto it = table().names.find(*slot.name);
    if (it != table().names.end() && it->second == index) table().names.erase(it);
    slot.name->clear();
    return true;
}

namespace sprites {

// Takes ownership of the sprite: the table deletes it, so the caller must not.
int32_t add_sprite(CSprite* sprite, const char* name)
{
    const int32_t index = int32_t(table().slots.size());
    table().slots.push_back(SpriteSlot{std::unique_ptr<CSprite>(sprite)});
    name_slot(index, name != nullptr ? name : "");
    return index;
}

}  // namespace sprites
