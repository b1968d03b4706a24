// JPEG decoding through libjpeg into 8-bit RGBA texels.
//
// Thread: any thread (no shared state); the runner calls it on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes a JPEG file held in memory into a new block of width x height texels of 4 bytes, rows
// top to bottom. The block is a memory-manager allocation that the caller frees with QX_FREE.
// One component (grey g) gives g, g, g, 255; three give R, G, B, 255; four (CMYK) are copied
// as they are.
//
// On success writes width and height. Returns null with the outs untouched, before anything is
// allocated for the image, when the header cannot be read, when a side exceeds 16384 (the
// largest texture side), when the texels would take more than 2^31 - 1 bytes, or when a
// Huffman-coded file is too short to code that many pixels (at least one bit per 8 x 8 block).
// Also null when the data ends before the image does (a truncated file is refused at once, never
// read past its end nor waited on), when a scan meets a marker before its last row (a cut-off
// scan with an end marker after it), or on any other libjpeg error: libjpeg prints its message
// on standard error, as it does for warnings, and the decode fails instead of ending the process.
// Other corrupt-data warnings (such as extraneous bytes before a marker) still decode.
uint8_t* JPEG_DecodeToRGBA(const void* data, size_t length, int32_t* width, int32_t* height);
