/*
 * Holds at most one requested period and trades the shared sleep margin against it: setting saves
 * the margin and lowers it, releasing puts the saved one back.
 */
#include "runtime/scheduler.h"

#include <algorithm>

#include "runtime/clock.h"
#include "runtime/console.h"

namespace runtime {

namespace {

struct Scheduler {
    bool in_force = false;
    int32_t period = 0;
    int32_t saved_sleep_margin = 0;
};
Scheduler g_scheduler;

}  // namespace

void release_scheduler()
{
    if (!g_scheduler.in_force) return;
    DebugConsole_Printf("Unsetting previous scheduler resolution of %d\n", g_scheduler.period);
    g_scheduler.in_force = false;
    sleep_margin_ms.store(g_scheduler.saved_sleep_margin);
}

}  // namespace runtime

void Scheduler_SetResolution(int32_t milliseconds)
{
    using namespace runtime;
    // Released first, so that the margin saved below is the one from before: with a margin of 10,
    // setting 4 and then 20 saves 10 both times and ends at 10, not 4.
    release_scheduler();
    if (milliseconds <= 0) return;
    const int32_t period = std::max(std::min(milliseconds, kSchedulerMaximumPeriod), kSchedulerMinimumPeriod);
    g_scheduler.in_force = true;
    g_scheduler.period = period;
    DebugConsole_Printf("Setting scheduler resolution to %d\n", period);
    const int32_t margin = sleep_margin_ms.load();
    g_scheduler.saved_sleep_margin = margin;
    sleep_margin_ms.store(std::min(margin, period));
}

int32_t Scheduler_GetResolution() { return runtime::g_scheduler.in_force ? runtime::g_scheduler.period : -1; }
