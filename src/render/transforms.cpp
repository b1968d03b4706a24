// View area, viewport, render size and culling over the stored matrices of matrix_store.
//
// The world cull rectangle is recomputed lazily: every change of a matrix or view marks it
// (Graphics_InvalidateViewBounds), and sprite drawing calls Graphics_UpdateCullRect before it
// tests against it, so the world matrix is inverted at most once per change.
#include "render/transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/batcher.h"
#include "render/display.h"
#include "render/gpu_texture.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "runtime/memory_manager.h"

namespace {

// Holds the view area, cull rectangles, viewport and render size in one shared state and keeps the
// matrices in step with them. Setting a view area stores it, derives the cull rectangle, builds
// the view and projection matrices and then marks the world bounds as out of date.
// Graphics_UpdateCullRect later takes the cull rectangle through the inverse world matrix.
// Changing the render size resets both the viewport and the view area to cover it.
struct TransformState {
    ViewArea area;
    CullRect cull;
    // Brought up to date by Graphics_UpdateCullRect only, so it can lag behind cull until that is
    // called.
    CullRect world_cull;
    GraphicsViewport viewport;
    int32_t render_width = 640, render_height = 480;
    bool perspective = false;
    float znear = 1.0f, zfar = 32000.0f;
};

// The getters return references into this object, so a reference that is kept shows later changes.
TransformState g_t;

}  // namespace

// Puts back the member defaults, including the 640 x 480 render size. Matrices, device and the
// invalid mark are not touched.
void Transforms_Reset() { g_t = TransformState{}; }

// ---- Matrices ----------------------------------------------------------------------------------

bool Matrix_Invert(float* m) {
    // Cofactors of the 4 x 4 matrix, laid out as the transpose (the adjugate).
    float inv[16];
    // The results go to a separate array because every cofactor reads the original m.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along m[0] to m[3], reusing the cofactors already in inv.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Returns before m is written, so a singular matrix stays as it was; Graphics_UpdateCullRect
    // relies on this. The test is for exactly zero, so a nearly singular matrix is still inverted.
    if (det == 0.0f) return false;
    float scale = 1.0f / det;
    // For a diagonal of 2, 2, 1, 1 the determinant is 4 and inv[0] is 2, which gives 0.5.
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * scale;
    return true;
}

void Matrix_SetAndInvalidate(int32_t index, const float* matrix) {
    // Without a device the matrix is not stored, but the bounds are marked all the same.
    if (GR_D3D_Device) Matrix_Set(index, matrix);
    Graphics_InvalidateViewBounds();
}

// ---- Culling -----------------------------------------------------------------------------------

void Graphics_SetCullRect(float x, float y, float width, float height, float angle) {
    CullRect& c = g_t.cull;
    // The angle is in degrees here, unlike the radians of the quad routines.
    if (std::fabs(angle) < 0.001f) {
        // Widened by just under one unit on each side: a 640 x 480 view at (0, 0) gives -0.999 to
        // 640.999 across.
        c = {x - 0.999f, y - 0.999f, x + width + 0.999f, y + height + 0.999f};
        return;
    }
    float a = angle * kDegreesToRadians;
    // Absolute values make the box formula hold in every quadrant.
    float s = std::fabs(std::sin(a)), co = std::fabs(std::cos(a));
    float w = co * width + s * height;
    float h = s * width + co * height;
    // The upright box around the rotated view, sharing its centre. For 640 x 480 at 90 degrees, w
    // is 480 and h is 640, so it runs from 80 to 560 across and from -80 to 560 down.
    c = {x + (width - w) / 2, y + (height - h) / 2, x + (w + width) / 2, y + (h + height) / 2};
}

// Takes the rectangle as given and does not mark the world bounds, so world_cull stays until
// something else marks them.
void Graphics_StoreCullRect(const CullRect& rect) { g_t.cull = rect; }

const CullRect& Graphics_GetCullRect() { return g_t.cull; }
const CullRect& Graphics_GetWorldCullRect() { return g_t.world_cull; }

void Graphics_UpdateCullRect() {
    // With no change since the last call, world_cull is kept and the inversion is skipped.
    if (!Graphics_TakeViewBoundsInvalid()) return;
    float m[16];
    Matrix_Get(MATRIX_WORLD, m);
    Matrix_Invert(m);  // a singular world matrix is used as it is
    const CullRect& c = g_t.cull;
    // All four corners are needed, since under a rotation any of them can be the outermost.
    const float corners[4][2] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    CullRect box{};
    for (int i = 0; i < 4; ++i) {
        float x = corners[i][0], y = corners[i][1];
        // Takes z as 0 and ignores w. The cast cuts toward zero, so with an identity matrix -0.999
        // becomes 0 and 640.999 becomes 640.
        auto tx = static_cast<float>(static_cast<int32_t>(x * m[0] + y * m[4] + m[12]));
        auto ty = static_cast<float>(static_cast<int32_t>(x * m[1] + y * m[5] + m[13]));
        // The first corner starts the box; starting from zeros would force the origin into it.
        if (i == 0) {
            box = {tx, ty, tx, ty};
        } else {
            box.left = std::min(box.left, tx);
            box.top = std::min(box.top, ty);
            box.right = std::max(box.right, tx);
            box.bottom = std::max(box.bottom, ty);
        }
    }
    g_t.world_cull = box;
}

// ---- View area ---------------------------------------------------------------------------------

void View_SetArea(float x, float y, float width, float height, float angle) {
    g_t.area = {x, y, width, height, angle};
    Graphics_SetCullRect(x, y, width, height, angle);
    float a = angle * kDegreesToRadians;
    // The eye sits over the centre of the area. With the near plane at 1 and the far plane at
    // 32000, depths from -15999 to 16000 are in view.
    const float eye[3] = {x + width / 2, y + height / 2, -16000.0f};
    const float target[3] = {x + width / 2, y + height / 2, 0.0f};
    // Turning the up vector rotates the view about its centre: angle 0 gives (0, 1, 0) and 90
    // degrees gives about (-1, 0, 0).
    const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, target, up);
    g_t.perspective = true;
    g_t.znear = 1.0f;
    g_t.zfar = 32000.0f;
    // The negative height turns the y axis over, so larger y is lower on the screen.
    Matrix_BuildOrtho(projection, width, -height, 1.0f, 32000.0f);
    Matrix_SetAll(nullptr, view, projection);
    // Comes after the cull rectangle and matrices are set, so the next update works from the new
    // values.
    Graphics_InvalidateViewBounds();
}

const ViewArea& View_GetArea() { return g_t.area; }

// ---- Viewport and render size ------------------------------------------------------------------

void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Without a device even the stored viewport is left unchanged.
    if (!GR_D3D_Device) return;
    // Batched vertices were meant for the old viewport, so they must be drawn before it changes.
    VertexBuilder_Flush();
    Graphics_SetViewportRaw(x, y, width, height);
}

// Does not flush, so the caller must deal with pending vertices. The viewport is stored before the
// context test, so the getter reports it even with no context.
void Graphics_SetViewportRaw(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_t.viewport = {x, y, width, height};
    if (!GR_D3D_Context) return;
    // The viewport takes a size but the scissor takes edges: (10, 20, 100, 50) gives a scissor of
    // 10, 20, 110, 70.
    GR_D3D_Context->rs_set_viewport({static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                     static_cast<float>(height), 0.0f, 1.0f});
    // The rasteriser always tests the scissor rectangle: it must follow the viewport.
    GR_D3D_Context->rs_set_scissor_rect({x, y, x + width, y + height});
}

const GraphicsViewport& Graphics_GetViewport() { return g_t.viewport; }

// Only records the size; Display_SetRenderSize also moves the viewport and view.
void Graphics_StoreRenderSize(int32_t width, int32_t height) {
    g_t.render_width = width;
    g_t.render_height = height;
}

void Display_SetRenderSize(int32_t width, int32_t height) {
    // A maximum of zero or less means no limit. With a maximum of 1920, a request for 2560 becomes
    // 1920.
    if (Display_GetMaxWidth() > 0) width = std::min(width, Display_GetMaxWidth());
    if (Display_GetMaxHeight() > 0) height = std::min(height, Display_GetMaxHeight());
    // Compared after limiting, so an oversized request that ends at the current size leaves a
    // custom viewport or view alone.
    if (width == g_t.render_width && height == g_t.render_height) return;
    Graphics_StoreRenderSize(width, height);
    Graphics_SetViewport(0, 0, width, height);
    // The area matches the viewport in size, so one view unit is one render pixel.
    View_SetArea(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

void Graphics_GetRenderSize(int32_t* width, int32_t* height) {
    // Either pointer may be null when the caller wants only one side.
    if (width) *width = g_t.render_width;
    if (height) *height = g_t.render_height;
}

// Returns 0 on failure, which a caller cannot tell from a pixel whose four bytes are all zero.
uint32_t Graphics_ReadScreenPixel(int32_t x, int32_t y) {
    GPUTexture* screen = GPUTexture_GetScreenTarget();
    if (!screen || x < 0 || y < 0 || x >= screen->width || y >= screen->height) return 0;
    // Vertices still in the batch belong on the screen before it is read.
    VertexBuilder_Flush();
    uint8_t* p = Texture_ReadPixels(screen, x, y, 1, 1);
    if (!p) return 0;
    // The first byte goes lowest: 11, 22, 33, 44 in hex become 0x44332211. The cast keeps a last
    // byte of 128 or more from being shifted into the sign bit of an int.
    uint32_t pixel = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // The pixel buffer belongs to this function once it is returned, so it is freed after the
    // bytes are copied out.
    QX_FREE(p);
    return pixel;
}
