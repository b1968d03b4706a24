// The object builtins of the "Resource.." family: object definitions read, changed, added and
// deleted by game code, and the parent relation tested and changed. The family's table
// (host/asset_builtins.cpp) lists them in its order.
//
// A refused object_set_parent (a missing parent, or a parent that is the object's own
// descendant) changes nothing: its parent and its inherited events stay as they were.
//
// Thread: main thread (the builtins run where game code runs).
// Failure: "Setting a non-existing parent.", "Creating a cycle in the parent relation." and
// "Trying to delete non-existing object." are script errors (VM_ThrowError); getters of a missing
// object give -1, 0 or "<undefined>".
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace world {

#define QX_OBJECT_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_OBJECT_BUILTIN(object_exists);
QX_OBJECT_BUILTIN(object_get_name);
QX_OBJECT_BUILTIN(object_get_sprite);
QX_OBJECT_BUILTIN(object_get_solid);
QX_OBJECT_BUILTIN(object_get_visible);
QX_OBJECT_BUILTIN(object_get_persistent);
QX_OBJECT_BUILTIN(object_get_mask);
QX_OBJECT_BUILTIN(object_get_parent);
QX_OBJECT_BUILTIN(object_get_physics);
QX_OBJECT_BUILTIN(object_is_ancestor);
QX_OBJECT_BUILTIN(object_set_sprite);
QX_OBJECT_BUILTIN(object_set_solid);
QX_OBJECT_BUILTIN(object_set_visible);
QX_OBJECT_BUILTIN(object_set_persistent);
QX_OBJECT_BUILTIN(object_set_mask);
QX_OBJECT_BUILTIN(object_set_parent);
QX_OBJECT_BUILTIN(object_add);
QX_OBJECT_BUILTIN(object_delete);
QX_OBJECT_BUILTIN(object_event_clear);
QX_OBJECT_BUILTIN(object_event_add);
#undef QX_OBJECT_BUILTIN

}  // namespace world
