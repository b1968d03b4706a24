// Monotonic clock and sleeps over CLOCK_MONOTONIC (std::chrono::steady_clock is the same clock).
#include "platform/clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

timespec add_microseconds(timespec t, int64_t microseconds)
{
    t.tv_sec += static_cast<time_t>(microseconds / 1000000);
    t.tv_nsec += static_cast<long>(microseconds % 1000000) * 1000;
    if (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        t.tv_sec += 1;
    }
    return t;
}

}  // namespace

int64_t clock_counter_frequency()
{
    return static_cast<int64_t>(Steady::period::den / Steady::period::num);
}

int64_t clock_counter()
{
    return static_cast<int64_t>(Steady::now().time_since_epoch().count());
}

int64_t clock_tick_count_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
}

int64_t thread_cpu_microseconds()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void sleep_microseconds(int64_t microseconds)
{
    if (microseconds <= 0) return;
    // An absolute deadline, so that a wait cut short by a signal resumes for the rest only.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline = add_microseconds(deadline, microseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace platform
