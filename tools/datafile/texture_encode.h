// Encoders of texture blocks for the data file: the runner's own image codec ("fioq"), its
// bzip2-wrapped form ("2zoq") and raw texel pages ("RAW "). The runner's decoders are
// src/render/qoif_decode.h and src/render/encoded_texture.h.
//
// Input texels are 4 bytes R, G, B, A, rows top to bottom, packed. Every encoder returns a new
// block; an empty vector means the image cannot be encoded (a side of 0, a side above 65,535 for
// the codec, or a failed compression).
//
// Thread: any thread (no shared state).
#pragma once

#include <cstdint>
#include <vector>

namespace datafile {

// A "fioq" block: header (magic, u16 width, u16 height, u32 reserved written as 0) and the op
// stream. Repeats of the current texel become runs, a texel found in the 64-entry colour index an
// index op, and the rest the smallest difference op that holds the change, else an explicit
// colour op with only the changed channels.
std::vector<uint8_t> encode_qoif(const uint8_t* rgba, int width, int height);

// A "2zoq" block: magic, u16 width, u16 height, then the "fioq" block of the same image as one
// bzip2 stream (block size 900k). The decoder gives the "fioq" block at most width x height x 4
// + 16 bytes: an image whose op stream is longer (possible when texels change all four channels
// by large steps, 5 bytes a texel) cannot be wrapped and gives an empty vector; store it as
// "fioq" instead. Opaque images always fit.
std::vector<uint8_t> encode_qoif_bzip2(const uint8_t* rgba, int width, int height);

// A "RAW " block: magic, u32 width, u32 height, u32 texel format, then the texels as given
// (4 bytes a texel, or 2 bytes of B5G6R5 when `texel_format` is 1).
std::vector<uint8_t> encode_raw_texture(const uint8_t* texels, uint32_t width, uint32_t height,
                                        uint32_t texel_format);

}  // namespace datafile
