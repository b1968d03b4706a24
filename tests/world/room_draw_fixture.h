// Room drawing tests: the world of tests/world/room_fixture.h with a headless graphics start-up
// (64 x 64, texture table and surfaces hooked in), a game data file with GEN8, TPAG, TXTR, OBJT and
// ROOM written by tools/datafile, sprites served from the page entries (sprite n is page entry n),
// and everything freed when the test ends: room first, then graphics, then the file.
#pragma once

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "datafile/objt.h"
#include "datafile/texture_encode.h"
#include "datafile/tpag.h"
#include "datafile/txtr.h"
#include "particles/particles_state.h"
#include "render/batcher.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_session.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/render_hooks.h"
#include "render/render_state.h"
#include "sprites/sprites_state.h"
#include "render/state_manager.h"
#include "render/surfaces.h"
#include "render/texture_chunks.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/memory_manager.h"
#include "world/room_draw.h"
#include "world/room_draw_services.h"
#include "world/room_fixture.h"
#include "world/views.h"

namespace render_test {

// The colours of texture_texels.
constexpr uint32_t kRed = 0xFF2020E0, kBlue = 0xFFE02020, kGreen = 0xFF20C020, kDark = 0xFF106010;

// One 24 x 16 texture: a 16 x 16 sprite (red, blue top rows) and an 8 x 8 checker tile beside it.
inline std::vector<uint32_t> texture_texels()
{
    std::vector<uint32_t> t(24 * 16, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) t[y * 24 + x] = y < 4 ? kBlue : kRed;
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) t[y * 24 + 16 + x] = ((x / 4 + y / 4) % 2) ? kDark : kGreen;
    }
    return t;
}

// A square page entry of `size` at (x, 0).
inline datafile::TexturePageEntryDefinition page(int16_t x, int16_t size)
{
    datafile::TexturePageEntryDefinition e;
    e.x = x;
    e.width = e.height = e.crop_width = e.crop_height = e.full_width = e.full_height = size;
    return e;
}

class RoomDrawTest : public world_test::RoomTest {
protected:
    static constexpr int kSize = 64;

    void SetUp() override
    {
        RoomTest::SetUp();
        render::reset_state();
        quiet_render_hooks();
        render::install_texture_and_surface_hooks();
        ASSERT_TRUE(GR_D3D_Init(nullptr, kSize, kSize, 0));
        ASSERT_TRUE(Start_Frame());
        Views_InstallHooks();
        world::room_draw_services().sprite_frame = [](int32_t sprite, int32_t, world::ImageFrame* out) {
            const auto& pages = render::texture_pages().entries;
            if (sprite < 0 || size_t(sprite) >= pages.size()) return false;
            out->entry = reinterpret_cast<TexturePageEntry*>(pages[size_t(sprite)]);
            out->xorigin = sprite == 0 ? 8.0f : 0.0f;
            out->yorigin = sprite == 0 ? 8.0f : 0.0f;
            return true;
        };
    }

    void TearDown() override
    {
        if (CurrentRoom != nullptr) Room_End(true);
        // Top first: the rooms before the textures and the device they draw with.
        world::reset_state();
        particles::reset_state();
        sprites::reset_state();
        render::reset_state();
        RoomTest::TearDown();
    }

    // GEN8 (layers), TPAG, TXTR, OBJT and ROOM in one file, read by the chunk reader.
    bool load_game(const std::vector<datafile::TexturePageEntryDefinition>& pages, const std::vector<uint32_t>& texels,
                   int32_t textureWidth, int32_t textureHeight, const datafile::ObjtDefinition& objects,
                   const datafile::RoomDefinition& room)
    {
        datafile::DataFileWriter writer;
        datafile::Gen8Definition header;
        header.format_version = objects.format_version;
        header.room_order = {0};
        header.last_instance_id = 100100;
        datafile::write_gen8(writer, header);
        datafile::write_tpag(writer, pages);
        datafile::write_txtr(writer, {{0, 0, datafile::encode_raw_texture(reinterpret_cast<const uint8_t*>(texels.data()),
                                                                          textureWidth, textureHeight, 0)}});
        datafile::write_objt(writer, objects);
        datafile::write_room(writer, {room});
        file_ = writer.finish();
        g_RenderHooks.game_data_begin = file_.data();
        g_RenderHooks.game_data_end = file_.data() + file_.size();
        if (!load_chunks()) return false;
        View_CreateDefaultCamera();
        return true;
    }

    // A surface made the target and cleared to transparent black; `draw` runs, then the target is
    // reset and the surface's pixels (0xAABBGGRR, rows top first) come back.
    template <typename F>
    static std::vector<uint32_t> draw_into(int32_t surface, F draw)
    {
        EXPECT_TRUE(Surface_SetTarget(0, surface));
        Draw_ClearAlpha(0, 0);
        draw();
        VertexBuilder_Flush();
        EXPECT_TRUE(Surface_ResetTarget());
        return surface_pixels(surface);
    }

    // The screen target's pixels, 0xAABBGGRR, rows top first.
    static std::vector<uint32_t> screen()
    {
        VertexBuilder_Flush();
        std::vector<uint32_t> out(size_t(kSize) * kSize);
        uint8_t* p = Texture_ReadPixels(GPUTexture_GetScreenTarget(), 0, 0, kSize, kSize);
        if (p == nullptr) return {};
        std::memcpy(out.data(), p, out.size() * 4);
        QX_FREE(p);
        return out;
    }
};

inline bool write_png(const std::filesystem::path& path, const std::vector<uint32_t>& rgba, int width, int height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

inline std::vector<uint32_t> read_png(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> out(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return out;
}

}  // namespace render_test
