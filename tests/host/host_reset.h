// Every folder's process-wide state back to its start-up value, top first: what the fixtures of
// the host's tests call, since the host uses every folder below it.
#pragma once

#include "audio/audio_state.h"
#include "data/data_state.h"
#include "debug/debug_state.h"
#include "host/host_state.h"
#include "net/net_state.h"
#include "particles/particles_state.h"
#include "physics/physics_state.h"
#include "render/render_state.h"
#include "runtime/runtime_state.h"
#include "sequences/sequences_state.h"
#include "sprites/sprites_state.h"
#include "world/world_state.h"

namespace host_test {

inline void reset_all_state()
{
    host::reset_state();
    debug::reset_state();
    physics::reset_state();
    world::reset_state();
    sequences::reset_state();
    particles::reset_state();
    sprites::reset_state();
    audio::reset_state();
    net::reset_state();
    render::reset_state();
    data::reset_state();
    runtime::reset_state();
}

}  // namespace host_test
