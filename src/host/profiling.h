// The profiler's place in the runner: started before the main loop with the "-profiledump" file
// and interval, its sections in room drawing, and its dump at the end of the run.
//
// Thread: main thread.
#pragma once

namespace host {

// Initialises the profiler unless the game was built for debugging: with "-profiledump", dump
// mode with the file (a bare file name lands in the save area); the game file heads the dump.
// Also gives room drawing its "DrawRoom" and "DrawTheRoom" sections.
void start_profiler();

}  // namespace host
