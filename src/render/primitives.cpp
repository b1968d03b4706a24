// 2D shapes written into the vertex batcher.
#include "render/primitives.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "render/batcher.h"
#include "render/builtin_shaders.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "render/gpu_state.h"
#include "render/line_pixels.h"
#include "render/matrix_store.h"
#include "render/shaders.h"
#include "render/transforms.h"

namespace {

constexpr float kOffset = 1.0f;  // the draw offset of points, lines and shapes

uint32_t WithAlphaByte(uint32_t colour) { return (colour & 0xFFFFFFu) | Draw_GetAlphaByte() << 24; }

Vertex16* Alloc16(int32_t primitive, int32_t count) {
    return static_cast<Vertex16*>(VertexBuilder_Alloc(primitive, Frame_GetWhiteTexture(), kVertexFormatColour, count));
}

Vertex24* Alloc24(int32_t primitive, int32_t count) {
    return static_cast<Vertex24*>(
        VertexBuilder_Alloc(primitive, Frame_GetWhiteTexture(), kVertexFormatTextured, count));
}

Vertex16 V16(float x, float y, uint32_t colour) { return Vertex16{x, y, Draw_GetDepth(), colour}; }
Vertex24 V24(float x, float y, uint32_t colour) { return Vertex24{0, 0, colour, x, y, Draw_GetDepth()}; }

// A maximum that is a whole number gains 0.01, so that the edge pixel is covered.
float GrowWhole(float v) { return v == std::floor(v) ? v + 0.01f : v; }

void LineWidth(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
    x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (length == 0) return;
    const float h = w / 2;
    const float ox = (y2 - y1) * h / length, oy = (x2 - x1) * h / length;
    Vertex16* v = Alloc16(kPrimTriangleFan, 4);
    if (!v) return;
    v[0] = V16(x1 - ox, y1 + oy, c1);
    v[1] = V16(x2 - ox, y2 + oy, c2);
    v[2] = V16(x2 + ox, y2 - oy, c2);
    v[3] = V16(x1 + ox, y1 - oy, c1);
}

// Whether the world's x and y reach the render target's pixels one to one, shifted by whole
// pixels (no scale, rotation or perspective), with triangles neither culled nor drawn as wires.
bool PixelAlignedSolidTriangles() {
    const int32_t fill = GPUState_GetRenderState(RS_FILLMODE), cull = GPUState_GetRenderState(RS_CULLMODE);
    if (fill == 1 || fill == 2 || cull == 1 || cull == 2) return false;
    float m[16];
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, m);
    if (m[1] != 0.0f || m[4] != 0.0f || m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return false;
    const GraphicsViewport& vp = Graphics_GetViewport();
    const double sx = double(m[0]) * vp.width / 2, sy = -double(m[5]) * vp.height / 2;
    const double tx = (double(m[12]) + 1) * vp.width / 2, ty = (1 - double(m[13])) * vp.height / 2;
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-3; };
    return std::fabs(sx - 1) < 1e-6 && std::fabs(sy - 1) < 1e-6 && whole(tx) && whole(ty);
}

// Whether a pixel of `colour` drawn twice comes out as drawn once, and format 32's plain colour
// shading gives the pixels of the shapes' own: an opaque colour, blending off or replacing the
// target (source factor one or source alpha, destination zero or inverse source alpha, for colour
// and alpha alike), no stencil, fog, alpha test or user shader. A change of any of those states
// flushes the batch, so what holds now holds when the batch is drawn.
bool DrawingTwiceIsDrawingOnce(uint32_t colour) {
    if ((colour >> 24) != 0xFFu || GPUState_GetRenderState(RS_STENCILENABLE) != 0 ||
        GPUState_GetRenderState(RS_FOGENABLE) != 0 || GPUState_GetRenderState(RS_ALPHATESTENABLE) != 0 ||
        Shader_CurrentNative() != nullptr)
        return false;
    if (GPUState_GetRenderState(RS_BLENDENABLE) == 0) return true;
    auto one = [](int32_t f, bool alpha) { return f == 2 || f == 5 || (alpha && f == 3); };
    auto zero = [](int32_t f, bool alpha) { return f == 1 || f == 6 || (alpha && f == 4); };
    return one(GPUState_GetRenderState(RS_SRCBLEND), false) && zero(GPUState_GetRenderState(RS_DESTBLEND), false) &&
           one(GPUState_GetRenderState(RS_SRCBLENDALPHA), true) && zero(GPUState_GetRenderState(RS_DESTBLENDALPHA), true);
}

// The allocation count and frame just after an outline's side triangles were written: while they
// hold, the pending batch ends with that outline.
struct OutlineMark {
    int64_t allocations = -1;
    uint64_t frame = 0;
};
OutlineMark g_last_slivers;

// A one-coloured outline of whole-number corners drawn as triangles. Its line strip and four
// corner points colour, in pixels where x covers [x, x + 1): the top row from left - 1 to right
// (the grown right edge's whole part), the columns left - 1 and right from the top row to the
// bottom row, the bottom row between them, and the two top corners once more (a line and a
// point both cover them). That is the ring of pixels along the edges of the box from (left - 1,
// top) to the bottom-right pixel, with the two top corners twice; every edge lies between pixel
// centres, so no edge rule or rounding decides a pixel. Outlines of one row, other corners or
// transforms keep the line strip and points.
bool OutlineAsTriangles(float x1, float y1, float x2, float y2, float left, float top, float right, float bottom,
                        uint32_t colour) {
    constexpr float kLimit = 1 << 22;  // whole numbers and their neighbours stay exact as floats
    for (float v : {x1, y1, x2, y2})
        if (v != std::floor(v) || !(std::fabs(v) < kLimit)) return false;
    const float l = left - 1, t = top, r = std::floor(right), b = std::floor(bottom);
    if (!(b > t) || !PixelAlignedSolidTriangles()) return false;
    const float w = r + 1 - l, h = b + 1 - t;
    // Where the second cover of the top corners changes nothing: one quad over the box, whose
    // pixels more than a pixel inside every edge are discarded. (Distances up to 2^15 keep their
    // half pixel of margin through the interpolation.) An outline drawn after other shapes joins
    // their batch as side triangles instead, so that outlines drawn in turn with those stay in
    // their draw; the second of two outlines in a row starts the quads.
    const bool after_slivers = g_last_slivers.allocations == VertexBuilder_GetStats().allocations &&
                               g_last_slivers.frame == VertexBuilder_GetFrameCounter();
    if (w <= 32768 && h <= 32768 && render::edges_pipeline_ready() && DrawingTwiceIsDrawingOnce(colour) &&
        (after_slivers || !VertexBuilder_QuadsBreakBatch(Frame_GetWhiteTexture(), kVertexFormatEdges))) {
        auto* q = static_cast<Vertex32*>(VertexBuilder_AllocQuads(Frame_GetWhiteTexture(), kVertexFormatEdges, 1));
        if (!q) return true;
        const float z = Draw_GetDepth();
        q[0] = Vertex32{l, t, z, colour, {0, 0, w, h}};
        q[1] = Vertex32{r + 1, t, z, colour, {w, 0, 0, h}};
        q[2] = Vertex32{r + 1, b + 1, z, colour, {w, h, 0, 0}};
        q[3] = Vertex32{l, b + 1, z, colour, {0, h, w, 0}};
        return true;
    }
    const bool between = r - l >= 2;  // pixels of the bottom row between the two columns
    Vertex24* v = Alloc24(kPrimTriangleList, between ? 12 : 9);
    if (!v) return true;
    // Otherwise one triangle for each side: for a row (y0 == y1) or column (x0 == x1) of pixels
    // x0..x1, y0..y1, one side across the first pixel's outer edge, the opposite corner on the
    // middle line half a pixel beyond the last pixel's centre. Every pixel centre of the run lies strictly inside and
    // every other one strictly outside.
    auto sliver = [&](Vertex24* q, float x0, float y0, float x1, float y1) {
        if (y0 == y1) {
            q[0] = V24(x0, y0, colour), q[1] = V24(x1 + 1, y0 + 0.5f, colour), q[2] = V24(x0, y0 + 1, colour);
        } else {
            q[0] = V24(x0, y0, colour), q[1] = V24(x0 + 1, y0, colour), q[2] = V24(x0 + 0.5f, y1 + 1, colour);
        }
    };
    sliver(v, l, t, r, t);            // top row
    sliver(v + 3, l, t, l, b);        // left column, its top pixel a second time
    sliver(v + 6, r, t, r, b);        // right column, likewise
    if (between) sliver(v + 9, l + 1, b, r - 1, b);  // the bottom row between the columns
    g_last_slivers = {VertexBuilder_GetStats().allocations, VertexBuilder_GetFrameCounter()};
    return true;
}

// The circles Draw_CircleCoverage modelled last: each with its snapped rim corners 0 to p about the
// snapped centre (in 1/256 pixel), the centre's place within its pixel, the pixel it is in, and
// the model. A circle whose corners and centre's place are those of one here has the same edges
// and the box moved by whole pixels (each edge's k measures from the box's corner), so circles of
// a few shapes drawn in turn (or of one size whose centres lie in different spacings of floats,
// which snap their corners differently) are modelled once each. The entry also remembers which
// slot of the shared edges its edges hash to, and that slot's serial when it last held them.
struct CircleModel {
    bool valid = false;
    int32_t p = 0, fx = 0, fy = 0;
    int64_t qx = 0, qy = 0;
    alignas(16) int32_t rel_x[68], rel_y[68];  // padded to a multiple of four with corner 0
    CircleCoverage model;
    int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // the least and greatest of rel_x, rel_y
    int32_t slot = -1;
    uint64_t slot_serial = ~uint64_t(0);
};
constexpr int32_t kCircleModels = 8;
CircleModel g_circle_models[kCircleModels];
int32_t g_circle_model_last = 0;  // the entry that matched or was written last, tried first
int32_t g_circle_model_next = 0;  // the entry a new model takes, in turn

// The entry whose corners are these (p + 1 of them, padded to a multiple of four with corner 0),
// or null.
CircleModel* FindCircleModel(int32_t p, int32_t fx, int32_t fy, const int32_t* rel_x, const int32_t* rel_y) {
    const int32_t padded = (p + 4) & ~3;
    auto same = [&](const CircleModel& m) {
        if (!m.valid || m.p != p || m.fx != fx || m.fy != fy) return false;
#if defined(__GNUC__) || defined(__clang__)
        using I4 = int32_t __attribute__((vector_size(16)));
        I4 differ = {0, 0, 0, 0};
        for (int32_t i = 0; i < padded; i += 4) {
            I4 a, b, c, d;
            std::memcpy(&a, m.rel_x + i, sizeof a), std::memcpy(&b, rel_x + i, sizeof b);
            std::memcpy(&c, m.rel_y + i, sizeof c), std::memcpy(&d, rel_y + i, sizeof d);
            differ |= (a ^ b) | (c ^ d);
        }
        return (differ[0] | differ[1] | differ[2] | differ[3]) == 0;
#else
        int32_t differ = 0;
        for (int32_t i = 0; i < padded; ++i) differ |= (m.rel_x[i] ^ rel_x[i]) | (m.rel_y[i] ^ rel_y[i]);
        return differ == 0;
#endif
    };
    if (same(g_circle_models[g_circle_model_last])) return &g_circle_models[g_circle_model_last];
    for (int32_t e = 0; e < kCircleModels; ++e)
        if (e != g_circle_model_last && same(g_circle_models[e])) {
            g_circle_model_last = e;
            return &g_circle_models[e];
        }
    return nullptr;
}

// v rounded to the nearest whole number, halves to the even one: std::nearbyint in the default
// rounding mode, without the library call. Below 2^22, v + 1.5 x 2^23 lies where floats are the
// whole numbers, so the addition rounds v's fraction away (1.5 x 2^23 is even, so the ties go the
// same way) and the subtraction is exact.
float RoundHalfEven(float v) {
#if FLT_EVAL_METHOD == 0
    constexpr float kShift = 12582912.0f;
    if (std::fabs(v) < 4194304.0f) return (v + kShift) - kShift;
#endif
    return std::nearbyint(v);
}

// The rim corners 0 to p of Draw_CircleCoverage snapped four at a time, each lane the same float
// operations in the same order as the one-corner snap (whole multiples of 1/256 below 2^22 are
// rounded by the shift of RoundHalfEven), less the snapped centre (CX, CY): true with every
// corner written when all of them lie within the bounds and below 2^22, false (the one-corner
// snap then decides) otherwise. rel_x and rel_y take p + 1 corners padded to a multiple of four
// with corner 0.
bool SnapRimFourWide(float cx, float cy, float rx, float ry, int32_t p, const float* cosines, const float* sines,
                     float m0, float m1, float m4, float m5, float zx, float zy, float m12, float m13, float sx,
                     float sy, float tx, float ty, int64_t lo_x, int64_t hi_x, int64_t lo_y, int64_t hi_y,
                     int32_t CX, int32_t CY, int32_t* rel_x, int32_t* rel_y) {
#if FLT_EVAL_METHOD == 0 && (defined(__GNUC__) || defined(__clang__))
    using F4 = float __attribute__((vector_size(16)));
    using I4 = int32_t __attribute__((vector_size(16)));
    constexpr float kShift = 12582912.0f, kBelow = 4194304.0f;
    // Bounds beyond 2^22 in either direction pass or fail every corner that gets this far alike.
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 23), int64_t(1) << 23)); };
    const int32_t lx = clamp(lo_x), hx = clamp(hi_x), ly = clamp(lo_y), hy = clamp(hi_y);
    const int32_t count = p + 1, padded = (count + 3) & ~3;
    I4 bad = {0, 0, 0, 0};
    for (int32_t i = 0; i < padded; i += 4) {
        F4 x, y;
        if (i + 4 <= count) {
            F4 c, s;
            std::memcpy(&c, cosines + i, sizeof c);
            std::memcpy(&s, sines + i, sizeof s);
            x = cx + rx * c, y = cy + ry * s;
        } else {
            // The last corners, then corner 0 again (the tables end at corner 64).
            for (int32_t l = 0; l < 4; ++l) {
                const int32_t j = i + l < count ? i + l : 0;
                x[l] = cx + rx * cosines[j], y[l] = cy + ry * sines[j];
            }
        }
        const F4 vx = ((((x * m0 + y * m4) + zx) + m12) * sx + tx - 0.5f) * 256.0f;
        const F4 vy = ((((x * m1 + y * m5) + zy) + m13) * sy + ty - 0.5f) * 256.0f;
        const I4 below = (vx < kBelow) & (vx > -kBelow) & (vy < kBelow) & (vy > -kBelow);
        bad |= ~below;
        // (A lane that is not below 2^22, or not a number, is converted as 0.)
        const F4 zero = {0, 0, 0, 0};
        const I4 ix = __builtin_convertvector(below ? (vx + kShift) - kShift : zero, I4);
        const I4 iy = __builtin_convertvector(below ? (vy + kShift) - kShift : zero, I4);
        bad |= (ix < lx) | (ix > hx) | (iy < ly) | (iy > hy);
        const I4 dx = ix - CX, dy = iy - CY;
        std::memcpy(rel_x + i, &dx, sizeof dx);
        std::memcpy(rel_y + i, &dy, sizeof dy);
    }
    return (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
#else
    return false;
#endif
}

// The model of Draw_CircleCoverage as an entry of the models kept and the whole pixels its box
// moves by (shift_x, shift_y) for this circle; null where the model does not hold. Circles whose
// corners reach up to 64 pixels beyond the quarter pixel inside the viewport are modelled too, as
// if the device did not clip their fans: *interior tells whether every corner lies within it (the
// model then gives the fan's pixels), and *centre_x, *centre_y give the snapped centre.
CircleModel* ModelCircle(float cx, float cy, float rx, float ry, int32_t p, int32_t* shift_x, int32_t* shift_y,
                         bool* interior, int64_t* centre_x, int64_t* centre_y) {
    if (p < 3 || p > 64) return nullptr;
    float m[16];
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, m);
    if (m[2] != 0.0f || m[6] != 0.0f || m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return nullptr;
    const GraphicsViewport& vp = Graphics_GetViewport();
    if (vp.width <= 8 || vp.height <= 8) return nullptr;
    const float z = Draw_GetDepth();
    const float sx = float(vp.width) * 0.5f, tx = float(vp.x) + float(vp.width) * 0.5f;
    const float sy = -float(vp.height) * 0.5f, ty = float(vp.y) + float(vp.height) * 0.5f;
    // Corners a quarter pixel or more inside the viewport (the device clips none of the fan's
    // triangles, and the box's pixels lie within the viewport): from x + 0.25 to x + width - 0.25,
    // pixel centres at multiples of 256 from x + 0.5.
    const int64_t lo_x = int64_t(vp.x) * 256 - 64, hi_x = (int64_t(vp.x) + vp.width - 1) * 256 + 64;
    const int64_t lo_y = int64_t(vp.y) * 256 - 64, hi_y = (int64_t(vp.y) + vp.height - 1) * 256 + 64;
    constexpr int64_t kBeyond = 64 * 256;
    const int64_t far_lo_x = lo_x - kBeyond, far_hi_x = hi_x + kBeyond;
    const int64_t far_lo_y = lo_y - kBeyond, far_hi_y = hi_y + kBeyond;
    const float m0 = m[0], m1 = m[1], m4 = m[4], m5 = m[5], zx = z * m[8], zy = z * m[9], m12 = m[12], m13 = m[13];
    // A corner in 1/256 pixel, pixel centres at multiples of 256 (w is 1: the division is exact);
    // false when it is more than 64 pixels beyond the quarter pixel inside the viewport.
    auto snap = [&](float x, float y, int64_t* sx_out, int64_t* sy_out) {
        const float X = (((x * m0 + y * m4) + zx) + m12) * sx + tx;
        const float Y = (((x * m1 + y * m5) + zy) + m13) * sy + ty;
        if (!(std::fabs(X) < 1 << 20) || !(std::fabs(Y) < 1 << 20)) return false;
        *sx_out = int64_t(RoundHalfEven((X - 0.5f) * 256.0f));
        *sy_out = int64_t(RoundHalfEven((Y - 0.5f) * 256.0f));
        return *sx_out >= far_lo_x && *sx_out <= far_hi_x && *sy_out >= far_lo_y && *sy_out <= far_hi_y;
    };
    const float* cosines = Draw_GetCosTable();
    const float* sines = Draw_GetSinTable();
    // Corners relative to the centre, padded with corner 0. (Snapped corners lie within 2^28 of 0:
    // int32_t holds them and their differences.)
    alignas(16) int32_t rel_x[68], rel_y[68];
    int64_t CX = 0, CY = 0;
    if (!snap(cx, cy, &CX, &CY)) return nullptr;
    if (!SnapRimFourWide(cx, cy, rx, ry, p, cosines, sines, m0, m1, m4, m5, zx, zy, m12, m13, sx, sy, tx, ty,
                         far_lo_x, far_hi_x, far_lo_y, far_hi_y, int32_t(CX), int32_t(CY), rel_x, rel_y)) {
        for (int32_t i = 0; i <= p; ++i) {
            int64_t x = 0, y = 0;
            if (!snap(cx + rx * cosines[i], cy + ry * sines[i], &x, &y)) return nullptr;
            rel_x[i] = int32_t(x - CX), rel_y[i] = int32_t(y - CY);
        }
        for (int32_t i = p + 1; i < ((p + 4) & ~3); ++i) rel_x[i] = rel_x[0], rel_y[i] = rel_y[0];
    }
    if (rel_x[p] != rel_x[0] || rel_y[p] != rel_y[0]) return nullptr;
    // CX = 256 qx + fx with 0 <= fx < 256: the box is qx pixels on from that of the centre fx.
    const int64_t fx = CX & 255, fy = CY & 255, qx = (CX - fx) / 256, qy = (CY - fy) / 256;
    *centre_x = CX, *centre_y = CY;
    auto within = [&](const CircleModel& m) {
        return CX + m.min_x >= lo_x && CX + m.max_x <= hi_x && CY + m.min_y >= lo_y && CY + m.max_y <= hi_y;
    };
    if (CircleModel* kept = FindCircleModel(p, int32_t(fx), int32_t(fy), rel_x, rel_y)) {
        *shift_x = int32_t(qx - kept->qx), *shift_y = int32_t(qy - kept->qy);
        *interior = within(*kept);
        return kept;
    }
    // Corners relative to the centre; the corners that repeat the one before are dropped (their
    // triangles have no area and colour nothing).
    int64_t px[64], py[64];
    int64_t min_x = rel_x[0], max_x = min_x, min_y = rel_y[0], max_y = min_y;
    int32_t n = 0;
    for (int32_t i = 0; i < p; ++i) {
        const int64_t x = rel_x[i], y = rel_y[i];
        if (n > 0 && x == px[n - 1] && y == py[n - 1]) continue;
        px[n] = x, py[n] = y, ++n;
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    if (n > 1 && px[n - 1] == px[0] && py[n - 1] == py[0]) --n;
    if (n < 3) return nullptr;
    CircleCoverage out;
    // Every triangle of the fan turns the same way, each corner turns that way or goes straight
    // on, and the rim goes round the centre once: then the fan is the convex rim polygon.
    auto cross = [](int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; };
    const int64_t turn = cross(px[0], py[0], px[1], py[1]);
    if (turn == 0) return nullptr;
    const int64_t sign = turn > 0 ? 1 : -1;
    int32_t crossings = 0;
    for (int32_t i = 0, j = 1, l = 2 % n; i < n; ++i, j = j + 1 == n ? 0 : j + 1, l = l + 1 == n ? 0 : l + 1) {
        if (cross(px[i], py[i], px[j], py[j]) * sign <= 0) return nullptr;
        const int64_t ex = px[j] - px[i], ey = py[j] - py[i], fx = px[l] - px[j], fy = py[l] - py[j];
        const int64_t c = cross(ex, ey, fx, fy) * sign;
        if (c < 0 || (c == 0 && ex * fx + ey * fy <= 0)) return nullptr;
        crossings += (py[i] > 0) != (py[j] > 0);
    }
    if (crossings != 2) return nullptr;
    auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // Pixel x's centre is at 256 x.
    const int64_t left = -floor_div(-(min_x + CX), 256), right = floor_div(max_x + CX, 256);
    const int64_t top = -floor_div(-(min_y + CY), 256), bottom = floor_div(max_y + CY, 256);
    if (left > right || top > bottom) return nullptr;
    const int64_t w = right - left, h = bottom - top;
    // Each edge, a to b, the way the triangles turn in the rasteriser's order: a pixel centre q is
    // inside when dx (qy - ay) - dy (qx - ax) > 0, or = 0 on an edge going up the rows (dy < 0) or
    // a level one going left; as a u + b v + k > 0 over the box's pixels (u, v) = (x - left,
    // y - top).
    constexpr int64_t kLimit = int64_t(1) << 30;
    for (int32_t i = 0; i < n; ++i) {
        int32_t ia = i, ib = i + 1 == n ? 0 : i + 1;
        if (sign < 0) std::swap(ia, ib);
        const int64_t ax = px[ia] + CX, ay = py[ia] + CY;
        const int64_t dx = px[ib] - px[ia], dy = py[ib] - py[ia];
        const bool top_left = (dy == 0 && dx < 0) || dy < 0;
        const int64_t g = dx * (256 * top - ay) - dy * (256 * left - ax) + (top_left ? 1 : 0);
        // 256 s + g > 0 for a whole s exactly when s + k > 0, k = -floor(-g / 256).
        const int64_t k = -floor_div(-g, 256);
        const int64_t a = -dy, b = dx;
        // Each value is exact as a float, and every partial sum of a u + b v + k stays below 2^31.
        constexpr int64_t kExact = int64_t(1) << 24;
        if (std::abs(a) >= kExact || std::abs(b) >= kExact || std::abs(k) >= kExact ||
            std::abs(a) * w + std::abs(b) * h >= kLimit)
            return nullptr;
        out.a[i] = int32_t(a), out.b[i] = int32_t(b), out.k[i] = int32_t(k);
    }
    out.left = int32_t(left), out.top = int32_t(top), out.right = int32_t(right), out.bottom = int32_t(bottom);
    out.count = n;
    CircleModel& kept = g_circle_models[g_circle_model_next];
    g_circle_model_last = g_circle_model_next;
    g_circle_model_next = (g_circle_model_next + 1) % kCircleModels;
    kept.valid = true;
    kept.p = p, kept.fx = int32_t(fx), kept.fy = int32_t(fy), kept.qx = qx, kept.qy = qy;
    std::copy(rel_x, rel_x + ((p + 4) & ~3), kept.rel_x);
    std::copy(rel_y, rel_y + ((p + 4) & ~3), kept.rel_y);
    kept.model = out;
    kept.min_x = int32_t(min_x), kept.max_x = int32_t(max_x), kept.min_y = int32_t(min_y), kept.max_y = int32_t(max_y);
    kept.slot = -1, kept.slot_serial = ~uint64_t(0);
    *shift_x = 0, *shift_y = 0;
    *interior = within(kept);
    return &kept;
}

}  // namespace

bool Draw_CircleCoverage(float cx, float cy, float rx, float ry, int32_t p, CircleCoverage* out) {
    int32_t shift_x = 0, shift_y = 0;
    bool interior = false;
    int64_t centre_x = 0, centre_y = 0;
    const CircleModel* kept = ModelCircle(cx, cy, rx, ry, p, &shift_x, &shift_y, &interior, &centre_x, &centre_y);
    if (!kept || !interior) return false;
    *out = kept->model;
    out->left += shift_x, out->right += shift_x, out->top += shift_y, out->bottom += shift_y;
    return true;
}

namespace {

// A filled one-coloured ellipse whose pixels the coverage model does not give (near the
// viewport's edges, where the rasteriser clips, or a rim the model does not take), written as the
// triangles of its fan into the batch of format 20 quads, two triangles to a quad, under a record
// of no edges (every pixel kept): the circles drawn in turn with modelled ones stay in their draw.
// Quad j is centre, rim 2j, rim 2j + 1, rim 2j + 2; its triangles 0, 1, 2 and 2, 3, 0 are the
// fan's triangles 2j and 2j + 1, the second with its corners turned round (the same edges, each
// in the same direction), all of the same vertices, so the pixels are the fan's; the shading is
// the plain colour one the fan would get under the state FilledAsCoverageQuad requires. False,
// with nothing written, where the fan has to be drawn as a fan.
bool FanAsCoverageQuads(float cx, float cy, float rx, float ry, int32_t p, uint32_t colour) {
    if (p < 2 || p % 2 != 0) return false;
    if (VertexBuilder_CoverageRoom() < 3) VertexBuilder_Flush();
    auto* q = static_cast<Vertex20*>(VertexBuilder_AllocQuads(Frame_GetWhiteTexture(), kVertexFormatCoverage, p / 2));
    if (!q) return true;
    int32_t* record = nullptr;
    const int32_t at = VertexBuilder_AllocCoverage(3, &record);
    if (at < 0) {
        VertexBuilder_Unreserve(2 * p);
        return false;
    }
    record[0] = 0, record[1] = 0, record[2] = 0;
    const float* cosines = Draw_GetCosTable();
    const float* sines = Draw_GetSinTable();
    const float z = Draw_GetDepth();
    const Vertex20 centre{cx, cy, z, colour, float(at)};
    auto rim = [&](int32_t i) { return Vertex20{cx + rx * cosines[i], cy + ry * sines[i], z, colour, float(at)}; };
    for (int32_t j = 0; j < p / 2; ++j) {
        q[4 * j] = centre;
        q[4 * j + 1] = rim(2 * j);
        q[4 * j + 2] = rim(2 * j + 1);
        q[4 * j + 3] = rim(2 * j + 2);
    }
    return true;
}

// A filled one-coloured ellipse as one quad of format 20 whose pixel shader keeps exactly the
// pixels of its fan (Draw_CircleCoverage), where the model holds and the quad's pixels are shaded
// as the fan's: every pixel of the fan is drawn once and in one colour, so any blend gives the
// same result; where the model does not hold, as the fan's triangles in format 20 quads
// (FanAsCoverageQuads). Fog, the alpha test, the stencil, user shaders, culling, wire or point
// fill and multisampled targets keep the fan, as does a device that could not make format 20's
// shaders. A circle that the fan would add to the pending batch of other shapes' triangles (drawn
// in turn with thick lines or triangles) stays a fan there.
// Whether the state lets a one-coloured shape be drawn as quads of format 20 (coverage records)
// with the pixels and shading of its fan or line strip. Fog, the alpha test, the stencil, user
// shaders, culling, wire or point fill and multisampled targets keep the shape, as does a device
// that could not make format 20's shaders. (Under multisampling the shape covers samples, which a
// pixel's discard cannot match.)
bool CoverageQuadsAllowed() {
    if (!GR_D3D_Device || !GR_D3D_Device->has_clip_control() || !render::coverage_pipeline_ready() ||
        !VertexBuilder_CoverageReady() || Display_GetMultisampleCount() > 0 ||
        GPUState_GetRenderState(RS_FOGENABLE) != 0 ||
        GPUState_GetRenderState(RS_ALPHATESTENABLE) != 0 || GPUState_GetRenderState(RS_STENCILENABLE) != 0 ||
        GPUState_GetRenderState(RS_CULLMODE) != 0 || Shader_CurrentNative() != nullptr)
        return false;
    const int32_t fill = GPUState_GetRenderState(RS_FILLMODE);
    return fill != 1 && fill != 2;
}

// The map from the world's x and y to window pixels (the world-view-projection matrix and the
// viewport, z at the drawing depth), taken back to give a coverage quad's corners.
struct WindowInverse {
    double z, a00, a01, c0, a10, a11, c1, det;
};
// False where the map has no inverse.
bool MakeWindowInverse(const float* m, const GraphicsViewport& vp, WindowInverse* w) {
    w->z = Draw_GetDepth();
    const double sx = vp.width * 0.5, tx = vp.x + vp.width * 0.5, sy = -vp.height * 0.5, ty = vp.y + vp.height * 0.5;
    w->a00 = m[0] * sx, w->a01 = m[4] * sx, w->c0 = (w->z * m[8] + m[12]) * sx + tx;
    w->a10 = m[1] * sy, w->a11 = m[5] * sy, w->c1 = (w->z * m[9] + m[13]) * sy + ty;
    w->det = w->a00 * w->a11 - w->a01 * w->a10;
    return std::fabs(w->det) > 1e-12;
}

// The quad over the window rectangle left..right, top..bottom, its corners taken back through the
// map, reading coverage record `at`.
void WriteCoverageCorners(Vertex20* q, const WindowInverse& w, double left, double top, double right, double bottom,
                          uint32_t colour, int32_t at) {
    auto corner = [&](double X, double Y) {
        const double u = X - w.c0, v = Y - w.c1;
        return Vertex20{float((w.a11 * u - w.a01 * v) / w.det), float((w.a00 * v - w.a10 * u) / w.det), float(w.z),
                        colour, float(at)};
    };
    q[0] = corner(left, top);
    q[1] = corner(right, top);
    q[2] = corner(right, bottom);
    q[3] = corner(left, bottom);
}

// The quad over the window pixels left..right, top..bottom (whole pixels, inclusive) with two
// pixels to spare, reading coverage record `at`, but kept a quarter pixel inside the viewport vp
// where it would reach it, which still holds the centres of its pixels there: a vertex beyond the
// viewport has the device clip the draw's triangles, a slower path for all of them.
void WriteCoverageQuadWithin(Vertex20* q, const WindowInverse& w, const GraphicsViewport& vp, int32_t pixelLeft,
                             int32_t pixelTop, int32_t pixelRight, int32_t pixelBottom, uint32_t colour, int32_t at) {
    const int64_t vpRight = int64_t(vp.x) + vp.width, vpBottom = int64_t(vp.y) + vp.height;
    const double left = pixelLeft - 2 <= vp.x ? vp.x + 0.25 : pixelLeft - 2.0;
    const double top = pixelTop - 2 <= vp.y ? vp.y + 0.25 : pixelTop - 2.0;
    const double right = pixelRight + 3 >= vpRight ? double(vpRight) - 0.25 : pixelRight + 3.0;
    const double bottom = pixelBottom + 3 >= vpBottom ? double(vpBottom) - 0.25 : pixelBottom + 3.0;
    WriteCoverageCorners(q, w, left, top, right, bottom, colour, at);
}

// The edges of filled circles' records written in full: where they begin in the coverage store
// and the store's generation then, in a small table by the edges' hash. A circle with the same
// edges about its box corner as one there (one of the same shape moved by whole pixels, within
// the same spacing of floats) writes only its corner and a reference to them while the store
// keeps them: three numbers where a circle of precision 24 takes 75, so that thousands of such
// circles fit one draw.
struct SharedCircleEdges {
    uint64_t generation = ~uint64_t(0);
    uint64_t serial = 0;  // a number of its own each time the slot takes edges; 0 while it has none
    int32_t at = 0, count = -1;
    int32_t a[64], b[64], k[64];
};
constexpr int32_t kSharedCircleEdges = 16;
SharedCircleEdges g_shared_circle_edges[kSharedCircleEdges];
uint64_t g_shared_circle_serial = 0;

int32_t SharedEdgesSlot(const CircleCoverage& model) {
    uint32_t h = 2166136261u ^ uint32_t(model.count);
    for (int32_t e = 0; e < model.count; ++e)
        h = ((h ^ uint32_t(model.a[e])) * 16777619u ^ uint32_t(model.b[e]) * 31u ^ uint32_t(model.k[e])) * 16777619u;
    return int32_t((h ^ (h >> 16)) % kSharedCircleEdges);
}

bool SameEdges(const SharedCircleEdges& shared, const CircleCoverage& model) {
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(model.count);
    return shared.count == model.count && std::memcmp(shared.a, model.a, bytes) == 0 &&
           std::memcmp(shared.b, model.b, bytes) == 0 && std::memcmp(shared.k, model.k, bytes) == 0;
}

// Whether the model `kept` (its box moved by shift_x, shift_y, snapped centre CX, CY) gives the
// pixels the device colours for a fan whose centre lies a quarter pixel or more inside the
// viewport but some of whose corners do not. The device clips the triangles with corners beyond
// the viewport: a rim edge from a corner B inside (a quarter pixel or more) to one that is not
// becomes the edge from B to a point of its own on the edge, at or beyond where the edge leaves
// the quarter pixel inside (in 1/256 pixel, within a small error ep of the snapped edge), so its
// direction turns by at most ep / L, L the length from B to that point. A pixel centre Q then
// lies on the model's side of it when its distance from the edge exceeds |Q - B| ep / L. A rim
// edge with neither corner inside has to lie wholly beyond one edge of the viewport: its triangle
// keeps only the part between its spokes then, which the model's other edges bound alike. The
// spokes the device clips are shared by two triangles clipped alike, and split them as before.
// (Rim edges with a corner on an edge of the viewport or just inside it, and none inside, are
// left to the fan: the device's pixels were found to differ from the model's there.)
// True when every pixel of the box within the viewport is inside or outside for any such edges;
// false (keep the fan) otherwise, or where the box holds more than 4096 pixels of the viewport.
bool EdgeCircleKeepsFanPixels(const CircleModel& kept, int32_t shift_x, int32_t shift_y, int64_t CX, int64_t CY,
                              const GraphicsViewport& vp) {
    const int64_t lo_x = int64_t(vp.x) * 256 - 64, hi_x = (int64_t(vp.x) + vp.width - 1) * 256 + 64;
    const int64_t lo_y = int64_t(vp.y) * 256 - 64, hi_y = (int64_t(vp.y) + vp.height - 1) * 256 + 64;
    auto inside = [&](int64_t x, int64_t y) { return x >= lo_x && x <= hi_x && y >= lo_y && y <= hi_y; };
    if (!inside(CX, CY)) return false;
    const CircleCoverage& model = kept.model;
    const int32_t left = model.left + shift_x, top = model.top + shift_y;
    const int32_t x0 = std::max(left, vp.x), x1 = std::min(model.right + shift_x, vp.x + vp.width - 1);
    const int32_t y0 = std::max(top, vp.y), y1 = std::min(model.bottom + shift_y, vp.y + vp.height - 1);
    if (x0 > x1 || y0 > y1) return true;  // no pixel in the viewport
    if (int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > 4096) return false;
    // The corners as the model took them (repeats dropped), each edge e from corner e to e + 1.
    int64_t px[64], py[64];
    int32_t n = 0;
    for (int32_t i = 0; i < kept.p; ++i) {
        const int64_t x = kept.rel_x[i] + CX, y = kept.rel_y[i] + CY;
        if (n > 0 && x == px[n - 1] && y == py[n - 1]) continue;
        px[n] = x, py[n] = y, ++n;
    }
    if (n > 1 && px[n - 1] == px[0] && py[n - 1] == py[0]) --n;
    if (n != model.count) return false;
    // The edges the device moves: for each, its corner B inside (in pixels) and the factor
    // ep / t, t the share of the edge from B to where it leaves the quarter pixel inside, so that
    // the slack of a's u + b v + k is (|Q - B| in pixels) ep / t, plus 2 for the rounding of k.
    constexpr double kError = 8.0;  // ep: 1/32 pixel, several times the snaps' and the clip's
    struct Moved {
        int32_t e;
        double bx, by, factor;
    };
    Moved moved[64];
    int32_t moves = 0;
    for (int32_t e = 0; e < n; ++e) {
        const int32_t f = e + 1 == n ? 0 : e + 1;
        const bool in_e = inside(px[e], py[e]), in_f = inside(px[f], py[f]);
        if (in_e && in_f) continue;
        if (!in_e && !in_f) {
            // Wholly beyond one edge of the viewport (by 1/64 pixel, past its pixel edge at 128).
            constexpr int64_t kPast = 4;
            const int64_t left_edge = int64_t(vp.x) * 256 - 128 - kPast;
            const int64_t right_edge = (int64_t(vp.x) + vp.width) * 256 - 128 + kPast;
            const int64_t top_edge = int64_t(vp.y) * 256 - 128 - kPast;
            const int64_t bottom_edge = (int64_t(vp.y) + vp.height) * 256 - 128 + kPast;
            if ((px[e] < left_edge && px[f] < left_edge) || (px[e] > right_edge && px[f] > right_edge) ||
                (py[e] < top_edge && py[f] < top_edge) || (py[e] > bottom_edge && py[f] > bottom_edge))
                continue;
            return false;
        }
        const int32_t b = in_e ? e : f, a = in_e ? f : e;
        const double bx = double(px[b]), by = double(py[b]), dx = double(px[a]) - bx, dy = double(py[a]) - by;
        double t = 1.0;
        if (px[a] < lo_x) t = std::min(t, (bx - double(lo_x)) / -dx);
        if (px[a] > hi_x) t = std::min(t, (double(hi_x) - bx) / dx);
        if (py[a] < lo_y) t = std::min(t, (by - double(lo_y)) / -dy);
        if (py[a] > hi_y) t = std::min(t, (double(hi_y) - by) / dy);
        // (L = t |A - B| below 1/8 pixel: the turn is too wide to bound usefully.)
        if (!(t > 0) || t * (std::fabs(dx) + std::fabs(dy)) < 32.0) return false;
        moved[moves++] = Moved{e, bx / 256.0, by / 256.0, kError / t};
    }
    if (moves == 0) return true;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const int64_t u = x - left, v = y - top;
            auto value = [&](int32_t e) { return int64_t(model.a[e]) * u + int64_t(model.b[e]) * v + model.k[e]; };
            for (int32_t m = 0; m < moves; ++m) {
                const double slack = (std::fabs(x - moved[m].bx) + std::fabs(y - moved[m].by)) * moved[m].factor + 2.0;
                if (std::fabs(double(value(moved[m].e))) > slack) continue;
                // Near a moved edge: the pixel has to be outside some other edge for certain.
                bool out = false;
                for (int32_t e = 0; e < n && !out; ++e) {
                    if (e == moved[m].e) continue;
                    double other = 0.0;
                    for (int32_t o = 0; o < moves; ++o)
                        if (moved[o].e == e)
                            other = (std::fabs(x - moved[o].bx) + std::fabs(y - moved[o].by)) * moved[o].factor + 2.0;
                    out = double(value(e)) + other <= 0.0;
                }
                if (!out) return false;
            }
        }
    }
    return true;
}

bool FilledAsCoverageQuad(float cx, float cy, float rx, float ry, int32_t p, uint32_t colour) {
    GPUTexture* white = Frame_GetWhiteTexture();
    if (!CoverageQuadsAllowed()) return false;
    if (VertexBuilder_ShapeJoinsList(kPrimTriangleFan, white, kVertexFormatColour, p + 2)) return false;
    int32_t shift_x = 0, shift_y = 0;
    bool interior = false;
    int64_t centre_x = 0, centre_y = 0;
    CircleModel* kept = ModelCircle(cx, cy, rx, ry, p, &shift_x, &shift_y, &interior, &centre_x, &centre_y);
    if (!kept || (!interior && !EdgeCircleKeepsFanPixels(*kept, shift_x, shift_y, centre_x, centre_y,
                                                         Graphics_GetViewport())))
        return FanAsCoverageQuads(cx, cy, rx, ry, p, colour);
    const CircleCoverage& model = kept->model;
    float m[16];
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, m);
    WindowInverse inverse;
    if (!MakeWindowInverse(m, Graphics_GetViewport(), &inverse)) return FanAsCoverageQuads(cx, cy, rx, ry, p, colour);
    // The slot of the model's edges is worked out once for the model; the slot holds them while
    // its serial is the one the model saw there last (or its edges are found the same).
    if (kept->slot < 0) kept->slot = SharedEdgesSlot(model);
    SharedCircleEdges& shared = g_shared_circle_edges[kept->slot];
    // Whether the store still holds the last full record's edges and they are this circle's.
    auto shares = [&] {
        if (shared.generation != VertexBuilder_CoverageGeneration()) return false;
        if (shared.serial == kept->slot_serial) return true;
        if (!SameEdges(shared, model)) return false;
        kept->slot_serial = shared.serial;
        return true;
    };
    const int32_t full = 3 + 3 * model.count;
    if (VertexBuilder_CoverageRoom() < (shares() ? 3 : full)) VertexBuilder_Flush();
    auto* q = static_cast<Vertex20*>(VertexBuilder_AllocQuads(white, kVertexFormatCoverage, 1));
    if (!q) return true;
    // (Room for the quad may have drawn the pending batch and emptied the store.)
    const bool reference = shares();
    int32_t* record = nullptr;
    const int32_t at = VertexBuilder_AllocCoverage(reference ? 3 : full, &record);
    if (at < 0) {
        VertexBuilder_Unreserve(4);
        return false;
    }
    const int32_t left = model.left + shift_x, top = model.top + shift_y;
    record[0] = left, record[1] = top;
    if (reference) {
        record[2] = model.count | (shared.at << 8);
    } else {
        record[2] = model.count;
        for (int32_t e = 0; e < model.count; ++e) {
            record[3 + 3 * e] = model.a[e];
            record[4 + 3 * e] = model.b[e];
            record[5 + 3 * e] = model.k[e];
        }
        shared.generation = VertexBuilder_CoverageGeneration();
        shared.serial = kept->slot_serial = ++g_shared_circle_serial;
        shared.at = at + 3;
        shared.count = model.count;
        const size_t bytes = sizeof(int32_t) * static_cast<size_t>(model.count);
        std::memcpy(shared.a, model.a, bytes), std::memcpy(shared.b, model.b, bytes), std::memcpy(shared.k, model.k, bytes);
    }
    WriteCoverageQuadWithin(q, inverse, Graphics_GetViewport(), left, top, model.right + shift_x,
                            model.bottom + shift_y, colour, at);
    return true;
}

// The bit masks of an outline's pixels over its box: layer k holds the pixels its lines colour
// more than k times.
struct OutlineMasks {
    static constexpr int32_t kMaxPixels = 16384;
    int32_t left = 0, top = 0, width = 0, height = 0, words = 0;
    int32_t layers = 0;  // 1, 2 when some pixel is coloured twice, 3 when some three times
    uint32_t mask[3][kMaxPixels / 32];
};

// The masks of the lines between the rim's ends, over the box left, top, width x height (within the
// viewport, and holding every pixel of the lines there). False where a pixel is coloured more than
// three times.
bool OutlineMasks_Make(const render::LineWindowMap& map, const render::LineVertex* rim, int32_t p,
                       const GraphicsViewport& vp, OutlineMasks* out) {
    const int32_t width = out->width, height = out->height, left = out->left, top = out->top;
    const int32_t words = out->words = (width * height + 31) / 32;
    std::fill(out->mask[0], out->mask[0] + words, 0u);
    bool twice = false, third = false, more = false, outside = false;
    const int64_t vpLeft = vp.x, vpTop = vp.y, vpRight = int64_t(vp.x) + vp.width, vpBottom = int64_t(vp.y) + vp.height;
    for (int32_t i = 0; i < p; ++i) {
        render::LineQuad line;
        if (!render::Line_ClippedQuad(map, rim[i], rim[i + 1], &line)) continue;
        render::Line_ForEachPixel(line, [&](int64_t x, int64_t y) {
            if (x < vpLeft || x >= vpRight || y < vpTop || y >= vpBottom) return;  // not in the target
            const int64_t u = x - left, v = y - top;
            if (u < 0 || u >= width || v < 0 || v >= height) {
                outside = true;
                return;
            }
            const int32_t bit = int32_t(v * width + u);
            const uint32_t b = 1u << (bit & 31);
            uint32_t& once = out->mask[0][bit >> 5];
            if ((once & b) == 0) {
                once |= b;
                return;
            }
            if (!twice) {
                std::fill(out->mask[1], out->mask[1] + words, 0u);
                std::fill(out->mask[2], out->mask[2] + words, 0u);
                twice = true;
            }
            uint32_t& second = out->mask[1][bit >> 5];
            uint32_t& thrice = out->mask[2][bit >> 5];
            more |= (thrice & b) != 0;
            if ((second & b) == 0) second |= b;
            else thrice |= b, third = true;
        });
    }
    out->layers = third ? 3 : twice ? 2 : 1;
    return !outside && !more;
}

// The masks of the last outlines worked out, for outlines of the same shape moved by whole pixels:
// where every rim point lies the same way about the first one's pixel, and the rim's box, two
// pixels either side, lies in one range of floats of the same spacing (a binade) across x and one
// across y, every sum of the line model is the same
// moved by whole pixels (the differences and fractions exactly, the ends moved along the line
// rounded on the same spacing), and so are the masks over the box moved likewise. Outlines cut at
// the viewport's edges, whose boxes reach them, or whose masks are large are not kept.
constexpr int32_t kOutlineModels = 64;
constexpr int32_t kOutlineModelWords = 64;
struct OutlineModel {
    bool valid = false;
    int32_t p = 0;
    double ox[65], oy[65];  // the rim points less the first one's pixel corner
    int32_t ex = 0, ey = 0; // the binades of their x and y
    int32_t width = 0, height = 0, words = 0, layers = 0;
    uint32_t mask[3][kOutlineModelWords];
};
OutlineModel g_outline_models[kOutlineModels];

// The binade (float exponent) that holds lo - 2 .. hi + 2, where lo is above 4 and hi below 2^22;
// -1 where there is none.
int32_t SteadyBinade(float lo_v, float hi_v) {
    if (!(lo_v > 4.0f && hi_v < 4194304.0f)) return -1;
    uint32_t lo = 0, hi = 0;
    const float a = lo_v - 2.0f, b = hi_v + 2.0f;
    std::memcpy(&lo, &a, sizeof lo);
    std::memcpy(&hi, &b, sizeof hi);
    return (lo >> 23) == (hi >> 23) ? int32_t(lo >> 23) : -1;
}

// The masks of outlines drawn again where they were drawn: an outline's pixels follow from its
// centre, radii and precision (its rim points come from them and the circle tables of that
// precision), the drawing matrix's affine part and the viewport, so an outline whose inputs are
// those of a kept one bit for bit has its masks over its box. This keeps the outlines that the
// moved models refuse (rims near a change of the floats' spacing, outlines cut at the viewport's
// edges or whose boxes reach them) and spares the moved ones their rim's sums, where the masks
// are small. A slot is in use when its generation is the table's (a reset moves the table's on,
// so that it never writes the slots). The slots go in sets of kPlacedWays by the inputs' hash, an
// outline taking its set's free slot or else the one looked up longest ago, so that outlines of a
// frame whose hashes meet do not keep pushing each other out.
constexpr int32_t kPlacedOutlines = 4096;
constexpr int32_t kPlacedWays = 4;
constexpr int32_t kPlacedSetBits = 10;  // kPlacedOutlines / kPlacedWays sets
constexpr int32_t kPlacedOutlineWords = 64;  // the words of all its layers
struct PlacedOutlineKey {
    uint32_t bits[15];  // cx, cy, rx, ry, the matrix's m0, m1, m4, m5, m12, m13, p, the viewport
    bool operator==(const PlacedOutlineKey&) const = default;
};
struct PlacedOutline {
    uint32_t generation = 0;
    uint32_t used = 0;  // the look-up count when it was last found or written
    uint64_t hash = 0;
    PlacedOutlineKey key{};
    int32_t left = 0, top = 0, width = 0, height = 0, words = 0, layers = 0;
    uint32_t mask[kPlacedOutlineWords];  // layer k from word k * words
};
static_assert(kPlacedWays << kPlacedSetBits == kPlacedOutlines);
PlacedOutline g_placed_outlines[kPlacedOutlines];
uint32_t g_placed_generation = 1;
uint32_t g_placed_lookups = 0;

PlacedOutlineKey MakePlacedOutlineKey(float cx, float cy, float rx, float ry, const float* m, int32_t p,
                                      const GraphicsViewport& vp) {
    PlacedOutlineKey key;
    const float floats[10] = {cx, cy, rx, ry, m[0], m[1], m[4], m[5], m[12], m[13]};
    std::memcpy(key.bits, floats, sizeof floats);
    key.bits[10] = uint32_t(p), key.bits[11] = uint32_t(vp.x), key.bits[12] = uint32_t(vp.y);
    key.bits[13] = uint32_t(vp.width), key.bits[14] = uint32_t(vp.height);
    return key;
}

// The slot that keeps the outline of `key` (true) or the one to write it in (false), and the key's hash.
std::pair<PlacedOutline*, bool> PlacedOutlineSlot(const PlacedOutlineKey& key, uint64_t* hash) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int32_t i = 0; i < 14; i += 2) h = (h ^ (uint64_t(key.bits[i]) << 32 | key.bits[i + 1])) * 0xFF51AFD7ED558CCDull;
    h = (h ^ key.bits[14]) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    PlacedOutline* set = g_placed_outlines + kPlacedWays * ((h * 0x9E3779B97F4A7C15ull) >> (64 - kPlacedSetBits));
    const uint32_t now = ++g_placed_lookups;
    PlacedOutline* victim = set;
    for (int32_t w = 0; w < kPlacedWays; ++w) {
        PlacedOutline& slot = set[w];
        if (slot.generation != g_placed_generation) {
            if (victim->generation == g_placed_generation) victim = &slot;
            continue;
        }
        if (slot.hash == h && slot.key == key) {
            slot.used = now;
            return {&slot, true};
        }
        if (victim->generation == g_placed_generation && now - slot.used > now - victim->used) victim = &slot;
    }
    *hash = h;
    return {victim, false};
}

// An outline's masks over its box (layer k from mask[k]), kept or made.
struct OutlinePixels {
    int32_t left = 0, top = 0, width = 0, height = 0, words = 0, layers = 0;
    const uint32_t* mask[3] = {};
};
enum class OutlineResult { kStrip, kNothing, kMasks };

// The masks of the outline over the rim of centre cx, cy and radii rx, ry (kMasks), or kNothing
// where the strip colours nothing, or kStrip where the model does not give them (OutlineAsCoverageQuad).
OutlineResult MakeOutlinePixels(float cx, float cy, float rx, float ry, int32_t p, const render::LineWindowMap& map,
                                const float* m, const GraphicsViewport& vp, OutlinePixels* out) {
    const PlacedOutlineKey key = MakePlacedOutlineKey(cx, cy, rx, ry, m, p, vp);
    uint64_t hash = 0;
    const auto [placedSlot, found] = PlacedOutlineSlot(key, &hash);
    PlacedOutline& placed = *placedSlot;
    if (found) {
        out->left = placed.left, out->top = placed.top, out->width = placed.width, out->height = placed.height;
        out->words = placed.words, out->layers = placed.layers;
        for (int32_t k = 0; k < placed.layers; ++k) out->mask[k] = placed.mask + k * placed.words;
        return OutlineResult::kMasks;
    }
    const float* cosines = Draw_GetCosTable();
    const float* sines = Draw_GetSinTable();
    // The rim's ends, as the strip's vertices are written and mapped.
    render::LineVertex rim[65];
    constexpr float kFar = 1 << 20;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool cut = false;
    float xs[65], ys[65];
    for (int32_t i = 0; i <= p; ++i) xs[i] = cx + rx * cosines[i], ys[i] = cy + ry * sines[i];
    render::LineVertices_Make(map, xs, ys, p + 1, rim);
    for (int32_t i = 0; i <= p; ++i) {
        const render::LineVertex& v = rim[i];
        if (!(std::fabs(v.cx) < kFar && std::fabs(v.cy) < kFar)) return OutlineResult::kStrip;
        if (i == 0) minX = maxX = v.wx, minY = maxY = v.wy;
        minX = std::min(minX, v.wx), maxX = std::max(maxX, v.wx);
        minY = std::min(minY, v.wy), maxY = std::max(maxY, v.wy);
        cut |= v.outside;
    }
    // A line's pixels lie within a pixel and a half of its ends, and within the viewport.
    const int32_t freeLeft = int32_t(std::floor(std::max(minX, float(vp.x) - 4))) - 2;
    const int32_t freeTop = int32_t(std::floor(std::max(minY, float(vp.y) - 4))) - 2;
    const int32_t freeRight = int32_t(std::floor(std::min(maxX, float(vp.x + vp.width) + 4))) + 2;
    const int32_t freeBottom = int32_t(std::floor(std::min(maxY, float(vp.y + vp.height) + 4))) + 2;
    const int32_t left = std::max(freeLeft, vp.x), top = std::max(freeTop, vp.y);
    const int32_t right = std::min(freeRight, vp.x + vp.width - 1), bottom = std::min(freeBottom, vp.y + vp.height - 1);
    if (left > right || top > bottom) return OutlineResult::kNothing;  // wholly outside
    const int32_t width = right - left + 1, height = bottom - top + 1;
    if (int64_t(width) * height > OutlineMasks::kMaxPixels) return OutlineResult::kStrip;
    // The model of an earlier outline of this shape, or a new one.
    const bool keepable = !cut && left == freeLeft && top == freeTop && right == freeRight && bottom == freeBottom &&
                          (width * height + 31) / 32 <= kOutlineModelWords;
    OutlineModel* kept = nullptr;
    double ox[65], oy[65];
    const int32_t ex = keepable ? SteadyBinade(minX, maxX) : -1, ey = keepable ? SteadyBinade(minY, maxY) : -1;
    OutlineModel* slot = nullptr;
    if (ex >= 0 && ey >= 0) {
        const double X0 = std::floor(double(rim[0].wx)), Y0 = std::floor(double(rim[0].wy));
        for (int32_t i = 0; i <= p; ++i) ox[i] = double(rim[i].wx) - X0, oy[i] = double(rim[i].wy) - Y0;
        uint64_t h = uint64_t(p) * 0x9E3779B97F4A7C15ull;
        for (const double d : {ox[1], oy[1], ox[p / 2], oy[p / 2]}) {
            uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            h = (h ^ bits) * 0x100000001B3ull;
        }
        h ^= uint64_t(ex * 31 + ey);
        slot = &g_outline_models[(h ^ (h >> 29)) % kOutlineModels];
        if (slot->valid && slot->p == p && std::equal(ox, ox + p + 1, slot->ox) && std::equal(oy, oy + p + 1, slot->oy) &&
            slot->ex == ex && slot->ey == ey && slot->width == width && slot->height == height)
            kept = slot;
    }
    static OutlineMasks fresh;  // (main thread: drawing is)
    out->left = left, out->top = top, out->width = width, out->height = height;
    auto place = [&](const uint32_t* const* masks, int32_t words, int32_t layers) {
        if (words * layers > kPlacedOutlineWords) return;
        placed.generation = g_placed_generation, placed.key = key;
        placed.hash = hash, placed.used = g_placed_lookups;
        placed.left = left, placed.top = top, placed.width = width, placed.height = height;
        placed.words = words, placed.layers = layers;
        for (int32_t k = 0; k < layers; ++k) std::copy(masks[k], masks[k] + words, placed.mask + k * words);
    };
    if (kept != nullptr) {
        for (int32_t k = 0; k < 3; ++k) out->mask[k] = kept->mask[k];
        out->words = kept->words, out->layers = kept->layers;
        place(out->mask, out->words, out->layers);
        return OutlineResult::kMasks;
    }
    fresh.left = left, fresh.top = top, fresh.width = width, fresh.height = height;
    if (!OutlineMasks_Make(map, rim, p, vp, &fresh)) return OutlineResult::kStrip;
    const int32_t words = fresh.words, madeLayers = fresh.layers;
    for (int32_t k = 0; k < 3; ++k) out->mask[k] = fresh.mask[k];
    out->words = words, out->layers = madeLayers;
    if (slot != nullptr) {
        slot->valid = true, slot->p = p;
        std::copy(ox, ox + p + 1, slot->ox), std::copy(oy, oy + p + 1, slot->oy);
        slot->ex = ex, slot->ey = ey;
        slot->width = width, slot->height = height, slot->words = words, slot->layers = madeLayers;
        for (int32_t k = 0; k < madeLayers; ++k) std::copy(fresh.mask[k], fresh.mask[k] + words, slot->mask[k]);
    }
    place(out->mask, words, madeLayers);
    return OutlineResult::kMasks;
}

// The bit masks of outlines' records written in full: where the mask (its -width) begins in the
// coverage store and the store's generation then, with a copy of the mask, in a small table by
// the mask's hash. An outline layer whose mask is one there (an outline of the same shape moved by
// whole pixels, or drawn again) writes its corner and a reference to it while the store keeps it:
// three numbers where an outline of radius 8 takes 18, so that thousands fit one draw. Masks of
// more than kSharedMaskWords numbers are written in full each time.
constexpr int32_t kSharedMaskBits = 6;
constexpr int32_t kSharedMasks = 1 << kSharedMaskBits;
constexpr int32_t kSharedMaskWords = 64;
constexpr int32_t kMaskReference = 65536;  // a record's count below -this points at an earlier mask
struct SharedOutlineMask {
    uint64_t generation = ~uint64_t(0);
    int32_t at = 0, width = 0, height = 0, words = -1;
    uint32_t mask[kSharedMaskWords];
};
SharedOutlineMask g_shared_masks[kSharedMasks];

SharedOutlineMask* SharedMaskSlot(int32_t width, int32_t height, int32_t words, const uint32_t* mask) {
    if (words > kSharedMaskWords) return nullptr;
    uint64_t h = (uint64_t(uint32_t(width)) << 32 | uint32_t(height)) * 0x9E3779B97F4A7C15ull;
    for (int32_t w = 0; w < words; ++w) h = (h ^ mask[w]) * 0x100000001B3ull;
    // (The top bits of the last product hang on every bit of the mask; the low ones only on its low bits.)
    return &g_shared_masks[((h ^ (h >> 32)) * 0x9E3779B97F4A7C15ull) >> (64 - kSharedMaskBits)];
}

// Whether the store holds the slot's mask and it is this one.
bool SharesMask(const SharedOutlineMask* shared, int32_t width, int32_t height, int32_t words, const uint32_t* mask) {
    return shared != nullptr && shared->generation == VertexBuilder_CoverageGeneration() && shared->words == words &&
           shared->width == width && shared->height == height &&
           std::memcmp(shared->mask, mask, size_t(words) * sizeof(uint32_t)) == 0;
}

// A one-coloured ellipse outline as one quad of format 20 whose pixel shader keeps exactly the
// pixels of its line strip over the rim points 0 to p: each line's pixels as the rasteriser
// colours them, cut at the viewport's edges as it cuts them (render/line_pixels.h), gathered into a
// bit mask over their box within the viewport. Where two lines colour one pixel (at a sharp
// corner) the strip draws it twice: unless drawing twice is drawing once, a second quad (and a
// third) keeps the pixels drawn more than once, so that they take the blend as often. False, with
// nothing written, where the strip has to be drawn: the state does not allow coverage
// quads, the strip would join a pending batch of lines (outlines drawn in turn with lines stay in
// their draw), the model does not apply (perspective, z moving x or y, a rim point beyond 2^20 in
// clip space or not a number), the box holds more than 16384 pixels or a pixel is drawn more than
// three times.
bool OutlineAsCoverageQuad(float cx, float cy, float rx, float ry, int32_t p, uint32_t colour) {
    if (p < 1 || p > 64 || !CoverageQuadsAllowed()) return false;
    GPUTexture* white = Frame_GetWhiteTexture();
    if (VertexBuilder_ShapeJoinsList(kPrimLineStrip, white, kVertexFormatColour, p + 1)) return false;
    float m[16];
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, m);
    const GraphicsViewport& vp = Graphics_GetViewport();
    render::LineWindowMap map;
    if (vp.width <= 0 || vp.height <= 0 || !render::LineWindowMap_Make(m, vp.x, vp.y, vp.width, vp.height, &map))
        return false;
    OutlinePixels pixels;
    switch (MakeOutlinePixels(cx, cy, rx, ry, p, map, m, vp, &pixels)) {
        case OutlineResult::kStrip: return false;
        case OutlineResult::kNothing: return true;
        case OutlineResult::kMasks: break;
    }
    const int32_t left = pixels.left, top = pixels.top, width = pixels.width, height = pixels.height;
    const int32_t right = left + width - 1, bottom = top + height - 1;
    const int32_t words = pixels.words, madeLayers = pixels.layers;
    const uint32_t* const* layerMasks = pixels.mask;
    // Drawn more than once, a pixel takes the blend that many times: the layers go as quads in turn
    // (in one draw they are blended in order), unless drawing twice is drawing once.
    const int32_t layers = madeLayers > 1 && !DrawingTwiceIsDrawingOnce(colour) ? madeLayers : 1;
    WindowInverse inverse;
    if (!MakeWindowInverse(m, vp, &inverse)) return false;
    const int32_t count = 4 + words;
    SharedOutlineMask* shared[3] = {};
    for (int32_t k = 0; k < layers; ++k) shared[k] = SharedMaskSlot(width, height, words, layerMasks[k]);
    // The numbers of the layers' records: 3 for a layer whose mask the store holds, else in full.
    // (Where they are is taken before a layer written in full may take over a slot.)
    bool refers[3] = {};
    int32_t referred[3] = {};
    auto total = [&] {
        int32_t numbers = 0;
        for (int32_t k = 0; k < layers; ++k) {
            refers[k] = SharesMask(shared[k], width, height, words, layerMasks[k]);
            if (refers[k]) referred[k] = shared[k]->at;
            numbers += refers[k] ? 3 : count;
        }
        return numbers;
    };
    int32_t numbers = total();
    if (VertexBuilder_CoverageRoom() < numbers) VertexBuilder_Flush(), numbers = total();
    const uint64_t generation = VertexBuilder_CoverageGeneration();
    auto* q = static_cast<Vertex20*>(VertexBuilder_AllocQuads(white, kVertexFormatCoverage, layers));
    if (!q) return true;
    // (Room for the quads may have drawn the pending batch and emptied the store.)
    if (VertexBuilder_CoverageGeneration() != generation) numbers = total();
    int32_t* record = nullptr;
    const int32_t at = VertexBuilder_AllocCoverage(numbers, &record);
    if (at < 0) {
        VertexBuilder_Unreserve(4 * layers);
        return false;
    }
    int32_t next = 0;
    for (int32_t k = 0; k < layers; ++k) {
        // A negative count marks a bit mask: its width, then its height and rows of bits, or a
        // reference to those of an earlier record.
        int32_t* r = record + next;
        r[0] = left, r[1] = top;
        if (refers[k]) {
            r[2] = -kMaskReference - referred[k];
        } else {
            r[2] = -width, r[3] = height;
            std::memcpy(r + 4, layerMasks[k], size_t(words) * sizeof(uint32_t));
            if (SharedOutlineMask* slot = shared[k]) {
                slot->generation = VertexBuilder_CoverageGeneration();
                slot->at = at + next + 2;
                slot->width = width, slot->height = height, slot->words = words;
                std::memcpy(slot->mask, layerMasks[k], size_t(words) * sizeof(uint32_t));
            }
        }
        WriteCoverageQuadWithin(q + 4 * k, inverse, vp, left, top, right, bottom, colour, at + next);
        next += refers[k] ? 3 : count;
    }
    return true;
}

}  // namespace

void Draw_ResetShapeState() {
    g_last_slivers = OutlineMark{};
    for (CircleModel& model : g_circle_models) model.valid = false;
    g_circle_model_last = g_circle_model_next = 0;
    for (SharedCircleEdges& shared : g_shared_circle_edges) shared.count = -1, shared.serial = 0;
    for (OutlineModel& model : g_outline_models) model.valid = false;
    for (SharedOutlineMask& shared : g_shared_masks) shared.words = -1;
    ++g_placed_generation;
    g_placed_lookups = 0;
}

void Draw_Point(float x, float y) {
    if (Vertex16* v = Alloc16(kPrimPointList, 1)) v[0] = V16(x + kOffset, y + kOffset, Draw_GetColour());
}

void Draw_PointColour(float x, float y, uint32_t colour) {
    if (Vertex16* v = Alloc16(kPrimPointList, 1)) v[0] = V16(x + kOffset, y + kOffset, WithAlphaByte(colour));
}

void Draw_Line(float x1, float y1, float x2, float y2) {
    const uint32_t c = Draw_GetColour();
    Draw_LineColour(x1, y1, x2, y2, c, c);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    Vertex16* v = Alloc16(kPrimLineList, 2);
    if (!v) return;
    v[0] = V16(x1 + kOffset, y1 + kOffset, WithAlphaByte(c1));
    v[1] = V16(x2 + kOffset, y2 + kOffset, WithAlphaByte(c2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float w) {
    const uint32_t c = Draw_GetColour();
    LineWidth(x1, y1, x2, y2, w, c, c);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
    LineWidth(x1, y1, x2, y2, w, WithAlphaByte(c1), WithAlphaByte(c2));
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (length == 0) return;
    const float s = std::min(length, size);
    const float hx = (x2 - x1) * s / length, hy = (y2 - y1) * s / length;
    Draw_Line(x1, y1, x2, y2);
    Vertex24* v = Alloc24(kPrimTriangleList, 3);
    if (!v) return;
    const uint32_t c = Draw_GetColour();
    v[0] = V24(x2 - hx - hy / 3 + kOffset, y2 - hy + hx / 3 + kOffset, c);
    v[1] = V24(x2 + kOffset, y2 + kOffset, c);
    v[2] = V24(x2 - hx + hy / 3 + kOffset, y2 - hy - hx / 3 + kOffset, c);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    const uint32_t c = Draw_GetColour();
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline) {
    x2 += kOffset;
    y2 += kOffset;
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    const float right = GrowWhole(std::max(x1, x2)), bottom = GrowWhole(std::max(y1, y2));
    const Vertex24 corners[5] = {V24(left, top, WithAlphaByte(c1)), V24(right, top, WithAlphaByte(c2)),
                                 V24(right, bottom, WithAlphaByte(c3)), V24(left, bottom, WithAlphaByte(c4)),
                                 V24(left, top, WithAlphaByte(c1))};
    if (outline && c1 == c2 && c2 == c3 && c3 == c4 && OutlineAsTriangles(x1, y1, x2 - kOffset, y2 - kOffset, left,
                                                                            top, right, bottom, corners[0].colour)) {
        return;
    }
    if (!outline) {
        // The two triangles of the fan over the five corners (its third, back to the first
        // corner, has no area and colours nothing).
        if (Vertex24* v = Alloc24(kPrimTriangleList, 6)) {
            v[0] = corners[0], v[1] = corners[1], v[2] = corners[2];
            v[3] = corners[0], v[4] = corners[2], v[5] = corners[3];
        }
        return;
    }
    Vertex24* v = Alloc24(kPrimLineStrip, 5);
    if (!v) return;
    std::copy(corners, corners + 5, v);
    // Line strips leave out their last pixel; the corners are set as points.
    if (Vertex24* p = Alloc24(kPrimPointList, 4)) std::copy(corners, corners + 4, p);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline) {
    const uint32_t c = Draw_GetColour();
    Draw_RoundRectImpl(std::min(x1, x2), std::min(y1, y2), GrowWhole(std::max(x1, x2)), GrowWhole(std::max(y1, y2)),
                       rx, ry, c, c, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                          bool outline) {
    Draw_RoundRectImpl(std::min(x1, x2), std::min(y1, y2), GrowWhole(std::max(x1, x2)), GrowWhole(std::max(y1, y2)),
                       rx, ry, WithAlphaByte(c1), WithAlphaByte(c2), outline);
}

void Draw_RoundRectImpl(float left, float top, float right, float bottom, float rx, float ry, uint32_t c1, uint32_t c2,
                        bool outline) {
    left += kOffset, top += kOffset, right += kOffset, bottom += kOffset;
    const int32_t p = Draw_GetCirclePrecision();
    const float* cosines = Draw_GetCosTable();
    const float* sines = Draw_GetSinTable();
    const float w = right - left, h = bottom - top;
    const float a = std::min(w, rx), b = std::min(h, ry);
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    const float A = h / 2 - b / 2, B = w / 2 - a / 2;
    const float arc_x[4] = {cx + B, cx - B, cx - B, cx + B};
    const float arc_y[4] = {cy + A, cy + A, cy - A, cy - A};
    // A line strip or a fan (the centre first) over the four arcs, each vertex sent once.
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocShapes(outline ? kPrimLineStrip : kPrimTriangleFan,
                                                               Frame_GetWhiteTexture(), kVertexFormatTextured, p + 6, 1));
    if (!v) return;
    int32_t n = 1;
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t i = k * p / 4; i <= (k + 1) * p / 4; ++i) {
            v[n++] = V24(arc_x[k] + a / 2 * cosines[i], arc_y[k] + b / 2 * sines[i], c2);
        }
    }
    v[n] = v[1];
    v[0] = outline ? v[1] : V24(cx, cy, c1);
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    const uint32_t c = Draw_GetColour();
    Draw_TriangleColour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline) {
    Vertex24* v = Alloc24(outline ? kPrimLineStrip : kPrimTriangleList, outline ? 4 : 3);
    if (!v) return;
    v[0] = V24(x1 + kOffset, y1 + kOffset, WithAlphaByte(c1));
    v[1] = V24(x2 + kOffset, y2 + kOffset, WithAlphaByte(c2));
    v[2] = V24(x3 + kOffset, y3 + kOffset, WithAlphaByte(c3));
    if (outline) v[3] = v[0];
}

void Draw_Circle(float x, float y, float r, bool outline) {
    const uint32_t c = Draw_GetColour();
    Draw_EllipseImpl(x - r, y - r, x + r, y + r, c, c, outline);
}

void Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline) {
    Draw_EllipseImpl(x - r, y - r, x + r, y + r, WithAlphaByte(c1), WithAlphaByte(c2), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    const uint32_t c = Draw_GetColour();
    Draw_EllipseImpl(x1, y1, x2, y2, c, c, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline) {
    Draw_EllipseImpl(x1, y1, x2, y2, WithAlphaByte(c1), WithAlphaByte(c2), outline);
}

void Draw_EllipseImpl(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline) {
    const int32_t p = Draw_GetCirclePrecision();
    const float* cosines = Draw_GetCosTable();
    const float* sines = Draw_GetSinTable();
    const float cx = (x1 + x2) / 2 + kOffset, cy = (y1 + y2) / 2 + kOffset;
    const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    if (!outline && c1 == c2 && FilledAsCoverageQuad(cx, cy, rx, ry, p, c1)) return;
    if (outline && OutlineAsCoverageQuad(cx, cy, rx, ry, p, c2)) return;
    auto rim = [&](int32_t i) { return V16(cx + rx * cosines[i], cy + ry * sines[i], c2); };
    // The outline is the line strip over the rim points 0 to p, the filled shape the fan of the
    // centre and those rim points (the triangles centre, rim i, rim i + 1), each vertex sent once.
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocShapes(outline ? kPrimLineStrip : kPrimTriangleFan,
                                                               Frame_GetWhiteTexture(), kVertexFormatColour,
                                                               outline ? p + 1 : p + 2, 1));
    if (!v) return;
    if (outline) {
        for (int32_t i = 0; i <= p; ++i) v[i] = rim(i);
        return;
    }
    v[0] = V16(cx, cy, c1);
    for (int32_t i = 0; i <= p; ++i) v[i + 1] = rim(i);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    const uint32_t light = up ? 0xFFFFFFu : 0x808080u;
    const uint32_t dark = up ? 0x808080u : 0xFFFFFFu;
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t min, uint32_t mid,
                    uint32_t max, int32_t direction, bool show_back, bool show_border) {
    if (show_back) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (show_border) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0, 100.0);
    if (amount == 0) return;
    const float share = static_cast<float>(amount / 100.0);
    float left = x1, top = y1, right = x2, bottom = y2;
    switch (direction) {
        case 1: left = x2 - (x2 - x1) * share; break;
        case 2: bottom = y1 + (y2 - y1) * share; break;
        case 3: top = y2 - (y2 - y1) * share; break;
        default: right = x1 + (x2 - x1) * share; break;
    }
    const uint32_t colour = amount > 50 ? Colour_Merge(mid, max, (amount - 50) / 50) : Colour_Merge(min, mid, amount / 50);
    Draw_RectangleColour(left, top, right, bottom, colour, colour, colour, colour, false);
    if (show_border) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}
