// Instance motion and path following.
#include "world/motion.h"

#include <cmath>

#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/path.h"

namespace {

// A value within 1e-4 of its nearest whole number (halves to even) becomes that number, so that
// motion computed through sines and roots reads back as the whole numbers game code wrote.
float snap(float v)
{
    // 2.99995 becomes 3, while 2.9998 is kept.
    const float whole = std::nearbyint(v);
    return std::fabs(v - whole) < 1e-4f ? whole : v;
}

// Both recomputations below end here, so a change of speed alone marks the instance as moved too.
void mark_moved(CInstance* instance)
{
    instance->instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(instance);
}

float radians(float degrees) { return degrees * kMotionPi / 180.0f; }

// A path that can be followed: it exists and has a length.
const Path* followable_path(int32_t index)
{
    // The length test also protects Instance_AdvancePath, which divides by the length.
    const Path* path = Path_FindByIndex(index);
    return path != nullptr && Path_GetLength(path) > 0.0f ? path : nullptr;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// ---- motion ----

void Instance_ComputeSpeedDirection(CInstance* instance)
{
    const float h = instance->hspeed;
    const float v = instance->vspeed;
    float direction;
    // Room y grows downwards while directions turn anticlockwise, so a positive vspeed is 270 and
    // a negative one 90. An instance at rest gets direction 0.
    if (h == 0.0f) {
        direction = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
    } else {
        const float d = std::atan2(v, h) * 180.0f / kMotionPi;
        // Flips the angle into 0..360: h = 1, v = 1 gives d = 45 and direction 315; h = 1, v = -1
        // gives d = -45 and direction 45.
        direction = d > 0.0f ? 360.0f - d : -d;
    }
    // The remainder comes after snapping, because 359.99995 snaps to 360 and must read as 0.
    instance->direction = std::fmod(snap(direction), 360.0f);
    const float sum = h * h + v * v;
    // The root is never negative. A speed of -2 in direction 0 gives hspeed -2, and computing back
    // from that yields speed 2 in direction 180.
    instance->speed = snap(static_cast<float>(std::sqrt(static_cast<double>(sum))));
    mark_moved(instance);
}

void Instance_ComputeHVSpeed(CInstance* instance)
{
    // Direction 90 with speed 4 gives hspeed 0, once snapping removes the cosine's residue, and
    // vspeed -4. Speed and direction are not rewritten, so a direction survives a speed of 0.
    const double a = radians(instance->direction);
    instance->hspeed = snap(static_cast<float>(std::cos(a) * instance->speed));
    instance->vspeed = snap(static_cast<float>(std::sin(a) * -instance->speed));
    mark_moved(instance);
}

void Instance_SetDirection(CInstance* instance, float value)
{
    // fmod keeps the sign of its input, hence the correction: -90 becomes 270, and 450 becomes 90.
    float d = std::fmod(value, 360.0f);
    if (d < 0.0f) d += 360.0f;
    instance->direction = d;
    Instance_ComputeHVSpeed(instance);
}

void Instance_SetSpeed(CInstance* instance, float value)
{
    // An equal value returns before the recomputation, so it does not mark the instance as moved.
    if (value == instance->speed) return;
    instance->speed = value;
    Instance_ComputeHVSpeed(instance);
}

void Instance_SetHspeed(CInstance* instance, float value)
{
    if (value == instance->hspeed) return;
    instance->hspeed = value;
    Instance_ComputeSpeedDirection(instance);
}

void Instance_SetVspeed(CInstance* instance, float value)
{
    if (value == instance->vspeed) return;
    instance->vspeed = value;
    Instance_ComputeSpeedDirection(instance);
}

void Instance_AddMotion(CInstance* instance, float direction, float length)
{
    // Adds a vector to the present motion: from rest, direction 90 and length 2 give vspeed -2.
    // The components are not snapped here, only the speed and direction derived from them.
    const double a = radians(direction);
    instance->hspeed += static_cast<float>(std::cos(a) * length);
    instance->vspeed -= static_cast<float>(std::sin(a) * length);
    Instance_ComputeSpeedDirection(instance);
}

void Instance_ApplyFrictionAndGravity(CInstance* instance)
{
    const float f = instance->friction;
    if (f != 0.0f) {
        const float s = instance->speed;
        // Friction pulls towards 0 from either side: with 0.5, a speed of 3 becomes 2.5 and -3
        // becomes -2.5. At speed 0 this sum is nonzero, but both branches below exclude that case.
        const float s2 = s > 0.0f ? s - f : s + f;
        // Friction stops an instance; it never turns it round.
        if ((s > 0.0f && s2 < 0.0f) || (s < 0.0f && s2 > 0.0f)) {
            instance->speed = 0.0f;
            Instance_ComputeHVSpeed(instance);
        } else if (s != 0.0f && s2 != s) {
            instance->speed = s2;
            Instance_ComputeHVSpeed(instance);
        }
    }
    // Gravity comes second and adds to the components that friction has already reduced. It also
    // sets a resting instance in motion.
    const float g = instance->gravity;
    if (g != 0.0f) {
        const double a = radians(instance->gravity_direction);
        instance->hspeed += static_cast<float>(std::cos(a) * g);
        instance->vspeed -= static_cast<float>(std::sin(a) * g);
        Instance_ComputeSpeedDirection(instance);
    }
}

// ---- path and timeline state ----

void Instance_SetPathIndex(CInstance* instance, int32_t index) { instance->EnsurePathState()->pathIndex = index; }
// Positions are fractions of the path, so 1.3 is stored as 1 and -0.2 as 0.
void Instance_SetPathPosition(CInstance* instance, float position)
{
    instance->EnsurePathState()->pathPosition = clamp01(position);
}
void Instance_SetPathPreviousPosition(CInstance* instance, float position)
{
    instance->EnsurePathState()->pathPositionPrevious = clamp01(position);
}
void Instance_SetPathSpeed(CInstance* instance, float speed) { instance->EnsurePathState()->pathSpeed = speed; }
void Instance_SetPathScale(CInstance* instance, float scale) { instance->EnsurePathState()->pathScale = scale; }
void Instance_SetPathOrientation(CInstance* instance, float degrees)
{
    instance->EnsurePathState()->pathOrientation = degrees;
}
void Instance_SetPathEndAction(CInstance* instance, int32_t action) { instance->EnsurePathState()->pathEndAction = action; }
void Instance_SetTimelineIndex(CInstance* instance, int32_t index) { instance->EnsurePathState()->timelineIndex = index; }

// ---- path following ----

void Instance_StartPath(CInstance* instance, int32_t pathIndex, float speed, float scale, float orientation,
                        bool relative, int32_t endAction)
{
    Instance_SetPathIndex(instance, pathIndex);
    if (pathIndex < 0) return;
    // Read only after Instance_SetPathIndex, whose EnsurePathState call provides the state.
    PathTimelineState* state = instance->pathState;
    const Path* path = followable_path(pathIndex);
    if (path == nullptr) {
        state->pathIndex = -1;
        return;
    }
    state->pathSpeed = speed;
    // A backwards run begins at the path's end. The previous position is set to match, so no
    // movement is implied before the first step.
    Instance_SetPathPosition(instance, speed >= 0.0f ? 0.0f : 1.0f);
    state->pathPositionPrevious = state->pathPosition;
    state->pathScale = scale;
    // A negative scale cancels the path, but the speed, position and scale stored above remain.
    if (scale < 0.0f) {
        state->pathIndex = -1;
        return;
    }
    state->pathOrientation = orientation;
    state->pathEndAction = endAction;
    if (relative) {
        // The path's point 0 is laid on the instance's present place, so the path is followed as
        // an offset from there.
        state->pathXStart = instance->x;
        state->pathYStart = instance->y;
    } else {
        const float t = state->pathSpeed < 0.0f ? 1.0f : 0.0f;
        instance->SetPosition(Path_GetX(path, t), Path_GetY(path, t));
        // The start is point 0 even for a backwards run, because Instance_AdvancePath measures its
        // offsets from that point.
        state->pathXStart = Path_GetX(path, 0.0f);
        state->pathYStart = Path_GetY(path, 0.0f);
    }
}

namespace {

// Applies the end action when the position `pos` (already clamped to 0..1) lies at an end;
// returns whether an end was reached.
bool apply_end_action(PathTimelineState* state, const Path* path, float* pos, float c, float s)
{
    // On an exact end the sign of the speed decides: position 0 counts only when moving backwards,
    // and 1 only when moving forwards. With speed 0, resting on either end triggers no action.
    const bool atStart = *pos < 0.0f || (*pos == 0.0f && state->pathSpeed < 0.0f);
    const bool atEnd = *pos > 1.0f || (*pos == 1.0f && state->pathSpeed > 0.0f);
    const bool reached = state->pathSpeed != 0.0f;
    if (!atStart && !atEnd) return reached;
    switch (state->pathEndAction) {
    case PATH_END_STOP:
        *pos = atStart ? 0.0f : 1.0f;
        // Ends the following from the next step on. The caller still holds its path pointer and
        // places the instance on the end point in this step.
        state->pathIndex = -1;
        break;
    case PATH_END_RESTART:
        *pos += atStart ? 1.0f : -1.0f;
        // The position was clamped before, so any overshoot is dropped: a step to 1.04 arrives as
        // 1 and restarts at exactly 0.
        break;
    case PATH_END_CONTINUE: {
        // The next lap starts where this one ended: the start moves by the path's end-to-start
        // offset, rotated and scaled like the path.
        const float ex = Path_GetX(path, 1.0f) - Path_GetX(path, 0.0f);
        const float ey = Path_GetY(path, 1.0f) - Path_GetY(path, 0.0f);
        const float dx = (c * ex + s * ey) * state->pathScale;
        const float dy = (c * ey - s * ex) * state->pathScale;
        // For a path from (0,0) to (100,0), unrotated at scale 1, a forward lap takes the position
        // from 1 to 0 and moves the start by +100, so the instance does not jump. A backward lap
        // goes from 0 to 1 and moves it by -100.
        const float sign = atStart ? -1.0f : 1.0f;
        *pos -= sign;
        state->pathXStart += sign * dx;
        state->pathYStart += sign * dy;
        break;
    }
    case PATH_END_REVERSE:
        // A clamped position stays on its end (0 stays 0, 2 - 1 = 1); only the speed turns, to
        // point back into the path.
        if (atStart) {
            *pos = -*pos;
            state->pathSpeed = std::fabs(state->pathSpeed);
        } else {
            *pos = 2.0f - *pos;
            state->pathSpeed = -std::fabs(state->pathSpeed);
        }
        break;
    // An unknown action ends the path at position 1, whichever end was reached.
    default:
        *pos = 1.0f;
        state->pathIndex = -1;
        break;
    }
    return reached;
}

}  // namespace

bool Instance_AdvancePath(CInstance* instance)
{
    PathTimelineState* state = instance->pathState;
    if (state == nullptr) return false;
    const Path* path = followable_path(state->pathIndex);
    if (path == nullptr) return false;

    const float o = radians(state->pathOrientation);
    const float c = std::cos(o);
    const float s = std::sin(o);
    float x0, y0, k;
    Path_GetPosition(path, state->pathPosition, &x0, &y0, &k);
    // k acts as a percentage of the path speed: k = 50 and speed 4 give a step of 2. Dividing by
    // the scale offsets the scaling of the path below. On a path of length 200, a step of 4
    // advances the position by 0.02.
    const float step = k / (state->pathScale * 100.0f) * state->pathSpeed;
    Instance_SetPathPosition(instance, step / Path_GetLength(path) + state->pathPosition);

    float pos = state->pathPosition;
    bool reached = false;
    if (!(pos > 0.0f && pos < 1.0f)) {
        reached = apply_end_action(state, path, &pos, c, s);
        state->pathPosition = pos;
    }

    // Uses the position and start as the end action left them, so a new lap takes effect in this
    // same step.
    const float px = Path_GetX(path, pos) - Path_GetX(path, 0.0f);
    const float py = Path_GetY(path, pos) - Path_GetY(path, 0.0f);
    // Rotates the offset from point 0 anticlockwise on screen, then scales and shifts it: at
    // orientation 90 an offset of (100, 0) becomes (0, -100), so a path to the right leads
    // upwards.
    const float nx = (c * px + s * py) * state->pathScale + state->pathXStart;
    const float ny = (c * py - s * px) * state->pathScale + state->pathYStart;

    // The speeds take the step's movement so that direction tells the direction of travel, then
    // speed goes to 0, which zeroes hspeed and vspeed and keeps direction.
    if (nx - instance->x != instance->hspeed) {
        instance->hspeed = nx - instance->x;
        Instance_ComputeSpeedDirection(instance);
    }
    if (ny - instance->y != instance->vspeed) {
        instance->vspeed = ny - instance->y;
        Instance_ComputeSpeedDirection(instance);
    }
    // Without this, the step's movement would remain in hspeed and vspeed although the position is
    // set directly below.
    if (instance->speed != 0.0f) {
        instance->speed = 0.0f;
        Instance_ComputeHVSpeed(instance);
    }
    instance->SetPosition(nx, ny);
    return reached;
}
