// TPAG and TXTR: the texture numbers that the texture table gives replace the page entries'
// texture fields; fields outside the table stay and are reported.
#include "data_file_fixture.h"
#include "datafile/texture_encode.h"
#include "datafile/tpag.h"
#include "datafile/txtr.h"
#include "render/texture_chunks.h"

namespace data_file_test {
namespace {

// The tests load a complete game file through the fixture and then read the texture fields of the
// page entries. In the first test, replacement hooks stand in for texture creation and note their
// arguments in a Made record, so both the calls and the renumbered fields can be checked. The
// second test sets no hooks and expects the numbers to stay positions.
struct Made {
    std::vector<uint32_t> sizes;
    std::vector<bool> flags;
    std::vector<std::pair<int32_t, uint32_t>> extras;
    bool finished = false;
};
// At namespace scope so that the hooks can reach it without captures. It outlives a test, hence
// the reset before the hooks are set.
Made g_made;

int16_t page_texture(size_t entry)
{
    // The field is two bytes, low byte first. The cast to a signed type turns 0xFF 0xFF into -1,
    // the value for no texture.
    const uint8_t* p = render::texture_pages().entries.at(entry) + render::kTexturePageTextureField;
    return int16_t(p[0] | p[1] << 8);
}

TEST_F(DataFileTest, PageEntriesTakeTheTextureTablesNumbers)
{
    g_made = Made{};
    auto& hooks = render::texture_chunk_hooks();
    hooks.create_texture = [](const void*, uint32_t size, bool flag) {
        g_made.sizes.push_back(size);
        g_made.flags.push_back(flag);
        // The size is already pushed, so the first texture gets 20 + 1 - 1 = 20 and the second 21.
        // Numbers starting at 20 cannot be mistaken for table positions.
        return int32_t(20 + g_made.sizes.size() - 1);
    };
    hooks.set_texture_extra = [](int32_t texture, uint32_t extra) { g_made.extras.emplace_back(texture, extra); };
    hooks.finish_textures = [] { g_made.finished = true; };

    datafile::DataFileWriter w;
    datafile::write_gen8(w, datafile::Gen8Definition{});
    datafile::TexturePageEntryDefinition a, b, c;
    // Position 1 is the second texture, so this entry should end up as 21.
    a.texture = 1;
    b.texture = -1;
    c.texture = 2;  // one past the table
    datafile::write_tpag(w, {a, b, c});
    const uint8_t texel[4] = {1, 2, 3, 4};
    const std::vector<uint8_t> raw = datafile::encode_raw_texture(texel, 1, 1, 0);
    const std::vector<uint8_t> qoif = datafile::encode_qoif(texel, 1, 1);
    datafile::write_txtr(w, {{1, 0, raw}, {0, 77, qoif}});
    ASSERT_TRUE(load_and_scan(w.finish()));
    ASSERT_TRUE(LoadGameData());

    EXPECT_EQ(g_made.sizes, (std::vector<uint32_t>{uint32_t(raw.size()), uint32_t(qoif.size())}));
    EXPECT_EQ(g_made.flags, (std::vector<bool>{true, false}));
    // The first texture's extra value is 0 and causes no call; just the 77 of the second arrives,
    // under its new number 21.
    EXPECT_EQ(g_made.extras, (std::vector<std::pair<int32_t, uint32_t>>{{21, 77u}}));
    EXPECT_TRUE(g_made.finished);
    ASSERT_EQ(render::texture_chunk().textures.size(), 2u);
    EXPECT_EQ(render::texture_chunk().textures[1].encoding, render::TextureEncoding::Qoif);
    // The images start on 8-byte boundaries of the file.
    EXPECT_EQ(runtime::loaded_game_file().offset_of(render::texture_chunk().textures[1].image.data) % 8, 0u);

    EXPECT_EQ(page_texture(0), 21);
    EXPECT_EQ(page_texture(1), -1);
    EXPECT_EQ(page_texture(2), -1);  // not left to alias texture id 2
    const std::string log = debug_log();
    ASSERT_NE(log.find("what!!!!\n"), std::string::npos);
    EXPECT_NE(log.find("what!!!!\n"), log.rfind("what!!!!\n"));  // once for -1, once for 2
}

TEST_F(DataFileTest, WithoutATextureTableNumbersArePositions)
{
    ASSERT_TRUE(load_and_scan(datafile::write_minimal_game()));
    ASSERT_TRUE(LoadGameData());
    EXPECT_EQ(render::texture_chunk().textures.at(0).texture_number, 0);
    EXPECT_EQ(page_texture(0), 0);
    EXPECT_EQ(debug_log().find("what!!!!"), std::string::npos);
}

}  // namespace
}  // namespace data_file_test
