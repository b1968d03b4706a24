// The monotonic clock and the timed waits under the runtime's clock (runtime/clock.h): a
// nanosecond counter over the system's monotonic clock and sleeps measured on that same clock.
//
// Thread: every function may be called from any thread; nothing is kept between calls.
// Failure: none is reported. A sleep interrupted by a signal resumes until its deadline.
#pragma once

#include <cstdint>

namespace platform {

// Ticks per second of clock_counter (the monotonic clock's resolution; never 0 on Linux).
int64_t clock_counter_frequency();
// The monotonic counter now, in ticks since an arbitrary fixed point.
int64_t clock_counter();
// Milliseconds of the monotonic clock since an arbitrary fixed point (the coarse clock used
// where no counter exists).
int64_t clock_tick_count_ms();
// CPU time the calling thread has used, in microseconds (0 when the system cannot tell).
int64_t thread_cpu_microseconds();
// Sleeps the calling thread for `microseconds` on the monotonic clock; 0 or less returns at once.
void sleep_microseconds(int64_t microseconds);

}  // namespace platform
