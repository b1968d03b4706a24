// The "Graphic.." builtin family: display and window, draw state, shapes, sprites and text,
// surfaces and textures, skeletons, in their fixed registration order (254 rows).
// Thread: main thread, at start-up.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace host {

// Registers every row that has a routine, in table order.
void register_graphics_family();
// The table itself (254 rows, members not built yet without a routine), for tests.
const runtime::BuiltinRow* graphics_family_rows(int32_t* count);

}  // namespace host
