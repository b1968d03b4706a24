// The fourteen video builtins over the video player (audio/video_player.h). Without a player every
// one does nothing and answers 0, the volume 1 and video_draw the array [-1, -1, -1].
//
// video_draw keeps a surface and a buffer between calls: made (1 x 1) on the first call while a
// video is open, remade at the frame's size when it changes, freed by the first call after the
// video has closed. The frame travels decoder -> buffer -> surface.
// Thread: main thread.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace audio {

void Fvideo_open(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_close(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_draw(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_set_volume(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_pause(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_resume(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_enable_loop(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_seek_to(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_get_duration(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_get_position(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_get_status(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_get_format(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_is_looping(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fvideo_get_volume(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The draw state back to "nothing made" (the surface and buffer are left to their tables' resets).
void reset_video_draw_state();

}  // namespace audio
