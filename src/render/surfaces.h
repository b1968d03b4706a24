// Surfaces: render-target textures that game code draws into and then draws, copies, reads or
// saves. Surfaces are kept by int32 id in a chained hash map; the application surface (the one the
// room is drawn into) is an ordinary surface whose id is remembered. Also the surface target stack
// behind surface_set_target / surface_reset_target, reading pixels back from GPU textures, writing
// pixels into them, copying a texture into a surface, and writing PNG files into the save area.
//
// Ids: new surfaces take ids from a counter that only moves forward (skipping ids still in use);
// an id is not reused until the game ends (Surface_DeleteAll).
// Target stack: at most 17 entries. Each slot-0 surface_set_target pushes an entry (viewport,
// view area or camera view, view flag and the 4 targets) and, when the target changes, one
// render-target level; surface_reset_target pops them again. A failed set leaves both stacks as
// they were.
//
// Ownership: the map owns its records; a surface's texture is a texture-table entry (see
// texture_table.h) freed with the surface. Pixel blocks returned here are the caller's (QX_FREE);
// bitmaps are the caller's (delete).
// Thread: main thread only.
// Failure: misuse raises the script errors quoted below (VM_ThrowError) and, while errors are
// suppressed, returns the failure value; a render target that cannot be made makes creation
// return -1 and resizing false, leaving no record.
#pragma once

#include <cstdint>

#include "render/transforms.h"

class TBitmap;
struct GPUTexture;

struct Surface {
    int32_t id = -1;
    int32_t texture_id = -1;  // -1 after its texture was freed
    int32_t width = 0;
    int32_t height = 0;
    Surface* next = nullptr;  // the next record of its bucket
};

// The application surface id while there is none.
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEADu);
constexpr int32_t kSurfaceStackSize = 17;

// The active camera's view saved with a target stack entry (games of header version 2 and up).
struct SurfaceCameraView {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    float view[16] = {};
    float projection[16] = {};
};

// What surfaces need of the cameras and of room drawing, which are not part of this file. Each
// null entry falls back as stated. Used only for games of header version 2 and up.
struct SurfaceViewHooks {
    // Fills the active camera's view; false when no camera is active (the view area is saved).
    bool (*save_camera_view)(SurfaceCameraView* out) = nullptr;
    // Puts a saved camera view back on the active camera and applies it. Null: View_SetArea with
    // the saved area.
    void (*restore_camera_view)(const SurfaceCameraView& view) = nullptr;
    // Room drawing's view set-up for a target of (x, y, width, height, angle). Null: View_SetArea.
    void (*set_target_view)(float x, float y, float width, float height, float angle) = nullptr;
    // True while room drawing draws into the application surface; a reset that empties the stack
    // then runs `restore_room_target` instead of restoring the viewport and view.
    bool (*drawing_into_application_surface)() = nullptr;
    void (*restore_room_target)() = nullptr;
    // The current room's size; false when no room is running (draw_surface_tiled then draws
    // nothing). Null: no room.
    bool (*room_size)(int32_t* width, int32_t* height) = nullptr;
    // surface_resize of the application surface: the size room drawing re-creates it at when it
    // next draws. Null: nothing is recorded.
    void (*request_application_surface_size)(int32_t width, int32_t height) = nullptr;
};
// The hooks as installed (surface builtins read the room and application-surface entries).
const SurfaceViewHooks& Surface_GetViewHooks();
void Surface_SetViewHooks(const SurfaceViewHooks& hooks);

// ---- Records -----------------------------------------------------------------------------------
// id < 0: a new surface with the next free id. id >= 0: re-creates the texture of that surface
// (-1 when it has no record). -1 when the render target cannot be made.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
// Frees the texture and the record; the application surface only with `force`.
void Surface_Free(int32_t id, bool force);
bool Surface_Exists(int32_t id);
// Calls `fn` with every surface record in the map's order (its buckets in index order, each
// chain from its head); `fn` must not create or free surfaces.
void Surface_Visit(void (*fn)(const Surface& surface, void* user), void* user);
Surface* Surface_Find(int32_t id);
// -1 for an id without a surface; the application surface answers with its cached size.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
// The texture id; -1 for an id without a surface.
int32_t Surface_GetTexture(int32_t id);
// False (and "Surface in use via surface_set_target(). It can not be resized until it has been
// removed from the surface stack.") while the surface is a target or saved on the stack; false
// when it has no record or the new render target cannot be made (the record is then removed).
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
// Resets the target once when the surface is a current target, then frees its texture; the
// record (texture id -1) or null.
Surface* Surface_FreeTexture(int32_t id);
// Display reset, device loss, shut-down: every surface's texture, then every record; the
// application surface id becomes kNoApplicationSurface.
void Surface_FreeAll();
// Game end (the texture table's Texture_FreeAll, which frees the textures itself): deletes every
// record without touching textures; ids start from 0 again.
void Surface_DeleteAll();

// The application surface id (kNoApplicationSurface when none) and its cached size.
void Surface_SetApplicationSurface(int32_t id);
int32_t Surface_GetApplicationSurface();
// Whether render-target textures get depth buffers (on by default; surface_depth_disable).
void Surface_SetDepthBuffers(bool on);
bool Surface_GetDepthBuffers();

// ---- Target stack ------------------------------------------------------------------------------
// slot 0..3; false above. Errors: "Trying to set a surface target that does not exist.",
// "Surface stack is full - ensure surface_reset_target() is called for each
// surface_set_target().", and "surface stack is full - ensure surface_reset_target() is called for
// each surface_set_target()." when the render-target levels run out.
bool Surface_SetTarget(int32_t slot, int32_t id);
// Error "Unbalanced surface stack. you are trying to pop a surface that has not been set." on an
// empty stack.
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
// -1 above slot 3.
int32_t Surface_GetTargetExt(int32_t slot);
bool Surface_IsOnTargetStack(int32_t id);
int32_t Surface_GetStackDepth();
// The byte the view set-up sets, saved and restored with each stack entry.
void Surface_SetViewFlag(uint8_t flag);
uint8_t Surface_GetViewFlag();
// Empties both stacks without restoring anything (device release; tests).
void Surface_ClearTargetStack();

// ---- Drawing a surface through its texture (false when the id has no surface) ------------------
bool Surface_DrawSimple(int32_t id, float x, float y);
bool Surface_DrawTransformed(int32_t id, float x, float y, float xscale, float yscale, float degrees, uint32_t colour,
                             double alpha);
bool Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float degrees, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
bool Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, double alpha);
bool Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool horizontal, bool vertical,
                       float left, float top, float width, float height, uint32_t colour, double alpha);
// A missing surface raises "Trying to use non-existing surface.".
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, double alpha);

// ---- Pixels ------------------------------------------------------------------------------------
// A new width x height x 4 RGBA block of the rectangle, rows top first; the parts outside the
// texture are zero. Null when nothing of the rectangle lies on the texture or it cannot be read.
uint8_t* Texture_ReadPixelsForward(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// The same of the screen target.
uint8_t* Texture_ReadBackBufferRect(int32_t x, int32_t y, int32_t width, int32_t height);
// A new 32-bit TBitmap of the rectangle of a surface (null without a device or surface). A
// rectangle leaving the surface prints "Trying to grab data from outside surface bounds: x = %d,
// y = %d, w = %d, h = %d\n" and leaves the outside part zero.
TBitmap* Surface_GetPixelsAsBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// Writes a width x height RGBA block into the texture at (x, y), clipped to the texture.
void Texture_WritePixels(const uint8_t* data, GPUTexture* texture, int32_t x, int32_t y, int32_t width,
                         int32_t height);
// Draws the rectangle (left, top, width, height) of the source texture at (x, y) of the
// destination surface, which the caller has made the target; matrices and viewport are restored.
void Graphics_DrawTextureToSurface(int32_t destination, int32_t x, int32_t y, int32_t source_texture, int32_t left,
                                   int32_t top, int32_t width, int32_t height);
// Writes an 8-bit RGBA PNG of width x height pixels (rows top first) to the name resolved into
// the save area, creating its folders. False when the name is refused, the file cannot be made
// or libpng fails (each stage prints its "[write_png_file] ..." line).
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
// surface_save: the whole surface read back and written with write_png_file (alpha as stored).
// surface_save_part: the rectangle, with what lies outside the surface transparent black, written
// as a width x height file. A missing surface raises "Trying to use non-existing surface.".
bool Surface_Save(int32_t id, const char* name);
bool Surface_SavePart(int32_t id, const char* name, int32_t x, int32_t y, int32_t width, int32_t height);

namespace render {

// Lets the buffers reach the surfaces (buffer_get_surface, buffer_set_surface): a surface's size,
// its pixels read back (rows from the top) and pixels written in. Call at start-up.
void install_buffer_surface_services();

}  // namespace render
