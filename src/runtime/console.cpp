/*
 * Formats printf-style text and delivers it to standard output, a debugger channel on standard
 * error, log files or a memory block. Output and the printf-style console functions pack their
 * arguments into a va_list and pass it to OutputV, where each console type decides what happens to
 * the text. Both TConsole objects read their log names and the debugger switch from one
 * mutex-guarded record, which configure_consoles fills. Until it has run, those names are empty
 * and no log file is written.
 */
#include "runtime/console.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/game_generation.h"
#include "runtime/memory_manager.h"

TConsole DebugConsole(true);
TConsole OutputConsole(false);
DummyConsole g_DummyConsole;
tagIConsole* StartupConsole = &g_DummyConsole;

namespace {

constexpr size_t kLineBuffer = 4096;
constexpr int32_t kErrStreamStart = 102400;
constexpr size_t kErrStreamScratch = 16384;

// The console settings. Never destroyed: logging may run during process exit.
struct ConsoleSettings {
    std::mutex lock;  // held around every log-file append and every change of the names
    std::string debug_log;
    std::string output_log;
    bool debugger_channel = false;
};

// Built on first use, so a console call made during another file's static initialisation already
// finds a working mutex.
ConsoleSettings& settings()
{
    static ConsoleSettings* s = new ConsoleSettings;
    return *s;
}

void append_to_log(bool debug_log, const char* text, size_t length)
{
    ConsoleSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    const std::string& name = debug_log ? s.debug_log : s.output_log;
    if (name.empty()) return;
    FILE* file = std::fopen(name.c_str(), "a+");
    if (file == nullptr) return;
    std::fwrite(text, 1, length, file);
    std::fclose(file);
}

// Releases the lock before returning. The mutex is not recursive, so neither this nor
// append_to_log may be called with it held.
bool debugger_channel()
{
    ConsoleSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.debugger_channel;
}

}  // namespace

void tagIConsole::Output(const char* format, ...)
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (format == nullptr) return;
    const bool gen2 = runtime::second_generation();
    if (!gen2) {
        // vfprintf uses up the list it is given, and args is needed again for the buffer below, so
        // the whole text prints from a copy.
        va_list whole;
        va_copy(whole, args);
        std::vfprintf(stdout, format, whole);
        va_end(whole);
    }
    char buffer[kLineBuffer];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) buffer[0] = '\0';
    // Measured in the buffer, since n counts the uncut text: 5,000 bytes give n = 5000 but a
    // length of 4095.
    const size_t length = std::strlen(buffer);
    if (debugger_channel()) {
        std::fputs(buffer, stderr);
        std::fflush(stderr);
    }
    append_to_log(debug_log_, buffer, length);
    if (gen2) {
        char folded[kLineBuffer];
        const size_t m = runtime::fold_line_breaks(buffer, folded, sizeof folded);
        std::fwrite(folded, 1, m, stdout);
    }
    std::fflush(stdout);
}

TErrStreamConsole::TErrStreamConsole()
{
    text_ = static_cast<char*>(QX_ALLOC(kErrStreamStart, true));
    capacity_ = kErrStreamStart;
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager_Free(text_); }

void TErrStreamConsole::OutputV(const char* format, va_list args)
{
    if (format == nullptr || text_ == nullptr) return;
    char scratch[kErrStreamScratch];
    if (std::vsnprintf(scratch, sizeof scratch, format, args) < 0) return;
    const int32_t added = static_cast<int32_t>(std::strlen(scratch));
    // Room is kept for the terminator and a spare byte. With 100,000 bytes held and 3,000 added,
    // 103,002 passes 102,400 and the block grows to 106,424.
    if (length_ + added + 2 >= capacity_) {
        const int32_t grown = capacity_ + added + 1024;
        char* moved = static_cast<char*>(QX_REALLOC(text_, size_t(grown)));
        // The old block and capacity stay in place when growing fails; only this call's text is
        // dropped.
        if (moved == nullptr) return;
        text_ = moved;
        capacity_ = grown;
    }
    std::memcpy(text_ + length_, scratch, size_t(added) + 1);
    length_ += added;
}

void DebugConsole_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugConsole.OutputV(format, args);
    va_end(args);
}

void OutputConsole_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputConsole.OutputV(format, args);
    va_end(args);
}

void Host_Printf(const char* format, ...)
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

namespace runtime {

namespace {
MessageBoxFn g_message_box = nullptr;
}  // namespace

void set_message_box(MessageBoxFn box) { g_message_box = box; }

void show_message_box(const char* text)
{
    if (g_message_box != nullptr) {
        g_message_box(text);
    } else {
        // Passing the text through "%s" keeps percent signs in it from being read as conversions.
        DebugConsole_Printf("%s", text);
    }
}

void configure_consoles(const ConsoleTargets& targets)
{
    {
        ConsoleSettings& s = settings();
        std::lock_guard<std::mutex> guard(s.lock);
        s.debug_log = targets.debug_log;
        s.output_log = targets.output_log;
        s.debugger_channel = targets.debugger_channel;
    }
    StartupConsole = targets.debug_log.empty() ? static_cast<tagIConsole*>(&g_DummyConsole)
                                                       : static_cast<tagIConsole*>(&DebugConsole);
}

size_t fold_line_breaks(const char* text, char* out, size_t out_size)
{
    if (out_size == 0) return 0;
    size_t n = 0;
    // Keeps one byte for the terminator. Pairs are taken left to right, so "a\r\n\r\nb" becomes
    // "a\n\nb", while a lone '\r' or '\n' passes unchanged.
    for (size_t i = 0; text[i] != '\0' && n + 1 < out_size; ++i) {
        const char c = text[i];
        if ((c == '\r' && text[i + 1] == '\n') || (c == '\n' && text[i + 1] == '\r')) {
            out[n++] = '\n';
            ++i;
            continue;
        }
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}

}  // namespace runtime
