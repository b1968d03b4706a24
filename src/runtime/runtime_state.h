// The runtime's process-wide state, all of it back to its start-up value at once: what a test
// fixture calls before and after each test (after the fixtures of the folders above it have put
// their own state back), so that no test sees what an earlier one left.
//
// Thread: main thread, while no other thread runs code of the runtime (the collector's worker is
// stopped first).
#pragma once

namespace runtime {

// Stops the collector's worker; frees the code, script and builtin tables, every collector object
// and the registry itself (the next object starts a fresh one, slot 0 first); empties the
// variable tables; clears the error state and every hook and service the upper layers install;
// and sets the options, switches, consoles, exit code and random seed back to their defaults.
void reset_state();

}  // namespace runtime
