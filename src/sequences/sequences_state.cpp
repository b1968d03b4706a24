#include "sequences/sequences_state.h"

#include "sequences/anim_curve_script.h"
#include "sequences/sequence_objects.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_script.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sequences/timeline.h"

void sequences::reset_state()
{
    // The tables let go of their objects (the collector frees them with the runtime's reset).
    SequenceManager::ClearAll();
    reset_tracks_state();
    reset_objects_state();
    reset_playback_state();
    TimeLine_FreeAll();
    reset_anim_curve_script_state();
    reset_sequence_script_state();
}
