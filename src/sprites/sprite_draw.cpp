// Sprite drawing: frame choice, the cull-circle test and the dispatch to the quad drawers.
#include "sprites/sprite_draw.h"

#include <cmath>

#include "render/textured_quads.h"
#include "render/transforms.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/game_generation.h"
#include "sprites/nine_slice.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"

namespace {

// Draws sprite frames by rejecting what cannot be drawn, turning the requested sub-image into a
// frame index, testing visibility in some of the forms, and passing the rest to a drawer picked by
// sprite kind. Skeleton sprites go to their skeleton asset, vector sprites to DrawVector,
// nine-slice bitmaps to their slice data, and other bitmaps to the page-entry or the plain texture
// quad drawers. The scaled and simple forms share draw_frame and draw_simple, which expect a frame
// index that is already wrapped. The shared state is the culling switch and the services table,
// which the visibility test reads on its way.
constexpr float kPi = 3.14159265358979f;
constexpr const char* kNineSliceRefused =
    "This function can't be used to draw sprites that have nine-slice drawing enabled";

bool g_culling_suspended = false;

float radians(float degrees) { return degrees * kPi / 180.0f; }

// Rounds down, so 2.7 gives frame 2 and -0.5 gives -1, which WrapFrame then brings back into range
// as the last frame.
int32_t floor_frame(float subimage)
{
    const double f = std::floor(double(subimage));
    // The range test comes before the cast because converting an out-of-range double to int32_t is
    // undefined. NaN fails both comparisons and so becomes frame 0 as well.
    return f > -2147483648.0 && f < 2147483648.0 ? int32_t(f) : 0;
}

// Rounds toward zero, so -0.5 gives frame 0 here where floor_frame gives -1. The two must stay
// separate, as the instance draws and SpriteDraw pick different frames for negative fractions.
int32_t trunc_frame(float index)
{
    const double t = std::trunc(double(index));
    return t > -2147483648.0 && t < 2147483648.0 ? int32_t(t) : 0;
}

// The circle (cx, cy, r) against the world cull rectangle.
bool visible(const CSprite* sprite, float cx, float cy, float r)
{
    // The cull rectangle is refreshed before it is read, so that the test below does not use an
    // outdated one.
    Graphics_UpdateCullRect();
    if (g_culling_suspended || sprite->kind == kSpriteSkeleton) return true;
    const CullRect& c = Graphics_GetWorldCullRect();
    // Each axis is tested on its own, so this is really the square around the circle: near a
    // corner a circle can pass while lying just outside, which costs a draw but never drops a
    // visible sprite. With left = 0, a circle at cx = -20 passes for r = 20 and fails for r = 19.
    if (r >= c.top - cy && r >= cy - c.bottom && r >= c.left - cx && r >= cx - c.right) return true;
    // The hook is asked only once the rectangle test has failed. In a second-generation game with
    // a rotated active camera the sprite is then drawn anyway, as the rectangle is not relied on
    // there.
    auto rotated = sprites::draw_services().active_camera_rotated;
    return runtime::second_generation() && rotated != nullptr && rotated();
}

// Uses the larger of the two axis scales so that the circle still covers the sprite at any
// rotation. The absolute values keep the radius positive for mirrored sprites: radius 10 with
// scales -3 and 2 gives 30.
float scaled_radius(const CSprite* s, float xs, float ys)
{
    return std::fmax(std::fabs(float(s->cull_radius) * xs), std::fabs(float(s->cull_radius) * ys));
}

// The code carries its own leading space, so an empty one leaves no gap in the message. It tells
// which entry point failed and whether the page-entry or the texture path was taken.
void report(const CSprite* sprite, const char* code)
{
    DebugConsole_Printf("Error attempting to draw sprite%s %s\n", code, sprite->name != nullptr ? sprite->name : "");
}

// The general draw of a frame already wrapped.
void draw_frame(CSprite* sprite, int32_t frame, float x, float y, float xs, float ys, float angle, uint32_t colour,
                float alpha, const char* entry_code, const char* id_code)
{
    if (sprite->kind == kSpriteVector) {
        sprite->DrawVector(frame, float(sprite->xorigin), float(sprite->yorigin), x, y, xs, ys, angle, colour, alpha);
        return;
    }
    if (sprite->kind != kSpriteBitmap) return;
    // The slice drawer takes a final size instead of scales, so the scales are multiplied into the
    // sprite's size here. It also gets the angle as it came in; only the quad drawers below are
    // given radians.
    if (sprite->NineSliceEnabled()) {
        sprite->NineSlice()->Draw(x, y, float(sprite->width) * xs, float(sprite->height) * ys, angle, colour, alpha,
                                  frame, sprite, false);
        return;
    }
    const float a = radians(angle);
    // A sprite with page entries is drawn through them, and the texture id path serves only
    // sprites without any.
    if (sprite->has_entries) {
        if (!TexturePageEntry_DrawTransformed(sprite->GetFrameEntry(frame), float(sprite->xorigin),
                                              float(sprite->yorigin), x, y, xs, ys, a, colour, alpha))
            report(sprite, entry_code);
    } else if (!Texture_DrawTransformed(sprite->GetFrameTextureId(frame), float(sprite->xorigin),
                                        float(sprite->yorigin), x, y, xs, ys, a, colour, alpha)) {
        report(sprite, id_code);
    }
}

void draw_simple(CSprite* sprite, int32_t frame, float x, float y, const char* entry_code, const char* id_code)
{
    if (sprite->kind == kSpriteVector) {
        sprite->DrawVector(frame, float(sprite->xorigin), float(sprite->yorigin), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu,
                           1.0f);
        return;
    }
    if (sprite->kind != kSpriteBitmap) return;
    if (sprite->NineSliceEnabled()) {
        sprite->NineSlice()->Draw(x, y, float(sprite->width), float(sprite->height), 0.0f, 0xFFFFFFFFu, 1.0f, frame,
                                  sprite, false);
        return;
    }
    // The simple quad drawers take no origin, so it is subtracted here: x = 100 with an x origin
    // of 16 places the frame's left edge at 84.
    const float px = x - float(sprite->xorigin), py = y - float(sprite->yorigin);
    if (sprite->has_entries) {
        if (!TexturePageEntry_DrawSimple(sprite->GetFrameEntry(frame), px, py)) report(sprite, entry_code);
    } else if (!Texture_DrawSimple(sprite->GetFrameTextureId(frame), px, py)) {
        report(sprite, id_code);
    }
}

// Returns true after raising the script error, so callers must leave at once without drawing.
bool refuse_nine_slice(const CSprite* sprite)
{
    if (!sprite->NineSliceEnabled()) return false;
    VM_ThrowError("%s", kNineSliceRefused);
    return true;
}

}  // namespace

namespace sprites {

// The table is created on first use and returned by reference so that the world can fill it in.
// Its hooks start out null, so code that calls one must test it first, as visible does.
DrawServices& draw_services()
{
    static DrawServices services;
    return services;
}

void set_culling_suspended(bool on) { g_culling_suspended = on; }
bool culling_suspended() { return g_culling_suspended; }

}  // namespace sprites

void SpriteDraw(CSprite* sprite, float subimage, float x, float y, float xs, float ys, float angle, uint32_t colour,
                float alpha)
{
    // Skeletons are handled before the frame-count test and receive the sub-image as it came,
    // neither rounded nor wrapped.
    if (sprite != nullptr && sprite->kind == kSpriteSkeleton) {
        if (sprite->skeleton != nullptr)
            sprite->skeleton->DrawForInstance(sprite, subimage, x, y, xs, ys, angle, colour, alpha);
        return;
    }
    // A negative sub-image on a sprite with a sequence means draw nothing, so it has to be caught
    // here, before WrapFrame would turn it into a valid frame.
    if (sprite == nullptr || sprite->frame_count < 1 || (sprite->has_sequence && subimage < 0.0f)) return;
    const int32_t frame = sprite->WrapFrame(floor_frame(subimage));
    if (!visible(sprite, x, y, scaled_radius(sprite, xs, ys))) return;
    draw_frame(sprite, frame, x, y, xs, ys, angle, colour, alpha, "", "");
}

bool SpriteDraw_Mapped(CSprite* sprite, float subimage, float x, float y, const float* m, uint32_t colour,
                       float alpha)
{
    // True tells the caller that nothing is left to do, even when nothing was drawn; false asks it
    // to draw by setting the world matrix. A null, empty or culled sprite must therefore return
    // true.
    if (sprite == nullptr) return true;
    if (sprite->kind != kSpriteBitmap || sprite->NineSliceEnabled() || !sprite->has_entries) return false;
    if (sprite->frame_count < 1 || (sprite->has_sequence && subimage < 0.0f)) return true;
    TexturePageEntry* entry = sprite->GetFrameEntry(sprite->WrapFrame(floor_frame(subimage)));
    if (entry == nullptr) {
        report(sprite, "");
        return true;
    }
    // Culling works in world space, so the position goes through the matrix first. The scales are
    // the lengths of the mapped x and y axes, which rotation does not change: m[0] = 0 and m[1] =
    // 2 give an x scale of 2.
    const float cx = x * m[0] + y * m[4] + m[12], cy = x * m[1] + y * m[5] + m[13];
    const float sx = std::sqrt(m[0] * m[0] + m[1] * m[1]), sy = std::sqrt(m[4] * m[4] + m[5] * m[5]);
    if (!visible(sprite, cx, cy, scaled_radius(sprite, sx, sy))) return true;
    // The quad covers only the cropped pixels, so it starts at the trim offset inside the full
    // frame. With x = 100, origin 16 and trim 4 the left edge is 88.
    const float left = x - float(sprite->xorigin) + float(entry->trim_x);
    const float top = y - float(sprite->yorigin) + float(entry->trim_y);
    // A crop size of 0 counts as 1 so that the quad keeps some area.
    const float right = left + float(entry->crop_width != 0 ? entry->crop_width : 1);
    const float bottom = top + float(entry->crop_height != 0 ? entry->crop_height : 1);
    // Each corner is mapped separately, so rotation, mirroring and shear all come out right. The
    // corners go to the drawer as top-left, top-right, bottom-right, bottom-left.
    auto mx = [m](float px, float py) { return px * m[0] + py * m[4] + m[12]; };
    auto my = [m](float px, float py) { return px * m[1] + py * m[5] + m[13]; };
    if (!TexturePageEntry_DrawCorners(entry, mx(left, top), my(left, top), mx(right, top), my(right, top),
                                      mx(right, bottom), my(right, bottom), mx(left, bottom), my(left, bottom), colour,
                                      alpha))
        report(sprite, "");
    return true;
}

void SpriteDraw_Instance(CSprite* sprite, const SpriteInstanceFields& i)
{
    if (sprite != nullptr && sprite->kind == kSpriteSkeleton) {
        if (sprite->skeleton != nullptr)
            sprite->skeleton->DrawForInstance(sprite, i.image_index, i.x, i.y, i.xscale, i.yscale, i.angle, i.blend,
                                              i.alpha);
        return;
    }
    // Unlike SpriteDraw there is no sequence test here, so a negative image index is wrapped and
    // drawn.
    if (sprite == nullptr || sprite->frame_count < 1) return;
    if (!visible(sprite, i.x, i.y, scaled_radius(sprite, i.xscale, i.yscale))) return;
    const int32_t frame = sprite->WrapFrame(trunc_frame(i.image_index));
    draw_frame(sprite, frame, i.x, i.y, i.xscale, i.yscale, i.angle, i.blend, i.alpha, " (3)", " (4)");
}

void SpriteDrawSimple(CSprite* sprite, int32_t frame, float x, float y)
{
    if (sprite == nullptr || sprite->frame_count < 1 || (sprite->has_sequence && frame < 0)) return;
    frame = sprite->WrapFrame(frame);
    // The simple forms draw at scale 1, so the cull radius is used unscaled.
    if (!visible(sprite, x, y, float(sprite->cull_radius))) return;
    draw_simple(sprite, frame, x, y, " (7)", " (6)");
}

void SpriteDrawSimple_Instance(CSprite* sprite, const SpriteInstanceFields& i)
{
    if (sprite == nullptr || sprite->frame_count < 1) return;
    if (!visible(sprite, i.x, i.y, float(sprite->cull_radius))) return;
    draw_simple(sprite, sprite->WrapFrame(trunc_frame(i.image_index)), i.x, i.y, " (9)", " (8)");
}

void Sprite_DrawStretched(CSprite* sprite, int32_t frame, float x, float y, float w, float h, uint32_t colour,
                          float alpha)
{
    // The size tests also protect the divisions below from a zero width or height.
    if (sprite == nullptr || sprite->frame_count < 1 || w <= 0.0f || h <= 0.0f || sprite->width < 1 ||
        sprite->height < 1 || (sprite->has_sequence && frame < 0))
        return;
    // The requested size becomes a scale of the whole frame: w = 200 on a sprite 50 wide gives 4.
    // The origin is passed as 0, so x and y are the top-left corner whatever the sprite's own
    // origin is.
    const float xs = w / float(sprite->width), ys = h / float(sprite->height);
    if (sprite->kind == kSpriteVector) {
        sprite->DrawVector(frame, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha);
        return;
    }
    if (sprite->kind != kSpriteBitmap) return;
    frame = sprite->WrapFrame(frame);
    if (sprite->NineSliceEnabled()) {
        sprite->NineSlice()->Draw(x, y, w, h, 0.0f, colour, alpha, frame, sprite, true);
        return;
    }
    if (sprite->has_entries) {
        if (!TexturePageEntry_DrawTransformed(sprite->GetFrameEntry(frame), 0, 0, x, y, xs, ys, 0, colour, alpha))
            report(sprite, " (10)");
    } else if (!Texture_DrawTransformed(sprite->GetFrameTextureId(frame), 0, 0, x, y, xs, ys, 0, colour, alpha)) {
        report(sprite, " (11)");
    }
}

void Sprite_DrawTiled(CSprite* sprite, int32_t frame, float x, float y, float xs, float ys, bool htiled, bool vtiled,
                      float left, float top, float width, float height, uint32_t colour, float alpha)
{
    if (sprite == nullptr || sprite->frame_count < 1 || (sprite->has_sequence && frame < 0)) return;
    if (sprite->kind == kSpriteVector) {
        sprite->DrawVectorTiled(frame, x, y, xs, ys, htiled, vtiled, left, top, width, height, colour, alpha);
        return;
    }
    // The kind is tested first, so only a bitmap sprite can raise the nine-slice error. Vector
    // sprites have already been tiled by their own drawer above.
    if (sprite->kind != kSpriteBitmap || refuse_nine_slice(sprite)) return;
    frame = sprite->WrapFrame(frame);
    const float ox = float(sprite->xorigin), oy = float(sprite->yorigin);
    if (sprite->has_entries) {
        if (!TexturePageEntry_DrawTiled(sprite->GetFrameEntry(frame), ox, oy, x, y, xs, ys, htiled, vtiled, left, top,
                                        width, height, colour, alpha))
            report(sprite, " (16)");
    } else if (!Texture_DrawTiled(sprite->GetFrameTextureId(frame), ox, oy, x, y, xs, ys, htiled, vtiled, left, top,
                                  width, height, colour, alpha)) {
        report(sprite, " (17)");
    }
}

void Sprite_DrawPart(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                     float y, float xs, float ys, uint32_t colour, float alpha)
{
    // The sprite's origin plays no part in this form: x and y go to the drawer unchanged, with an
    // angle of 0.
    if (sprite == nullptr || sprite->kind != kSpriteBitmap || refuse_nine_slice(sprite)) return;
    if (sprite->frame_count < 1 || (sprite->has_sequence && frame < 0)) return;
    frame = sprite->WrapFrame(frame);
    if (sprite->has_entries) {
        if (!TexturePageEntry_DrawPart(sprite->GetFrameEntry(frame), left, top, width, height, x, y, xs, ys, 0, colour,
                                       alpha))
            report(sprite, " (12)");
    } else if (!Texture_DrawPart(sprite->GetFrameTextureId(frame), left, top, width, height, x, y, xs, ys, 0, colour,
                                 alpha)) {
        report(sprite, " (13)");
    }
}

void Sprite_DrawGeneral(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                        float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha)
{
    if (sprite == nullptr || sprite->kind != kSpriteBitmap) return;
    if (sprite->frame_count < 1 || (sprite->has_sequence && frame < 0)) return;
    // The larger scale is used on both axes, so for positive scales the circle surrounds a box
    // that contains the real quad.
    const float a = radians(angle), c = std::cos(a), s = std::sin(a), m = std::fmax(xs, ys);
    // The centre is the middle of the part, turned about (x, y) with y pointing down the screen.
    // For a 64 by 32 part at scale 1 and angle 0 it is (x + 32, y + 16), with a radius of about
    // 35.8.
    const float cx = x + (c * width / 2.0f + s * height / 2.0f) * m;
    const float cy = y - (s * width / 2.0f - c * height / 2.0f) * m;
    if (!visible(sprite, cx, cy, std::sqrt(width * width + height * height) * m / 2.0f)) return;
    // This comes after culling, so the script error is raised only for a part that would have been
    // drawn.
    if (refuse_nine_slice(sprite)) return;
    frame = sprite->WrapFrame(frame);
    if (sprite->has_entries) {
        if (!TexturePageEntry_DrawGeneral(sprite->GetFrameEntry(frame), left, top, width, height, x, y, xs, ys, a, c1,
                                          c2, c3, c4, alpha))
            report(sprite, " (14)");
    } else if (!Texture_DrawGeneral(sprite->GetFrameTextureId(frame), left, top, width, height, x, y, xs, ys, a, c1,
                                    c2, c3, c4, alpha)) {
        report(sprite, " (15)");
    }
}

void Sprite_DrawCorners(CSprite* sprite, int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
                        float x4, float y4, uint32_t colour, float alpha)
{
    if (sprite == nullptr || refuse_nine_slice(sprite)) return;
    // Only page entries can be drawn by corners, so a sprite without them is skipped with no
    // message.
    if (sprite->frame_count < 1 || !sprite->has_entries || (sprite->has_sequence && frame < 0)) return;
    if (!TexturePageEntry_DrawCorners(sprite->GetFrameEntry(sprite->WrapFrame(frame)), x1, y1, x2, y2, x3, y3, x4, y4,
                                      colour, alpha))
        report(sprite, " (5)");
}
