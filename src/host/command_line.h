// The command line: its tokenizer, the parameter list that game code reads, and the option
// switches and texts that the runner's other parts read.
//
// Tokens: separators are the bytes 0x01 to 0x20 (control characters and the space); bytes from
// 0x80 up belong to tokens, so an unquoted UTF-8 path stays one token. A double quote is not
// copied and switches the in-quotes state, in which separators are copied like other bytes: the
// seven characters a"b c"d give the five-character token "ab cd". A token keeps at most 4,095
// bytes (the rest of a longer token is skipped); the parameter list keeps the first 100 tokens
// (later tokens still act as options).
//
// Options are compared exactly (case-sensitive); an option that takes an argument reads the next
// token, which is also kept in the parameter list; at the end of the line the argument is empty
// (a number reads 0). Tokens that match no option are only kept in the parameter list.
//
// "-noerrors" is remembered as a command-line override: the options' defaults turn the error
// dialog on again when the data file is read, so whoever applies those defaults calls
// CommandLine_ApplyOverrides() right after them (the data-file loader does so in its second pass).
//
// Ownership: the options record and the parameter list are process-wide and own their texts.
// Lifetime: a parse resets the switches that the parse clears (see CommandLine_Parse) and empties
// the parameter list; other switches and texts keep values from an earlier parse (a restart).
// Thread: parse on the main thread before the runner starts its workers; read from any thread
// afterwards (nothing changes them then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr size_t kTokenMax = 4095;        // bytes of one token, without its terminator
constexpr size_t kParameterMax = 100;     // tokens kept in the parameter list

struct CommandLineOptions {
    // The game data file: set from "data.win" beside the executable before the parse, and
    // replaced by "-game". Empty `game_file` with `has_game_file` false means none.
    bool has_game_file = false;
    std::string game_file;

    bool debug_mode = false;           // "-debug" (only while no game file is known)
    int32_t debug_flags = 0;           // bit 1 debug overlay ("-debug"), bit 4 audio ("-audiodebug")
    bool physics_assert_reports = false;  // "-debug"
    bool trace = false;                // "-trace"
    bool vm_trace = false;             // "-vmtrace" (the debug_event builtin also sets it)
    bool ext_calls_off = false;        // "-ext"
    bool no_errors = false;            // "-noerrors": the error dialog stays off (an override)
    bool new_execution = true;         // cleared by "-oldexec"
    bool no_audio = false;             // "-noaudio"
    bool in_a_window = false;          // "-inawindow"
    bool crash_handling = false;       // "-minidump", "-fullminidump", "-headless"
    bool full_crash_report = false;    // "-fullminidump"
    bool output_debug_string = false;  // "-outputdebugstring": console text also to stderr
    std::string crash_dir;             // "-minidumpdir"
    std::string exit_game_file;        // "-exit": game to run in the same process afterwards
    std::string dir;                   // "-dir" (kept, no effect)
    std::string qxdebug_path;          // "-qxdebugpath" (kept, no effect)
    bool record = false;               // "-record"
    std::string record_file;
    bool playback = false;             // "-playback"
    std::string playback_file;
    bool audio_debug = false;          // "-audiodebug"
    bool network_debug = false;        // "-networkdebug"
    std::string output_file;           // "-output": log file of the output console
    std::string debug_output_file;     // "-debugoutput": log file of the debug console
    bool headless = false;             // "-headless"
    std::string profile_dump_file;     // "-profiledump" file
    int32_t profile_dump_interval = 0; // "-profiledump" count
    bool sleep_margin_given = false;   // "-sleepmargin" (options.ini's "SleepMargin" then ignored)
    bool vertex_buffer_method_given = false;  // "-multivb" or "-novb"
    bool single_buffer = true;         // cleared by "-multivb"
    bool no_buffer = false;            // set by "-novb"
    bool alternate_sync = false;       // "-manualvsync" (options.ini's "AlternateSyncMethod" ignored)
    bool no_direct_input = false;      // "-nodirectinput"
};

// The process-wide options record.
CommandLineOptions& command_line();

// Points the consoles at the log files and debugger channel that the options record names.
// Call after every parse.
void configure_consoles_from_command_line();

// The parameter list (parameter_count / parameter_string of game code): the tokens of the last
// parse in order, the executable's own path first when the line begins with it. Out-of-range
// indexes give an empty text.
size_t parameter_count();
const std::string& parameter(size_t index);

// Parses already-split arguments (argv) exactly as the tokens of a text line would be parsed;
// argument 0 (the executable) is kept in the parameter list like any token.
void parse_arguments(int argc, const char* const* argv);

// A decimal integer from the start of a token: leading white space and one sign allowed, reading
// stops at the first other character; no digits give 0; values beyond int32 are clamped.
int32_t parse_integer(const std::string& token);

}  // namespace host

// Reads the next token of `text` from `position` into `token` and appends it to the parameter
// list; returns the position after it. No text, the end of the text, or only separators left:
// `token` is empty, nothing is appended, and the position of the end is returned.
size_t CommandLine_NextToken(size_t position, const char* text, std::string* token);
// Parses a whole command line (UTF-8). A null text does nothing.
void CommandLine_Parse(const char* text);
// Re-applies the overrides that must outlast the options' defaults ("-noerrors"); see above.
// `error_dialog` is the options' switch that lets runtime errors show the error dialog.
void CommandLine_ApplyOverrides(bool* error_dialog);
