// Surfaces on a headless device: ids, the target stack and its errors, balance after a failed
// set, resizing in use, read-back with clipping, pixel writes, copying into a surface, and PNG
// files in the save area checked by pngcheck and decoded again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "data/buffer.h"
#include "data/save_area.h"
#include "pages_fixture.h"
#include "scratch_save_area.h"
#include "render/bitmap.h"
#include "render/draw_state_builtins.h"
#include "render/png_decode.h"
#include "render/textured_quads.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace {

using render_test::PagesTest;
using render_test::Box;
namespace fs = std::filesystem;

using Surfaces = PagesTest;

// The message of the script error that `body` raises ("" when none).
template <typename F>
std::string ErrorOf(F body) {
    try {
        body();
    } catch (const QXVNLException& e) {
        return e.Message();
    }
    return "";
}

TEST_F(Surfaces, IdsMoveForwardAndSkipNothingFreed) {
    EXPECT_EQ(Surface_Create(8, 8, -1), 0);
    EXPECT_EQ(Surface_Create(8, 8, -1), 1);
    EXPECT_EQ(Surface_Create(8, 8, -1), 2);
    Surface_Free(1, false);
    EXPECT_FALSE(Surface_Exists(1));
    EXPECT_EQ(Surface_Create(8, 8, -1), 3);
    EXPECT_EQ(Surface_GetWidth(1), -1);
    EXPECT_EQ(Surface_GetTexture(1), -1);
    EXPECT_EQ(Surface_GetWidth(3), 8);
    // Re-creating an existing surface's texture keeps its id; a missing id gives -1.
    EXPECT_EQ(Surface_Create(16, 4, 3), 3);
    EXPECT_EQ(Surface_GetWidth(3), 16);
    EXPECT_EQ(Surface_Create(8, 8, 1), -1);
}

TEST_F(Surfaces, RecreatingASurfaceFreesItsOldTexture) {
    const int32_t s = Surface_Create(8, 8, -1);
    const int32_t old = Surface_GetTexture(s);
    const int32_t entries = Texture_GetTableSize();
    ASSERT_EQ(Surface_Create(16, 4, s), s);
    // The old entry was freed before the new texture was made, which therefore took its id.
    EXPECT_EQ(Surface_GetTexture(s), old);
    EXPECT_EQ(Texture_GetTableSize(), entries);
    EXPECT_EQ(Texture_GetGPUTexture(old)->width, 16);
}

TEST_F(Surfaces, FreeingEverySurfaceWithTargetsStillSetRaisesNothing) {
    const int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(0, b));
    ASSERT_TRUE(Surface_SetTarget(0, a));
    EXPECT_EQ(ErrorOf([] { Surface_FreeAll(); }), "");
    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_FALSE(Surface_Exists(b));
    // Each current target was reset once as its surface went; the first set is still the game's
    // to reset, and that reset brings drawing back to the screen.
    EXPECT_EQ(Surface_GetStackDepth(), 1);
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GPUTarget_GetLevel(), 0);
    // A target of slot 1 pushes no entry: the reset made for it finds the stack empty, and that
    // stays quiet too.
    const int32_t c = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(1, c));
    EXPECT_EQ(ErrorOf([] { Surface_FreeAll(); }), "");
    EXPECT_FALSE(Surface_Exists(c));
    Graphics_Clear(0xFF00FF00, 1.0f, 0, kClearColour);
    EXPECT_EQ(Graphics_ReadScreenPixel(1, 1), 0xff00ff00u);
}

TEST_F(Surfaces, ApplicationSurfaceIsFreedOnlyWithForce) {
    const int32_t app = Surface_Create(32, 16, -1);
    Surface_SetApplicationSurface(app);
    Surface_Free(app, false);
    EXPECT_TRUE(Surface_Exists(app));
    EXPECT_EQ(Surface_GetWidth(app), 32);
    Surface_Free(app, true);
    EXPECT_FALSE(Surface_Exists(app));
    Surface_FreeAll();
    EXPECT_EQ(Surface_GetApplicationSurface(), kNoApplicationSurface);
}

TEST_F(Surfaces, EighteenthNestedTargetOverflowsTheStack) {
    const int32_t s = Surface_Create(8, 8, -1);
    const int32_t level = GPUTarget_GetLevel();
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(Surface_SetTarget(0, s)) << i;
    // The same surface again each time: one render-target level only.
    EXPECT_EQ(GPUTarget_GetLevel(), level + 1);
    EXPECT_EQ(ErrorOf([&] { Surface_SetTarget(0, s); }),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(Surface_GetStackDepth(), 17);
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(Surface_ResetTarget()) << i;
    EXPECT_EQ(GPUTarget_GetLevel(), level);
    EXPECT_EQ(Surface_GetTarget(), -1);
    EXPECT_EQ(ErrorOf([] { Surface_ResetTarget(); }),
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
}

TEST_F(Surfaces, RunningOutOfRenderTargetLevelsLeavesTheStackBalanced) {
    // Alternating surfaces push a level each time; the level stack runs out before the 17 entries.
    const int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    int sets = 0;
    std::string error;
    while (error.empty() && sets < 17) {
        error = ErrorOf([&] { ASSERT_TRUE(Surface_SetTarget(0, sets % 2 ? b : a)); });
        if (error.empty()) ++sets;
    }
    EXPECT_EQ(error, "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(Surface_GetStackDepth(), sets);
    EXPECT_EQ(Surface_GetTarget(), (sets - 1) % 2 ? b : a);
    for (int i = 0; i < sets; ++i) ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GPUTarget_GetLevel(), 0);
    EXPECT_EQ(Surface_GetTarget(), -1);
}

TEST_F(Surfaces, ResetRestoresViewportAndViewArea) {
    const int32_t s = Surface_Create(20, 10, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    EXPECT_EQ(Graphics_GetViewport().width, 20);
    EXPECT_EQ(View_GetArea().height, 10);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Graphics_GetViewport().width, kSize);
    EXPECT_EQ(View_GetArea().width, kSize);
    EXPECT_EQ(ErrorOf([] { Surface_SetTarget(0, 77); }), "Trying to set a surface target that does not exist.");
    EXPECT_FALSE(Surface_SetTarget(4, s));
    EXPECT_EQ(Surface_GetTargetExt(4), -1);
}

TEST_F(Surfaces, ResizeIsRefusedWhileTheSurfaceIsOnTheStack) {
    const int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(0, b));  // a is now only saved in the stack
    const std::string in_use =
        "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
        "stack.";
    EXPECT_EQ(ErrorOf([&] { Surface_Resize(a, 4, 4); }), in_use);
    EXPECT_EQ(ErrorOf([&] { Surface_Resize(b, 4, 4); }), in_use);
    Surface_ResetTarget();
    Surface_ResetTarget();
    EXPECT_TRUE(Surface_Resize(a, 30, 6));
    EXPECT_EQ(Surface_GetWidth(a), 30);
    EXPECT_EQ(Texture_GetGPUTexture(Surface_GetTexture(a))->height, 6);
}

TEST_F(Surfaces, ReadBackClipsAndZeroesWhatLiesOutside) {
    const int32_t s = Surface_Create(16, 16, -1);
    DrawInto(s, [] { Draw_ClearAlpha(0x0000FF, 1.0); });
    GPUTexture* texture = Texture_GetGPUTexture(Surface_GetTexture(s));
    uint8_t* p = Texture_ReadPixelsForward(texture, -5, -5, 10, 10);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const uint8_t* px = p + (y * 10 + x) * 4;
            const bool inside = x >= 5 && y >= 5;
            EXPECT_EQ(px[0], inside ? 0xFF : 0) << x << "," << y;
            EXPECT_EQ(px[3], inside ? 0xFF : 0) << x << "," << y;
        }
    }
    QX_FREE(p);
    EXPECT_EQ(Texture_ReadPixelsForward(texture, 20, 0, 4, 4), nullptr);

    std::unique_ptr<TBitmap> bitmap;
    const std::string printed = Printed([&] { bitmap.reset(Surface_GetPixelsAsBitmap(s, 12, 0, 8, 2)); });
    EXPECT_EQ(printed, "Trying to grab data from outside surface bounds: x = 12, y = 0, w = 8, h = 2\n");
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 8);
    uint8_t* row = nullptr;
    int32_t row_bytes = 0;
    bitmap->Lock(1, &row, &row_bytes);
    EXPECT_EQ(row[3 * 4], 0xFF);  // x = 15
    EXPECT_EQ(row[4 * 4], 0);     // x = 16, outside
    EXPECT_EQ(Surface_GetPixelsAsBitmap(99, 0, 0, 1, 1), nullptr);
}

TEST_F(Surfaces, WrittenPixelsAreReadBackAndCopiedIntoAnotherSurface) {
    const int32_t src = Surface_Create(8, 8, -1), dst = Surface_Create(16, 16, -1);
    DrawInto(src, [] {});
    std::vector<uint32_t> block(4 * 3, 0xFF00FF00u);  // 4 x 3 green, written at (6, 6): 2 x 2 fit
    Texture_WritePixels(reinterpret_cast<const uint8_t*>(block.data()), Texture_GetGPUTexture(Surface_GetTexture(src)),
                        6, 6, 4, 3);
    auto pixels = Pixels(src);
    EXPECT_EQ(Covered(pixels, 8), (Box{6, 6, 7, 7}));

    pixels = DrawInto(dst, [&] { Graphics_DrawTextureToSurface(dst, 3, 4, Surface_GetTexture(src), 6, 6, 2, 2); });
    EXPECT_EQ(Covered(pixels, 16), (Box{3, 4, 4, 5}));
    EXPECT_EQ(pixels[4 * 16 + 3], 0xFF00FF00u);
    EXPECT_EQ(Graphics_GetViewport().width, kSize);
}

// A surface cleared twice with one colour is known to hold it (the renderer's next clear of that
// colour repaints only what its draws reached since); a copy, written pixels or a buffer's bytes
// change it outside those draws, and the same clear must still leave all of it that colour.
TEST_F(Surfaces, CopiesAndWrittenPixelsAreRepaintedByTheNextClear) {
    render::install_buffer_surface_services();
    const int32_t s = Surface_Create(16, 16, -1), source = Surface_Create(4, 4, -1);
    DrawInto(source, [] { Draw_ClearAlpha(0x00FF00, 1.0); });
    const auto clear = [s] {
        EXPECT_TRUE(Surface_SetTarget(0, s));
        Draw_ClearAlpha(0xFF0000, 1.0);
        VertexBuilder_Flush();
        EXPECT_TRUE(Surface_ResetTarget());
        return Pixels(s);
    };
    const std::vector<uint32_t> blue(16 * 16, 0xFFFF0000u);
    const std::vector<uint32_t> green(4 * 3, 0xFF00FF00u);
    std::unique_ptr<IBuffer> bytes(IBuffer_Create(16 * 16 * 4, buffer_fixed, 1));
    std::fill(bytes->data, bytes->data + bytes->size, uint8_t(0x7F));
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"a surface copied into it",
         [&] {
             ASSERT_TRUE(Surface_SetTarget(0, s));
             Graphics_DrawTextureToSurface(s, 3, 4, Surface_GetTexture(source), 0, 0, 2, 2);
             ASSERT_TRUE(Surface_ResetTarget());
         }},
        {"pixels written into it",
         [&] {
             Texture_WritePixels(reinterpret_cast<const uint8_t*>(green.data()),
                                 Texture_GetGPUTexture(Surface_GetTexture(s)), 9, 2, 4, 3);
         }},
        {"a buffer's bytes set into it", [&] { bytes->SetSurface(s, 0); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        ASSERT_EQ(clear(), blue);
        ASSERT_EQ(clear(), blue);  // nothing drawn since the same clear
        write();
        ASSERT_NE(Pixels(s), blue);
        EXPECT_EQ(clear(), blue);
    }
}

TEST_F(Surfaces, FreeingACurrentTargetResetsItFirst) {
    const int32_t s = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    Surface_Free(s, false);
    EXPECT_FALSE(Surface_Exists(s));
    EXPECT_EQ(Surface_GetStackDepth(), 0);
    EXPECT_EQ(Surface_GetTarget(), -1);
}

using render_test::ScratchSaveArea;
using render_test::ReadPng;

TEST_F(Surfaces, SavedPngPassesPngcheckAndHoldsWhatWasDrawn) {
    ScratchSaveArea area;
    const int32_t s = Surface_Create(12, 6, -1);
    const int32_t white = SolidTexture(4, 4, 0xFFFFFFFF);
    const auto drawn = DrawInto(s, [&] {
        Draw_ClearAlpha(0x112233, 0.5);
        Texture_DrawTransformed(white, 0, 0, 2, 1, 1, 1, 0, 0x0000FF, 1.0);
    });
    ASSERT_EQ(drawn.size(), 12u * 6u);
    EXPECT_EQ(drawn[1 * 12 + 2], 0xFF0000FFu);
    EXPECT_EQ(drawn[0], 0x7F112233u);  // 0xBBGGRR with the alpha on top
    // A folder that does not exist yet is made.
    ASSERT_TRUE(Surface_Save(s, "shots/frame.png"));
    const fs::path file = area.root / "data" / "pagestest" / "shots" / "frame.png";
    ASSERT_TRUE(fs::exists(file));
    int32_t w = 0, h = 0;
    EXPECT_EQ(ReadPng(file, &w, &h), drawn);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 6);

    // A part half outside the surface keeps its size; the outside half is transparent black.
    ASSERT_TRUE(Surface_SavePart(s, "part.png", 8, 0, 8, 2));
    const std::vector<uint32_t> part = ReadPng(area.root / "data" / "pagestest" / "part.png", &w, &h);
    ASSERT_EQ(part.size(), 16u);
    EXPECT_EQ(part[0], drawn[8]);
    EXPECT_EQ(part[8 + 3], drawn[12 + 11]);
    EXPECT_EQ(part[4], 0u);
    EXPECT_EQ(part[15], 0u);

    EXPECT_EQ(ErrorOf([] { Surface_Save(99, "missing.png"); }), "Trying to use non-existing surface.");
    EXPECT_FALSE(fs::exists(area.root / "data" / "pagestest" / "missing.png"));
    // A refused name writes nothing.
    uint8_t pixel[4] = {};
    EXPECT_FALSE(write_png_file(nullptr, pixel, 1, 1));

    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pngcheck is not installed (apt-get install pngcheck): the file was only decoded again";
    }
    EXPECT_EQ(std::system(("pngcheck -q '" + file.string() + "' >/dev/null").c_str()), 0);
}

// screen_save_part clips its rectangle to the screen: a part starting left of or above it loses
// what lies outside, and a part that ends before the screen begins writes no file, however far
// outside its numbers go.
TEST_F(Surfaces, ScreenSavePartClipsToTheScreenAndWritesNothingForAnEmptyPart) {
    ScratchSaveArea area;
    struct Case {
        const char* name;
        double x, y, w, h;
        int32_t saved_w, saved_h;  // 0: no file
    };
    const Case cases[] = {
        {"inside.png", 2, 3, 5, 4, 5, 4},
        {"left.png", -2, 0, 6, 4, 4, 4},
        {"right.png", kSize - 3, 0, 10, 2, 3, 2},
        {"gone.png", -10, 0, 5, 4, 0, 0},
        // x + w and y + h lie below the smallest int32: the part is empty, not the whole screen.
        {"wide.png", -10, 0, -2147483640.0, 4, 0, 0},
        {"tall.png", 0, -10, 4, -2147483640.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue args[5] = {RValue_MakeUndefined(), RValue_MakeReal(c.x), RValue_MakeReal(c.y), RValue_MakeReal(c.w),
                          RValue_MakeReal(c.h)};
        RValue_AssignString(&args[0], c.name);
        RValue result = RValue_MakeUndefined();
        render::Fscreen_save_part(result, nullptr, nullptr, 5, args);
        RValue_Release(&args[0]);
        const fs::path file = area.root / "data" / "pagestest" / c.name;
        if (c.saved_w == 0) {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        ASSERT_TRUE(fs::exists(file));
        int32_t w = 0, h = 0;
        EXPECT_EQ(ReadPng(file, &w, &h).size(), size_t(c.saved_w) * size_t(c.saved_h));
        EXPECT_EQ(w, c.saved_w);
        EXPECT_EQ(h, c.saved_h);
    }
}

}  // namespace

namespace {

// buffer_set_surface and buffer_get_surface: the buffer's bytes from an offset become the
// surface's RGBA pixels, rows from the top, and come back appended at a buffer's cursor.
TEST_F(Surfaces, BufferPixelsGoIntoASurfaceAndComeBack) {
    render::install_buffer_surface_services();
    const int32_t s = Surface_Create(4, 2, -1);
    DrawInto(s, [] {});
    std::unique_ptr<IBuffer> source(IBuffer_Create(3 + 4 * 2 * 4, buffer_fixed, 1));
    for (int32_t i = 0; i < source->size; ++i) source->data[i] = uint8_t(i * 7 + 1);
    source->SetSurface(s, 3);
    const auto pixels = Pixels(s);
    EXPECT_EQ(pixels[0] & 0xFFu, 3u * 7 + 1);  // first byte after the offset: red of (0, 0)

    std::unique_ptr<IBuffer> back(IBuffer_Create(1, buffer_grow, 1));
    back->Seek(0, 1);
    back->GetSurface(s);
    EXPECT_EQ(back->cursor, 1 + 32);
    EXPECT_EQ(std::vector<uint8_t>(back->data + 1, back->data + 33),
              std::vector<uint8_t>(source->data + 3, source->data + 35));

    // An image that does not fit after the offset, and a negative offset, change nothing.
    std::unique_ptr<IBuffer> small(IBuffer_Create(32, buffer_fixed, 1));
    small->SetSurface(s, 1);
    small->SetSurface(s, -1);
    EXPECT_EQ(Pixels(s), pixels);
}

}  // namespace
