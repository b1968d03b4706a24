// The application surface, GUI and pointer builtins.
#include "host/gui_builtins.h"

#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "render/display.h"
#include "render/script_arrays.h"
#include "render/surfaces.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "world/room_draw.h"
#include "world/views.h"

namespace host {

namespace {

// Every builtin that answers a number goes through here, so integers, sizes and flags all reach
// the script as reals.
void put_real(RValue& r, double value) { r = RValue_MakeReal(value); }

// Put in both maximise offsets when the script gives none. It is 2 to the power 31, which a float
// holds exactly, so an equality test against it is reliable.
constexpr float kNoOffset = 2147483648.0f;

// The application surface's size; the back buffer's while there is none.
int32_t application_surface_width()
{
    const int32_t width = Surface_GetWidth(Surface_GetApplicationSurface());
    // A negative width is taken as "no surface"; a width of 0 would still be reported as it is.
    return width >= 0 ? width : Display_GetWidth();
}
int32_t application_surface_height()
{
    const int32_t height = Surface_GetHeight(Surface_GetApplicationSurface());
    return height >= 0 ? height : Display_GetHeight();
}

// The record of a handle (1..128), or null after raising the handle error.
VirtualKey* virtual_key_of(int32_t handle)
{
    VirtualKey* table = VirtualKey_Table();
    // Handles are the slot plus 1: handle 1 is slot 0 and handle 128 is slot 127, while handle 0
    // becomes -1 and is refused.
    const int32_t slot = handle - 1;
    if (table == nullptr || slot < 0 || slot >= VIRTUAL_KEY_COUNT) {
        VM_ThrowError("Illegal virtual key handle");
        return nullptr;
    }
    return &table[slot];
}

}  // namespace

int32_t Mouse_GetRawX(int32_t device)
{
    // The range is checked before the array is indexed, because the device number comes straight
    // from script arguments.
    return device >= 0 && device < IO_DEVICE_COUNT ? IO_Live().windowX[device] : 0;
}
int32_t Mouse_GetRawY(int32_t device)
{
    return device >= 0 && device < IO_DEVICE_COUNT ? IO_Live().windowY[device] : 0;
}

#define QX_GUI(name)                                                                              \
    void F##name([[maybe_unused]] RValue& r, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
                 [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* a)

// Switching the surface off keeps its size, so that switching it on again brings it back at that
// size.
QX_GUI(application_surface_enable)
{
    const bool enable = Arg_AsReal(a, 0) > 0.5;
    // The size has to be read before the flag changes below. When the surface is already off this
    // is skipped, so a second switch-off makes no new size request.
    if (AppSurface_IsEnabled()) {
        const int32_t id = Surface_GetApplicationSurface();
        if (Surface_Exists(id)) AppSurface_RequestSize(Surface_GetWidth(id), Surface_GetHeight(id), false);
    }
    AppSurface_SetEnabled(enable);
}
QX_GUI(application_surface_is_enabled) { put_real(r, AppSurface_IsEnabled() ? 1 : 0); }
QX_GUI(application_surface_draw_enable) { AppSurface_SetDrawEnabled(Arg_AsReal(a, 0) > 0.5); }
QX_GUI(application_get_position)
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    // The last two values are the right and bottom edges, not a width and a height.
    const double rect[4] = {double(left), double(top), double(right), double(bottom)};
    render::set_real_array(r, rect, 4);
}
QX_GUI(display_get_gui_width)
{
    const int32_t width = Gui_Settings().width;
    // A negative stored width means that none was set, as after display_set_gui_maximise; the
    // surface's width is then the answer.
    put_real(r, width >= 0 ? width : application_surface_width());
}
QX_GUI(display_get_gui_height)
{
    const int32_t height = Gui_Settings().height;
    put_real(r, height >= 0 ? height : application_surface_height());
}
QX_GUI(display_set_gui_size)
{
    const int32_t width = Arg_AsInt32(a, 0), height = Arg_AsInt32(a, 1);
    GuiSettings& gui = Gui_Settings();
    gui.width = width;
    gui.height = height;
    // A fixed size and the maximise mapping exclude each other, so scales and offsets left by an
    // earlier maximise call are cleared too.
    gui.maximise = false;
    gui.maximiseXScale = gui.maximiseYScale = 1.0f;
    gui.maximiseXOffset = gui.maximiseYOffset = kNoOffset;
    // While the GUI layer is being drawn, the new settings are applied at once so that the rest of
    // the pass uses them.
    if (Gui_IsPassActive()) Display_ApplyGuiView();
    put_real(r, 0);
}
// (x scale, y scale [, x offset, y offset]); two arguments that are both -1 keep the defaults.
QX_GUI(display_set_gui_maximise)
{
    GuiSettings& gui = Gui_Settings();
    gui.maximise = true;
    gui.maximiseXOffset = gui.maximiseYOffset = kNoOffset;
    gui.maximiseXScale = gui.maximiseYScale = 1.0f;
    // Undoes an earlier display_set_gui_size, so the two size getters fall back to the surface's
    // size.
    gui.width = gui.height = -1;
    // The pair (-1, -1) has this meaning only with exactly two arguments; with three or four, a -1
    // is stored as a scale like any other number.
    const bool defaults = argc == 2 && Arg_AsReal(a, 0) == -1.0 && Arg_AsReal(a, 1) == -1.0;
    if (!defaults) {
        // Each argument is tested by count, so a call with one argument sets the x scale and
        // leaves the y scale at 1.
        if (argc > 0) gui.maximiseXScale = Arg_AsFloat(a, 0);
        if (argc > 1) gui.maximiseYScale = Arg_AsFloat(a, 1);
        if (argc > 2) gui.maximiseXOffset = Arg_AsFloat(a, 2);
        if (argc > 3) gui.maximiseYOffset = Arg_AsFloat(a, 3);
    }
    if (Gui_IsPassActive()) Display_ApplyGuiView();
}
QX_GUI(device_mouse_raw_x) { put_real(r, Mouse_GetRawX(Arg_AsInt32(a, 0))); }
QX_GUI(device_mouse_raw_y) { put_real(r, Mouse_GetRawY(Arg_AsInt32(a, 0))); }

QX_GUI(virtual_key_add)
{
    const int32_t x = Arg_AsInt32(a, 0), y = Arg_AsInt32(a, 1), width = Arg_AsInt32(a, 2), height = Arg_AsInt32(a, 3);
    const int32_t key = Arg_AsInt32(a, 4);
    // Set before the search, so a full table answers -1.
    put_real(r, -1);
    VirtualKey* record = VirtualKey_FindFree();
    if (record == nullptr) return;
    // Saved because the reset below clears the whole record, and the slot is what ties it to its
    // handle.
    const uint16_t slot = record->slot;
    *record = VirtualKey{};
    record->slot = slot;
    record->left = x;
    record->top = y;
    record->width = width;
    record->height = height;
    // The edges are stored beside the size and must change with it: x 10 and width 50 give right
    // 60.
    record->right = x + width;
    record->bottom = y + height;
    record->keyCode = key;
    // Assigned rather than added, so a new key starts without the shown flag until
    // virtual_key_show sets it.
    record->flags = VIRTUAL_KEY_IN_USE;
    // The reverse of virtual_key_of: slot 4 is returned as handle 5.
    put_real(r, slot + 1);
}
QX_GUI(virtual_key_delete)
{
    // VirtualKey_Delete is given the slot, one less than the script's handle. After a bad handle
    // the error is already raised and nothing is deleted.
    if (VirtualKey* record = virtual_key_of(Arg_AsInt32(a, 0))) VirtualKey_Delete(record->slot);
}
QX_GUI(virtual_key_show)
{
    if (VirtualKey* record = virtual_key_of(Arg_AsInt32(a, 0))) record->flags |= VIRTUAL_KEY_SHOWN;
}
QX_GUI(virtual_key_hide)
{
    // The complement is computed as an int, so it is narrowed back to the width of the flags; the
    // in-use bit stays set.
    if (VirtualKey* record = virtual_key_of(Arg_AsInt32(a, 0))) record->flags &= uint16_t(~VIRTUAL_KEY_SHOWN);
}
QX_GUI(device_zero) { put_real(r, 0); }

#undef QX_GUI

}  // namespace host
