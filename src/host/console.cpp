/*
 * Formats printf-style messages into a bounded stack buffer and writes them to standard output,
 * with both consoles sharing one lock.
 */
#include "host/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex& console_lock()
{
    static std::mutex* lock = new std::mutex;  // never destroyed: logging may run at exit
    return *lock;
}

void write_formatted(FILE* stream, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    // Taken after formatting, so the lock covers only the write and flush; texts from two threads
    // cannot interleave, whichever console they use.
    std::lock_guard<std::mutex> guard(console_lock());
    std::fputs(text, stream);
    std::fflush(stream);
}

}  // namespace

void DebugConsole_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_formatted(stdout, format, args);
    va_end(args);
}

void OutputConsole_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_formatted(stdout, format, args);
    va_end(args);
}
