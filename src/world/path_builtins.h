// The path builtins of the "Resource.." family: paths created, copied, edited and queried by
// game code through the path table (world/path.h). The family's table (host/asset_builtins.cpp)
// lists them in its order.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: "Appending to non-existing path.", "Appending a non-existing path.", "Error assigning a
// path.", "Trying to duplicate non-existing path." and "Trying to delete non-existing path." are
// script errors (VM_ThrowError); other builtins ignore a missing path (getters give -1, 0 or
// "<undefined>").
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace world {

#define QX_PATH_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_PATH_BUILTIN(path_exists);
QX_PATH_BUILTIN(path_get_name);
QX_PATH_BUILTIN(path_get_length);
QX_PATH_BUILTIN(path_get_kind);
QX_PATH_BUILTIN(path_get_closed);
QX_PATH_BUILTIN(path_get_precision);
QX_PATH_BUILTIN(path_get_number);
QX_PATH_BUILTIN(path_get_point_x);
QX_PATH_BUILTIN(path_get_point_y);
QX_PATH_BUILTIN(path_get_point_speed);
QX_PATH_BUILTIN(path_get_x);
QX_PATH_BUILTIN(path_get_y);
QX_PATH_BUILTIN(path_get_speed);
QX_PATH_BUILTIN(path_set_kind);
QX_PATH_BUILTIN(path_set_closed);
QX_PATH_BUILTIN(path_set_precision);
QX_PATH_BUILTIN(path_add);
QX_PATH_BUILTIN(path_duplicate);
QX_PATH_BUILTIN(path_assign);
QX_PATH_BUILTIN(path_append);
QX_PATH_BUILTIN(path_delete);
QX_PATH_BUILTIN(path_add_point);
QX_PATH_BUILTIN(path_insert_point);
QX_PATH_BUILTIN(path_change_point);
QX_PATH_BUILTIN(path_delete_point);
QX_PATH_BUILTIN(path_clear_points);
QX_PATH_BUILTIN(path_reverse);
QX_PATH_BUILTIN(path_mirror);
QX_PATH_BUILTIN(path_flip);
QX_PATH_BUILTIN(path_rotate);
QX_PATH_BUILTIN(path_rescale);
QX_PATH_BUILTIN(path_shift);
#undef QX_PATH_BUILTIN

}  // namespace world
