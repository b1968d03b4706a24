// Touch gestures: the contacts of pointer devices 0..9 (button 1 and the window position of each)
// become gesture events, event type 13: tap, double tap, drag (start, dragging, end, flick),
// pinch (start, in, out, end) and rotate (start, rotating, end). Each event is offered to the
// instances under its point that have it (sub-event n) and to every instance of the objects with
// its global form (64 + n), with a ds_map of its data as event_data.
//
// Once per step, first in the mouse pass (Gesture_Update): the touch trackers take a sample of
// every held device, the active gestures run their recognisers (a successor a gesture creates runs
// in the same pass), the queued events are delivered, new contacts start undecided gestures, and
// the pair detectors look for pinches and rotations. Only games of the second generation with at
// least one object that has a gesture event do any of this.
//
// Ownership: the gestures, trackers and events belong to this module; an event's map lives until
// the next update. Thread: main thread. Failure: none reported; devices outside 0..9 never touch.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct GestureSettings {
    int64_t dragTime = 160000;  // microseconds
    float dragDistance = 0.1f;  // inches
    float flickSpeed = 2.0f;    // inches per second
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;  // degrees
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
    float oppositeAngle = 45.0f;
};
GestureSettings& gesture_settings();

// n (0..12) or 64 + n; -1 above 12.
int32_t Gesture_SubEvent(int32_t n, bool global);

// The length in inches of a pixel movement.
float Gesture_DistanceInches(float dx, float dy);

}  // namespace host

void Gesture_Update();
void Touch_Update(int64_t time);
// Collects into `list` the instances under the window point whose objects have event (13, n);
// without `append` the list is emptied first, with it instances already there are not repeated.
void Gesture_FindInstancesAt(int32_t type, int32_t subEvent, float rawX, float rawY, std::vector<int32_t>& list,
                             bool append);
void Gesture_QueueEvent(int32_t kind, int32_t map, const std::vector<int32_t>& list);
void Gesture_DispatchEvents();
void Gesture_WindowToRoomAndGui(float rawX, float rawY, int32_t view, float* roomX, float* roomY, float* guiX,
                                float* guiY);
void Gesture_Shutdown();
void Gesture_RegisterBuiltins();
// Puts the gesture update into the mouse pass and event_data into the builtin variables.
void Gesture_ConnectServices();
// Touch trackers alive now (tests).
int32_t Gesture_TrackerCount();
