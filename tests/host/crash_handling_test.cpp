// The script call stack that a crash report quotes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/crash_handling.h"
#include "runtime/script_call_frame.h"

namespace {

// Reads back the call stack text that a crash report would hold, passing it through a pipe. The
// write end is closed before reading because the loop waits for end of file, which needs every
// writer gone.
std::string written_stack()
{
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    host::write_crash_call_stack(fds[1]);
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(fds[0]);
    return text;
}

TEST(CrashCallStack, RoutinesInnermostFirstThenTheFailingCodeEntry)
{
    EXPECT_EQ(written_stack(), "");  // nothing runs: no lines at all
    ScriptCallFrameLink entry("gml_Object_obj_dice_Step_0");
    // A stored line of 11 is printed as 12.
    entry.set_line(11);
    ScriptCallFrameLink script("gml_Script_roll", -1);
    EXPECT_EQ(written_stack(),
              "gml_Script_roll\n"
              "gml_Object_obj_dice_Step_0:12\n"
              "Failing function is\n"
              "gml_Object_obj_dice_Step_0\n");
}

}  // namespace
