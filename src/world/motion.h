// Instance motion and path following: the motion setters that keep hspeed and vspeed in line with
// speed and direction, the per-step friction and gravity, the setters of the path and timeline
// state, starting a path and the per-step path advance with its four end actions.
//
// These are operations of CInstance kept beside the class: each takes the instance it acts on.
// The relation kept: hspeed = cos(direction) x speed, vspeed = -sin(direction) x speed, with
// direction in degrees in [0, 360), 0 = right, counter-clockwise, and vspeed > 0 moving down.
// After each computation a speed, direction, hspeed or vspeed within 1e-4 of the nearest whole
// number (halves to even) becomes that number. Every change of motion sets the bounding-box flag
// and marks the instance moved in the spatial index.
//
// The frame loop calls, for every active instance each step: Instance_ApplyFrictionAndGravity,
// then Instance_AdvancePath (raising the Other event 8, end of path, when it returns true), then
// moves the instance by hspeed and vspeed. The collision pass calls Instance_AdvancePath again for
// solid pairs.
//
// Ownership: the path and timeline state is the instance's (made on the first write of one of its
// fields); paths are borrowed from the path table (world/path.h) for the duration of a call.
// Thread: main thread only. Failure: none; a missing path or one of length 0 ends the following.
#pragma once

#include <cstdint>

class CInstance;

// Angles in degrees convert with this single-precision pi.
constexpr float kMotionPi = 3.1415927f;

// ---- motion ----
// direction = value wrapped into [0, 360) (remainder, plus 360 when negative); then
// Instance_ComputeHVSpeed, even when the value is unchanged.
void Instance_SetDirection(CInstance* instance, float value);
// Nothing when equal to speed; else stores it and recomputes hspeed and vspeed.
void Instance_SetSpeed(CInstance* instance, float value);
// Nothing when equal; else stores it and recomputes speed and direction.
void Instance_SetHspeed(CInstance* instance, float value);
void Instance_SetVspeed(CInstance* instance, float value);
// hspeed and vspeed from speed and direction.
void Instance_ComputeHVSpeed(CInstance* instance);
// speed and direction from hspeed and vspeed (hspeed 0: 270 down, 90 up, 0 at rest).
void Instance_ComputeSpeedDirection(CInstance* instance);
// motion_add: adds (cos, -sin) of `direction` degrees times `length` to hspeed and vspeed.
void Instance_AddMotion(CInstance* instance, float direction, float length);
// The per-step friction (it stops an instance, never reverses it) and gravity.
void Instance_ApplyFrictionAndGravity(CInstance* instance);

// ---- path and timeline state (each makes the state when missing) ----
void Instance_SetPathIndex(CInstance* instance, int32_t index);
void Instance_SetPathPosition(CInstance* instance, float position);          // clamped to 0..1
void Instance_SetPathPreviousPosition(CInstance* instance, float position);  // clamped to 0..1
void Instance_SetPathSpeed(CInstance* instance, float speed);
void Instance_SetPathScale(CInstance* instance, float scale);
void Instance_SetPathOrientation(CInstance* instance, float degrees);
void Instance_SetPathEndAction(CInstance* instance, int32_t action);
void Instance_SetTimelineIndex(CInstance* instance, int32_t index);

// ---- path following ----
// End actions of a path.
constexpr int32_t PATH_END_STOP = 0;
constexpr int32_t PATH_END_RESTART = 1;
constexpr int32_t PATH_END_CONTINUE = 2;
constexpr int32_t PATH_END_REVERSE = 3;

// path_start (scale 1, orientation 0, relative = not absolute) and path_end (path -1). A negative
// path index, a missing path, a path of length 0 or a negative scale leave the instance following
// no path. Relative: the path's first point sits at the instance. Absolute: the instance moves to
// the path's start (its end for a negative speed).
void Instance_StartPath(CInstance* instance, int32_t path, float speed, float scale, float orientation, bool relative,
                        int32_t endAction);
// One path step: the position advances by speed / length (scaled by the point's speed factor and
// the path scale), the end action applies at an end, and the instance moves to the new point of
// the path placed at its start, rotated by the orientation and scaled. hspeed, vspeed and speed
// end at 0, direction keeps the direction of travel. True when an end was reached in this step
// with a non-zero path speed; false (nothing changed) without a path to follow.
bool Instance_AdvancePath(CInstance* instance);
