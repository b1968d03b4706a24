// The game's options: the "OPTN" chunk of the data file (in both of its layouts), the file
// "options.ini" beside the game, the defaults that are set just before the chunk is read, and
// the record that the rest of the runner reads.
//
// Order of application: the command line first (host/command_line.h), then options.ini when the
// data file is found (Options_ReadIni), then, in the second pass over the data file,
// Options_SetDefaults followed by the chunk (Options_LoadChunk). So the chunk's "@@SleepMargin"
// wins over "-sleepmargin" and options.ini, while "-noerrors" outlasts the defaults.
//
// Switches shared with the command line (debug mode and flags, script trace, the vertex-buffer
// and alternate-sync switches) live in host::command_line(); the sleep margin is
// runtime::sleep_margin_ms. Options for subsystems that read them elsewhere (cursor, window
// colour, draw colour, collision edge rule, array copy-on-write, release-mode checks,
// orientations) are kept here for them.
//
// The record itself (runtime/game_options.h) lives below every layer that reads it.
// Thread: written on the main thread during loading; read from any thread afterwards.
// Failure: a damaged or unknown-version chunk changes nothing and gives false (a damaged one is
// also reported as a bad chunk, which fails the load of the data file); options.ini
// values that are not numbers read as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/game_options.h"

class IniFile;

namespace host {



// Calls "PreGraphicsInitialisation" (void (const char* argument)) of the native library
// `fileName` with `argument`. Only a bare file name (no separator, not "." or "..") of a plain
// file in the bundle directory is accepted; it is loaded by its absolute path, without search
// path or name variants. 0 after the call; -1 (and a line on the debug console) when the name is
// refused, the library cannot be loaded or the function is missing.
int32_t call_pre_graphics_init(const char* fileName, const char* argument);
// The options file's sections as last read (Options_ReadIni keeps a copy): false when no section
// has exactly that name; else *value is the key's value in the first such section, or null.
bool options_ini_lookup(const char* section, const char* key, const char** value);

// Reads an integer with base detection: leading white space and one sign, then "0x" or "0X" for
// hexadecimal, a leading 0 for octal, else decimal; stops at the first other character; wraps
// to 32 bits ("0xFFFFFFFF" and "-1" both give 0xFFFFFFFF). No digits give 0.
uint32_t parse_integer_auto_base(const char* text);

// Sets the sleep margin (runtime::sleep_margin_ms) from "-sleepmargin", options.ini's
// "SleepMargin" or the options chunk's "@@SleepMargin": a negative value becomes 0, since a
// negative margin would make every precise sleep overshoot its deadline.
void set_sleep_margin(int32_t milliseconds);

}  // namespace host

// Applies options.ini: the "DEFAULT" keys in order (the four orientations read first and then
// applied together, "Debug", "Trace"), then Options_ReadWindowsIni. Null does nothing.
void Options_ReadIni(IniFile* ini);
// The pre-graphics calls of every section that has "PreGraphicsInitFile" (in section order, with
// its "PreGraphicsInitArg" or ""), then the "Windows" keys "VertexBufferMethod",
// "AlternateSyncMethod" and "SleepMargin" (each ignored when the command line set it). Null
// does nothing.
void Options_ReadWindowsIni(IniFile* ini);
// Sets the defaults that every chunk starts from (see GameOptions), then re-applies "-noerrors".
void Options_SetDefaults();
// The "OPTN" chunk reader: `body`/`size` are the chunk body inside the loaded file
// (runtime::loaded_game_file(); the constants' texts are file offsets). The whole chunk is checked
// before anything is applied: false, and nothing changed, for a damaged chunk or a current-layout
// chunk whose version is not 2; true otherwise. A damaged chunk is reported through
// runtime::report_bad_chunk, which fails the load.
bool Options_LoadChunk(uint8_t* body, uint32_t size, uint8_t* fileBase);
// vnl_release_mode: keeps whether the thorough argument checks are on (they are at start), and
// switches the data structures' release-mode routines with them.
void Runner_SetReleaseMode(bool checksOn);
