// Views: legacy views following their objects (borders, room edges, speed limits), the port
// extent and port scale, the screen size from the ports, the camera cache, the GUI mapping, the
// application surface drawn into the window, and a frame drawn through two scaled ports.
#include <tuple>

#include "render/matrix.h"
#include "render/primitives.h"
#include "runtime/script_ref.h"
#include "room_draw_fixture.h"

namespace render_test {
namespace {

class Views : public RoomDrawTest {
protected:
    void SetUp() override
    {
        RoomDrawTest::SetUp();
        room_ = Room_Construct();
        world::set_current_room(room_, 0);
    }
    void TearDown() override
    {
        world::set_current_room(nullptr, -1);
        Room_Free(room_);
        RoomDrawTest::TearDown();
    }
    Room* room_ = nullptr;
};

struct FollowCase {
    const char* name;
    int32_t roomWidth;
    float viewX, viewWidth;
    int32_t border, speed;
    float instanceX;
    float expected;
};

TEST_F(Views, LegacyViewsFollowTheirObjectWithBordersRoomEdgesAndSpeeds)
{
    const FollowCase cases[] = {
        {"twice the border covers the view: centred", 1000, 0, 100, 50, -1, 500.7f, 450},
        {"right border pushes", 1000, 0, 100, 10, -1, 500, 410},
        {"left border pulls", 1000, 600, 100, 10, -1, 500, 490},
        {"inside the borders: still", 1000, 450, 100, 10, -1, 500, 450},
        {"speed 0 keeps the view still", 1000, 0, 100, 10, 0, 500, 0},
        {"speed limit", 1000, 0, 100, 10, 7, 500, 7},
        {"clamped at the room's right edge", 1000, 0, 100, 50, -1, 990, 900},
        {"clamped at 0", 1000, 300, 100, 50, -1, 10, 0},
        {"a view wider than the room ends at a negative x", 80, 0, 100, 50, -1, 40, -20},
    };
    make_object(0, "oTarget");
    CInstance* target = make_instance(0, 100001, 0, 0);
    room_->viewsEnabled = true;
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        room_->width = c.roomWidth;
        room_->height = 1000;
        RoomView& view = room_->views[0];
        view.visible = true;
        view.x = c.viewX;
        view.width = c.viewWidth;
        view.y = 0;
        view.height = 1000;
        view.borderX = c.border;
        view.speedX = c.speed;
        view.object = 0;
        target->x = c.instanceX;
        target->y = 0;
        Views_Update();
        EXPECT_FLOAT_EQ(view.x, c.expected);
    }
    // An instance id above 99999 is followed too; a destroyed one is not.
    room_->width = 1000;
    room_->views[0].object = 100001;
    room_->views[0].x = 0;
    room_->views[0].borderX = 50;
    room_->views[0].speedX = -1;
    target->x = 300;
    Views_Update();
    EXPECT_FLOAT_EQ(room_->views[0].x, 250);
    target->instanceFlags |= INSTANCE_DESTROYED;
    target->x = 600;
    Views_Update();
    EXPECT_FLOAT_EQ(room_->views[0].x, 250);
}

TEST_F(Views, PortScaleFitsThePortsIntoTheSurfaceAndScreenSizeFromPorts)
{
    room_->viewsEnabled = true;
    room_->views[0].visible = true;
    room_->views[0].portX = 0;
    room_->views[0].portWidth = 32;
    room_->views[0].portY = 0;
    room_->views[0].portHeight = 16;
    room_->views[1].visible = true;
    room_->views[1].portX = 32;
    room_->views[1].portWidth = 96;
    room_->views[1].portY = 16;
    room_->views[1].portHeight = 16;
    Views_Update();
    // No application surface: the window's 64 x 64 over the extent 128 x 32.
    EXPECT_FLOAT_EQ(Views_GetPortScaleX(), 0.5f);
    EXPECT_FLOAT_EQ(Views_GetPortScaleY(), 2.0f);

    // No visible view: the extent keeps its start values.
    room_->views[0].visible = room_->views[1].visible = false;
    Views_Update();
    EXPECT_FLOAT_EQ(Views_GetPortScaleX(), 64.0f / (-999999.0f - 999999.0f));

    // Ports of 2 x 3 give the smallest screen, 8 x 8.
    room_->views[0].visible = true;
    room_->views[0].portWidth = 2;
    room_->views[0].portHeight = 3;
    Room_SetScreenSizeFromPorts();
    int32_t w = 0, h = 0;
    Graphics_GetRenderSize(&w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
}

TEST_F(Views, CameraSetUpWithinTheToleranceReusesTheCachedCamera)
{
    Camera* camera = CameraManager_CreateCamera();
    ASSERT_NE(camera, nullptr);
    Camera_SetupView(10, 20, 64, 48, 0, camera);
    EXPECT_FLOAT_EQ(camera->viewX, 10);
    EXPECT_FLOAT_EQ(Graphics_GetCullRect().left, 10 - 0.999f);
    // 10.000001 is within 1e-5: the cached camera is copied back, its x stays 10.
    Camera_SetupView(10.000001f, 20, 64, 48, 0, camera);
    EXPECT_EQ(camera->viewX, 10.0f);
    // Outside the tolerance the camera is rebuilt.
    Camera_SetupView(10.1f, 20, 64, 48, 0, camera);
    EXPECT_EQ(camera->viewX, 10.1f);
    // More rectangles than the cache holds: the oldest entries are overwritten, nothing breaks.
    for (int i = 0; i < 40; ++i) Camera_SetupView(float(i), 0, 32, 32, 0, camera);
    EXPECT_EQ(camera->viewX, 39.0f);
}

TEST_F(Views, GuiMapsOneToOneOntoTheWindowWithoutSizeOrApplicationSurface)
{
    float view[16], inverse[16], xs, ys, xo, yo;
    GuiView_Build(view, inverse, &xs, &ys, &xo, &yo);
    EXPECT_FLOAT_EQ(xs, 1.0f);
    EXPECT_FLOAT_EQ(ys, 1.0f);
    EXPECT_FLOAT_EQ(xo, -32.0f);
    float p[3];
    render::transform_point(p, inverse, 10, 20, 0);
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[1], 20.0f);

    // A GUI of 32 x 16 doubles x and quadruples y.
    Gui_Settings().width = 32;
    Gui_Settings().height = 16;
    Gui_ApplyView();
    GuiView_Build(view, inverse, &xs, &ys, &xo, &yo);
    EXPECT_FLOAT_EQ(xs, 2.0f);
    EXPECT_FLOAT_EQ(ys, 4.0f);
    render::transform_point(p, Gui_GetInverseMatrix(), 64, 64, 0);
    EXPECT_FLOAT_EQ(p[0], 32.0f);
    EXPECT_FLOAT_EQ(p[1], 16.0f);
    EXPECT_FLOAT_EQ(Graphics_GetCullRect().left, 0 - 0.999f);
    EXPECT_FLOAT_EQ(Graphics_GetCullRect().right, 32 + 0.999f);

    // Drawn at GUI (0, 0) - (16, 8) a rectangle covers the window's top-left quarter.
    Draw_SetColour(0xFFFFFF);
    auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 6));
    ASSERT_NE(v, nullptr);
    const float x0 = 0, y0 = 0, x1 = 16, y1 = 8;
    v[0] = {x0, y0, 0, 0xFFFFFFFF};
    v[1] = {x1, y0, 0, 0xFFFFFFFF};
    v[2] = {x0, y1, 0, 0xFFFFFFFF};
    v[3] = {x1, y0, 0, 0xFFFFFFFF};
    v[4] = {x1, y1, 0, 0xFFFFFFFF};
    v[5] = {x0, y1, 0, 0xFFFFFFFF};
    const std::vector<uint32_t> pixels = screen();
    EXPECT_EQ(pixels[31 * kSize + 31], 0xFFFFFFFFu);
    EXPECT_NE(pixels[32 * kSize + 32], 0xFFFFFFFFu);
}

struct AspectCase {
    const char* name;
    int32_t width, height;
    bool keepAspect;
    int32_t left, top, right, bottom;  // the covered window pixels
};

TEST_F(Views, ApplicationSurfaceFillsTheWindowOrKeepsItsAspect)
{
    const AspectCase cases[] = {
        {"wide: letterboxed", 32, 16, true, 0, 16, 63, 47},
        {"tall: pillarboxed", 16, 32, true, 16, 0, 47, 63},
        {"same aspect", 16, 16, true, 0, 0, 63, 63},
        {"stretched", 32, 16, false, 0, 0, 63, 63},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t app = Surface_Create(c.width, c.height, -1);
        ASSERT_GE(app, 0);
        ASSERT_TRUE(Surface_SetTarget(0, app));
        Draw_ClearAlpha(0x0000FF, 0.5);
        ASSERT_TRUE(Surface_ResetTarget());
        Graphics_SetViewport(0, 0, kSize, kSize);
        View_SetArea(0, 0, kSize, kSize, 0);
        Graphics_Clear(0xFF000000, 1.0f, 0, kClearColour);
        AppSurface_DrawToWindow(app, 0, 0, kSize, kSize, c.keepAspect, false, true);
        // Plain: blending was off for the copy, so the surface's alpha arrived as it is; the
        // cache's own states are back on the device afterwards.
        EXPECT_EQ(D3DState_Get().blend_enable, 1);
        const std::vector<uint32_t> pixels = screen();
        int32_t left = kSize, top = kSize, right = -1, bottom = -1;
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                const uint32_t p = pixels[size_t(y) * kSize + size_t(x)];
                if (p == 0xFF000000u) continue;
                EXPECT_EQ(p, 0x7F0000FFu) << x << "," << y;
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(bottom, c.bottom);
        Surface_Free(app, true);
    }
}

std::vector<int32_t>& viewsDrawn()
{
    static std::vector<int32_t> log;
    return log;
}
// Each instance notes the view it is drawn in and draws an 8 x 8 square at its position, red left
// of x 50 and blue from there on.
void draw_square(CInstance* self, CInstance*)
{
    viewsDrawn().push_back(View_GetCurrent());
    Draw_SetColour(self->x < 50 ? 0x0000FF : 0xFF0000);
    Draw_Rectangle(self->x, self->y, self->x + 7, self->y + 7, false);
}

TEST_F(Views, EachVisibleViewDrawsTheRoomIntoItsPortScaledIntoTheApplicationSurface)
{
    viewsDrawn().clear();
    ObjectDefinition* object = make_object(0, "oSquare");
    add_event(object, EVENT_DRAW, 0, draw_square);
    Object_LinkParentsAndEvents();
    for (auto [id, x, y] : {std::tuple{100001, 10.0f, 10.0f}, std::tuple{100002, 110.0f, 20.0f}}) {
        CInstance* instance = make_instance(0, id, x, y);
        instance->instanceFlags |= INSTANCE_VISIBLE;
        room_->active.InsertByDepth(instance);
    }
    room_->width = 200;
    room_->height = 64;
    room_->showColour = true;
    room_->colour = 0x404040;
    room_->viewsEnabled = true;
    // Ports of 16 x 32 side by side: the extent 32 x 32 is scaled by 2 into the 64 x 64 surface.
    for (int32_t i = 0; i < 2; ++i) {
        RoomView& view = room_->views[i];
        view.visible = true;
        view.x = i == 0 ? 0.0f : 100.0f;
        view.y = 0;
        view.width = 32;
        view.height = 64;
        view.portX = 16 * i;
        view.portY = 0;
        view.portWidth = 16;
        view.portHeight = 32;
    }
    DrawRoom();
    EXPECT_FLOAT_EQ(Views_GetPortScaleX(), 2.0f);
    EXPECT_EQ(viewsDrawn(), (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(View_GetCurrent(), 0);

    const std::vector<uint32_t> pixels = screen();
    auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * kSize + size_t(x)]; };
    // View 0 shows (0, 0)-(32, 64) of the room in the left half, view 1 (100, 0)-(132, 64) in
    // the right half, both over the room's colour.
    EXPECT_EQ(at(12, 12), 0xFF0000FFu);
    EXPECT_EQ(at(32 + 12, 22), 0xFFFF0000u);
    EXPECT_EQ(at(32 + 12, 12), 0xFF404040u);
    EXPECT_EQ(at(12, 22), 0xFF404040u);
    EXPECT_EQ(at(5, 40), 0xFF404040u);
    EXPECT_EQ(at(60, 60), 0xFF404040u);
    while (room_->active.head != nullptr) room_->active.Unlink(room_->active.head);
}

// A camera script that destroys the camera it belongs to (camera_destroy(view_camera[0]) in game
// code): what runs after the script must not touch the freed camera.
int32_t& scriptCamera()
{
    static int32_t id = -1;
    return id;
}
void destroy_script_camera(CInstance*, CInstance*, RValue*, int32_t, RValue**)
{
    CameraManager_DestroyCamera(scriptCamera());
}

TEST_F(Views, ACameraDestroyedByItsOwnUpdateOrBeginScriptIsNotUsedAfterIt)
{
    world::set_layers_enabled(true);
    room_->width = room_->height = 64;
    room_->viewsEnabled = true;
    RoomView& view = room_->views[0];
    view.visible = true;
    view.width = view.height = 64;
    view.portWidth = view.portHeight = 64;
    RValue method = RValue_MakeUndefined();
    Method_CreateForRoutine(&method, destroy_script_camera, nullptr);
    for (bool update : {true, false}) {
        SCOPED_TRACE(update ? "update script" : "begin script");
        Camera* camera = CameraManager_CreateCamera();
        ASSERT_NE(camera, nullptr);
        camera->viewWidth = camera->viewHeight = 64.0f;
        camera->viewDirty = 1;
        if (update) Camera_SetScriptUpdate(camera, &method);
        else Camera_SetScriptBegin(camera, &method);
        scriptCamera() = camera->id;
        view.cameraId = camera->id;
        CameraManager_BindViewCameras();
        if (update) Views_Update();
        else DrawRoom();
        EXPECT_EQ(CameraManager_FindCamera(scriptCamera()), nullptr);
        EXPECT_EQ(CameraManager_GetActiveCamera(), nullptr);
    }
    RValue_Release(&method);
    view.cameraId = -1;
    world::set_layers_enabled(false);
}

}  // namespace
}  // namespace render_test
