// Helpers shared by the textured quad routines (textured_quads.cpp, textured_tiles.cpp).
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "render/batcher.h"
#include "render/textured_quads.h"

struct TextureEntry;

namespace render::quads {

// Below this |angle| a quad is placed without rotation; Texture_DrawGeneral uses the finer one.
constexpr float kAngleEpsilon = 0.001f;
constexpr float kGeneralAngleEpsilon = 0.0001f;

// Screen corners in the order top-left, top-right, bottom-right, bottom-left.
struct Corners {
    float x[4];
    float y[4];
};

// The texture of a page entry when the entry is not null and its id is a texture in use.
TextureEntry* PageTexture(TexturePageEntry* entry);
// A crop side of 0 becomes 1 in the entry.
void FixCrop(TexturePageEntry* entry);
// The corners (left, top) to (right, bottom), relative to (x, y), rotated about (x, y) unless
// |angle| < threshold.
void Place(Corners* q, float x, float y, float left, float top, float right, float bottom, float angle,
           float threshold);
// Six triangle-list vertices (1, 2, 3, 3, 4, 1) at depth z.
void WriteQuad(Vertex24* v, const Corners& q, float u_left, float v_top, float u_right, float v_bottom,
               const uint32_t colours[4], float z);
// Allocates and writes one quad at the drawing depth; false when the batcher has no room.
bool Emit(GPUTexture* texture, const Corners& q, float u_left, float v_top, float u_right, float v_bottom,
          const uint32_t colours[4]);

}  // namespace render::quads
