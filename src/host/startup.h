// The runner's start-up and shut-down, one pass of the entry loop (host/entry.h) at a time:
//   Runner_InitAll     the initialisation list of the subsystems;
//   Runner_StartUp     the logged start-up sequence: error form, version banner, the game data
//                      file read and scanned (the builtin families registered on the way), the
//                      window, graphics, splash, the chunks read ("Do The Work"), the game
//                      prepared (PrepareGame) and started (Run_Start);
//   Runner_EndRun      input recording and profile dump (not built: nothing);
//   Runner_FreeAll     the shut-down list;
//   Runner_PrepareRestart  a follow-up game named by "-exit" makes the entry loop run again.
// Each start-up step first writes its log text on the start-up console, which discards it unless
// "-debugoutput" was given.
//
// Subsystems that are not built yet are skipped at their place in the lists; the window is an SDL
// window (platform/main_window.h) and the audio calls are the least ones (audio/audio_module.h).
//
// Failure: a game file that cannot be found or read ends the process with exit code 1 (inside
// Runner_StartUp). A failed graphics start, load or preparation ends Runner_StartUp early with the
// run state at 0, so the main loop does not run. A script exception (QXVNLException) escaping
// any of these lists goes to VM_HandleUnhandledException, which ends the process.
// Thread: main thread only.
#pragma once

#include <cstdint>
#include <string>

// Installs the fatal-error callback of the memory manager and runs the initialisation list; true
// (a script exception inside ends the process).
bool Runner_InitAll();
void Runner_StartUp();
// "GR_D3D_Init()": graphics start-up on the main window at the header's size and option flags;
// false when it failed.
bool Runner_InitGraphics();
// The game's preparation before its first room: audio, extensions, scripts (their global-init
// scripts run here), timelines, objects, rooms; false (after a message box) when the scripts or
// timelines cannot be prepared.
bool PrepareGame();
void Runner_EndRun();
void Runner_FreeAll();
// With a "-exit" file: the next command line becomes -game "<file>", the runtime-error state is
// cleared (the exit code is kept), "-exit" is forgotten, the save area is reset for the new game
// and the restart flag is set. Nothing without "-exit".
void Runner_PrepareRestart();
// The memory manager's fatal-error callback: raises the text as a runtime error.
void Runner_RaiseFatalText(const char* text);
// Clears the input state (not built: nothing) and starts the memory manager; Host_Shutdown has
// nothing to stop.
void Host_Init();
void Host_Shutdown();

namespace host {

// The restart flag (cleared at the top of each pass of the entry loop) and the command line of
// the follow-up game.
bool restart_requested();
void clear_restart();
const std::string& restart_command_line();
// Parses the follow-up game's command line. The line has no escape for a double quote, so the
// game file is then set to the "-exit" name exactly as it was given, whatever characters it has.
void parse_restart_command_line();
// The main window (null before "Create Window" and after the shut-down).
void* main_window();
// Seconds since 1970, taken just after the game data file was read.
int64_t start_time();
// The debugger link's host services (the debug file's image, restart, the game's end, the window
// pump); the start-up installs them at "Debug Init Remote Interface".
void install_debugger_host_services();

}  // namespace host
