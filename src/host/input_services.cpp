// Connects keyboard and mouse to the parts of the runner that call into it through service
// records: the window's input handler, the renderer's view-to-window mapping and
// application-surface rectangle.
#include "host/keyboard_mouse.h"
#include "host/window.h"
#include "host/mouse_mapping.h"
#include "render/room_draw_services.h"

void IO_ConnectServices()
{
    host::set_window_input_handler(IO_OnWindowEvent);
    render::RoomDrawServices& draw = render::room_draw_services();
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
