// The data layer's process-wide state, all of it back to its start-up value at once: what a test
// fixture calls before and after each test, after the fixtures of the folders above it have put
// their own state back and before the runtime's reset (runtime::reset_state).
//
// Thread: main thread.
#pragma once

namespace data {

// Frees every data structure (ds precision and checks back to their start values) and every
// buffer of the buffer table, and clears the game header record and the path grants; the save area, the
// bundle and the working directory name no game and no folder again.
void reset_state();

}  // namespace data
