// Scheduling priority of the calling thread, for the runtime's worker threads (runtime/threads.h).
//
// Thread: each function acts on the calling thread only.
// Failure: a priority the system refuses (no permission for real-time scheduling) is left at the
// default silently.
#pragma once

namespace platform {

// The priority classes of a worker thread.
enum class ThreadPriority { BelowNormal, Normal, TimeCritical };

// BelowNormal raises the thread's nice value by 5 (at most 19); Normal changes nothing;
// TimeCritical asks for first-in-first-out real-time scheduling at its lowest level.
void set_current_thread_priority(ThreadPriority priority);
// The calling thread's nice value.
int current_thread_nice();
// True when the calling thread runs under a real-time policy.
bool current_thread_is_realtime();

}  // namespace platform
