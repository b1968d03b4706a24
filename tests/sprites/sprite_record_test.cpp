// The sprite and background records of the data file as the tables read them, the table's slots
// and names, and the cull radius.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "chunk_loading.h"
#include "data/data_state.h"
#include "data/save_area.h"
#include "datafile/bgnd.h"
#include "datafile/gen8.h"
#include "datafile/sprt.h"
#include "datafile/tpag.h"
#include "render/render_state.h"
#include "render/texture_chunks.h"
#include "render/textured_quads.h"
#include "runtime/array.h"
#include "runtime/game_generation.h"
#include "runtime/runtime_state.h"
#include "render/texture_value.h"
#include "runtime/error.h"
#include "sprites/background.h"
#include "sprites/resource_info_builtins.h"
#include "sprites/nine_slice.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "sprites/sprites_state.h"
#include "sprites/vector_sprite.h"
#include "vector_block.h"

namespace {

// Each test describes records, has load() write them into a data file in memory and read it back
// through the chunk loaders, then queries the process-wide tables by slot or name. Those tables
// outlive a test, so they are reset before and after each one. A test that loads a second file
// calls reset() first and expects its records at index 0 again.
class SpriteRecords : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        reset();
        test_chunks::forget();
    }
    static void reset()
    {
        sprites::reset_state();
        render::reset_state();
        data::reset_state();
        runtime::reset_state();
    }

    // A file with four page entries, the given sprites and backgrounds, loaded through the
    // header, page, sprite and background readers.
    bool load(int32_t generation, const std::vector<datafile::SpriteDefinition>& sprite_defs,
              const std::vector<datafile::BackgroundDefinition>& backgrounds = {})
    {
        datafile::DataFileWriter w;
        datafile::Gen8Definition header;
        header.generation = generation;
        datafile::write_gen8(w, header);
        // The entries get x = 0, 10, 20 and 30, so which() can recover the page number by dividing
        // by ten.
        std::vector<datafile::TexturePageEntryDefinition> pages(4);
        for (int16_t i = 0; i < 4; ++i) pages[size_t(i)].x = int16_t(i * 10);
        // The pages are written before the sprites and backgrounds because this call fills pages_
        // with the real locations that their placeholders are resolved to below.
        datafile::write_tpag(w, pages, &pages_);
        // Placeholders are resolved in a copy, so the caller's definition keeps them and can be
        // changed and loaded again into a file with other locations.
        std::vector<datafile::SpriteDefinition> defs = sprite_defs;
        for (auto& d : defs) {
            // A chunk of -2 marks a placeholder from page(), whose offset is a page number and not
            // a file offset. at() throws for a number past the four pages; other locations pass
            // through unchanged.
            for (auto& f : d.frames)
                if (f.chunk == -2) f = pages_.at(f.offset);
            for (auto& e : d.vector_entries)
                if (e.chunk == -2) e = pages_.at(e.offset);
        }
        datafile::write_sprt(w, defs, generation >= 2);
        std::vector<datafile::BackgroundDefinition> bgs = backgrounds;
        for (auto& b : bgs)
            if (b.entry.chunk == -2) b.entry = pages_.at(b.entry.offset);
        // Without backgrounds the file has no BGND chunk at all, although its loader is still
        // registered below.
        if (!bgs.empty()) datafile::write_bgnd(w, bgs);
        file_ = w.finish();
        // The readers consult this flag, so it is set before they run and by the same test that
        // chose the layout for write_sprt.
        runtime::set_second_generation(generation >= 2);
        return test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                         {"TPAG", TexturePage_LoadChunk},
                                         {"SPRT", Sprite_LoadChunk},
                                         {"BGND", Background_LoadChunk}});
    }
    // Page entry n of the file, resolved when the file is written.
    static datafile::Location page(uint32_t n) { return datafile::Location{-2, n}; }
    // The x of an entry tells which one it is.
    static int16_t which(const TexturePageEntry* e) { return e != nullptr ? int16_t(e->x / 10) : int16_t(-1); }

    std::vector<datafile::Location> pages_;
    std::vector<uint8_t> file_;
};

TEST_F(SpriteRecords, AShortRecordWithThreeFramesSharesItsOnePackedMaskAcrossFrames)
{
    datafile::SpriteDefinition s;
    s.name = "spr_dice";
    s.extended = false;
    s.width = 3;
    s.height = 2;
    s.frames = {page(0), page(1), page(2)};
    // One byte per pixel, row by row: 1 0 1, then 0 1 0. There is a single mask for the three
    // frames.
    s.masks = {{1, 0, 1, 0, 1, 0}};
    s.collision_kind = 1;
    ASSERT_TRUE(load(2, {s}));
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->frame_count, 3);
    EXPECT_EQ(which(sprite->GetFrameEntry(2)), 2);
    EXPECT_EQ(which(sprite->GetFrameEntry(-1)), 2);  // wraps to the last frame
    EXPECT_TRUE(sprite->precise);
    // The mask list is examined only after this call, which has to leave the record's mask
    // expanded to one byte per pixel.
    sprite->EnsureMasks();
    ASSERT_EQ(sprite->masks.size(), 1u);
    EXPECT_EQ(sprite->masks[0], (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));
    // Frame 2 has no mask of its own and must get the one that frame 0 uses.
    EXPECT_EQ(sprite->MaskFor(2), sprite->MaskFor(0));
    EXPECT_EQ(Sprite_Find("spr_dice"), 0);
    EXPECT_STREQ(Sprite_GetName(0), "spr_dice");
}

TEST_F(SpriteRecords, TheExtendedLayoutReadsItsCountWordOnlyInSecondGenerationFiles)
{
    datafile::SpriteDefinition s;
    s.name = "spr_four";
    s.frames = {page(0), page(1), page(2), page(3)};
    s.has_nine_slice = true;
    // The closing 4 is the only 4 in the list and must come back as tile_modes[4]; a reader that
    // is one word off would find another value there.
    s.nine_slice = {8, 8, 8, 8, 1, 0, 1, 0, 0, 4};
    ASSERT_TRUE(load(2, {s}));
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->frame_count, 4);
    EXPECT_EQ(which(sprite->GetFrameEntry(-1)), 3);
    ASSERT_NE(sprite->NineSlice(), nullptr);
    EXPECT_TRUE(sprite->NineSliceEnabled());
    EXPECT_EQ(sprite->NineSlice()->tile_modes[4], 4);
    reset();

    // A first-generation file: the extended layout has no frames and no count word.
    s.frames.clear();
    ASSERT_TRUE(load(1, {s}));
    ASSERT_NE(Sprite_Get(0), nullptr);
    EXPECT_EQ(Sprite_Get(0)->frame_count, 0);
    // With no frames there is nothing to wrap to, so the lookup must give null and not divide by a
    // zero count.
    EXPECT_EQ(Sprite_Get(0)->GetFrameEntry(0), nullptr);
}

TEST_F(SpriteRecords, AVectorRecordReadsItsPageEntriesAndItsCheckedBlock)
{
    using vector_test::Shape;
    datafile::SpriteDefinition s;
    s.name = "spr_shapes";
    s.kind = kSpriteVector;
    s.xorigin = 3;
    s.bbox_right = 9;
    s.vector_version = 8;
    s.vector_entries = {page(2)};
    // One 8 x 8 red rectangle, placed as item 0 at depth 1 with no clipping, in a single frame.
    s.vector_block = vector_test::block_of({Shape({0, 0, 8, 8}, vector_test::kRed)}, {{0, 1, 0}});
    ASSERT_TRUE(load(2, {s}));
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->kind, kSpriteVector);
    ASSERT_NE(sprite->vector, nullptr);
    EXPECT_EQ(sprite->frame_count, 1);
    ASSERT_EQ(sprite->entries.size(), 1u);
    EXPECT_EQ(which(sprite->entries[0]), 2);
    // The width comes from the block and replaces the record's: block_of writes the bound as 64 *
    // 20 = 1280 units, read back as 64 pixels. It is not the 8 of the rectangle.
    EXPECT_EQ(sprite->width, 64);  // the shape table's right bound
    // Not precise: the record's origin and box stay.
    EXPECT_EQ(sprite->xorigin, 3);
    EXPECT_EQ(sprite->bbox.right, 9.0f);
    reset();

    // A damaged block: the sprite is there, without its vector data.
    s.vector_block = vector_test::block_of({Shape({0, 0, 8, 8}, vector_test::kRed, {0, 1, 4})}, {{0, 1, 0}});
    ::testing::internal::CaptureStdout();
    // The result is kept and asserted only after the capture has ended, because a failing ASSERT
    // returns from the test at once and would leave stdout captured.
    const bool loaded = load(2, {s});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    ASSERT_NE(Sprite_Get(0), nullptr);
    // Damage costs the sprite only its drawing data: the chunk still loads, and the slot and the
    // name remain, so later indices do not shift.
    EXPECT_EQ(Sprite_Get(0)->vector, nullptr);
    EXPECT_EQ(Sprite_Get(0)->frame_count, 0);
    EXPECT_EQ(Sprite_Find("spr_shapes"), 0);
    EXPECT_NE(printed.find("Vector sprite data is damaged (a triangle index is past its vertices)"), std::string::npos)
        << printed;
}

TEST_F(SpriteRecords, CullRadiusIsTheFarthestCornerRoundedUp)
{
    // The box is 32 x 16. From origin (0, 0) the far corner is sqrt(32² + 16²) = 35.8 away, giving
    // 36; from the centre it is sqrt(16² + 8²) = 17.9, giving 18. An origin outside the box counts
    // too: (-4, 0) gives sqrt(36² + 16²) = 39.4, so 40.
    struct Case {
        int32_t xorigin, yorigin, radius;
    } cases[] = {{0, 0, 36}, {16, 8, 18}, {32, 16, 36}, {-4, 0, 40}};
    for (const Case& c : cases) {
        CSprite sprite;
        sprite.width = 32;
        sprite.height = 16;
        sprite.xorigin = c.xorigin;
        sprite.yorigin = c.yorigin;
        sprite.ComputeCullRadius();
        EXPECT_EQ(sprite.cull_radius, c.radius) << c.xorigin << ", " << c.yorigin;
    }
    // A negative value is moved up by the divisor, -0.5 + 4 = 3.5, and a zero divisor returns the
    // value unchanged where a plain fmod would give NaN.
    EXPECT_FLOAT_EQ(Math_PositiveFMod(-0.5f, 4.0f), 3.5f);
    EXPECT_FLOAT_EQ(Math_PositiveFMod(7.0f, 0.0f), 7.0f);
}

TEST_F(SpriteRecords, ARecordWhoseFramesLeaveTheFileIsABadChunk)
{
    datafile::SpriteDefinition s;
    s.name = "spr_bad";
    s.frames = {page(0)};
    // The untouched file has to load first, so that the later failure can only come from the
    // patched offset or the reduced set of loaders.
    ASSERT_TRUE(load(2, {s}));
    // Point the frame at the last bytes of the file: the 22-byte entry would leave it.
    const uint32_t sprt = uint32_t(std::search(file_.begin(), file_.end(), std::begin("SPRT"), std::end("SPRT") - 1) -
                                   file_.begin()) + 8;
    // The contents open with the record count, followed by the record offsets, which count from
    // the start of the file. This reads the first of them.
    const uint32_t record = runtime::FileView::load_u32(file_.data() + sprt + 4);
    runtime::FileView::store_u32(file_.data() + record + 88, uint32_t(file_.size() - 10));
    reset();
    // The patched bytes go straight to the chunk loaders, since load() would write a fresh file.
    // The generation flag therefore has to be set here again after the reset.
    runtime::set_second_generation(true);
    EXPECT_FALSE(test_chunks::load(file_, {{"GEN8", test_chunks::load_header}, {"SPRT", Sprite_LoadChunk}}));
}

TEST_F(SpriteRecords, SlotsAreNeverReusedAndLookupsOfEmptySlotsFail)
{
    const int32_t a = Sprite_CreateEmpty();
    const int32_t b = Sprite_CreateEmpty();
    EXPECT_STREQ(Sprite_GetName(b), "__newsprite1");
    EXPECT_EQ(Sprite_Find("__newsprite0"), a);
    EXPECT_TRUE(Sprite_Delete(a));
    EXPECT_FALSE(Sprite_Delete(a));
    EXPECT_EQ(Sprite_Get(a), nullptr);
    EXPECT_STREQ(Sprite_GetName(a), "<undefined>");
    EXPECT_EQ(Sprite_Find("__newsprite0"), -1);
    // Slot 0 is empty by now, yet the new sprite gets 2: an old index held elsewhere must not
    // start to name a different sprite.
    EXPECT_EQ(Sprite_CreateEmpty(), 2);
    // Only live sprites are counted, here slots 1 and 2, so the count is no upper bound for valid
    // indices.
    EXPECT_EQ(Sprite_Count(), 2);
    // A refused duplicate must not use up a slot either, as the next sprite created below is
    // expected at 3.
    EXPECT_EQ(Sprite_Duplicate(a), -1);
    EXPECT_FALSE(Sprite_Assign(b, a));
    EXPECT_EQ(Sprite_Add("no_such_file.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_CreateEmpty(), 3);  // the failed add gave its slot back
}

TEST_F(SpriteRecords, ADuplicateOfADataFileSpriteDrawsTheSamePagesAndKeepsItsName)
{
    datafile::SpriteDefinition s;
    s.name = "spr_src";
    s.frames = {page(1), page(2)};
    s.xorigin = 3;
    ASSERT_TRUE(load(2, {s}));
    const int32_t copy = Sprite_Duplicate(0);
    ASSERT_EQ(copy, 1);
    EXPECT_STREQ(Sprite_GetName(copy), "__newsprite1");
    // The pointers themselves are equal: the copy shares the entries of its source, which is why
    // it must not be marked as their owner.
    EXPECT_EQ(Sprite_Get(copy)->GetFrameEntry(1), Sprite_Get(0)->GetFrameEntry(1));
    EXPECT_FALSE(Sprite_Get(copy)->owns_entries);
    EXPECT_EQ(Sprite_Get(copy)->xorigin, 3);
}

TEST_F(SpriteRecords, BackgroundsKeepTileFieldsFromFormatTwoInSecondGenerationFiles)
{
    datafile::BackgroundDefinition tiles;
    tiles.name = "ts_board";
    tiles.entry = page(3);
    tiles.tile_width = 16;
    tiles.tile_height = 8;
    tiles.columns = 4;
    tiles.frames_per_tile = 2;
    tiles.frame_length = 250000;
    // Six images at two frames per tile make three tiles. Tile 2, frame 1 is image 2 * 2 + 1 = 5,
    // which holds the value 5.
    tiles.tiles = {0, 1, 2, 3, 4, 5};
    datafile::BackgroundDefinition plain;
    plain.name = "ts_board";
    plain.version = 1;
    plain.tile_width = 16;
    ASSERT_TRUE(load(2, {}, {tiles, plain, datafile::BackgroundDefinition{"bg_none"}}));
    const Background* t = Background_Get(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tile_count, 3);
    EXPECT_EQ(t->frame_length, 250000);
    EXPECT_EQ(Background_TileImage(t, 2, 1), 5);
    EXPECT_EQ(which(t->entry), 3);
    EXPECT_EQ(Background_Get(1)->tile_width, 0);  // format version 1
    EXPECT_EQ(Background_Find("ts_board"), 0);    // the first of two equal names
    EXPECT_EQ(Background_Get(2)->entry, nullptr);
    EXPECT_EQ(Background_Get(2)->width, 0);
    EXPECT_STREQ(Background_GetName(7), "<undefined>");
    reset();
    // The same definition that kept its tile fields above loses them here, so the record's format
    // and the file's generation must both allow them.
    ASSERT_TRUE(load(1, {}, {tiles}));
    EXPECT_EQ(Background_Get(0)->tile_width, 0);  // first-generation file
}

// A tileset's texture is its page entry (its texture id without one); its UVs are those of the
// entry; an index that is no background raises the background message.
TEST_F(SpriteRecords, TilesetTexturesAndUVsComeFromTheirPageEntries)
{
    datafile::BackgroundDefinition tiles;
    tiles.name = "ts_board";
    tiles.entry = page(2);
    ASSERT_TRUE(load(2, {}, {tiles, datafile::BackgroundDefinition{"bg_none"}}));
    auto call = [](auto routine, double index) {
        RValue result = RValue_MakeUndefined();
        RValue arg = RValue_MakeReal(index);
        routine(result, nullptr, nullptr, 1, &arg);
        return result;
    };
    RValue texture = call(sprites::Ftileset_get_texture, 0);
    EXPECT_EQ(which(render::arg_texture_value(&texture, 0).entry), 2);
    RValue none = call(sprites::Ftileset_get_texture, 1);
    EXPECT_EQ(render::arg_texture_value(&none, 0).entry, nullptr);
    EXPECT_EQ(render::arg_texture_value(&none, 0).id, -1);
    RValue uvs = call(sprites::Ftileset_get_uvs, 0);
    // The kind is asserted first because the array member may be read only when the value holds an
    // array.
    ASSERT_EQ(RValue_Kind(uvs), KIND_ARRAY);
    EXPECT_EQ(Array_GetLength(uvs.arr), 8);
    // The returned array belongs to the caller and has to be released here.
    RValue_Release(&uvs);
    for (auto routine : {sprites::Ftileset_get_texture, sprites::Ftileset_get_uvs}) {
        try {
            call(routine, 9);
            // Reached only when the routine returns normally; without it a missing exception would
            // let the test pass.
            ADD_FAILURE() << "no error for a missing tileset";
        } catch (const QXVNLException& e) {
            EXPECT_NE(std::string(e.what()).find("Trying to get texture from non-existing background."), std::string::npos);
        }
    }
}

TEST_F(SpriteRecords, SpriteAddCutsAnImageFileOfTheBundleIntoAStripOfFrames)
{
    // The decoder fixtures: rgba8.png and transparent.gif are 13 x 11.
    const std::string here = __FILE__;
    // The path is cut at the last "/sprites/", so a directory of that name higher up does no harm,
    // and the fixtures are found beside this test's directory.
    data::set_bundle_directory(here.substr(0, here.rfind("/sprites/")) + "/render/fixtures");
    const int32_t strip = Sprite_Add("rgba8.png", 3, true, true, false, true, 2, 1);
    ASSERT_GE(strip, 0);
    const CSprite* s = Sprite_Get(strip);
    EXPECT_EQ(s->frame_count, 3);
    EXPECT_EQ(s->width, 4);  // 13 / 3: the last column is unused
    EXPECT_EQ(s->height, 11);
    EXPECT_EQ(s->xorigin, 2);
    EXPECT_TRUE(s->owns_entries);
    EXPECT_STREQ(Sprite_GetName(strip), "__newsprite0");
    // An image count of 0 is taken as one frame, which keeps the full width of 13.
    const int32_t whole = Sprite_Add("transparent.gif", 0, false, false, false, true, 0, 0);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(Sprite_Get(whole)->frame_count, 1);
    EXPECT_EQ(Sprite_Get(whole)->width, 13);
    EXPECT_EQ(Sprite_Add("rgba8.png.rgba", 1, false, false, false, true, 0, 0), -1);  // no image signature
    // Replacing changes the picture in place: the slot and its generated name stay the same.
    EXPECT_TRUE(Sprite_Replace(whole, "rgba8.png", 1, false, false, false, true, 0, 0));
    EXPECT_STREQ(Sprite_GetName(whole), "__newsprite1");
}

}  // namespace
