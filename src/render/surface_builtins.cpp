// The surface and texture builtins over the surfaces and the texture table.
#include "render/surface_builtins.h"

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/gpu_state.h"
#include "render/gpu_texture.h"
#include "render/png_decode.h"
#include "render/render_hooks.h"
#include "render/script_arrays.h"
#include "render/surfaces.h"
#include "render/texture_table.h"
#include "render/texture_value.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace render {

namespace {

// Largest width or height that surface_resize accepts. The limit is inclusive, so 8192 passes and
// 8193 raises the error. surface_create does not use it.
constexpr int32_t kMaxSurfaceSide = 8192;
constexpr uint32_t kWhite = 0xFFFFFF;
// Shared by require_surface and copy_surface, so a missing surface reads the same to the script
// whichever path finds it.
const char kNoSurface[] = "Trying to use non-existing surface.";

float num(const RValue* a, int i) { return Arg_AsFloat(a, i); }
// The signed argument is converted modulo 2^32, so the bit pattern is kept: -1 becomes 0xFFFFFFFF.
uint32_t col(const RValue* a, int i) { return static_cast<uint32_t>(Arg_AsInt32(a, i)); }
// Counts, ids and flags all leave these builtins as reals, so integer results are widened to
// double here; every int32_t and uint32_t value fits exactly.
void put_real(RValue& r, double value) { r = RValue_MakeReal(value); }

// True when the surface exists; otherwise raises the missing-surface error.
bool require_surface(int32_t id)
{
    if (Surface_Exists(id)) return true;
    VM_ThrowError("%s", kNoSurface);
    // Reached if the error call returns. Callers must stop on false, since the draw and save calls
    // that follow assume an existing surface.
    return false;
}

// The pixel 0xAABBGGRR at (x, y) of the surface's texture; 0 when the read gives nothing.
uint32_t read_surface_pixel(int32_t id, int32_t x, int32_t y)
{
    GPUTexture* texture = Texture_GetGPUTexture(Surface_GetTexture(id));
    if (texture == nullptr) return 0;
    // Vertices still in the batch may belong on this surface (it may be the target now).
    VertexBuilder_Flush();
    uint8_t* pixel = Texture_ReadPixels(texture, x, y, 1, 1);
    if (pixel == nullptr) return 0;
    // Each byte is widened to uint32_t before its shift; as a plain int, a fourth byte of 128 or
    // more shifted by 24 would run into the sign bit. Example: bytes 0x10, 0x20, 0x30, 0xFF give
    // 0xFF302010.
    const uint32_t value = uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16 |
                           uint32_t(pixel[3]) << 24;
    // The buffer handed back by the read belongs to this function and is released once its four
    // bytes have been combined.
    QX_FREE(pixel);
    return value;
}

// Both copies draw the source rectangle into the destination with depth test and blending off,
// so the destination's pixels are replaced.
void copy_surface(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t left, int32_t top, int32_t width,
                  int32_t height)
{
    // Both ids are checked before any state changes, so a missing surface leaves the render target
    // and the GPU state untouched.
    if (!Surface_Exists(destination) || !Surface_Exists(source)) {
        VM_ThrowError("%s", kNoSurface);
        return;
    }
    // A refused target returns before the push, so there is nothing to undo. From here on, every
    // path must reach both the pop and the target reset below.
    if (!Surface_SetTarget(0, destination)) return;
    // The push and pop bracket the two state changes, so the caller's depth test and blend
    // settings come back after the copy.
    GPUState_Push();
    GPUState_SetRenderState(RS_ZTESTENABLE, 0);
    GPUState_SetRenderState(RS_BLENDENABLE, 0);
    Graphics_DrawTextureToSurface(destination, x, y, Surface_GetTexture(source), left, top, width, height);
    GPUState_Pop();
    Surface_ResetTarget();
}

// Shared body of the two tiled builtins: the surface is repeated over an area starting at 0, 0
// with the size of the room. Arguments 0 to 2 are read here, while scale, colour and alpha come
// from the caller because only the _ext form takes them from the script.
void draw_tiled(const RValue* a, float xscale, float yscale, uint32_t colour, double alpha)
{
    int32_t room_width = 0, room_height = 0;
    const SurfaceViewHooks& hooks = Surface_GetViewHooks();
    // Without a room size there is no area to fill, so the call ends quietly. This comes before
    // the surface check, so in that case a missing surface raises no error either.
    if (hooks.room_size == nullptr || !hooks.room_size(&room_width, &room_height)) return;
    const int32_t id = Arg_AsInt32(a, 0);
    if (!require_surface(id)) return;
    Surface_DrawTiled(id, num(a, 1), num(a, 2), xscale, yscale, true, true, 0.0f, 0.0f, float(room_width),
                      float(room_height), colour, alpha);
}

}  // namespace

// Declares a builtin under its script name with F in front, so QX_SURFACE(surface_free) defines
// Fsurface_free. The result goes to r and the arguments are in a. The argument count is left
// unnamed, so bodies cannot test it and rely on a holding every index they read.
#define QX_SURFACE(name) \
    void F##name([[maybe_unused]] RValue& r, CInstance*, CInstance*, int32_t, [[maybe_unused]] RValue* a)

// ---- management --------------------------------------------------------------------------------

QX_SURFACE(surface_create)
{
    const int32_t width = Arg_AsInt32(a, 0), height = Arg_AsInt32(a, 1);
    if (width < 1 || height < 1) {
        VM_ThrowError("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    const int32_t id = Surface_Create(width, height, -1);
    // Only a real id is logged, but a negative id from a failed creation is still returned to the
    // script below.
    if (id >= 0) render::log_debugger_event(4, "Create %ix%i surface (id %i)", width, height, id);
    put_real(r, id);
}

QX_SURFACE(surface_create_ext)
{
    // The result is stored before the error is raised, so r holds -1 whether or not the error call
    // returns.
    put_real(r, -1);
    VM_ThrowError("surface_create_ext() not supported");
}

QX_SURFACE(surface_resize)
{
    const int32_t id = Arg_AsInt32(a, 0), width = Arg_AsInt32(a, 1), height = Arg_AsInt32(a, 2);
    if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
        VM_ThrowError("Invalid surface dimensions");
        return;
    }
    // The application surface is not resized here: the size is passed to the view hook as a
    // request, and 1 is returned without waiting for the change. This test comes before the
    // existence check, so the request does not depend on the surface existing at that moment.
    if (id == Surface_GetApplicationSurface()) {
        const SurfaceViewHooks& hooks = Surface_GetViewHooks();
        if (hooks.request_application_surface_size != nullptr) hooks.request_application_surface_size(width, height);
        put_real(r, 1);
        return;
    }
    if (!Surface_Exists(id)) {
        VM_ThrowError("Surface does not exist");
        return;
    }
    // On failure r is left as the caller set it, and nothing is logged.
    if (!Surface_Resize(id, width, height)) return;
    render::log_debugger_event(4, "Resize surface to %ix%i (id %i)", width, height, id);
    put_real(r, 1);
}

QX_SURFACE(surface_free)
{
    const int32_t id = Arg_AsInt32(a, 0);
    // Negative ids are ignored without an error, so freeing the -1 of a failed creation does
    // nothing.
    if (id < 0) return;
    // A surface still on the target stack must stay alive, because a later reset could return to
    // it as the render target.
    if (Surface_IsOnTargetStack(id)) {
        VM_ThrowError("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
                      "surface stack.");
        return;
    }
    // Existence is taken before and after the call, so the log line appears only if this call
    // really removed the surface, not for an unknown id.
    const bool existed = Surface_Exists(id);
    Surface_Free(id, false);
    if (existed && !Surface_Exists(id)) render::log_debugger_event(4, "Free surface (id %i)", id);
}

QX_SURFACE(surface_exists) { put_real(r, Surface_Exists(Arg_AsInt32(a, 0)) ? 1 : 0); }
QX_SURFACE(surface_get_width) { put_real(r, Surface_GetWidth(Arg_AsInt32(a, 0))); }
QX_SURFACE(surface_get_height) { put_real(r, Surface_GetHeight(Arg_AsInt32(a, 0))); }
QX_SURFACE(surface_get_texture)
{
    // The table id goes through make_texture_id_value rather than put_real, unlike surface ids;
    // the texture builtins below read their argument through arg_texture_value.
    r = make_texture_id_value(Surface_GetTexture(Arg_AsInt32(a, 0)));
}
QX_SURFACE(surface_get_target) { put_real(r, Surface_GetTarget()); }
QX_SURFACE(surface_set_target) { put_real(r, Surface_SetTarget(0, Arg_AsInt32(a, 0)) ? 1 : 0); }
QX_SURFACE(surface_get_target_ext) { put_real(r, Surface_GetTargetExt(Arg_AsInt32(a, 0))); }
QX_SURFACE(surface_set_target_ext)
{
    const int32_t slot = Arg_AsInt32(a, 0);
    put_real(r, Surface_SetTarget(slot, Arg_AsInt32(a, 1)) ? 1 : 0);
}
QX_SURFACE(surface_reset_target) { put_real(r, Surface_ResetTarget() ? 1 : 0); }
// The script flag means disable while the stored setting means enable, so it is inverted here and
// again in the getter: passing true stores false and reads back as 1.
QX_SURFACE(surface_depth_disable) { Surface_SetDepthBuffers(!Arg_AsBool(a, 0)); }
QX_SURFACE(surface_get_depth_disable) { put_real(r, Surface_GetDepthBuffers() ? 0 : 1); }

// ---- drawing -----------------------------------------------------------------------------------

QX_SURFACE(draw_surface)
{
    const int32_t id = Arg_AsInt32(a, 0);
    if (require_surface(id)) Surface_DrawSimple(id, num(a, 1), num(a, 2));
}
QX_SURFACE(draw_surface_ext)
{
    const int32_t id = Arg_AsInt32(a, 0);
    if (!require_surface(id)) return;
    Surface_DrawTransformed(id, num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), col(a, 6), Arg_AsReal(a, 7));
}
QX_SURFACE(draw_surface_stretched)
{
    const int32_t id = Arg_AsInt32(a, 0);
    if (!require_surface(id)) return;
    // White and the current draw alpha take the place of the colour and alpha that the _ext form
    // reads from arguments 5 and 6.
    Surface_DrawStretched(id, num(a, 1), num(a, 2), num(a, 3), num(a, 4), kWhite, Draw_GetAlpha());
}
QX_SURFACE(draw_surface_stretched_ext)
{
    const int32_t id = Arg_AsInt32(a, 0);
    if (!require_surface(id)) return;
    Surface_DrawStretched(id, num(a, 1), num(a, 2), num(a, 3), num(a, 4), col(a, 5), Arg_AsReal(a, 6));
}
QX_SURFACE(draw_surface_part)
{
    // Surface_DrawPart raises the missing-surface error itself.
    Surface_DrawPart(Arg_AsInt32(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), num(a, 6), 1.0f, 1.0f,
                     kWhite, Draw_GetAlpha());
}
QX_SURFACE(draw_surface_part_ext)
{
    Surface_DrawPart(Arg_AsInt32(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), num(a, 6), num(a, 7),
                     num(a, 8), col(a, 9), Arg_AsReal(a, 10));
}
QX_SURFACE(draw_surface_general)
{
    const int32_t id = Arg_AsInt32(a, 0);
    if (!require_surface(id)) return;
    // Arguments 10 to 13 are four separate colours, while argument 14 is one alpha for the whole
    // draw.
    Surface_DrawGeneral(id, num(a, 1), num(a, 2), num(a, 3), num(a, 4), num(a, 5), num(a, 6), num(a, 7), num(a, 8),
                        num(a, 9), col(a, 10), col(a, 11), col(a, 12), col(a, 13), Arg_AsReal(a, 14));
}
QX_SURFACE(draw_surface_tiled) { draw_tiled(a, 1.0f, 1.0f, kWhite, Draw_GetAlpha()); }
QX_SURFACE(draw_surface_tiled_ext)
{
    draw_tiled(a, num(a, 3), num(a, 4), col(a, 5), Arg_AsReal(a, 6));
}

// ---- reading, saving, copying ------------------------------------------------------------------

QX_SURFACE(surface_save)
{
    const int32_t id = Arg_AsInt32(a, 0);
    const char* name = Arg_AsString(a, 1);
    if (require_surface(id)) Surface_Save(id, name);
}
QX_SURFACE(surface_save_part)
{
    const int32_t id = Arg_AsInt32(a, 0);
    const char* name = Arg_AsString(a, 1);
    if (!require_surface(id)) return;
    Surface_SavePart(id, name, Arg_AsInt32(a, 2), Arg_AsInt32(a, 3), Arg_AsInt32(a, 4), Arg_AsInt32(a, 5));
}
QX_SURFACE(surface_getpixel_ext)
{
    const int32_t id = Arg_AsInt32(a, 0), x = Arg_AsInt32(a, 1), y = Arg_AsInt32(a, 2);
    // Returns all four channels. A failed read also gives 0, so the script cannot tell it from a
    // pixel whose bytes are all zero. For a missing surface r is not written.
    if (require_surface(id)) put_real(r, read_surface_pixel(id, x, y));
}
QX_SURFACE(surface_getpixel)
{
    const int32_t id = Arg_AsInt32(a, 0), x = Arg_AsInt32(a, 1), y = Arg_AsInt32(a, 2);
    // The mask drops the alpha byte: 0xFF302010 becomes 0x302010, which the script sees as
    // 3153936.
    if (require_surface(id)) put_real(r, read_surface_pixel(id, x, y) & 0xFFFFFFu);
}
QX_SURFACE(surface_copy)
{
    const int32_t destination = Arg_AsInt32(a, 0), x = Arg_AsInt32(a, 1), y = Arg_AsInt32(a, 2);
    const int32_t source = Arg_AsInt32(a, 3);
    // A full copy is a part copy whose rectangle starts at 0, 0 and spans the source's own size.
    copy_surface(destination, x, y, source, 0, 0, Surface_GetWidth(source), Surface_GetHeight(source));
}
QX_SURFACE(surface_copy_part)
{
    const int32_t destination = Arg_AsInt32(a, 0), x = Arg_AsInt32(a, 1), y = Arg_AsInt32(a, 2);
    const int32_t source = Arg_AsInt32(a, 3);
    // Arguments 4 to 7 are left, top, width and height within the source; they are passed on
    // without clipping here.
    copy_surface(destination, x, y, source, Arg_AsInt32(a, 4), Arg_AsInt32(a, 5), Arg_AsInt32(a, 6),
                 Arg_AsInt32(a, 7));
}

// ---- textures ----------------------------------------------------------------------------------

QX_SURFACE(texture_get_width)
{
    const TextureValue texture = arg_texture_value(a, 0);
    // A value that carries an entry reports 1.0 and its id is not consulted; otherwise the size
    // comes from the texture table.
    put_real(r, texture.entry != nullptr ? 1.0 : double(Texture_GetTexelWidth(texture.id)));
}
QX_SURFACE(texture_get_height)
{
    const TextureValue texture = arg_texture_value(a, 0);
    put_real(r, texture.entry != nullptr ? 1.0 : double(Texture_GetTexelHeight(texture.id)));
}
QX_SURFACE(texture_get_uvs)
{
    double uvs[8];
    // Unlike the size builtins, this passes the whole value on, so texture_uvs deals with both
    // forms and must fill all eight numbers.
    texture_uvs(arg_texture_value(a, 0), uvs);
    set_real_array(r, uvs, 8);
}
QX_SURFACE(texture_preload)
{
    const TextureValue texture = arg_texture_value(a, 0);
    // Preloading works on table ids, so a value that carries an entry is skipped without an error.
    if (texture.entry == nullptr) Texture_Preload(texture.id);
}
QX_SURFACE(texture_set_priority)
{
    const TextureValue texture = arg_texture_value(a, 0);
    const int32_t priority = Arg_AsInt32(a, 1);
    if (texture.entry == nullptr) Texture_SetPriority(texture.id, priority);
}
QX_SURFACE(texture_global_scale)
{
    // The setter does the checking and reports a refused scale by returning false, which becomes
    // the script error here.
    if (!set_texture_global_scale(Arg_AsInt32(a, 0))) {
        VM_ThrowError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    }
}

#undef QX_SURFACE

}  // namespace render
