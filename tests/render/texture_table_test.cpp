// The texture table and the texture chunks of a data file: reused ids, texel sizes, TXTR
// textures with their page entries and mip counts, texture groups with skeleton atlas pages, and
// embedded images, loaded through the game data file's chunk table.
#include <gtest/gtest.h>

#include <cstring>

#include "chunk_loading.h"
#include "data/data_state.h"
#include "datafile/embi.h"
#include "datafile/gen8.h"
#include "datafile/texture_encode.h"
#include "datafile/tgin.h"
#include "datafile/tpag.h"
#include "datafile/txtr.h"
#include "pages_fixture.h"
#include "render/render_state.h"
#include "render/texture_chunks.h"
#include "render/texture_groups.h"
#include "render/textured_quads.h"

namespace {

using render_test::PagesTest;

using TextureTable = PagesTest;

TEST_F(TextureTable, FreedIdsAreReusedAndTexelSizesFollowThePowerOfTwoTexture) {
    const int32_t first = SolidTexture(4, 4, 0xFFFFFFFF);
    std::vector<int32_t> ids = {first};
    for (int i = 0; i < 3; ++i) ids.push_back(SolidTexture(4, 4, 0xFFFFFFFF));
    EXPECT_EQ(ids, (std::vector<int32_t>{first, first + 1, first + 2, first + 3}));
    Texture_Free(first + 2);
    EXPECT_FALSE(Texture_Exists(first + 2));
    EXPECT_EQ(SolidTexture(4, 4, 0xFFFFFFFF), first + 2);

    const int32_t wide = SolidTexture(100, 50, 0xFF0000FF);
    const TextureEntry* e = Texture_GetEntry(wide);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 100);
    EXPECT_EQ(e->height, 50);
    EXPECT_FLOAT_EQ(e->texel_width, 1.0f / 128);
    EXPECT_FLOAT_EQ(e->texel_height, 1.0f / 64);
    EXPECT_FLOAT_EQ(Texture_GetTexelWidth(wide), 100.0f / 128);
    EXPECT_FLOAT_EQ(Texture_GetTexelHeight(wide), 50.0f / 64);

    for (int32_t bad : {-1, 5000}) {
        EXPECT_EQ(Texture_GetEntry(bad), nullptr);
        EXPECT_EQ(Texture_GetGPUTexture(bad), nullptr);
        EXPECT_FLOAT_EQ(Texture_GetTexelWidth(bad), 1.0f);
    }
}

// An entry keeps its sides as int16: a side of 40000 would wrap to -25536 and crop silently.
TEST_F(TextureTable, SidesAnEntryCannotHoldAreRefusedWithAMessage) {
    const int32_t size_before = Texture_GetTableSize();
    std::vector<uint32_t> row(40000, 0xFFFFFFFF);
    int32_t id = 0;
    const std::string out = Printed([&] {
        id = Texture_CreateFromPixels(40000, 1, row.data(), static_cast<uint32_t>(row.size() * 4));
    });
    EXPECT_EQ(id, -1);
    EXPECT_NE(out.find("Texture_CreateFromPixels: a texture of 40000 x 1 is larger than the largest side a texture "
                       "entry holds (32767)"),
              std::string::npos)
        << out;
    EXPECT_EQ(Texture_GetTableSize(), size_before) << "no entry was taken";
    const int32_t largest = Texture_CreateFromPixels(32767, 1, row.data(), 32767 * 4);
    ASSERT_GE(largest, 0);
    EXPECT_EQ(Texture_GetEntry(largest)->width, 32767);
}

TEST_F(TextureTable, AlphaMaskIsWhiteWithTheMaskAsAlpha) {
    const uint8_t mask[6] = {0, 64, 128, 192, 255, 7};
    const int32_t id = Texture_CreateFromAlphaMask(3, 2, mask);
    ASSERT_GE(id, 0);
    const GPUTexture* t = Texture_GetGPUTexture(id);
    ASSERT_EQ(t->width, 4);  // rounded up
    uint32_t texel;
    std::memcpy(&texel, t->texels + (1 * 4 + 1) * 4, 4);  // (1, 1): mask[4]
    EXPECT_EQ(texel, 0xFFFFFFFFu);
    std::memcpy(&texel, t->texels + 4, 4);  // (1, 0): mask[1]
    EXPECT_EQ(texel, 0x40FFFFFFu);
    EXPECT_EQ(Texture_CreateFromAlphaMask(0, 2, mask), -1);
}

TEST_F(TextureTable, RenderTargetsHaveTheirOwnSizeAndAFailedOneMakesNoEntry) {
    const int32_t size_before = Texture_GetTableSize();
    const int32_t id = Texture_CreateRenderTarget(30, 10, true, 0, 4);
    ASSERT_GE(id, 0);
    EXPECT_FLOAT_EQ(Texture_GetEntry(id)->texel_width, 1.0f / 30);
    EXPECT_NE(Texture_GetGPUTexture(id)->flags & kTextureDepthBuffer, 0u);
    // Type 1 asks for a format the device does not have.
    EXPECT_EQ(Texture_CreateRenderTarget(8, 8, true, 0, 1), -1);
    EXPECT_EQ(Texture_GetTableSize(), size_before + 1);
}

// A data file with two TXTR textures and one that is no image, three page entries, two texture
// groups and two embedded images.
class TextureChunks : public PagesTest {
protected:
    // The renderer's tables go first, then the header the chunks were read with.
    void TearDown() override {
        render::reset_state();
        data::reset_state();
        PagesTest::TearDown();
    }

    bool Load(uint32_t tgin_version = 1, uint32_t embi_version = 1) {
        datafile::DataFileWriter w;
        datafile::write_gen8(w, datafile::Gen8Definition{});
        datafile::TexturePageEntryDefinition a, b, c;
        a.x = 1, a.width = a.crop_width = a.full_width = 2, a.height = a.crop_height = a.full_height = 2;
        a.texture = 1;
        b.texture = 0;
        c.texture = 2;  // the entry that is no image
        std::vector<datafile::Location> entries;
        datafile::write_tpag(w, {a, b, c}, &entries);
        datafile::write_tgin(w, {{"main", {1, 0}, {3}, {5}, {}, {}}, {"other", {}, {}, {}, {2}, {}}}, tgin_version);
        datafile::write_embi(w, {{"pt_shape_disk", entries[0]}, {"pt_shape_snow", {-1, 0}}}, embi_version);
        const uint8_t texels[4 * 4 * 4] = {};
        datafile::write_txtr(w, {{0, 0, datafile::encode_raw_texture(texels, 4, 4, 0)},
                                 {1, 3, datafile::encode_qoif(texels, 2, 2)},
                                 {0, 0, std::vector<uint8_t>{'n', 'o', 'n', 'e', 0, 0, 0, 0}}});
        file_ = w.finish();
        g_RenderHooks.game_data_begin = file_.data();
        g_RenderHooks.game_data_end = file_.data() + file_.size();
        return load_chunks();
    }

    // The chunks of `file_` through their loaders, in file order.
    bool load_chunks()
    {
        return test_chunks::load(file_, {{"GEN8", test_chunks::load_header},
                                         {"EMBI", EmbeddedImage_ReadChunk},
                                         {"TPAG", TexturePage_LoadChunk},
                                         {"TGIN", TextureGroup_ReadChunk},
                                         {"TXTR", Texture_LoadChunk}});
    }

    TexturePageEntry* Page(size_t i) { return reinterpret_cast<TexturePageEntry*>(render::texture_pages().entries.at(i)); }

    std::vector<uint8_t> file_;
};

TEST_F(TextureChunks, TexturesPagesGroupsAndImagesAreMadeAndMapped) {
    // Sprite 5 has a skeleton of two atlas pages whose textures are ids 1 and 0 already.
    TextureGroup_SetSkeletonSource({[](int32_t sprite) { return sprite == 5 ? 2 : 0; },
                                    [](int32_t, int32_t page) { return page == 0 ? 1 : 0; }});
    ASSERT_TRUE(Load());

    const std::vector<render::TextureEntry>& txtr = render::texture_chunk().textures;
    ASSERT_EQ(txtr.size(), 3u);
    const int32_t id0 = txtr[0].texture_number, id1 = txtr[1].texture_number;
    ASSERT_TRUE(Texture_Exists(id0));
    ASSERT_TRUE(Texture_Exists(id1));
    EXPECT_EQ(txtr[2].texture_number, -1);  // no image: no texture
    EXPECT_EQ(Texture_GetEntry(id0)->width, 4);
    EXPECT_FLOAT_EQ(Texture_GetEntry(id1)->texel_width, 0.5f);
    // The mip count of the second entry.
    EXPECT_NE(Texture_GetGPUTexture(id1)->flags & kTextureWantsMips, 0u);
    EXPECT_EQ(Texture_GetGPUTexture(id1)->max_mip_level, 3);

    EXPECT_EQ(Page(0)->texture_id, id1);
    EXPECT_EQ(Page(1)->texture_id, id0);
    EXPECT_EQ(Page(2)->texture_id, -1);

    ASSERT_EQ(TextureGroup_GetCount(), 2);
    TextureGroup* main = TextureGroup_FindByName("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(TextureGroup_FindByName("mai"), nullptr);
    // Own textures mapped to ids; the atlas pages after them kept as the ids they are.
    ASSERT_EQ(main->texture_count, 4);
    EXPECT_EQ(std::vector<int32_t>(main->textures, main->textures + 4), (std::vector<int32_t>{id1, id0, 1, 0}));
    EXPECT_EQ(main->sprite_count, 1);
    EXPECT_EQ(main->sprites.at(0), 3u);
    EXPECT_EQ(main->skeletal_sprite_count, 1);
    EXPECT_EQ(TextureGroup_FindByTexture(id0), main);
    EXPECT_EQ(TextureGroup_FindByTexture(12345), nullptr);
    EXPECT_EQ(TextureGroup_Get(1)->font_count, 1);

    ASSERT_EQ(EmbeddedImage_GetCount(), 2);
    EmbeddedImage* disk = EmbeddedImage_FindByName("pt_shape_disk", false);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->entry, Page(0));
    EXPECT_EQ(EmbeddedImage_FindByName("shape_d", true), disk);
    EXPECT_EQ(EmbeddedImage_FindByName("shape_d", false), nullptr);
    EXPECT_EQ(EmbeddedImage_FindByName(nullptr, true), nullptr);
    EmbeddedImage* snow = EmbeddedImage_FindByName("pt_shape_snow", false);
    ASSERT_NE(snow, nullptr);
    EXPECT_EQ(snow->entry, nullptr);
}

TEST_F(TextureChunks, ChunksOfAnotherVersionAreRefusedAndTheLoadGoesOn) {
    EXPECT_TRUE(Load(2, 0));
    EXPECT_EQ(TextureGroup_GetCount(), 0);
    EXPECT_EQ(EmbeddedImage_GetCount(), 0);
    EXPECT_EQ(render::texture_chunk().textures.size(), 3u);
}

TEST_F(TextureChunks, GroupListOutsideTheFileFailsTheLoad) {
    datafile::DataFileWriter w;
    datafile::write_gen8(w, datafile::Gen8Definition{});
    datafile::ChunkBody& b = w.add_chunk("TGIN");
    b.u32(1);
    b.u32(1);
    b.u32(0x7FFFFFF0u);  // the group's offset
    file_ = w.finish();
    EXPECT_FALSE(load_chunks());
    EXPECT_EQ(TextureGroup_GetCount(), 0);
}

}  // namespace
