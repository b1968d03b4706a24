// Pixels of textures and surfaces: read-back with clipping, writing pixels in, copying a texture
// into a surface, and PNG files in the save area.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "data/buffer_table.h"
#include "data/save_area.h"
#include "render/batcher.h"
#include "render/bitmap.h"
#include "render/display.h"
#include "render/gpu_texture.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "render/transforms.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace {

// The rectangle is half-open: right and bottom lie one past the last pixel, so left == right
// already means no columns.
struct Clip {
    int32_t left, top, right, bottom;  // inside the texture
    bool empty() const { return left >= right || top >= bottom; }
};

// The sums are made in 64 bits because x + width can pass the int32 range; the minimum with the
// texture size brings them back before the cast. On a texture 32 wide, x = -10 and width = 50 give
// left 0 and right 32. With x = 40 and width = 10, left is 40 and right 32, which empty() reports
// as nothing to do.
Clip ClipToTexture(const GPUTexture& texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    const int64_t right = std::min<int64_t>(int64_t(x) + width, texture.width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, texture.height);
    return Clip{std::max(0, x), std::max(0, y), static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
}

// A zeroed width x height block with the part of the rectangle that lies on the texture read in.
// `allow_outside`: a rectangle entirely off the texture gives the zeroed block (else null).
uint8_t* ReadRect(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, bool allow_outside) {
    if (!texture || width <= 0 || height <= 0) return nullptr;
    // Quads still waiting in the batch have to be drawn first, or the pixels read would lack them.
    VertexBuilder_Flush();
    const Clip c = ClipToTexture(*texture, x, y, width, height);
    if (c.empty() && !allow_outside) return nullptr;
    // Widened before the multiplication, so that large sizes do not overflow int32.
    const size_t pitch = static_cast<size_t>(width) * 4;
    auto* out = static_cast<uint8_t*>(QX_ALLOC(pitch * static_cast<size_t>(height), true));
    if (!out || c.empty()) return out;
    const int32_t cw = c.right - c.left, ch = c.bottom - c.top;
    // This block is packed to the clipped size: its rows are cw * 4 bytes apart, not pitch.
    uint8_t* part = Texture_ReadPixels(texture, c.left, c.top, cw, ch);
    if (!part) {
        QX_FREE(out);
        return nullptr;
    }
    // Columns and rows cut off at a negative x or y stay zero at the start.
    for (int32_t row = 0; row < ch; ++row) {
        // The clipped part is shifted to its place in the requested rectangle. For x = -2, y = -1
        // and a 4 x 3 request on an 8 x 8 texture, the clip is 2 x 2 at (0, 0) and pitch is 16, so
        // the first row lands at 1 * 16 + 2 * 4 = byte 24 and each copy is 8 bytes.
        std::memcpy(out + static_cast<size_t>(c.top - y + row) * pitch + static_cast<size_t>(c.left - x) * 4,
                    part + static_cast<size_t>(row) * cw * 4, static_cast<size_t>(cw) * 4);
    }
    QX_FREE(part);
    return out;
}

// The view set-up of a target area: a view looking down +z at the area's centre, turned by the
// angle, and an orthographic projection of width x -height (y down). Sets the view flag.
void SetMatricesForArea(float x, float y, float width, float height, float angle) {
    // The up vector turns against the given angle: 0 degrees gives up (0, 1, 0), 90 degrees gives
    // (-1, 0, 0).
    const float a = -angle * kDegreesToRadians;
    // With the eye at z = -16000 and clip planes at 1 and 32000, depths from -15999 to 16000 are
    // visible, and z = 0 sits near the middle.
    const float eye[3] = {x + width / 2, y + height / 2, -16000.0f};
    const float at[3] = {x + width / 2, y + height / 2, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildOrtho(projection, width, -height, 1.0f, 32000.0f);
    Matrix_SetAll(nullptr, view, projection);
    Surface_SetViewFlag(1);
}

// ---- PNG writing -------------------------------------------------------------------------------

void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the FILE that WritePng handed to png_set_write_fn.
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    // A short write, as on a full disk, becomes a libpng error; png_error does not return but
    // jumps to the setjmp in WritePng.
    if (std::fwrite(data, 1, length, file) != length) png_error(png, "write failed");
}

// Nothing is flushed while writing; the fclose in write_png_file empties the stdio buffer, and its
// result is checked there.
void FlushNothing(png_structp) {}

// libpng reports errors by longjmp to the setjmp below: nothing between the two owns a C++ object
// with a destructor, and the row table is recorded in `rows` before any call that may jump.
bool WritePng(FILE* file, const uint8_t* pixels, int32_t width, int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        DebugConsole_Printf("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        DebugConsole_Printf("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_bytep* volatile rows = static_cast<png_bytep*>(QX_ALLOC(sizeof(png_bytep) * static_cast<size_t>(height), false));
    // The text is changed between setjmp and a possible longjmp. Without volatile its value after
    // the jump would be indeterminate, and the wrong stage could be printed.
    const char* volatile stage = "[write_png_file] Error during init_io\n";
    bool ok = rows != nullptr;
    // The direct call returns 0 and runs the writing steps; a libpng error comes back here with a
    // non-zero value and takes the else branch.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, file, WriteToFile, FlushNothing);
        stage = "[write_png_file] Error during writing header\n";
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        stage = "[write_png_file] Error during writing bytes";
        for (int32_t i = 0; i < height; ++i) {
            // The row table points into the caller's block, nothing is copied; at width 100, row 2
            // starts at byte 800. The cast only satisfies libpng's parameter type.
            rows[i] = const_cast<png_bytep>(pixels + static_cast<size_t>(i) * static_cast<size_t>(width) * 4);
        }
        png_write_image(png, rows);
        stage = "[write_png_file] Error during end of write";
        png_write_end(png, nullptr);
    } else {
        DebugConsole_Printf("%s", stage);
        ok = false;
    }
    // Success and failure both arrive here, so the row table and the libpng structs are released
    // once on either path.
    QX_FREE(rows);
    png_destroy_write_struct(&png, &info);
    return ok;
}

}  // namespace

uint8_t* Texture_ReadPixelsForward(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    return ReadRect(texture, x, y, width, height, false);
}

uint8_t* Texture_ReadBackBufferRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Having no screen target needs no check here, as ReadRect returns null for a null texture.
    return ReadRect(GPUTexture_GetScreenTarget(), x, y, width, height, false);
}

TBitmap* Surface_GetPixelsAsBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!GR_D3D_Device || width <= 0 || height <= 0) return nullptr;
    VertexBuilder_Flush();
    Surface* surface = Surface_Find(id);
    GPUTexture* texture = surface ? Texture_GetGPUTexture(surface->texture_id) : nullptr;
    if (!texture) return nullptr;
    // This only prints; the read goes on. On a 64 x 64 surface, x = 60 with width 8 reaches 68, so
    // the message appears and the last four columns stay zero.
    if (x < 0 || y < 0 || int64_t(x) + width > texture->width || int64_t(y) + height > texture->height) {
        DebugConsole_Printf("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                            width, height);
    }
    // Outside is allowed here, so even a rectangle wholly off the surface yields a zeroed bitmap
    // instead of null.
    uint8_t* pixels = ReadRect(texture, x, y, width, height, true);
    if (!pixels) return nullptr;
    // Held by a unique_ptr so that a failed Lock below deletes the bitmap; only the success path
    // releases it to the caller.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetType(kBitmapType32);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    uint8_t* row = nullptr;
    int32_t row_bytes = 0;
    uint8_t* base = bitmap->Lock(0, &row, &row_bytes);
    // One copy for the whole image relies on the bitmap's 32-bit rows lying exactly width * 4
    // bytes apart.
    if (base) std::memcpy(base, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    bitmap->Unlock();
    QX_FREE(pixels);
    return base ? bitmap.release() : nullptr;
}

void Texture_WritePixels(const uint8_t* data, GPUTexture* texture, int32_t x, int32_t y, int32_t width,
                         int32_t height) {
    if (!data || !texture || !GR_D3D_Context || width <= 0 || height <= 0) return;
    // Drawing queued before this call must still use the old pixels, so it goes out before they
    // are overwritten.
    VertexBuilder_Flush();
    const Clip c = ClipToTexture(*texture, x, y, width, height);
    if (c.empty()) return;
    GPUTexture_Prepare(texture, false, -1);
    // The resources are looked at only after the prepare call; a texture still without them gets
    // nothing written.
    if (!texture->resources || !texture->resources->texture) return;
    platform::gpu::Texture2D* target = texture->resources->texture.get();
    const uint32_t pitch = static_cast<uint32_t>(width) * 4;
    // Skips the source pixels cut off at a negative x or y. For x = -3, y = -1 and width 10, pitch
    // is 40 and the first byte used is 40 + 12 = 52.
    const uint8_t* first = data + static_cast<size_t>(c.top - y) * pitch + static_cast<size_t>(c.left - x) * 4;
    const bool whole = c.left == x && c.top == y && c.right - c.left == width && c.bottom - c.top == height;
    if (whole) {
        // A box excludes its right, bottom and back edges, as Clip does, so the values carry over
        // unchanged; front 0 and back 1 cover the single depth layer.
        platform::gpu::Box box{uint32_t(c.left), uint32_t(c.top), 0, uint32_t(c.right), uint32_t(c.bottom), 1};
        GR_D3D_Context->update_subresource(target, 0, &box, first, pitch);
        return;
    }
    // A clipped block goes up one row at a time, each from its own source address. The offset is
    // row - c.top because `first` already points at the first visible row.
    for (int32_t row = c.top; row < c.bottom; ++row) {
        platform::gpu::Box box{uint32_t(c.left), uint32_t(row), 0, uint32_t(c.right), uint32_t(row + 1), 1};
        GR_D3D_Context->update_subresource(target, 0, &box, first + static_cast<size_t>(row - c.top) * pitch, pitch);
    }
}

// The copy is a textured quad drawn with a temporary view of the destination. The destination id
// serves only for its size; the drawing goes to whatever target is current.
void Graphics_DrawTextureToSurface(int32_t destination, int32_t x, int32_t y, int32_t source_texture, int32_t left,
                                   int32_t top, int32_t width, int32_t height) {
    GPUTexture* source = Texture_GetGPUTexture(source_texture);
    const int32_t dw = Surface_GetWidth(destination), dh = Surface_GetHeight(destination);
    if (!source || source->width <= 0 || source->height <= 0 || dw <= 0 || dh <= 0) return;
    // Quads queued earlier belong to the caller's matrices and must be drawn before those are
    // replaced.
    VertexBuilder_Flush();
    float saved[3][16];
    for (int32_t i = 0; i < 3; ++i) Matrix_Get(i, saved[i]);
    // The area matches the destination's size, so one unit is one pixel and x and y can be used as
    // they are.
    SetMatricesForArea(0, 0, static_cast<float>(dw), static_cast<float>(dh), 0);
    const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = x0 + width, y1 = y0 + height;
    // Texture coordinates are fractions of the source size: with a source 256 wide, left 64 and
    // width 128 give 0.25 to 0.75. The corners run top left, top right, bottom right, bottom left.
    Texture_EmitQuad(source, x0, y0, x1, y0, x1, y1, x0, y1, left / sw, top / sh, (left + width) / sw,
                     (top + height) / sh, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The quad has to leave the batch while the temporary matrices are set; after the restore it
    // would be placed by the caller's view.
    VertexBuilder_Flush();
    Matrix_Set(MATRIX_VIEW, saved[MATRIX_VIEW]);
    Matrix_Set(MATRIX_PROJECTION, saved[MATRIX_PROJECTION]);
    Matrix_Set(MATRIX_WORLD, saved[MATRIX_WORLD]);
    const GraphicsViewport viewport = Graphics_GetViewport();
    Graphics_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return false;
    char path[data::kFilePathCapacity];
    File_ResolveSavePath(path, name);
    // An empty path is how a refused name shows itself.
    if (path[0] == '\0') return false;
    // Opening with "wb" creates a file but not its folders, so they have to exist first.
    if (!File_EnsureParentDirectory(path)) return false;
    FILE* file = File_OpenUtf8(path, "wb");
    if (!file) return false;
    const bool written = WritePng(file, pixels, width, height);
    // Closed whether or not the writing worked. Buffered data may reach the disk only now, so a
    // failed close also counts as a failed save.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool Surface_SavePart(int32_t id, const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
    Surface* surface = Surface_Find(id);
    if (!surface) {
        VM_ThrowError("Trying to use non-existing surface.");
        return false;
    }
    uint8_t* pixels = ReadRect(Texture_GetGPUTexture(surface->texture_id), x, y, width, height, true);
    // No texture, or a width or height of zero or less, ends here without creating a file.
    if (!pixels) return false;
    const bool written = write_png_file(name, pixels, width, height);
    QX_FREE(pixels);
    return written;
}

bool Surface_Save(int32_t id, const char* name) {
    // For a missing surface the size arguments may be -1, but Surface_SavePart raises its error
    // before it looks at them.
    return Surface_SavePart(id, name, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

namespace render {

void install_buffer_surface_services() {
    data::BufferGraphicsServices& services = data::buffer_graphics_services();
    services.surface_size = [](int32_t id, int32_t* width, int32_t* height) {
        // Without a surface the two outputs are left untouched, so the caller must test the result
        // first.
        if (!Surface_Exists(id)) return false;
        *width = Surface_GetWidth(id);
        *height = Surface_GetHeight(id);
        return true;
    };
    // The block starts at the surface's top left corner and passes to the caller, who frees it
    // with QX_FREE.
    services.read_surface = [](int32_t id, int32_t width, int32_t height) -> uint8_t* {
        GPUTexture* texture = Texture_GetGPUTexture(Surface_GetTexture(id));
        return texture != nullptr ? Texture_ReadPixelsForward(texture, 0, 0, width, height) : nullptr;
    };
    services.write_surface = [](int32_t id, const uint8_t* pixels, int32_t width, int32_t height) {
        if (GPUTexture* texture = Texture_GetGPUTexture(Surface_GetTexture(id)))
            Texture_WritePixels(pixels, texture, 0, 0, width, height);
    };
}

}  // namespace render
