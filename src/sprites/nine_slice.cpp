// Nine-slice layout and drawing: the direct draw of nine stretched quads in one 54-vertex batch,
// and the tiled draw through the geometry cache.
#include "sprites/nine_slice.h"

#include <algorithm>
#include <cmath>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "sprites/sprite.h"

namespace {

// Turns one sprite frame and a target size into textured triangles. Draw is the entry point: if
// the five tile modes are all stretch, it lays out each axis, limits the source edges to the
// trimmed part of the frame and writes the vertices straight to the batcher. Otherwise BuildTiles
// stores unplaced positions and texture coordinates in the object, and DrawTiles places and
// colours them on each draw. Position, angle, colour and depth are applied only in that last step,
// so moving, turning or fading a tiled sprite reuses the stored triangles.
constexpr float kPi = 3.14159265358979f;

// The frame's page: texture, position on the page, trim and crop size.
struct FramePage {
    TextureEntry* texture = nullptr;
    // All in texels. An edge s of the untrimmed frame lies at s - tx + px on the page: with tx = 4
    // and px = 100, edge 10 is at 106.
    float px = 0, py = 0, tx = 0, ty = 0, cw = 0, ch = 0;
};

// On success both the table entry and its inner texture are non-null, so callers use them
// unchecked. On failure *out may already be partly filled and must not be used.
bool frame_page(const CSprite* sprite, int32_t frame, FramePage* out)
{
    int32_t id = -1;
    if (TexturePageEntry* e = sprite->GetFrameEntry(frame)) {
        id = e->texture_id;
        *out = {nullptr, float(e->x), float(e->y), float(e->trim_x), float(e->trim_y), float(e->crop_width),
                float(e->crop_height)};
    } else {
        // A frame without a page entry has its own texture: no trim, and the crop is the whole
        // sprite.
        id = sprite->GetFrameTextureId(frame);
        *out = {nullptr, 0, 0, 0, 0, float(sprite->width), float(sprite->height)};
    }
    if (!Texture_Exists(id)) return false;
    out->texture = Texture_GetEntry(id);
    return out->texture != nullptr && out->texture->texture != nullptr;
}

// Replaces the top byte of the colour with the alpha and keeps the low 24 bits. The product is
// truncated, so 0.5 gives 127; 1.5 gives 382, which is clamped to 255.
uint32_t colour_word(uint32_t colour, float alpha)
{
    int32_t a = int32_t(alpha * 255.0f);
    if (a >= 256) a = 255;
    if (a < 0) a = 0;
    return (colour & 0xFFFFFFu) | uint32_t(a) << 24;
}

// Places local points: moved by (x - ox, y - oy) without rotation, else rotated about (x, y).
struct Placement {
    // s and c are read only when rotated is set; the unrotated path skips the multiplications.
    float x, y, ox, oy, s = 0, c = 1;
    bool rotated;
    Placement(float px, float py, float oxo, float oyo, float angle) : x(px), y(py), ox(oxo), oy(oyo)
    {
        rotated = angle != 0.0f;
        if (rotated) {
            const float a = angle * kPi / 180.0f;
            s = std::sin(a);
            c = std::cos(a);
        }
    }
    void apply(float X, float Y, float* outx, float* outy) const
    {
        // The origin is taken off before the rotation, so the origin point lands on (x, y) at
        // every angle. With a zero origin and 90 degrees, local (1, 0) goes to (x, y - 1).
        X -= ox;
        Y -= oy;
        if (!rotated) {
            *outx = X + x;
            *outy = Y + y;
        } else {
            *outx = x + X * c + Y * s;
            *outy = y - X * s + Y * c;
        }
    }
};

}  // namespace

// Example with size 30 and borders 10 and 10, drawn at 50: the factor is (50 - 20) / 10 = 3, the
// source edges are 0, 10, 20, 30 and the destination edges 0, 10, 40, 50.
NineSliceAxis CNineSliceData::Layout(float drawn, int32_t size, int32_t near, int32_t far)
{
    drawn = std::fabs(drawn);
    NineSliceAxis a{};
    float first = 0, last = 0;
    a.factor = 0;
    // Too small for the near border: it is cut, not squeezed. Drawn at 6 with borders of 10, the
    // source and destination both end at 6, and the centre and far slices get no destination
    // width.
    if (drawn < float(near)) {
        first = drawn;
    } else if (drawn < float(near + far)) {
        // The near border is whole and the far one gets the rest: drawn at 15 with borders 10 and
        // 10, the far slice shows its first 5 texels. The factor stays 0, so the centre collapses.
        first = float(near);
        last = drawn - float(near);
    } else {
        first = float(near);
        last = float(far);
        const int32_t centre = size - near - far;
        // Borders that add up to the whole size leave no centre to divide by.
        a.factor = centre != 0 ? (drawn - float(near) - float(far)) / float(centre) : 0.0f;
    }
    a.c[0] = 0;
    a.c[1] = first;
    a.c[2] = a.c[1] + float(size - near - far);
    a.c[3] = a.c[2] + last;
    a.d[0] = a.c[0];
    a.d[1] = a.c[1];
    a.d[2] = a.c[1] + (a.c[2] - a.c[1]) * a.factor;
    a.d[3] = a.d[2] + (a.c[3] - a.c[2]);
    return a;
}

bool CNineSliceData::Draw(float x, float y, float W, float H, float angle, uint32_t colour, float alpha, int32_t frame,
                          const CSprite* sprite, bool ignore_origin)
{
    if (sprite == nullptr || sprite->kind != kSpriteBitmap || sprite->frame_count < 1) return false;
    // Wrapped before the cache test, so cached_frame is compared with a wrapped index.
    frame = sprite->WrapFrame(frame);
    // A single mode other than stretch sends the whole frame through the tile cache, corners and
    // stretched slices included.
    for (int32_t mode : tile_modes)
        if (mode != kNineSliceStretch) {
            // Borders and modes are not compared here; whoever changes them must set cache_stale.
            // The sizes keep their sign, so flipping the mirroring also rebuilds.
            if (cache_stale || W != cached_width || H != cached_height || frame != cached_frame ||
                sprite->index != cached_sprite)
                BuildTiles(W, H, frame, sprite);
            return DrawTiles(x, y, angle, colour, alpha, sprite, ignore_origin);
        }
    FramePage page;
    if (!frame_page(sprite, frame, &page)) return false;

    NineSliceAxis h = Layout(W, sprite->width, left, right);
    NineSliceAxis v = Layout(H, sprite->height, top, bottom);
    // The trim limits the source edges to the stored part of the frame.
    auto limit = [](NineSliceAxis& a, float t, float crop, int32_t size) {
        // Edges inside the trimmed margin move up to its end, which gives slices lying wholly in
        // it no width.
        if (t > 0) {
            a.c[0] = t;
            for (int i = 1; i < 4; ++i) a.c[i] = std::max(a.c[i], t);
        }
        // The same at the far end: size 30, trim 4 and crop 20 turn the source edges 0, 10, 20, 30
        // into 4, 10, 20, 24.
        if (t + crop < float(size))
            for (float& c : a.c) c = std::min(c, t + crop);
        // The destination follows the limited edges with the factor unchanged. With factor 3 the
        // edges above give 4, 10, 40, 44, so the trimmed margins stay empty on screen instead of
        // being filled by stretched texels.
        a.d[0] = a.c[0];
        a.d[1] = a.c[1];
        a.d[2] = a.c[1] + (a.c[2] - a.c[1]) * a.factor;
        a.d[3] = a.d[2] + (a.c[3] - a.c[2]);
    };
    limit(h, page.tx, page.cw, sprite->width);
    limit(v, page.ty, page.ch, sprite->height);
    const bool mirror_x = W < 0, mirror_y = H < 0;
    float ox = 0, oy = 0;
    if (!ignore_origin) {
        // The origin scales with the drawn size and takes the sign of the mirroring, like the
        // points it is subtracted from: width 30, xorigin 15 and W = -60 give -30.
        ox = (std::fabs(W) / float(sprite->width)) * float(sprite->xorigin) * (mirror_x ? -1.0f : 1.0f);
        oy = (std::fabs(H) / float(sprite->height)) * float(sprite->yorigin) * (mirror_y ? -1.0f : 1.0f);
    }
    const Placement place(x, y, ox, oy, angle);
    // Grid points are indexed [row][column]; four edges per axis bound the three slices.
    float gx[4][4], gy[4][4], u[4], vv[4];
    for (int i = 0; i < 4; ++i) {
        u[i] = (h.c[i] - page.tx + page.px) * page.texture->texel_width;
        vv[i] = (v.c[i] - page.ty + page.py) * page.texture->texel_height;
    }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            place.apply(mirror_x ? -h.d[i] : h.d[i], mirror_y ? -v.d[j] : v.d[j], &gx[j][i], &gy[j][i]);

    // Nine slices of two triangles with three vertices each. Slices without area are written too,
    // so the count is fixed and the loops below must fill all 54.
    auto* out = static_cast<Vertex24*>(
        VertexBuilder_Alloc(kPrimTriangleList, page.texture->texture, kVertexFormatTextured, 54));
    // The draw is dropped when no vertices can be had, but the result stays true: false is for
    // frames that cannot be drawn.
    if (out == nullptr) return true;
    const uint32_t word = colour_word(colour, alpha);
    const float z = Draw_GetDepth();
    // Mirroring one axis reverses the triangle winding, and mirroring both restores it. The
    // reversed branch lists each triangle backwards to compensate.
    const bool reversed = mirror_x != mirror_y;
    auto put = [&](int j, int i) { *out++ = Vertex24{u[i], vv[j], word, gx[j][i], gy[j][i], z}; };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (!reversed) {
                put(j, i), put(j, i + 1), put(j + 1, i);
                put(j + 1, i), put(j, i + 1), put(j + 1, i + 1);
            } else {
                put(j + 1, i), put(j, i + 1), put(j, i);
                put(j + 1, i + 1), put(j, i + 1), put(j + 1, i);
            }
        }
    return true;
}

// Both vectors must grow together: DrawTiles takes the vertex count from positions and reads uvs
// with the same index.
void CNineSliceData::append(float x, float y, float u, float v)
{
    positions.push_back(x);
    positions.push_back(y);
    uvs.push_back(u);
    uvs.push_back(v);
}

// Stores points relative to the slice's own corner, mirrored but without origin or rotation. The
// cached_ fields are the key that Draw compares, and DrawTiles also takes its frame from them.
void CNineSliceData::BuildTiles(float W, float H, int32_t frame, const CSprite* sprite)
{
    cached_width = W;
    cached_height = H;
    cached_sprite = sprite->index;
    cached_frame = frame;
    positions.clear();
    uvs.clear();
    cache_stale = false;
    FramePage page;
    if (!frame_page(sprite, frame, &page)) return;
    const NineSliceAxis h = Layout(W, sprite->width, left, right);
    const NineSliceAxis v = Layout(H, sprite->height, top, bottom);
    const bool mirror_x = W < 0, mirror_y = H < 0;
    // Kept apart from the positions, so one cache serves draws with and without the origin.
    origin_x = (std::fabs(W) / float(sprite->width)) * float(sprite->xorigin) * (mirror_x ? -1.0f : 1.0f);
    origin_y = (std::fabs(H) / float(sprite->height)) * float(sprite->yorigin) * (mirror_y ? -1.0f : 1.0f);
    const float sx = mirror_x ? -1.0f : 1.0f, sy = mirror_y ? -1.0f : 1.0f;
    const bool reversed = mirror_x != mirror_y;
    const float tw = page.texture->texel_width, th = page.texture->texel_height;

    // Source range [s0, s1) relative to the trim, destination [d0, d1); false when nothing is left.
    auto clip = [](float s0, float s1, float d0, float d1, float trim, float crop, float* rs0, float* rs1, float* rd0,
                   float* rd1) {
        // Measured before either cut, so both cuts use the original scale. Callers must pass s1 >
        // s0, because span is a divisor.
        const float span = s1 - s0, dspan = d1 - d0;
        if (s0 < trim) {
            // Source 0 to 10 on destination 0 to 20 with trim 4 moves d0 to 8. With crop 3, the
            // next cut moves d1 from 20 to 14.
            d0 += (trim - s0) / span * dspan;
            s0 = trim;
        }
        s0 -= trim;
        s1 -= trim;
        if (s1 > crop) {
            d1 -= (s1 - crop) / span * dspan;
            s1 = crop;
        }
        if (d1 <= d0 || s0 > crop) return false;
        *rs0 = s0, *rs1 = s1, *rd0 = d0, *rd1 = d1;
        return true;
    };
    auto quad = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        // Mirrored only here, so clipping and tile cutting work with ascending coordinates.
        x0 *= sx, x1 *= sx, y0 *= sy, y1 *= sy;
        if (!reversed) {
            append(x0, y0, u0, v0), append(x1, y0, u1, v0), append(x0, y1, u0, v1);
            append(x0, y1, u0, v1), append(x1, y0, u1, v0), append(x1, y1, u1, v1);
        } else {
            append(x0, y1, u0, v1), append(x1, y0, u1, v0), append(x0, y0, u0, v0);
            append(x1, y1, u1, v1), append(x1, y0, u1, v0), append(x0, y1, u0, v1);
        }
    };
    // Slice modes: corners stretch; left, top, right, bottom edges and the centre take theirs.
    const int32_t modes[3][3] = {{0, tile_modes[1], 0}, {tile_modes[0], tile_modes[4], tile_modes[2]},
                                 {0, tile_modes[3], 0}};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const int32_t mode = modes[j][i];
            const float sx0 = h.c[i], sx1 = h.c[i + 1], sy0 = v.c[j], sy1 = v.c[j + 1];
            // Also keeps empty source slices away from the divisions in clip and in the tile
            // counts.
            if (mode == kNineSliceHidden || sx1 <= sx0 || sy1 <= sy0 || sx1 < page.tx || sy1 < page.ty) continue;
            const float dx0 = h.d[i], dx1 = h.d[i + 1], dy0 = v.d[j], dy1 = v.d[j + 1];
            if (mode == kNineSliceStretch) {
                float a0, a1, b0, b1, e0, e1, f0, f1;
                if (!clip(sx0, sx1, dx0, dx1, page.tx, page.cw, &a0, &a1, &e0, &e1)) continue;
                if (!clip(sy0, sy1, dy0, dy1, page.ty, page.ch, &b0, &b1, &f0, &f1)) continue;
                quad(e0, f0, e1, f1, (a0 + page.px) * tw, (b0 + page.py) * th, (a1 + page.px) * tw,
                     (b1 + page.py) * th);
                continue;
            }
            const float tile_w = sx1 - sx0, tile_h = sy1 - sy0;
            const bool many = mode == kNineSliceRepeat || mode == kNineSliceMirror;
            // Tiles keep their source size, and a partial one counts: 35 texels filled by tiles of
            // 10 need 4, the last cut to 5. Modes other than repeat and mirror place one tile.
            const int32_t nx = many ? int32_t(std::ceil(double(dx1 - dx0) / double(tile_w))) : 1;
            const int32_t ny = many ? int32_t(std::ceil(double(dy1 - dy0) / double(tile_h))) : 1;
            for (int32_t ty = 0; ty < ny; ++ty)
                for (int32_t tx = 0; tx < nx; ++tx) {
                    float a0, a1, b0, b1, e0, e1, f0, f1;
                    const float tx0 = dx0 + float(tx) * tile_w, ty0 = dy0 + float(ty) * tile_h;
                    // Drops the lone tile of a slice that has no destination size.
                    if (tx0 >= dx1 || ty0 >= dy1) continue;
                    if (!clip(sx0, sx1, tx0, tx0 + tile_w, page.tx, page.cw, &a0, &a1, &e0, &e1)) continue;
                    if (!clip(sy0, sy1, ty0, ty0 + tile_h, page.ty, page.ch, &b0, &b1, &f0, &f1)) continue;
                    // A tile past the slice's end is cut there, its source in proportion.
                    if (e1 > dx1) {
                        // Uses the uncut e1, so it must come before e1 is overwritten. A tile from
                        // 30 to 40 in a slice ending at 35 keeps half of its source.
                        a1 = a0 + (a1 - a0) * (dx1 - e0) / (e1 - e0);
                        e1 = dx1;
                    }
                    if (f1 > dy1) {
                        b1 = b0 + (b1 - b0) * (dy1 - f0) / (f1 - f0);
                        f1 = dy1;
                    }
                    float u0 = (a0 + page.px) * tw, u1 = (a1 + page.px) * tw;
                    float v0 = (b0 + page.py) * th, v1 = (b1 + page.py) * th;
                    if (mode == kNineSliceMirror && (tx & 1) != 0) std::swap(u0, u1);
                    if (mode == kNineSliceMirror && (ty & 1) != 0) std::swap(v0, v1);
                    quad(e0, f0, e1, f1, u0, v0, u1, v1);
                }
        }
}

// Needs the cache that BuildTiles filled for this sprite. The page is looked up again because the
// texture pointer is not cached.
bool CNineSliceData::DrawTiles(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                               bool ignore_origin)
{
    FramePage page;
    if (!frame_page(sprite, cached_frame, &page)) return false;
    const uint32_t word = colour_word(colour, alpha);
    const float z = Draw_GetDepth();
    const Placement place(x, y, ignore_origin ? 0.0f : origin_x, ignore_origin ? 0.0f : origin_y, angle);
    const int32_t total = int32_t(positions.size() / 2);
    // Rounded down to whole triangles so that none is split between batches: a limit of 1000 gives
    // 999.
    const int32_t batch = (VertexBuilder_GetMaxVertices() / 3) * 3;
    for (int32_t start = 0; start < total; start += batch) {
        const int32_t n = std::min(batch, total - start);
        auto* out = static_cast<Vertex24*>(
            VertexBuilder_Alloc(kPrimTriangleList, page.texture->texture, kVertexFormatTextured, n));
        // Batches already written stay; the remaining triangles are skipped.
        if (out == nullptr) return true;
        for (int32_t k = start; k < start + n; ++k) {
            float px, py;
            place.apply(positions[size_t(k) * 2], positions[size_t(k) * 2 + 1], &px, &py);
            *out++ = Vertex24{uvs[size_t(k) * 2], uvs[size_t(k) * 2 + 1], word, px, py, z};
        }
    }
    return true;
}
