// Crash handling of the runner: turned on by "-minidump", "-fullminidump" or "-headless", it
// installs the crash report of platform/crash.h. The report goes into the "-minidumpdir" folder,
// else into the save-area folder once the host knows it (set_crash_save_directory); before
// either is known only the standard-output lines are written. The report quotes the running
// compiled routines as debug_get_callstack lists them ("name:line", innermost first), then
// "Failing function is" and the code entry that runs them (the outermost routine).
//
// Thread: main thread, at start-up.
#pragma once

#include <string>

namespace host {

// The save-area folder, used for reports when "-minidumpdir" was not given.
void set_crash_save_directory(const std::string& directory);

// Writes the call stack lines of a crash report to `fd` (async-signal-safe: write only).
void write_crash_call_stack(int fd);

}  // namespace host

// Installs the handlers when the command line asked for crash handling; true when they are in
// place (false when not asked for or refused by the system).
bool Host_InstallCrashHandling();
