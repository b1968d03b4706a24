// The runner's consoles: every text the runner writes goes through one of them.
//   DebugConsole    the runner's own messages (chunk loading, scheduler, memory, warnings);
//                   log file: "-debugoutput".
//   OutputConsole   the game's messages and what the user should see (show_debug_message,
//                   runtime error texts, "Entering main loop."); log file: "-output".
//   StartupConsole  what the start-up sequence, the data-file loader and the builtin
//                   registration log through: a console that discards everything, or the debug
//                   console once "-debugoutput" was given (runtime::configure_consoles).
//   TErrStreamConsole  collects text in memory (error reports).
//
// A TConsole call writes the text to standard output (whole; for a second-generation game after
// the buffer is cut at 4,095 bytes and each "\r\n" or "\n\r" pair is folded into "\n"), to
// standard error with "-outputdebugstring" (this system's debugger channel), and appends it to
// its log file, which is opened and closed on every call. One lock is held around every append
// to either log file, so lines written by several threads never interleave inside a file.
//
// Thread: DebugConsole, OutputConsole and StartupConsole may be called from any thread.
// configure_consoles runs on the main thread while no other thread logs. A TErrStreamConsole
// belongs to the thread that made it.
// Lifetime: the static consoles are usable at any time, also during static initialisation and at
// process exit (their state is constant-initialised or never destroyed).
// Failure: a log file that cannot be opened or written is skipped silently (logging must never
// stop the runner); the other outputs still happen.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// The console interface.
// Consoles are never deleted through this interface: the destructor is not virtual, so that the
// static consoles have trivial destructors and stay usable while the process exits.
class tagIConsole {
public:
    constexpr tagIConsole() = default;
    virtual bool IsAvailable() { return true; }
    // printf-style output; a null format does nothing.
    void Output(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void OutputV(const char* format, va_list args) = 0;

protected:
    ~tagIConsole() = default;
};

// Writes to standard output, the debugger channel and its log file (see above).
class TConsole : public tagIConsole {
public:
    // `debug_log` true: the "-debugoutput" file; false: the "-output" file.
    explicit constexpr TConsole(bool debug_log) : debug_log_(debug_log) {}
    void OutputV(const char* format, va_list args) override;

private:
    int32_t unused_ = 0;
    bool debug_log_;
};

// Discards everything.
class DummyConsole : public tagIConsole {
public:
    constexpr DummyConsole() = default;
    void OutputV(const char*, va_list) override {}
};

// Collects text in a memory-manager block (102,400 bytes at first, grown as needed).
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole();
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    // One call appends at most 16,383 bytes (longer text is cut).
    void OutputV(const char* format, va_list args) override;
    // The text so far, owned by the console; good until the next Output that grows the block.
    const char* GetText() const { return text_; }

private:
    int32_t capacity_ = 0;
    int32_t length_ = 0;
    char* text_ = nullptr;
};

extern TConsole DebugConsole;
extern TConsole OutputConsole;
extern DummyConsole g_DummyConsole;
// Points at g_DummyConsole until configure_consoles sees "-debugoutput". Never null.
extern tagIConsole* StartupConsole;

// printf-style text to the debug console and the output console.
void DebugConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OutputConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style text straight to standard output (flushed).
void Host_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace runtime {

// A modal message box with the text and an "OK" button. The host installs its own; until it does
// (and when it is set back to null) the text goes to the debug console.
using MessageBoxFn = void (*)(const char* text);
void set_message_box(MessageBoxFn box);
void show_message_box(const char* text);

// Where the consoles write besides standard output: the log files of "-debugoutput" and
// "-output" (empty: none) and the debugger channel of "-outputdebugstring".
struct ConsoleTargets {
    std::string debug_log;
    std::string output_log;
    bool debugger_channel = false;
};

// Takes the log-file names, the debugger-channel switch and the start-up console (the debug
// console once a debug log is named). The host calls it after every command-line parse.
void configure_consoles(const ConsoleTargets& targets);

// The gen-2 folding of line-break pairs: each "\r\n" and each "\n\r" becomes "\n".
size_t fold_line_breaks(const char* text, char* out, size_t out_size);

}  // namespace runtime
