#include "audio/audio_state.h"

#include "audio/audio_engine.h"
#include "audio/audio_voices.h"
#include "audio/video_builtins.h"

void audio::reset_state()
{
    shutdown_engine();
    set_sound_start_observer(nullptr);
    reset_video_draw_state();
}
