// Argument handling shared by the layer, element and tilemap builtins.
#include "world/layer_builtin_args.h"

#include "render/script_arrays.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/instance_lists.h"
#include "world/layer_internal.h"
#include "world/room.h"

namespace world {

void put_real(RValue& result, double value)
{
    // The old value is released first because result may hold a string or an array that the plain
    // assignment would leak. A builtin that sets a default and later its answer passes here twice.
    RValue_Release(&result);
    result = RValue_MakeReal(value);
}

void check_arg_count(int32_t argc, int32_t wanted, const char* name)
{
    if (argc != wanted) VM_ThrowError("%s() - wrong number of arguments", name);
}

Layer* layer_argument(Room* room, const RValue* args, int32_t index)
{
    if (RValue_Kind(args[index]) == KIND_STRING) {
        const char* name = Arg_AsString(args, index);
        return Room_FindLayerByName(room, name);
    }
    const int32_t id = Arg_AsInt32(args, index);
    return Room_FindLayerById(room, id);
}

LayerElement* element_argument(Room* room, const RValue* args, int32_t index, int32_t kind)
{
    const int32_t id = Arg_AsInt32(args, index);
    LayerElement* element = Room_FindElement(room, id, nullptr);
    // A wrong kind looks to the caller just like an id that was not found. This test is also what
    // makes the static_cast in element_as valid when kind is not 0.
    if (element == nullptr || (kind != 0 && element->kind != kind)) return nullptr;
    return element;
}

void put_real_array(RValue& result, const double* values, int32_t count)
{
    render::set_real_array(result, values, count);
}

int32_t add_created_element(Room* room, Layer* layer, LayerElement* element)
{
    const int32_t id = take_element_id();
    element->id = id;
    Layer_InsertElement(room, layer, element, false);
    // Instantiating may run game code (a sequence's create event) that deletes the element.
    if (room != nullptr && room == CurrentRoom) Room_InstantiateElement(room, layer, element);
    // Returns the local copy because element may already be gone after the instantiation above.
    // The id can then name an element that no longer exists.
    return id;
}

}  // namespace world
