// Whether a debugger traces the process, from the status text.
#include <gtest/gtest.h>

#include "platform/os.h"

namespace {

TEST(OsTracer, TheTracerPidLineTellsWhetherADebuggerIsAttached)
{
    EXPECT_FALSE(platform::os::status_names_tracer("Name:\tx\nTracerPid:\t0\nUid:\t0\n"));
    EXPECT_TRUE(platform::os::status_names_tracer("Name:\tx\nTracerPid:\t4711\n"));
    EXPECT_FALSE(platform::os::status_names_tracer("Name:\tx\n"));
    EXPECT_FALSE(platform::os::debugger_attached()) << "the tests run without a debugger";
}

}  // namespace
