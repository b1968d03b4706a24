// Tilemap and tile drawing: mirror, flip and rotation of a tile, frame-table cells of 0, tile
// indices outside the tileset, the culled cell range with a fractional origin, batches of at most
// VertexBuilder_GetMaxVertices() / 6 quads, and the trimmed-page path.
#include "../chunk_loading.h"
#include "datafile/bgnd.h"
#include "datafile/gen8.h"
#include "room_draw_fixture.h"
#include "runtime/game_generation.h"
#include "sprites/background.h"
#include "world/sprite_services.h"
#include "world/tilemap_draw.h"

namespace render_test {
namespace {

constexpr uint32_t A = 0xFF0000FF, B = 0xFF00FF00, C = 0xFFFF0000, D = 0xFFFFFFFF;

// Texture 8 x 4: cell 0 black, cell 1 a 4 x 4 tile of quadrants A B / C D.
int32_t g_texture = -1;
TexturePageEntry g_trimmed{};
bool g_useTrimmed = false;
const int32_t kFrames[] = {0, 1, 0};  // tile 1 shows cell 1; tile 2's entry is 0

bool tileset(int32_t index, world::TilesetInfo* out)
{
    if (index != 0) return false;
    out->tileWidth = out->tileHeight = 4;
    out->columns = 2;
    out->framesPerTile = 1;
    out->tileCount = 3;
    out->frames = kFrames;
    out->textureId = g_texture;
    out->entry = g_useTrimmed ? &g_trimmed : nullptr;
    return true;
}

class Tilemaps : public RoomDrawTest {
protected:
    void SetUp() override
    {
        RoomDrawTest::SetUp();
        std::vector<uint32_t> texels(8 * 4, 0xFF000000);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) texels[y * 8 + 4 + x] = y < 2 ? (x < 2 ? A : B) : (x < 2 ? C : D);
        }
        g_texture = Texture_CreateFromPixels(8, 4, texels.data(), uint32_t(texels.size() * 4));
        ASSERT_GE(g_texture, 0);
        g_useTrimmed = false;
        world::room_draw_services().tileset = tileset;
        surface_ = Surface_Create(8, 8, -1);
        ASSERT_GE(surface_, 0);
        Draw_SetColour(0xFFFFFF);
        Draw_SetAlpha(1.0);
    }

    // The colours at the centres of the four quadrants of the tile drawn at (0, 0).
    std::vector<uint32_t> quadrants(uint32_t word)
    {
        const std::vector<uint32_t> p = draw_into(surface_, [&] { Tile_Draw(CullRect{}, 0, word, 0, 0, 0, 0); });
        if (p.size() != 64) return {};
        return {p[1 * 8 + 1], p[1 * 8 + 2], p[2 * 8 + 1], p[2 * 8 + 2]};
    }

    int32_t surface_ = -1;
};

TEST_F(Tilemaps, MirrorFlipAndRotateTurnTheTileInThatOrder)
{
    struct Case {
        const char* name;
        uint32_t bits;
        std::vector<uint32_t> expected;  // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {"plain", 0, {A, B, C, D}},
        {"mirror", 1u << 28, {B, A, D, C}},
        {"flip", 1u << 29, {C, D, A, B}},
        {"rotate: 90 degrees clockwise", 1u << 30, {C, A, D, B}},
        {"mirror, then flip, then rotate", 7u << 28, {B, D, A, C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quadrants(1 | c.bits), c.expected);
    }
}

TEST_F(Tilemaps, EmptyFrameEntriesAndIndicesOutsideTheTilesetDrawNothing)
{
    const std::vector<uint32_t> none = {0, 0, 0, 0};
    EXPECT_EQ(quadrants(2), none);        // index 2 has frame-table entry 0
    EXPECT_EQ(quadrants(3), none);        // past the tileset's 3 tiles
    EXPECT_EQ(quadrants(0x7FFFF), none);  // the largest index
    EXPECT_EQ(quadrants(0), none);
}

TEST_F(Tilemaps, VisibleCellsFollowTheTruncatedOriginAndSplitIntoBatches)
{
    // 4 x 2 cells of tile 1 at x = 2.7: the range is culled from x = 2, the quads sit at 2.7.
    std::vector<uint32_t> cells(8, 1);
    TilemapElement map;
    map.tileset = 0;
    map.width = 4;
    map.height = 2;
    map.cells = cells.data();
    VertexBuilder_ResetStats();
    std::vector<uint32_t> p = draw_into(surface_, [&] { Tilemap_Draw(CullRect{0, 0, 7, 7}, nullptr, &map, 2.7f, 0, 0); });
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[0 * 8 + 2], 0u);  // left of 2.7: nothing
    EXPECT_EQ(p[0 * 8 + 3], A);   // the first quad starts at 2.7 (pixel centre 3.5)
    EXPECT_EQ(p[4 * 8 + 3], A);   // the second row
    EXPECT_EQ(VertexBuilder_GetStats().allocations, 1);

    // A view far to the left of the origin gives an empty range: no allocation.
    VertexBuilder_ResetStats();
    Tilemap_Draw(CullRect{-100, 0, -50, 7}, nullptr, &map, 2.7f, 0, 0);
    EXPECT_EQ(VertexBuilder_GetStats().allocations, 0);

    // More cells than one batch holds: allocations of at most max / 6 quads.
    const int32_t perBatch = VertexBuilder_GetMaxVertices() / 6;
    std::vector<uint32_t> row(size_t(perBatch) + 10, 1);
    map.width = int32_t(row.size());
    map.height = 1;
    map.cells = row.data();
    VertexBuilder_ResetStats();
    Tilemap_Draw(CullRect{0, 0, 4.0f * float(row.size()), 4}, nullptr, &map, 0, 0, 0);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().allocations, 2);
}

TEST_F(Tilemaps, TrimmedPageDrawsEveryCellAsAPartOfTheImage)
{
    // A page entry trimmed by one row at the top (page scale 1): image row y is page row y - 1.
    g_trimmed = TexturePageEntry{0, 0, 8, 4, 0, 1, 8, 4, 8, 4, int16_t(g_texture)};
    g_useTrimmed = true;
    world::TilesetInfo info;
    ASSERT_TRUE(tileset(0, &info));
    EXPECT_FALSE(world::Tileset_GetTextureInfo(info).fast);
    std::vector<uint32_t> cells = {1};
    TilemapElement map;
    map.tileset = 0;
    map.width = map.height = 1;
    map.cells = cells.data();
    std::vector<uint32_t> p = draw_into(surface_, [&] { Tilemap_Draw(CullRect{0, 0, 7, 7}, nullptr, &map, 0, 0, 0); });
    ASSERT_EQ(p.size(), 64u);
    // The tile's image rows 0..3 are page rows -1..2: it shows one row lower, its first row empty.
    EXPECT_EQ(p[0 * 8 + 1], 0u);
    EXPECT_EQ(p[1 * 8 + 1], A);
    EXPECT_EQ(p[2 * 8 + 2], B);
    EXPECT_EQ(p[3 * 8 + 1], C);
    EXPECT_EQ(p[3 * 8 + 2], D);
    EXPECT_EQ(p[4 * 8 + 1], 0u);
}

}  // namespace
}  // namespace render_test

namespace world_test {
namespace {

// A tileset record with no frames per tile has a tile table of no entries, whatever its tile
// count says. The drawing side must not be handed a table that it would read past.
TEST_F(WorldTest, ATilesetWithoutFramesHandsOutNoFrameTable)
{
    datafile::DataFileWriter writer;
    datafile::Gen8Definition header;
    header.generation = 2;
    datafile::write_gen8(writer, header);
    datafile::BackgroundDefinition frameless;
    frameless.name = "ts_frameless";
    frameless.tile_width = frameless.tile_height = 4;
    frameless.columns = 2;
    frameless.frames_per_tile = 0;
    frameless.tiles = {7, 8, 9};  // counted as three tiles, but no table for zero frames
    datafile::BackgroundDefinition animated = frameless;
    animated.name = "ts_animated";
    animated.frames_per_tile = 2;
    animated.tiles = {0, 1, 2, 3};
    datafile::write_bgnd(writer, {frameless, animated});
    std::vector<uint8_t> file = writer.finish();
    runtime::set_second_generation(true);
    ASSERT_TRUE(test_chunks::load(file, {{"GEN8", test_chunks::load_header}, {"BGND", Background_LoadChunk}}));
    world::install_sprite_services();
    for (int32_t index : {0, 1}) {
        const Background* b = Background_Get(index);
        ASSERT_NE(b, nullptr);
        world::TilesetInfo t;
        ASSERT_TRUE(world::room_draw_services().tileset(index, &t));
        const int64_t entries = int64_t(b->tile_count) * b->frames_per_tile;
        if (t.frames != nullptr) EXPECT_LE(int64_t(t.tileCount) * t.framesPerTile, entries) << index;
        EXPECT_EQ(t.tileCount, b->tile_count) << "the count the tile builtins check stays";
    }
    world::TilesetInfo animatedInfo;
    world::room_draw_services().tileset(1, &animatedInfo);
    ASSERT_NE(animatedInfo.frames, nullptr);
    EXPECT_EQ(animatedInfo.frames[3], 3);
    test_chunks::forget();
}

}  // namespace
}  // namespace world_test
