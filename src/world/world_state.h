// The world's process-wide state, all of it back to its start-up value at once: what a test
// fixture calls before and after each test, after the fixtures of the folders above it have put
// their own state back and before the resets of the folders below (data::reset_state,
// runtime::reset_state).
//
// Thread: main thread.
#pragma once

namespace world {

// Frees the rooms, cameras, paths, instances, the object table and the instance lists, in that
// order; clears the spatial index, the game-flow bookkeeping, the room-draw and view state and
// the pending room change; and sets every service the upper layers install back to none.
// Instances are collector objects: freeing them frees every collector object (what the
// runtime's reset would free later anyway), so that instances leave their objects' lists
// before the object table goes; the data structures, which hold collector values, are freed
// before.
void reset_state();

}  // namespace world
