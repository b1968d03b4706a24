/*
 * Moves the current room's views, publishes their port mappings, and sets up the camera and GUI
 * matrices for drawing. Views_Update first lets cameras or the legacy follow rule move the visible
 * views and only then publishes the mappings, so these carry the new positions. Camera_SetupView
 * turns a view area into applied matrices and keeps recent axis-aligned results in a small cache.
 * The GUI functions build a window-centred view and its pixel-to-GUI counterpart from shared
 * settings. Views_InstallHooks connects the surface code and room services to these functions and
 * has to run before they can call back here.
 */
#include "world/views.h"

#include <cmath>
#include <cstring>

#include "render/batcher.h"
#include "render/display.h"
#include "render/gpu_state.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/state_manager.h"
#include "render/surfaces.h"
#include "render/transforms.h"
#include "world/camera.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/object_definition.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_draw.h"
#include "world/room_draw_services.h"
#include "world/room_lifecycle.h"
#include "world/room_services.h"

namespace {

constexpr int32_t kCacheSize = 16;
// In the GUI settings this value marks a maximise offset as not set; GuiView_Build then adds
// nothing.
constexpr float kMaxFloat = 2147483648.0f;

// A finished camera together with the frame in which it was last used. The stamp decides which
// entry gives way when the cache is full.
struct CacheEntry {
    Camera camera;
    int32_t stamp = -1;  // -1: free
};

struct ViewsState {
    float portScaleX = 1.0f, portScaleY = 1.0f;
    CacheEntry cache[kCacheSize];
    GuiSettings gui;
    float guiInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool guiPass = false;
};

// Built on the first call, so the cameras inside it are not constructed during static
// initialisation, whose order across source files is not fixed.
ViewsState& state()
{
    static ViewsState s;
    return s;
}

int32_t frame_stamp() { return static_cast<int32_t>(VertexBuilder_GetFrameCounter()); }

int32_t window_width() { return Display_GetWidth(); }
int32_t window_height() { return Display_GetHeight(); }

// The instance a legacy view follows: an id above 99999, or the first live instance of an object.
CInstance* followed_instance(int32_t object)
{
    // An instance id that is destroyed or deactivated gives null at once; there is no fallback to
    // another instance of the same object.
    if (object > 99999) {
        CInstance* instance = Instance_FindById(object);
        return instance != nullptr && !instance->IsDestroyedOrDeactivated() ? instance : nullptr;
    }
    ObjectDefinition* definition = Object_FindByIndex(object);
    if (definition == nullptr) return nullptr;
    for (InstanceListNode* n = definition->instances.first; n != nullptr; n = n->next) {
        if (n->instance != nullptr && !n->instance->IsDestroyedOrDeactivated()) return n->instance;
    }
    return nullptr;
}

// New view position along one axis: keep the followed position at least border away from both
// edges, stay in the room, then limit the step. With view 0, size 320, border 32, a room of 1000
// and position 300, the target is 300 + 32 - 320 = 12; speed 4 allows only 4 of that, and a
// negative speed allows all of it.
float follow_axis(float view, float size, int32_t border, int32_t speed, int32_t roomSize, float position)
{
    float target;
    // Borders that meet in the middle leave no free zone, so the view centres on the position
    // instead.
    if (2.0f * float(border) >= size) {
        target = position - size / 2.0f;
    } else if (position - float(border) < view) {
        target = position - float(border);
    } else if (position + float(border) > view + size) {
        target = position + float(border) - size;
    } else {
        target = view;
    }
    // The far edge is applied last and wins: a 320-wide view in a 200-wide room goes to -120, not
    // 0.
    target = std::max(0.0f, target);
    if (target + size > float(roomSize)) target = float(roomSize) - size;
    // The step limit comes after the room limits, so a view that starts outside the room returns
    // gradually. A speed of 0 holds it still.
    if (speed >= 0) {
        if (view - target > float(speed)) target = view - float(speed);
        if (target - view > float(speed)) target = view + float(speed);
    }
    return target;
}

void follow_view(RoomView& view, const Room& room)
{
    CInstance* instance = followed_instance(view.object);
    if (instance == nullptr) return;
    if (instance->instanceFlags & INSTANCE_BBOX_DIRTY) instance->Compute_BoundingBox(true);
    // Rounding down first keeps the fraction of the instance's position out of the view: 10.9
    // counts as 10 and -0.5 as -1.
    const float ix = std::floor(instance->x), iy = std::floor(instance->y);
    const float x = follow_axis(view.x, view.width, view.borderX, view.speedX, room.width, ix);
    const float y = follow_axis(view.y, view.height, view.borderY, view.speedY, room.height, iy);
    view.x = x;
    view.y = y;
}

// Falls back to the window while there is no application surface, so the port scale and the GUI
// size still have something to work from.
int32_t app_surface_width()
{
    const int32_t id = Surface_GetApplicationSurface();
    return Surface_Exists(id) ? Surface_GetWidth(id) : window_width();
}
int32_t app_surface_height()
{
    const int32_t id = Surface_GetApplicationSurface();
    return Surface_Exists(id) ? Surface_GetHeight(id) : window_height();
}

}  // namespace

// Holds only until the next Views_Update in a room with views enabled, which computes both scales
// afresh.
void Views_SetPortScale(float x, float y)
{
    state().portScaleX = x;
    state().portScaleY = y;
}
float Views_GetPortScaleX() { return state().portScaleX; }
float Views_GetPortScaleY() { return state().portScaleY; }

void Views_Update()
{
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    world::RoomDrawServices& services = world::room_draw_services();
    // With views off, old mappings are dropped so none lingers from an earlier state; the port
    // scales are left as they were.
    if (!room->viewsEnabled) {
        if (services.clear_view_mapping != nullptr) {
            for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) services.clear_view_mapping(i);
        }
        return;
    }
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        RoomView& view = room->views[i];
        if (!view.visible) continue;
        if (world::layers_enabled()) {
            // The view index is made current around the camera update, so code reached from it can
            // tell which view is being processed. It goes back to 0 afterwards.
            View_SetCurrent(i);
            if (view.cameraId != -1) {
                if (Camera* camera = CameraManager_FindCamera(view.cameraId)) Camera_Update(camera);
            }
            View_SetCurrent(0);
        } else {
            follow_view(view, *room);
        }
    }
    // The limits start inverted so that the first visible port replaces all four.
    float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const RoomView& view = room->views[i];
        // Cleared for hidden views too, before the visibility test; otherwise a view that was just
        // hidden would keep its old mapping.
        if (services.clear_view_mapping != nullptr) services.clear_view_mapping(i);
        if (!view.visible) continue;
        if (services.set_view_mapping != nullptr) {
            services.set_view_mapping(i, view.portX, view.portY, view.portWidth, view.portHeight, view.x, view.y,
                                      view.width, view.height, view.angle, view.surfaceId, view.cameraId);
        }
        left = std::min(left, float(view.portX));
        right = std::max(right, float(view.portX + view.portWidth));
        top = std::min(top, float(view.portY));
        bottom = std::max(bottom, float(view.portY + view.portHeight));
    }
    // Surface pixels per port unit, over the rectangle enclosing all visible ports. Two 320-wide
    // ports side by side span 640, so a surface 1280 wide gives a scale of 2.
    state().portScaleX = float(app_surface_width()) / (right - left);
    state().portScaleY = float(app_surface_height()) / (bottom - top);
}

void Room_SetScreenSizeFromPorts()
{
    Room* room = CurrentRoom;
    if (room == nullptr) return;
    // Ports are measured from 0 to their far edge, not from the leftmost port: one at 320 with
    // width 320 asks for 640. The minimum of 8 applies only to the views case, where every view
    // may be hidden.
    int32_t width = 8, height = 8;
    if (room->viewsEnabled) {
        for (const RoomView& view : room->views) {
            if (!view.visible) continue;
            width = std::max(width, view.portX + view.portWidth);
            height = std::max(height, view.portY + view.portHeight);
        }
    } else {
        width = room->width;
        height = room->height;
    }
    width = std::min(width, Display_GetMaxWidth());
    height = std::min(height, Display_GetMaxHeight());
    // The comparison uses the window's base size when the service supplies one, and the display's
    // current size otherwise. The render size is changed only on a difference.
    int32_t baseWidth = Display_GetWidth(), baseHeight = Display_GetHeight();
    if (world::room_draw_services().window_base_size != nullptr) {
        world::room_draw_services().window_base_size(&baseWidth, &baseHeight);
    }
    if (width != baseWidth || height != baseHeight) Display_SetRenderSize(width, height);
}

void Camera_SetupView(float x, float y, float width, float height, float angle, Camera* camera)
{
    if (camera == nullptr) return;
    // A perspective camera looks at the area's centre from a distance equal to its width. A near
    // plane of 1 by height / width at distance 1 then spans exactly the area at depth 0: for 640
    // by 480, 0.75 * 640 = 480. The negative height makes y run downwards. This branch neither
    // reads nor fills the cache.
    if (!camera->axisAligned) {
        const float cx = x + width / 2.0f, cy = y + height / 2.0f;
        const float a = angle * kDegreesToRadians;
        const float eye[3] = {cx, cy, -width};
        const float target[3] = {cx, cy, 0.0f};
        // The view angle turns the camera through its up vector; at angle 0 this is (0, 1, 0).
        const float up[3] = {std::sin(-a), std::cos(-a), 0.0f};
        float view[16], projection[16];
        Matrix_BuildLookAt(view, eye, target, up);
        Matrix_BuildPerspective(projection, 1.0f, -height / width, 1.0f, 32000.0f);
        Camera_SetViewMatrix(camera, view);
        Camera_SetProjectionMatrix(camera, projection);
        Camera_Apply(camera);
        Graphics_SetCullRect(x, y, width, height, angle);
        return;
    }
    ViewsState& s = state();
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-5; };
    // Looks for the same area and angle, within a small tolerance that absorbs float noise. A hit
    // renews the stamp, so areas in regular use stay cached, and skips rebuilding the matrices.
    for (CacheEntry& entry : s.cache) {
        const Camera& c = entry.camera;
        // A free entry may still hold an old camera after Views_ResetCameraCache, so its contents
        // must not be compared.
        if (entry.stamp == -1) continue;
        if (near(c.viewHeight, height) && near(c.viewWidth, width) && near(c.viewX, x) && near(c.viewY, y) &&
            near(c.viewAngle, angle)) {
            entry.stamp = frame_stamp();
            Camera_CopyFrom(camera, &c);
            Camera_Apply(camera);
            return;
        }
    }
    // The area has to be stored first, because Camera_BuildOrthoView gets nothing but the camera
    // to work from.
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = width;
    camera->viewHeight = height;
    camera->viewAngle = angle;
    Camera_BuildOrthoView(camera);
    Camera_Apply(camera);
    CacheEntry* slot = nullptr;
    for (CacheEntry& entry : s.cache) {
        if (entry.stamp == -1) {
            slot = &entry;
            break;
        }
    }
    // With no free entry, the one used longest ago is replaced: among stamps 12, 9 and 15, the 9
    // goes.
    if (slot == nullptr) {
        slot = &s.cache[0];
        for (CacheEntry& entry : s.cache) {
            if (entry.stamp < slot->stamp) slot = &entry;
        }
    }
    // Copied after the build, so that a later hit receives finished matrices.
    Camera_CopyFrom(&slot->camera, camera);
    slot->stamp = frame_stamp();
}

// The default camera becomes the active one after its setup, so the save and restore hooks below
// then work on it.
void Camera_SetupDefaultView(float x, float y, float width, float height, float angle)
{
    Camera_SetupView(x, y, width, height, angle, CameraManager_FindCamera(DefaultCameraId));
    CameraManager_SetActiveCamera(DefaultCameraId);
}

void View_CreateDefaultCamera()
{
    Camera* camera = CameraManager_CreateCamera();
    // -1 records that creation failed; set_target_view falls back to View_SetArea when the lookup
    // by this id finds no camera.
    DefaultCameraId = camera != nullptr ? camera->id : -1;
}

void Views_ResetCameraCache()
{
    // Marking the entries free is enough, since both the search and the choice of a slot test the
    // stamp first.
    for (CacheEntry& entry : state().cache) entry.stamp = -1;
}

// ---- GUI ---------------------------------------------------------------------------------------

GuiSettings& Gui_Settings() { return state().gui; }

// The view takes GUI units to pixels measured from the window's centre, while inverse takes window
// pixels measured from its top-left corner back to GUI units, so the two are not matrix inverses
// of each other. Window 1280, application rectangle 160 to 1120 and GUI width 480 give scale 2 and
// offset -480; the inverse offset is -(640 - 480) / 2 = -80, so pixel 160 becomes 80 - 80 = 0.
void GuiView_Build(float* view, float* inverse, float* xscale, float* yscale, float* xoffset, float* yoffset)
{
    Matrix_Identity(view);
    Matrix_Identity(inverse);
    const GuiSettings& gui = state().gui;
    const float ww = float(window_width()), wh = float(window_height());
    // Without an application surface these are the window's size.
    const float guiWidth = gui.width >= 0 ? float(gui.width) : float(app_surface_width());
    const float guiHeight = gui.height >= 0 ? float(gui.height) : float(app_surface_height());
    // The whole window is the default; the service may narrow it to the part that the application
    // surface covers.
    int32_t left = 0, top = 0, right = window_width(), bottom = window_height();
    if (world::room_draw_services().app_surface_rect != nullptr) {
        world::room_draw_services().app_surface_rect(&left, &top, &right, &bottom);
    }
    const float rw = float(right - left), rh = float(bottom - top);
    // Maximised, the scale comes from the settings and the GUI starts at the window's corner,
    // shifted by any offset that is set. Half the window is rounded down to keep the base offset
    // whole. Otherwise the GUI is stretched over the application rectangle and centred.
    if (gui.maximise) {
        *xscale = gui.maximiseXScale;
        *yscale = gui.maximiseYScale;
        *xoffset = -std::floor(ww / 2.0f);
        if (gui.maximiseXOffset != kMaxFloat) *xoffset += gui.maximiseXOffset;
        *yoffset = -std::floor(wh / 2.0f);
        if (gui.maximiseYOffset != kMaxFloat) *yoffset += gui.maximiseYOffset;
    } else {
        *xscale = rw / guiWidth;
        *yscale = rh / guiHeight;
        *xoffset = -rw / 2.0f;
        *yoffset = -rh / 2.0f;
    }
    // Scales the x and y columns of the first three rows. The offsets go into the fourth row
    // afterwards, so they stay in pixels and are not scaled.
    for (int32_t row = 0; row < 3; ++row) {
        view[row * 4 + 0] *= *xscale;
        view[row * 4 + 1] *= *yscale;
        inverse[row * 4 + 0] /= *xscale;
        inverse[row * 4 + 1] /= *yscale;
    }
    view[12] += *xoffset;
    view[13] += *yoffset;
    // Puts GUI depth 0 about half-way into the 1 to 32000 range that Gui_ApplyView projects,
    // leaving room for depths from -15999 to 16000.
    view[14] += 16000.0f;
    inverse[12] += -(ww / 2.0f + *xoffset) / *xscale;
    inverse[13] += -(wh / 2.0f + *yoffset) / *yscale;
    inverse[14] -= 1.0f;
}

void Display_ApplyGuiView()
{
    float view[16], xscale, yscale, xoffset, yoffset;
    GuiView_Build(view, state().guiInverse, &xscale, &yscale, &xoffset, &yoffset);
    Matrix_SetAndInvalidate(0, view);
    const float ww = float(window_width()), wh = float(window_height());
    // Runs the window's edges backwards through the view to get the visible GUI area, rounded
    // outwards so that partly visible units are not culled. Window 1280, scale 2 and offset -480
    // give -80 to 560, which includes the bars beside a 480-wide GUI.
    const float left = std::floor((-ww / 2.0f - xoffset) / xscale);
    const float right = std::ceil((ww / 2.0f - xoffset) / xscale);
    const float top = std::floor((-wh / 2.0f - yoffset) / yscale);
    const float bottom = std::ceil((wh / 2.0f - yoffset) / yscale);
    Graphics_SetCullRect(left, top, right - left, bottom - top, 0.0f);
    Graphics_InvalidateViewBounds();
}

// The viewport and projection cover the whole window, not just the application rectangle. They are
// set before Display_ApplyGuiView, which ends by invalidating the view bounds, so both matrices
// are in place by then.
void Gui_ApplyView()
{
    Graphics_SetViewport(0, 0, window_width(), window_height());
    float projection[16];
    // The y-flip sign is 1: targets are drawn top-down on every path of this device layer.
    Matrix_BuildOrtho(projection, float(window_width()), -float(window_height()), 1.0f, 32000.0f);
    Matrix_SetAndInvalidate(1, projection);
    Display_ApplyGuiView();
}

const float* Gui_GetInverseMatrix() { return state().guiInverse; }
// Only records the flag for those who ask; it applies no matrices.
void Gui_SetPassActive(bool on) { state().guiPass = on; }
bool Gui_IsPassActive() { return state().guiPass; }

// ---- application surface -----------------------------------------------------------------------

void AppSurface_DrawToWindow(int32_t id, float x, float y, float width, float height, bool keepAspect, bool,
                             bool plain)
{
    // Geometry already queued must be drawn under the states it was queued with, before any are
    // changed below.
    VertexBuilder_Flush();
    if (!Surface_Exists(id) || Surface_GetTexture(id) < 0) return;
    const float sw = float(Surface_GetWidth(id)), sh = float(Surface_GetHeight(id));
    // These go straight to the device state: no culling, depth, lighting, fog, blending, alpha or
    // stencil test, so the surface's pixels replace what is there.
    if (plain) {
        D3DState_SetRenderState(RS_CULLMODE, 0);
        D3DState_SetRenderState(RS_ZTESTENABLE, 0);
        D3DState_SetRenderState(RS_LIGHTING, 0);
        D3DState_SetRenderState(RS_FOGENABLE, 0);
        D3DState_SetRenderState(RS_BLENDENABLE, 0);
        D3DState_SetRenderState(RS_ALPHATESTENABLE, 0);
        D3DState_SetRenderState(RS_STENCILENABLE, 0);
    }
    // Shrinks one side to the surface's aspect ratio and centres the result. A 640 by 480 surface
    // in 1280 by 720 would need a height of 960, so the width becomes 960 and x moves by 160. In
    // 480 by 720 the height becomes 360 and y moves by 180.
    if (keepAspect && sw > 0.0f && sh > 0.0f) {
        const float needed = width / (sw / sh);
        if (height > needed) {
            const float h = sh / sw * width;
            y += (height - h) / 2.0f;
            height = h;
        } else if (height < needed) {
            const float w = sw / sh * height;
            x += (width - w) / 2.0f;
            width = w;
        }
    }
    Surface_DrawStretched(id, x, y, width, height, 0xFFFFFF, 1.0);
    // The stretched surface has to leave the queue while the plain states still hold;
    // GPUState_ApplyAll then puts the tracked states back.
    VertexBuilder_Flush();
    if (plain) GPUState_ApplyAll();
}

// ---- hooks -------------------------------------------------------------------------------------

void Views_InstallHooks()
{
    SurfaceViewHooks hooks;
    hooks.set_target_view = [](float x, float y, float width, float height, float angle) {
        if (CameraManager_FindCamera(DefaultCameraId) != nullptr) {
            Camera_SetupDefaultView(x, y, width, height, angle);
        } else {
            View_SetArea(x, y, width, height, angle);
        }
    };
    hooks.save_camera_view = [](SurfaceCameraView* out) {
        const Camera* camera = CameraManager_GetActiveCamera();
        // Returning false leaves the output untouched, so the caller must not use it in that case.
        if (camera == nullptr) return false;
        out->x = camera->viewX;
        out->y = camera->viewY;
        out->width = camera->viewWidth;
        out->height = camera->viewHeight;
        out->angle = camera->viewAngle;
        // The matrices are saved along with the area because they need not follow from it:
        // Camera_SetupView can install a perspective view directly.
        std::memcpy(out->view, camera->view, sizeof out->view);
        std::memcpy(out->projection, camera->projection, sizeof out->projection);
        return true;
    };
    // Writes into whichever camera is active now, so the same one should be active as at the save.
    // The matrices are put back as saved instead of being rebuilt from the area, which would lose
    // a perspective or custom view.
    hooks.restore_camera_view = [](const SurfaceCameraView& saved) {
        Camera* camera = CameraManager_GetActiveCamera();
        if (camera == nullptr) {
            View_SetArea(saved.x, saved.y, saved.width, saved.height, saved.angle);
            return;
        }
        camera->viewX = saved.x;
        camera->viewY = saved.y;
        camera->viewWidth = saved.width;
        camera->viewHeight = saved.height;
        camera->viewAngle = saved.angle;
        Camera_SetViewMatrix(camera, saved.view);
        Camera_SetProjectionMatrix(camera, saved.projection);
        Camera_Apply(camera);
    };
    hooks.drawing_into_application_surface = RoomDraw_IsDrawingIntoApplicationSurface;
    hooks.restore_room_target = RoomDraw_RestoreTarget;
    // Without a current room it returns false and leaves both outputs unwritten.
    hooks.room_size = [](int32_t* width, int32_t* height) {
        if (CurrentRoom == nullptr) return false;
        *width = CurrentRoom->width;
        *height = CurrentRoom->height;
        return true;
    };
    hooks.request_application_surface_size = [](int32_t width, int32_t height) {
        AppSurface_RequestSize(width, height, true);
    };
    Surface_SetViewHooks(hooks);
    // The room passed in is ignored and CurrentRoom is measured instead, so that must already
    // point to the intended room when the service is called.
    world::room_services().screen_from_ports = [](Room*) { Room_SetScreenSizeFromPorts(); };
}
