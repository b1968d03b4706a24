// The sequences' process-wide state back to its start-up value: what a test fixture calls before
// and after each test, with the resets of the other folders it uses (world first, runtime last).
//
// Thread: main thread.
#pragma once

namespace sequences {

// Empties the sequence, instance and curve tables, the track table, the evaluation path, the step
// queues and the timelines.
void reset_state();

}  // namespace sequences
