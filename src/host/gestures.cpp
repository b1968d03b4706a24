/*
 * Turns raw mouse or touch device positions into gesture events for game objects. Once per update,
 * Gesture_Update samples the devices into touch trackers, advances the active gestures, dispatches
 * the events they queued, and then looks for new ones. A press begins as an undecided one-finger
 * gesture that hands over to a tap or drag by adding a successor, while pinch and rotation are
 * detected from pairs of trackers. All of this shares the single State object g. Event maps belong
 * to the pending list and last until the next update clears it.
 */
#include "host/gestures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "data/ds_core.h"
#include "data/ds_map.h"
#include "host/event_phases.h"
#include "host/keyboard_mouse.h"
#include "host/mouse_mapping.h"
#include "host/os_queries.h"
#include "runtime/builtin_table.h"
#include "runtime/clock.h"
#include "runtime/conversions.h"
#include "runtime/game_generation.h"
#include "runtime/rvalue.h"
#include "world/builtin_variables.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/object_definition.h"
#include "world/object_table.h"
#include "world/sequence_services.h"

namespace host {
namespace {

// One slot stays free so that head equal to tail can mean empty, which leaves 63 usable samples.
// At 60 updates per second that is about one second of history, and it bounds how far back
// detect_rotate can look.
constexpr int32_t kRing = 64;
constexpr float kPi = 3.14159265358979f;
// Degrees per radian: multiply to turn radians into degrees, divide to turn degrees into radians.
constexpr float kDegrees = 57.295776f;

// These values are the event sub-numbers themselves, so their order is fixed: kDragEnd is 4 and
// its global form is 64 + 4 = 68. Gesture_SubEvent and count_gesture_objects both rely on the
// range being 0 to 12.
enum GestureEventKind : int32_t {
    kTap = 0, kDoubleTap, kDragStart, kDragging, kDragEnd, kFlick,
    kPinchStart, kPinchIn, kPinchOut, kPinchEnd, kRotateStart, kRotating, kRotateEnd,
};

// One reading of a device. Times are in microseconds, raw positions are window pixels, and inch
// positions are pixels divided by the display's DPI, so distance thresholds do not depend on
// screen density.
struct TouchSample {
    int64_t time = 0;
    int32_t rawX = 0, rawY = 0;
    float inchX = 0.0f, inchY = 0.0f;
    float velocityX = 0.0f, velocityY = 0.0f;
};

// The history of one press, from button down to button up. Gestures refer to it by touchId rather
// than by device, because a device that is released and pressed again gets a new tracker with a
// new id.
struct TouchTracker {
    int32_t device = 0;
    int32_t touchId = 0;
    TouchSample start;
    TouchSample ring[kRing];
    int32_t head = 0, tail = 0;
    // Set in the update that sees the button up. The tracker then stays for the rest of that
    // update, so end events can still read its last position, and Touch_Update removes it at the
    // next one.
    bool released = false;
    int64_t releaseTime = 0;

    bool empty() const { return head == tail; }
    // Index of the newest sample, -1 when none.
    int32_t newest() const { return empty() ? -1 : (head + kRing - 1) % kRing; }
    // The sample before `index`, -1 when `index` is the oldest.
    int32_t before(int32_t index) const { return index == tail ? -1 : (index + kRing - 1) % kRing; }
    // Appends a sample and, when the ring is full, drops the oldest by moving tail on.
    void add(int64_t time, int32_t x, int32_t y)
    {
        TouchSample s;
        s.time = time;
        s.rawX = x;
        s.rawY = y;
        s.inchX = float(double(x) / Display_GetDpiX());
        s.inchY = float(double(y) / Display_GetDpiY());
        const int32_t last = newest();
        // Velocity stays zero for the first sample and for two samples with the same time, which
        // would divide by zero. Otherwise it is in inches per second: 0.1 inch in 20000
        // microseconds gives 0.1 / 0.02 = 5.
        if (last >= 0 && ring[last].time != time) {
            const float dt = float(time - ring[last].time) / 1000000.0f;
            s.velocityX = (s.inchX - ring[last].inchX) / dt;
            s.velocityY = (s.inchY - ring[last].inchY) / dt;
        }
        ring[head] = s;
        head = (head + 1) % kRing;
        // Head has caught up with tail, which would read as empty, so the oldest sample is given
        // up.
        if (head == tail) tail = (tail + 1) % kRing;
    }
};

// A queued event with its own map index and a copy of the instance ids, so the gesture that queued
// it may change its list or end before dispatch.
struct GestureEvent {
    int32_t kind = 0;
    int32_t map = -1;
    std::vector<int32_t> instances;
};

class CGesture;

// Everything that lasts between updates. Gestures and trackers are held through unique_ptr, so raw
// pointers to them stay valid when the vectors grow.
struct State {
    GestureSettings settings;
    std::vector<std::unique_ptr<TouchTracker>> trackers;
    std::vector<std::unique_ptr<CGesture>> active;
    std::vector<GestureEvent> pending;
    // Neither id counter is reset by Gesture_Shutdown, so ids keep rising across a shutdown.
    int32_t nextTouchId = 0;
    int32_t nextGestureId = 0;
    // Cached until Gesture_Shutdown sets it back to -1. While it is 0, Gesture_Update does nothing
    // at all.
    int32_t objectsWithGestures = -1;  // counted at the first update
};
State g;

// Only button 1 counts as a touch; other buttons never start or hold a gesture.
bool button_down(int32_t device) { return IO_MouseButtonDown(1, device); }
int32_t raw_x(int32_t device) { return IO_Live().windowX[device]; }
int32_t raw_y(int32_t device) { return IO_Live().windowY[device]; }

// Returns null once the tracker has been removed, which callers treat as a released touch. The
// pointer is not owned by the caller.
TouchTracker* tracker_of_touch(int32_t touchId)
{
    for (auto& t : g.trackers)
        if (t->touchId == touchId) return t.get();
    return nullptr;
}

// The angle of the line from a to b (inches, y down): 0 with b below a, pi/2 right, pi above.
float line_angle(float ax, float ay, float bx, float by)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Two equal points have no direction, and dividing by the zero length must be avoided.
    if (length == 0.0f) return 0.0f;
    // Rounding can push the ratio slightly outside -1 to 1, where acos would return NaN.
    float angle = std::acos(std::clamp(dy / length, -1.0f, 1.0f));
    // acos covers only half a turn, so points to the left are mirrored into the other half: b
    // directly left of a gives 2 pi - pi/2 = 3 pi/2.
    if (dx < 0.0f) angle = 2.0f * kPi - angle;
    return angle;
}

// Brings an angle difference into the range -pi to pi, so a turn across the zero direction stays
// small. Going from 6.2 to 0.1 radians gives -6.1, which becomes about 0.18.
float wrap_pi(float a)
{
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

// Adds the ids not yet present and keeps the existing order, so an instance in both lists gets the
// event once.
void append_unique(std::vector<int32_t>& list, const std::vector<int32_t>& more)
{
    for (int32_t id : more)
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// Base of all gestures. Gesture_Update calls Process once per update and afterwards stores the
// time in lastUpdateTime, so inside Process that field still holds the previous update's time. A
// gesture ends itself by setting state to -1 and is erased after dispatch.
class CGesture {
public:
    // Each gesture object takes a fresh id, so a press that moves from undecided to drag reports
    // the drag under a new gesture number.
    explicit CGesture(int32_t kind) : gestureId(g.nextGestureId++), kind(kind) {}
    virtual ~CGesture() = default;
    virtual void Process(int64_t time) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouch(int32_t touchId) const = 0;
    virtual int32_t TouchCount() const = 0;

    int32_t gestureId;
    // Number of the gesture class: 0 undecided, 1 tap, 2 double tap, 3 drag, 4 pinch, 5 rotation.
    // It is separate from GestureEventKind, and pair_taken compares it.
    int32_t kind;
    // Ids rather than pointers, since instances can be destroyed while the gesture runs; dispatch
    // looks each one up again.
    std::vector<int32_t> instances;
    // -2 means not yet added, 0 means added but not yet started, -1 means finished, and positive
    // values are steps private to each class.
    int32_t state = -2;
    int64_t startTime = -1;
    int64_t lastUpdateTime = 0;
};

// Appends a successor in state 0 that the running pass processes too.
template <typename T>
T* add_successor(std::unique_ptr<T> gesture, int64_t time)
{
    // State and times must be set here because Process reads them on its first call. With
    // lastUpdateTime equal to the current time, a successor processed in the same pass sees no
    // elapsed time.
    gesture->state = 0;
    gesture->startTime = gesture->lastUpdateTime = time;
    T* raw = gesture.get();
    g.active.push_back(std::move(gesture));
    return raw;
}

// Shared part of the gestures that follow one device: position tracking, the event map, and the
// handover to a successor.
class CSingleFingerGesture : public CGesture {
public:
    CSingleFingerGesture(int32_t kind, int32_t device) : CGesture(kind), device(device) {}
    bool UsesDevice(int32_t d) const override { return d == device; }
    // One-finger gestures are tied to a device and not to a touch id, so they never block a pair
    // in pair_taken.
    bool UsesTouch(int32_t) const override { return false; }
    int32_t TouchCount() const override { return 1; }

    void Update(int64_t time)
    {
        // With the button up the positions are left alone, so an event sent on release reports the
        // last place the finger was held and the last step it made.
        if (!button_down(device)) return;
        previousX = currentX;
        previousY = currentY;
        currentX = raw_x(device);
        currentY = raw_y(device);
        moveX = currentX - previousX;
        moveY = currentY - previousY;
        // Skips the speed for a successor handled in the pass that created it, where the time
        // difference is zero.
        if (time > lastUpdateTime)
            speed = Gesture_DistanceInches(float(moveX), float(moveY)) / (float(time - lastUpdateTime) / 1000000.0f);
        // The view is looked up until one is found and then kept, so later positions are converted
        // through the same view even if the finger leaves it.
        if (view == -1) view = View_FindAtWindowPoint(currentX, currentY);
    }

    float last_move() const { return Gesture_DistanceInches(float(moveX), float(moveY)); }
    // True while a press is still undecided: it must be no older than dragTime, and the step
    // between the two latest updates must be no longer than dragDistance. Failing either test
    // turns the press into a drag.
    bool within_drag(int64_t time) const
    {
        return time - startTime <= g.settings.dragTime && last_move() <= g.settings.dragDistance;
    }

    // The 20-key map of a one-touch event.
    int32_t BuildEventMap(int32_t x, int32_t y, int32_t px, int32_t py) const
    {
        float rx, ry, gx, gy, prx, pry, pgx, pgy, srx, sry, sgx, sgy;
        // Current, previous and start points are all converted with the same view, so the room and
        // GUI differences below are taken within one coordinate system.
        Gesture_WindowToRoomAndGui(float(x), float(y), view, &rx, &ry, &gx, &gy);
        Gesture_WindowToRoomAndGui(float(px), float(py), view, &prx, &pry, &pgx, &pgy);
        Gesture_WindowToRoomAndGui(float(startX), float(startY), view, &srx, &sry, &sgx, &sgy);
        const DsMapPair pairs[] = {
            {"gesture", double(gestureId), nullptr}, {"touch", double(device), nullptr},
            {"posX", rx, nullptr}, {"posY", ry, nullptr},
            {"rawposX", double(x), nullptr}, {"rawposY", double(y), nullptr},
            {"guiposX", gx, nullptr}, {"guiposY", gy, nullptr},
            {"diffX", rx - prx, nullptr}, {"diffY", ry - pry, nullptr},
            {"rawdiffX", double(x - px), nullptr}, {"rawdiffY", double(y - py), nullptr},
            {"guidiffX", gx - pgx, nullptr}, {"guidiffY", gy - pgy, nullptr},
            {"rawstartposX", double(startX), nullptr}, {"rawstartposY", double(startY), nullptr},
            {"guistartposX", sgx, nullptr}, {"guistartposY", sgy, nullptr},
            {"viewstartposX", srx, nullptr}, {"viewstartposY", sry, nullptr},
        };
        return DsMap_CreateFromPairs(int32_t(sizeof pairs / sizeof pairs[0]), pairs);
    }

    // Queues event n at (x, y) with the instances under that point.
    int32_t queue_at(int32_t n, int32_t x, int32_t y, int32_t px, int32_t py)
    {
        const int32_t map = BuildEventMap(x, y, px, py);
        // Replaces the gesture's instance list, so each event queued this way goes to what lies
        // under its own point.
        Gesture_FindInstancesAt(EVENT_GESTURE, n, float(x), float(y), instances, false);
        Gesture_QueueEvent(n, map, instances);
        return map;
    }

    // Creates the next gesture on the same device and view. The previous position is set equal to
    // the current one so the first event reports no movement. The caller must still set its own
    // state to -1 if it is finished.
    template <typename T>
    T* successor(int64_t time, int32_t x, int32_t y, int32_t sx, int32_t sy)
    {
        auto next = std::make_unique<T>(device);
        next->currentX = next->previousX = x;
        next->currentY = next->previousY = y;
        next->startX = sx;
        next->startY = sy;
        next->view = view;
        return add_successor(std::move(next), time);
    }

    int32_t device;
    int32_t view = -1;
    int32_t currentX = 0, currentY = 0, previousX = 0, previousY = 0, startX = 0, startY = 0;
    int32_t moveX = 0, moveY = 0;
    float speed = 0.0f;
};

// Runs from drag start to release, and optionally a flick. Its instance list is fixed at the
// start, so objects keep receiving the drag after the finger has left them.
class CGestureDrag : public CSingleFingerGesture {
public:
    explicit CGestureDrag(int32_t device) : CSingleFingerGesture(3, device) {}
    void Process(int64_t time) override;
};

// Reports taps in one of two ways, chosen by the tapCount setting. Off, a tap is held back until a
// second press is ruled out; on, each tap is reported at once with a running count.
class CGestureTap : public CSingleFingerGesture {
public:
    explicit CGestureTap(int32_t device, int32_t kindNumber = 1) : CSingleFingerGesture(kindNumber, device) {}
    void Process(int64_t time) override;
    void queue_tap(int32_t x, int32_t y, int32_t px, int32_t py, int32_t count)
    {
        // The count can be added after queueing because the queue holds the map's index and
        // dispatch runs only after all gestures have been processed.
        const int32_t map = queue_at(kTap, x, y, px, py);
        DsMap_AddReal(map, "tapcount", double(count));
    }
    int32_t tapCount = 0;
};

// Follows the second press of a double tap. Release within the drag limits queues the double tap;
// holding too long or moving too fast cancels it.
class CGestureDoubleTap : public CGestureTap {
public:
    explicit CGestureDoubleTap(int32_t device) : CGestureTap(device, 2) {}
    void Process(int64_t time) override;
};

// First stage of every press. It queues no events itself and only waits until release makes it a
// tap or until the drag limits are exceeded.
class CGestureUnknown : public CSingleFingerGesture {
public:
    explicit CGestureUnknown(int32_t device) : CSingleFingerGesture(0, device) {}
    void Process(int64_t time) override
    {
        Update(time);
        if (button_down(device)) {
            if (within_drag(time)) return;
            // The drag begins at the original press point, not where the limit was passed, so it
            // picks up the instances that were pressed.
            successor<CGestureDrag>(time, startX, startY, startX, startY);
        } else {
            // Released while still within the limits. The tap is processed in this same pass, so
            // with counting on its event goes out in the update that saw the release.
            successor<CGestureTap>(time, currentX, currentY, startX, startY);
        }
        state = -1;
    }
};

void CGestureTap::Process(int64_t time)
{
    Update(time);
    const GestureSettings& s = g.settings;
    const bool down = button_down(device);
    // Distance in inches from the first press, used to decide whether a new press is near enough
    // to belong to the same tap sequence.
    const float fromStart = Gesture_DistanceInches(float(currentX - startX), float(currentY - startY));
    // Without counting, the gesture stays in state 0 and waits up to doubleTapTime for another
    // press. A single tap is therefore reported only after that wait.
    if (!s.tapCount) {
        if (time - startTime <= s.doubleTapTime) {
            if (!down) return;
            // A near press becomes a double tap and the single tap is not reported. A far press
            // settles the first tap at its own start point; this gesture then ends, and
            // Gesture_Update starts an undecided gesture for the new press in the same update.
            if (fromStart < s.doubleTapDistance) successor<CGestureDoubleTap>(time, currentX, currentY, currentX, currentY);
            else queue_tap(startX, startY, previousX, previousY, 1);
            state = -1;
            return;
        }
        queue_tap(currentX, currentY, previousX, previousY, 1);
        state = -1;
        return;
    }
    // With counting on, state 0 reports the first tap, state 1 waits for the next press, and state
    // 2 waits for its release. startTime is reset at each change, so each wait is timed by itself.
    switch (state) {
    case 0:
        tapCount = 1;
        queue_tap(currentX, currentY, previousX, previousY, 1);
        startTime = time;
        state = 1;
        break;
    case 1:
        // No further press in time: the sequence ends silently, since its taps have already been
        // reported.
        if (time - startTime > s.doubleTapTime) {
            state = -1;
            return;
        }
        if (!down) return;
        if (fromStart < s.doubleTapDistance) {
            startTime = time;
            state = 2;
            // Only the second press starts a double tap, which then runs beside this gesture. On
            // release the tap with count 2 and the double tap are both queued; a third press adds
            // only a tap with count 3.
            if (tapCount == 1) successor<CGestureDoubleTap>(time, currentX, currentY, currentX, currentY);
        } else {
            state = -1;
        }
        break;
    case 2:
        if (down) {
            if (within_drag(time)) return;
            successor<CGestureDrag>(time, startX, startY, startX, startY);
            state = -1;
            return;
        }
        ++tapCount;
        queue_tap(currentX, currentY, previousX, previousY, tapCount);
        startTime = time;
        state = 1;
        break;
    default: break;
    }
}

void CGestureDoubleTap::Process(int64_t time)
{
    Update(time);
    if (button_down(device)) {
        if (within_drag(time)) return;
        // With counting on, the tap gesture running beside this one starts the drag itself, so
        // starting another here would give two drags. With counting off nothing else is left to do
        // it, and the held-back first tap is reported as well.
        if (!g.settings.tapCount) {
            successor<CGestureDrag>(time, startX, startY, startX, startY);
            queue_tap(startX, startY, previousX, previousY, 1);
        }
        state = -1;
        return;
    }
    queue_at(kDoubleTap, currentX, currentY, previousX, previousY);
    state = -1;
}

void CGestureDrag::Process(int64_t time)
{
    Update(time);
    // First pass only: collect the targets and queue the drag start.
    if (state == 0) {
        const int32_t map = BuildEventMap(startX, startY, startX, startY);
        Gesture_FindInstancesAt(EVENT_GESTURE, kDragStart, float(startX), float(startY), instances, false);
        // Instances that handle only later drag events are added too, without repeats. Not every
        // listed instance gets every event, because dispatch checks that the object has the event
        // in question.
        for (int32_t n : {kDragging, kDragEnd, kFlick})
            Gesture_FindInstancesAt(EVENT_GESTURE, n, float(startX), float(startY), instances, true);
        Gesture_QueueEvent(kDragStart, map, instances);
        state = 1;
        return;
    }
    if (button_down(device)) {
        // A finger held still sends no dragging events, but the drag goes on.
        if (currentX == previousX && currentY == previousY) return;
        Gesture_QueueEvent(kDragging, BuildEventMap(currentX, currentY, previousX, previousY), instances);
        return;
    }
    const int32_t map = BuildEventMap(currentX, currentY, previousX, previousY);
    const double dt = double(time - lastUpdateTime) / 1000000.0;
    // Velocity in whole window pixels per second from the last held step and the time since the
    // previous update. A step of 30 pixels over 20000 microseconds gives 1500, which at 96 DPI is
    // about 15.6 inches per second to compare with flickSpeed.
    const double vx = dt != 0.0 ? std::trunc(double(currentX - previousX) / dt) : 0.0;
    const double vy = dt != 0.0 ? std::trunc(double(currentY - previousY) / dt) : 0.0;
    const bool flick = Gesture_DistanceInches(float(vx), float(vy)) > g.settings.flickSpeed;
    DsMap_AddReal(map, "isflick", flick ? 1.0 : 0.0);
    Gesture_QueueEvent(kDragEnd, map, instances);
    if (flick) {
        // The flick goes first to the drag's own instances and then to those under the release
        // point, each once.
        std::vector<int32_t> list = instances;
        std::vector<int32_t> under;
        Gesture_FindInstancesAt(EVENT_GESTURE, kFlick, float(currentX), float(currentY), under, false);
        append_unique(list, under);
        // A separate map is built because clear_pending destroys the map of each queued event;
        // sharing one would destroy it twice.
        Gesture_QueueEvent(kFlick, BuildEventMap(currentX, currentY, previousX, previousY), list);
    }
    state = -1;
}

// Pinch and rotation: two touches by their touch ids.
class CTwoTouchGesture : public CGesture {
public:
    CTwoTouchGesture(int32_t kind, int32_t a, int32_t b) : CGesture(kind), touchId1(a), touchId2(b) {}
    // Looks the devices up through the trackers. While a pair is active, its fingers count as
    // used, so Gesture_Update starts no new undecided gesture for them.
    bool UsesDevice(int32_t device) const override
    {
        const TouchTracker* a = tracker_of_touch(touchId1);
        const TouchTracker* b = tracker_of_touch(touchId2);
        return (a != nullptr && a->device == device) || (b != nullptr && b->device == device);
    }
    bool UsesTouch(int32_t id) const override { return id == touchId1 || id == touchId2; }
    int32_t TouchCount() const override { return 2; }

    // The two trackers with newest samples; false when the gesture counts as released.
    bool touches(TouchTracker** a, TouchTracker** b) const
    {
        *a = tracker_of_touch(touchId1);
        *b = tracker_of_touch(touchId2);
        // One lifted finger is enough to end the gesture. The pointers may be null when this
        // returns false, so callers use them only after checking the result.
        return *a != nullptr && *b != nullptr && !(*a)->released && !(*b)->released && !(*a)->empty() && !(*b)->empty();
    }
    // Compares the newest sample with the one before it, and is false when there is just one. The
    // tracker must not be empty.
    static bool moved(const TouchTracker* t)
    {
        const int32_t n = t->newest();
        const int32_t p = t->before(n);
        return p >= 0 && (t->ring[n].rawX != t->ring[p].rawX || t->ring[n].rawY != t->ring[p].rawY);
    }

    // The 23-key map; `centre` names the midpoint or pivot keys, `values` the two last keys.
    int32_t map(const char* centre, const char* value1, double v1, const char* value2, double v2) const
    {
        // Either touch may already be gone when an end event is built. Then its device is reported
        // as -1 and its position as zero, while a touch released in this update still gives its
        // last sample.
        const TouchTracker* a = tracker_of_touch(touchId1);
        const TouchTracker* b = tracker_of_touch(touchId2);
        const TouchSample sa = a != nullptr && !a->empty() ? a->ring[a->newest()] : TouchSample{};
        const TouchSample sb = b != nullptr && !b->empty() ? b->ring[b->newest()] : TouchSample{};
        float r1x, r1y, g1x, g1y, r2x, r2y, g2x, g2y, rcx, rcy, gcx, gcy;
        Gesture_WindowToRoomAndGui(float(sa.rawX), float(sa.rawY), view, &r1x, &r1y, &g1x, &g1y);
        Gesture_WindowToRoomAndGui(float(sb.rawX), float(sb.rawY), view, &r2x, &r2y, &g2x, &g2y);
        Gesture_WindowToRoomAndGui(centreX, centreY, view, &rcx, &rcy, &gcx, &gcy);
        const std::string c = centre;
        // The strings must live until the map is created, because the pairs hold only pointers
        // into them. For "pivot" the keys are pivotX, rawpivotX, guipivotX and their Y forms.
        const std::string names[6] = {c + "X", c + "Y", "raw" + c + "X", "raw" + c + "Y", "gui" + c + "X", "gui" + c + "Y"};
        const DsMapPair pairs[] = {
            {"gesture", double(gestureId), nullptr},
            {"touch1", double(a != nullptr ? a->device : -1), nullptr},
            {"touch2", double(b != nullptr ? b->device : -1), nullptr},
            {"posX1", r1x, nullptr}, {"posY1", r1y, nullptr},
            {"rawposX1", double(sa.rawX), nullptr}, {"rawposY1", double(sa.rawY), nullptr},
            {"guiposX1", g1x, nullptr}, {"guiposY1", g1y, nullptr},
            {"posX2", r2x, nullptr}, {"posY2", r2y, nullptr},
            {"rawposX2", double(sb.rawX), nullptr}, {"rawposY2", double(sb.rawY), nullptr},
            {"guiposX2", g2x, nullptr}, {"guiposY2", g2y, nullptr},
            {names[0].c_str(), rcx, nullptr}, {names[1].c_str(), rcy, nullptr},
            {names[2].c_str(), centreX, nullptr}, {names[3].c_str(), centreY, nullptr},
            {names[4].c_str(), gcx, nullptr}, {names[5].c_str(), gcy, nullptr},
            {value1, v1, nullptr}, {value2, v2, nullptr},
        };
        return DsMap_CreateFromPairs(int32_t(sizeof pairs / sizeof pairs[0]), pairs);
    }

    // Keeps the midpoint of the two touches as the gesture's centre, collects the instances under
    // it for the listed events (in that order, without repeats), and takes the view under it.
    void start_at_centre(const TouchSample& sa, const TouchSample& sb, std::initializer_list<int32_t> events)
    {
        // Dividing as float keeps half pixels: 101 and 200 give 150.5. The view lookup below uses
        // the truncated 150.
        centreX = float(sa.rawX + sb.rawX) / 2.0f;
        centreY = float(sa.rawY + sb.rawY) / 2.0f;
        bool append = false;
        for (int32_t n : events) {
            // The first event clears the list and the rest append to it. The result serves the
            // whole gesture, even when the fingers move away from the centre.
            Gesture_FindInstancesAt(EVENT_GESTURE, n, centreX, centreY, instances, append);
            append = true;
        }
        view = View_FindAtWindowPoint(int32_t(centreX), int32_t(centreY));
    }

    int32_t touchId1, touchId2;
    float centreX = 0.0f, centreY = 0.0f;
    int32_t view = -1;
};

// Reports how the distance between two touches changes. The relative scale compares with the last
// reported distance, the absolute scale with the distance at the start.
class CGesturePinch : public CTwoTouchGesture {
public:
    CGesturePinch(int32_t a, int32_t b) : CTwoTouchGesture(4, a, b) {}
    void Process(int64_t) override
    {
        TouchTracker* a = nullptr;
        TouchTracker* b = nullptr;
        const bool held = touches(&a, &b);
        if (state == 0) {
            // The gesture was detected after the previous update's processing, so a finger may
            // have lifted since. Ending here means no start event is sent for a pinch that never
            // ran.
            if (!held) {
                state = -1;
                return;
            }
            const TouchSample& sa = a->ring[a->newest()];
            const TouchSample& sb = b->ring[b->newest()];
            start_at_centre(sa, sb, {kPinchIn, kPinchOut, kPinchStart, kPinchEnd});
            startDistance = previousDistance = distance(sa, sb);
            Gesture_QueueEvent(kPinchStart, map("midpoint", "relativescale", 1.0, "absolutescale", 1.0), instances);
            state = 1;
            return;
        }
        if (!held) {
            Gesture_QueueEvent(kPinchEnd, map("midpoint", "relativescale", 1.0, "absolutescale", 1.0), instances);
            state = -1;
            return;
        }
        if (!moved(a) && !moved(b)) return;
        const float d = distance(a->ring[a->newest()], b->ring[b->newest()]);
        // Starting at 2 inches, last at 2.5 and now at 3 gives an absolute scale of 1.5 and a
        // relative scale of 1.2, which is reported as a pinch out.
        const float absolute = startDistance != 0.0f ? d / startDistance : 1.0f;
        if (!(previousDistance > 0.0f)) return;
        const float relative = d / previousDistance;
        previousDistance = d;
        // Fingers that move together without changing their distance cause no event.
        if (relative == 1.0f) return;
        Gesture_QueueEvent(relative > 1.0f ? kPinchOut : kPinchIn,
                           map("midpoint", "relativescale", relative, "absolutescale", absolute), instances);
    }
    static float distance(const TouchSample& a, const TouchSample& b)
    {
        return std::hypot(a.inchX - b.inchX, a.inchY - b.inchY);
    }
    float startDistance = 0.0f, previousDistance = 0.0f;
};

// Reports the turn of the line from the first touch to the second. Positive angles are
// counter-clockwise on screen, since line_angle grows from below through right to above.
class CGestureRotate : public CTwoTouchGesture {
public:
    CGestureRotate(int32_t a, int32_t b) : CTwoTouchGesture(5, a, b) {}
    void Process(int64_t) override
    {
        TouchTracker* a = nullptr;
        TouchTracker* b = nullptr;
        const bool held = touches(&a, &b);
        if (state == 0) {
            if (!held) {
                state = -1;
                return;
            }
            const TouchSample& sa = a->ring[a->newest()];
            const TouchSample& sb = b->ring[b->newest()];
            start_at_centre(sa, sb, {kRotating, kRotateStart, kRotateEnd});
            if (sa.rawX != sb.rawX || sa.rawY != sb.rawY)
                startAngle = previousAngle = line_angle(sa.inchX, sa.inchY, sb.inchX, sb.inchY);
            Gesture_QueueEvent(kRotateStart, map("pivot", "relativeangle", 0.0, "absoluteangle", 0.0), instances);
            state = 1;
            return;
        }
        if (!held) {
            Gesture_QueueEvent(kRotateEnd, map("pivot", "relativeangle", 0.0, "absoluteangle", totalAngle * kDegrees),
                               instances);
            state = -1;
            return;
        }
        const TouchSample& sa = a->ring[a->newest()];
        const TouchSample& sb = b->ring[b->newest()];
        // Coinciding touches have no direction. The previous angle is kept, so the next usable one
        // is measured against the last real direction.
        if (sa.rawX == sb.rawX && sa.rawY == sb.rawY) return;
        const float angle = line_angle(sa.inchX, sa.inchY, sb.inchX, sb.inchY);
        if (angle == previousAngle) return;
        // Without wrapping, a small turn across the zero direction would be reported as nearly a
        // full turn the other way.
        const float delta = wrap_pi(angle - previousAngle);
        // The sum is not wrapped, so after one and a quarter turns the absolute angle is 450
        // degrees and not 90.
        totalAngle += delta;
        previousAngle = angle;
        Gesture_QueueEvent(kRotating,
                           map("pivot", "relativeangle", delta * kDegrees, "absoluteangle", totalAngle * kDegrees),
                           instances);
    }
    float startAngle = 0.0f, previousAngle = 0.0f, totalAngle = 0.0f;
};

// True when a two-touch gesture of that kind uses both touches, or any two-touch gesture exactly
// one of them.
bool pair_taken(int32_t kind, int32_t a, int32_t b)
{
    // A pinch and a rotation may share the same two touches, but a touch cannot belong to two
    // different pairs. With touches 1 and 2 pinching, a rotation of 1 and 2 is allowed while any
    // gesture of 1 and 3 is refused.
    for (const auto& gesture : g.active) {
        if (gesture->TouchCount() != 2 || gesture->state == -1) continue;
        const bool ua = gesture->UsesTouch(a);
        const bool ub = gesture->UsesTouch(b);
        if (ua && ub && gesture->kind == kind) return true;
        if (ua != ub) return true;
    }
    return false;
}

// Starts a pinch for each free pair whose movement since the press runs along the line between the
// fingers. Both thresholds are cosines, so no angle has to be computed per pair.
void detect_pinch(int64_t time)
{
    const GestureSettings& s = g.settings;
    const float cT = std::cos(s.pinchAngleTowards / kDegrees);
    const float cA = std::cos(s.pinchAngleAway / kDegrees);
    const float opposite = -std::cos(s.oppositeAngle / kDegrees);
    const size_t count = g.trackers.size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const TouchTracker& A = *g.trackers[i];
            const TouchTracker& B = *g.trackers[j];
            if (A.released || B.released || A.empty() || B.empty()) continue;
            if (pair_taken(4, A.touchId, B.touchId)) continue;
            const TouchSample& na = A.ring[A.newest()];
            const TouchSample& nb = B.ring[B.newest()];
            // Movement is measured from the first sample of each touch, not from the previous
            // update, so slow pinches add up until pinchDistance is passed.
            const float dax = na.inchX - A.start.inchX, day = na.inchY - A.start.inchY;
            const float dbx = nb.inchX - B.start.inchX, dby = nb.inchY - B.start.inchY;
            const float la = std::hypot(dax, day), lb = std::hypot(dbx, dby);
            if (!(la > s.pinchDistance || lb > s.pinchDistance)) continue;
            float ux = nb.inchX - na.inchX, uy = nb.inchY - na.inchY;
            const float lu = std::hypot(ux, uy);
            // Makes the direction from A to B a unit vector. Touches at the same point keep a zero
            // vector instead of dividing by zero.
            if (lu > 0.0f) {
                ux /= lu;
                uy /= lu;
            } else {
                ux = uy = 0.0f;
            }
            // Less than a thousandth of an inch counts as standing still, which also keeps the
            // divisions below away from zero.
            const bool movedA = la >= 0.001f, movedB = lb >= 0.001f;
            // Cosine between a finger's movement and the direction to the other finger: 1 is
            // straight towards it, -1 straight away. B's sign is turned because the line points
            // from A to B.
            const float pA = movedA ? (dax * ux + day * uy) / la : 0.0f;
            const float pB = movedB ? -(dbx * ux + dby * uy) / lb : 0.0f;
            // With both angles set to 45 the limits are 0.707 and -0.707. Movement 30 degrees off
            // the line scores 0.866 and passes, while 60 degrees off scores 0.5 and fails.
            auto in_cone = [&](float p) { return p > cT || p < -cA; };
            bool pinch = false;
            // If one finger rests, the other's direction decides. If both move, they must go in
            // nearly opposite directions and one of them must lie in a cone; two fingers swiping
            // the same way are thus no pinch.
            if (movedA && !movedB) pinch = in_cone(pA);
            else if (movedB && !movedA) pinch = in_cone(pB);
            else if (movedA && movedB)
                pinch = (dax * dbx + day * dby) / (la * lb) < opposite && (in_cone(pA) || in_cone(pB));
            if (pinch) add_successor(std::make_unique<CGesturePinch>(A.touchId, B.touchId), time);
        }
    }
}

// Starts a rotation for each free pair that has turned far enough in one direction over the last
// rotateTime microseconds. It walks both histories from newest to oldest and adds up the small
// turns.
void detect_rotate(int64_t time)
{
    const GestureSettings& s = g.settings;
    const int64_t since = time - s.rotateTime;
    const size_t count = g.trackers.size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const TouchTracker& A = *g.trackers[i];
            const TouchTracker& B = *g.trackers[j];
            if (A.released || B.released || A.empty() || B.empty()) continue;
            if (pair_taken(5, A.touchId, B.touchId)) continue;
            int32_t ia = A.newest(), ib = B.newest();
            int64_t older = 0;
            float total = 0.0f, previous = 0.0f;
            bool first = true;
            while (ia >= 0 && ib >= 0) {
                const TouchSample& a = A.ring[ia];
                const TouchSample& b = B.ring[ib];
                older = std::min(a.time, b.time);
                // Both samples lie before the time window, so the whole window has been covered.
                if (a.time < since && b.time < since) break;
                if (a.rawX != b.rawX || a.rawY != b.rawY) {
                    const float angle = line_angle(a.inchX, a.inchY, b.inchX, b.inchY);
                    if (first) {
                        first = false;
                    } else {
                        // Walking back in time: the turn from this older angle to the newer one.
                        const float d = wrap_pi(previous - angle);
                        // Stops where a turn would flip the sign of the sum. With 0.2 so far, a
                        // step of -0.05 leaves 0.15 and is tolerated as jitter, but -0.3 would
                        // give -0.1 and ends the walk.
                        if (total != 0.0f && (total + d) * total < 0.0f) break;
                        total += d;
                    }
                    previous = angle;
                }
                // Steps back whichever side is newer, or both when the times match, so the
                // compared samples stay close in time.
                if (a.time >= b.time) ia = A.before(ia);
                if (b.time >= a.time) ib = B.before(ib);
            }
            // The walk must have reached the start of the window, so fingers that are down for
            // less than rotateTime, or that reversed within it, start nothing. The angle setting
            // is in degrees: 90 is compared as about 1.571 radians.
            if (older <= since && std::fabs(total) > s.rotateAngle / kDegrees)
                add_successor(std::make_unique<CGestureRotate>(A.touchId, B.touchId), time);
        }
    }
}

// Destroys the maps of the previous update's events under the data structure lock. Because this
// runs at the start of an update, a map remains readable after its event has been dispatched.
void clear_pending()
{
    DsLock lock;
    for (GestureEvent& e : g.pending)
        if (e.map >= 0) DsMap_DestroyByIndex(e.map);
    g.pending.clear();
}

// Counts listed objects for the 13 local sub-events and their global forms at 64 and above. An
// object with several of them is counted several times, which is harmless because only zero
// matters.
int32_t count_gesture_objects()
{
    int32_t total = 0;
    for (int32_t n = 0; n <= 12; ++n)
        total += ObjectLists_Count(EVENT_GESTURE, n) + ObjectLists_Count(EVENT_GESTURE, 64 + n);
    return total;
}

// Setters and getters of the settings.
double arg_real(int32_t argc, RValue* args) { return argc > 0 ? RValue_ToReal(&args[0]) : 0.0; }

// Defines a script function that changes one setting. A call without arguments uses 0, and changes
// take effect at once for gestures already running, since they read the settings on every update.
#define GESTURE_SET(name, expr)                                                   \
    void name(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)        \
    {                                                                             \
        const double v = arg_real(argc, args);                                    \
        GestureSettings& s = g.settings;                                          \
        expr;                                                                     \
    }
#define GESTURE_GET(name, expr)                                                   \
    void name(RValue& result, CInstance*, CInstance*, int32_t, RValue*)           \
    {                                                                             \
        const GestureSettings& s = g.settings;                                    \
        result = RValue_MakeReal(double(expr));                                   \
    }

// Scripts give times in seconds while the settings hold microseconds: 0.25 is stored as 250000,
// and the getters divide back. The tap count switch is on for values above 0.5.
GESTURE_SET(set_drag_time, s.dragTime = int64_t(v * 1000000.0))
GESTURE_SET(set_drag_distance, s.dragDistance = float(v))
GESTURE_SET(set_flick_speed, s.flickSpeed = float(v))
GESTURE_SET(set_double_tap_time, s.doubleTapTime = int64_t(v * 1000000.0))
GESTURE_SET(set_double_tap_distance, s.doubleTapDistance = float(v))
GESTURE_SET(set_pinch_distance, s.pinchDistance = float(v))
GESTURE_SET(set_pinch_angle_towards, s.pinchAngleTowards = float(v))
GESTURE_SET(set_pinch_angle_away, s.pinchAngleAway = float(v))
GESTURE_SET(set_rotate_time, s.rotateTime = int64_t(v * 1000000.0))
GESTURE_SET(set_rotate_angle, s.rotateAngle = float(v))
GESTURE_SET(set_tap_count, s.tapCount = v > 0.5)
GESTURE_GET(get_drag_time, double(s.dragTime) / 1000000.0)
GESTURE_GET(get_drag_distance, s.dragDistance)
GESTURE_GET(get_flick_speed, s.flickSpeed)
GESTURE_GET(get_double_tap_time, double(s.doubleTapTime) / 1000000.0)
GESTURE_GET(get_double_tap_distance, s.doubleTapDistance)
GESTURE_GET(get_pinch_distance, s.pinchDistance)
GESTURE_GET(get_pinch_angle_towards, s.pinchAngleTowards)
GESTURE_GET(get_pinch_angle_away, s.pinchAngleAway)
GESTURE_GET(get_rotate_time, double(s.rotateTime) / 1000000.0)
GESTURE_GET(get_rotate_angle, s.rotateAngle)
GESTURE_GET(get_tap_count, s.tapCount ? 1.0 : 0.0)

const runtime::BuiltinRow kGestureBuiltins[] = {
    {"gesture_drag_time", set_drag_time, 1},
    {"gesture_drag_distance", set_drag_distance, 1},
    {"gesture_flick_speed", set_flick_speed, 1},
    {"gesture_double_tap_time", set_double_tap_time, 1},
    {"gesture_double_tap_distance", set_double_tap_distance, 1},
    {"gesture_pinch_distance", set_pinch_distance, 1},
    {"gesture_pinch_angle_towards", set_pinch_angle_towards, 1},
    {"gesture_pinch_angle_away", set_pinch_angle_away, 1},
    {"gesture_rotate_time", set_rotate_time, 1},
    {"gesture_rotate_angle", set_rotate_angle, 1},
    {"gesture_tap_count", set_tap_count, 1},
    {"gesture_get_drag_time", get_drag_time, 0},
    {"gesture_get_drag_distance", get_drag_distance, 0},
    {"gesture_get_flick_speed", get_flick_speed, 0},
    {"gesture_get_double_tap_time", get_double_tap_time, 0},
    {"gesture_get_double_tap_distance", get_double_tap_distance, 0},
    {"gesture_get_pinch_distance", get_pinch_distance, 0},
    {"gesture_get_pinch_angle_towards", get_pinch_angle_towards, 0},
    {"gesture_get_pinch_angle_away", get_pinch_angle_away, 0},
    {"gesture_get_rotate_time", get_rotate_time, 0},
    {"gesture_get_rotate_angle", get_rotate_angle, 0},
    {"gesture_get_tap_count", get_tap_count, 0},
};

}  // namespace

// Hands out the live settings, not a copy, so a caller's changes apply directly.
GestureSettings& gesture_settings() { return g.settings; }

// Maps a gesture event number to its sub-event, or to -1 outside 0 to 12. Event 5 is 5 for
// instances and 69 as a global event.
int32_t Gesture_SubEvent(int32_t n, bool global)
{
    if (n < 0 || n > 12) return -1;
    return global ? 64 + n : n;
}

// Each axis uses its own DPI, so pixels need not be square. At 96 DPI on both axes, 96 by 72
// pixels is 1 by 0.75 inches, a distance of 1.25.
float Gesture_DistanceInches(float dx, float dy)
{
    const float x = dx / float(Display_GetDpiX());
    const float y = dy / float(Display_GetDpiY());
    return std::sqrt(x * x + y * y);
}

}  // namespace host

using host::g;

// Samples the held devices and keeps one tracker per press. Trackers released in the previous
// update are removed first, which gives gestures exactly one update in which to see the release.
void Touch_Update(int64_t time)
{
    std::erase_if(g.trackers, [](const std::unique_ptr<host::TouchTracker>& t) { return t->released; });
    for (auto& t : g.trackers) {
        if (host::button_down(t->device)) {
            t->add(time, host::raw_x(t->device), host::raw_y(t->device));
        } else {
            t->released = true;
            t->releaseTime = time;
        }
    }
    for (int32_t d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!host::button_down(d)) continue;
        bool tracked = false;
        for (const auto& t : g.trackers) tracked = tracked || t->device == d;
        if (tracked) continue;
        auto t = std::make_unique<host::TouchTracker>();
        t->device = d;
        // The new id keeps a pinch or rotation from continuing with a later press on the same
        // device.
        t->touchId = g.nextTouchId++;
        t->add(time, host::raw_x(d), host::raw_y(d));
        // Kept outside the ring, because the first sample is eventually overwritten while
        // detect_pinch still measures from it.
        t->start = t->ring[t->newest()];
        g.trackers.push_back(std::move(t));
    }
}

// Runs one full step, and the order matters: old maps are freed before new events are queued,
// trackers are sampled before gestures read them, and finished gestures are erased before new ones
// are looked for, so they do not occupy a device.
void Gesture_Update()
{
    if (!runtime::second_generation()) return;
    if (g.objectsWithGestures < 0) g.objectsWithGestures = host::count_gesture_objects();
    if (g.objectsWithGestures == 0) return;
    host::clear_pending();
    const int64_t time = Clock_GetMicroseconds();
    Touch_Update(time);
    // By index: a gesture may append its successor, which this pass processes too.
    for (size_t k = 0; k < g.active.size(); ++k) {
        // This raw pointer survives a growing vector, because only the owning unique_ptr is moved.
        host::CGesture* gesture = g.active[k].get();
        gesture->Process(time);
        gesture->lastUpdateTime = time;
    }
    Gesture_DispatchEvents();
    std::erase_if(g.active, [](const std::unique_ptr<host::CGesture>& gesture) { return gesture->state == -1; });
    for (int32_t d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!host::button_down(d)) continue;
        bool used = false;
        // A tap waiting for its next press also uses the device, so that press goes to the tap and
        // does not start a new gesture.
        for (const auto& gesture : g.active) used = used || gesture->UsesDevice(d);
        if (used) continue;
        auto unknown = std::make_unique<host::CGestureUnknown>(d);
        unknown->currentX = unknown->previousX = unknown->startX = host::raw_x(d);
        unknown->currentY = unknown->previousY = unknown->startY = host::raw_y(d);
        // Added after the processing loop, so this gesture and any found below are first processed
        // in the next update.
        host::add_successor(std::move(unknown), time);
    }
    host::detect_pinch(time);
    host::detect_rotate(time);
}

// Room positions are truncated to whole numbers on input and output, while GUI positions keep
// their fraction. A view of -1 leaves the choice of view to the general conversion.
void Gesture_WindowToRoomAndGui(float rawX, float rawY, int32_t view, float* roomX, float* roomY, float* guiX,
                                float* guiY)
{
    int32_t rx = 0, ry = 0;
    const int32_t x = int32_t(rawX), y = int32_t(rawY);
    if (view == -1) View_WindowToRoom(x, y, &rx, &ry);
    else View_WindowToRoomForView(view, x, y, &rx, &ry);
    *roomX = float(rx);
    *roomY = float(ry);
    Gui_FromWindow(rawX, rawY, guiX, guiY);
}

// Collects the ids of live instances under a window point whose objects are listed for the
// sub-event. With append set, the list is kept and ids already in it are skipped.
void Gesture_FindInstancesAt(int32_t type, int32_t subEvent, float rawX, float rawY, std::vector<int32_t>& list,
                             bool append)
{
    if (!append) list.clear();
    int32_t rx = 0, ry = 0;
    View_WindowToRoom(int32_t(rawX), int32_t(rawY), &rx, &ry);
    const int64_t pass = EventPassCounter++;
    const int32_t count = ObjectLists_Count(type, subEvent);
    const int32_t* objects = ObjectLists_Objects(type, subEvent);
    for (int32_t k = 0; k < count; ++k) {
        ObjectDefinition* object = Object_FindByIndex(objects[k]);
        if (object == nullptr) continue;
        for (InstanceListNode* node = object->instances.first; node != nullptr; node = node->next) {
            CInstance* i = node->instance;
            // Leaves out destroyed or deactivated instances and those stamped later than this
            // pass.
            if (i == nullptr || i->IsDestroyedOrDeactivated() || i->eventStamp > pass) continue;
            if (!i->Collision_Point(float(rx), float(ry), true)) continue;
            if (append && std::find(list.begin(), list.end(), i->id) != list.end()) continue;
            list.push_back(i->id);
        }
    }
}

void Gesture_QueueEvent(int32_t kind, int32_t map, const std::vector<int32_t>& list)
{
    g.pending.push_back(host::GestureEvent{kind, map, list});
}

void Gesture_DispatchEvents()
{
    // The size is read again each round and the event is copied, so the loop stays valid if the
    // pending list grows while event code runs.
    for (size_t e = 0; e < g.pending.size(); ++e) {
        const host::GestureEvent event = g.pending[e];
        const int64_t pass = EventPassCounter++;
        world::set_event_data(event.map);
        for (int32_t id : event.instances) {
            // An earlier event may have destroyed the instance, so it is looked up again and
            // checked before its event runs.
            CInstance* i = Instance_FindById(id);
            if (i == nullptr || i->IsDestroyedOrDeactivated() || i->eventStamp > pass) continue;
            if (i->object != nullptr && Object_HasEvent(i->object, EVENT_GESTURE, event.kind))
                PerformEvent_Safe(i, i, EVENT_GESTURE, event.kind);
        }
        // The global form follows the instance events with the same map and pass number. The event
        // data is reset to -1 only after both.
        PerformEvent_ListedObjects(EVENT_GESTURE, 64 + event.kind, pass);
        world::set_event_data(-1);
    }
}

// Drops gestures, queued events with their maps, and trackers, and makes the next update count the
// gesture objects again. The settings are kept.
void Gesture_Shutdown()
{
    g.active.clear();
    host::clear_pending();
    g.trackers.clear();
    g.objectsWithGestures = -1;
}

void Gesture_RegisterBuiltins()
{
    runtime::register_builtin_rows(host::kGestureBuiltins,
                                   int32_t(sizeof host::kGestureBuiltins / sizeof host::kGestureBuiltins[0]));
}

// Connects this code to the rest of the program: the event phases call Gesture_Update through one
// hook, and the built-in variable reads the current event map through the other.
void Gesture_ConnectServices()
{
    host::event_phase_services().gesture_update = Gesture_Update;
    world::builtin_var_services().event_data = world::event_data;
}

// Includes trackers released in the latest update, which stay listed until the next one.
int32_t Gesture_TrackerCount() { return int32_t(g.trackers.size()); }
