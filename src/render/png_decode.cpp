// PNG decoding through libpng's low-level read interface (see png_decode.h).
//
// The low-level interface is kept on purpose: libpng's simplified interface would apply gamma
// conversion and change texel values. libpng reports errors by longjmp to the setjmp in
// read_png(); nothing between the two owns a C++ object with a destructor, and every allocation
// is recorded in the state before a libpng call can jump, so the failure path frees it.
#include "render/png_decode.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/image_downscale.h"
#include "runtime/console.h"
#include "runtime/memory_manager.h"

namespace {

// Deflate cannot expand data by more than 1032 to 1 (258 bytes from a 2-bit code).
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kMaxTexelBytes = INT32_MAX;

PngDecodeState* g_slot = nullptr;
int32_t g_texture_global_scale = 1;

void destroy_png_structures(PngDecodeState* s)
{
    if (s->read) png_destroy_read_struct(&s->read, &s->info, &s->end_info);
    s->read = nullptr;
    s->info = nullptr;
    s->end_info = nullptr;
}

void free_texels(PngDecodeState* s)
{
    QX_FREE(s->rows);
    QX_FREE(s->texels);
    s->rows = nullptr;
    s->texels = nullptr;
}

// Samples a texel has as stored, by colour type.
int stored_channels(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // grey, palette
    }
}

// Could the image fit in the block, and its texels in memory? Checked from the header, before
// the texel block is allocated.
bool size_fits_data(const PngDecodeState* s, int bit_depth, int colour_type)
{
    const uint64_t w = uint32_t(s->width), h = uint32_t(s->height);
    if (w == 0 || h == 0 || w * h * 4 > kMaxTexelBytes) return false;
    const uint64_t stored_row = (w * uint64_t(bit_depth) * uint64_t(stored_channels(colour_type)) + 7) / 8 + 1;
    return stored_row * h <= uint64_t(s->data_size) * kMaxDeflateRatio;
}

// libpng's allocations: none can need more than the file's bytes inflate to (a chunk length
// past that, say, is a damaged file), so larger requests fail and the decode stops.
png_voidp png_bounded_alloc(png_structp read, png_alloc_size_t size)
{
    const auto* s = static_cast<const PngDecodeState*>(png_get_mem_ptr(read));
    const uint64_t limit = std::max<uint64_t>(uint64_t(1) << 20, uint64_t(s->data_size) * kMaxDeflateRatio);
    return size > limit ? nullptr : std::malloc(size);
}

void png_bounded_free(png_structp, png_voidp block) { std::free(block); }

// Steps 2 to 7 of a decode: libpng set-up, header and transforms, then (with `texels`) the image.
// The signature was checked by the caller. Jumps back here on a libpng error.
bool read_png(PngDecodeState* s, bool texels)
{
    s->read = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, s, &png_bounded_alloc,
                                       &png_bounded_free);
    if (!s->read) return false;
    s->info = png_create_info_struct(s->read);
    s->end_info = png_create_info_struct(s->read);
    if (!s->info || !s->end_info) return false;
    if (setjmp(png_jmpbuf(s->read))) return false;

    s->read_position = 8;
    png_set_read_fn(s->read, s, &PNG_ReadFromMemory);
    png_set_sig_bytes(s->read, 8);
    png_read_info(s->read, s->info);

    const int bit_depth = png_get_bit_depth(s->read, s->info);
    const int colour_type = png_get_color_type(s->read, s->info);
    bool transparency = false;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        transparency = png_get_tRNS(s->read, s->info, &alpha, &count, &colour) && count > 0;
    }

    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->read);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_RGB ||
        (colour_type == PNG_COLOR_TYPE_PALETTE && !transparency))
        png_set_filler(s->read, 0xFF, PNG_FILLER_AFTER);
    // Textures take 4 bytes a texel: 16-bit channels are scaled (rounded) to 8 bits, grey of
    // fewer than 8 bits is widened.
    if (bit_depth == 16) png_set_scale_16(s->read);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(s->read);

    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(s->read, s->info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    if (width > INT32_MAX || height > INT32_MAX) return false;
    s->width = int32_t(width);
    s->height = int32_t(height);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(s->read);
        if (transparency) png_set_tRNS_to_alpha(s->read);
    }
    png_set_interlace_handling(s->read);
    png_read_update_info(s->read, s->info);
    if (!size_fits_data(s, bit_depth, colour_type)) return false;

    // Every transform above must have led to 8-bit RGBA.
    const size_t row_bytes = png_get_rowbytes(s->read, s->info);
    if (png_get_channels(s->read, s->info) != 4 || png_get_bit_depth(s->read, s->info) != 8 ||
        row_bytes != size_t(s->width) * 4)
        return false;
    if (!texels) return true;

    if (!s->texels) s->texels = static_cast<uint8_t*>(QX_ALLOC(row_bytes * size_t(s->height), false));
    s->rows = static_cast<uint8_t**>(QX_ALLOC(sizeof(uint8_t*) * size_t(s->height), false));
    if (!s->texels || !s->rows) return false;
    for (int32_t i = 0; i < s->height; ++i) s->rows[i] = s->texels + size_t(i) * row_bytes;
    png_read_image(s->read, s->rows);
    return true;
}

bool decode(PngDecodeState* s, bool texels)
{
    bool ok = false;
    if (!s->data || s->data_size < 8 || png_sig_cmp(s->data, 0, 8) != 0) {
        DebugConsole_Printf("Not a PNG\n");
    } else {
        ok = read_png(s, texels);
    }
    destroy_png_structures(s);
    if (!ok) {
        s->failed = 1;
        free_texels(s);
        DebugConsole_Printf("ReadPNG :: a PNG error occured\n");
    }
    return ok;
}

void delete_slot()
{
    if (!g_slot) return;
    destroy_png_structures(g_slot);
    free_texels(g_slot);
    delete g_slot;
    g_slot = nullptr;
}

}  // namespace

void PNG_ReadFromMemory(png_struct_def* read, uint8_t* destination, size_t length)
{
    auto* s = static_cast<PngDecodeState*>(png_get_io_ptr(read));
    if (length > s->data_size - s->read_position) png_error(read, "read past the end of the data");
    std::memcpy(destination, s->data + s->read_position, length);
    s->read_position += length;
}

bool ReadPNG(PngDecodeState* state) { return decode(state, true); }

bool PNG_ReadInfo(const void* block, size_t length, int32_t* width, int32_t* height)
{
    *width = -1;
    *height = -1;
    PngDecodeState s;
    if (length > UINT32_MAX) return false;
    s.data = static_cast<const uint8_t*>(block);
    s.data_size = uint32_t(length);
    if (!decode(&s, false)) return false;
    *width = s.width;
    *height = s.height;
    return true;
}

uint8_t* PNG_DecodeToRGBA(const void* block, size_t length, int32_t* width, int32_t* height, bool allow_scaling)
{
    int32_t scale = allow_scaling ? g_texture_global_scale : 1;
    delete_slot();
    *width = -1;
    *height = -1;
    if (length > UINT32_MAX) return nullptr;
    g_slot = new PngDecodeState;
    g_slot->data = static_cast<const uint8_t*>(block);
    g_slot->data_size = uint32_t(length);
    if (!ReadPNG(g_slot)) {
        delete_slot();
        return nullptr;
    }
    while (scale > 1 && g_slot->width >= 2 && g_slot->height >= 2) {
        const int32_t w = g_slot->width / 2, h = g_slot->height / 2;
        Image_DownscaleBox(w, h, g_slot->texels, g_slot->width, g_slot->height, g_slot->texels);
        g_slot->width = w;
        g_slot->height = h;
        scale /= 2;
    }
    *width = g_slot->width;
    *height = g_slot->height;
    return g_slot->texels;
}

void PNG_FreeDecoded() { delete_slot(); }

namespace render {

int32_t texture_global_scale() { return g_texture_global_scale; }

bool set_texture_global_scale(int32_t scale)
{
    if (scale <= 0 || (scale & (scale - 1)) != 0) return false;
    g_texture_global_scale = scale;
    return true;
}

uint8_t* png_take_decoded()
{
    if (!g_slot) return nullptr;
    uint8_t* texels = g_slot->texels;
    g_slot->texels = nullptr;
    delete_slot();
    return texels;
}

}  // namespace render
