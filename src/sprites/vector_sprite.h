// Vector sprites: frames of pre-tessellated shapes. Every frame places shape objects with a matrix,
// a colour transform and a clipping depth; every shape is a set of sub-shapes whose fills and
// lines are triangle meshes with optional anti-aliasing fringes. Coordinates are in twips
// (1/20 pixel): bounds are scaled to pixels when read, vertices stay in twips and the drawing
// matrix holds the scale.
//
// The block is read through a bounded reader and checked before anything uses it: every count
// against the bytes left, every triangle and fringe index against its vertices, every style and
// item index against its array. A block that fails a check is dropped as a whole (the sprite
// keeps no vector data and draws nothing) and one line names the fault on the debug console.
//
// Colours are 0xAABBGGRR. Ownership: a sprite owns its VectorData (sprite.h); the data owns the
// ramp and bitmap textures it made (freed with it). Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sprites/vector_gradient.h"

struct GPUTexture;

// Pixels per twip.
constexpr float kTwipScale = 0.05f;

constexpr int32_t kVectorItemShape = 1;
constexpr int32_t kVectorItemBitmap = 2;

constexpr int32_t kVectorFillSolid = 1;
constexpr int32_t kVectorFillGradient = 2;
constexpr int32_t kVectorFillBitmap = 3;

struct VectorMesh {
    int32_t fill_style = -1;  // index into the sub-shape's fills, -1 none
    int32_t line_style = -1;  // index into the sub-shape's line colours, -1 none
    std::vector<float> fill_vertices;     // x, y pairs
    std::vector<uint16_t> fill_triangles; // three indices a triangle
    std::vector<float> line_vertices;
    std::vector<uint16_t> line_triangles;
    std::vector<uint16_t> fill_aa_edges;  // index pairs
    std::vector<float> fill_aa_offsets;   // x, y per fill vertex
    std::vector<uint16_t> line_aa_edges;
    std::vector<float> line_aa_offsets;
};

struct VectorFillStyle {
    int32_t type = 0;             // 0: empty (an unknown type)
    uint32_t colour = 0;          // solid
    VectorGradientFill gradient;  // gradient: kind and ramp
    int32_t entry = -1;           // gradient: texture-page entry index of the sprite, -1 none
    int32_t ramp_texture = -1;    // gradient: the generated ramp texture, -1 none
    int32_t bitmap_kind = 0;      // bitmap: 0 and 2 repeat, 1 and 3 clamp
    int32_t bitmap_id = 0;        // bitmap: the item id it names
    int32_t bitmap_item = -1;     // bitmap: the first earlier item with that id, -1 none
    float matrix[16];             // u = a x + c y + tx, v = b x + d y + ty
};

struct VectorSubShape {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lines;
    std::vector<VectorMesh> meshes;
};

struct VectorItem {
    int32_t type = 0;
    int32_t id = 0;
    std::vector<VectorSubShape> sub_shapes;  // shape
    int32_t texture = -1;                    // bitmap: its own texture, -1 none
    int32_t entry = -1;                      // bitmap: texture-page entry index, -1 none
    int32_t width = 0, height = 0;           // bitmap
};

struct VectorObject {
    int32_t kind = 0;        // 0 draws nothing
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clip_depth = 0;  // above 0: a mask for the objects up to that depth
    int32_t multiply[4] = {256, 256, 256, 256};  // applied to blue, green, red, alpha
    int32_t add[4] = {0, 0, 0, 0};
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in pixels
    float matrix[16];
};

struct VectorFrame {
    float bounds[4] = {0, 0, 0, 0};
    std::vector<VectorObject> objects;
};

struct VectorData {
    int32_t version = 4;
    std::vector<VectorItem> items;
    std::vector<VectorFrame> frames;
    float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom in pixels
    int32_t mask_width = 0, mask_height = 0;
    std::vector<std::vector<uint8_t>> masks;  // mask width x height bytes, 1 solid (when decoded)
    int32_t mask_count = 0;

    ~VectorData();  // frees the textures the data made
};

// Reads a vector block of `size` bytes. `decode_masks`: the run-length masks are expanded.
// Null when the block fails a check: the fault goes to `fault` when given, else one console line
// names it.
std::unique_ptr<VectorData> VectorData_Read(const uint8_t* block, size_t size, bool decode_masks,
                                            const char** fault = nullptr);
