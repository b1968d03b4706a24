// The video builtins of video_builtins.h.
#include "audio/video_builtins.h"

#include <cstdint>

#include "audio/video_player.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "render/script_arrays.h"
#include "render/surfaces.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/ref_string.h"

namespace {

// The surface, buffer and frame size video_draw made; -1 when none.
struct DrawState {
    int32_t surface = -1;
    int32_t buffer = -1;
    // Size the current surface and buffer were made for; Fvideo_draw compares it with the player's
    // frame size to decide whether both must be rebuilt.
    int32_t width = -1;
    int32_t height = -1;
};
DrawState g_draw;

void set_real(RValue& r, double value) { r = RValue_MakeReal(value); }

// Builds the three-element array Fvideo_draw returns: status, surface id, and a last element that
// is -1 on every path.
void answer(RValue& r, double status, double surface)
{
    const double values[3] = {status, surface, -1};
    render::set_real_array(r, values, 3);
}

// Looks the id up first, so one that no longer resolves is not deleted again. The id stays in
// g_draw, so callers must overwrite it straight afterwards, as all three do.
void drop_buffer()
{
    if (g_draw.buffer >= 0 && BufferManager_GetBuffer(g_draw.buffer) != nullptr) BufferManager_DeleteBuffer(g_draw.buffer);
}

}  // namespace

namespace audio {

// Only forgets the ids and frees nothing; the next draw with status 0 then finds surface -1 and
// starts from the 1 x 1 pair.
void reset_video_draw_state() { g_draw = DrawState{}; }

void Fvideo_open(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The script gets 0 however the open turns out.
    set_real(r, 0);
    VideoPlayer_Open(Arg_AsString(args, 0));
}

void Fvideo_close(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(r, 0);
    VideoPlayer_Close();
}

void Fvideo_draw(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    const double status = Video_GetDrawStatus();
    // Any non-zero status ends drawing: both resources are released and the script gets that
    // status with surface -1.
    if (status != 0) {
        if (g_draw.surface >= 0 && Surface_Exists(g_draw.surface)) Surface_Free(g_draw.surface, true);
        drop_buffer();
        g_draw = DrawState{};
        answer(r, status, -1);
        return;
    }
    // Also taken when the surface was freed elsewhere. Recording 1 x 1 makes the size test below
    // rebuild the pair as soon as a different frame size is known.
    if (g_draw.surface < 0 || !Surface_Exists(g_draw.surface)) {
        g_draw.width = g_draw.height = 1;
        g_draw.surface = Surface_Create(1, 1, -1);
        DebugConsole_Printf("Surface Created!!! %d", g_draw.surface);
        drop_buffer();
        g_draw.buffer = BufferManager_CreateBuffer(4, buffer_fixed, 1);
        DebugConsole_Printf("CreateBuffer!!! %d", g_draw.buffer);
    }
    const int32_t width = int32_t(Video_GetFrameWidth());
    const int32_t height = int32_t(Video_GetFrameHeight());
    // A zero dimension keeps the current pair. Going from 1 x 1 to 640 x 360 rebuilds both, with a
    // buffer of 640 * 360 * 4 = 921600 bytes.
    if (width != 0 && height != 0 && (width != g_draw.width || height != g_draw.height)) {
        g_draw.width = width;
        g_draw.height = height;
        if (Surface_Exists(g_draw.surface)) {
            DebugConsole_Printf("Surface Free");
            Surface_Free(g_draw.surface, true);
        }
        if (g_draw.buffer >= 0 && BufferManager_GetBuffer(g_draw.buffer) != nullptr) DebugConsole_Printf("Buffer delete");
        drop_buffer();
        // The depth setting outlives this call, so it is saved, switched off for this one surface
        // and put back for surfaces created later.
        const bool depth = Surface_GetDepthBuffers();
        Surface_SetDepthBuffers(false);
        g_draw.surface = Surface_Create(width, height, -1);
        Surface_SetDepthBuffers(depth);
        g_draw.buffer = BufferManager_CreateBuffer(width * height * 4, buffer_fixed, 1);
        IBuffer* made = BufferManager_GetBuffer(g_draw.buffer);
        DebugConsole_Printf("Surface Created!!! %d; W: %d H: %d\n", g_draw.surface, width, height);
        DebugConsole_Printf("CreateBuffer!!! %d; size: %d\n", g_draw.buffer, made != nullptr ? made->size : 0);
    }
    IBuffer* buffer = BufferManager_GetBuffer(g_draw.buffer);
    // The copy never exceeds the buffer: a buffer smaller than the frame size (the 1 x 1 one made
    // before the first frame) takes no frame.
    const bool sized = buffer != nullptr && int64_t(buffer->size) >= int64_t(g_draw.width) * g_draw.height * 4;
    // The size test comes first because it also rules out a null buffer. On failure the surface
    // and buffer are kept, so the next call can try again.
    if (!sized || !Video_CopyFrame(buffer->data, g_draw.width, g_draw.height)) {
        answer(r, -1, -1);
        return;
    }
    // Must follow the copy, since the surface takes its pixels from the buffer, starting at offset
    // 0.
    buffer->SetSurface(g_draw.surface, 0);
    answer(r, status, g_draw.surface);
}

void Fvideo_set_volume(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(r, 0);
    // Rounds the volume to float precision before widening it again, so 0.1 arrives as roughly
    // 0.1000000015.
    Video_SetVolume(double(float(Arg_AsReal(args, 0))));
}
void Fvideo_pause(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(r, 0);
    Video_Pause();
}
void Fvideo_resume(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(r, 0);
    Video_Resume();
}
void Fvideo_enable_loop(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(r, 0);
    // The argument is passed on as a real, not reduced to true or false here.
    Video_SetLoop(Arg_AsReal(args, 0));
}
void Fvideo_seek_to(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(r, 0);
    Video_SeekTo(Arg_AsReal(args, 0));
}
// This and the getters below read the player directly and do not depend on g_draw, so they need no
// earlier video_draw.
void Fvideo_get_duration(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { set_real(r, Video_GetDuration()); }
void Fvideo_get_position(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { set_real(r, Video_GetPosition()); }
void Fvideo_get_status(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { set_real(r, Video_GetStatus()); }
void Fvideo_get_format(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { set_real(r, Video_GetFormat()); }
void Fvideo_is_looping(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { set_real(r, Video_IsLooping()); }
void Fvideo_get_volume(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { set_real(r, Video_GetVolume()); }

}  // namespace audio
