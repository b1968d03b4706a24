// Background records, the BGND chunk and the background table.
#include "sprites/background.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/game_file_view.h"
#include "runtime/game_generation.h"

namespace {

// Holds the backgrounds in one table, where a slot's position is the index that the lookups take.
// Background_LoadChunk empties the table and refills it, with load_record decoding each record; a
// slot with a null record counts as missing everywhere. The drawing functions take a record, not
// an index, and go through its page entry if it has one, else through its texture id. Records and
// names handed out by the lookups stay valid only until the next reset or load.
struct BackgroundSlot {
    std::unique_ptr<Background> background;
    std::string name;
};

// The table is a local static, built on the first call, so it does not depend on the
// initialisation order of other globals.
std::vector<BackgroundSlot>& slots()
{
    static std::vector<BackgroundSlot> table;
    return table;
}

constexpr float kPi = 3.1415927f;

// Reads one record; false when it leaves the file.
bool load_record(Background* b, runtime::ChunkReader r, bool second_generation)
{
    const runtime::FileView& file = r.file();
    b->transparent = r.u32(4) != 0;
    b->smooth = r.u32(8) != 0;
    b->preload = r.u32(12) != 0;
    const uint32_t entry = r.u32(16);
    const uint32_t version = r.u32(20);
    if (!r.ok()) return false;
    // An entry offset of 0 means no page entry: width and height then keep their default 0.
    // Otherwise the whole entry must lie inside the file before its size fields are read through
    // the pointer.
    if (entry != 0) {
        if (!file.contains(entry, sizeof(TexturePageEntry))) return false;
        b->entry = reinterpret_cast<TexturePageEntry*>(file.base + entry);
        b->width = b->entry->full_width;
        b->height = b->entry->full_height;
    }
    // Records without tile data end here as a success, with the tile fields at their defaults;
    // tile_table stays null, which makes Background_TileImage answer 0.
    if (!second_generation || version < 2) return true;
    b->tile_width = r.i32(24);
    b->tile_height = r.i32(28);
    b->border_x = r.i32(32);
    b->border_y = r.i32(36);
    b->columns = r.i32(40);
    b->frames_per_tile = r.i32(44);
    b->tile_count = r.i32(48);
    b->frame_length = int64_t(r.u64(56));
    // Negative counts must be refused before the casts below, which would turn them into huge
    // unsigned sizes.
    if (!r.ok() || b->tile_count < 0 || b->frames_per_tile < 0) return false;
    // Computed in 64 bits, where even two counts of 2147483647 times 4 still fit. For example, 3
    // tiles of 4 frames need 3 * 4 * 4 = 48 bytes, starting at offset 64 of the record.
    const uint64_t table_bytes = uint64_t(b->tile_count) * uint64_t(b->frames_per_tile) * 4;
    b->tile_table = r.bytes(64, table_bytes);
    return r.ok();
}

}  // namespace

void Background_Reset()
{
    // Only a background with its own texture has something to free; those from the data file keep
    // texture_id at -1 and are skipped.
    for (BackgroundSlot& slot : slots())
        if (slot.background != nullptr && slot.background->texture_id >= 0) Texture_Free(slot.background->texture_id);
    slots().clear();
    slots().shrink_to_fit();
}

bool Background_LoadChunk(uint8_t* body, uint32_t size, uint8_t*)
{
    runtime::ChunkReader chunk = runtime::loaded_chunk(body, size);
    const uint32_t count = chunk.list(0);
    // Checked before the reset below, so a bad count leaves the present table untouched.
    if (!chunk.ok()) {
        runtime::report_bad_chunk("BGND", "background count larger than the chunk");
        return false;
    }
    // Record offsets count from the start of the file, not of the chunk, so records and names are
    // read through a reader over the whole file.
    runtime::ChunkReader file = chunk.whole_file();
    const bool second = runtime::second_generation();
    Background_Reset();
    slots().resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.item(0, i);
        // A zero offset leaves its slot empty instead of closing the gap, so later backgrounds
        // keep their indices.
        if (at == 0) continue;
        auto background = std::make_unique<Background>();
        // 24 bytes cover the fields up to the format version at offset 20. On failure the
        // half-read record is freed by its unique_ptr, the slots filled before it stay, and the
        // rest remain empty.
        if (!file.has(at, 24) || !load_record(background.get(), file.record(at), second)) {
            runtime::report_bad_chunk("BGND", "a background record leaves the file");
            return false;
        }
        const char* name = file.text(file.u32(at));
        slots()[i] = BackgroundSlot{std::move(background), name != nullptr ? name : ""};
    }
    return true;
}

void Background_InitTextures() {}

void Background_Shutdown() { Background_Reset(); }

Background* Background_Get(int32_t index)
{
    return index >= 0 && size_t(index) < slots().size() ? slots()[size_t(index)].background.get() : nullptr;
}

bool Background_Exists(int32_t index) { return Background_Get(index) != nullptr; }

// Linear search in index order, so with duplicate names the lowest index wins. Empty slots are
// skipped, because their empty name would otherwise match "".
int32_t Background_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < slots().size(); ++i)
        if (slots()[i].background != nullptr && slots()[i].name == name) return int32_t(i);
    return -1;
}

const char* Background_GetName(int32_t index)
{
    return Background_Exists(index) ? slots()[size_t(index)].name.c_str() : "<undefined>";
}

// Counts filled slots only, so the result can be smaller than the highest valid index plus one.
int32_t Background_Count()
{
    int32_t n = 0;
    for (const BackgroundSlot& slot : slots()) n += slot.background != nullptr ? 1 : 0;
    return n;
}

int32_t Background_TileImage(const Background* b, int32_t tile, int32_t frame)
{
    if (b == nullptr || b->tile_table == nullptr || tile < 0 || tile >= b->tile_count || frame < 0 ||
        frame >= b->frames_per_tile)
        return 0;
    // The table is stored tile by tile, with the frames of one tile side by side. With 4 frames
    // per tile, tile 2 at frame 1 is entry 2 * 4 + 1 = 9, at byte 36.
    const uint8_t* p = b->tile_table + (size_t(tile) * size_t(b->frames_per_tile) + size_t(frame)) * 4;
    return int32_t(runtime::FileView::load_u32(p));
}

bool Background_DrawGeneral(const Background* b, float left, float top, float width, float height, float x, float y,
                            float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha)
{
    if (b == nullptr) return false;
    // The callees get radians: 90 degrees becomes about 1.5708.
    const float a = angle * kPi / 180.0f;
    if (b->entry != nullptr)
        return TexturePageEntry_DrawGeneral(b->entry, left, top, width, height, x, y, xs, ys, a, c1, c2, c3, c4, alpha);
    return Texture_DrawGeneral(b->texture_id, left, top, width, height, x, y, xs, ys, a, c1, c2, c3, c4, alpha);
}

bool Background_DrawPart(const Background* b, float left, float top, float width, float height, float x, float y,
                         float xs, float ys, uint32_t colour, float alpha)
{
    if (b == nullptr) return false;
    if (b->entry != nullptr)
        return TexturePageEntry_DrawPart(b->entry, left, top, width, height, x, y, xs, ys, 0, colour, alpha);
    return Texture_DrawPart(b->texture_id, left, top, width, height, x, y, xs, ys, 0, colour, alpha);
}

bool Background_DrawTiled(const Background* b, float x, float y, float xs, float ys, bool htiled, bool vtiled,
                          float left, float top, float right, float bottom, uint32_t colour, float alpha)
{
    if (b == nullptr) return false;
    if (b->entry != nullptr)
        return TexturePageEntry_DrawTiled(b->entry, 0, 0, x, y, xs, ys, htiled, vtiled, left, top, right, bottom,
                                          colour, alpha);
    return Texture_DrawTiled(b->texture_id, 0, 0, x, y, xs, ys, htiled, vtiled, left, top, right, bottom, colour,
                             alpha);
}
