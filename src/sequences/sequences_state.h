// The sequences' process-wide state back to its start-up value: what a test fixture calls before
// and after each test, with the resets of the other folders it uses (world first, runtime last).
//
// Thread: main thread.
#pragma once

namespace sequences {

// Frees every timeline and the table.
void reset_state();

}  // namespace sequences
