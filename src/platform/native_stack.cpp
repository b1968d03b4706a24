// The bounds of the thread's stack come from pthread_getattr_np once per thread.
#include "platform/native_stack.h"

#include <pthread.h>

#include <cstdint>

namespace platform {

namespace {

struct StackBounds {
    uintptr_t low = 0;  // lowest address of the stack (it grows down towards it)
    bool known = false;
};

StackBounds query()
{
    StackBounds bounds;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0 && address != nullptr) {
        size_t guard = 0;
        pthread_attr_getguardsize(&attr, &guard);
        bounds.low = reinterpret_cast<uintptr_t>(address) + guard;
        bounds.known = true;
    }
    pthread_attr_destroy(&attr);
    return bounds;
}

}  // namespace

size_t native_stack_remaining()
{
    thread_local const StackBounds bounds = query();
    if (!bounds.known) return SIZE_MAX / 2;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here > bounds.low ? size_t(here - bounds.low) : 0;
}

}  // namespace platform
