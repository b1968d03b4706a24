// The sprites folder's process-wide state back to its start-up value at once: what a test fixture
// calls before and after each test, after the fixtures of the folders above it have put their own
// state back and before the renderer's reset (render::reset_state).
//
// Thread: main thread.
#pragma once

namespace sprites {

// Empties the sprite and background tables (freeing the textures of run-time frames), lifts a
// culling suspension and removes the draw services the world installs.
void reset_state();

}  // namespace sprites
