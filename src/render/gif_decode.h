// GIF decoding through giflib into 8-bit RGBA texels: the first image of a file.
//
// Thread: any thread (no shared state); the runner calls it on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the first image of a GIF file held in memory into a new block of width x height
// texels, 4 bytes R, G, B, A, rows top to bottom, where width and height are the logical
// screen's. The block is a memory-manager allocation that the caller frees with QX_FREE.
//
// The first image is placed at its own offset on the screen and clipped to it; texels it does
// not cover are transparent black (0, 0, 0, 0). Each covered texel takes the colour map entry of
// its index (the global map, else the image's own) with alpha 255, or alpha 0 for the transparent
// index of the last graphics-control block before the image whose transparency bit is set. An
// index past the end of the map gives opaque black. Without any colour map every texel is
// transparent black.
//
// On success writes width and height. When giflib cannot read the file (reads never pass the
// end of the data), or the file has no image, or the screen is empty or its texels would take
// more than 2^31 - 1 bytes, prints "ReadGIF :: a GIF error occured\n" on the debug console and
// returns null with the outs untouched.
uint8_t* ReadGIF(const void* data, size_t length, int32_t* width, int32_t* height);
