// The host's process-wide state, all of it back to its start-up value at once: what a test
// fixture calls before and after each test, before the resets of the folders below it
// (world::reset_state, ..., runtime::reset_state, top first).
//
// Thread: main thread, while the frame loop does not run.
#pragma once

namespace host {

// Frees the loaded game file, the async queue and the tag tables; sets the run state, the frame
// loop's services and state, the step's services, the input, window and mouse-mapping state and
// the data-file hooks back to their defaults; and clears the command line and its parameter list,
// with the consoles configured from it again (no log files) and the bundle directory forgotten.
void reset_state();

}  // namespace host
