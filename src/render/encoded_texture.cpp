// Encoding of a texture block, raw header checks and the decoded-image record
// (see encoded_texture.h).
#include "render/encoded_texture.h"

#include <utility>

#include "render/png_decode.h"
#include "render/qoif_decode.h"
#include "runtime/memory_manager.h"

namespace render {

namespace {

// Names the encoding of a texture block from its first word and turns the block into a
// DecodedImage. Decoding first picks the encoding; raw blocks then have their header checked and
// are borrowed in place, while the PNG and qoif decoders hand over a block that the record owns.
// The record's holder state decides whether release() frees memory, so it changes together with
// the texel pointer.
uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

TextureEncoding texture_encoding(const void* block, size_t length)
{
    if (!block || length < 4) return TextureEncoding::None;
    switch (read_u32(static_cast<const uint8_t*>(block))) {
    case kMagicRaw: return TextureEncoding::Raw;
    case kMagicPng: return TextureEncoding::Png;
    case kMagicQoif: return TextureEncoding::Qoif;
    case kMagicQoifBzip2: return TextureEncoding::QoifBzip2;
    default: return TextureEncoding::None;
    }
}

bool read_raw_header(const void* block, size_t length, RawTextureHeader* out)
{
    // The 16-byte check has to come before the reads below, which reach up to offset 15.
    if (texture_encoding(block, length) != TextureEncoding::Raw || length < 16) return false;
    const auto* p = static_cast<const uint8_t*>(block);
    RawTextureHeader h;
    h.width = read_u32(p + 4);
    h.height = read_u32(p + 8);
    h.texel_format = read_u32(p + 12);
    if (h.width == 0 || h.height == 0 || h.width > INT32_MAX || h.height > INT32_MAX) return false;
    h.format_type = h.texel_format == 1 ? kFormatTypeB5G6R5 : kFormatTypeRGBA8;
    h.bytes_per_texel = h.texel_format == 1 ? 2 : 4;
    // Sides below 2^31 and at most 4 bytes a texel: the product fits in 64 bits.
    const uint64_t bytes = uint64_t(h.width) * h.height * uint64_t(h.bytes_per_texel);
    // The length is at least 16 here, so the subtraction cannot wrap. A 4 x 2 page of 16-bit
    // texels needs 16 bytes: a block of 32 passes, one of 31 does not.
    if (bytes > length - 16) return false;
    h.texels = p + 16;
    h.texel_bytes = size_t(bytes);
    *out = h;
    return true;
}

// The member defaults make this an empty record first, so the release() inside the assignment has
// nothing to free.
DecodedImage::DecodedImage(DecodedImage&& other) noexcept { *this = std::move(other); }

DecodedImage& DecodedImage::operator=(DecodedImage&& other) noexcept
{
    if (this != &other) {
        // Frees the old texels before the pointer is replaced. The exchanges then empty the
        // source, so one block never has two owners.
        release();
        texels_ = std::exchange(other.texels_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        format_type_ = std::exchange(other.format_type_, 0);
        holder_ = std::exchange(other.holder_, Holder::None);
    }
    return *this;
}

void DecodedImage::release()
{
    // Borrowed texels lie inside the caller's block and must not be freed here.
    if (holder_ == Holder::Owned) QX_FREE(const_cast<uint8_t*>(texels_));
    texels_ = nullptr;
    width_ = height_ = format_type_ = 0;
    holder_ = Holder::None;
}

DecodedImage decode_encoded_texture(const void* block, size_t length, bool allow_scaling)
{
    DecodedImage image;
    int32_t width = 0, height = 0;
    switch (texture_encoding(block, length)) {
    case TextureEncoding::Raw: {
        RawTextureHeader header;
        if (!read_raw_header(block, length, &header)) return image;
        image.texels_ = header.texels;
        image.width_ = int32_t(header.width);
        image.height_ = int32_t(header.height);
        image.format_type_ = header.format_type;
        image.holder_ = DecodedImage::Holder::Borrowed;
        return image;
    }
    case TextureEncoding::Png:
        // A failure returns before the holder is set, so the record is still empty.
        if (!PNG_DecodeToRGBA(block, length, &width, &height, allow_scaling)) return image;
        // Takes the texels out of the shared decode slot, so a later PNG cannot replace them.
        image.texels_ = png_take_decoded();
        break;
    case TextureEncoding::Qoif:
    case TextureEncoding::QoifBzip2:
        image.texels_ = Qoif_Decode(block, length, &width, &height);
        if (!image.texels_) return image;
        break;
    case TextureEncoding::None: return image;
    }
    image.width_ = width;
    image.height_ = height;
    image.format_type_ = kFormatTypeRGBA8;
    image.holder_ = DecodedImage::Holder::Owned;
    return image;
}

}  // namespace render
