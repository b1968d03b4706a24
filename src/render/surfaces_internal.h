// What the surface records need of the target stack (surface_stack.cpp). Main thread only.
#pragma once

#include <cstdint>

namespace render::surfaces {

// The surface is the target of one of the 4 slots now.
bool is_current_target(int32_t id);
// The surface is a current target or saved in any stack entry.
bool is_on_stack_or_target(int32_t id);

}  // namespace render::surfaces
