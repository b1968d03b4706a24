// The runner's clock: monotonic microseconds since Clock_Init, and the sleep that the frame loop
// and the collector's thread use.
//
// Thread: Clock_Init runs once on the main thread before any other use of the clock and before
// any worker thread exists; afterwards any thread may read the clock and sleep. Only the main
// thread pumps window messages while spinning (the pump itself returns at once elsewhere).
// Failure: none is reported.
#pragma once

#include <atomic>
#include <cstdint>

// Reads the monotonic counter and its frequency and keeps them as the clock's start (and the
// start stamp). Without a counter the start is the millisecond tick count times 1,000.
void Clock_Init();
// Microseconds since Clock_Init: (counter now - start) x 1,000,000 / frequency, truncated
// toward zero; without a counter, millisecond resolution.
int64_t Clock_GetMicroseconds();
// Waits `microseconds` (at most 3,000,000; 0 or less returns at once without pumping messages).
// Not precise: one timed wait. Precise: a timed wait that ends the sleep margin early, then a
// spin that pumps window messages until the deadline (at least one pump, even when the deadline
// has already passed); the spin also ends when the clock reads earlier than the start.
void Clock_Sleep(int64_t microseconds, bool precise);
// Forwards to Clock_Sleep unchanged.
void Clock_SleepMicroseconds(int64_t microseconds, bool precise);

namespace runtime {

// The sleep margin in milliseconds (10 at start): how early the precise sleep's timed wait ends.
// Set by the options and the scheduler resolution on the main thread; read by any sleep.
extern std::atomic<int32_t> sleep_margin_ms;

// The window-message pump that the precise sleep calls while spinning. The host installs it at
// start-up; until then (and when set to null) spinning pumps nothing. Any thread.
using MessagePump = void (*)();
void set_message_pump(MessagePump pump);
// Runs the installed pump once (nothing when none is installed). The interpreter drains the
// window messages through it every 4096th branch.
void drain_messages();

// The clock's start value, kept for seeding the random generator (the counter's ticks, or the
// millisecond tick count times 1,000 without a counter).
int64_t clock_start_stamp();

// A clock that moves only when its owner moves it (the game driver advances it frame by frame, so
// that a run does not depend on the machine's speed). Null: the real counter. While one is set,
// Clock_GetMicroseconds reads it, the start stamp reads 0 (randomize seeds alike on every run) and
// a precise sleep waits without spinning on the clock. Any thread reads it; set it before the
// threads that read the clock start, or while they do not care which clock they read.
void set_manual_clock(const std::atomic<int64_t>* now);

// The pieces of the sleep, exposed so that they can be checked without waiting:
// the length that a sleep of `microseconds` waits (0 for 0 or less, at most 3 seconds),
int64_t clock_sleep_length(int64_t microseconds);
// the whole milliseconds of the precise sleep's timed wait for a sleep of `microseconds` with a
// margin of `margin_ms` ((t - margin x 1,000) / 1,000 truncated toward zero; never below 0; a
// negative margin counts as 0),
int64_t clock_coarse_wait_ms(int64_t microseconds, int32_t margin_ms);
// and counter ticks as microseconds (ticks x 1,000,000 / frequency truncated toward zero,
// computed without overflowing for any tick count whose result fits in 64 bits).
int64_t clock_ticks_to_microseconds(int64_t ticks, int64_t frequency);

}  // namespace runtime
