// The particles folder's process-wide state back to its start-up value: what a test fixture calls
// before and after each test, after the folders above it and before the sprites and the renderer.
//
// Thread: main thread.
#pragma once

namespace particles {

// Frees every system, type and shape texture, forgets the effect systems and the depth changes,
// and removes the room services that the world and the host install.
void reset_state();

}  // namespace particles
