/*
 * Turns tilemap cells and single tiles into textured geometry. Both draw functions look up the
 * tileset through the room draw services, ask Tileset_GetTextureInfo how its image lies on the
 * texture, and resolve each tile word to an image cell through the frame table. From there the
 * path splits on the fast flag: fast cells become six vertices each, written straight into memory
 * from the vertex builder, while the others go one by one through draw_trimmed. No state is kept
 * between calls; the global tile mask and the current depth, colour and alpha are read at draw
 * time.
 */
#include "world/tilemap_draw.h"

#include <algorithm>
#include <utility>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "world/layer.h"

namespace {

constexpr uint32_t kIndexMask = 0x7FFFF;
constexpr uint32_t kMirror = 1u << 28;
constexpr uint32_t kFlip = 1u << 29;
constexpr uint32_t kRotate = 1u << 30;

// The image cell of a tile word and frame; 0 when nothing is drawn (empty cell, index outside the
// tileset, or an empty frame-table entry).
int32_t cell_of(const world::TilesetInfo& t, uint32_t word, int32_t frame)
{
    // The frame table holds framesPerTile consecutive entries per tile, so with 4 frames per tile,
    // tile 3 at frame 2 reads entry 3 * 4 + 2 = 14. The 64-bit product keeps a large index from
    // overflowing. Frames are not wrapped here: one out of range gives 0, so a caller that wants
    // looping must reduce it first.
    const uint32_t index = word & kIndexMask;
    if (index == 0 || int64_t(index) >= t.tileCount || t.frames == nullptr || t.framesPerTile <= 0) return 0;
    if (frame < 0 || frame >= t.framesPerTile) return 0;
    return t.frames[int64_t(index) * t.framesPerTile + frame];
}

struct Corner {
    float u, v;
};

// Top-left, top-right, bottom-left, bottom-right after mirror, flip and rotation.
void corners(const world::TilesetTexture& tex, const world::TilesetInfo& t, int32_t cell, uint32_t word,
             Corner out[4])
{
    // Cells are numbered row by row: with 8 columns, cell 19 is column 3, row 2. The lower bound
    // of 1 keeps the division and remainder defined when the tileset gives no column count.
    const uint32_t columns = uint32_t(std::max(1, t.columns));
    const float uL = float(uint32_t(cell) % columns) * tex.strideU + tex.firstU;
    const float vT = float(uint32_t(cell) / columns) * tex.strideV + tex.firstV;
    const float uR = uL + tex.tileU, vB = vT + tex.tileV;
    out[0] = {uL, vT};
    out[1] = {uR, vT};
    out[2] = {uL, vB};
    out[3] = {uR, vB};
    if (word & kMirror) {
        std::swap(out[0].u, out[1].u);
        std::swap(out[2].u, out[3].u);
    }
    if (word & kFlip) {
        std::swap(out[0].v, out[2].v);
        std::swap(out[1].v, out[3].v);
    }
    // A clockwise quarter turn on screen: the image's top-left corner ends up at the top right. It
    // must come after the mirror and flip swaps, since turning first would make those act along
    // the other image axis. Only the texture coordinates turn; the rectangle stays as it was.
    if (word & kRotate) {
        const Corner tl = out[0], tr = out[1], bl = out[2], br = out[3];
        out[0] = bl;
        out[1] = tl;
        out[3] = tr;
        out[2] = br;
    }
}

// Two triangles, top-left, top-right, bottom-left and then bottom-left, top-right, bottom-right,
// sharing the diagonal. The destination needs room for six vertices.
void write_quad(Vertex24* v, const Corner c[4], float x0, float y0, float x1, float y1, float z, uint32_t colour)
{
    v[0] = {c[0].u, c[0].v, colour, x0, y0, z};
    v[1] = {c[1].u, c[1].v, colour, x1, y0, z};
    v[2] = {c[2].u, c[2].v, colour, x0, y1, z};
    v[3] = v[2];
    v[4] = v[1];
    v[5] = {c[3].u, c[3].v, colour, x1, y1, z};
}

// A cell of a trimmed page: a rotated and scaled part of the tileset's image.
void draw_trimmed(const world::TilesetInfo& t, const world::TilesetTexture& tex, int32_t cell, uint32_t word,
                  float x, float y, uint32_t colour, double alpha)
{
    const float tw = float(t.tileWidth), th = float(t.tileHeight);
    // Mirror and flip are expressed as negative scales, which make the image extend left or up
    // from its origin; the offsets below bring it back into place.
    const float mx = (word & kMirror) ? -1.0f : 1.0f, fy = (word & kFlip) ? -1.0f : 1.0f;
    const float hw = tw / 2.0f, hh = th / 2.0f;
    const int32_t columns = std::max(1, t.columns);
    // Start of the cell inside the image, in page pixels. Each cell is preceded by one border and
    // followed by another: with 32-pixel tiles, a border of 2 and scale 1, column 3 starts at 36 *
    // 3 + 2 = 110.
    const float left = (float(t.tileWidth + 2 * t.borderX) * float(cell % columns) + float(t.borderX)) * tex.pageScaleX;
    const float top = (float(t.tileHeight + 2 * t.borderY) * float(cell / columns) + float(t.borderY)) * tex.pageScaleY;
    const bool rotate = (word & kRotate) != 0;
    // Moves the origin so that the drawn part starts at (x, y) whatever the orientation.
    // Unrotated, a mirrored tile shifts right by its width and a flipped one down by its height.
    // Rotated, the image's downward axis points left, so an unflipped tile shifts right by its
    // height and a mirrored one shifts down by its width.
    const float xo = rotate ? hh + fy * hh : hw - hw * mx;
    const float yo = rotate ? hw - hw * mx : hh - hh * fy;
    constexpr float kMinus90 = -3.14159265358979323846f / 2.0f;
    // The source size is in page pixels, and dividing the scale by the page scale undoes that: a
    // 32-pixel tile stored at 0.5 takes 16 page pixels and is drawn at scale 2, so 32 again.
    TexturePageEntry_DrawGeneral(t.entry, left, top, tw * tex.pageScaleX, th * tex.pageScaleY, x + xo, y + yo,
                                 mx / tex.pageScaleX, fy / tex.pageScaleY, rotate ? kMinus90 : 0.0f, colour, colour,
                                 colour, colour, alpha);
}

}  // namespace

namespace world {

TilesetTexture Tileset_GetTextureInfo(const TilesetInfo& t)
{
    TilesetTexture out;
    // A page entry takes precedence over the tileset's own texture id.
    const int32_t id = t.entry != nullptr ? t.entry->texture_id : t.textureId;
    TextureEntry* texture = Texture_GetEntry(id);
    if (texture == nullptr || !texture->in_use || texture->texture == nullptr) return out;
    out.texture = texture->texture;
    const float tu = texture->texel_width, tv = texture->texel_height;
    const float tw = float(t.tileWidth), th = float(t.tileHeight);
    const float stepW = float(t.tileWidth + 2 * t.borderX), stepH = float(t.tileHeight + 2 * t.borderY);
    // A plain texture starts at its origin and is stored at full size, so pixel measures only need
    // the texel size to become texture coordinates.
    if (t.entry == nullptr) {
        out.fast = true;
        out.tileU = tw * tu;
        out.tileV = th * tv;
        out.firstU = float(t.borderX) * tu;
        out.firstV = float(t.borderY) * tv;
        out.strideU = stepW * tu;
        out.strideV = stepH * tv;
        return out;
    }
    const TexturePageEntry& e = *t.entry;
    // Set before the trim test because draw_trimmed needs the page scale too. An image 512 wide
    // stored 256 wide gives 0.5.
    if (e.full_width > 0) out.pageScaleX = float(e.width) / float(e.full_width);
    if (e.full_height > 0) out.pageScaleY = float(e.height) / float(e.full_height);
    // With trimmed edges the cell grid no longer starts at the entry's corner, so fixed strides
    // would pick the wrong pixels. The result keeps its texture with fast left false, which sends
    // callers to draw_trimmed.
    if (e.trim_x != 0 || e.trim_y != 0 || e.crop_width != e.full_width || e.crop_height != e.full_height) return out;
    const float r = out.pageScaleX, s = out.pageScaleY;
    out.fast = true;
    out.tileU = tw * r * tu;
    out.tileV = th * s * tv;
    // The entry's position is already in page pixels, so only the border is multiplied by the page
    // scale.
    out.firstU = (float(e.x) + float(t.borderX) * r) * tu;
    out.firstV = (float(e.y) + float(t.borderY) * s) * tv;
    out.strideU = stepW * r * tu;
    out.strideV = stepH * s * tv;
    return out;
}

}  // namespace world

void Tilemap_Draw(const CullRect& rect, Layer* layer, TilemapElement* element, float x, float y, float depth)
{
    if (element == nullptr || element->cells == nullptr) return;
    world::TilesetInfo t;
    auto* find = world::room_draw_services().tileset;
    if (find == nullptr || !find(element->tileset, &t) || t.tileWidth <= 0 || t.tileHeight <= 0) return;
    const world::TilesetTexture tex = world::Tileset_GetTextureInfo(t);
    if (tex.texture == nullptr) return;
    float ox = x, oy = y;
    if (layer != nullptr) {
        ox = element->x + layer->x;
        oy = element->y + layer->y;
        depth = Draw_GetDepth();
    }
    // Bits cleared in either mask vanish from each word before it is used, so a mask can remove
    // orientation bits or parts of the tile index.
    const uint32_t mask = element->mask & GlobalTileMask;
    // Truncated but not wrapped, unlike in Tile_Draw: past the last frame, cell_of returns 0 and
    // the map draws nothing.
    const int32_t frame = int32_t(element->frame);
    const float tw = float(t.tileWidth), th = float(t.tileHeight);
    if (!tex.fast) {
        if (t.entry == nullptr) return;
        for (int32_t row = 0; row < element->height; ++row) {
            for (int32_t column = 0; column < element->width; ++column) {
                const uint32_t word = element->cells[int64_t(row) * element->width + column] & mask;
                const int32_t cell = cell_of(t, word, frame);
                if (cell == 0) continue;
                draw_trimmed(t, tex, cell, word, float(column) * tw + ox, float(row) * th + oy, 0xFFFFFFFF, 1.0);
            }
        }
        return;
    }
    // The whole-pixel origin serves only to find the visible range; the vertices below use the
    // exact one.
    const float X = float(int32_t(ox)), Y = float(int32_t(oy));
    // First column touched by the rectangle and the column after the last. With the origin at 0,
    // 32-pixel tiles and a rectangle from 100 to 200, this gives 3 and int(232 / 32) = 7, so
    // columns 3 to 6, covering 96 to 224.
    const int32_t firstColumn = std::max(0, int32_t((rect.left - X) / tw));
    const int32_t endColumn = std::min(element->width, int32_t((rect.right - X + tw) / tw));
    const int32_t firstRow = std::max(0, int32_t((rect.top - Y) / th));
    const int32_t endRow = std::min(element->height, int32_t((rect.bottom - Y + th) / th));
    if (firstRow >= endRow || firstColumn >= endColumn) return;
    // Counts the cells not yet visited, empty ones included, so it is an upper bound on the quads
    // still to come. The loop header lowers it, so skipped cells count as well.
    int64_t remaining = int64_t(endRow - firstRow) * (endColumn - firstColumn);
    const int32_t perBatch = std::max(1, VertexBuilder_GetMaxVertices() / 6);
    Vertex24* v = nullptr;
    int32_t left = 0;
    for (int32_t row = firstRow; row < endRow; ++row) {
        for (int32_t column = firstColumn; column < endColumn; ++column, --remaining) {
            const uint32_t word = element->cells[int64_t(row) * element->width + column] & mask;
            const int32_t cell = cell_of(t, word, frame);
            if (cell == 0) continue;
            // Memory is requested only when a cell has something to draw, so a range of empty
            // cells allocates nothing. With 250 filled cells and 100 quads per batch, the requests
            // are 100, 100 and 50.
            if (left == 0) {
                const int32_t quads = int32_t(std::min<int64_t>(perBatch, remaining));
                v = static_cast<Vertex24*>(
                    VertexBuilder_Alloc(kPrimTriangleList, tex.texture, kVertexFormatTextured, quads * 6));
                if (v == nullptr) return;
                left = quads;
            }
            Corner c[4];
            corners(tex, t, cell, word, c);
            const float x0 = float(column) * tw + ox, y0 = float(row) * th + oy;
            write_quad(v, c, x0, y0, x0 + tw, y0 + th, depth, 0xFFFFFFFF);
            v += 6;
            --left;
        }
    }
    // Empty cells leave the last allocation partly unwritten; the tail is given back so that stale
    // vertices are not drawn. Earlier allocations are full, because a new one is made only when
    // the previous has run out.
    if (left > 0) VertexBuilder_Unreserve(left * 6);
}

void Tile_Draw(const CullRect&, int32_t tileset, uint32_t tileData, int32_t frame, float x, float y, float depth)
{
    world::TilesetInfo t;
    auto* find = world::room_draw_services().tileset;
    if (find == nullptr || !find(tileset, &t) || t.tileWidth <= 0 || t.tileHeight <= 0 || t.framesPerTile <= 0) {
        return;
    }
    const world::TilesetTexture tex = world::Tileset_GetTextureInfo(t);
    if (tex.texture == nullptr) return;
    // The double remainder also wraps negative frames: with 4 frames, -1 becomes 3. The check
    // above that framesPerTile is positive keeps the division defined.
    const int32_t cell = cell_of(t, tileData, ((frame % t.framesPerTile) + t.framesPerTile) % t.framesPerTile);
    if (cell == 0) return;
    const uint32_t colour = Draw_GetColour();
    if (!tex.fast) {
        // This path takes colour and alpha separately, so the top byte is cut off and the alpha is
        // passed as a fraction; an alpha byte of 51 becomes 0.2.
        if (t.entry != nullptr) draw_trimmed(t, tex, cell, tileData, x, y, colour & 0xFFFFFF, Draw_GetAlphaByte() / 255.0);
        return;
    }
    auto* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kPrimTriangleList, tex.texture, kVertexFormatTextured, 6));
    if (v == nullptr) return;
    Corner c[4];
    corners(tex, t, cell, tileData, c);
    write_quad(v, c, x, y, x + float(t.tileWidth), y + float(t.tileHeight), depth, colour);
}
