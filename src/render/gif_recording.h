// Animated GIF recording: gif_open starts a recording of a given size, gif_add_surface appends
// a surface's pixels as the next frame (with a delay in hundredths of a second), gif_save and
// gif_save_buffer finish it into a file of the save area or a buffer. Frames use a fixed 3-3-2
// palette or, by default, a palette learned per frame by a NeuQuant quantiser (neurons 0, 1 and
// 2 held for black, white and the frame's first sampled colour). The container, its LZW coding
// and the writer are giflib's; every frame carries a loop-for-ever application extension and a
// graphics control block with its delay.
//
// Failure: gif_open without a size raises "gif_open: must specify dimensions for gif"; unknown
// ids and missing surfaces give -1; a quantised frame below 503 pixels raises "Gif too small"; a
// surface whose pixels cannot be read back adds no frame and gives -1.
// Thread: main thread.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace render {

void Fgif_open(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgif_add_surface(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgif_save(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fgif_save_buffer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The fixed palette's index of a colour.
int32_t Gif_FixedIndex(uint8_t red, uint8_t green, uint8_t blue);
// Learns a 256-colour palette for the RGBA pixels (sampling factor 1 to 30) and maps each pixel
// to it: palette as 256 RGB triples, indices one per pixel.
void Gif_Quantise(const uint8_t* rgba, int32_t count, int32_t sampling, uint8_t palette[768], uint8_t* indices);

// Closes every open recording (tests and shut-down).
void gif_reset();

}  // namespace render
