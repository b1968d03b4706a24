// The "Graphic.." builtin family: registers the graphics builtins in their order (display, window,
// draw state, primitives, resource information, text, sprites, surfaces, skeletons).
//
// Thread: main thread, at start-up.
#pragma once

#include <cstdint>

namespace host {

void register_graphics_family();
// Rows of the table, built or not (254).
int32_t graphics_family_row_count();

}  // namespace host
