/*
 * Formats network messages into one bounded buffer and sends each to the debug console and, while
 * one is set, to a tap string. The hex dump goes through log() too, so the tap sees it as well.
 */
#include "net/net_log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "runtime/console.h"

namespace net {
namespace {
std::string* g_tap = nullptr;
}

void log(const char* format, ...)
{
    // Holds 2047 characters and the terminator; vsnprintf cuts longer messages.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" so a percent sign in the finished text is not formatted again.
    DebugConsole.Output("%s", text);
    if (g_tap != nullptr) g_tap->append(text);
}

void log_hex_dump(const uint8_t* bytes, int32_t count)
{
    for (int32_t line = 0; line < count; line += 16) {
        std::string text;
        char piece[16];
        std::snprintf(piece, sizeof piece, "%08x :: ", static_cast<unsigned>(line));
        text += piece;
        // For 20 bytes, the second line runs from 16 to 20.
        const int32_t end = line + 16 < count ? line + 16 : count;
        for (int32_t k = line; k < end; ++k) {
            std::snprintf(piece, sizeof piece, " %02x", bytes[k]);
            text += piece;
        }
        text += '\t';
        for (int32_t k = line; k < end; ++k) {
            text += ' ';
            text += std::isalnum(bytes[k]) != 0 ? static_cast<char>(bytes[k]) : '.';
        }
        log("%s\n", text.c_str());
    }
}

void set_log_tap(std::string* tap) { g_tap = tap; }

}  // namespace net
