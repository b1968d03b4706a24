// Text drawn through the renderer on the software rasteriser: a transformed line of a font-file
// font into a surface, compared with its golden image within a tolerance (glyph edges may differ by
// a shade between rasteriser builds).
//
// To re-make the golden image after a deliberate change, run this test with QX_WRITE_GOLDEN=1,
// look at tests/sprites/golden/triple_text.png (the text must read clearly), and commit it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "render/draw_state.h"
#include "render/gpu_session.h"
#include "sprites/font.h"
#include "sprites/text.h"

namespace {

const std::filesystem::path kGolden = std::filesystem::path(__FILE__).parent_path() / "golden" / "triple_text.png";
constexpr int32_t kWidth = 256, kHeight = 64;

class TextDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        render_test::quiet_render_hooks();
        ASSERT_NO_FATAL_FAILURE(render_test::start_gpu_frame(kWidth));
        Font_Reset();
    }
    void TearDown() override
    {
        Text_Shutdown();
        sprites::font_table_reset();
        render_test::reset_render_and_runtime();
    }
};

std::vector<uint8_t> rgba_of(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
    return out;
}

TEST_F(TextDraw, ATransformedLineMatchesItsGoldenImage)
{
    const int32_t font = Font_AddFromFile("DejaVuSans-Bold.ttf", 6.5f, true, false, 32, 127);
    ASSERT_GE(font, 0);
    const int32_t surface = Surface_Create(kWidth, kHeight, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    Draw_ClearAlpha(0x203040, 1.0);
    Text_SetFont(font);
    Text_SetHalign(1);
    Text_SetValign(1);
    Draw_SetColour(0x40E0FF);   // gold (0xBBGGRR)
    Draw_SetAlpha(1.0);
    Text_DrawTransformed(128.0f, 34.0f, "TRIPLE! 3x WIN", -1, -1, 2.0f, 2.0f, 15.0f);
    ASSERT_TRUE(Surface_ResetTarget());
    const std::vector<uint8_t> pixels = rgba_of(render_test::surface_pixels(surface));
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight * 4));

    const char* write = std::getenv("QX_WRITE_GOLDEN");
    if (write != nullptr && std::string(write) == "1") {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&image, kGolden.c_str(), 0, pixels.data(), kWidth * 4, nullptr));
        GTEST_SKIP() << "golden image written to " << kGolden;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, kGolden.c_str())) << kGolden;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> golden(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr));
    ASSERT_EQ(golden.size(), pixels.size());
    // Tolerance: a channel may differ by 24, and at most 1% of the pixels may differ more.
    size_t far = 0, text = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        bool differs = false;
        for (int k = 0; k < 4; ++k) differs = differs || std::abs(int(pixels[i + k]) - int(golden[i + k])) > 24;
        if (differs) ++far;
        if (pixels[i] > 0xC0 && pixels[i + 1] > 0xA0) ++text;   // the gold of the glyphs
    }
    EXPECT_LE(far, pixels.size() / 4 / 100);
    // The text covers a fair part of the surface: it is drawn, at twice its size.
    EXPECT_GT(text, 400u);
}

TEST_F(TextDraw, AGlyphQuadStandsWhereTheFontPutsIt)
{
    // One glyph drawn plain at (10, 5): its quad spans offset - 1 to offset - 1 + w + 2 across and
    // -1 to h + 1 down from the top, in a single batch.
    const int32_t font = Font_AddFromFile("DejaVuSans.ttf", 12.0f, false, false, 32, 127);
    ASSERT_GE(font, 0);
    CFontVN* f = Font_Get(font);
    const std::vector<uint32_t> text = Utf32_FromUtf8("H");
    const FontGlyph* g = f->FindGlyph('H');
    ASSERT_NE(g, nullptr);
    const int32_t surface = Surface_Create(64, 64, -1);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    Draw_ClearAlpha(0x000000, 0.0);
    f->DrawText(10.0f, 5.0f, text.data(), 0xFFFFFF, 1.0f);
    ASSERT_TRUE(Surface_ResetTarget());
    const std::vector<uint32_t> pixels = render_test::surface_pixels(surface);
    int32_t left = 64, right = -1, top = 64, bottom = -1;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if ((pixels[size_t(y * 64 + x)] >> 24) > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0);
    // The inked pixels lie inside the glyph's rectangle placed at the pen.
    EXPECT_GE(left, 10 + g->offset - 1);
    EXPECT_LE(right, 10 + g->offset + g->w);
    EXPECT_GE(top, 5 - 1);
    EXPECT_LE(bottom, 5 + g->h);
    // The H's stems reach its full height: the glyph is not clipped.
    EXPECT_GE(bottom - top + 1, g->h - 3);
}

}  // namespace
