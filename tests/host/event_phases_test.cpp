// Event phases of a step: the nesting limit through a real event, alarms, timelines, keyboard
// events and the room-boundary events, run on hand-built objects and instances.
#include <string>
#include <vector>

#include "data/game_header.h"
#include "host/event_phases.h"
#include "host/host_state.h"
#include "host/keyboard_mouse.h"
#include "runtime/game_generation.h"
#include "sequences/sequences_state.h"
#include "sequences/timeline.h"
#include "world/camera.h"
#include "world/instance_fixture.h"
#include "world/room.h"

namespace {

using world_test::error_of;

// Written by the handlers below in the order they run. SetUp empties it, and tests that run
// several passes clear it between them so that each comparison covers one pass.
std::vector<std::string> g_log;
int32_t g_selfCalls = 0;
// Lets set_alarms arm the alarms in its first call only; arming them again each step would hide
// how they count down and turn off.
bool g_alarmsSet = false;

// Names the running event as "type/number", such as "2/0" for alarm 0. It reads the error event
// context, so the log also checks that the dispatcher published the right event before calling the
// handler.
std::string event_name()
{
    const runtime::ErrorEventContext& c = runtime::error_event_context();
    return std::to_string(c.eventType) + "/" + std::to_string(c.eventNumber);
}
void record(CInstance*, CInstance*) { g_log.push_back(event_name()); }
// Raises the event it is handling, with no end condition of its own: the nesting limit is what
// stops it. The count goes up before the nested call, so a call that ends in the error is still
// counted.
void perform_self(CInstance* self, CInstance* other)
{
    ++g_selfCalls;
    PerformEvent(self, other, self->object_index, EVENT_OTHER, 10);
}
// First step: alarm 0 set to 1, alarm 1 set to 0.
void set_alarms(CInstance* self, CInstance*)
{
    g_log.push_back("step");
    if (!g_alarmsSet) {
        g_alarmsSet = true;
        self->alarm[0] = 1;
        self->alarm[1] = 0;
    }
}
void record_script(int32_t script, CInstance*, CInstance*) { g_log.push_back("moment " + std::to_string(script)); }

class EventPhaseTest : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_log.clear();
        g_selfCalls = 0;
        g_alarmsSet = false;
        host::reset_state();
        start_room();
    }
    // Frees the room a test may have built while the world fixture is still up; the base teardown
    // runs last.
    void TearDown() override
    {
        host::reset_state();
        if (room_ != nullptr) Room_Free(room_);
        sequences::reset_state();
        WorldTest::TearDown();
    }
    // Builds the object lists once every event is added.
    static void lists() { Object_LinkParentsAndEvents(), ObjectLists_Build(); }

    // Stays null unless a test builds a room. Whatever is stored here is freed by TearDown, so
    // tests must not free it themselves.
    Room* room_ = nullptr;
};

TEST_F(EventPhaseTest, AnEventPerformingItselfStopsAtTheNestingLimit)
{
    ObjectDefinition* o = make_object(0, "oLoop");
    add_event(o, EVENT_OTHER, 10, perform_self);
    lists();
    CInstance* self = make_instance(0, 100001);
    EXPECT_EQ(error_of([&] { PerformEvent(self, self, 0, EVENT_OTHER, 10); }),
              "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    // The outer call and 31 nested ones reach the handler, which makes 32 runs; the 33rd
    // PerformEvent raises the error instead. The depth must be back at 0 afterwards, or later
    // events would start partway to the limit.
    EXPECT_EQ(g_selfCalls, 32);
    EXPECT_EQ(world::event_nesting_depth(), 0);
}

TEST_F(EventPhaseTest, AlarmOneFiresNextStepAndAlarmZeroNever)
{
    ObjectDefinition* o = make_object(0, "oAlarm");
    add_event(o, EVENT_STEP, 0, set_alarms);
    add_event(o, EVENT_ALARM, 0, record);
    add_event(o, EVENT_ALARM, 1, record);
    lists();
    CInstance* i = make_instance(0, 100001);
    i->alarm[3] = 7;  // the object has no alarm 3 event
    // Alarms run before the step event, so values set in the first round are first seen in the
    // second. There alarm 0 goes from 1 to 0 and fires, while alarm 1, set to 0, goes to -1
    // without firing. The third round takes alarm 0 from 0 to -1.
    for (int32_t step = 0; step < 3; ++step) {
        HandleAlarm();
        HandleStep(0);
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"step", "2/0", "step", "step"}));
    EXPECT_EQ(i->alarm[0], -1) << "a fired alarm turns off in the next pass";
    EXPECT_EQ(i->alarm[1], -1);
    // An alarm without an event in the object is not even counted down, so it keeps its 7 through
    // all three rounds.
    EXPECT_EQ(i->alarm[3], 7);
}

TEST_F(EventPhaseTest, InstancesCreatedDuringAPassWaitForTheNextPass)
{
    ObjectDefinition* o = make_object(0, "oStep");
    add_event(o, EVENT_STEP, 0, record);
    lists();
    make_instance(0, 100001);
    EventPassCounter += 5;
    CInstance* late = make_instance(0, 100002);
    // The stamp equals the number the next pass will carry, which makes that pass skip the
    // instance. The first pass logs one event; the second logs two more, for the first instance
    // and this one, giving 3. The destroyed instance adds nothing to either.
    late->eventStamp = EventPassCounter + 1;  // as if made inside the pass
    CInstance* dead = make_instance(0, 100003);
    dead->instanceFlags |= INSTANCE_DESTROYED;
    HandleStep(0);
    EXPECT_EQ(g_log.size(), 1u);
    HandleStep(0);
    EXPECT_EQ(g_log.size(), 3u);
}

TEST_F(EventPhaseTest, TimelinesRunTheMomentsTheyPass)
{
    // Moments reach the log through these two hooks: the timeline's entry function handles the
    // moment, and the script runner is replaced by one that logs the script number.
    world::event_dispatch_services().timeline_moment = TimeLine_MomentEntry;
    world::event_dispatch_services().run_script = record_script;
    const int32_t index = TimeLine_Add();
    // The script number equals the moment's time, so "moment 5" in the log means the moment at
    // time 5.
    for (int32_t t : {0, 3, 5, 6, 9, 10}) TimeLine_Get(index)->InsertMoment(t, t);
    make_object(0, "oTimed");
    lists();
    CInstance* i = make_instance(0, 100001);
    active_.Append(i);
    i->instanceFlags |= INSTANCE_TIMELINE_RUNNING;
    PathTimelineState* s = i->EnsurePathState();
    s->timelineIndex = index;

    // One pass from a given state. Forwards, 4.5 at speed 1 moves to 5.5 and passes 5. With speed
    // 0, a jump from 0 to 10 still runs 0 to 9 but not 10, as the end is left out. Backwards, 6.5
    // at speed -2 runs 6, then 5. With looping, going beyond the last moment returns to 0, and
    // going below 0 returns to 10.
    struct Case {
        float previous, position, speed;
        bool loop;
        std::vector<std::string> moments;
        float after;
    };
    const Case cases[] = {
        {4.5f, 4.5f, 1.0f, false, {"moment 5"}, 5.5f},
        {0.0f, 10.0f, 0.0f, false, {"moment 0", "moment 3", "moment 5", "moment 6", "moment 9"}, 10.0f},
        {6.5f, 6.5f, -2.0f, false, {"moment 6", "moment 5"}, 4.5f},
        {10.0f, 10.5f, 1.0f, true, {}, 0.0f},
        {0.5f, 0.5f, -1.0f, true, {"moment 0"}, 10.0f},
    };
    for (const Case& c : cases) {
        g_log.clear();
        s->timelinePositionPrevious = c.previous;
        s->timelinePosition = c.position;
        s->timelineSpeed = c.speed;
        // The same instance serves every case, so the flag must be cleared as well as set, or a
        // looping case would leak into the next.
        if (c.loop) i->instanceFlags |= INSTANCE_TIMELINE_LOOP;
        else i->instanceFlags &= ~INSTANCE_TIMELINE_LOOP;
        HandleTimelines();
        EXPECT_EQ(g_log, c.moments) << "from " << c.position << " at speed " << c.speed;
        EXPECT_FLOAT_EQ(s->timelinePosition, c.after) << "from " << c.position << " at speed " << c.speed;
        // The previous position becomes the one the pass started from, not the new one: after the
        // first case it is 4.5 while the position is 5.5. A jump made by game code between passes
        // can then be noticed as a gap.
        EXPECT_FLOAT_EQ(s->timelinePositionPrevious, c.position);
    }
    i->instanceFlags &= ~INSTANCE_TIMELINE_RUNNING;
    g_log.clear();
    HandleTimelines();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(EventPhaseTest, MomentSearchAtTheEdges)
{
    CTimeLine line;
    // On an empty timeline the forward search gives 0, which is the count, and the backward search
    // gives -1. Both mean "no such moment", so callers must check the index against the range.
    EXPECT_EQ(line.FindMomentAtOrAfter(1), 0);
    EXPECT_EQ(line.FindMomentAtOrBefore(1), -1);
    line.InsertMoment(6, 0);
    line.InsertMoment(2, 0);
    line.InsertMoment(4, 0);
    // Moments inserted as 6, 2, 4 are kept sorted by time as 2, 4, 6, which the index results
    // below depend on.
    EXPECT_EQ(line.GetMomentTime(0), 2);
    EXPECT_EQ(line.FindMomentAtOrAfter(4), 1);
    // Between two moments the search moves on to the later one: 4.5 gives index 2, the moment at
    // 6. Past the last moment, 7 gives 3, the count.
    EXPECT_EQ(line.FindMomentAtOrAfter(4.5), 2);
    EXPECT_EQ(line.FindMomentAtOrAfter(7), 3);
    EXPECT_EQ(line.FindMomentAtOrBefore(4), 1);
    EXPECT_EQ(line.FindMomentAtOrBefore(1), -1);
    EXPECT_EQ(line.FindMomentAtOrBefore(9), 2);
    // An index equal to the count is accepted and yields 0 rather than reading past the end.
    EXPECT_EQ(line.GetMomentEvent(3), 0u);
}

TEST_F(EventPhaseTest, HeldKeyGivesKeyboardEveryStepAndKeyPressOnce)
{
    ObjectDefinition* o = make_object(0, "oKeys");
    for (int32_t type : {EVENT_KEYBOARD, EVENT_KEYPRESS, EVENT_KEYRELEASE})
        for (int32_t sub : {0, 1, 65}) add_event(o, type, sub, record);
    lists();
    make_instance(0, 100001);
    // Plays one step: the keyboard pass, then the clearing of the pressed and released flags.
    // Without the clearing, a press would be reported again in the following step.
    auto step = [] {
        g_log.clear();
        HandleKeyboard();
        host::Input_ClearStepFlags();
        return g_log;
    };
    host::Input_KeyEvent(65, true);
    // The key's own events come first, then the "any key" (1) or "no key" (0) event of each type.
    // Nothing was released, so the release type reports 10/0.
    EXPECT_EQ(step(), (std::vector<std::string>{"5/65", "9/65", "5/1", "9/1", "10/0"}));
    // A repeated key-down for a key already held is not a new press: Keyboard continues as 5/65
    // and 5/1, but Key Press falls to 9/0.
    host::Input_KeyEvent(65, true);  // still held
    EXPECT_EQ(step(), (std::vector<std::string>{"5/65", "5/1", "9/0", "10/0"}));
    EXPECT_EQ(step(), (std::vector<std::string>{"5/65", "5/1", "9/0", "10/0"}));
    host::Input_KeyEvent(65, false);
    // In the release step the key no longer counts as held, so 5/0 arrives together with 10/65 and
    // 10/1.
    EXPECT_EQ(step(), (std::vector<std::string>{"10/65", "5/0", "9/0", "10/1"}));
    EXPECT_EQ(step(), (std::vector<std::string>{"5/0", "9/0", "10/0"}));
}

// keyboard_clear and mouse_clear as game code calls them from an event.
void clear_key_a(CInstance* self, CInstance* other)
{
    // Logs before clearing, so the entry shows that the event did run and that only what follows
    // is affected.
    record(self, other);
    IO_ClearKey('A');
}
void clear_left_button(CInstance* self, CInstance* other)
{
    record(self, other);
    IO_ClearMouseButton(1, 0);
}

TEST_F(EventPhaseTest, ClearsByGameCodeHoldForTheLaterPassesOfTheStep)
{
    ObjectDefinition* o = make_object(0, "oClears");
    add_event(o, EVENT_KEYBOARD, 65, clear_key_a);
    for (int32_t sub : {0, 1, 65}) add_event(o, EVENT_KEYPRESS, sub, record);
    add_event(o, EVENT_MOUSE, 53, clear_left_button);  // global left pressed
    add_event(o, EVENT_MOUSE, 50, record);             // global left held
    lists();
    make_instance(0, 100001);
    IO_Update();  // the process's first latch copies the live state into the shadow
    // Input goes in through the IO functions here, and IO_Update latches it into the state the
    // event passes read.
    IO_OnKeyDown('A', 0, false);
    IO_OnMouseButtonDown(1, 0, 0);
    IO_Update();

    // The key cleared in its Keyboard event is no longer pressed: no Key Press A, and Key Press
    // "no key" instead of "any key".
    HandleKeyboard();
    EXPECT_EQ(g_log, (std::vector<std::string>{"5/65", "9/0"}));

    // Second-generation games run the held pass after the pressed one: the cleared button is
    // neither held nor pressed there.
    g_log.clear();
    runtime::set_second_generation(true);
    HandleMouse();
    runtime::set_second_generation(false);
    EXPECT_EQ(g_log, (std::vector<std::string>{"6/53"}));
    EXPECT_FALSE(host::input_state().buttonDown[1]);

    // io_clear between steps (a dialog, a room start) empties what the passes read too.
    IO_OnKeyDown('B', 0, false);
    IO_Update();
    IO_Clear();
    EXPECT_FALSE(host::input_state().keyDown['B'] || host::input_state().keyPressed['B']);
}

TEST_F(EventPhaseTest, OutsideRoomOncePerExitAndBoundaryWhileItHolds)
{
    // Stored in the member so that TearDown frees it, and set as the running room because the edge
    // test needs its size.
    room_ = Room_Construct();
    world::running_room().room = room_;
    ObjectDefinition* o = make_object(0, "oEdge");
    add_event(o, EVENT_OTHER, 0, record);
    add_event(o, EVENT_OTHER, 1, record);
    lists();
    CInstance* i = make_instance(0, 100001);
    struct Case {
        float x;
        std::vector<std::string> events;
    };
    // No sprite and no mask: the position is tested against 0 .. 640.
    const Case cases[] = {{640.0f, {}}, {640.5f, {"7/0", "7/1"}}, {700.0f, {"7/1"}}, {10.0f, {}}, {-1.0f, {"7/0", "7/1"}}};
    // The cases share one instance and their order matters. At 640 it is still inside; 640.5
    // leaves the room and gives both events; at 700 it is already outside, so only 7/1 repeats.
    // Returning to 10 arms the exit event again, and -1 triggers it on the other side.
    for (const Case& c : cases) {
        g_log.clear();
        i->x = c.x;
        HandleOther();
        EXPECT_EQ(g_log, c.events) << "x " << c.x;
    }
}

// Views 0 and 1 of a room with views: outside-view events (7, 40 + k) and boundary-view events
// (7, 50 + k) for an instance without a shape (its position) and one with a mask (its box).
class ViewEventTest : public EventPhaseTest {
protected:
    void SetUp() override
    {
        // The base setup resets the shared state, so it has to run before the room and objects are
        // put in place.
        EventPhaseTest::SetUp();
        room_ = Room_Construct();
        room_->width = room_->height = 1000;
        room_->viewsEnabled = true;
        world::running_room().room = room_;
        ObjectDefinition* o = make_object(0, "oWatcher");
        for (int32_t sub : {40, 41, 50, 51}) add_event(o, EVENT_OTHER, sub, record);
        lists();
        point_ = make_instance(0, 100001);
        boxed_ = make_instance(0, 100002);
        boxed_->sprite_index = 0;
        // Makes sprite 0 count as existing without loading one. The boxed instance is therefore
        // tested by its bounding box, while the other has no shape and is tested by its position.
        world::instance_services().sprite_exists = [](int32_t sprite) { return sprite == 0; };
    }
    // The events for the point at (x, y) and the box from (left, top) to (right, bottom).
    std::vector<std::string> events(float x, float y, float left, float top, float right, float bottom)
    {
        point_->x = x;
        point_->y = y;
        boxed_->bbox_left = left;
        boxed_->bbox_top = top;
        boxed_->bbox_right = right;
        boxed_->bbox_bottom = bottom;
        boxed_->instanceFlags &= ~INSTANCE_BBOX_DIRTY;  // the box as given
        g_log.clear();
        HandleOther();
        return g_log;
    }
    CInstance* point_ = nullptr;
    CInstance* boxed_ = nullptr;
};

TEST_F(ViewEventTest, UnrotatedViewsTestTheRectangle)
{
    room_->views[0] = RoomView{};
    room_->views[0].visible = true;
    room_->views[0].x = 100;
    room_->views[0].y = 100;
    room_->views[0].width = 200;
    room_->views[0].height = 100;
    room_->views[0].angle = -30.0f;  // a negative angle counts as unrotated
    using Log = std::vector<std::string>;
    EXPECT_EQ(events(150, 150, 150, 120, 160, 130), Log{}) << "both inside";
    // The view covers x 100 to 300 and y 100 to 200. The point at x 50 is outside (7/40), and the
    // box from 90 to 110 straddles the left edge at 100 (7/50).
    EXPECT_EQ(events(50, 150, 90, 120, 110, 130), (Log{"7/40", "7/50"})) << "point left, box across the edge";
    // The right and bottom edges belong to the view, so the point at (300, 200) gives nothing; the
    // single 7/40 comes from the box, which starts at 310.
    EXPECT_EQ(events(300, 200, 310, 120, 320, 130), (Log{"7/40"})) << "point on the corner, box wholly right";
    room_->viewsEnabled = false;
    // The same positions that gave two events above give none once the room's views are switched
    // off.
    EXPECT_EQ(events(50, 150, 90, 120, 110, 130), Log{});
}

TEST_F(ViewEventTest, RotatedViewsTestTheirEdges)
{
    // A 100 x 100 view at the origin turned by 45 degrees: a diamond around (50, 50) with corners
    // 70.7 away on the axes, inside the rectangle -20 .. 120.
    room_->views[1] = RoomView{};
    room_->views[1].visible = true;
    room_->views[1].width = 100;
    room_->views[1].height = 100;
    room_->views[1].angle = 45.0f;
    using Log = std::vector<std::string>;
    EXPECT_EQ(events(50, 50, 45, 45, 55, 55), Log{}) << "the centre is inside the view";
    // The nearest edge is x + y = 100 - 70.7 = 29.3. The point has a sum of 0 and the box at most
    // 5 + 5 = 10, so both lie outside, although the surrounding rectangle contains them.
    EXPECT_EQ(events(0, 0, -15, -15, 5, 5), (Log{"7/41", "7/41"}))
        << "a corner of the rectangle is beyond the diamond's edge, the box wholly so";
    // The box's corners have sums from 0 to 40, on both sides of 29.3, so it touches the edge.
    EXPECT_EQ(events(50, 50, 0, 0, 20, 20), (Log{"7/51"})) << "the box lies across the edge x + y = 29.3";
}

TEST_F(ViewEventTest, CameraViewsOfSecondGenerationGames)
{
    runtime::set_second_generation(true);
    // The camera covers the same area as the unrotated view test, x 100 to 300 and y 100 to 200.
    // The room view below is given no rectangle of its own, so the results show that the camera's
    // is used.
    Camera* camera = CameraManager_CreateFromRoomView(100, 100, 200, 100, -1, -1, 32, 32, -1);
    ASSERT_NE(camera, nullptr);
    room_->views[0] = RoomView{};
    room_->views[0].visible = true;
    room_->views[0].cameraId = camera->id;
    using Log = std::vector<std::string>;
    EXPECT_EQ(events(150, 150, 150, 120, 160, 130), Log{}) << "both inside";
    EXPECT_EQ(events(50, 150, 90, 120, 110, 130), (Log{"7/40", "7/50"}));
    // The point lies below the bottom edge at 200 and the box right of the edge at 300, hence one
    // 7/40 from each.
    EXPECT_EQ(events(250, 250, 400, 120, 410, 130), (Log{"7/40", "7/40"}));
}

}  // namespace

namespace {

// Stands in for a joystick reader. Index 0 is present, pushed left with one button down; other
// indexes report no joystick and leave the outputs untouched.
bool fake_joystick(int32_t joystick, int32_t* x, int32_t* y, uint32_t* buttons)
{
    if (joystick != 0) return false;
    *x = 100;  // far left
    *y = 32768;
    *buttons = 1u << 2;  // button 3
    return true;
}

TEST_F(EventPhaseTest, GlobalMouseWheelAndJoystickEvents)
{
    ObjectDefinition* o = make_object(0, "oPointer");
    for (int32_t sub : {12, 13, 16, 17, 23, 50, 53, 56, 60, 61}) add_event(o, EVENT_MOUSE, sub, record);
    lists();
    make_instance(0, 100001);
    host::input_state().deviceMouseX = 12;
    host::Input_ButtonEvent(1, true);
    host::input_state().wheelUp = true;
    HandleMouse();
    // The press step gives the held event 6/50 as well as 6/53, with the held one first;
    // second-generation games reverse these two.
    EXPECT_EQ(g_log, (std::vector<std::string>{"6/50", "6/12", "6/53", "6/60"}));
    EXPECT_EQ(host::input_state().mouseX, 12);
    // Drops the press and the wheel movement, so 6/53 and 6/60 do not come again in the next pass.
    host::Input_ClearStepFlags();
    host::Input_ButtonEvent(1, false);
    g_log.clear();
    HandleMouse();
    EXPECT_EQ(g_log, (std::vector<std::string>{"6/13", "6/56"}));
    host::input_state().windowVisible = false;
    g_log.clear();
    HandleMouse();
    EXPECT_TRUE(g_log.empty()) << "nothing while the window is hidden";

    g_log.clear();
    HandleJoystick();
    EXPECT_TRUE(g_log.empty()) << "no joystick source";
    host::event_phases_reset();
    host::event_phase_services().joystick_read = fake_joystick;
    HandleJoystick();
    // Puts the default services back so that the fake reader does not outlive this test.
    host::event_phase_services() = host::EventPhaseServices{};
    // The low x gives 6/16 and not 6/17, and button bit 2 gives 6/23.
    EXPECT_EQ(g_log, (std::vector<std::string>{"6/16", "6/23"}));
}

}  // namespace
