// The physics subsystem's process-wide state back to its start-up value: the fixture table, the
// joint ids (joint records go with their worlds, which the rooms own) and the assertion reports.
// Called before world::reset_state, which frees the rooms and with them their worlds.
// Thread: main thread.
#pragma once

namespace physics {
void reset_state();
}  // namespace physics
