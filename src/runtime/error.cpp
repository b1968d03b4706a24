#include "runtime/error.h"

#include <cstdarg>
#include <cstdio>

bool g_VMErrorSuppress = false;
bool g_VMErrorSeen = false;

void VM_ThrowErrorText(const char* text)
{
    if (g_VMErrorSuppress) {
        g_VMErrorSeen = true;
        return;
    }
    char buffer[VM_ERROR_TEXT_MAX];
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    throw QXVNLException(buffer);
}

void VM_ThrowError(const char* format, ...)
{
    if (g_VMErrorSuppress) {
        g_VMErrorSeen = true;
        return;
    }
    char buffer[VM_ERROR_TEXT_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    throw QXVNLException(buffer);
}
