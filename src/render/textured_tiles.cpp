// Tiled drawing of a texture over an area and of a page entry over the visible area.
#include <algorithm>
#include <cmath>

#include "render/draw_state.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "render/textured_quads_internal.h"
#include "render/transforms.h"

using namespace render::quads;

namespace {

// The first tile position along one axis: with tiling the position brought to within one tile
// before `low`, else the rounded position itself.
double FirstTile(float position, int32_t size, float low, bool tiled) {
    double p = std::nearbyint(static_cast<double>(position));
    if (!tiled) return p;
    p = std::fmod(p, static_cast<double>(size));
    if (p >= 1.0) p -= size;
    if (p + size < low) p += std::ceil((low - size - p) / size) * size;
    return p;
}

void WriteFan(GPUTexture* texture, float x0, float y0, float x1, float y1, float u1, float v1, uint32_t colour) {
    auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleFan, texture, kVertexFormatTextured, 4));
    if (!v) return;
    const float z = Draw_GetDepth();
    v[0] = Vertex24{0, 0, colour, x0, y0, z};
    v[1] = Vertex24{u1, 0, colour, x1, y0, z};
    v[2] = Vertex24{u1, v1, colour, x1, y1, z};
    v[3] = Vertex24{0, v1, colour, x0, y1, z};
}

// How many tiles along one axis share one quad. Tiles narrower than a pixel (one room unit of the
// cull rectangle) would each cost a quad and show at most a texel: runs of them become one quad
// at least a pixel across, and never more quads than the cull rectangle has whole pixels.
int64_t TilesPerQuad(double tile, int64_t count, double extent) {
    if (!(tile < 1.0) || count <= 1) return 1;
    const int64_t pixels = std::max<int64_t>(1, static_cast<int64_t>(extent));
    int64_t group = static_cast<int64_t>(std::ceil(1.0 / tile));
    group = std::max(group, (count + pixels - 1) / pixels);
    return std::min(group, count);
}

}  // namespace

bool Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                       bool horizontal, bool vertical, float left, float top, float width, float height,
                       uint32_t colour, double alpha) {
    TextureEntry* t = Texture_GetEntry(id);
    if (!t || !t->texture) return false;
    const float tile_w = t->width * xscale, tile_h = t->height * yscale;
    const int32_t W = static_cast<int32_t>(tile_w), H = static_cast<int32_t>(tile_h);
    if (W <= 0 || H <= 0) return false;
    const double a = std::clamp(alpha, 0.0, 1.0);
    const uint32_t c = static_cast<uint32_t>(std::lround(a * 255.0)) << 24 | (colour & 0xFFFFFFu);
    const float u1 = t->width * t->texel_width, v1 = t->height * t->texel_height;
    const double right = static_cast<double>(left) + width, bottom = static_cast<double>(top) + height;

    double X = FirstTile(x, W, left, horizontal);
    if (!(X < right)) return true;
    do {
        double Y = FirstTile(y, H, top, vertical);
        while (!vertical || Y < bottom) {
            const float x0 = static_cast<float>(X) - xorig * xscale, y0 = static_cast<float>(Y) - yorig * yscale;
            WriteFan(t->texture, x0, y0, x0 + tile_w, y0 + tile_h, u1, v1, c);
            if (!vertical) break;
            Y += H;
        }
        X += W;
    } while (horizontal && X < right);
    return true;
}

bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                                float yscale, bool horizontal, bool vertical, float, float, float, float,
                                uint32_t colour, double alpha) {
    if (!entry || xscale < 0.0001f || yscale < 0.0001f) return false;
    TextureEntry* t = PageTexture(entry);
    if (!t) return false;
    if (!horizontal && !vertical) {
        TexturePageEntry_DrawTransformed(entry, xorig, yorig, x, y, xscale, yscale, 0, colour, alpha);
        return true;
    }
    FixCrop(entry);
    const double W = entry->full_width * static_cast<double>(xscale);
    const double H = entry->full_height * static_cast<double>(yscale);
    if (!(W > 0) || !(H > 0)) return false;  // an image of no size has no tile size
    const CullRect& cull = Graphics_GetCullRect();
    double px = x, py = y, hspan = W, vspan = H;
    if (horizontal) {
        px = std::fmod(px - cull.left, W) + cull.left - W;
        hspan = ((cull.right - cull.left + W - 1) / W + 2) * W;
    }
    if (vertical) {
        py = std::fmod(py - cull.top, H) + cull.top - H;
        vspan = ((cull.bottom - cull.top + H - 1) / H + 2) * H;
    }
    // Spans beyond any integer count (a huge cull rectangle, a tiny tile) cannot be drawn.
    constexpr double kMaxCount = 2147483647.0;
    if (!(hspan / W < kMaxCount) || !(vspan / H < kMaxCount)) return false;
    const int64_t columns = static_cast<int64_t>(hspan / W), rows = static_cast<int64_t>(vspan / H);
    if (columns <= 0 || rows <= 0) return true;

    const QuadColours colours = Colour_GetQuadColours(colour, alpha);
    const float u0 = entry->x * t->texel_width, v0 = entry->y * t->texel_height;
    const float u1 = (entry->x + entry->width) * t->texel_width, v1 = (entry->y + entry->height) * t->texel_height;
    const float tw = entry->crop_width * xscale, th = entry->crop_height * yscale;
    const double ox = px + entry->trim_x * static_cast<double>(xscale);
    const double oy = py + entry->trim_y * static_cast<double>(yscale);
    const float z = Draw_GetDepth();

    // A quad spans `gx` x `gy` tiles (1 x 1 unless tiles are smaller than a pixel): from the stored
    // part of its first tile to that of its last, with the entry's texture coordinates.
    const int64_t gx = TilesPerQuad(W, columns, static_cast<double>(cull.right) - cull.left);
    const int64_t gy = TilesPerQuad(H, rows, static_cast<double>(cull.bottom) - cull.top);
    const int64_t quad_columns = (columns + gx - 1) / gx, quad_rows = (rows + gy - 1) / gy;

    // Whole quads per piece, as many as one batch may hold.
    const int64_t per_piece = std::max<int64_t>(1, VertexBuilder_GetMaxVertices() / 6);
    const int64_t total = quad_rows * quad_columns;
    int64_t done = 0;
    while (done < total) {
        const int64_t quads = std::min(per_piece, total - done);
        auto* v = static_cast<Vertex24*>(
            VertexBuilder_Alloc(kPrimTriangleList, t->texture, kVertexFormatTextured, static_cast<int32_t>(quads * 6)));
        if (!v) return false;
        for (int64_t k = 0; k < quads; ++k, ++done) {
            const int64_t i = done / quad_columns * gy, j = done % quad_columns * gx;
            const int64_t last_i = std::min(rows, i + gy) - 1, last_j = std::min(columns, j + gx) - 1;
            const float qx = static_cast<float>(ox + j * W), qy = static_cast<float>(oy + i * H);
            const float qx1 = static_cast<float>(ox + last_j * W) + tw, qy1 = static_cast<float>(oy + last_i * H) + th;
            const Corners q{{qx, qx1, qx1, qx}, {qy, qy, qy1, qy1}};
            WriteQuad(v + k * 6, q, u0, v0, u1, v1, colours.c, z);
        }
    }
    return true;
}
