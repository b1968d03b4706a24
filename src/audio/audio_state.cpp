#include "audio/audio_state.h"

#include "audio/audio_engine.h"

void audio::reset_state() { shutdown_engine(); }
