// The room builtins.
#include "world/room_builtins.h"

#include <cstring>

#include "runtime/array.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/rvalue.h"
#include "sprites/background.h"
#include "world/layer_internal.h"
#include "world/room.h"
#include "world/room_table.h"

namespace world {

namespace {

void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }
Room* room_arg(RValue* args) { return Room_Get(Arg_AsInt32(args, 0)); }

// View `vind` of the room, or null for a missing room or an index outside 0 .. 7.
RoomView* view_arg(RValue* args)
{
    Room* room = room_arg(args);
    const int32_t view = Arg_AsInt32(args, 1);
    if (room == nullptr || view < 0 || view >= ROOM_VIEW_COUNT) return nullptr;
    return &room->views[view];
}

}  // namespace

// Gives every body the short names r for the result slot and a for the argument array. Both
// instance parameters stay unnamed, so a builtin that needs the calling instance cannot use this
// macro as it stands.
#define QX_ROOM(name) void F##name(RValue& r, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, RValue* a)

QX_ROOM(room_exists) { set_real(r, Room_Exists(Arg_AsInt32(a, 0)) ? 1 : 0); }
QX_ROOM(room_get_name) { RValue_AssignString(&r, Room_GetName(Arg_AsInt32(a, 0))); }
QX_ROOM(room_set_width)
{
    if (Room* room = room_arg(a)) room->width = Arg_AsInt32(a, 1);
}
QX_ROOM(room_set_height)
{
    if (Room* room = room_arg(a)) room->height = Arg_AsInt32(a, 1);
}
QX_ROOM(room_set_caption)
{
    Room* room = room_arg(a);
    if (room == nullptr) return;
    const char* text = Arg_AsString(a, 1);
    const size_t length = std::strlen(text);
    // The extra byte holds the terminator, so an empty caption still gets a one-byte allocation.
    // The copy is complete before the old caption is released, and the pointer is replaced last.
    auto* copy = static_cast<char*>(QX_ALLOC(length + 1, false));
    std::memcpy(copy, text, length + 1);
    // A caption read from the game data lies inside it and is not freed.
    free_owned_text(room->caption);
    room->caption = copy;
}
QX_ROOM(room_set_persistent)
{
    if (Room* room = room_arg(a)) room->persistent = Arg_AsBool(a, 1);
}
// Also registered as room_set_background_colour.
QX_ROOM(room_set_background_color)
{
    Room* room = room_arg(a);
    if (room == nullptr) return;
    // The value is stored unmasked; DrawTheRoom keeps its low 24 bits and forces the alpha byte
    // when it clears.
    room->colour = Arg_AsInt32(a, 1);
    room->showColour = Arg_AsBool(a, 2);
}
QX_ROOM(room_set_view_enabled)
{
    // DrawRoom reads this flag to choose between drawing the visible views one by one and drawing
    // the whole room once.
    if (Room* room = room_arg(a)) room->viewsEnabled = Arg_AsBool(a, 1);
}
QX_ROOM(room_set_viewport)
{
    RoomView* view = view_arg(a);
    if (view == nullptr) return;
    view->visible = Arg_AsBool(a, 2);
    // The port is stored in unscaled units. draw_views multiplies it by the current port scale,
    // and does not use it while the view has an existing surface of its own.
    view->portX = Arg_AsInt32(a, 3);
    view->portY = Arg_AsInt32(a, 4);
    view->portWidth = Arg_AsInt32(a, 5);
    view->portHeight = Arg_AsInt32(a, 6);
}
QX_ROOM(room_get_viewport)
{
    // The array goes into the result before the view is looked up, so game code gets an array even
    // for a missing room or a bad index: five zeros in that case.
    RefDynamicArrayOfRValue* array = Array_New();
    r.kind = KIND_ARRAY;
    r.flags = 0;
    r.arr = array;
    const RoomView* view = view_arg(a);
    const double values[5] = {view != nullptr && view->visible ? 1.0 : 0.0, view != nullptr ? view->portX : 0.0,
                              view != nullptr ? view->portY : 0.0, view != nullptr ? view->portWidth : 0.0,
                              view != nullptr ? view->portHeight : 0.0};
    // If the array cannot grow to five elements, the result stays the array as it is, with no
    // values written.
    if (!Array_SetLength(array, 5)) return;
    for (int32_t i = 0; i < 5; ++i) *Array_GetElement(array, i) = RValue_MakeReal(values[i]);
}
QX_ROOM(room_get_camera)
{
    const RoomView* view = view_arg(a);
    // -1 stands for a missing room or view index.
    set_real(r, view != nullptr ? view->cameraId : -1);
}
QX_ROOM(room_set_camera)
{
    // The id is stored without a check. draw_views looks the camera up on each use and skips the
    // camera scripts when the lookup gives null.
    if (RoomView* view = view_arg(a)) view->cameraId = Arg_AsInt32(a, 2);
}
QX_ROOM(room_add) { set_real(r, Room_Add()); }
QX_ROOM(room_duplicate) { set_real(r, Room_Duplicate(Arg_AsInt32(a, 0))); }
QX_ROOM(room_assign)
{
    if (!Room_Assign(Arg_AsInt32(a, 0), Arg_AsInt32(a, 1))) VM_ThrowError("Error assigning a room.");
}
QX_ROOM(room_instance_add)
{
    Room* room = room_arg(a);
    // The arguments after the room are converted only when the room exists; otherwise the result
    // is -1.
    set_real(r, room != nullptr ? Room_AddInstanceDefinition(room, Arg_AsFloat(a, 1), Arg_AsFloat(a, 2),
                                                             Arg_AsInt32(a, 3))
                                : -1);
}
// Clearing a room's instance definitions is an empty operation: they stay.
QX_ROOM(room_instance_clear) {}
QX_ROOM(tileset_get_name) { RValue_AssignString(&r, Background_GetName(Arg_AsInt32(a, 0))); }

#undef QX_ROOM

}  // namespace world
