// The pixels the device's rasteriser colours for a one-pixel line, worked out on the CPU, so that
// a shape made of lines (a circle's outline) can be drawn as one quad that keeps exactly those
// pixels.
//
// The model: a line between two window points (pixel centres at whole numbers plus a half, rows
// from the top) colours the pixels of a parallelogram one pixel across its minor axis, running
// along its major axis (x when |dx| >= |dy|) between its end points. Each end is moved along the
// line, by whole or half pixels, where the diamond-exit rule decides otherwise than the plain
// parallelogram would about the pixel it lies in: the first pixel is coloured when the line leaves
// its diamond, the last one is not when the line ends inside its diamond. The corners are then
// snapped to 1/256 pixel (halves away from zero) and a pixel is coloured when its centre lies
// inside the parallelogram, a centre on an edge kept when the edge goes up the rows or leftward
// along one. An end moved past the other colours nothing.
//
// The window point of a vertex is worked out as the vertex shader and the viewport map it: the
// world-view-projection product summed from its last term (x m0 + (y m4 + (z m8 + m12))), then
// window = clip * scale + offset as one fused multiply-add where the processor has one (the
// device's shaders are compiled for it; a mul and an add where it has none). The pixels are exact
// for those floats, so a caller must use the same sums (LineVertex_Make) and the same cut at the
// viewport's edges (Line_ClippedQuad).
#pragma once

#include <cstdint>

namespace render {

struct LineWindowMap {
    float m0, m1, m4, m5, m12, m13;  // the affine part of the world-view-projection matrix
    float sx, tx, sy, ty;            // the viewport map: window = clip * s + t
};

// False where the model does not apply: a matrix with perspective, or one whose z moves x or y.
bool LineWindowMap_Make(const float* matrix, int32_t viewportX, int32_t viewportY, int32_t viewportWidth,
                        int32_t viewportHeight, LineWindowMap* out);

// A line's end: its clip-space x and y (w is 1), its window point, and whether it lies outside the
// view volume's sides (clip x or y beyond -1 .. 1), where the rasteriser cuts the line.
struct LineVertex {
    float cx, cy, wx, wy;
    bool outside;
};
void LineVertex_Make(const LineWindowMap& map, float x, float y, LineVertex* out);
// The same for n points (x[i], y[i]).
void LineVertices_Make(const LineWindowMap& map, const float* x, const float* y, int32_t n, LineVertex* out);

// The parallelogram of the line from window point (x1, y1) to (x2, y2): its corners in 1/256
// pixel, pixel centres at multiples of 256, turning so that inside is to the left of each edge
// (positive cross products). False when it colours nothing (a line of no length, or ends moved
// past each other).
struct LineQuad {
    int64_t x[4], y[4];
};
bool Line_Quad(float x1, float y1, float x2, float y2, LineQuad* out);

// The parallelogram of the line between two ends after the cut at the view volume's sides: an end
// outside is moved along the line in clip space to the last side it crosses (out + t (in - out),
// t = d_out / (d_out - d_in) of that side's distances) and mapped to the window by a plain multiply
// and add; the other end keeps its window point. False when nothing is left or it colours nothing.
bool Line_ClippedQuad(const LineWindowMap& map, const LineVertex& a, const LineVertex& b, LineQuad* out);

// Calls visit(px, py) for every pixel the quad colours, in rows from the top, each once: the
// plain test of every pixel centre in its box against the four edges, for any quad turned so.
template <typename Visit>
void LineQuad_ForEachPixel(const LineQuad& q, Visit&& visit) {
    int64_t minX = q.x[0], maxX = q.x[0], minY = q.y[0], maxY = q.y[0];
    for (int i = 1; i < 4; ++i) {
        minX = q.x[i] < minX ? q.x[i] : minX, maxX = q.x[i] > maxX ? q.x[i] : maxX;
        minY = q.y[i] < minY ? q.y[i] : minY, maxY = q.y[i] > maxY ? q.y[i] : maxY;
    }
    // Pixel centres within the box: 256 px in [minX, maxX].
    auto ceil256 = [](int64_t v) { return v >= 0 ? (v + 255) / 256 : -((-v) / 256); };
    auto floor256 = [](int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); };
    const int64_t left = ceil256(minX), right = floor256(maxX), top = ceil256(minY), bottom = floor256(maxY);
    int64_t ex[4], ey[4];
    bool keepOnEdge[4];
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) & 3;
        ex[i] = q.x[j] - q.x[i], ey[i] = q.y[j] - q.y[i];
        keepOnEdge[i] = ey[i] < 0 || (ey[i] == 0 && ex[i] < 0);
    }
    for (int64_t py = top; py <= bottom; ++py) {
        for (int64_t px = left; px <= right; ++px) {
            bool in = true;
            for (int i = 0; i < 4 && in; ++i) {
                const int64_t s = ex[i] * (py * 256 - q.y[i]) - ey[i] * (px * 256 - q.x[i]);
                in = s > 0 || (s == 0 && keepOnEdge[i]);
            }
            if (in) visit(px, py);
        }
    }
}

namespace line_pixels_detail {
// Rounded down and up, for d > 0.
inline int64_t FloorDiv(int64_t a, int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }
inline int64_t CeilDiv(int64_t a, int64_t d) { return -FloorDiv(-a, d); }
}  // namespace line_pixels_detail

// The same pixels for a quad that Line_Quad made, each once, worked out a column (x major) or a
// row (y major) at a time: its two edges across the major axis lie on it, and the other two are
// one pixel apart along the minor axis, so every column (row) between the first two holds exactly
// one pixel, the one whose centre lies in the half-open band between the others.
template <typename Visit>
void Line_ForEachPixel(const LineQuad& q, Visit&& visit) {
    using line_pixels_detail::CeilDiv;
    using line_pixels_detail::FloorDiv;
    if (q.x[0] == q.x[1]) {
        // x major: the corners (A, S - 128), (A, S + 128), (B, E + 128), (B, E - 128), B < A; the
        // columns whose centre X has B <= X < A. In a column, with D = A - B and
        // L = D (E - 128) + (S - E)(X - B), the centre Y has D Y in [L, L + 256 D) when the line
        // goes down the rows from B (E > S), in (L, L + 256 D] otherwise (the edge rule).
        const int64_t a = q.x[0], b = q.x[2], s = q.y[0] + 128, e = q.y[3] + 128, d = a - b, d256 = d * 256;
        const bool down = e > s;
        for (int64_t px = CeilDiv(b, 256), last = CeilDiv(a, 256); px < last; ++px) {
            const int64_t l = d * (e - 128) + (s - e) * (px * 256 - b);
            visit(px, down ? CeilDiv(l, d256) : FloorDiv(l, d256) + 1);
        }
        return;
    }
    // y major: the corners (S - 128, T), (S + 128, T), (E + 128, U), (E - 128, U), T < U; the rows
    // whose centre Y has T < Y <= U. In a row, with H = U - T and L = H (E - 128) + (S - E)(U - Y),
    // the centre X has H X in [L, L + 256 H).
    const int64_t s = q.x[0] + 128, e = q.x[3] + 128, t = q.y[0], u = q.y[2], h = u - t, h256 = h * 256;
    for (int64_t py = FloorDiv(t, 256) + 1, last = FloorDiv(u, 256); py <= last; ++py) {
        const int64_t l = h * (e - 128) + (s - e) * (u - py * 256);
        visit(CeilDiv(l, h256), py);
    }
}

}  // namespace render
