// PNG decoding through libpng into 8-bit RGBA texels, with the PNG decode slot and the texture
// global scale that halves texture pages.
//
// Every image becomes 4 bytes a texel in the order R, G, B, A: grey is widened to R = G = B,
// images without alpha get A = 255, a palette's transparency chunk becomes per-entry alpha,
// 16-bit channels are scaled (rounded) to 8 bits and grey of 1, 2 or 4 bits is widened to 8.
// A transparency chunk of a grey or RGB image is not applied (its texels stay opaque).
//
// Checks against the data: the reader never reads past the block (a short block is a libpng
// error); an image whose stored texels could not fit in the block's compressed data, or whose
// decoded texels would take more than 2^31 - 1 bytes, is refused before anything is allocated.
//
// Failures print "Not a PNG\n" (bad signature) and "ReadPNG :: a PNG error occured\n" (every
// failure) on the debug console; libpng's own default handlers print its errors and warnings
// on standard error.
//
// Thread: main thread only. The decode slot is one global; decodes do not nest.
#pragma once

#include <cstddef>
#include <cstdint>

struct png_struct_def;
struct png_info_def;

// The record of one PNG decode.
struct PngDecodeState {
    uint32_t failed = 0;             // 1 once the decode failed
    const uint8_t* data = nullptr;   // the PNG bytes (not owned)
    uint32_t data_size = 0;          // length of the PNG bytes
    int32_t width = 0;               // texels (halved by scaling)
    int32_t height = 0;
    png_struct_def* read = nullptr;  // libpng structures: owned, alive only during ReadPNG
    png_info_def* info = nullptr;
    png_info_def* end_info = nullptr;
    uint8_t* texels = nullptr;       // row bytes x height bytes (memory manager), owned
    uint8_t** rows = nullptr;        // height pointers into texels (memory manager), owned
    size_t read_position = 0;        // next byte for PNG_ReadFromMemory
};

// Decodes `state->data` (size `state->data_size`) into `state->texels` (width x 4 bytes a row,
// rows packed, top to bottom) and sets width and height. False on any failure, with the failed
// flag set and the messages above printed; the state's allocations are then freed.
bool ReadPNG(PngDecodeState* state);

// The size from the PNG header, after the same checks as a decode but without decoding the
// texels. False with -1, -1 on failure. Does not touch the decode slot.
bool PNG_ReadInfo(const void* block, size_t length, int32_t* width, int32_t* height);

// Decodes a PNG into the decode slot and returns its texels, halved in place while the texture
// global scale allows when `allow_scaling` is set (each halving needs both sides at least 2).
// Any decode the slot still holds is released first, so a leftover decode is never handed out
// for another image. The texels stay valid until PNG_FreeDecoded or the next PNG_DecodeToRGBA.
// Null with width = height = -1 on failure (the slot is then empty).
uint8_t* PNG_DecodeToRGBA(const void* block, size_t length, int32_t* width, int32_t* height, bool allow_scaling);

// Empties the decode slot: frees its texels and row array. Nothing when the slot is empty.
void PNG_FreeDecoded();

// The libpng read callback: copies the next `length` bytes of the state's block (the read
// structure's io pointer) and advances. A request past the end is a libpng error.
void PNG_ReadFromMemory(png_struct_def* read, uint8_t* destination, size_t length);

namespace render {

// The texture global scale: a positive power of two, 1 at start. Setting any other value
// returns false and keeps the scale (the caller reports the error).
int32_t texture_global_scale();
bool set_texture_global_scale(int32_t scale);

// Takes the texels of the decode slot (as PNG_DecodeToRGBA returned them) out of it: the caller
// now owns the block and frees it with QX_FREE; the slot is left empty. Null when empty.
uint8_t* png_take_decoded();

}  // namespace render
