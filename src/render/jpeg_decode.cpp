// JPEG decoding through libjpeg's decompressor with a memory source (see jpeg_decode.h).
//
// libjpeg's standard error exit ends the process; here it jumps back to decode() instead, which
// destroys the decompressor and frees the texel block. Nothing between the setjmp and a libjpeg
// call owns a C++ object with a destructor. The memory source hands libjpeg the whole file at
// once, so a request for more data means the file is cut short: it is raised as a libjpeg error
// there and then, rather than fed with an endless run of end markers.
#include "render/jpeg_decode.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdint>

#include "runtime/memory_manager.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr standard;  // first, so that cinfo->err points at the whole record
    jmp_buf jump;
    void (*standard_emit)(j_common_ptr, int);
};

struct Decode {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    jpeg_source_mgr source;
    uint8_t* texels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool done = false;
};

void error_exit(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    longjmp(error->jump, 1);
}

// Warnings go to standard error as before, except one: a scan that meets a marker before its
// last row (a cut-off scan, whatever follows it) would be decoded as gray filler, so it ends the
// decode as an error. Other corrupt-data warnings (extraneous bytes before a marker, and so
// on) leave the image whole and still decode.
void emit_message(j_common_ptr cinfo, int level)
{
    if (level == -1 && cinfo->err->msg_code == JWRN_HIT_MARKER) (*cinfo->err->error_exit)(cinfo);
    reinterpret_cast<ErrorManager*>(cinfo->err)->standard_emit(cinfo, level);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    cinfo->err->msg_code = JERR_INPUT_EOF;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    return FALSE;
}

void skip_input_data(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    const size_t skip = size_t(count) < source->bytes_in_buffer ? size_t(count) : source->bytes_in_buffer;
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

void convert_row(const JSAMPLE* row, int components, uint32_t width, uint8_t* out)
{
    for (uint32_t x = 0; x < width; ++x, out += 4, row += components) {
        switch (components) {
        case 1: out[0] = out[1] = out[2] = row[0]; out[3] = 255; break;
        case 3: out[0] = row[0]; out[1] = row[1]; out[2] = row[2]; out[3] = 255; break;
        default: out[0] = row[0]; out[1] = row[1]; out[2] = row[2]; out[3] = row[3]; break;
        }
    }
}

// The largest texture side the device allows: a larger image could never become a texture.
constexpr uint64_t kLargestSide = 16384;
// A Huffman-coded scan spends at least one bit on every 8 x 8 block of a component (its DC
// code), so `length` bytes can hold at most length x 8 x 64 pixels.
constexpr uint64_t kMostPixelsPerByte = 8 * 64;

// Whether the header's size can be real before anything is allocated for it: no side above the
// largest texture side, the texels within 2^31 - 1 bytes, and, for Huffman coding, no more pixels
// than the file's bytes can code. (Arithmetic coding can code a flat image in almost nothing:
// only the side limit holds it.)
bool plausible_size(const jpeg_decompress_struct* cinfo, size_t length)
{
    const uint64_t width = cinfo->image_width, height = cinfo->image_height;
    if (width > kLargestSide || height > kLargestSide) return false;
    if (width * height * 4 > INT32_MAX) return false;
    return cinfo->arith_code || width * height <= uint64_t(length) * kMostPixelsPerByte;
}

// Runs the whole decode into d->texels. False on a header that cannot be read or an unusable
// image; a libjpeg error jumps to the caller's setjmp.
bool run(Decode* d, size_t length)
{
    jpeg_decompress_struct* cinfo = &d->cinfo;
    int header;
    do {
        header = jpeg_read_header(cinfo, FALSE);
    } while (header == JPEG_HEADER_TABLES_ONLY);
    if (header != JPEG_HEADER_OK) return false;
    if (!plausible_size(cinfo, length)) return false;

    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
    if (components != 1 && components != 3 && components != 4) return false;
    const uint32_t width = cinfo->output_width;
    const size_t pitch = size_t(width) * 4;
    d->texels = static_cast<uint8_t*>(QX_ALLOC(pitch * cinfo->output_height, false));
    if (!d->texels) return false;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 width * JDIMENSION(components), 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return false;
        convert_row(row[0], components, width, d->texels + size_t(y) * pitch);
    }
    jpeg_finish_decompress(cinfo);
    d->width = int32_t(width);
    d->height = int32_t(cinfo->output_height);
    return true;
}

}  // namespace

uint8_t* JPEG_DecodeToRGBA(const void* data, size_t length, int32_t* width, int32_t* height)
{
    if (!data || length == 0) return nullptr;
    Decode* d = new Decode();  // zero-filled: the decompressor record starts clean
    d->cinfo.err = jpeg_std_error(&d->error.standard);
    d->error.standard.error_exit = error_exit;
    d->error.standard_emit = d->error.standard.emit_message;
    d->error.standard.emit_message = emit_message;
    if (setjmp(d->error.jump) == 0) {
        jpeg_create_decompress(&d->cinfo);
        d->source.next_input_byte = static_cast<const JOCTET*>(data);
        d->source.bytes_in_buffer = length;
        d->source.init_source = init_source;
        d->source.fill_input_buffer = fill_input_buffer;
        d->source.skip_input_data = skip_input_data;
        d->source.resync_to_restart = jpeg_resync_to_restart;
        d->source.term_source = term_source;
        d->cinfo.src = &d->source;
        d->done = run(d, length);
    }
    jpeg_destroy_decompress(&d->cinfo);
    uint8_t* result = nullptr;
    if (d->done) {
        *width = d->width;
        *height = d->height;
        result = d->texels;
    } else {
        QX_FREE(d->texels);
    }
    delete d;
    return result;
}
