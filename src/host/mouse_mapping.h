// Window positions to room positions through the views drawn in the last frame, room positions
// back to port positions, and window positions to GUI positions.
//
// The renderer fills the view slots (one per room view, slots 0..7 of 32) every step and keeps the
// display geometry below up to date; the application surface is shown stretched into the window,
// letterboxed when the aspect ratio is kept. Legacy views are rectangles with an angle; with the
// second-generation switch a slot maps through its camera's matrices.
//
// Ownership: process-wide tables, no allocation. Thread: main thread only. Failure: slots above
// 31, not in use or with an empty port are ignored (the mapping writes nothing).
#pragma once

#include <cstdint>

constexpr int32_t VIEW_MAPPING_SLOTS = 32;

// Sizes and switches the mapping reads, refreshed from the renderer once per step
// (Window_RefreshMappingDisplay; tests set them directly). The port scale and the GUI transform
// are read from the views at each use (world/views.h).
struct WindowMappingDisplay {
    float displayWidth = 640.0f, displayHeight = 480.0f;  // Wd, Hd
    float windowWidth = 640.0f, windowHeight = 480.0f;    // Ww, Hw
    float surfaceWidth = 640.0f, surfaceHeight = 480.0f;  // Ws, Hs: the application surface
    bool keepAspect = false;
    bool appSurfaceInUse = true;
};
WindowMappingDisplay& Window_MappingDisplay();
// Takes the display size, the application surface's size and use, and the keep-aspect switch
// from the renderer and its services.
void Window_RefreshMappingDisplay();

void Window_SetViewMapping(int32_t slot, float portX, float portY, float portWidth, float portHeight, float viewX,
                           float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                           int32_t cameraId);
void Window_ClearViewMapping(int32_t slot);
// All slots not in use (start-up).
void Window_ClearAllViewMappings();
int32_t Window_ViewMappingCount();

// The part of the window in which the application surface is shown.
void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

void View_WindowToRoomForView(int32_t slot, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void View_RoomToPortForView(int32_t slot, float roomX, float roomY, int32_t* portX, int32_t* portY);
void View_WindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
// The slot of the view under a window point, or -1.
int32_t View_FindAtWindowPoint(int32_t x, int32_t y);

// Room position of input device 0..9 (0 for other devices; the window position without a room),
// both coordinates from one mapping, or one of them.
void IO_GetDeviceMouse(int32_t device, int32_t* roomX, int32_t* roomY);
int32_t IO_GetDeviceMouseX(int32_t device);
int32_t IO_GetDeviceMouseY(int32_t device);
// Room position of device 0 through one slot; the window position when the slot maps nothing.
int32_t Window_ViewMouseX(int32_t slot);
int32_t Window_ViewMouseY(int32_t slot);

// A window point in GUI coordinates (the renderer's window-to-GUI inverse matrix).
void Gui_FromWindow(float x, float y, float* guiX, float* guiY);
