/*
 * Passes the command line's crash settings to the platform layer and supplies the writer that
 * prints the script call chain into a report. That writer runs during a crash, so it works with
 * stack buffers and plain write calls, without allocation or stdio.
 */
#include "host/crash_handling.h"

#include "host/command_line.h"
#include <unistd.h>

#include <cstring>

#include "platform/crash.h"
#include "runtime/script_call_frame.h"

namespace host {

namespace {

void put(int fd, const char* text)
{
    if (text != nullptr) (void)!::write(fd, text, std::strlen(text));
}

// Fills the buffer from its end, lowest digit first: 120 stores 0, 2, 1 and writes "120". A uint32
// needs at most ten digits.
void put_number(int fd, int32_t value)
{
    char digits[12];
    size_t at = sizeof digits;
    uint32_t n = uint32_t(value);
    do {
        digits[--at] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    (void)!::write(fd, digits + at, sizeof digits - at);
}

}  // namespace

void write_crash_call_stack(int fd)
{
    const ScriptCallFrame* outermost = nullptr;
    for (const ScriptCallFrame* frame = runtime::call_chain(); frame != nullptr; frame = frame->next) {
        put(fd, frame->name != nullptr ? frame->name : "");
        // Stored lines count from zero, so 11 prints ":12"; a negative line prints the name alone.
        if (frame->line >= 0) {
            put(fd, ":");
            put_number(fd, frame->line + 1);
        }
        put(fd, "\n");
        outermost = frame;
    }
    if (outermost != nullptr && outermost->name != nullptr && outermost->name[0] != '\0') {
        put(fd, "Failing function is\n");
        put(fd, outermost->name);
        put(fd, "\n");
    }
}

void set_crash_save_directory(const std::string& directory)
{
    if (command_line().crash_dir.empty()) platform::set_crash_report_directory(directory);
}

}  // namespace host

bool Host_InstallCrashHandling()
{
    const host::CommandLineOptions& options = host::command_line();
    if (!options.crash_handling) return false;
    if (!options.crash_dir.empty()) platform::set_crash_report_directory(options.crash_dir);
    platform::set_crash_report_full(options.full_crash_report);
    // Set before the handlers go in, so the first crash already finds it.
    platform::set_crash_stack_writer(host::write_crash_call_stack);
    return platform::install_crash_handlers();
}
