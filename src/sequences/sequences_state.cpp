#include "sequences/sequences_state.h"

#include "sequences/timeline.h"

void sequences::reset_state() { TimeLine_FreeAll(); }
