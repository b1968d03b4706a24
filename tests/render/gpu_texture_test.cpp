// GPU textures on a headless device: power-of-two texel blocks with their border, mip chains,
// the size limit, encoded sources, re-making for mip modes and device generations, readback.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display_fixture.h"
#include "render/builtin_images.h"
#include "runtime/console.h"
#include "runtime/error.h"

namespace {

using render_test::DisplayTest;
using render_test::MessageBoxes;

uint32_t TexelAt(const uint8_t* texels, int width, int x, int y) {
    uint32_t v;
    std::memcpy(&v, texels + (static_cast<size_t>(y) * width + x) * 4, 4);
    return v;
}

// A texel value that differs at every position of a w x h image.
uint32_t Pattern(int x, int y) { return 0xFF000000u | (static_cast<uint32_t>(y) << 12) | static_cast<uint32_t>(x); }

std::vector<uint8_t> PatternImage(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t v = Pattern(x, y);
            std::memcpy(&rgba[(static_cast<size_t>(y) * w + x) * 4], &v, 4);
        }
    }
    return rgba;
}

// A "RAW " block in a memory-manager allocation (textures free their sources).
void* RawPage(uint32_t w, uint32_t h, uint32_t format, uint32_t fill) {
    uint32_t bpp = format == 1 ? 2 : 4;
    size_t bytes = 16 + static_cast<size_t>(w) * h * bpp;
    auto* block = static_cast<uint8_t*>(QX_ALLOC(bytes, false));
    const uint32_t header[4] = {0x20574152u, w, h, format};
    std::memcpy(block, header, 16);
    for (size_t i = 16; i + 4 <= bytes; i += 4) std::memcpy(block + i, &fill, 4);
    return block;
}

class GpuTextureTest : public DisplayTest {};

TEST_F(GpuTextureTest, RgbaImageGetsAPowerOfTwoBlockWithARepeatedEdge) {
    auto image = PatternImage(300, 200);
    TextureInfo info;
    GPUTexture* t = GPUTexture_CreateFromRGBA(image.data(), 300, 200, &info);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 512);
    EXPECT_EQ(t->height, 256);
    EXPECT_EQ(info.width, 512);
    EXPECT_EQ(info.height, 256);
    EXPECT_EQ(info.rgba_word0, 6);
    EXPECT_EQ(info.rgba_word1, -1);
    for (int y : {0, 100, 199}) {
        EXPECT_EQ(TexelAt(t->texels, 512, 299, y), Pattern(299, y));
        EXPECT_EQ(TexelAt(t->texels, 512, 300, y), Pattern(299, y)) << "row " << y;
        EXPECT_EQ(TexelAt(t->texels, 512, 301, y), 0u);
    }
    for (int x : {0, 150, 299}) EXPECT_EQ(TexelAt(t->texels, 512, x, 200), Pattern(x, 199)) << "column " << x;
    EXPECT_EQ(TexelAt(t->texels, 512, 300, 200), Pattern(299, 199));
    EXPECT_EQ(TexelAt(t->texels, 512, 0, 201), 0u);
    EXPECT_EQ(TexelAt(t->texels, 512, 511, 255), 0u);

    // The same texels reach the GPU, rows top first.
    Texture_BindToStage(0, t);
    ASSERT_NE(t->resources, nullptr);
    EXPECT_EQ(texel(t, 300, 50), Pattern(299, 50));
    EXPECT_EQ(texel(t, 299, 200), Pattern(299, 199));
    EXPECT_EQ(texel(t, 12, 34), Pattern(12, 34));
    GPUTexture_Free(t);
}

TEST_F(GpuTextureTest, SizesRoundUpButNeverPassTheLimit) {
    EXPECT_EQ(Texture_GetMaxSize(), 16384);  // llvmpipe: feature level 11.0
    struct Case {
        int32_t n, expected;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {300, 512}, {16384, 16384}, {16385, 16384}, {20000, 16384}};
    for (const Case& c : cases) EXPECT_EQ(Texture_NextPow2Capped(c.n), c.expected) << c.n;

    GPUTexture* empty = GPUTexture_Create(0, 10, 0, 0, 6);
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->texels, nullptr);
    GPUTexture_Free(empty);
    GPUTexture* target = GPUTexture_Create(300, 200, 3, kCreateRenderTarget | kCreateDepthBuffer, 6);
    EXPECT_EQ(target->width, 300);
    EXPECT_EQ(target->max_mip_level, 0);
    EXPECT_EQ(target->texels, nullptr);
    EXPECT_TRUE(target->flags & kTextureDepthBuffer);
    GPUTexture_Free(target);
}

// Expected chain by the rule: 2 x 2 box average, or the pair along the long side once a level is
// one texel high; per channel, rounded down.
std::vector<std::vector<uint32_t>> ExpectedChain(const std::vector<uint8_t>& level0, int w, int h) {
    std::vector<std::vector<uint32_t>> chain(1);
    for (int i = 0; i < w * h; ++i) chain[0].push_back(TexelAt(level0.data(), w, i % w, i / w));
    while (w > 1 || h > 1) {
        int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        std::vector<uint32_t> next(static_cast<size_t>(nw) * nh);
        const auto& prev = chain.back();
        for (int y = 0; y < nh; ++y) {
            for (int x = 0; x < nw; ++x) {
                std::vector<uint32_t> src;
                if (w > 1 && h > 1) {
                    src = {prev[2 * y * w + 2 * x], prev[2 * y * w + 2 * x + 1], prev[(2 * y + 1) * w + 2 * x],
                           prev[(2 * y + 1) * w + 2 * x + 1]};
                } else if (h == 1) {
                    src = {prev[2 * x], prev[2 * x + 1]};
                } else {
                    src = {prev[2 * y], prev[2 * y + 1]};
                }
                uint32_t out = 0;
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t s : src) sum += (s >> (8 * c)) & 0xFF;
                    out |= (sum / static_cast<uint32_t>(src.size())) << (8 * c);
                }
                next[static_cast<size_t>(y) * nw + x] = out;
            }
        }
        chain.push_back(next);
        w = nw;
        h = nh;
    }
    return chain;
}

TEST_F(GpuTextureTest, PageWithMipmapsHasElevenLevelsBuiltByTheBoxRule) {
    std::vector<uint8_t> image(1024 * 256 * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 2654435761u) >> 7);
    GPUTexture* t = GPUTexture_Create(1024, 256, 0, kCreateWantsMips, 6);
    GPUTexture_SetPixels(t, 0, 1024, 256, image.data());
    GPUTexture_Prepare(t, true, 1);
    ASSERT_NE(t->resources, nullptr);
    EXPECT_EQ(t->resources->desc.mip_levels, 11u);
    EXPECT_TRUE(t->resources->flags & kResourceChainBuilt);

    // Levels 9 (2 x 1) and 10 (1 x 1), sampled point-wise at their level of detail.
    auto chain = ExpectedChain(image, 1024, 256);
    ASSERT_EQ(chain.size(), 11u);
    GPUTexture* target = GPUTexture_Create(2, 1, 0, kCreateRenderTarget, 6);
    D3DState_SetSamplerState(0, 0, 0);  // point filters
    D3DState_SetSamplerState(0, 1, 0);
    D3DState_SetSamplerState(0, 4, 0);
    GPUTarget_SetSlot(0, target);
    Texture_BindToStage(0, t);
    set_viewport(2, 1);
    D3DState_SetRenderState(12, 0);  // no blending: the texels as they are
    // Each of the two target texels samples the middle of its half: texels 1 and 3 of the 4 x 1
    // level, 0 and 1 of the 2 x 1 level, 0 of the 1 x 1 level.
    struct Case {
        int level, first, second;
    } cases[] = {{8, 1, 3}, {9, 0, 1}, {10, 0, 0}};
    for (const Case& c : cases) {
        draw_quad(-1, -1, 1, 1, 0xFFFFFFFF, static_cast<float>(c.level));
        EXPECT_EQ(texel(target, 0, 0), chain[c.level][c.first]) << "level " << c.level;
        EXPECT_EQ(texel(target, 1, 0), chain[c.level][c.second]) << "level " << c.level;
    }
    // Mip mode 0 re-makes the texture without its chain; mode 2 keeps a wanted chain.
    GPUTexture_Prepare(t, true, 0);
    EXPECT_EQ(t->resources->desc.mip_levels, 1u);
    GPUTexture_Prepare(t, true, 2);
    EXPECT_EQ(t->resources->desc.mip_levels, 11u);
    // A render target never gets a chain.
    GPUTexture_Prepare(target, true, 1);
    EXPECT_EQ(target->resources->desc.mip_levels, 1u);
    GPUTarget_SetSlot(0, nullptr);
    GPUTexture_Free(target);
    GPUTexture_Free(t);
}

TEST_F(GpuTextureTest, OversizedPageIsRefusedWithTheMessageAndItsStageSamplesWhite) {
    void* block = RawPage(20000, 10, 0, 0xFF0000FF);
    TextureInfo info;
    GPUTexture* page = Texture_CreateFromEncodedData(block, 16 + 20000 * 10 * 4, &info, 0, true);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(info.width, 20000);
    EXPECT_EQ(info.bits_per_texel, 32);
    GPUTexture* target = GPUTexture_Create(4, 4, 0, kCreateRenderTarget, 6);
    GPUTarget_SetSlot(0, target);
    set_viewport(4, 4);
    Texture_BindToStage(0, page);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0],
              "Attempting to create a texture of size 20000 x 10 in SetupD3DTexture, this is bigger than the maximum "
              "allowable dimension (16384)\n");
    EXPECT_EQ(page->resources, nullptr);
    EXPECT_EQ(Texture_GetStageTexture(0), nullptr);
    draw_quad(-1, -1, 1, 1);
    EXPECT_EQ(texel(target, 1, 1), 0xFFFFFFFFu);
    // Without a message box (headless) the text is printed; every use tries again.
    runtime::set_message_box(nullptr);
    ::testing::internal::CaptureStdout();
    Texture_BindToStage(0, page);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Attempting to create a texture of size 20000 x 10 in "
                                                            "SetupD3DTexture"),
              std::string::npos);
    GPUTarget_SetSlot(0, nullptr);
    GPUTexture_Free(target);
    GPUTexture_Free(page);  // frees the block too
}

TEST_F(GpuTextureTest, EncodedSourcesDecodeOnFirstUseAndComeBackAfterAFlushOrANewDevice) {
    void* block = RawPage(8, 4, 0, 0xFF00FF00);
    TextureInfo info;
    GPUTexture* page = Texture_CreateFromEncodedData(block, 16 + 8 * 4 * 4, &info, 0, false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->resources, nullptr);
    Texture_BindToStage(1, page);
    ASSERT_NE(page->resources, nullptr);
    EXPECT_TRUE(page->flags & kTextureResourcesMade);
    EXPECT_EQ(texel(page, 7, 3), 0xFF00FF00u);

    GPUTexture_Flush(page);
    EXPECT_EQ(page->resources, nullptr);
    EXPECT_FALSE(page->flags & kTextureResourcesMade);
    EXPECT_EQ(page->source, block);
    EXPECT_EQ(texel(page, 0, 0), 0xFF00FF00u);  // readback prepares it again

    // A new device generation makes the texture re-create its objects on next use.
    int32_t generation = Display_GetDeviceGeneration();
    GR_D3D_Device->simulate_device_removed();
    Display_Present();
    EXPECT_GT(Display_GetDeviceGeneration(), generation);
    EXPECT_EQ(page->resources, nullptr);  // every texture was released with the old device
    EXPECT_EQ(texel(page, 3, 2), 0xFF00FF00u);
    EXPECT_EQ(page->resources->generation, Display_GetDeviceGeneration());

    // A 16-bit raw page uploads two bytes a texel (red in the high five bits).
    void* rgb565 = RawPage(64, 64, 1, 0xF800F800);
    GPUTexture* p16 = Texture_CreateFromEncodedData(rgb565, 16 + 64 * 64 * 2, &info, 0, true);
    EXPECT_EQ(p16->format_type, 11);
    EXPECT_EQ(info.bits_per_texel, 16);
    EXPECT_EQ(texel(p16, 63, 63), 0xFF0000FFu);
    GPUTexture_Free(p16);
    GPUTexture_Free(page);

    // Any other magic makes nothing (the block stays the caller's).
    const char other[16] = "JUNKJUNKJUNKJUN";
    EXPECT_EQ(Texture_CreateFromEncodedData(other, sizeof other, &info, 0, true), nullptr);
}

TEST_F(GpuTextureTest, UnreadablePngKeepsAUnitSizeAndTheDeviceRefusesIt) {
    auto* block = static_cast<uint8_t*>(QX_ALLOC(32, true));
    const uint8_t magic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(block, magic, 8);
    TextureInfo info;
    testing::internal::CaptureStdout();
    GPUTexture* t = Texture_CreateFromEncodedData(block, 32, &info, 0, true);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(t, nullptr);
    EXPECT_NE(out.find("an error occured"), std::string::npos);
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->format_type, 0);
    Texture_BindToStage(0, t);
    EXPECT_EQ(t->resources, nullptr);
    EXPECT_EQ(Texture_GetStageTexture(0), nullptr);
    GPUTexture_Free(t);
}

TEST_F(GpuTextureTest, RegionUpdatesReachTheGpuClippedToTheTexture) {
    GPUTexture* t = GPUTexture_Create(16, 16, 0, 0, 6);
    Texture_BindToStage(0, t);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint32_t v = Pattern(x, y);
            std::memcpy(t->texels + (y * 16 + x) * 4, &v, 4);
        }
    }
    EXPECT_TRUE(GPUTexture_UpdateRegion(t, 12, -3, 10, 6));  // clipped to (12, 0)-(16, 3)
    EXPECT_EQ(texel(t, 15, 2), Pattern(15, 2));
    EXPECT_EQ(texel(t, 11, 2), 0u);
    EXPECT_EQ(texel(t, 12, 3), 0u);
    EXPECT_FALSE(GPUTexture_UpdateRegion(nullptr, 0, 0, 1, 1));
    GPUTexture_Free(t);
}

TEST_F(GpuTextureTest, FreeingACurrentSurfaceRaisesAndFreesNothing) {
    GPUTexture* surface = GPUTexture_Create(8, 8, 0, kCreateRenderTarget, 6);
    GPUTarget_Push();
    GPUTarget_SetSlot(1, surface);
    EXPECT_THROW(GPUTexture_Free(surface), QXVNLException);
    EXPECT_EQ(GPUTarget_GetCurrent().colour[1], surface);
    GPUTarget_Pop();
    GPUTexture_Free(surface);  // level 1 is gone: nothing holds it now
}

// The runner registers its table as a maker: nothing is drawn until an image is asked for, and
// then once.
TEST_F(GpuTextureTest, ARegisteredTableMakerRunsOnlyAtTheFirstImageRequest) {
    static int made = 0;
    made = 0;
    BuiltinImages_SetTableMaker([] {
        ++made;
        return render::builtin_image_table();
    });
    const void* block = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(BuiltinImages_Contains(render::builtin_image_table())) << "a table not made holds nothing";
    EXPECT_EQ(made, 0);
    ASSERT_TRUE(BuiltinImages_Get(kBuiltinImageSplash, &block, &length));
    EXPECT_EQ(length, 16u + 1920u * 1080u * 4u) << "the splash is stored as raw texels";
    EXPECT_EQ(std::memcmp(block, "RAW ", 4), 0);
    GPUTexture* t = Texture_CreateFromBuiltinImage(kBuiltinImageTableFont);
    ASSERT_NE(t, nullptr);
    GPUTexture_Free(t);
    EXPECT_EQ(made, 1);
}

TEST_F(GpuTextureTest, BuiltinImagesMakeTexturesThatNeverFreeTheTable) {
    BuiltinImages_SetTable(render::builtin_image_table());
    EXPECT_EQ(Texture_CreateFromBuiltinImage(kBuiltinImageCount), nullptr);
    EXPECT_EQ(Texture_CreateFromBuiltinImage(-1), nullptr);
    struct Case {
        int32_t image, width, height;
    } cases[] = {{0, 64, 64}, {1, 64, 64}, {14, 64, 64}, {15, 256, 128}, {16, 64, 64}, {17, 1920, 1080}};
    for (const Case& c : cases) {
        GPUTexture* t = Texture_CreateFromBuiltinImage(c.image);
        ASSERT_NE(t, nullptr) << c.image;
        EXPECT_EQ(t->width, c.width) << c.image;
        EXPECT_EQ(t->height, c.height) << c.image;
        EXPECT_TRUE(BuiltinImages_Contains(t->source));
        GPUTexture_Prefetch(t);
        EXPECT_NE(t->resources, nullptr) << c.image;
        GPUTexture_Free(t);  // the source stays in the table
    }
    // Particle shapes are white with the shape in the alpha: the disk's centre is opaque, its
    // corner clear; the pixel shape covers only the centre.
    GPUTexture* disk = Texture_CreateFromBuiltinImage(2);
    EXPECT_EQ(texel(disk, 32, 32), 0xFFFFFFFFu);
    EXPECT_EQ(texel(disk, 0, 0), 0x00FFFFFFu);
    GPUTexture_Free(disk);
    // Glyph cells of the table font.
    EXPECT_EQ(render::builtin_font_glyph(' ').width, 7);
    for (int ch = 33; ch <= 136; ++ch) {
        render::BuiltinGlyph g = render::builtin_font_glyph(ch);
        EXPECT_GE(g.width, 4);
        EXPECT_LE(g.width, 18);
        EXPECT_LE(g.u + g.width, 256);
        EXPECT_LE(g.v + g.height, 128);
    }
}

}  // namespace
