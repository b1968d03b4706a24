// Sprite drawing: puts a frame of a sprite on the current render target through the textured
// quad drawers (render/textured_quads.h), or as nine slices (nine_slice.h) when the sprite has
// enabled nine-slice settings. Vector and skeleton sprites have no frames here and draw nothing.
//
// Frame choice: SpriteDraw takes the sub-image rounded down, the instance draws truncate the image
// index toward zero, the others take an integer frame; every form then wraps it into 0 .. frame
// count - 1. A sprite with fewer than 1 frame draws nothing.
//
// Culling: SpriteDraw, the simple draws, the instance draws and DrawGeneral skip a sprite whose
// circle of cull radius (scaled) lies wholly outside the world cull rectangle
// (render/transforms.h), unless culling is suspended or the game is second generation and the
// active camera is rotated (the world installs that test).
//
// Failures (a frame whose texture cannot be drawn) print "Error attempting to draw sprite ... %s"
// with the sprite's name on the debug console and draw nothing. The part, general, tiled and
// corner forms refuse a nine-slice sprite with the script error "This function can't be used to
// draw sprites that have nine-slice drawing enabled".
//
// Angles are degrees (anticlockwise on screen), colours 0xBBGGRR, alpha 0..1.
// Thread: main thread only, while drawing.
#pragma once

#include <cstdint>

class CSprite;

// The instance fields the instance draws read (the world fills it from a CInstance).
struct SpriteInstanceFields {
    float image_index = 0;
    float x = 0, y = 0;
    float xscale = 1, yscale = 1, angle = 0;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
};

void SpriteDraw(CSprite* sprite, float subimage, float x, float y, float xscale, float yscale, float angle,
                uint32_t colour, float alpha);
void SpriteDraw_Instance(CSprite* sprite, const SpriteInstanceFields& instance);
// SpriteDraw at scale 1 and angle 0 in a local space that the 2D affine `m` (16 floats, row
// vectors: x' = x m[0] + y m[4] + m[12], y' = x m[1] + y m[5] + m[13]) maps into the world, the
// corners mapped here so that the world matrix stays as it is and the quads keep batching.
// False (nothing drawn, nothing culled) when the sprite cannot be drawn that way (not a bitmap,
// nine slices, frames without page entries): the caller then sets the world matrix itself.
bool SpriteDraw_Mapped(CSprite* sprite, float subimage, float x, float y, const float* m, uint32_t colour,
                       float alpha);
void SpriteDrawSimple(CSprite* sprite, int32_t frame, float x, float y);
void SpriteDrawSimple_Instance(CSprite* sprite, const SpriteInstanceFields& instance);

void Sprite_DrawStretched(CSprite* sprite, int32_t frame, float x, float y, float w, float h, uint32_t colour,
                          float alpha);
void Sprite_DrawTiled(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                      bool vtiled, float left, float top, float width, float height, uint32_t colour, float alpha);
void Sprite_DrawPart(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, uint32_t colour, float alpha);
void Sprite_DrawGeneral(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                        float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha);
// The frame stretched to four corners (top-left, top-right, bottom-right, bottom-left); frames
// with page entries only.
void Sprite_DrawCorners(CSprite* sprite, int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
                        float x4, float y4, uint32_t colour, float alpha);

namespace sprites {

// What the sprite code asks of the world. Null: no camera is rotated; no instance is refreshed.
struct DrawServices {
    bool (*active_camera_rotated)() = nullptr;
    // Marks every instance of the current room (active and deactivated) whose sprite index is
    // `sprite` for a bounding-box refresh (Sprite_RefreshInstances).
    void (*refresh_instances)(int32_t sprite) = nullptr;
};
DrawServices& draw_services();

// While set, no sprite is culled (drawing to a surface).
void set_culling_suspended(bool on);
bool culling_suspended();

}  // namespace sprites
