/*
 * Closes the engine first, then clears the start observer, video draw state and debug sync group.
 */
#include "audio/audio_state.h"

#include "audio/audio_engine.h"
#include "audio/audio_voices.h"
#include "audio/video_builtins.h"
#include "audio/ogg_stream.h"

void audio::reset_state()
{
    shutdown_engine();
    set_sound_start_observer(nullptr);
    reset_video_draw_state();
    COggAudio::SetDebugSyncGroup(-1);
}
