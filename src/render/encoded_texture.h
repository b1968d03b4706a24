// Encoded texture data: the four encodings of a texture page or built-in image, the check of a
// raw page's header against its block, and `render::DecodedImage`, the texels of one decoded
// block on their way to a GPU texture.
//
// An `EncodedTexture` block starts with four bytes that name its encoding:
//   "RAW "       raw texels: u32 width, u32 height, u32 texel format (1 = 16-bit B5G6R5,
//                anything else = 32-bit RGBA), then the texels from offset 16;
//   89 'P' 'N' 'G'  a PNG file (png_decode.h);
//   "fioq"       the runner's own image codec (qoif_decode.h);
//   "2zoq"       the same image inside one bzip2 stream (qoif_decode.h).
// Any other first word is no texture.
//
// Thread: main thread only (the PNG path shares one decode slot, see png_decode.h).
#pragma once

#include <cstddef>
#include <cstdint>

// A block of encoded texture bytes and its length. The view does not own the block.
struct EncodedTexture {
    const void* data = nullptr;
    size_t length = 0;
};

namespace render {

// The first word of each encoding, read as a little-endian u32.
constexpr uint32_t kMagicRaw = 0x20574152;        // "RAW "
constexpr uint32_t kMagicPng = 0x474E5089;        // 0x89 "PNG"
constexpr uint32_t kMagicQoif = 0x716F6966;       // "fioq"
constexpr uint32_t kMagicQoifBzip2 = 0x716F7A32;  // "2zoq"

// GPU texture format types that decoded texels carry (the GPUTexture format type).
constexpr int32_t kFormatTypeRGBA8 = 6;   // 4 bytes a texel: R, G, B, A
constexpr int32_t kFormatTypeB5G6R5 = 11; // 2 bytes a texel: little-endian word, blue in bits 0-4

enum class TextureEncoding { None, Raw, Png, Qoif, QoifBzip2 };

// The encoding named by the block's first four bytes; None for a block shorter than four bytes,
// a null block or any other first word.
TextureEncoding texture_encoding(const void* block, size_t length);

// The header of a "RAW " block, checked against the block's length.
struct RawTextureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t texel_format = 0;   // as stored: 1 = 16-bit, anything else 32-bit
    int32_t format_type = 0;     // kFormatTypeB5G6R5 or kFormatTypeRGBA8
    int32_t bytes_per_texel = 0; // 2 or 4
    const uint8_t* texels = nullptr; // inside the block, at offset 16
    size_t texel_bytes = 0;      // width x height x bytes_per_texel
};

// Reads the header of a "RAW " block. False, with `out` untouched, when the block is not "RAW ",
// is shorter than 16 bytes, has a width or height of 0 or above 2^31 - 1, or holds fewer texel
// bytes than its header claims. Bytes after the texels are allowed and ignored.
bool read_raw_header(const void* block, size_t length, RawTextureHeader* out);

// The texels of one decoded `EncodedTexture`, ready for upload: width x height texels, rows top
// to bottom with no padding (row pitch = width x bytes_per_texel), in the layout of
// `format_type`: kFormatTypeRGBA8 is the bytes R, G, B, A (R8G8B8A8_UNORM; PNG and both qoif
// forms always give this), kFormatTypeB5G6R5 only comes from 16-bit raw pages.
//
// Ownership: move-only; the record releases what it holds when destroyed or on release():
//   raw pages      texels point into the source block, which the caller keeps alive while
//                  the record is used (nothing is copied);
//   PNG, "fioq", "2zoq"  texels are a memory-manager block owned by the record (a PNG's is
//                  taken out of the PNG decode slot, which is left empty).
// An empty record (texels null, sizes 0) is what a failed decode gives.
class DecodedImage {
public:
    DecodedImage() = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    DecodedImage(DecodedImage&& other) noexcept;
    DecodedImage& operator=(DecodedImage&& other) noexcept;
    ~DecodedImage() { release(); }

    bool empty() const { return texels_ == nullptr; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t format_type() const { return format_type_; }
    int32_t bytes_per_texel() const { return format_type_ == kFormatTypeB5G6R5 ? 2 : 4; }
    size_t row_pitch() const { return size_t(width_) * size_t(bytes_per_texel()); }
    const uint8_t* texels() const { return texels_; }

    // Gives back what the record holds and leaves it empty. Safe to call twice.
    void release();

private:
    enum class Holder { None, Borrowed, Owned };
    friend DecodedImage decode_encoded_texture(const void*, size_t, bool);

    const uint8_t* texels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t format_type_ = 0;
    Holder holder_ = Holder::None;
};

// Decodes a block of any encoding. `allow_scaling` lets a PNG be halved by the texture global
// scale (png_decode.h); the other encodings are never scaled. An unknown encoding or a block that
// fails to decode gives an empty record (the PNG path prints its messages on the debug console,
// the others fail silently). Raw pages are not copied.
DecodedImage decode_encoded_texture(const void* block, size_t length, bool allow_scaling);

}  // namespace render
