// Argument handling shared by the layer, element and tilemap builtins (world files only).
//
// Every one of these builtins first makes its result a real with its default, then checks its
// argument count, then acts on the layer target room (Layer_GetTargetRoom: the room that
// layer_set_target_room named when it exists, else the current room; there may be none).
// Failing is one of three: a runtime error (VM_ThrowError), a line on the debug console with the
// result left as it is, or silence.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"
#include "world/layer.h"

namespace world {

// result = real `value`.
void put_real(RValue& result, double value);
// Raises "<name>() - wrong number of arguments" unless argc == wanted.
void check_arg_count(int32_t argc, int32_t wanted, const char* name);
// A layer argument: a string finds the first layer of the list whose name equals it (ASCII case
// ignored); anything else is read as an id (Arg_AsInt32, also without a room) and looked up.
Layer* layer_argument(Room* room, const RValue* args, int32_t index);
// The element of id argument `index` (Room_FindElement), or null when it is not of `kind`
// (kind 0: any kind).
LayerElement* element_argument(Room* room, const RValue* args, int32_t index, int32_t kind);
// A new array of reals as the result.
void put_real_array(RValue& result, const double* values, int32_t count);

template <typename T>
T* element_as(Room* room, const RValue* args, int32_t index, int32_t kind)
{
    return static_cast<T*>(element_argument(room, args, index, kind));
}

// Links a new element into a layer the way every create builtin does: the next element id, the
// placement rule, and its run-time part when the room is the current room. Returns the id.
int32_t add_created_element(Room* room, Layer* layer, LayerElement* element);

}  // namespace world
