// The runner's process-wide globals: the order in which they are set up before the game starts
// and torn down after it ends, and the initial state that other components rely on.
//
// The globals themselves belong to their components; this file only fixes the order. C++ gives
// no order for static initialisers across files, so the globals that need set-up are made by one
// ordered table (runtime_globals.cpp) that the entry point runs first, and freed by the same
// table in reverse order at the end. Each component also makes its globals on first use, so code
// that runs without the table (tests, tools) still finds them.
//
// Thread: main thread only, before any other thread exists (set-up) and after all have been
// stopped (tear-down).
#pragma once

#include <cstdint>

// Sets up every global of the table in order. A second call does nothing until the tear-down.
void Runtime_InitGlobals();
// Tears the globals down in the reverse order: every collector object is freed first (the
// worker thread must have been stopped), then the table's entries. Afterwards the globals are as
// before Runtime_InitGlobals.
void Runtime_FreeGlobals();

namespace runtime {
// The names of the table's entries in set-up order (for tests and diagnostics).
int32_t runtime_global_count();
const char* runtime_global_name(int32_t index);
}  // namespace runtime
