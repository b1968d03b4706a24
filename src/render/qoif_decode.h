// Decoder of the runner's own image codec: "fioq" blocks and their bzip2-wrapped "2zoq" form.
//
// "fioq": magic, u16 width, u16 height (both non-zero), u32 reserved (not read), then the op
// stream from offset 12. "2zoq": magic, u16 width, u16 height, then from offset 8 one bzip2
// stream whose bytes are a complete "fioq" block of the same width and height (at most
// width x height x 4 + 16 bytes). The encoder is tools/datafile/texture_encode.h.
//
// The decoder checks the stream against the block: it never reads past the block's end nor
// writes past width x height texels. A stream that ends before every texel is emitted, an
// op cut short by the end of the block, an inner "fioq" whose size differs from the outer
// "2zoq" header, or a damaged bzip2 stream all fail. Runs that pass the last texel are cut
// there, as a well-formed stream stops as soon as the image is full.
//
// Memory follows the data, not the header: a "fioq" whose op bytes cannot cover the image is
// refused before its texels are allocated, and a "2zoq" stream is decompressed into a block that
// grows only as the stream fills it.
//
// Thread: any thread (no shared state); the runner calls it on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes a "fioq" or "2zoq" block into width x height texels of 4 bytes R, G, B, A, rows top to
// bottom. The block is a memory-manager allocation that the caller frees with Qoif_FreePixels.
// On success writes the image's width and height; on failure returns null, leaves the outs
// untouched, and frees everything it allocated.
uint8_t* Qoif_Decode(const void* block, size_t length, int32_t* width, int32_t* height);

// Copies the u16 width and height of a "fioq" or "2zoq" header (offsets 4 and 6) without
// decoding. False, with the outs untouched, for a block shorter than 8 bytes or of another magic.
bool Qoif_ReadSize(const void* block, size_t length, int32_t* width, int32_t* height);

// Frees a texel block from Qoif_Decode; null does nothing.
void Qoif_FreePixels(uint8_t* texels);
