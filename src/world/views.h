// Views of room drawing: the 8 views of a room following their objects (rooms of games without
// layers) or running their cameras' updates (games with layers), the view-to-window mapping and
// the port scale that fit the ports into the application surface, preparing a camera to show a
// rectangle (with a 16-entry cache of prepared cameras), the GUI coordinate system with its own
// matrices, sizing the game screen to the ports, and drawing the application surface into the
// window.
//
// Ownership: process-wide state (port scale, default camera id in world/camera.h, camera cache,
// GUI settings and inverse matrix). Cameras are the camera manager's.
// Thread: main thread only.
// Failure: a missing room, camera, instance or surface makes the operation do nothing.
#pragma once

#include <cstdint>

struct Camera;

// ---- port scale ----
void Views_SetPortScale(float x, float y);
float Views_GetPortScaleX();
float Views_GetPortScaleY();

// Once per frame from DrawRoom after the pre-draw pass: views follow their objects or run their
// cameras' updates; the view-to-window mapping is refreshed and the port scale recomputed from
// the ports' extent and the application surface's size.
void Views_Update();
// At room start and after a saved game is loaded: sizes the render size from the view ports (at
// least 8 x 8) or the room.
void Room_SetScreenSizeFromPorts();

// Makes the camera show (x, y, width, height) at `angle` and applies it; nothing for null.
void Camera_SetupView(float x, float y, float width, float height, float angle, Camera* camera);
// Camera_SetupView on the default camera, which then becomes the active camera.
void Camera_SetupDefaultView(float x, float y, float width, float height, float angle);
// At load: creates the default camera and remembers its id (DefaultCameraId).
void View_CreateDefaultCamera();
// Empties the camera cache (a new game data load; tests).
void Views_ResetCameraCache();

// ---- GUI ----
struct GuiSettings {
    int32_t width = -1, height = -1;  // -1: not set
    bool maximise = false;
    float maximiseXOffset = 2147483648.0f, maximiseYOffset = 2147483648.0f;  // this value: not set
    float maximiseXScale = 1.0f, maximiseYScale = 1.0f;
};
GuiSettings& Gui_Settings();
// The GUI view matrix and the inverse matrix (window positions to GUI positions), with the scales
// and offsets.
void GuiView_Build(float* view, float* inverse, float* xscale, float* yscale, float* xoffset, float* yoffset);
// Viewport, projection, view and cull rectangle of GUI drawing.
void Gui_ApplyView();
// Gui_ApplyView without the viewport and projection.
void Display_ApplyGuiView();
// The inverse matrix of the last GUI view built.
const float* Gui_GetInverseMatrix();
// Whether the GUI passes are running (set by DrawRoom).
void Gui_SetPassActive(bool on);
bool Gui_IsPassActive();

// Draws the application surface stretched into (x, y, width, height) of the window, letterboxed or
// pillarboxed when `keepAspect`; with `plain` the fixed states are set on the device directly and
// the cached states are sent again afterwards. The interpolation flag is not read.
void AppSurface_DrawToWindow(int32_t id, float x, float y, float width, float height, bool keepAspect,
                             bool interpolate, bool plain);

// Installs what surfaces and rooms need of views and room drawing: the target view of
// surface_set_target (the default camera in games with layers), the active camera's view saved
// and restored with target stack entries, the room drawing's own target restore, and the screen
// size from the ports at room start. Called once at start-up (and by tests).
void Views_InstallHooks();
