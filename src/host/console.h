// The runner's consoles: the debug console (runner messages) and the output console (game
// messages and error texts). Until the console subsystem with its log files lands, both write
// to standard output.
//
// Thread: any thread may log; each line is written whole.
#pragma once

// printf-style text to the debug console, cut at 1023 bytes.
void DebugConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style text to the output console, cut at 1023 bytes.
void OutputConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
