// The display and window builtins over the display state (no window: requests are recorded, as
// the display reset of a later frame would apply them).
#include <gtest/gtest.h>

#include <vector>

#include "host/display_builtins.h"
#include "host/window.h"
#include "host_reset.h"
#include "render/display.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls a builtin directly with no self or other instance. The result starts at -12345, so a
// builtin that leaves its result unwritten shows up as that value; an empty list passes a count of
// 0.
double call(Routine routine, std::vector<double> reals)
{
    std::vector<RValue> args;
    for (double d : reals) args.push_back(RValue_MakeReal(d));
    RValue result = RValue_MakeReal(-12345);
    routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result.real;
}

class DisplayWindowBuiltins : public ::testing::Test {
protected:
    void SetUp() override { host_test::reset_all_state(); }
    void TearDown() override { host_test::reset_all_state(); }
};

TEST_F(DisplayWindowBuiltins, ResetRequestsAndWindowSizeRequests)
{
    EXPECT_EQ(Display_GetResetCountdown(), 0);
    call(host::Fwindow_set_fullscreen, {0});  // already windowed: no reset
    EXPECT_EQ(Display_GetResetCountdown(), 0);
    // A width of 0 is refused even though the height is usable: the pending width keeps its "no
    // request" value of -1.
    call(host::Fwindow_set_size, {0, 100});
    EXPECT_EQ(Window_GetPendingWidth(), -1);
    // The second argument switches vertical sync on; the reset itself is counted as 1.
    call(host::Fdisplay_reset, {0, 1});
    EXPECT_EQ(Display_GetResetCountdown(), 1);
    EXPECT_TRUE(Display_GetVSync());
    call(host::Fwindow_set_size, {800, 600});
    EXPECT_EQ(Window_GetPendingWidth(), 800);
    EXPECT_EQ(Display_GetResetCountdown(), 1) << "a full reset already pending is kept";
    // Unlike the size request above, a real change of mode replaces the pending countdown of 1
    // with 10, and the query below reports the new mode before any reset has run.
    call(host::Fwindow_set_fullscreen, {1});
    EXPECT_EQ(Display_GetResetCountdown(), 10);
    EXPECT_EQ(call(host::Fwindow_get_fullscreen, {}), 1.0);
}

TEST_F(DisplayWindowBuiltins, QueriesAndMembersThatDoNothing)
{
    EXPECT_EQ(call(host::Fdisplay_get_orientation, {}), 0.0);
    EXPECT_EQ(call(host::Fdisplay_nothing_zero, {1}), 0.0);
    EXPECT_EQ(call(host::Fwindow_get_visible, {}), 1.0);
    EXPECT_EQ(call(host::Fwindow_nothing, {1}), -12345.0);  // the result is left alone
    EXPECT_EQ(call(host::Fwindow_get_zero, {}), 0.0);
    call(host::Fwindow_set_cursor, {-20});
    EXPECT_EQ(call(host::Fwindow_get_cursor, {}), -20.0);
    // The top byte is dropped: 0x11223344 is read back as 0x223344.
    call(host::Fwindow_set_colour, {double(0x11223344)});
    EXPECT_EQ(call(host::Fwindow_get_colour, {}), double(0x223344));
}

}  // namespace
