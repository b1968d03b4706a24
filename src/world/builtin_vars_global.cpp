// The global builtin variables of the running script, the constants, the current room with its
// backgrounds and views, and the registration of all 124 global variables in their fixed order
// (the host's game state, input, timing and platform variables are in builtin_vars_host.cpp).
//
// Room, background and view getters read -1 (or the value their row names) without a current
// room; their setters then do nothing. The background and view variables take the index rule:
// an index outside 0..7, or none, means 0.
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "data/game_header.h"
#include "render/matrix_store.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "runtime/script.h"
#include "runtime/variable_access.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"
#include "world/builtin_vars_internal.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"
#include "world/room_table.h"

namespace {

using world::var_as_number;
using world::var_put;

// ---- arguments ----

constexpr int32_t kArgumentSlots = 16;

// Fetched anew on each access, so the getters and setters below see the arguments of whichever
// script call is current at that moment.
const runtime::CurrentArguments& args() { return runtime::g_CurrentArguments; }

// Shared by the sixteen numbered variables. The slot picks the argument and the index picks an
// element inside it, so argument0[2] arrives here as slot 0, index 2.
bool read_argument_slot(int32_t slot, int32_t index, RValue* out)
{
    // An argument the caller did not pass reads as undefined and still counts as success. With two
    // arguments passed, argument2 gives undefined, whereas argument[2] raises an error in
    // get_argument. Only the upper bound is checked, because N in the callers is 0 to 15.
    if (slot >= args().count || args().values == nullptr) {
        *out = RValue_MakeUndefined();
        return true;
    }
    // Points at the argument's own cell, not at a copy, and the indexed read below works on that
    // cell.
    RValue* cell = &args().values[slot];
    if (index == runtime::kNoArrayIndex) {
        RValue_Copy(out, cell);
        return true;
    }
    // A failed element read is passed on as this getter's own result.
    return RValue_GetIndexed(out, cell, nullptr, index, false, false);
}

// Slots beyond the running call's arguments have no storage: such writes are dropped.
bool write_argument_slot(int32_t slot, int32_t index, RValue* value)
{
    // Reports success although nothing is stored, so the script carries on after a dropped write.
    if (slot >= args().count || args().values == nullptr) return true;
    RValue* cell = &args().values[slot];
    // Without an index the whole argument is replaced. With one, only that element of the array
    // held in the cell changes.
    if (index == runtime::kNoArrayIndex) RValue_Copy(cell, value);
    else RValue_SetIndexed(cell, value, nullptr, index);
    return true;
}

// Here the index is the argument number itself, so argument[1] is the second argument and an
// element inside it cannot be addressed through this getter. It is stricter than the numbered
// variables: a negative index, one at or past the count, or a missing value array stops with an
// error.
bool get_argument(CInstance*, int32_t index, RValue* out)
{
    if (index < 0 || index >= args().count || args().values == nullptr) {
        VM_ThrowError("illegal access of argument, argument is not provided to script");
        return false;
    }
    // The range check above must come first, since the index is used directly as an offset into
    // the value array.
    RValue_Copy(out, &args().values[index]);
    return true;
}

// Writing follows a different rule from reading. The index is first brought into 0..15, where an
// outside one means slot 0, and write_argument_slot then drops the write if that slot was not
// passed. With two arguments, argument[1] is stored, argument[5] is dropped and argument[20] lands
// in argument 0.
bool set_argument(CInstance*, int32_t index, RValue* value)
{
    return write_argument_slot(world::var_index(index, kArgumentSlots), runtime::kNoArrayIndex, value);
}

// One instantiation per numbered variable gives each its own plain function pointer for the table,
// with the slot fixed at compile time. That leaves the index parameter free to mean an array
// element.
template <int32_t N>
bool get_argument_n(CInstance*, int32_t index, RValue* out)
{
    return read_argument_slot(N, index, out);
}
template <int32_t N>
bool set_argument_n(CInstance*, int32_t index, RValue* value)
{
    return write_argument_slot(N, index, value);
}

// ---- constants ----

bool get_pointer_invalid(CInstance*, int32_t, RValue* out)
{
    *out = RValue_MakePtr(reinterpret_cast<void*>(uintptr_t(0xFFFFFFFFu)));
    // The 32-bit constant is widened with zeros, so on a 64-bit build the pointer is
    // 0x00000000FFFFFFFF and not all ones. A comparison with a pointer made from -1 would
    // therefore fail there.
    return true;
}

bool get_nan(CInstance*, int32_t, RValue* out)
{
    // All eleven exponent bits are set and so is the top fraction bit, which is what makes the NaN
    // quiet. A zero fraction would have been an infinity.
    const uint64_t bits = 0xFFF8000000000000ull;  // quiet NaN, sign bit set
    double nan;
    // Copying the bytes keeps the exact bit pattern and avoids reading an integer through a double
    // pointer, which the language does not allow.
    std::memcpy(&nan, &bits, sizeof nan);
    return var_put(out, nan);
}

// ---- room ----

Room* room() { return CurrentRoom; }

// Only asks for the change: the index goes to the room_goto service together with the current
// transition kind. CurrentRoomIndex, which the getter of the same variable reads, is not touched
// here, and without the service the assignment has no effect.
bool set_room(CInstance*, int32_t, RValue* value)
{
    const int32_t index = world::var_rounded(value);
    if (world::builtin_var_services().room_goto != nullptr)
        world::builtin_var_services().room_goto(index, g_GameGlobals.transitionKind);
    return true;
}

// The room owns its caption as a separate heap string, so the setter stores a private copy and
// frees the one it replaces. A value that is not a string removes the caption, which then reads as
// empty text.
bool set_room_caption(CInstance*, int32_t, RValue* value)
{
    Room* r = room();
    if (r == nullptr) return true;
    // Duplicated before the old buffer is freed, so the new text is complete before anything is
    // released.
    char* text = RValue_Kind(*value) == KIND_STRING ? String_Duplicate(RValue_StringTextOrEmpty(value)) : nullptr;
    if (r->caption != nullptr) QX_FREE(r->caption);
    r->caption = text;
    return true;
}

// Unlike the numeric room variables this one stays a string in every case: no room and no caption
// both read as empty text.
bool get_room_caption(CInstance*, int32_t, RValue* out)
{
    RValue_InitString(out, room() != nullptr && room()->caption != nullptr ? room()->caption : "");
    return true;
}

// The speed has two sources. With layers enabled it is the game clock's rate, or 30 if the host
// supplies no clock function, and the room is not consulted. Otherwise it is the current room's
// own field.
bool get_room_speed(CInstance*, int32_t, RValue* out)
{
    if (world::layers_enabled()) {
        const auto fps = world::builtin_var_services().game_clock_fps;
        return var_put(out, fps != nullptr ? fps() : 30.0);
    }
    return var_put(out, room() != nullptr ? room()->speed : -1);
}

bool set_room_speed(CInstance*, int32_t, RValue* value)
{
    const double n = var_as_number(value);
    // Checked before either target is chosen, so a bad speed raises the error even when there is
    // no room to receive it, and nothing is changed.
    if (!(world::var_round(n) > 0)) {
        VM_ThrowError("Trying to set the room speed to a value <= 0.");
        return false;
    }
    // Must test the same condition as get_room_speed, otherwise a script would write one source
    // and read back the other.
    if (world::layers_enabled()) {
        if (world::builtin_var_services().game_clock_set_speed != nullptr)
            world::builtin_var_services().game_clock_set_speed(n);
    } else if (room() != nullptr) {
        // The room field is an integer and the fraction is cut off: 59.9 is stored as 59. The
        // clock in the branch above receives 59.9 unchanged.
        room()->speed = static_cast<int32_t>(std::trunc(n));
    }
    return true;
}

// Finds the id by walking the room's active list from its head, so the cost grows with the index,
// and a script looping over all instances walks the list again for each one. Index 2 follows
// roomNext twice.
bool get_instance_id(CInstance*, int32_t index, RValue* out)
{
    const RoomInstanceList* list = room() != nullptr ? &room()->active : nullptr;
    // The index rule of backgrounds and views does not apply here. An index outside the list reads
    // -4 and never falls back to the first instance.
    if (list == nullptr || index < 0 || index >= list->count) return var_put(out, -4.0);
    CInstance* instance = list->head;
    // The null test ends the walk if the chain is shorter than the count says, and the result is
    // then -4 as well.
    for (int32_t i = 0; i < index && instance != nullptr; ++i) instance = instance->roomNext;
    return var_put(out, instance != nullptr ? instance->id : -4);
}

// ---- backgrounds and views ----

RoomBackground* background(int32_t index)
{
    // The index is brought into range before use, so a null result means only that there is no
    // current room. Callers rely on that and test nothing else.
    return room() != nullptr ? &room()->backgrounds[world::var_index(index, ROOM_BACKGROUND_COUNT)] : nullptr;
}
RoomView* view(int32_t index)
{
    return room() != nullptr ? &room()->views[world::var_index(index, ROOM_VIEW_COUNT)] : nullptr;
}

// The size is not kept in the room. It is looked up through the host's service from the
// background's image index, so assigning background_index changes what these two variables read.
bool background_size(CInstance*, int32_t index, RValue* out, bool height)
{
    const RoomBackground* b = background(index);
    int32_t w = 0, h = 0;
    const auto fn = world::room_services().background_size;
    // The order of the tests matters: b must be known to exist before its index is passed on. A
    // missing room, a missing service and a failed lookup all read 0, not -1.
    if (b == nullptr || fn == nullptr || !fn(b->index, &w, &h)) return var_put(out, 0.0);
    return var_put(out, height ? h : w);
}

// Builds a getter as a lambda without captures, which converts to the plain function pointer the
// table holds. The expression may use index and is evaluated on each read, not when the table is
// built.
#define GET(expr) [](CInstance*, int32_t index, RValue* out) -> bool { (void)index; return var_put(out, (expr)); }
// The statement may use index and value, and the setter reports success whatever it does. A comma
// outside parentheses would split the macro argument, so the statement must not contain one.
#define SET(stmt) [](CInstance*, int32_t index, RValue* value) -> bool { (void)index; (void)value; stmt; return true; }
// A room field: -1 without a room.
#define ROOM_GET(field) GET(room() != nullptr ? double(room()->field) : -1.0)
// The cast gives both branches the type double, so flags, integers and floats take the same path
// through var_put.
#define BG_GET(field) GET(background(index) != nullptr ? double(background(index)->field) : -1.0)
// The value is converted only if there is a room, because the conversion stands inside the guarded
// assignment.
#define BG_SET(field, conv) SET(if (RoomBackground* b = background(index)) b->field = conv(value))
#define VIEW_GET(field) GET(view(index) != nullptr ? double(view(index)->field) : -1.0)
#define VIEW_SET(field, conv) SET(if (RoomView* v = view(index)) v->field = conv(value))
// View geometry: the visible-world rectangle is invalidated also without a room.
#define VIEW_SET_BOUNDS(field, conv) \
    SET(if (RoomView* v = view(index)) v->field = conv(value); Graphics_InvalidateViewBounds())

// Fields set through this keep single precision, so a script that assigns 0.1 reads back about
// 0.100000001.
float as_float(const RValue* value) { return static_cast<float>(var_as_number(value)); }
bool flag1(const RValue* value) { return world::var_flag_at_least_one(value); }
int32_t rounded(const RValue* value) { return world::var_rounded(value); }

// Position in this array is position in the registration order, so entries must not be moved or
// inserted casually. A nullptr in the last column means the variable has no setter. debug_mode
// reads 1 only if a game header is present and the lowest bit of its first body byte is clear.
const world::GlobalVariableEntry kArgumentsAndRoom[] = {
    {"argument_relative",
     GET(world::event_dispatch_services().argument_relative != nullptr && *world::event_dispatch_services().argument_relative
             ? 1.0 : 0.0), nullptr},
    {"argument", get_argument, set_argument},
    {"argument0", get_argument_n<0>, set_argument_n<0>},
    {"argument1", get_argument_n<1>, set_argument_n<1>},
    {"argument2", get_argument_n<2>, set_argument_n<2>},
    {"argument3", get_argument_n<3>, set_argument_n<3>},
    {"argument4", get_argument_n<4>, set_argument_n<4>},
    {"argument5", get_argument_n<5>, set_argument_n<5>},
    {"argument6", get_argument_n<6>, set_argument_n<6>},
    {"argument7", get_argument_n<7>, set_argument_n<7>},
    {"argument8", get_argument_n<8>, set_argument_n<8>},
    {"argument9", get_argument_n<9>, set_argument_n<9>},
    {"argument10", get_argument_n<10>, set_argument_n<10>},
    {"argument11", get_argument_n<11>, set_argument_n<11>},
    {"argument12", get_argument_n<12>, set_argument_n<12>},
    {"argument13", get_argument_n<13>, set_argument_n<13>},
    {"argument14", get_argument_n<14>, set_argument_n<14>},
    {"argument15", get_argument_n<15>, set_argument_n<15>},
    {"argument_count", GET(args().count), nullptr},
    {"debug_mode", GET(data::game_header().present && (data::game_header().body[0] & 1) == 0 ? 1.0 : 0.0), nullptr},
    {"pointer_invalid", get_pointer_invalid, nullptr},
    {"pointer_null", [](CInstance*, int32_t, RValue* out) { return *out = RValue_MakePtr(nullptr), true; }, nullptr},
    {"undefined", [](CInstance*, int32_t, RValue* out) { return *out = RValue_MakeUndefined(), true; }, nullptr},
    {"NaN", get_nan, nullptr},
    {"infinity", GET(std::numeric_limits<double>::infinity()), nullptr},
    {"room", GET(CurrentRoomIndex), set_room},
    {"room_first", GET(Room_GetFirst()), nullptr},
    {"room_last", GET(Room_GetLast()), nullptr},
    {"transition_kind", GET(g_GameGlobals.transitionKind), [](CInstance*, int32_t, RValue* value) {
         // The assigned kind is held only until the message is printed.
         g_GameGlobals.transitionKind = world::var_rounded(value);
         DebugConsole_Printf("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                             "SV_TransitionKind() .\n");
         // Whatever was assigned, the variable reads 0 afterwards, and set_room passes that 0 on
         // to room_goto.
         g_GameGlobals.transitionKind = 0;
         return true;
     }},
    {"transition_steps", GET(0.0), SET((void)0)},
};

// The color and colour spellings are separate entries over the same room field, so a write through
// one is seen through the other. View positions and sizes are stored as floats, while ports,
// borders and speeds are rounded to integers.
const world::GlobalVariableEntry kRoomAndViews[] = {
    {"instance_count", GET(room() != nullptr ? room()->active.count : -1), nullptr},
    {"instance_id", get_instance_id, nullptr},
    {"room_width", ROOM_GET(width), SET(if (room() != nullptr) room()->width = rounded(value))},
    {"room_height", ROOM_GET(height), SET(if (room() != nullptr) room()->height = rounded(value))},
    {"room_caption", get_room_caption, set_room_caption},
    {"room_speed", get_room_speed, set_room_speed},
    {"room_persistent", ROOM_GET(persistent), SET(if (room() != nullptr) room()->persistent = flag1(value))},
    {"background_color", ROOM_GET(colour), SET(if (room() != nullptr) room()->colour = rounded(value))},
    {"background_showcolor", ROOM_GET(showColour), SET(if (room() != nullptr) room()->showColour = flag1(value))},
    {"background_colour", ROOM_GET(colour), SET(if (room() != nullptr) room()->colour = rounded(value))},
    {"background_showcolour", ROOM_GET(showColour), SET(if (room() != nullptr) room()->showColour = flag1(value))},
    {"background_visible", BG_GET(visible), BG_SET(visible, flag1)},
    {"background_foreground", BG_GET(foreground), BG_SET(foreground, flag1)},
    {"background_index", BG_GET(index), BG_SET(index, rounded)},
    {"background_x", BG_GET(x), BG_SET(x, as_float)},
    {"background_y", BG_GET(y), BG_SET(y, as_float)},
    {"background_width", [](CInstance* s, int32_t i, RValue* o) { return background_size(s, i, o, false); }, nullptr},
    {"background_height", [](CInstance* s, int32_t i, RValue* o) { return background_size(s, i, o, true); }, nullptr},
    {"background_htiled", BG_GET(htiled), BG_SET(htiled, flag1)},
    {"background_vtiled", BG_GET(vtiled), BG_SET(vtiled, flag1)},
    {"background_xscale", BG_GET(xscale), BG_SET(xscale, as_float)},
    {"background_yscale", BG_GET(yscale), BG_SET(yscale, as_float)},
    {"background_hspeed", BG_GET(hspeed), BG_SET(hspeed, as_float)},
    {"background_vspeed", BG_GET(vspeed), BG_SET(vspeed, as_float)},
    {"background_blend", BG_GET(blend), BG_SET(blend, rounded)},
    {"background_alpha", BG_GET(alpha), BG_SET(alpha, as_float)},
    {"view_enabled", ROOM_GET(viewsEnabled), SET(if (room() != nullptr) room()->viewsEnabled = flag1(value))},
    {"view_current", GET(room() != nullptr ? g_GameGlobals.viewCurrent : -1), nullptr},
    {"view_visible", VIEW_GET(visible), VIEW_SET(visible, flag1)},
    {"view_xview", VIEW_GET(x), VIEW_SET_BOUNDS(x, as_float)},
    {"view_yview", VIEW_GET(y), VIEW_SET_BOUNDS(y, as_float)},
    {"view_wview", VIEW_GET(width), VIEW_SET_BOUNDS(width, as_float)},
    {"view_hview", VIEW_GET(height), VIEW_SET_BOUNDS(height, as_float)},
    {"view_xport", VIEW_GET(portX), VIEW_SET_BOUNDS(portX, rounded)},
    {"view_yport", VIEW_GET(portY), VIEW_SET_BOUNDS(portY, rounded)},
    {"view_wport", VIEW_GET(portWidth), VIEW_SET_BOUNDS(portWidth, rounded)},
    {"view_hport", VIEW_GET(portHeight), VIEW_SET_BOUNDS(portHeight, rounded)},
    {"view_angle", VIEW_GET(angle), VIEW_SET_BOUNDS(angle, as_float)},
    {"view_hborder", VIEW_GET(borderX), VIEW_SET(borderX, rounded)},
    {"view_vborder", VIEW_GET(borderY), VIEW_SET(borderY, rounded)},
    {"view_hspeed", VIEW_GET(speedX), VIEW_SET(speedX, rounded)},
    {"view_vspeed", VIEW_GET(speedY), VIEW_SET(speedY, rounded)},
    {"view_object", VIEW_GET(object), VIEW_SET(object, rounded)},
    // Without a room the surface reads -1 and the camera 0, like the other view fields.
    {"view_surface_id", VIEW_GET(surfaceId), VIEW_SET(surfaceId, rounded)},
    {"view_camera", GET(view(index) != nullptr ? double(view(index)->cameraId) : 0.0), VIEW_SET(cameraId, rounded)},
};

#undef GET
#undef SET
#undef ROOM_GET
#undef BG_GET
#undef BG_SET
#undef VIEW_GET
#undef VIEW_SET
#undef VIEW_SET_BOUNDS

}  // namespace

namespace world {

// Also used for the host's tables. Entries are registered strictly in array order, each with the
// same final argument.
void register_global_entries(const GlobalVariableEntry* entries, size_t count)
{
    for (size_t i = 0; i < count; ++i) BuiltinVar_Register(entries[i].name, entries[i].getter, entries[i].setter, true);
}

}  // namespace world

void BuiltinVar_RegisterGlobal()
{
    // The split is fixed, then recorded as the start of the globals, before the first global is
    // registered. Both steps have to stay ahead of the registrations.
    runtime::fix_builtin_var_split();
    BuiltinVar_GlobalStart = runtime::builtin_var_split();
    // These five calls fix the overall order: 30 entries, then 10, 45, 33 and 6, which makes 124.
    // The game state table sits between the two tables of this file, which is why they are not one
    // array.
    world::register_global_entries(kArgumentsAndRoom, std::size(kArgumentsAndRoom));
    world::register_game_state_variables();
    world::register_global_entries(kRoomAndViews, std::size(kRoomAndViews));
    world::register_host_variables();
    world::register_os_variables();
}
