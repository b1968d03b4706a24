// The surface, texture and shape builtins drawn headless: surface_copy replacing the destination's
// pixels, read-back values with the alpha on top, resizing a surface and the application surface,
// texture values, and the outline-flag and health-bar rules of the shape builtins.
#include <gtest/gtest.h>

#include <vector>

#include "pages_fixture.h"
#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/shape_builtins.h"
#include "render/surface_builtins.h"
#include "render/surfaces.h"
#include "runtime/error.h"

namespace {

using render_test::PagesTest;

// Calls a builtin routine with reals and returns its result (reals and undefined only).
RValue Call(void (*routine)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<double> reals) {
    std::vector<RValue> args;
    for (double d : reals) args.push_back(RValue_MakeReal(d));
    RValue result = RValue_MakeUndefined();
    routine(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

class SurfaceShapeBuiltins : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // Surface 0 is made first so that the surfaces under test have ids other than 0.
        ASSERT_EQ(Surface_Create(4, 4, -1), 0);
        surface_ = Surface_Create(48, 32, -1);
        ASSERT_GT(surface_, 0);
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * 48 + size_t(x)]; }
    int32_t surface_ = -1;
};

// Blending stays off for the copy, whatever the destination's id: a half-transparent source
// replaces an opaque destination.
TEST_F(SurfaceShapeBuiltins, SurfaceCopyReplacesTheDestinationsPixels) {
    const int32_t source = Surface_Create(8, 8, -1);
    DrawInto(source, [] { Draw_ClearAlpha(0xFF0000, 0.5); });
    const uint32_t sourcePixel = Pixels(source)[0];
    DrawInto(surface_, [] { Draw_ClearAlpha(0x0000FF, 1.0); });
    Call(render::Fsurface_copy, {double(surface_), 4, 2, double(source)});
    std::vector<uint32_t> pixels = Pixels(surface_);
    EXPECT_EQ(At(pixels, 4, 2), sourcePixel);
    EXPECT_EQ(At(pixels, 11, 9), sourcePixel);
    EXPECT_EQ(At(pixels, 12, 2), 0xFF0000FFu);  // outside the copy

    DrawInto(surface_, [] { Draw_ClearAlpha(0x0000FF, 1.0); });
    Call(render::Fsurface_copy_part, {double(surface_), 0, 0, double(source), 2, 2, 3, 1});
    pixels = Pixels(surface_);
    EXPECT_EQ(At(pixels, 2, 0), sourcePixel);
    EXPECT_EQ(At(pixels, 3, 0), 0xFF0000FFu);
    EXPECT_EQ(At(pixels, 0, 1), 0xFF0000FFu);
}

TEST_F(SurfaceShapeBuiltins, PixelsReadBackWithTheAlphaOnTop) {
    DrawInto(surface_, [] { Draw_ClearAlpha(0x123456, 1.0); });
    const RValue ext = Call(render::Fsurface_getpixel_ext, {double(surface_), 3, 3});
    EXPECT_EQ(ext.real, 4279383126.0);  // 0xFF123456
    EXPECT_EQ(Call(render::Fsurface_getpixel, {double(surface_), 3, 3}).real, double(0x123456));
}

// A pixel read while the surface is still the target sees what was drawn just before, though it
// may still wait in the vertex batch.
TEST_F(SurfaceShapeBuiltins, PixelsReadWhileTheTargetIsSetSeeTheBatchedDrawing) {
    ASSERT_TRUE(Surface_SetTarget(0, surface_));
    Draw_ClearAlpha(0x0000FF, 1.0);
    Draw_SetColour(0xFFFFFF);
    Call(render::Fdraw_rectangle, {0, 0, 47, 31, 0});
    EXPECT_EQ(Call(render::Fsurface_getpixel_ext, {double(surface_), 20, 12}).real, 4294967295.0);
    EXPECT_TRUE(Surface_ResetTarget());
}

TEST_F(SurfaceShapeBuiltins, ResizingSurfacesAndTheApplicationSurface) {
    EXPECT_EQ(Call(render::Fsurface_resize, {double(surface_), 20, 10}).real, 1.0);
    EXPECT_EQ(Surface_GetWidth(surface_), 20);
    EXPECT_EQ(Surface_GetHeight(surface_), 10);

    // The application surface only records the size for room drawing.
    static int32_t requested[2];
    requested[0] = requested[1] = 0;
    SurfaceViewHooks hooks = Surface_GetViewHooks();
    hooks.request_application_surface_size = [](int32_t w, int32_t h) { requested[0] = w, requested[1] = h; };
    Surface_SetViewHooks(hooks);
    Surface_SetApplicationSurface(surface_);
    const int32_t texture = Surface_GetTexture(surface_);
    EXPECT_EQ(Call(render::Fsurface_resize, {double(surface_), 8192, 8192}).real, 1.0);
    EXPECT_EQ(requested[0], 8192);
    EXPECT_EQ(requested[1], 8192);
    EXPECT_EQ(Surface_GetTexture(surface_), texture);
    EXPECT_EQ(Surface_GetWidth(surface_), 20);
    Surface_SetApplicationSurface(kNoApplicationSurface);
    Surface_SetViewHooks({});

    // No current room: draw_surface_tiled draws nothing and raises nothing, even for no surface.
    EXPECT_NO_THROW(Call(render::Fdraw_surface_tiled, {999, 0, 0}));
}

TEST_F(SurfaceShapeBuiltins, SurfaceTexturesAreTextureIdValues) {
    const RValue texture = Call(render::Fsurface_get_texture, {double(surface_)});
    ASSERT_EQ(RValue_Kind(texture), KIND_PTR);
    EXPECT_EQ(reinterpret_cast<intptr_t>(texture.ptr), Surface_GetTexture(surface_));
    RValue args[1] = {texture};
    RValue width = RValue_MakeUndefined();
    render::Ftexture_get_width(width, nullptr, nullptr, 1, args);
    EXPECT_EQ(width.real, double(Texture_GetTexelWidth(Surface_GetTexture(surface_))));
    EXPECT_EQ(RValue_Kind(Call(render::Fsurface_get_texture, {999})), KIND_PTR);
}

// The outline flag: draw_roundrect and draw_triangle_colour take it as a boolean (true above
// 0.5), draw_roundrect_ext and draw_triangle as any number above 0.
TEST_F(SurfaceShapeBuiltins, OutlineFlagsAndHealthBars) {
    Draw_SetColour(0xFFFFFF);
    auto centre = [this](auto draw) { return At(DrawInto(surface_, draw), 20, 12); };
    EXPECT_NE(centre([] { Call(render::Fdraw_roundrect, {4, 4, 36, 20, 0.3}); }), 0u);
    EXPECT_EQ(centre([] { Call(render::Fdraw_roundrect_ext, {4, 4, 36, 20, 4, 4, 0.3}); }), 0u);
    EXPECT_EQ(centre([] { Call(render::Fdraw_triangle, {4, 4, 40, 12, 4, 24, 0.3}); }), 0u);
    EXPECT_NE(centre([] { Call(render::Fdraw_triangle_colour, {4, 4, 40, 12, 4, 24, 255, 255, 255, 0.3}); }), 0u);

    // A full bar in the highest colour above 100; a quarter bar halfway from the lowest colour to
    // the middle one (the middle of red and green is 0x008080).
    const double red = 0x0000FF, green = 0x00FF00;
    std::vector<uint32_t> pixels =
        DrawInto(surface_, [=] { Call(render::Fdraw_healthbar, {0, 0, 39, 9, 150, 0, red, green, 0, 0, 0}); });
    EXPECT_EQ(At(pixels, 2, 4), 0xFF00FF00u);
    EXPECT_EQ(At(pixels, 37, 4), 0xFF00FF00u);
    pixels = DrawInto(surface_, [=] { Call(render::Fdraw_healthbar, {0, 0, 39, 9, 25, 0, red, green, 0, 0, 0}); });
    EXPECT_EQ(At(pixels, 2, 4), 0xFF0040C0u);
    EXPECT_EQ(At(pixels, 30, 4), 0u);
    pixels = DrawInto(surface_, [=] { Call(render::Fdraw_healthbar, {0, 0, 39, 9, 0, 0, red, green, 0, 0, 0}); });
    EXPECT_EQ(CountCovered(pixels), 0u);
}

}  // namespace
