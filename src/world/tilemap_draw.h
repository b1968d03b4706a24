// Tilemap and tile drawing: the tilemap elements of layers, draw_tilemap and draw_tile. A tileset
// is a background whose image is a grid of cells with a border around each; a tilemap cell's word
// names a tile (bits 0-18) and its mirror (bit 28), flip (bit 29) and rotation (bit 30). When the
// tileset's image sits untrimmed on its page (or is a plain texture), the visible cells go to the
// batcher as textured triangles of format 24, in allocations of at most
// VertexBuilder_GetMaxVertices() / 6 quads; on a trimmed page every cell of the map is drawn as a
// rotated and scaled part of the image.
//
// Tile indices are checked against the tileset: a cell whose index is not below the tileset's tile
// count draws nothing (the frame table has no entry for it).
//
// Tilesets come from world/room_draw_services.h. Ownership: nothing is kept. Thread: main
// thread only. Failure: a missing tileset or texture draws nothing.
#pragma once

#include <cstdint>

#include "render/transforms.h"
#include "world/room_draw_services.h"

struct GPUTexture;
struct Layer;
struct TilemapElement;

namespace world {

// The texture side of a tileset.
struct TilesetTexture {
    GPUTexture* texture = nullptr;   // null: nothing can be drawn
    float pageScaleX = 1.0f, pageScaleY = 1.0f;
    bool fast = false;               // the cells can be sent as quads
    float tileU = 0, tileV = 0;      // size of a tile in texture coordinates
    float firstU = 0, firstV = 0;    // texture coordinates of the first cell's corner
    float strideU = 0, strideV = 0;  // from one cell to the next
};
TilesetTexture Tileset_GetTextureInfo(const TilesetInfo& tileset);

}  // namespace world

// With a layer the origin is (element x + layer x, element y + layer y) and the depth is the
// current drawing depth; without one the origin is (x, y) and the depth `depth`.
void Tilemap_Draw(const CullRect& rect, Layer* layer, TilemapElement* element, float x, float y, float depth);
// One tile (frame taken modulo the frames per tile) at (x, y) in the current colour and alpha.
void Tile_Draw(const CullRect& rect, int32_t tileset, uint32_t tileData, int32_t frame, float x, float y,
               float depth);
