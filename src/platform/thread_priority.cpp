// Thread priorities on Linux: the nice value is per thread (set through the thread id), and
// real-time scheduling needs CAP_SYS_NICE, so a refusal falls back to the default quietly.
#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

id_t current_thread_id()
{
    return static_cast<id_t>(gettid());
}

}  // namespace

void set_current_thread_priority(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::BelowNormal:
        setpriority(PRIO_PROCESS, current_thread_id(), std::min(current_thread_nice() + 5, 19));
        break;
    case ThreadPriority::Normal:
        break;
    case ThreadPriority::TimeCritical: {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        break;
    }
    }
}

int current_thread_nice()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, current_thread_id());
}

bool current_thread_is_realtime()
{
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace platform
