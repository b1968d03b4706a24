// Textured quad drawing: the one family of routines through which sprites, backgrounds, fonts,
// particles and surfaces are drawn. Each takes either a texture id (a whole texture or a
// rectangle of it) or a `TexturePageEntry` (an image packed on a texture page, with its trimmed
// transparent border), turns position, origin, scale, rotation, colour and alpha into vertices of
// format 24 at the current drawing depth (draw_state.h) and hands them to the batcher.
//
// A quad is two triangles, corners 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left,
// written 1, 2, 3, 3, 4, 1 as a triangle list. Angles are radians; a rotation by a turns a corner
// (dx, dy) about the anchor to (c dx + s dy, -s dx + c dy) with s = sin a, c = cos a: the image
// turns anticlockwise on the screen. Texture-id routines pack a colour c with alpha a as
// (c & 0xFFFFFF) | trunc(a x 255) << 24 (clamped); page-entry routines take their corner colours
// from Colour_GetQuadColours. "Current colour" routines draw white with the drawing alpha.
//
// Ownership: page entries are borrowed (they live in the game data file); routines that fix a
// zero crop size write it back into the entry. Thread: main thread only.
// Failure: a null entry, or a texture id that is not a texture in use, returns false and writes
// nothing.
#pragma once

#include <cstdint>

struct GPUTexture;

// An image's place on a texture page: 22 bytes of int16, as in the data file. Packed: entries are
// read in place from the file, where they need not be 2-byte aligned.
struct __attribute__((packed)) TexturePageEntry {
    int16_t x;            // on its texture page
    int16_t y;
    int16_t width;        // on the page (may differ from the crop size when stored scaled)
    int16_t height;
    int16_t trim_x;       // where the stored part starts inside the full image
    int16_t trim_y;
    int16_t crop_width;   // size of the stored part drawn at scale 1
    int16_t crop_height;
    int16_t full_width;   // size of the full image
    int16_t full_height;
    int16_t texture_id;   // a texture id (a data-file texture number until TXTR is read)
};
static_assert(sizeof(TexturePageEntry) == 22, "page entries are 22 bytes in the data file");

// Writes the corners and uv as given, colours per corner; no checks.
void Texture_EmitQuad(GPUTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float u_left, float v_top, float u_right, float v_bottom, uint32_t c1, uint32_t c2,
                      uint32_t c3, uint32_t c4);

bool Texture_DrawTransformed(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                             float angle, uint32_t colour, double alpha);
bool Texture_DrawSimple(int32_t id, float x, float y);
// The rectangle (left, top, width, height) of the texture in pixels, its top-left at (x, y),
// rotated about that point.
bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, double alpha);
// As Texture_DrawPart with one colour per corner (top-left, top-right, bottom-right,
// bottom-left); rotated when |angle| >= 0.0001.
bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
// Tiles of trunc(width x xscale) x trunc(height x yscale) over the area (left, top, width,
// height), each a triangle fan of its own (so every tile is a draw call).
bool Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                       bool horizontal, bool vertical, float left, float top, float width, float height,
                       uint32_t colour, double alpha);

bool TexturePageEntry_DrawTransformed(TexturePageEntry* entry, float xorig, float yorig, float x, float y,
                                      float xscale, float yscale, float angle, uint32_t colour, double alpha);
bool TexturePageEntry_DrawSimple(TexturePageEntry* entry, float x, float y);
// The rectangle is in full-image pixels and is clipped to the stored part first; a rectangle
// with nothing left draws nothing and returns true.
bool TexturePageEntry_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                               float y, float xscale, float yscale, float angle, uint32_t colour, double alpha);
bool TexturePageEntry_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                                  float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                                  uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
// The whole stored part stretched to four free corners (top-left, top-right, bottom-right,
// bottom-left); the trim is ignored.
bool TexturePageEntry_DrawCorners(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                                  float y3, float x4, float y4, uint32_t colour, double alpha);
// Tiles of full size x scale over the cull rectangle (transforms.h), in triangle-list pieces of
// at most VertexBuilder_GetMaxVertices vertices. With neither flag the image is drawn once. The
// four area arguments are not read.
bool TexturePageEntry_DrawTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                                float yscale, bool horizontal, bool vertical, float, float, float, float,
                                uint32_t colour, double alpha);
