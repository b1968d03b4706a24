// The scheduler resolution: it stands for the system timer period of other platforms. This
// system's timed waits need no period, so setting one only keeps its value (clamped to
// 1 .. 1,000,000 ms) and lowers the sleep margin to it for as long as it is in force, logging
// "Setting scheduler resolution to %d\n" and "Unsetting previous scheduler resolution of %d\n" on
// the debug console.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

// Sets the scheduler resolution in milliseconds (0 or less: none).
void Scheduler_SetResolution(int32_t milliseconds);
// The resolution in force, or -1 when none.
int32_t Scheduler_GetResolution();

namespace runtime {

// The timer capabilities the scheduler clamps to, in milliseconds.
constexpr int32_t kSchedulerMinimumPeriod = 1;
constexpr int32_t kSchedulerMaximumPeriod = 1000000;

// Releases a resolution in force (the sleep margin it lowered comes back); nothing when none is.
void release_scheduler();

}  // namespace runtime
