// Window positions to room positions through the view slots, the letterboxed surface rectangle,
// and room positions back to port positions.
#include <gtest/gtest.h>

#include "data/game_header.h"
#include "host/event_phases.h"
#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "host_reset.h"
#include "runtime/game_generation.h"
#include "world/builtin_variables.h"
#include "world/camera.h"
#include "world/room.h"
#include "world/room_lifecycle.h"
#include "world/views.h"

namespace {

class MouseMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_test::reset_all_state();
        IO_Init();
        room_ = Room_Construct();
        room_->width = 1000;
        room_->height = 800;
        saved_ = CurrentRoom;
        CurrentRoom = room_;
    }
    void TearDown() override
    {
        CurrentRoom = saved_;
        Room_Free(room_);
        host_test::reset_all_state();
    }
    // A visible view of the room drawn into the application surface, and its slot.
    void view(int32_t slot, float x, float y, float w, float h, float px, float py, float pw, float ph, float angle = 0)
    {
        room_->views[slot].visible = true;
        room_->views[slot].surfaceId = -1;
        Window_SetViewMapping(slot, px, py, pw, ph, x, y, w, h, angle, -1, -1);
    }
    Room* room_ = nullptr;
    Room* saved_ = nullptr;
};

struct Point {
    int32_t x, y;
};
Point to_room(int32_t slot, int32_t x, int32_t y)
{
    Point p{-99, -99};
    View_WindowToRoomForView(slot, x, y, &p.x, &p.y);
    return p;
}

TEST_F(MouseMapping, SingleViewMapsWindowToRoomAndBack)
{
    struct Case {
        float viewX;
        Point room;
    } cases[] = {{0, {100, 50}}, {200, {300, 50}}};
    for (const Case& c : cases) {
        view(0, c.viewX, 0, 640, 480, 0, 0, 640, 480);
        const Point p = to_room(0, 100, 50);
        EXPECT_EQ(p.x, c.room.x);
        EXPECT_EQ(p.y, c.room.y);
        Point back{};
        View_RoomToPortForView(0, static_cast<float>(p.x), static_cast<float>(p.y), &back.x, &back.y);
        EXPECT_EQ(back.x, 100);
        EXPECT_EQ(back.y, 50);
    }
}

TEST_F(MouseMapping, MouseXOfDeviceZeroGoesThroughTheView)
{
    view(0, 200, 0, 640, 480, 0, 0, 640, 480);
    IO_OnMouseMove(100, 50);
    IO_Update();
    EXPECT_EQ(IO_GetDeviceMouseX(0), 300);
    EXPECT_EQ(IO_GetDeviceMouseY(0), 50);
    EXPECT_EQ(world::builtin_var_services().mouse_x(), 300.0f);  // the builtin variable mouse_x
    EXPECT_EQ(IO_GetDeviceMouseX(10), 0);
    EXPECT_EQ(Window_ViewMouseX(0), 300);
    EXPECT_EQ(Window_ViewMouseX(5), 100);  // a slot not in use: the window position
}

// The mouse pass takes the pointer's room position when it runs: a camera that game code moved
// earlier in the step (a begin-step event) maps it already.
TEST_F(MouseMapping, MousePassMapsThePointerThroughTheCameraAsItStandsThen)
{
    runtime::set_second_generation(true);
    Camera* camera = CameraManager_CreateCamera();
    camera->viewWidth = 640;
    camera->viewHeight = 480;
    Camera_BuildOrthoView(camera);
    room_->views[0].visible = true;
    room_->views[0].surfaceId = -1;
    Window_SetViewMapping(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1, camera->id);
    IO_OnMouseMove(100, 50);
    IO_Update();
    EXPECT_EQ(host::input_state().deviceMouseX, 100);

    camera->viewX = 200;  // as camera_set_view_pos does
    camera->viewDirty = 1;
    HandleMouse();
    EXPECT_EQ(host::input_state().mouseX, 300);
    EXPECT_EQ(host::input_state().previousMouseX, 0);
    runtime::set_second_generation(false);
}

TEST_F(MouseMapping, RotatedViewMapsPortCentreToViewCentre)
{
    view(0, 100, 100, 200, 100, 0, 0, 640, 480, 90);
    Window_MappingDisplay().surfaceWidth = 640;
    const Point p = to_room(0, 320, 240);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 150);
}

TEST_F(MouseMapping, KeptAspectLetterboxesTheSurface)
{
    WindowMappingDisplay& d = Window_MappingDisplay();
    d.displayWidth = d.windowWidth = 1280;
    d.displayHeight = d.windowHeight = 1024;
    d.surfaceWidth = 1280;
    d.surfaceHeight = 720;
    d.keepAspect = true;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    EXPECT_EQ(top, 152);
    EXPECT_EQ(bottom, 872);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 1280);

    view(0, 0, 0, 1280, 720, 0, 0, 1280, 720);
    EXPECT_EQ(to_room(0, 0, 152).y, 0);    // port y 0
    EXPECT_EQ(to_room(0, 0, 871).y, 719);

    d.keepAspect = false;  // without it the surface fills the window
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 1024);
}

TEST_F(MouseMapping, PointOutsideEveryViewAndRoomWithoutViews)
{
    view(1, 0, 0, 320, 480, 0, 0, 320, 480);
    view(3, 500, 0, 160, 480, 480, 0, 160, 480);
    EXPECT_EQ(View_FindAtWindowPoint(10, 10), 1);
    EXPECT_EQ(View_FindAtWindowPoint(500, 10), 3);
    // Between the two ports: no view holds the point; the mapping is the lowest slot's.
    EXPECT_EQ(View_FindAtWindowPoint(400, 10), -1);
    Point p{};
    View_WindowToRoom(400, 10, &p.x, &p.y);
    EXPECT_EQ(p.x, 400);

    // A view drawn into another surface is not eligible; with none eligible the window is
    // scaled onto the room.
    room_->views[1].surfaceId = 4;
    room_->views[3].visible = false;
    EXPECT_EQ(View_FindAtWindowPoint(10, 10), -1);
    View_WindowToRoom(320, 240, &p.x, &p.y);
    EXPECT_EQ(p.x, 500);  // 1000 / 640
    EXPECT_EQ(p.y, 400);
}

TEST_F(MouseMapping, SlotsOutOfRangeOrEmptyWriteNothing)
{
    Window_SetViewMapping(40, 0, 0, 10, 10, 0, 0, 10, 10, 0, -1, -1);
    EXPECT_EQ(Window_ViewMappingCount(), 0);
    view(2, 0, 0, 640, 480, 0, 0, 0, 480);  // empty port
    EXPECT_EQ(Window_ViewMappingCount(), 1);
    EXPECT_EQ(to_room(2, 5, 5).x, -99);
    EXPECT_EQ(to_room(40, 5, 5).x, -99);
    Window_ClearViewMapping(2);
    Window_ClearViewMapping(2);
    EXPECT_EQ(Window_ViewMappingCount(), 0);
}

}  // namespace
