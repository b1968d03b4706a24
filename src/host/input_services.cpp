// Connects keyboard and mouse to the parts of the runner that call into it through service
// records: the step's input update, the window's input handler, the rooms' input clearing, the
// builtin variables of the mouse and keyboard, the renderer's view-to-window mapping and
// application-surface rectangle.
#include <cstring>

#include "host/event_phases.h"
#include "host/gamepad.h"
#include "host/input_recording.h"
#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "host/platform_builtins.h"
#include "host/step.h"
#include "host/window.h"
#include "world/builtin_variables.h"
#include "world/room_draw_services.h"
#include "world/room_services.h"

void IO_ConnectServices()
{
    host::step_services().input_update = [] {
        // The window's touch and click points as they stand before this frame's step.
        std::memcpy(IO_StepInputPoints(), IO_WindowInputPoints(), sizeof(InputPoint) * IO_INPUT_POINT_COUNT);
        Window_RefreshMappingDisplay();
        IO_Update();
        // A played-back recording stands for all input: the pads are not read meanwhile.
        if (!InputRecord_IsPlaying()) Gamepad_Update();
        Pause_UpdateStep();
    };
    host::set_window_input_handler(IO_OnWindowEvent);
    host::event_phase_services().device_mouse = [](int32_t* x, int32_t* y) { IO_GetDeviceMouse(0, x, y); };

    // The first room starts with no input left over; a room end forgets which virtual keys
    // were held, so a contact held across the change presses them again in the next room.
    world::RoomServices& rooms = world::room_services();
    rooms.input_clear = IO_Clear;
    rooms.input_room_end = IO_ClearVirtualKeyStates;

    world::BuiltinVarServices& vars = world::builtin_var_services();
    vars.mouse_x = [] { return static_cast<float>(IO_GetDeviceMouseX(0)); };
    vars.mouse_y = [] { return static_cast<float>(IO_GetDeviceMouseY(0)); };
    vars.mouse_button = [] { return IO_GetMouseButton(0); };
    vars.mouse_last_button = [] { return IO_GetMouseLastButton(0); };
    vars.set_mouse_button = [](int32_t button) { IO_SetMouseButton(button, 0); };
    vars.set_mouse_last_button = [](int32_t button) { IO_SetMouseLastButton(button, 0); };
    vars.key = IO_GetKey;
    vars.last_key = IO_GetLastKey;
    vars.last_char = IO_GetLastChar;
    vars.set_key = IO_SetKey;
    vars.set_last_key = IO_SetLastKey;
    vars.set_last_char = [](uint8_t byte) {
        const char text[2] = {static_cast<char>(byte), 0};
        IO_SetLastChar(text);
    };
    vars.keyboard_string = IO_GetKeyboardString;
    vars.set_keyboard_string = IO_SetKeyboardString;

    world::RoomDrawServices& draw = world::room_draw_services();
    draw.set_view_mapping = [](int32_t view, double portX, double portY, double portWidth, double portHeight,
                               double viewX, double viewY, double viewWidth, double viewHeight, double angle,
                               int32_t surface, int32_t camera) {
        Window_SetViewMapping(view, static_cast<float>(portX), static_cast<float>(portY),
                              static_cast<float>(portWidth), static_cast<float>(portHeight), static_cast<float>(viewX),
                              static_cast<float>(viewY), static_cast<float>(viewWidth),
                              static_cast<float>(viewHeight), static_cast<float>(angle), surface, camera);
    };
    draw.clear_view_mapping = Window_ClearViewMapping;
    draw.app_surface_rect = [](int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
        Window_RefreshMappingDisplay();
        Window_GetAppSurfaceRect(left, top, right, bottom);
    };
}
