// The runner's built-in image table: a block holding a count, then {length, offset} per image,
// then the images themselves (EncodedTexture blocks, the first at offset 256). Image 15 is the
// 256 x 128 image of the table built-in font; images 1 to 14 and 16 are the particle shapes;
// image 17 is the 1920 x 1080 splash image.
//
// Ownership: a registered table is borrowed and must stay alive while registered; textures made
// from it point into it (and never free it). The runner's own table is built on first use and
// kept for the life of the program.
// Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct GPUTexture;
struct TextureInfo;

constexpr int32_t kBuiltinImageCount = 18;
constexpr int32_t kBuiltinImageTableFont = 15;
constexpr int32_t kBuiltinImageSplash = 17;

// Registers a table and sums its image lengths (the extent BuiltinImages_Contains tests).
void BuiltinImages_SetTable(const void* table);
// Registers a table that `make` makes on the first request of an image (BuiltinImages_Get,
// Texture_CreateFromBuiltinImage), so that a start-up that shows no built-in image never draws
// them; the table `make` returns is then registered as by BuiltinImages_SetTable.
void BuiltinImages_SetTableMaker(const void* (*make)());
// True when the pointer lies in [table start, table start + sum of the image lengths).
bool BuiltinImages_Contains(const void* pointer);
// Texture_CreateFromEncodedData on that image, scalable; null for a number outside the table or
// without a registered table.
GPUTexture* Texture_CreateFromBuiltinImage(int32_t image);
// The image's block and length; false outside the table.
bool BuiltinImages_Get(int32_t image, const void** block, uint32_t* length);

namespace render {

// The runner's own table (drawn by the runner's code on first call), every image raw texels ready
// to upload: image 0 64 x 64 white, 1 to 14 the particle shapes and 16 a disk (64 x 64, white
// with the shape in the alpha), 15 the table font (256 x 128, white glyphs in the alpha), 17 the
// 1920 x 1080 splash. Null only when memory runs out.
const void* builtin_image_table();

// Where character `ch` (32 to 136) lies in the table font image: {u, v, width, height} in texels.
// Cells are 4 to 18 texels wide (the space 7) and 14 high. Zeros outside 32..136.
struct BuiltinGlyph {
    uint8_t u, v, width, height;
};
BuiltinGlyph builtin_font_glyph(int32_t ch);

}  // namespace render
