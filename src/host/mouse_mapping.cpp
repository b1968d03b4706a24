// Window-to-room and window-to-GUI mapping of pointer positions.
#include "host/mouse_mapping.h"

#include <cmath>

#include "data/game_header.h"
#include "host/keyboard_mouse.h"
#include "render/display.h"
#include "render/surfaces.h"
#include "runtime/game_generation.h"
#include "world/camera.h"
#include "world/room.h"
#include "world/room_draw_services.h"
#include "world/room_lifecycle.h"
#include "world/views.h"

namespace {

// One view's mapping as of its last Window_SetViewMapping call. The order of the fields matters
// because that function fills the struct by position, with the view rectangle before the port
// rectangle, although its own parameters come port first. When inUse is false the other fields may
// still hold old values, so readers test inUse first.
struct ViewSlot {
    bool inUse = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

// Shared by the mapping functions below. Window_RefreshMappingDisplay fills it, and callers can
// also write to it through the reference that Window_MappingDisplay returns.
WindowMappingDisplay g_display;
ViewSlot g_slots[VIEW_MAPPING_SLOTS];
// Equals the number of slots whose inUse is true. Window_SetViewMapping and
// Window_ClearViewMapping change the flag and the count together.
int32_t g_slotCount = 0;

constexpr float kPi = 3.1415927f;

// Nearest integer, ties to even (the default rounding mode).
int32_t round_even(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// A window point in port space (the letterboxed area's corner is the origin).
void window_to_port(int32_t x, int32_t y, int32_t* px, int32_t* py)
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // The bars on opposite sides are equally wide, so the width that shows the surface is the
    // window width less twice the left bar. With a 640 wide surface in a 1280 wide window, no bars
    // and a port scale of 1, x = 320 gives 640 / 1280 * 320 = 160. A point well inside the left or
    // top bar comes out negative.
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    const auto a = static_cast<float>(left), b = static_cast<float>(top);
    const WindowMappingDisplay& d = g_display;
    *px = static_cast<int32_t>((d.surfaceWidth / (d.windowWidth - 2.0f * a)) / Views_GetPortScaleX() * (static_cast<float>(x) - a));
    *py = static_cast<int32_t>((static_cast<float>(y) - b) * ((d.surfaceHeight / (d.windowHeight - 2.0f * b)) / Views_GetPortScaleY()));
}

bool eligible(const Room* room, int32_t slot)
{
    // The range test comes first because the room has only ROOM_VIEW_COUNT views while the slot
    // table is longer; without it the next line would index past the room's views.
    if (slot >= ROOM_VIEW_COUNT || !g_slots[slot].inUse) return false;
    const RoomView& view = room->views[slot];
    // A view with a surface of its own is not drawn straight to the window, so the pointer can't
    // be over it.
    return view.visible && view.surfaceId == -1;
}

// Whether the mapping of (x, y) through `slot` lies inside the slot's view (legacy) or port
// (second generation).
bool slot_contains(int32_t slot, int32_t x, int32_t y, int32_t roomX, int32_t roomY)
{
    const ViewSlot& s = g_slots[slot];
    // Both tests include the left and top edges and exclude the right and bottom ones, so
    // adjoining views don't both claim a point. With ports 0 to 320 and 320 to 640, x = 320
    // belongs to the second.
    if (runtime::second_generation()) {
        int32_t px = 0, py = 0;
        window_to_port(x, y, &px, &py);
        const auto fx = static_cast<float>(px), fy = static_cast<float>(py);
        return s.portX <= fx && fx < s.portX + s.portWidth && s.portY <= fy && fy < s.portY + s.portHeight;
    }
    const auto rx = static_cast<float>(roomX), ry = static_cast<float>(roomY);
    return s.viewX <= rx && rx < s.viewX + s.viewWidth && s.viewY <= ry && ry < s.viewY + s.viewHeight;
}

// The walk over the eligible slots from 31 down: the slot containing the point, or -1 (the outputs
// then hold the mapping through the last slot tried). False when no slot is eligible.
bool walk_eligible(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, int32_t* found)
{
    *found = -1;
    const Room* room = CurrentRoom;
    if (room == nullptr) return false;
    bool any = false;
    for (int32_t slot = VIEW_MAPPING_SLOTS - 1; slot >= 0; --slot) {
        if (!eligible(room, slot)) continue;
        any = true;
        // Must run before slot_contains, whose legacy branch tests the room position written here.
        View_WindowToRoomForView(slot, x, y, roomX, roomY);
        if (slot_contains(slot, x, y, *roomX, *roomY)) {
            *found = slot;
            break;
        }
    }
    return any;
}

}  // namespace

WindowMappingDisplay& Window_MappingDisplay() { return g_display; }

void Window_RefreshMappingDisplay()
{
    const int32_t width = Display_GetWidth(), height = Display_GetHeight();
    // Keeps the previous geometry when the display reports no size, so that zero does not become a
    // divisor in the mapping.
    if (width <= 0 || height <= 0) return;
    WindowMappingDisplay& d = g_display;
    d.displayWidth = d.windowWidth = static_cast<float>(width);
    d.displayHeight = d.windowHeight = static_cast<float>(height);
    const int32_t surface = Surface_GetApplicationSurface();
    d.appSurfaceInUse = Surface_Exists(surface);
    // Without an application surface the display size stands in for it, which makes the
    // window-to-surface factor 1 when there are no bars.
    d.surfaceWidth = static_cast<float>(d.appSurfaceInUse ? Surface_GetWidth(surface) : width);
    d.surfaceHeight = static_cast<float>(d.appSurfaceInUse ? Surface_GetHeight(surface) : height);
    // The service is optional; when it is not set, the picture counts as stretched and gets no
    // bars.
    const auto keepAspect = world::room_draw_services().keep_aspect;
    d.keepAspect = keepAspect != nullptr && keepAspect();
}

void Window_SetViewMapping(int32_t slot, float portX, float portY, float portWidth, float portHeight, float viewX,
                           float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                           int32_t cameraId)
{
    if (slot < 0 || slot >= VIEW_MAPPING_SLOTS) return;
    ViewSlot& s = g_slots[slot];
    // Counts only a slot that was free, so that refilling one each step doesn't raise the count.
    // It has to come before the assignment, which sets inUse.
    if (!s.inUse) ++g_slotCount;
    s = ViewSlot{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surfaceId, cameraId};
}

void Window_ClearViewMapping(int32_t slot)
{
    if (slot < 0 || slot >= VIEW_MAPPING_SLOTS) return;
    // Clearing a free slot leaves the count alone, so repeated clears can't drive it below zero.
    if (g_slots[slot].inUse) --g_slotCount;
    g_slots[slot].inUse = false;
}

void Window_ClearAllViewMappings()
{
    for (int32_t slot = 0; slot < VIEW_MAPPING_SLOTS; ++slot) Window_ClearViewMapping(slot);
}

int32_t Window_ViewMappingCount() { return g_slotCount; }

void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    const WindowMappingDisplay& d = g_display;
    *left = 0;
    *top = 0;
    // With no bars to work out, or no usable surface size to divide by, the whole display is the
    // answer.
    if (!d.keepAspect || !d.appSurfaceInUse || d.surfaceWidth <= 0.0f || d.surfaceHeight <= 0.0f) {
        *right = static_cast<int32_t>(d.displayWidth);
        *bottom = static_cast<int32_t>(d.displayHeight);
        return;
    }
    const float aspect = d.surfaceWidth / d.surfaceHeight;
    // The display is taller than the picture at full width, so the bars go above and below. A 640
    // by 480 surface on a 1000 by 1000 display gets h = 750, top = 125 and bottom = 875.
    if (d.displayHeight > d.displayWidth / aspect) {
        const float h = (d.surfaceHeight / d.surfaceWidth) * d.displayWidth;
        *top = static_cast<int32_t>((d.displayHeight - h) * 0.5f);
        *right = static_cast<int32_t>(d.displayWidth);
        *bottom = static_cast<int32_t>(static_cast<float>(*top) + h);
    } else {
        // Here the height fills the display and the bars go left and right. The same surface on
        // 1920 by 1080 gets w = 1440, left = 240 and right = 1680.
        const float w = aspect * d.displayHeight;
        *left = static_cast<int32_t>((d.displayWidth - w) * 0.5f);
        *right = static_cast<int32_t>(static_cast<float>(*left) + w);
        *bottom = static_cast<int32_t>(d.displayHeight);
    }
}

void View_WindowToRoomForView(int32_t slot, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    if (slot < 0 || slot >= VIEW_MAPPING_SLOTS) return;
    const ViewSlot& s = g_slots[slot];
    // Leaves the outputs untouched, so callers set them beforehand to the value they want for a
    // slot that maps nothing. It also keeps the port size from being a zero divisor below.
    if (!s.inUse || s.portWidth == 0.0f || s.portHeight == 0.0f) return;
    int32_t px = 0, py = 0;
    window_to_port(x, y, &px, &py);
    const int32_t rx = px - static_cast<int32_t>(s.portX);
    const int32_t ry = py - static_cast<int32_t>(s.portY);
    *roomX = rx;
    *roomY = ry;

    if (runtime::second_generation()) {
        Camera* camera = CameraManager_FindCamera(s.cameraId);
        // The outputs already hold the position relative to the port's corner, and that is what
        // the caller gets when the camera is gone.
        if (camera == nullptr) return;
        // A changed camera has to be rebuilt first, or the inverse matrix read below would belong
        // to its former position.
        if (camera->viewDirty != 0) Camera_RebuildMatrices(camera);
        // Turns the port position into the range -1 to 1 that the inverse matrix expects: 160 in a
        // 640 wide port gives -0.5.
        const float nx = (static_cast<float>(rx) / s.portWidth) * 2.0f - 1.0f;
        const float ny = (static_cast<float>(ry) / s.portHeight) * 2.0f - 1.0f;
        // Applies the matrix at depth 0 without a perspective divide. The added 0.5 before
        // truncation rounds positions of zero and above to the nearest integer, so 10.6 gives 11.
        const float* m = camera->inverseViewProjection;
        *roomX = static_cast<int32_t>(m[0] * nx + m[4] * ny + m[12] + 0.5f);
        *roomY = static_cast<int32_t>(m[1] * nx + m[5] * ny + m[13] + 0.5f);
        return;
    }

    const float fx = static_cast<float>(rx) * s.viewWidth / s.portWidth;
    const float fy = static_cast<float>(ry) * s.viewHeight / s.portHeight;
    if (std::fabs(s.angle) < 0.0001f) {
        *roomX = round_even(s.viewX + fx);
        *roomY = round_even(fy + s.viewY);
        return;
    }
    // Turns the point about the view's centre, with the sign opposite to View_RoomToPortForView so
    // that the two undo each other. For a 100 by 100 view and port at the origin and an angle of
    // 90, port point (100, 50) has dx = 50 and dy = 0 and lands at room point (50, 100).
    const float r = -s.angle * kPi / 180.0f;
    const float hw = s.viewWidth * 0.5f, hh = s.viewHeight * 0.5f;
    const double dx = fx - hw, dy = fy - hh;
    *roomX = round_even(std::cos(static_cast<double>(r)) * dx + static_cast<double>(hw + s.viewX) +
                        std::sin(static_cast<double>(r)) * dy);
    *roomY = round_even(static_cast<double>(hh + s.viewY) - std::sin(static_cast<double>(r)) * dx +
                        std::cos(static_cast<double>(r)) * dy);
}

void View_RoomToPortForView(int32_t slot, float roomX, float roomY, int32_t* portX, int32_t* portY)
{
    *portX = round_even(roomX);
    *portY = round_even(roomY);
    if (slot < 0 || slot >= VIEW_MAPPING_SLOTS) return;
    const ViewSlot& s = g_slots[slot];
    // On this and the other early returns the caller keeps the rounded room position written at
    // the top.
    if (!s.inUse || s.viewWidth == 0.0f || s.viewHeight == 0.0f) return;

    if (runtime::second_generation()) {
        Camera* camera = CameraManager_FindCamera(s.cameraId);
        if (camera == nullptr) return;
        const float* m = camera->viewProjection;
        // The homogeneous divisor. Dividing by it gives -1 to 1, which the lines below scale to
        // the port: -0.5 becomes 0.25, or 160 in a 640 wide port at 0. The result is truncated,
        // unlike the rounding in the legacy branch.
        const float w = m[3] * roomX + m[7] * roomY + m[15];
        *portX = static_cast<int32_t>(((m[0] * roomX + m[4] * roomY + m[12]) / w * 0.5f + 0.5f) * s.portWidth + s.portX);
        *portY = static_cast<int32_t>(((m[1] * roomX + m[5] * roomY + m[13]) / w * 0.5f + 0.5f) * s.portHeight + s.portY);
        return;
    }

    const float u = (roomX - s.viewX) * s.portWidth / s.viewWidth;
    const float v = (roomY - s.viewY) * s.portHeight / s.viewHeight;
    if (std::fabs(s.angle) < 0.01f) {
        *portX = round_even(s.portX + u);
        *portY = round_even(v + s.portY);
        return;
    }
    // Same rotation as in View_WindowToRoomForView, but about the port's centre and with the
    // angle's own sign: room point (50, 100) of the example there comes back to (100, 50).
    const float r = s.angle * kPi / 180.0f;
    const float hw = s.portWidth * 0.5f, hh = s.portHeight * 0.5f;
    const double du = u - hw, dv = v - hh;
    *portX = round_even(std::cos(static_cast<double>(r)) * du + static_cast<double>(hw + s.portX) +
                        std::sin(static_cast<double>(r)) * dv);
    *portY = round_even(static_cast<double>(hh + s.portY) - std::sin(static_cast<double>(r)) * du +
                        std::cos(static_cast<double>(r)) * dv);
}

void View_WindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    int32_t found = -1;
    // One eligible view is enough to finish here, even if the point lies in none. The position
    // then comes from the last slot tried, so it can lie outside that view.
    if (walk_eligible(x, y, roomX, roomY, &found)) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    const auto a = static_cast<float>(left), b = static_cast<float>(top);
    float factorX = 1.0f, factorY = 1.0f;
    // With no eligible view the room is taken to fill the area between the bars: a 1280 wide room
    // in a 640 wide window without bars has a factor of 2, so x = 100 gives 200. Without a room
    // only the bars are subtracted.
    if (const Room* room = CurrentRoom; room != nullptr) {
        factorX = static_cast<float>(room->width) / (g_display.windowWidth - 2.0f * a);
        factorY = static_cast<float>(room->height) / (g_display.windowHeight - 2.0f * b);
    }
    *roomX = static_cast<int32_t>((static_cast<float>(x) - a) * factorX);
    *roomY = static_cast<int32_t>((static_cast<float>(y) - b) * factorY);
}

int32_t View_FindAtWindowPoint(int32_t x, int32_t y)
{
    int32_t roomX = 0, roomY = 0, found = -1;
    // The return value isn't needed, since found is -1 both when no slot is eligible and when none
    // contains the point.
    walk_eligible(x, y, &roomX, &roomY, &found);
    return found;
}

namespace {


// The first device's pointer in the room as view `slot` shows it (its window position when the
// view maps nothing).
void view_mouse_in_room(int32_t slot, int32_t* roomX, int32_t* roomY)
{
    const InputState& live = IO_Live();
    *roomX = live.windowX[0];
    *roomY = live.windowY[0];
    View_WindowToRoomForView(slot, live.windowX[0], live.windowY[0], roomX, roomY);
}

}  // namespace

void IO_GetDeviceMouse(int32_t device, int32_t* roomX, int32_t* roomY)
{
    *roomX = 0;
    *roomY = 0;
    if (device < 0 || device >= IO_DEVICE_COUNT) return;
    const InputState& live = IO_Live();
    // Handled here because View_WindowToRoom would subtract the letterbox bars, while without a
    // room the raw window position is wanted.
    if (CurrentRoom == nullptr) {
        *roomX = live.windowX[device];
        *roomY = live.windowY[device];
        return;
    }
    View_WindowToRoom(live.windowX[device], live.windowY[device], roomX, roomY);
}

int32_t IO_GetDeviceMouseX(int32_t device)
{
    int32_t roomX = 0, roomY = 0;
    // Runs the whole mapping and drops one coordinate; code that needs both gets them from a
    // single IO_GetDeviceMouse call.
    IO_GetDeviceMouse(device, &roomX, &roomY);
    return roomX;
}

int32_t IO_GetDeviceMouseY(int32_t device)
{
    int32_t roomX = 0, roomY = 0;
    IO_GetDeviceMouse(device, &roomX, &roomY);
    return roomY;
}

int32_t Window_ViewMouseX(int32_t slot)
{
    int32_t roomX = 0, roomY = 0;
    view_mouse_in_room(slot, &roomX, &roomY);
    return roomX;
}

int32_t Window_ViewMouseY(int32_t slot)
{
    int32_t roomX = 0, roomY = 0;
    view_mouse_in_room(slot, &roomX, &roomY);
    return roomY;
}

void Gui_FromWindow(float x, float y, float* guiX, float* guiY)
{
    // Uses only the x, y and translation terms, so the point is taken at depth 0 with no
    // perspective divide, and the result keeps its fraction.
    const float* m = Gui_GetInverseMatrix();
    *guiX = x * m[0] + y * m[4] + m[12];
    *guiY = x * m[1] + y * m[5] + m[13];
}
