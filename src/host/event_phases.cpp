/*
 * Runs the built-in event phases of a step: alarms, steps, room and view edges, timelines,
 * keyboard, mouse and joystick. Apart from timelines, which walk the running room's active
 * instances, a phase takes a value from the pass counter, walks the objects listed for an event
 * and performs it on the instances that the pass does not skip. Key and button changes gather in
 * g_input, where the handlers read them; Input_ClearStepFlags then drops the flags that last one
 * step, so it has to run after those handlers. Joysticks, gestures and the device mouse are
 * reached through optional service pointers.
 */
#include "host/event_phases.h"

#include <algorithm>
#include <cmath>

#include "data/game_header.h"
#include "host/command_line.h"
#include "runtime/game_generation.h"
#include "runtime/profiler.h"
#include "sequences/timeline.h"
#include "world/camera.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/object_table.h"
#include "world/room.h"

namespace {

host::InputState g_input;
host::EventPhaseServices g_phaseServices;

// Joystick presence: bit 0 joystick 1, bit 1 joystick 2, bit 16 a scan is needed.
uint32_t g_joystickFlags = 0x10000;
int32_t g_joystickEventsCached = -1;  // -1 not computed yet, else 0 or 1

// Hands out the old counter value and moves the counter on. With the counter at 7 the pass is 7
// and the counter becomes 8, so an instance stamped 8 during the pass is skipped by it and taken
// by the next.
int64_t take_pass_value()
{
    const int64_t value = EventPassCounter;
    EventPassCounter = value + 1;
    return value;
}

bool skipped(const CInstance* instance, int64_t pass)
{
    // A stamp equal to the pass is not skipped; only a later one is.
    return instance->eventStamp > pass || instance->IsDestroyedOrDeactivated();
}

// Calls fn(instance) for every instance of every object listed for (type, subEvent) that the pass
// does not skip. The successor is read first: the event may change what follows.
template <typename Fn>
void for_listed_instances(int32_t type, int32_t subEvent, int64_t pass, Fn&& fn)
{
    // Count and array are fetched once, before any event runs, so the list for this event has to
    // stay in place during the walk.
    const int32_t count = ObjectLists_Count(type, subEvent);
    const int32_t* objects = ObjectLists_Objects(type, subEvent);
    for (int32_t k = 0; k < count; ++k) {
        ObjectDefinition* object = Object_FindByIndex(objects[k]);
        if (object == nullptr) continue;
        for (InstanceListNode* node = object->instances.first; node != nullptr;) {
            InstanceListNode* next = node->next;
            CInstance* instance = node->instance;
            if (instance != nullptr && !skipped(instance, pass)) fn(instance);
            node = next;
        }
    }
}

void run_on_listed(int32_t type, int32_t subEvent)
{
    for_listed_instances(type, subEvent, take_pass_value(),
                         [&](CInstance* i) { PerformEvent_Safe(i, i, type, subEvent); });
}

// Decides whether the edge tests use the bounding box or the bare position. Either a sprite or a
// mask is enough; without the sprite_exists service no instance has a shape.
bool has_shape(const CInstance* instance)
{
    auto exists = world::instance_services().sprite_exists;
    if (exists == nullptr) return false;
    return exists(instance->sprite_index) || exists(instance->mask_index);
}

// Has to run before the bbox fields are read: a box marked dirty is worked out again here, a
// current one is left alone.
void refresh_bbox(CInstance* instance)
{
    if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) instance->Compute_BoundingBox(true);
}

// The area a view shows: its integer bounding rectangle, its four corners and a rotation marker
// (0 for an unrotated view, where the rectangle alone decides).
struct ViewArea {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float cx[4] = {}, cy[4] = {};
    float rotation = 0.0f;
};

void bound_corners(ViewArea& a)
{
    float minX = a.cx[0], maxX = a.cx[0], minY = a.cy[0], maxY = a.cy[0];
    for (int32_t j = 1; j < 4; ++j) {
        minX = std::min(minX, a.cx[j]);
        maxX = std::max(maxX, a.cx[j]);
        minY = std::min(minY, a.cy[j]);
        maxY = std::max(maxY, a.cy[j]);
    }
    // Truncation goes towards zero: -3.7 becomes -3 and 100.9 becomes 100. The corners keep their
    // fractions, so the edge tests stay exact.
    a.left = std::trunc(minX);
    a.top = std::trunc(minY);
    a.right = std::trunc(maxX);
    a.bottom = std::trunc(maxY);
}

ViewArea view_area(const RoomView& view)
{
    ViewArea a;
    if (runtime::second_generation()) {
        Camera* camera = CameraManager_FindCamera(view.cameraId);
        // The area stays all zero with rotation 0, so only a box or position that touches (0, 0)
        // counts as in view.
        if (camera == nullptr) return a;
        // The inverse matrix read next is only as fresh as the last update.
        if (camera->viewDirty) Camera_Update(camera);
        // Carries the four corners of the -1 to 1 square back into the room, with z taken as 0 and
        // no division by w, which suits orthographic cameras. With m[0] = 160, m[4] = 0 and m[12]
        // = 160, u = -1 gives x = 0 and u = 1 gives x = 320.
        const float* m = camera->inverseViewProjection;
        const float u[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
        const float v[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        for (int32_t j = 0; j < 4; ++j) {
            a.cx[j] = u[j] * m[0] + v[j] * m[4] + m[12];
            a.cy[j] = u[j] * m[1] + v[j] * m[5] + m[13];
        }
        bound_corners(a);
        // A marker, not an angle: it makes the edge tests run for every camera view, turned or
        // not.
        a.rotation = -1.0f;
    } else if (view.angle <= 0.0001f) {
        // Each edge is rounded by itself, the far ones from the sum: x = 0.6 with width 320 gives
        // 1 and 321.
        a.left = std::nearbyint(view.x);
        a.top = std::nearbyint(view.y);
        a.right = std::nearbyint(view.x + view.width);
        a.bottom = std::nearbyint(view.y + view.height);
        // These corners go round the opposite way from those of a turned view. That does no harm,
        // because with rotation 0 the callers return before they use edge_side.
        const float xs[4] = {a.left, a.right, a.right, a.left};
        const float ys[4] = {a.top, a.top, a.bottom, a.bottom};
        for (int32_t j = 0; j < 4; ++j) a.cx[j] = xs[j], a.cy[j] = ys[j];
    } else {
        // Degrees to radians, with the sign turned round. A 200 by 100 view at (0, 0) turned by 90
        // has its centre at (100, 50), s = -1 and c = 0, so its corners are (50, -50), (50, 150),
        // (150, 150) and (150, -50).
        const float angle = -view.angle * 0.017453292f;
        const float s = std::sin(angle), c = std::cos(angle);
        const float hw = view.width / 2.0f, hh = view.height / 2.0f;
        const float centreX = view.x + hw, centreY = view.y + hh;
        const float u[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
        const float v[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        for (int32_t j = 0; j < 4; ++j) {
            a.cx[j] = centreX + u[j] * hw * c + v[j] * hh * s;
            a.cy[j] = centreY - u[j] * hw * s + v[j] * hh * c;
        }
        bound_corners(a);
        a.rotation = view.angle;
    }
    return a;
}

// The side of (x, y) from edge j (corner j to corner j + 1). The corners go round so that it is
// negative on the view's side of the edge (for turned views and the cameras' orthographic views).
float edge_side(const ViewArea& a, int32_t j, float x, float y)
{
    // Wraps corner 3 back to corner 0. For the edge from (50, -50) to (50, 150), the point (100,
    // 50) gives -10000, inside, and (40, 50) gives 2000, beyond.
    const int32_t n = (j + 1) & 3;
    return (y - a.cy[j]) * (a.cx[n] - a.cx[j]) - (x - a.cx[j]) * (a.cy[n] - a.cy[j]);
}

bool outside_rectangle(const CInstance* i, const ViewArea& a)
{
    // Strict comparisons: a box that just touches the rectangle is not outside it.
    return i->bbox_right < a.left || i->bbox_left > a.right || i->bbox_bottom < a.top || i->bbox_top > a.bottom;
}

// Outside view: the mask (or the position) lies wholly beyond the view's rectangle or, for a
// turned or camera view, wholly beyond one of its edges. A position counts as beyond an edge only
// on the far side of it: one inside the view is never outside it.
bool outside_view(CInstance* i, const ViewArea& a)
{
    if (has_shape(i)) {
        refresh_bbox(i);
        if (outside_rectangle(i, a)) return true;
        if (a.rotation == 0.0f) return false;
        const float xs[4] = {i->bbox_left, i->bbox_right, i->bbox_right, i->bbox_left};
        const float ys[4] = {i->bbox_top, i->bbox_top, i->bbox_bottom, i->bbox_bottom};
        // The box is out only when all four of its corners lie on or past the same edge; corners
        // past different edges prove nothing. This catches boxes that overlap the bounding
        // rectangle of a turned view but miss the view itself.
        for (int32_t j = 0; j < 4; ++j) {
            bool beyond = true;
            for (int32_t p = 0; p < 4 && beyond; ++p) beyond = edge_side(a, j, xs[p], ys[p]) >= 0.0f;
            if (beyond) return true;
        }
        return false;
    }
    if (i->x < a.left || i->x > a.right || i->y < a.top || i->y > a.bottom) return true;
    if (a.rotation == 0.0f) return false;
    for (int32_t j = 0; j < 4; ++j)
        if (edge_side(a, j, i->x, i->y) > 0.0f) return true;
    return false;
}

// Boundary view: an instance with a mask that lies partly inside and partly outside the view.
bool crosses_view_edge(CInstance* i, const ViewArea& a)
{
    if (!has_shape(i)) return false;
    refresh_bbox(i);
    if (outside_rectangle(i, a)) return false;
    // Only a box strictly inside fails to cross. In a view from 0 to 320, a box whose left side is
    // exactly 0 counts as crossing.
    if (a.rotation == 0.0f)
        return !(i->bbox_right < a.right && i->bbox_left > a.left && i->bbox_bottom < a.bottom && i->bbox_top > a.top);
    const float xs[4] = {i->bbox_left, i->bbox_right, i->bbox_right, i->bbox_left};
    const float ys[4] = {i->bbox_top, i->bbox_top, i->bbox_bottom, i->bbox_bottom};
    // Gathered over all edges, while anyInside starts again for each one. An edge with no box
    // corner inside it means the box is wholly out. A corner exactly on an edge sets neither flag,
    // so touching a turned view's edge from within is not crossing.
    bool anyBeyond = false;
    for (int32_t j = 0; j < 4; ++j) {
        bool anyInside = false;
        for (int32_t p = 0; p < 4; ++p) {
            const float side = edge_side(a, j, xs[p], ys[p]);
            if (side < 0.0f) anyInside = true;
            if (side > 0.0f) anyBeyond = true;
        }
        if (!anyInside) return false;
    }
    return anyBeyond;
}

bool mouse_over(CInstance* instance)
{
    return instance->Collision_Point(float(g_input.mouseX), float(g_input.mouseY), true);
}

// Runs (6, subEvent) on the listed instances under the mouse.
void local_mouse_pass(int32_t subEvent)
{
    for_listed_instances(EVENT_MOUSE, subEvent, take_pass_value(), [&](CInstance* i) {
        if (mouse_over(i)) PerformEvent_Safe(i, i, EVENT_MOUSE, subEvent);
    });
}

// Button b runs sub-event b - 1 on instances under the mouse and 49 + b on all listed ones: button
// 1 gives 0 and 50. A button pressed and let go within one step still counts as held here.
// Sub-event 3 runs under the mouse only when no button did.
void held_pass()
{
    bool noButton = true;
    for (int32_t b = 1; b <= 3; ++b) {
        if (!g_input.buttonDown[b] && !g_input.buttonPressed[b]) continue;
        local_mouse_pass(b - 1);
        Event_DispatchToList(EVENT_MOUSE, 49 + b);
        noButton = false;
    }
    if (noButton) local_mouse_pass(3);
}

void enter_and_leave()
{
    // One pass value serves both lists, so an instance whose object is in both is updated once.
    // Later passes have higher values, so this stamp does not keep the instance out of them.
    const int64_t pass = take_pass_value();
    for (int32_t sub : {10, 11}) {
        const int32_t count = ObjectLists_Count(EVENT_MOUSE, sub);
        const int32_t* objects = ObjectLists_Objects(EVENT_MOUSE, sub);
        for (int32_t k = 0; k < count; ++k) {
            ObjectDefinition* object = Object_FindByIndex(objects[k]);
            if (object == nullptr) continue;
            for (InstanceListNode* node = object->instances.first; node != nullptr; node = node->next) {
                CInstance* i = node->instance;
                // The stamp marks an instance already updated (listed for both events).
                if (i == nullptr || i->eventStamp >= pass || i->IsDestroyedOrDeactivated()) continue;
                i->eventStamp = pass;
                // The low two bits hold the present state, 1 over and 2 off; the next two hold
                // what changed. From off to over, old 2 and d 1 give 13, which passes the 0x5 test
                // for enter. From over to off gives 14, which passes the 0xA test for leave. No
                // change leaves the upper bits clear. An old value of 0 counts as a change either
                // way.
                const int32_t d = mouse_over(i) ? 1 : 2;
                const int32_t old = i->mouseHover & 3;
                i->mouseHover = int16_t(((old ^ d) << 2) | d);
            }
        }
    }
    // Events start only after every hover value is settled, so an instance moved by an enter event
    // does not change who gets leave in this call.
    for_listed_instances(EVENT_MOUSE, 10, take_pass_value(), [](CInstance* i) {
        if ((i->mouseHover & 0x5) == 0x5) PerformEvent_Safe(i, i, EVENT_MOUSE, 10);
    });
    for_listed_instances(EVENT_MOUSE, 11, take_pass_value(), [](CInstance* i) {
        if ((i->mouseHover & 0xA) == 0xA) PerformEvent_Safe(i, i, EVENT_MOUSE, 11);
    });
}

bool listed(int32_t first, int32_t last)
{
    for (int32_t s = first; s <= last; ++s)
        if (ObjectLists_Count(EVENT_MOUSE, s) > 0) return true;
    return false;
}

bool any_joystick_event()
{
    // The answer is kept until event_phases_reset, so joystick events listed later are not noticed
    // before then. The ranges follow HandleJoystick: four directions from the base, then buttons
    // from base + 5, which leaves 20 and 35 out.
    if (g_joystickEventsCached < 0)
        g_joystickEventsCached =
            listed(16, 19) || listed(21, 28) || listed(31, 34) || listed(36, 43) ? 1 : 0;
    return g_joystickEventsCached == 1;
}

// Only presence is kept; the values read are dropped. Without a joystick_read service both
// joysticks count as absent.
void scan_joysticks()
{
    for (int32_t j = 0; j < 2; ++j) {
        int32_t x = 0, y = 0;
        uint32_t buttons = 0;
        const bool present = g_phaseServices.joystick_read != nullptr && g_phaseServices.joystick_read(j, &x, &y, &buttons);
        if (present) g_joystickFlags |= 1u << j;
        else g_joystickFlags &= ~(1u << j);
    }
}

}  // namespace

void Event_DispatchToList(int32_t type, int32_t subEvent) { run_on_listed(type, subEvent); }

void HandleAlarm()
{
    runtime::ProfileScope section(Profiler::HandleAlarm);
    // All alarms share one pass, so an instance stamped later by an event of alarm 0 does not have
    // its other alarms counted down in this call.
    const int64_t pass = take_pass_value();
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) {
        for_listed_instances(EVENT_ALARM, a, pass, [&](CInstance* i) {
            // A negative alarm is off. 2 becomes 1 silently, 1 becomes 0 and runs the event, and 0
            // becomes -1 without one. The count drops before the event, so a value the event sets
            // is kept for the next call.
            if (i->alarm[a] < 0) return;
            --i->alarm[a];
            if (i->alarm[a] == 0) PerformEvent_Safe(i, i, EVENT_ALARM, a);
        });
    }
}

void HandleStep(int32_t subEvent)
{
    runtime::ProfileScope section(Profiler::HandleStep);
    run_on_listed(EVENT_STEP, subEvent);
}

void HandleOther()
{
    runtime::ProfileScope section(Profiler::HandleOther);
    Room* room = world::running_room().room;
    if (!world::room_is_current() || room == nullptr) return;
    // Copied before any event runs, so a room resized by an event is measured at its new size from
    // the next call on.
    const float width = float(room->width);
    const float height = float(room->height);

    for_listed_instances(EVENT_OTHER, 0, take_pass_value(), [&](CInstance* i) {
        bool outside;
        if (has_shape(i)) {
            refresh_bbox(i);
            outside = i->bbox_right < 0 || i->bbox_left > width || i->bbox_bottom < 0 || i->bbox_top > height;
        } else {
            outside = i->x < 0 || i->x > width || i->y < 0 || i->y > height;
        }
        // The flag makes this event run once per exit: it is set after the event, and only a later
        // check that finds the instance back in the room clears it.
        if (!outside) {
            i->instanceFlags &= ~INSTANCE_WAS_OUTSIDE;
            return;
        }
        if ((i->instanceFlags & INSTANCE_WAS_OUTSIDE) == 0) PerformEvent_Safe(i, i, EVENT_OTHER, 0);
        i->instanceFlags |= INSTANCE_WAS_OUTSIDE;
    });

    // Unlike the event above, this one keeps no flag: it runs in every call while any part is past
    // the room's edge, also when the instance is wholly out. Flush with the edge is still inside.
    for_listed_instances(EVENT_OTHER, 1, take_pass_value(), [&](CInstance* i) {
        bool inside;
        if (has_shape(i)) {
            refresh_bbox(i);
            inside = i->bbox_left >= 0 && i->bbox_right <= width && i->bbox_top >= 0 && i->bbox_bottom <= height;
        } else {
            inside = i->x >= 0 && i->x <= width && i->y >= 0 && i->y <= height;
        }
        if (!inside) PerformEvent_Safe(i, i, EVENT_OTHER, 1);
    });

    if (!room->viewsEnabled) return;
    // The areas are worked out before the view events run, so an event that moves a view does not
    // shift the tests of this call.
    ViewArea areas[ROOM_VIEW_COUNT];
    for (int32_t k = 0; k < ROOM_VIEW_COUNT; ++k)
        if (room->views[k].visible) areas[k] = view_area(room->views[k]);

    // Shared by all views, with a separate value for the boundary events below. View 3 runs
    // sub-event 43 when outside and 53 on the boundary.
    const int64_t outsidePass = take_pass_value();
    for (int32_t k = 0; k < ROOM_VIEW_COUNT; ++k) {
        if (!room->views[k].visible) continue;
        const ViewArea& a = areas[k];
        for_listed_instances(EVENT_OTHER, 40 + k, outsidePass, [&](CInstance* i) {
            if (outside_view(i, a)) PerformEvent_Safe(i, i, EVENT_OTHER, 40 + k);
        });
    }
    const int64_t boundaryPass = take_pass_value();
    for (int32_t k = 0; k < ROOM_VIEW_COUNT; ++k) {
        if (!room->views[k].visible) continue;
        const ViewArea& a = areas[k];
        for_listed_instances(EVENT_OTHER, 50 + k, boundaryPass, [&](CInstance* i) {
            if (crosses_view_edge(i, a)) PerformEvent_Safe(i, i, EVENT_OTHER, 50 + k);
        });
    }
}

void HandleTimelines()
{
    if (!world::room_is_current()) return;
    const int64_t pass = take_pass_value();
    for (CInstance* i = world::running_room().active->head; i != nullptr;) {
        // Read before the moments run, since they may take the instance off the active list.
        CInstance* next = i->roomNext;
        PathTimelineState* state = i->pathState;
        const CTimeLine* line = state != nullptr ? TimeLine_Get(state->timelineIndex) : nullptr;
        // A null state also gives a null line, so past this check both can be used.
        if (skipped(i, pass) || (i->instanceFlags & INSTANCE_TIMELINE_RUNNING) == 0 || line == nullptr ||
            line->GetMomentCount() == 0) {
            i = next;
            continue;
        }
        // Index, position and speed are copied, so a moment that changes them does not alter which
        // moments run in this call.
        const int32_t index = state->timelineIndex;
        const float x0 = state->timelinePosition;
        const float speed = state->timelineSpeed;
        const float target = x0 + speed;
        // A stopped timeline still runs what a forward jump passed over. With the previous
        // position at 5, the position now 12 and moments at 5, 10 and 12, it runs 5 and 10. A jump
        // backwards runs none.
        if (speed == 0) {
            const int32_t end = line->FindMomentAtOrAfter(x0);
            for (int32_t m = line->FindMomentAtOrAfter(state->timelinePositionPrevious); m < end; ++m)
                TimeLine_PerformMoment(i, i, index, m);
        } else if (speed > 0) {
            // The target itself is left out, as the next call starts there: from 0 at speed 1,
            // moment 0 runs now and moment 1 next time.
            const int32_t end = line->FindMomentAtOrAfter(target);
            for (int32_t m = line->FindMomentAtOrAfter(x0); m < end; ++m) TimeLine_PerformMoment(i, i, index, m);
        } else {
            // Backwards: the moments in (T, X0], descending. Stopping at the first moment at or
            // after T instead would skip the first moment passed below X0.
            const int32_t end = line->FindMomentAtOrBefore(target);
            for (int32_t m = line->FindMomentAtOrBefore(x0); m > end; --m) TimeLine_PerformMoment(i, i, index, m);
        }
        // A moment may have freed the state or changed the timeline: read them again.
        state = i->pathState;
        if (state != nullptr) {
            // The position advances only if the moments left it alone; one that set another
            // position wins.
            if (state->timelinePosition == x0) state->timelinePosition = target;
            // Keeps where this call started, not where it ended; the stopped case above measures
            // jumps from it.
            state->timelinePositionPrevious = x0;
            const CTimeLine* now = TimeLine_Get(state->timelineIndex);
            if ((i->instanceFlags & INSTANCE_TIMELINE_LOOP) != 0 && now != nullptr && now->GetMomentCount() > 0) {
                // Wrapping waits until the position is past the last moment, because that moment
                // runs in the call that starts on it. With the last at 10 and speed 1, position 10
                // stays and 11 becomes 0. The overshoot is dropped, not carried over.
                const float last = now->GetMomentTime(now->GetMomentCount() - 1);
                if (speed >= 0 && state->timelinePosition > last) state->timelinePosition = 0;
                else if (speed < 0 && state->timelinePosition < 0) state->timelinePosition = last;
            }
        }
        i = next;
    }
}

void HandleKeyboard()
{
    // Seeded from the any-key flags, so input reported only through them still counts. Codes 0 and
    // 1 are the "no key" and "any key" sub-events dispatched at the end, outside the range of the
    // loop.
    bool anyHeld = g_input.anyKeyDown || g_input.anyKeyPressed;
    bool anyPressed = g_input.anyKeyPressed;
    bool anyReleased = g_input.anyKeyReleased;
    for (int32_t k = 8; k <= 255; ++k) {
        // A key tapped and let go within one step has keyDown false again, but keyPressed still
        // gives it its keyboard event.
        if (g_input.keyDown[k] || g_input.keyPressed[k]) {
            Event_DispatchToList(EVENT_KEYBOARD, k);
            anyHeld = true;
        }
        if (g_input.keyPressed[k]) {
            Event_DispatchToList(EVENT_KEYPRESS, k);
            anyPressed = true;
        }
        if (g_input.keyReleased[k]) {
            Event_DispatchToList(EVENT_KEYRELEASE, k);
            anyReleased = true;
        }
    }
    Event_DispatchToList(EVENT_KEYBOARD, anyHeld ? 1 : 0);
    Event_DispatchToList(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    Event_DispatchToList(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

void HandleMouse()
{
    runtime::ProfileScope section(Profiler::HandleMouse);
    // With the window hidden, positions and hover states stay as they were, and no mouse event
    // runs.
    if (!g_input.windowVisible) return;
    if (g_phaseServices.gesture_update != nullptr) g_phaseServices.gesture_update();
    if (g_phaseServices.device_mouse != nullptr)
        g_phaseServices.device_mouse(&g_input.deviceMouseX, &g_input.deviceMouseY);
    // The old position has to be saved before it is overwritten. The passes below all test against
    // the new one.
    g_input.previousMouseX = g_input.mouseX;
    g_input.previousMouseY = g_input.mouseY;
    g_input.mouseX = g_input.deviceMouseX;
    g_input.mouseY = g_input.deviceMouseY;
    // Decides whether the held events run after the pressed ones or before them; released events
    // follow both.
    const bool heldLast = runtime::second_generation();
    if (!heldLast) held_pass();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!g_input.buttonPressed[b]) continue;
        // Button 1 runs 4 under the mouse, then 12 and 53 on all listed instances; its release
        // runs 7, 13 and 56. Sub-events 12 and 13 run once per button, so two presses in one step
        // run 12 twice.
        local_mouse_pass(3 + b);
        Event_DispatchToList(EVENT_MOUSE, 12);
        Event_DispatchToList(EVENT_MOUSE, 52 + b);
    }
    if (heldLast) held_pass();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!g_input.buttonReleased[b]) continue;
        local_mouse_pass(6 + b);
        Event_DispatchToList(EVENT_MOUSE, 13);
        Event_DispatchToList(EVENT_MOUSE, 55 + b);
    }
    enter_and_leave();
    if (g_input.wheelUp) Event_DispatchToList(EVENT_MOUSE, 60);
    if (g_input.wheelDown) Event_DispatchToList(EVENT_MOUSE, 61);
}

void HandleJoystick()
{
    if (host::command_line().no_direct_input || !any_joystick_event()) return;
    // The first scan waits until a game that lists joystick events gets here, and is done once.
    // After that only Joystick_Rescan or event_phases_reset brings another.
    if ((g_joystickFlags & 0x10000) != 0) {
        g_joystickFlags &= ~0x10000u;
        scan_joysticks();
    }
    if ((g_joystickFlags & 3) == 0) return;
    for (int32_t j = 0; j < 2; ++j) {
        int32_t x = 0, y = 0;
        uint32_t buttons = 0;
        if ((g_joystickFlags & (1u << j)) == 0 || g_phaseServices.joystick_read == nullptr ||
            !g_phaseServices.joystick_read(j, &x, &y, &buttons))
            continue;
        const int32_t base = j == 0 ? 16 : 31;
        // Values from 20000 to 44000 run no direction event. The axes are tested separately, so a
        // diagonal runs two.
        if (x < 20000) Event_DispatchToList(EVENT_MOUSE, base);
        if (x > 44000) Event_DispatchToList(EVENT_MOUSE, base + 1);
        if (y < 20000) Event_DispatchToList(EVENT_MOUSE, base + 2);
        if (y > 44000) Event_DispatchToList(EVENT_MOUSE, base + 3);
        // Bit n - 1 stands for button n: on the first joystick, button 3 is mask 4 and runs
        // sub-event 23.
        for (int32_t n = 1; n <= 8; ++n)
            if ((buttons & (1u << (n - 1))) != 0) Event_DispatchToList(EVENT_MOUSE, base + 4 + n);
    }
}

void Joystick_Rescan()
{
    // Does nothing until HandleJoystick has found joystick events listed; before that, the pending
    // first scan does the work.
    if (g_joystickEventsCached == 1) scan_joysticks();
}

namespace host {

InputState& input_state() { return g_input; }

void Input_KeyEvent(int32_t key, bool down)
{
    if (key < 0 || key > 255) return;
    // Both flags come from a change against the old keyDown, which is why that is written last.
    // Repeated downs of a held key set no new press, and a press and release in one step leave
    // both flags set.
    if (down && !g_input.keyDown[key]) g_input.keyPressed[key] = true;
    if (!down && g_input.keyDown[key]) g_input.keyReleased[key] = true;
    g_input.keyDown[key] = down;
}

void Input_ButtonEvent(int32_t button, bool down)
{
    // Only indices 1 to 3 are accepted; other buttons are dropped.
    if (button < 1 || button > 3) return;
    if (down && !g_input.buttonDown[button]) g_input.buttonPressed[button] = true;
    if (!down && g_input.buttonDown[button]) g_input.buttonReleased[button] = true;
    g_input.buttonDown[button] = down;
}

// Held keys and buttons, anyKeyDown and the mouse position survive; only what happened within the
// step is cleared.
void Input_ClearStepFlags()
{
    for (int32_t k = 0; k < 256; ++k) g_input.keyPressed[k] = g_input.keyReleased[k] = false;
    for (int32_t b = 0; b < 4; ++b) g_input.buttonPressed[b] = g_input.buttonReleased[b] = false;
    g_input.anyKeyPressed = g_input.anyKeyReleased = false;
    g_input.wheelUp = g_input.wheelDown = false;
}

EventPhaseServices& event_phase_services() { return g_phaseServices; }

// Makes the next HandleJoystick look through the event lists again and rescan. Input state and
// services are left as they are.
void event_phases_reset()
{
    g_joystickFlags = 0x10000;
    g_joystickEventsCached = -1;
}

}  // namespace host
