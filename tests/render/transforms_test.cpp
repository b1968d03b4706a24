// Transforms, view area and culling: the cull rectangles of plain and rotated areas, the world
// cull rectangle through the inverse world matrix, the matrix inverse, the products kept by
// Matrix_SetAll, the viewport with its scissor rectangle, the render size and screen reads.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_fixture.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/render_state.h"

namespace {

using render_test::FrameTest;

// The matrices, the view area and the cull rectangles are the renderer's process-wide state: a
// test without a device starts and ends with them as at start-up.
class NoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { render::reset_state(); }
    void TearDown() override { render::reset_state(); }
};
using CullRectTest = NoDeviceTest;
using MatrixInvertTest = NoDeviceTest;
using MatrixSetAllTest = NoDeviceTest;
using TransformsNoDeviceTest = NoDeviceTest;

void ExpectRect(const CullRect& r, float left, float top, float right, float bottom) {
    EXPECT_NEAR(r.left, left, 1e-3);
    EXPECT_NEAR(r.top, top, 1e-3);
    EXPECT_NEAR(r.right, right, 1e-3);
    EXPECT_NEAR(r.bottom, bottom, 1e-3);
}

TEST_F(CullRectTest, PlainAndRotatedAreas) {
    View_SetArea(0, 0, 640, 480, 0);
    ExpectRect(Graphics_GetCullRect(), -0.999f, -0.999f, 640.999f, 480.999f);
    EXPECT_FLOAT_EQ(Graphics_GetCullRect().left, -0.999f);
    EXPECT_FLOAT_EQ(Graphics_GetCullRect().bottom, 480.999f);
    EXPECT_EQ(View_GetArea().width, 640.0f);
    // A quarter turn: centred on (320, 240), 480 wide and 640 high.
    View_SetArea(0, 0, 640, 480, 90);
    ExpectRect(Graphics_GetCullRect(), 80, -80, 560, 560);
    Graphics_SetCullRect(10, 20, 100, 50, 180);
    ExpectRect(Graphics_GetCullRect(), 10, 20, 110, 70);
}

TEST_F(CullRectTest, TheViewAreaMapsItsCornersToTheClipCorners) {
    View_SetArea(100, 50, 200, 100, 0);
    float wvp[16], p[3];
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    render::transform_point(p, wvp, 100, 50, 0);  // top-left: clip (-1, 1)
    EXPECT_NEAR(p[0], -1, 1e-4);
    EXPECT_NEAR(p[1], 1, 1e-4);
    render::transform_point(p, wvp, 300, 150, 0);  // bottom-right: clip (1, -1)
    EXPECT_NEAR(p[0], 1, 1e-4);
    EXPECT_NEAR(p[1], -1, 1e-4);
}

TEST_F(CullRectTest, WorldCullRectIsTheCullRectInTheWorldMatrixSpace) {
    float world[16];
    Matrix_Identity(world);
    world[0] = world[5] = 2;  // scale 2, then move by (10, 20)
    world[12] = 10;
    world[13] = 20;
    Matrix_Set(MATRIX_WORLD, world);
    Graphics_SetCullRect(10, 20, 100, 50, 0);
    Graphics_InvalidateViewBounds();
    Graphics_UpdateCullRect();
    // (9.001, 19.001)..(110.999, 70.999) back through the scale and move, truncated.
    ExpectRect(Graphics_GetWorldCullRect(), 0, 0, 50, 25);
    // Unmarked: nothing is recomputed.
    Graphics_SetCullRect(0, 0, 1000, 1000, 0);
    Graphics_UpdateCullRect();
    ExpectRect(Graphics_GetWorldCullRect(), 0, 0, 50, 25);
    // A singular world matrix carries the corners through itself.
    float flat[16] = {};
    flat[0] = 1;
    flat[15] = 1;
    Matrix_Set(MATRIX_WORLD, flat);
    Graphics_SetCullRect(0, 0, 10, 10, 0);
    Graphics_InvalidateViewBounds();
    Graphics_UpdateCullRect();
    ExpectRect(Graphics_GetWorldCullRect(), 0, 0, 10, 0);
    Matrix_Identity(world);
    Matrix_Set(MATRIX_WORLD, world);
}

TEST_F(MatrixInvertTest, InvertsOrRefusesASingularMatrix) {
    float m[16];
    render::build_transform(m, 5, -3, 2, 10, 20, 30, 2, 3, 4);
    float inverse[16];
    std::copy(m, m + 16, inverse);
    ASSERT_TRUE(Matrix_Invert(inverse));
    float product[16], identity[16];
    Matrix_Multiply(product, m, inverse);
    Matrix_Identity(identity);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], identity[i], 1e-5) << i;
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float copy[16];
    std::copy(singular, singular + 16, copy);
    EXPECT_FALSE(Matrix_Invert(copy));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy[i], singular[i]);
}

TEST_F(MatrixSetAllTest, OnlyAProjectionKeepsTheWorldViewProduct) {
    float world[16], view[16], projection[16];
    render::build_transform(world, 1, 2, 3, 0, 0, 45, 1, 1, 1);
    render::build_transform(view, -4, 0, 0, 0, 0, 0, 2, 2, 2);
    Matrix_SetAll(world, view, nullptr);
    float wv_before[16];
    Matrix_Get(MATRIX_WORLD_VIEW, wv_before);
    Matrix_BuildOrtho(projection, 100, 50, 1, 1000);
    Matrix_SetAll(nullptr, nullptr, projection);
    float wv[16], wvp[16], expected[16];
    Matrix_Get(MATRIX_WORLD_VIEW, wv);
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    Matrix_Multiply(expected, wv_before, projection);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(wv[i], wv_before[i]);
        EXPECT_FLOAT_EQ(wvp[i], expected[i]);
    }
}

TEST_F(TransformsNoDeviceTest, SettersThatNeedADeviceOnlyMarkOrStore) {
    ASSERT_EQ(GR_D3D_Device, nullptr);
    float before[16], m[16];
    Matrix_Get(MATRIX_VIEW, before);
    render::build_transform(m, 7, 7, 7, 0, 0, 0, 1, 1, 1);
    Graphics_TakeViewBoundsInvalid();
    Matrix_SetAndInvalidate(MATRIX_VIEW, m);
    float after[16];
    Matrix_Get(MATRIX_VIEW, after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], before[i]);
    EXPECT_TRUE(Graphics_TakeViewBoundsInvalid());
    GraphicsViewport vp = Graphics_GetViewport();
    Graphics_SetViewport(1, 2, 3, 4);
    EXPECT_EQ(Graphics_GetViewport().width, vp.width);
    EXPECT_EQ(Graphics_ReadScreenPixel(0, 0), 0u);
}

TEST_F(FrameTest, ViewportSetsTheScissorRectangleToo) {
    Graphics_Clear(0xFF000000, 1.0f, 0, kClearColour);
    View_SetArea(0, 0, kSize, kSize, 0);
    Graphics_SetViewport(32, 0, 32, 32);
    EXPECT_EQ(Graphics_GetViewport().x, 32);
    // The whole room squeezed into the viewport: a quad over all of it fills only the viewport.
    ColourQuad(0, 0, kSize, kSize, 0xFFFFFFFF);
    EXPECT_EQ(Graphics_ReadScreenPixel(40, 10), 0xffffffffu);
    EXPECT_EQ(Graphics_ReadScreenPixel(10, 10), 0xff000000u);
    EXPECT_EQ(Graphics_ReadScreenPixel(40, 40), 0xff000000u);
    Graphics_SetViewport(0, 0, kSize, kSize);
}

TEST_F(FrameTest, RenderSizeIsLimitedAndSetsViewportAndViewArea) {
    int32_t w = 0, h = 0;
    Graphics_GetRenderSize(&w, &h);
    EXPECT_EQ(w, kSize);
    EXPECT_EQ(h, kSize);
    Display_SetRenderSize(32, 5000);  // the display's largest size is the 64 x 64 window
    Graphics_GetRenderSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, kSize);
    EXPECT_EQ(Graphics_GetViewport().width, 32);
    EXPECT_EQ(View_GetArea().width, 32.0f);
    ExpectRect(Graphics_GetCullRect(), -0.999f, -0.999f, 32.999f, 64.999f);
}

TEST_F(FrameTest, ScreenPixelsOutsideTheScreenTargetAreZero) {
    Graphics_Clear(0xFF336699, 1.0f, 0, kClearColour);
    EXPECT_EQ(Graphics_ReadScreenPixel(0, 0), 0xff336699u);
    EXPECT_EQ(Graphics_ReadScreenPixel(-1, 0), 0u);
    EXPECT_EQ(Graphics_ReadScreenPixel(kSize, 0), 0u);
    EXPECT_EQ(Graphics_ReadScreenPixel(0, kSize), 0u);
}

}  // namespace
