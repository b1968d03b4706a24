// Crash reports: signal handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that print the
// crash lines on standard output, write a text report with a backtrace into
// "<directory>/<uuid>.dmp" and end the process with exit code 1. (This system has no minidumps;
// the report is text.)
//
// Standard output gets, in order: "\n", "Exception detected during headless!\n",
// "VNL stack frame is!\n", the script call stack (from the installed writer), "CreateMiniDump
// called...\n", "minidump - <uuid>\n", then "Minidump created.\n" and "Minidump filepath is
// <path>.\n" (or "CreateFile <path> failed. Error: <errno> \n"), and last
// "Exception happened code=<signal, 8 hex digits> address=<fault address>\n".
// The report file holds the signal, the fault address, the script call stack and the backtrace;
// a full report also the process's memory map.
//
// The handlers run on an alternate stack of the installing thread (so a stack overflow of that
// thread is reported too) and use only async-signal-safe calls. Only the first crashing thread reports; others wait for the exit.
//
// Thread: install and the setters on the main thread; the handlers on whichever thread faults.
// Lifetime: handlers stay installed until the process ends.
// Failure: install returns false when the system refuses a handler or the alternate stack.
#pragma once

#include <string>

namespace platform {

// Writes the script call stack to a file descriptor, using only async-signal-safe calls.
using CrashStackWriter = void (*)(int fd);

bool install_crash_handlers();
// The report's folder ("" writes no file). Created with its missing parent folders. Earlier texts are kept alive,
// since a handler may be reading one.
void set_crash_report_directory(const std::string& directory);
// A full report also lists the memory map.
void set_crash_report_full(bool full);
void set_crash_stack_writer(CrashStackWriter writer);

// The report's file path for a folder and an id, built as the handler builds it: "<dir>/<id>.dmp",
// without a second separator when the folder already ends with "/" or "\".
std::string crash_report_path(const std::string& directory, const std::string& id);

}  // namespace platform
