// Textured quads of texture ids and texture-page entries (tiling is in textured_tiles.cpp).
#include "render/textured_quads.h"

#include <cmath>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/texture_table.h"
#include "render/textured_quads_internal.h"

namespace render::quads {

// Turns texture ids and page entries into single textured quads for the batcher. Each id or entry
// routine looks up a texture that is in use, works out the screen corners and the texture
// rectangle, and passes both with four corner colours to Emit. Place does the rotation for the
// routines that take an angle, while the free-corner ones skip it. Page entries add two steps: a
// zero crop side is fixed before the crop size is used, and a partial rectangle is clipped to the
// stored part first.
TextureEntry* PageTexture(TexturePageEntry* entry) {
    if (!entry) return nullptr;
    TextureEntry* texture = Texture_GetEntry(entry->texture_id);
    // Both the record and its GPU texture must exist, so callers may use texture->texture without
    // a further test.
    return texture && texture->texture ? texture : nullptr;
}

// Writes into the caller's entry, so later draws see the fixed size too. It must run before
// DrawPageRect divides by the crop size.
void FixCrop(TexturePageEntry* entry) {
    if (entry->crop_width == 0) entry->crop_width = 1;
    if (entry->crop_height == 0) entry->crop_height = 1;
}

// The four offsets are relative to (x, y), which is also the pivot. With angle pi/2, s is 1 and c
// is 0, so offset (10, 0) lands at (x, y - 10), straight up on the screen.
void Place(Corners* q, float x, float y, float left, float top, float right, float bottom, float angle,
           float threshold) {
    const float dx[4] = {left, right, right, left};
    const float dy[4] = {top, top, bottom, bottom};
    // Without rotation the offsets are simply added, so whole positions and sizes give whole
    // corners. An angle equal to the threshold is rotated.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) {
            q->x[i] = x + dx[i];
            q->y[i] = y + dy[i];
        }
        return;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    for (int i = 0; i < 4; ++i) {
        q->x[i] = x + c * dx[i] + s * dy[i];
        q->y[i] = y - s * dx[i] + c * dy[i];
    }
}

// Writes one vertex per corner, four in all, where WriteQuad writes six for a triangle list.
bool Emit(GPUTexture* texture, const Corners& q, float u_left, float v_top, float u_right, float v_bottom,
          const uint32_t colours[4]) {
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture, kVertexFormatTextured, 1));
    // Nothing has been written at this point, so a failed allocation leaves no half-made quad.
    if (!v) return false;
    const float u[4] = {u_left, u_right, u_right, u_left};
    const float t[4] = {v_top, v_top, v_bottom, v_bottom};
    const float z = Draw_GetDepth();
    for (int k = 0; k < 4; ++k) v[k] = Vertex24{u[k], t[k], colours[k], q.x[k], q.y[k], z};
    return true;
}

// Does not allocate: the caller provides room for six vertices and the depth. This lets the tiling
// code fill many quads from one allocation.
void WriteQuad(Vertex24* v, const Corners& q, float u_left, float v_top, float u_right, float v_bottom,
               const uint32_t colours[4], float z) {
    const float u[4] = {u_left, u_right, u_right, u_left};
    const float t[4] = {v_top, v_top, v_bottom, v_bottom};
    // Corners 0 and 2 appear twice because they are the ends of the diagonal both triangles share.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = Vertex24{u[k], t[k], colours[k], q.x[k], q.y[k], z};
    }
}

}  // namespace render::quads

using namespace render::quads;

void Texture_EmitQuad(GPUTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float u_left, float v_top, float u_right, float v_bottom, uint32_t c1, uint32_t c2,
                      uint32_t c3, uint32_t c4) {
    const Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {c1, c2, c3, c4};
    // The result is dropped, so the caller is not told when the batcher had no room.
    Emit(texture, q, u_left, v_top, u_right, v_bottom, colours);
}

// ---- Texture ids -------------------------------------------------------------------------------

bool Texture_DrawTransformed(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                             float angle, uint32_t colour, double alpha) {
    TextureEntry* t = Texture_GetEntry(id);
    if (!t || !t->texture) return false;
    // An entry with either side zero is given a size of 8 x 8 in place. Size and texel size change
    // together so that 8 x 0.125 = 1 and the quad still spans the whole texture.
    if (t->width == 0 || t->height == 0) {
        t->width = t->height = 8;
        t->texel_width = t->texel_height = 0.125f;
    }
    // The origin is in texture pixels and is scaled before rotation, so it lands on (x, y). For
    // width 32, xorig 16 and xscale 2, left is -32 and right is 32. A negative scale puts right
    // before left, which mirrors the image.
    const float left = -xorig * xscale, top = -yorig * yscale;
    Corners q;
    Place(&q, x, y, left, top, left + t->width * xscale, top + t->height * yscale, angle, kAngleEpsilon);
    const uint32_t c = Colour_WithAlpha(colour, alpha);
    const uint32_t colours[4] = {c, c, c, c};
    return Emit(t->texture, q, 0, 0, t->width * t->texel_width, t->height * t->texel_height, colours);
}

bool Texture_DrawSimple(int32_t id, float x, float y) {
    return Texture_DrawTransformed(id, 0, 0, x, y, 1, 1, 0, 0xFFFFFF, Draw_GetAlpha());
}

namespace {

// The rectangle's top-left is the pivot, and there is no clipping to the texture. With texel_width
// 1/64, left 16 and width 32 give u from 0.25 to 0.75.
bool DrawTextureRect(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, const uint32_t colours[4], float threshold) {
    TextureEntry* t = Texture_GetEntry(id);
    if (!t || !t->texture) return false;
    Corners q;
    Place(&q, x, y, 0, 0, width * xscale, height * yscale, angle, threshold);
    return Emit(t->texture, q, left * t->texel_width, top * t->texel_height, (left + width) * t->texel_width,
                (top + height) * t->texel_height, colours);
}

// The part of a page entry's image that a full-image rectangle covers, clipped to the stored
// part, and where its top-left lands. False when nothing is left.
struct PagePart {
    // After clipping, left and top count from the stored part, not from the full image. Sizes stay
    // in unscaled image pixels, while x and y are a screen position.
    float left, top, width, height, x, y;
};

// Example at angle 0 and xscale 2 with trim_x 4 and crop_width 10: left 0 and width 20 first
// become left 4 and width 16 with x moved by 8, then left 0 and width 10.
bool ClipToStoredPart(const TexturePageEntry& e, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, PagePart* out) {
    const float s = std::sin(angle), c = std::cos(angle);
    if (left < e.trim_x) {
        // The part starts inside the trimmed border: skip that much, moving along the rotated x.
        const float d = e.trim_x - left;
        width -= d;
        left = e.trim_x;
        x += c * d * xscale;
        y -= s * d * xscale;
    }
    // The same along the image's y axis, which the rotation turns to the direction (s, c).
    if (top < e.trim_y) {
        const float d = e.trim_y - top;
        height -= d;
        top = e.trim_y;
        x += s * d * yscale;
        y += c * d * yscale;
    }
    // From here on coordinates count from the stored part, so this must follow the two border
    // tests, which compare in full-image pixels.
    left -= e.trim_x;
    top -= e.trim_y;
    // Cutting the right or bottom edge leaves the top-left pivot where it is, so x and y need no
    // change.
    if (left + width > e.crop_width) width = e.crop_width - left;
    if (top + height > e.crop_height) height = e.crop_height - top;
    // A rectangle wholly outside the stored part ends here with a size of zero or less, and *out
    // is left unwritten.
    if (width <= 0 || height <= 0) return false;
    *out = PagePart{left, top, width, height, x, y};
    return true;
}

bool DrawPageRect(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, float angle, const uint32_t colours[4], float threshold) {
    TextureEntry* t = PageTexture(entry);
    if (!t) return false;
    // Must come before clipping, which measures against the crop size, and before the divisions
    // below.
    FixCrop(entry);
    PagePart p;
    if (!ClipToStoredPart(*entry, left, top, width, height, x, y, xscale, yscale, angle, &p)) return true;
    // Page pixels per image pixel, for images stored scaled on their page.
    const float rx = static_cast<float>(entry->width) / entry->crop_width;
    const float ry = static_cast<float>(entry->height) / entry->crop_height;
    Corners q;
    // The screen size comes from image pixels; rx and ry affect only the texture coordinates. An
    // image of crop width 100 stored 50 wide has rx 0.5, so p.left 20 samples 10 page pixels in.
    Place(&q, p.x, p.y, 0, 0, p.width * xscale, p.height * yscale, angle, threshold);
    return Emit(t->texture, q, (entry->x + p.left * rx) * t->texel_width, (entry->y + p.top * ry) * t->texel_height,
                (entry->x + (p.left + p.width) * rx) * t->texel_width,
                (entry->y + (p.top + p.height) * ry) * t->texel_height, colours);
}

}  // namespace

bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, double alpha) {
    const uint32_t c = Colour_WithAlpha(colour, alpha);
    const uint32_t colours[4] = {c, c, c, c};
    return DrawTextureRect(id, left, top, width, height, x, y, xscale, yscale, angle, colours, kAngleEpsilon);
}

bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha) {
    const uint32_t colours[4] = {Colour_WithAlpha(c1, alpha), Colour_WithAlpha(c2, alpha),
                                 Colour_WithAlpha(c3, alpha), Colour_WithAlpha(c4, alpha)};
    // The finer threshold means an angle of 0.0005 is rotated here but not in Texture_DrawPart.
    return DrawTextureRect(id, left, top, width, height, x, y, xscale, yscale, angle, colours, kGeneralAngleEpsilon);
}

// ---- Page entries ------------------------------------------------------------------------------

bool TexturePageEntry_DrawTransformed(TexturePageEntry* entry, float xorig, float yorig, float x, float y,
                                      float xscale, float yscale, float angle, uint32_t colour, double alpha) {
    TextureEntry* t = PageTexture(entry);
    if (!t) return false;
    const QuadColours colours = Colour_GetQuadColours(colour, alpha);
    FixCrop(entry);
    // The origin refers to the full image, so the trim shifts the stored part away from it. With
    // trim_x 4, xorig 16 and xscale 2, left is -24.
    const float left = (entry->trim_x - xorig) * xscale;
    const float top = (entry->trim_y - yorig) * yscale;
    Corners q;
    // The crop size sets the size on screen and the page size sets the texels read, so an image
    // stored scaled is stretched back.
    Place(&q, x, y, left, top, left + entry->crop_width * xscale, top + entry->crop_height * yscale, angle,
          kAngleEpsilon);
    return Emit(t->texture, q, entry->x * t->texel_width, entry->y * t->texel_height,
                (entry->x + entry->width) * t->texel_width, (entry->y + entry->height) * t->texel_height, colours.c);
}

// The full image's top-left is at (x, y), so the stored part starts at (x + trim_x, y + trim_y).
bool TexturePageEntry_DrawSimple(TexturePageEntry* entry, float x, float y) {
    return TexturePageEntry_DrawTransformed(entry, 0, 0, x, y, 1, 1, 0, 0xFFFFFF, Draw_GetAlpha());
}

bool TexturePageEntry_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xscale, float yscale, float angle, uint32_t colour, double alpha) {
    // Tested before the colours are fetched; DrawPageRect repeats the lookup to get the texture
    // itself.
    if (!PageTexture(entry)) return false;
    const QuadColours colours = Colour_GetQuadColours(colour, alpha);
    return DrawPageRect(entry, left, top, width, height, x, y, xscale, yscale, angle, colours.c, kAngleEpsilon);
}

bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                  float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                                  uint32_t c2, uint32_t c3, uint32_t c4, double alpha) {
    // These colours go to the corners of the clipped quad, so a gradient spans what is left of the
    // rectangle, not the part that was asked for.
    const uint32_t colours[4] = {Colour_WithAlpha(c1, alpha), Colour_WithAlpha(c2, alpha),
                                 Colour_WithAlpha(c3, alpha), Colour_WithAlpha(c4, alpha)};
    return DrawPageRect(entry, left, top, width, height, x, y, xscale, yscale, angle, colours, kAngleEpsilon);
}

bool TexturePageEntry_DrawCorners(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                                  float y3, float x4, float y4, uint32_t colour, double alpha) {
    TextureEntry* t = PageTexture(entry);
    if (!t) return false;
    const QuadColours colours = Colour_GetQuadColours(colour, alpha);
    const Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    // The crop size plays no part here, so FixCrop is not called and the entry is not written.
    return Emit(t->texture, q, entry->x * t->texel_width, entry->y * t->texel_height,
                (entry->x + entry->width) * t->texel_width, (entry->y + entry->height) * t->texel_height, colours.c);
}
