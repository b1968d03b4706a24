// The room builtins of the "Resource.." family: rooms added, copied and queried by game code, and
// their stored settings edited before the game goes to them; and tileset_get_name, which the layer
// family registers. The family's table (host/asset_builtins.cpp) lists them in its order.
//
// View indices are valid from 0 to 7. A missing room or an invalid view changes nothing.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: only room_assign raises a script error ("Error assigning a room.").
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace world {

#define QX_ROOM_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_ROOM_BUILTIN(room_exists);
QX_ROOM_BUILTIN(room_get_name);
QX_ROOM_BUILTIN(room_set_width);
QX_ROOM_BUILTIN(room_set_height);
QX_ROOM_BUILTIN(room_set_caption);
QX_ROOM_BUILTIN(room_set_persistent);
QX_ROOM_BUILTIN(room_set_background_color);
QX_ROOM_BUILTIN(room_set_viewport);
QX_ROOM_BUILTIN(room_get_viewport);
QX_ROOM_BUILTIN(room_set_view_enabled);
QX_ROOM_BUILTIN(room_add);
QX_ROOM_BUILTIN(room_duplicate);
QX_ROOM_BUILTIN(room_assign);
QX_ROOM_BUILTIN(room_instance_add);
QX_ROOM_BUILTIN(room_instance_clear);
QX_ROOM_BUILTIN(room_get_camera);
QX_ROOM_BUILTIN(room_set_camera);
QX_ROOM_BUILTIN(tileset_get_name);
#undef QX_ROOM_BUILTIN

}  // namespace world
