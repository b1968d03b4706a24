/*
 * Checks the runtime clock with tables of exact arithmetic and with real sleeps timed by the
 * standard steady clock. The sleep tests share an atomic counter that the installed message pump
 * raises, so the count shows whether a sleep pumped while it waited. The fixture starts the clock
 * and zeroes that counter before installing the pump, and resets the runtime state afterwards.
 * Lower time bounds are tight, while upper ones leave room for a busy scheduler.
 */
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "runtime/runtime_state.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_pumps{0};

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock_Init();
        g_pumps = 0;
        runtime::set_message_pump([] { ++g_pumps; });
    }
    void TearDown() override { runtime::reset_state(); }
};

// Uses the standard clock instead of Clock_GetMicroseconds, so the sleeps are not judged by the
// functions being tested.
int64_t elapsed_us(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ClockTest, CountsMicrosecondsFromInit)
{
    int64_t first = Clock_GetMicroseconds();
    EXPECT_GE(first, 0);
    // Less than a second shows that counting starts at the Clock_Init call in SetUp, not at some
    // earlier epoch.
    EXPECT_LT(first, 1000000);
    std::this_thread::sleep_for(5ms);
    int64_t second = Clock_GetMicroseconds();
    EXPECT_GE(second - first, 5000);
    EXPECT_LT(second - first, 2000000);
}

TEST(ClockMathTest, TicksToMicrosecondsTruncatesWithoutOverflow)
{
    struct Case {
        int64_t ticks;
        int64_t frequency;
        int64_t expected;
    };
    // Results truncate toward zero: one tick at 3 Hz gives 333333, and -1 gives -333333 where
    // flooring would give -333334. In the last row ticks times 1000000 exceeds 64 bits, so
    // multiplying first in int64_t would overflow.
    const Case cases[] = {
        {0, 1000000000, 0},
        {999, 1000000000, 0},
        {1000, 1000000000, 1},
        {1, 3, 333333},
        {-1, 3, -333333},
        {864000LL * 10000000LL, 10000000, 864000LL * 1000000LL},  // ten days of a 10 MHz counter
        {INT64_C(4611686018427387904), 1000000000, INT64_C(4611686018427387)},  // 2^62 ns
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::clock_ticks_to_microseconds(c.ticks, c.frequency), c.expected) << c.ticks;
        __int128 reference = static_cast<__int128>(c.ticks) * 1000000 / c.frequency;
        EXPECT_EQ(runtime::clock_ticks_to_microseconds(c.ticks, c.frequency), static_cast<int64_t>(reference));
    }
}

TEST(ClockMathTest, SleepLengthAndCoarseWait)
{
    EXPECT_EQ(runtime::clock_sleep_length(-7), 0);
    EXPECT_EQ(runtime::clock_sleep_length(0), 0);
    EXPECT_EQ(runtime::clock_sleep_length(16667), 16667);
    EXPECT_EQ(runtime::clock_sleep_length(3000000), 3000000);
    EXPECT_EQ(runtime::clock_sleep_length(5000000), 3000000);  // no sleep lasts longer than 3 s

    struct Case {
        int64_t microseconds;
        int32_t margin_ms;
        int64_t coarse_ms;
    };
    // The margin is taken off before truncating to milliseconds: 16667 - 10000 leaves 6667 us,
    // hence 6.
    const Case cases[] = {
        {5000, 10, 0},     // below the margin: all spun
        {16667, 10, 6},    // a 6 ms timer wait, then spinning
        {1999, 0, 1},      // margin 0: 1 ms on the timer
        {10999, 10, 0},    // 999 us over the margin truncate to 0
        {3000000, 10, 2990},
        {16667, -1, 16},   // a negative margin (display_set_sleep_margin(-1)) counts as none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::clock_coarse_wait_ms(c.microseconds, c.margin_ms), c.coarse_ms) << c.microseconds;
    }
}

TEST_F(ClockTest, NothingToSleepReturnsWithoutPumping)
{
    auto start = std::chrono::steady_clock::now();
    Clock_Sleep(0, true);
    Clock_Sleep(-500, true);
    Clock_SleepMicroseconds(0, false);
    EXPECT_EQ(g_pumps.load(), 0);
    EXPECT_LT(elapsed_us(start), 5000);
}

TEST_F(ClockTest, PreciseSleepPumpsUntilTheDeadline)
{
    runtime::sleep_margin_ms = 10;
    auto start = std::chrono::steady_clock::now();
    Clock_SleepMicroseconds(16667, true);
    EXPECT_GE(elapsed_us(start), 16667 - 2);  // the clock counts whole microseconds
    EXPECT_GE(g_pumps.load(), 1);

    // The sleep above has already pumped, so without this reset the next check would pass by
    // itself.
    g_pumps = 0;
    Clock_Sleep(1, true);  // the deadline passes at once: still one pump
    EXPECT_GE(g_pumps.load(), 1);
}

TEST_F(ClockTest, PlainSleepWaitsWithoutPumping)
{
    auto start = std::chrono::steady_clock::now();
    Clock_Sleep(3000, false);
    EXPECT_GE(elapsed_us(start), 3000);
    EXPECT_EQ(g_pumps.load(), 0);
}

}  // namespace
