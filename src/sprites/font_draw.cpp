// A font draws one line of text: per character one textured quad (six vertices of format 24, a
// triangle list) into the batcher, on the font's page item or glyph-cache texture. The quad is the
// glyph's rectangle widened by one texel on every side (the page layout and the cache keep that
// border transparent), and further by the font's inset.
//
// Sprite fonts draw each character's sprite frame through the sprite drawing instead (no kerning;
// the space moves the pen without drawing).
#include <cmath>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "sprites/font.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"

namespace {

// Draws zero-terminated lines of 32-bit character codes for CFontVN in one colour or a four-corner
// gradient. Sprite fonts branch off first to draw_sprite_font. For other fonts the one-colour
// methods find the texture once with glyph_texture, then build each quad with texel_rect and emit,
// while the gradient methods hand each glyph to draw_part. The walks share a pattern: look up the
// glyph, apply kerning against the previous one, draw, then advance the pen. Positions grow
// downwards in y, so a positive angle turns the line upwards.
constexpr int32_t kTriangleList = 4;
constexpr float kDegreesToRadians = 0.017453292f;

// 0xAABBGGRR from a 0xBBGGRR colour and an alpha.
uint32_t vertex_colour(uint32_t colour, float alpha)
{
    // The clamp works on the converted integer, so alpha above 1 gives 255 and negative alpha
    // gives 0. Alpha 0.5 gives 127, and colour 0x0000FF then becomes 0x7F0000FF.
    const int32_t a = int32_t(alpha * 255.0f);
    const uint32_t byte = a > 255 ? 255u : a < 0 ? 0u : uint32_t(a);
    return (colour & 0xFFFFFFu) | byte << 24;
}

// The corner id bits (red, blue) of corners top-left, top-right, bottom-right, bottom-left.
uint32_t with_corner(uint32_t colour, int corner)
{
    static const uint32_t kBits[4] = {0x000000u, 0x000001u, 0x010000u, 0x010001u};
    // The lowest bits of red and blue are cleared before the id goes in, so the colour's own bits
    // cannot be read as a corner. White 0xFFFFFFFF at corner 0 becomes 0xFFFEFFFE, and at corner 3
    // it stays 0xFFFFFFFF.
    return (colour & ~0x010001u) | kBits[corner];
}

// Where a font's glyph quads sample: its texture, its texel size and the page item's position.
struct GlyphTexture {
    GPUTexture* texture = nullptr;
    float tw = 0.0f, th = 0.0f;   // texel width and height
    // Stays 0 for a cache font, whose glyph positions are already texture positions.
    float px = 0.0f, py = 0.0f;   // the page item's place on the page
};

// The page item wins over the cache texture. False means there is nothing to sample, and the
// callers then draw nothing at all; out must not be used in that case.
bool glyph_texture(const CFontVN& font, GlyphTexture* out)
{
    const int32_t id = font.pageEntry != nullptr ? font.pageEntry->texture_id : font.cacheTexture;
    TextureEntry* entry = Texture_GetEntry(id);
    if (entry == nullptr || entry->texture == nullptr) return false;
    out->texture = entry->texture;
    out->tw = entry->texel_width;
    out->th = entry->texel_height;
    if (font.pageEntry != nullptr) {
        out->px = font.pageEntry->x;
        out->py = font.pageEntry->y;
    }
    return true;
}

// Emits one quad: corners top-left, top-right, bottom-right, bottom-left with their colours, the
// texel rectangle u0..u1, v0..v1. False when the batcher has no room.
bool emit(const GlyphTexture& t, const float (&xs)[4], const float (&ys)[4], float u0, float v0, float u1, float v1,
          const uint32_t (&colours)[4])
{
    Vertex24* v = static_cast<Vertex24*>(VertexBuilder_Alloc(kTriangleList, t.texture, kVertexFormatTextured, 6));
    // Nothing has been written at this point, so a refused quad leaves no half-filled vertices
    // behind.
    if (v == nullptr) return false;
    const float z = Draw_GetDepth();
    const bool ids = Colour_GetCornerIds();
    // Texels become texture coordinates by multiplying with the texel size: texel 64 on a texture
    // 256 wide has tw 1/256 and gives 0.25.
    const float us[4] = {u0 * t.tw, u1 * t.tw, u1 * t.tw, u0 * t.tw};
    const float vs[4] = {v0 * t.th, v0 * t.th, v1 * t.th, v1 * t.th};
    // Two triangles share the diagonal from top-left to bottom-right: 0, 1, 2 and 2, 3, 0. Corner
    // order in xs, ys and colours must match this, or the quad folds over itself.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int c = kOrder[i];
        v[i] = Vertex24{us[c], vs[c], ids ? with_corner(colours[c], c) : colours[c], xs[c], ys[c], z};
    }
    return true;
}

// The glyph's texel rectangle with the one-texel border and the inset.
void texel_rect(const GlyphTexture& t, const FontGlyph& g, float inset, float* u0, float* v0, float* u1, float* v1)
{
    *u0 = t.px + g.x - 1 - inset;
    *u1 = t.px + g.x + g.w + 1 + inset;
    *v0 = t.py + g.y - 1 - inset;
    *v1 = t.py + g.y + g.h + 1 + inset;
}

}  // namespace

// ---- sprite fonts --------------------------------------------------------------------------------

namespace {

// How a sprite font places its frames: upright or rotated by `angle` degrees, one colour or the
// four gradient corners, with character spacing after each character.
struct SpriteFontDraw {
    // With gradient set, corners is used and colour is ignored; otherwise the reverse. The spacing
    // is added to the pen as it is, not multiplied by sx.
    float sx = 1, sy = 1, angle = 0;
    bool gradient = false;
    uint32_t colour = 0xFFFFFF;
    uint32_t corners[4] = {0, 0, 0, 0};
    float alpha = 1;
    float spacing = 0;
};

// Declared ahead because the sprite path uses it before the four-colour section defines it.
void gradient_corners(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float r, float advance, float total,
                      uint32_t (&out)[4]);

// Places frames exactly from the x and y given. A caller that wants the line moved by the font's
// ascenderOffset has to do so before the call, as draw_plain and DrawTextColour do.
void draw_sprite_font(CFontVN& font, float x, float y, const uint32_t* text, const SpriteFontDraw& d)
{
    CSprite* sprite = Sprite_Get(font.spriteIndex);
    if (sprite == nullptr || text == nullptr) return;
    // Angles under a thousandth of a degree count as upright, which keeps the pen's y exactly
    // constant along the line.
    const bool upright = std::fabs(d.angle) < 0.001f;
    const float cs = std::cos(d.angle * kDegreesToRadians), sn = std::sin(d.angle * kDegreesToRadians);
    float px = x, py = y;
    float r = 0.0f;
    // The total width is only needed to place a glyph within the gradient, so one-colour text
    // skips the extra measuring walk.
    const float total = d.gradient ? float(font.TextWidth(text, 0.0f)) : 0.0f;
    for (const uint32_t* ch = text; *ch != 0; ++ch) {
        const FontGlyph* g = font.FindGlyph(*ch);
        // A character without a glyph takes no room: neither the pen nor the gradient position
        // moves.
        if (g == nullptr) continue;
        const float advance = float(g->shift) * d.sx;
        if (*ch != 32) {
            // The glyph's offset runs along the turned baseline. At 90 degrees an offset of 3 at
            // scale 1 moves the frame 3 up and not sideways.
            const float dx = upright ? float(g->offset) * d.sx : float(g->offset) * cs * d.sx;
            const float dy = upright ? 0.0f : -float(g->offset) * sn * d.sx;
            if (d.gradient) {
                uint32_t c[4];
                gradient_corners(d.corners[0], d.corners[1], d.corners[2], d.corners[3], r, advance, total, c);
                // In a sprite font's glyph record, w is used as the sprite's frame number and not
                // as a width. The source rectangle is the whole sprite.
                Sprite_DrawGeneral(sprite, g->w, 0, 0, float(sprite->width), float(sprite->height), px + dx, py + dy, d.sx,
                                   d.sy, d.angle, c[0], c[1], c[2], c[3], d.alpha);
            } else {
                SpriteDraw(sprite, float(g->w), px + dx, py + dy, d.sx, d.sy, d.angle, d.colour, d.alpha);
            }
        }
        const float step = advance + d.spacing;
        px += upright ? step : step * cs;
        if (!upright) py -= step * sn;
        // Character spacing moves the pen but is left out of the gradient position, so wider
        // spacing does not shift the colours.
        r += advance;
    }
}

}  // namespace

// ---- one colour ----------------------------------------------------------------------------------

// DrawText and DrawTextSpaced share the walk; the spaced form adds character and word spacing and
// places the line by the font's ascender.
namespace {

// Spacing arguments count only when spaced is true. The flag also selects another vertical
// placement, so a spaced call with zero spacing need not land where a plain one does.
void draw_plain(CFontVN& font, float x, float y, const uint32_t* text, uint32_t colour, float alpha, bool spaced,
                float charSpacing, float wordSpacing)
{
    if (font.spriteIndex >= 0) {
        SpriteFontDraw d;
        d.sx = font.scaleX;
        d.sy = font.scaleY;
        d.colour = colour;
        d.alpha = alpha;
        d.spacing = spaced ? charSpacing : 0.0f;
        draw_sprite_font(font, x, y - float(font.ascenderOffset) * font.scaleY, text, d);
        return;
    }
    if (text == nullptr) return;
    GlyphTexture t;
    if (!glyph_texture(font, &t)) return;
    const float sx = font.scaleX, sy = font.scaleY, inset = font.inset;
    // With y 100, line height 20, ascender 16, no ascender offset and scale 1, plain text has its
    // top at 100 and spaced text at 104.
    const float top = spaced ? y + float(font.lineHeight - font.ascender - font.ascenderOffset) * sy
                             : y - float(font.ascenderOffset) * sy;
    const uint32_t c = vertex_colour(colour, alpha);
    const uint32_t colours[4] = {c, c, c, c};
    float pen = x;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* ch = text; *ch != 0; ++ch) {
        const FontGlyph* g = font.FindGlyph(*ch);
        if (g == nullptr) {
            // Forgetting the previous glyph stops kerning across the gap. In the spaced form a
            // missing character still takes its spacing, so a space without a glyph still
            // separates words.
            previous = nullptr;
            if (spaced) pen += charSpacing + (*ch == 32 ? wordSpacing : 0.0f);
            continue;
        }
        // Kerning pairs are stored with the right-hand glyph and keyed by the left-hand character,
        // hence the lookup in g with the previous code. It must come before the quad, since it
        // moves this glyph.
        if (previous != nullptr && g->kerningCount > 0)
            if (const FontKerningPair* k = CFontVN::FindKerning(previous->ch, g)) pen += float(k->amount) * sx;
        // The quad covers the glyph plus its one-texel border, matching texel_rect. With pen 50,
        // offset 1, width 8, scale 1 and no inset it runs from 50 to 60, ten pixels for ten
        // texels.
        const float left = pen + float(g->offset) * sx - 1 - inset;
        const float right = pen + float(g->offset) * sx - 1 + float(g->w + 2) * sx + inset;
        const float y0 = top - 1 - inset, y1 = top - 1 + float(g->h + 2) * sy + inset;
        float u0, v0, u1, v1;
        texel_rect(t, *g, inset, &u0, &v0, &u1, &v1);
        // A full batcher ends the line here: quads already emitted stay, and the remaining
        // characters are dropped.
        if (!emit(t, {left, right, right, left}, {y0, y0, y1, y1}, u0, v0, u1, v1, colours)) return;
        pen += float(g->shift) * sx;
        // Spacing is in screen units: unlike the glyph's shift it is not multiplied by the font's
        // scale.
        if (spaced) pen += charSpacing + (*ch == 32 ? wordSpacing : 0.0f);
        previous = g;
    }
}

}  // namespace

void CFontVN::DrawText(float x, float y, const uint32_t* text, uint32_t colour, float alpha)
{
    draw_plain(*this, x, y, text, colour, alpha, false, 0.0f, 0.0f);
}

void CFontVN::DrawTextSpaced(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                             float wordSpacing)
{
    draw_plain(*this, x, y, text, colour, alpha, true, charSpacing, wordSpacing);
}

void CFontVN::DrawTextTransformed(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                                  uint32_t colour, float alpha)
{
    if (spriteIndex >= 0) {
        SpriteFontDraw d;
        d.sx = xscale;
        d.sy = yscale;
        d.angle = angle;
        d.colour = colour;
        d.alpha = alpha;
        // The sprite path receives y without the ascender shift that draw_plain applies. The
        // font's own scaleX and scaleY play no part; only the scale arguments do.
        draw_sprite_font(*this, x, y, text, d);
        return;
    }
    if (text == nullptr) return;
    GlyphTexture t;
    if (!glyph_texture(*this, &t)) return;
    const float sx = xscale, sy = yscale, i = inset;
    const uint32_t c = vertex_colour(colour, alpha);
    const uint32_t colours[4] = {c, c, c, c};
    const bool upright = std::fabs(angle) < 0.001f;
    const float cs = std::cos(angle * kDegreesToRadians), sn = std::sin(angle * kDegreesToRadians);
    // The ascender shift is turned with the text: upright it moves the line only in y, at 90
    // degrees only in x.
    float px = upright ? x : x - sn * sy * float(ascenderOffset);
    float py = upright ? y - float(ascenderOffset) * sy : y - cs * sy * float(ascenderOffset);
    const FontGlyph* previous = nullptr;
    for (const uint32_t* ch = text; *ch != 0; ++ch) {
        const FontGlyph* g = FindGlyph(*ch);
        if (g == nullptr) continue;   // the previous glyph stays
        if (previous != nullptr && g->kerningCount > 0)
            if (const FontKerningPair* k = FindKerning(previous->ch, g)) {
                // Kerning moves the pen along the baseline, so when turned it is split into x and
                // y just like the advance below.
                px += float(k->amount) * sx * (upright ? 1.0f : cs);
                if (!upright) py -= float(k->amount) * sx * sn;
            }
        float u0, v0, u1, v1;
        texel_rect(t, *g, i, &u0, &v0, &u1, &v1);
        const float W = float(g->w + 2) * sx, H = float(g->h + 2) * sy;
        bool room;
        if (upright) {
            // Here the border is scaled with the glyph. With pen 50, offset 1, width 8, scale 2
            // and no inset, the quad runs from 50 to 70, where draw_plain would place it from 51
            // to 71.
            const float left = px + float(g->offset - 1) * sx - i, right = left + W + 2 * i;
            const float top = py - sy - i, bottom = py - sy + H + i;
            room = emit(t, {left, right, right, left}, {top, top, bottom, bottom}, u0, v0, u1, v1, colours);
        } else {
            // The corners are this origin plus W along the baseline (cs, -sn) and H down the glyph
            // (sn, cs). At 90 degrees with W 10 and H 12 and no inset, the second corner lies 10
            // above the first and the third a further 12 to the right.
            const float x0 = px + float(g->offset) * cs * sx - 1, y0 = py - float(g->offset) * sn * sx + 1;
            room = emit(t, {x0 - i, x0 + W * cs - i, x0 + W * cs + H * sn + i, x0 + H * sn + i},
                        {y0 - i, y0 - W * sn - i, y0 - W * sn + H * cs + i, y0 + H * cs + i}, u0, v0, u1, v1, colours);
        }
        if (!room) return;
        px += float(g->shift) * sx * (upright ? 1.0f : cs);
        if (!upright) py -= float(g->shift) * sx * sn;
        previous = g;
    }
}

// ---- four colours --------------------------------------------------------------------------------

namespace {

// The gradient corners of a glyph from the running width r of `total`.
void gradient_corners(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float r, float advance, float total,
                      uint32_t (&out)[4])
{
    // A total width of 0 would divide by zero, so both fractions become 0 and the glyph takes the
    // left-hand colours. With total 100, position 20 and advance 10 the glyph spans 0.2 to 0.3.
    const double fl = total != 0.0f ? r / total : 0.0, fr = total != 0.0f ? (r + advance) / total : 0.0;
    // The top edge runs from c1 to c2 and the bottom edge from c4 to c3. One glyph's right
    // fraction is the next one's left fraction, so the colours join without a step. The masks drop
    // the top byte, as alpha travels separately.
    out[0] = Colour_Merge(c1 & 0xFFFFFF, c2 & 0xFFFFFF, fl);
    out[1] = Colour_Merge(c1 & 0xFFFFFF, c2 & 0xFFFFFF, fr);
    out[2] = Colour_Merge(c4 & 0xFFFFFF, c3 & 0xFFFFFF, fr);
    out[3] = Colour_Merge(c4 & 0xFFFFFF, c3 & 0xFFFFFF, fl);
}

// The source rectangle includes the one-texel border, so callers must pass a position that lies
// one texel before the glyph. Coordinates are relative to the page item; its place on the page is
// not added here, unlike in texel_rect.
void draw_part(CFontVN& font, const FontGlyph& g, float x, float y, float sx, float sy, float angle,
               const uint32_t (&c)[4], float alpha)
{
    if (font.pageEntry != nullptr)
        TexturePageEntry_DrawGeneral(font.pageEntry, float(g.x - 1), float(g.y - 1), float(g.w + 2), float(g.h + 2), x, y,
                                     sx, sy, angle, c[0], c[1], c[2], c[3], alpha);
    else
        Texture_DrawGeneral(font.cacheTexture, float(g.x - 1), float(g.y - 1), float(g.w + 2), float(g.h + 2), x, y, sx,
                            sy, angle, c[0], c[1], c[2], c[3], alpha);
}

}  // namespace

void CFontVN::DrawTextColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             float alpha)
{
    if (spriteIndex >= 0) {
        SpriteFontDraw d;
        d.sx = scaleX;
        d.sy = scaleY;
        d.gradient = true;
        d.corners[0] = c1, d.corners[1] = c2, d.corners[2] = c3, d.corners[3] = c4;
        d.alpha = alpha;
        draw_sprite_font(*this, x, y - float(ascenderOffset) * scaleY, text, d);
        return;
    }
    if (text == nullptr) return;
    // draw_part needs one of the two sources, so a font with neither stops before any measuring.
    if (pageEntry == nullptr && cacheTexture < 0) return;
    const float total = float(TextWidth(text, 0.0f));
    const float top = y - float(ascenderOffset) * scaleY;
    const float sx = pageEntry != nullptr ? scaleX : 1.0f, sy = pageEntry != nullptr ? scaleY : 1.0f;
    float pen = x, r = 0.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* ch = text; *ch != 0; ++ch) {
        const FontGlyph* g = FindGlyph(*ch);
        // A missing character is skipped whole: the previous glyph stays, and kerning applies
        // across the gap.
        if (g == nullptr) continue;
        if (previous != nullptr && g->kerningCount > 0)
            if (const FontKerningPair* k = FindKerning(previous->ch, g)) pen += float(k->amount) * scaleX;
        const float advance = float(g->shift) * scaleX;
        uint32_t corners[4];
        gradient_corners(c1, c2, c3, c4, r, advance, total, corners);
        draw_part(*this, *g, pen + float(g->offset) - 1, top - 1, sx, sy, 0.0f, corners, alpha);
        // Pen and gradient position advance together, but kerning goes into the pen only.
        pen += advance;
        r += advance;
        previous = g;
    }
}

void CFontVN::DrawTextTransformedColour(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (spriteIndex >= 0) {
        SpriteFontDraw d;
        d.sx = xscale;
        d.sy = yscale;
        d.angle = angle;
        d.gradient = true;
        d.corners[0] = c1, d.corners[1] = c2, d.corners[2] = c3, d.corners[3] = c4;
        d.alpha = alpha;
        draw_sprite_font(*this, x, y, text, d);
        return;
    }
    if (text == nullptr) return;
    if (pageEntry == nullptr && cacheTexture < 0) return;
    const float total = float(TextWidth(text, 0.0f));
    const float sx = xscale, sy = yscale;
    const float cs = std::cos(angle * kDegreesToRadians), sn = std::sin(angle * kDegreesToRadians);
    // There is no separate upright case: at angle 0 the sine is 0 and the cosine 1, which leaves
    // just the shift in y.
    float px = x - sn * sy * float(ascenderOffset), py = y - cs * sy * float(ascenderOffset);
    float r = 0.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* ch = text; *ch != 0; ++ch) {
        const FontGlyph* g = FindGlyph(*ch);
        if (g == nullptr) continue;
        if (previous != nullptr && g->kerningCount > 0)
            if (const FontKerningPair* k = FindKerning(previous->ch, g)) {
                px += float(k->amount) * sx * cs;
                py -= float(k->amount) * sx * sn;
            }
        // The gradient is counted in the font's own scale, as xscale is not passed to TextWidth
        // either. Stretching the text therefore does not change the colours a glyph gets; the pen
        // below uses xscale.
        const float advance = float(g->shift) * scaleX;
        uint32_t corners[4];
        gradient_corners(c1, c2, c3, c4, r, advance, total, corners);
        // The distance along the baseline to the border texel left of the glyph: offset 3 at scale
        // 2 gives 4.
        const float along = float(g->offset - 1) * sx;
        draw_part(*this, *g, px + along * cs - sx * sn, py - along * sn - sx * cs, sx, sy, angle * kDegreesToRadians,
                  corners, alpha);
        px += float(g->shift) * sx * cs;
        py -= float(g->shift) * sx * sn;
        r += advance;
        previous = g;
    }
}
