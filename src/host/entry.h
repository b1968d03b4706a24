// The runner's entry (what main calls): once per process the main thread is noted; then the
// entry loop runs the whole runner once, and again for each follow-up game named by "-exit":
//   default game file ("data.win" beside the executable), command line (on the first pass
//   only, when the working directory holds the game file, its flattened file names are
//   restored), crash handling, the game file made absolute, the initialisation list, the
//   scheduler resolution, the start-up sequence, the main loop, and the shut-down in order (game
//   end when the run state is 0, end of run, shut-down list, restart decision, run values freed).
// After the loop the scheduler resolution (runtime/scheduler.h) is released and the exit code
// returned.
//
// The main loop runs while "-headless" was not given and the run state is 1: one frame, then the
// window's events (a closed window, SIGINT or SIGTERM end the run). Until the frame loop lands a
// frame is the least one (host/run_state.h).
//
// The compiled game's describer must be installed before Runner_Main
// (runtime::set_compiled_code_describer).
//
// Thread: Runner_Main on the process's main thread; Runner_ProcessMessages from any thread (it
// returns at once on every thread but the main one).
#pragma once

#include <cstdint>

// Runs the runner with the process's arguments; the exit code.
int32_t Runner_Main(int argc, const char* const* argv);
// Drains the window's event queue on the main thread: a quit request sets the run state to 0 and
// the quit flag. Any other thread: returns at once.
void Runner_ProcessMessages();

namespace host {

// True on the thread that entered Runner_Main (or, before that, on no thread).
bool on_main_thread();

// A driver of the main loop in place of the window's run: called before each frame once the game
// has started (also with "-headless"); false ends the run. Null (the default): the main loop runs
// while "-headless" was not given. Installed before Runner_Main by a program that steps the game
// itself (tools/gamedriver).
using MainLoopDriver = bool (*)();
void set_main_loop_driver(MainLoopDriver driver);

}  // namespace host
