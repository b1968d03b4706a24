/*
 * Works out, in floats and then in 1/256-pixel integers, the parallelogram that a one-pixel line
 * covers. A caller builds a LineWindowMap, turns end points into LineVertex records holding clip
 * and window positions, and asks Line_ClippedQuad for the quad; that cuts ends beyond the view
 * volume and hands window points to Line_Quad, which applies the end rules. The result depends on
 * exact float rounding, so the order of the sums and the choice between fused and separate
 * multiply-adds are part of the behaviour.
 */
#include "render/line_pixels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace render {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The answer is looked up once and kept. On x86, FusedWindowPoints may run only when this is true,
// because its code uses instructions that some processors lack.
bool ProcessorFuses() {
    static const bool fuses = __builtin_cpu_supports("fma");
    return fuses;
}
#else
bool ProcessorFuses() { return true; }
#endif

// Zero counts as positive, negative zero included, so Sign(v) equals Sign(-v) when v is 0. The
// tests in Line_Quad rely on this for ends exactly on a pixel's centre line.
int Sign(float v) { return v < 0 ? -1 : 1; }

// Measured up from the floor, so -0.25 gives 0.75.
float Fraction(float v) { return v - std::floor(v); }

// v in 1/256 pixel, halves away from zero.
int64_t Snap(float v) {
    // The cast cuts towards zero, so the half is added with the value's own sign: 1.5 becomes 2
    // and -1.5 becomes -2.
    const float f = v * 256.0f;
    return f >= 0 ? int64_t(f + 0.5f) : int64_t(f - 0.5f);
}

}  // namespace

bool LineWindowMap_Make(const float* m, int32_t viewportX, int32_t viewportY, int32_t viewportWidth,
                        int32_t viewportHeight, LineWindowMap* out) {
    // With these values w stays 1 and z has no effect on x or y, which is why LineVertices_Make
    // can leave out z and the divide by w. A NaN in one of them compares unequal and is refused
    // too.
    if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f || m[8] != 0.0f || m[9] != 0.0f) return false;
    out->m0 = m[0], out->m1 = m[1], out->m4 = m[4], out->m5 = m[5], out->m12 = m[12], out->m13 = m[13];
    // A 640 by 480 viewport at (0, 0) gives sx 320, tx 320, sy -240 and ty 240, so clip (0.5, 0.5)
    // lands on window (480, 120). sy is negative because clip y grows upward while window rows
    // count down.
    out->sx = float(viewportWidth) * 0.5f, out->tx = float(viewportX) + float(viewportWidth) * 0.5f;
    out->sy = -float(viewportHeight) * 0.5f, out->ty = float(viewportY) + float(viewportHeight) * 0.5f;
    return true;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Only the fused multiply-adds are compiled for the instruction: other sums here would be fused too.
[[gnu::target("fma")]] void FusedWindowPoints(const LineWindowMap& map, int32_t n, LineVertex* out) {
    for (int32_t i = 0; i < n; ++i) {
        out[i].wx = __builtin_fmaf(out[i].cx, map.sx, map.tx);
        out[i].wy = __builtin_fmaf(out[i].cy, map.sy, map.ty);
    }
}
#else
void FusedWindowPoints(const LineWindowMap& map, int32_t n, LineVertex* out) {
    for (int32_t i = 0; i < n; ++i) {
        out[i].wx = std::fma(out[i].cx, map.sx, map.tx);
        out[i].wy = std::fma(out[i].cy, map.sy, map.ty);
    }
}
#endif

// The window map as a multiply and an add, each rounded on its own.
void UnfusedWindowPoint(const LineWindowMap& map, float cx, float cy, float* wx, float* wy) {
    volatile float px = cx * map.sx, py = cy * map.sy;  // (kept from being fused)
    *wx = px + map.tx, *wy = py + map.ty;
}

}  // namespace

void LineVertices_Make(const LineWindowMap& map, const float* x, const float* y, int32_t n, LineVertex* out) {
    for (int32_t i = 0; i < n; ++i) {
        LineVertex& v = out[i];
        v.cx = x[i] * map.m0 + (y[i] * map.m4 + map.m12);
        v.cy = x[i] * map.m1 + (y[i] * map.m5 + map.m13);
        // (A NaN is outside too.)
        v.outside = !(v.cx >= -1.0f && v.cx <= 1.0f && v.cy >= -1.0f && v.cy <= 1.0f);
    }
    // Outside ends get a window point here as well, but Line_ClippedQuad works theirs out again
    // after the cut.
    if (ProcessorFuses()) {
        FusedWindowPoints(map, n, out);
        return;
    }
    for (int32_t i = 0; i < n; ++i) UnfusedWindowPoint(map, out[i].cx, out[i].cy, &out[i].wx, &out[i].wy);
}

void LineVertex_Make(const LineWindowMap& map, float x, float y, LineVertex* out) {
    LineVertices_Make(map, &x, &y, 1, out);
}

bool Line_ClippedQuad(const LineWindowMap& map, const LineVertex& a, const LineVertex& b, LineQuad* out) {
    if (!a.outside && !b.outside) return Line_Quad(a.wx, a.wy, b.wx, b.wy, out);
    // Each side's distance: 1 + x, 1 - x, 1 + y, 1 - y (inside when not below 0).
    auto distance = [](const LineVertex& v, int side) {
        switch (side) {
            case 0: return v.cx + 1.0f;
            case 1: return 1.0f - v.cx;
            case 2: return v.cy + 1.0f;
            default: return 1.0f - v.cy;
        }
    };
    // ta is the share of the line cut off at a's end, tb the share at b's. With a.cx = -1.5 and
    // b.cx = 0.5, side 0 has da = -0.5 and db = 1.5, so ta = -0.5 / -2 = 0.25 and the cut lands at
    // -1.5 + 0.25 * 2 = -1. The largest share over the sides wins, and once the two add up to 1
    // nothing is left between the cuts.
    float ta = 0.0f, tb = 0.0f;
    for (int side = 0; side < 4; ++side) {
        const float da = distance(a, side), db = distance(b, side);
        if (db < 0.0f) tb = std::max(tb, db / (db - da));
        if (da < 0.0f) ta = std::max(ta, da / (da - db));
        if (ta + tb >= 1.0f) return false;
    }
    if (!(ta + tb < 1.0f)) return false;  // (NaN distances)
    // Both cuts start from the original clip positions, so neither picks up the other's rounding.
    auto cut = [&](const LineVertex& end, const LineVertex& other, float t, float* wx, float* wy) {
        if (!end.outside) {
            *wx = end.wx, *wy = end.wy;
            return;
        }
        // (The cut's window point has no fused form.)
        UnfusedWindowPoint(map, end.cx + t * (other.cx - end.cx), end.cy + t * (other.cy - end.cy), wx, wy);
    };
    float ax, ay, bx, by;
    cut(a, b, ta, &ax, &ay);
    cut(b, a, tb, &bx, &by);
    return Line_Quad(ax, ay, bx, by, out);
}

bool Line_Quad(float x1, float y1, float x2, float y2, LineQuad* out) {
    // Pointers let the swaps below reorder the ends for the corners, while x1diff to y2diff still
    // belong to the ends as given.
    const float* v1x = &x1;
    const float* v1y = &y1;
    const float* v2x = &x2;
    const float* v2y = &y2;
    // These run from the end back to the start: a line going right has dx < 0, and one going down
    // the rows has dy < 0.
    const float dx = x1 - x2, dy = y1 - y2;
    if (dx * dx + dy * dy == 0) return false;
    // Where each end sits about the centre of the pixel it lies in.
    const float x1diff = x1 - std::floor(x1) - 0.5f, y1diff = y1 - std::floor(y1) - 0.5f;
    float x2diff = x2 - std::floor(x2) - 0.5f, y2diff = y2 - std::floor(y2) - 0.5f;
    float xOffset = 0, yOffset = 0, xOffsetEnd = 0, yOffsetEnd = 0;
    const int64_t halfWidth = 128;
    int64_t* x = out->x;
    int64_t* y = out->y;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    if (xMajor) {
        // The line has length and |dx| >= |dy|, so dx is not 0 and the slope is at most 1 in size.
        const float dydx = dy / dx;
        // The size stays 0.5, so the diamond test gives the same answer and only the sign test on
        // y2diff changes.
        if (y2diff == -0.5f && dy < 0) y2diff = 0.5f;
        // The diamond-exit rule at each end.
        bool drawStart, drawEnd;
        // A start inside the diamond (|x| + |y| below 0.5 from the centre) is drawn. One already
        // past the centre column in the direction of travel is not; one before it is drawn if the
        // line also heads towards the centre row.
        if (std::fabs(x1diff) + std::fabs(y1diff) < 0.5f) drawStart = true;
        else if (Sign(x1diff) == Sign(-dx)) drawStart = false;
        else if (Sign(-y1diff) != Sign(dy)) drawStart = true;
        else {
            const float cross = Fraction(y1) + x1diff * dydx;
            drawStart = cross < 1.0f && cross > 0.0f;
        }
        // The end is judged the other way round: inside the diamond, or short of the centre
        // column, the line has not left the diamond and the pixel is not drawn.
        if (std::fabs(x2diff) + std::fabs(y2diff) < 0.5f) drawEnd = false;
        else if (Sign(x2diff) != Sign(-dx)) drawEnd = false;
        else if (Sign(-y2diff) == Sign(dy)) drawEnd = true;
        else {
            const float cross = Fraction(y2) + x2diff * dydx;
            drawEnd = cross < 1.0f && cross > 0.0f;
        }
        // What the plain parallelogram colours at each end.
        const bool plainStart = Sign(-x1diff) != Sign(dx);
        const bool plainEnd = Sign(x2diff) == Sign(-dx) || x2diff == 0;
        if (dx < 0) {
            // The first point is taken as the right-hand end.
            std::swap(v1x, v2x), std::swap(v1y, v2y);
            // Adding -x1diff - 0.5 takes an end to its pixel's left border; the + 0.5 forms below
            // take it to the right one. For (10.75, 5.5) to (20.5, 5.5) the start moves to 10.0
            // and the end to 20.0, so columns 10 to 19 are coloured.
            if (plainStart != drawStart) xOffsetEnd = -x1diff - 0.5f, yOffsetEnd = xOffsetEnd * dydx;
            if (plainEnd != drawEnd) xOffset = -x2diff - 0.5f, yOffset = xOffset * dydx;
        } else {
            if (plainStart != drawStart) xOffset = -x1diff + 0.5f, yOffset = xOffset * dydx;
            if (plainEnd != drawEnd) xOffsetEnd = -x2diff + 0.5f, yOffsetEnd = xOffsetEnd * dydx;
        }
        // Taking off 0.5 puts pixel centres on multiples of 256. In that example x[0] is 19.5 *
        // 256 = 4992 and x[2] is 9.5 * 256 = 2432.
        x[0] = x[1] = Snap(*v1x + xOffset - 0.5f);
        x[2] = x[3] = Snap(*v2x + xOffsetEnd - 0.5f);
        const int64_t start = Snap(*v1y + yOffset - 0.5f), end = Snap(*v2y + yOffsetEnd - 0.5f);
        y[0] = start - halfWidth, y[1] = start + halfWidth, y[2] = end + halfWidth, y[3] = end - halfWidth;
        if (x[0] <= x[2]) return false;  // the ends moved past each other
    } else {
        // The same scheme with the axes exchanged; here |dy| > |dx|, so dy is not 0.
        const float dxdy = dx / dy;
        if (x2diff == -0.5f && dx < 0) x2diff = 0.5f;
        bool drawStart, drawEnd;
        if (std::fabs(x1diff) + std::fabs(y1diff) < 0.5f) drawStart = true;
        else if (Sign(-y1diff) == Sign(dy)) drawStart = false;
        else if (Sign(x1diff) != Sign(-dx)) drawStart = true;
        else {
            const float cross = Fraction(x1) + y1diff * dxdy;
            drawStart = cross < 1.0f && cross > 0.0f;
        }
        if (std::fabs(x2diff) + std::fabs(y2diff) < 0.5f) drawEnd = false;
        else if (Sign(-y2diff) != Sign(dy)) drawEnd = false;
        else if (Sign(x2diff) == Sign(-dx)) drawEnd = true;
        else {
            const float cross = Fraction(x2) + y2diff * dxdy;
            drawEnd = cross < 1.0f && cross >= 0.0f;
        }
        // A start on the centre row counts as coloured going up but not going down, since a centre
        // on the quad's lower edge is kept and one on its upper edge is not.
        const bool plainStart = Sign(y1diff) == Sign(dy);
        const bool plainEnd = Sign(-y2diff) == Sign(dy) || y2diff == 0;
        if (dy > 0) {
            // The first point is taken as the upper end.
            std::swap(v1x, v2x), std::swap(v1y, v2y);
            if (plainStart != drawStart) yOffsetEnd = -y1diff + 0.5f, xOffsetEnd = yOffsetEnd * dxdy;
            if (plainEnd != drawEnd) yOffset = -y2diff + 0.5f, xOffset = yOffset * dxdy;
        } else {
            // Going down, a moved end lands on its pixel's upper border; going up, in the branch
            // above, on the lower one.
            if (plainStart != drawStart) yOffset = -y1diff - 0.5f, xOffset = yOffset * dxdy;
            if (plainEnd != drawEnd) yOffsetEnd = -y2diff - 0.5f, xOffsetEnd = yOffsetEnd * dxdy;
        }
        const int64_t start = Snap(*v1x + xOffset - 0.5f), end = Snap(*v2x + xOffsetEnd - 0.5f);
        x[0] = start - halfWidth, x[1] = start + halfWidth, x[2] = end + halfWidth, x[3] = end - halfWidth;
        y[0] = y[1] = Snap(*v1y + yOffset - 0.5f);
        y[2] = y[3] = Snap(*v2y + yOffsetEnd - 0.5f);
        if (y[0] >= y[2]) return false;
    }
    // The corners already turn so that inside is to the left of each edge: the area is
    // 512 (x[0] - x[2]) for an x-major line and 512 (y[2] - y[0]) otherwise, both above 0 here.
    return true;
}

}  // namespace render
