// The renderer's process-wide state, all of it back to its start-up value at once: what a test
// fixture calls before and after each test, after the fixtures of the folders above it have put
// their own state back and before the runtime's reset (runtime::reset_state).
//
// Thread: main thread.
#pragma once

namespace render {

// Pops the state stack and clears the surface targets; frees every surface, texture, texture
// group, embedded image and texture-page record; shuts the device down (when one is up) with the
// state cache and the state manager back to their defaults; sets the display requests, the draw
// state, the lights, the view area, cull rectangles, viewport and render size back to their
// defaults, the matrices to the identity, the script matrix stack to its one identity entry; and
// every hook the upper layers install back to none.
void reset_state();

}  // namespace render
