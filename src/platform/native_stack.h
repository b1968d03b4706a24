// The native stack of the calling thread: how many bytes are left below the caller's frame, so
// that deeply nested code (the interpreter re-entered through builtins) can stop before the
// stack runs out instead of faulting.
//
// Thread: any; each thread asks about its own stack.
// Failure: when the system does not tell the stack's bounds, the answer is a large number.
#pragma once

#include <cstddef>

namespace platform {

// Bytes between the caller's frame and the lowest usable address of the thread's stack.
size_t native_stack_remaining();

}  // namespace platform
