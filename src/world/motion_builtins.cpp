// The motion, path and motion-planning members of the game family: they move self (set or add
// motion, jump to a random or snapped place, head for a point, move to contact or clear, wrap
// around the room, follow a path) and plan with the linear, potential and grid planners.
#include "world/motion_builtins.h"

#include <cmath>
#include <vector>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/random.h"
#include "world/collision.h"
#include "world/collision_queries.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_target.h"
#include "world/motion.h"
#include "world/motion_planning.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_draw_services.h"

namespace {

// The same value as kMotionPi in world/motion.h, so a direction in degrees gives the same angle
// here as in the motion setters.
constexpr float kPi = 3.1415927f;

// The movement commands need self to be an instance: null (after the raise, which returns while
// errors are suppressed) when it is not.
CInstance* require_instance(CInstance* self)
{
    if (Object_IsInstance(self)) return self;
    // The raise can come back, so callers must still test for the null returned below before they
    // touch self.
    VM_ThrowError("current self is not an instance");
    return nullptr;
}

// Nearest integer, halves to even (the default rounding mode).
float round_even(float v) { return std::nearbyint(v); }

// With `all` false only solid instances block the place; with it true the target -3 makes every
// instance count, whether solid or not.
bool free_for(CInstance* self, float x, float y, bool all)
{
    return all ? Instance_PlaceEmpty(self, x, y, -3) : Instance_PlaceFree(self, x, y);
}

// A sprite the drawing or the collision tests know.
bool sprite_exists(int32_t sprite)
{
    // A negative index means no sprite, so neither lookup is asked about it.
    if (sprite < 0) return false;
    if (world::Sprite_Exists(sprite)) return true;
    world::MaskSprite mask;
    const world::CollisionServices& s = world::collision_services();
    // The mask hook may be unset, hence the null test before the call. Only its answer matters
    // here; the mask it fills in is dropped.
    return s.mask_sprite != nullptr && s.mask_sprite(sprite, &mask);
}

// Rounds halves to even: 2.5 gives 2 steps, 3.5 gives 4, and 0.4 gives 0, which means no movement
// at all. Zero or a negative distance selects the cap of 1000 steps.
int32_t step_count(float maxDistance) { return maxDistance <= 0.0f ? 1000 : int32_t(round_even(maxDistance)); }

// The path of argument `index`, raising for one that does not exist.
Path* existing_path(const RValue* args, int32_t index)
{
    // When the raise returns, the lookup still runs. The planners that receive the result test for
    // a null path and answer false.
    const int32_t id = Arg_AsInt32(args, index);
    if (!Path_Exists(id)) VM_ThrowError("Trying to assign to a non-existing path.");
    return Path_FindByIndex(id);
}

void put_bool_real(RValue& result, bool value) { result = RValue_MakeReal(value ? 1.0 : 0.0); }

}  // namespace

// ---- the movement commands ----

void Instance_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    if (require_instance(self) == nullptr) return;
    const float a = direction * kPi / 180.0f;
    // Room y grows downward while angles run counter-clockwise, so the sine is negated: direction
    // 90 gives dy = -1, which is up.
    const float dx = std::cos(a), dy = -std::sin(a);
    if (!free_for(self, self->x, self->y, all)) return;
    for (int32_t i = step_count(maxDistance); i > 0; --i) {
        // The next place is tested before the move, so self ends on the last free place. With a
        // wall four steps away and a limit of 10, it moves four times and stops.
        if (!free_for(self, self->x + dx, self->y + dy, all)) return;
        self->SetPosition(self->x + dx, self->y + dy);
    }
}

void Instance_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    if (require_instance(self) == nullptr) return;
    const float a = direction * kPi / 180.0f;
    // A unit step along the direction, so a diagonal moves about 0.707 on each axis and the step
    // limit counts distance, not pixels per axis.
    const float dx = std::cos(a), dy = -std::sin(a);
    if (free_for(self, self->x, self->y, all)) return;
    for (int32_t i = step_count(maxDistance); i > 0; --i) {
        // Here the move comes before the test, the reverse of Instance_MoveContact, because self
        // starts blocked and has to pass through blocked places. If no step finds a free place,
        // self stays where the last step put it.
        self->SetPosition(self->x + dx, self->y + dy);
        if (free_for(self, self->x, self->y, all)) return;
    }
}

void Instance_MoveSnap(CInstance* self, float hsnap, float vsnap)
{
    if (require_instance(self) == nullptr) return;
    float x = self->x, y = self->y;
    // Goes to the nearest multiple, halves to even: with a snap of 16, x = 37 becomes 32, and x =
    // 40 (2.5 cells) also becomes 32. A snap of zero or less leaves its axis alone, which also
    // avoids the division by zero.
    if (hsnap > 0.0f) x = round_even(x / hsnap) * hsnap;
    if (vsnap > 0.0f) y = round_even(y / vsnap) * vsnap;
    self->SetPosition(x, y);
}

void Instance_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    if (require_instance(self) == nullptr) return;
    // The offset to the point is set as if it were the velocity, so that the setters work out the
    // direction; setting the speed last keeps that direction and rescales. From (0, 0) to (30, 40)
    // with speed 5: hspeed 30 and vspeed 40 give speed 50, and the last call turns them into 3 and
    // 4.
    Instance_SetHspeed(self, x - self->x);
    Instance_SetVspeed(self, y - self->y);
    Instance_SetSpeed(self, speed);
}

// An empty range (the box as wide or as high as the room) leaves self where it is: there is no
// place to pick from.
void Instance_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap)
{
    Room* room = CurrentRoom;
    if (room == nullptr || !Object_IsInstance(self)) return;
    const bool hasMask = sprite_exists(self->sprite_index) || sprite_exists(self->mask_index);
    // Without any sprite or mask there is no box to keep inside, so the origin itself may land on
    // any pixel of the room.
    float xLow = 0.0f, xHigh = float(room->width - 1), yLow = 0.0f, yHigh = float(room->height - 1);
    if (hasMask) {
        // The edges are read just below, so a stale box has to be recomputed first.
        if ((self->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) self->Compute_BoundingBox(true);
        // The limits are for the origin, shifted by how far the box reaches on each side. In a
        // room 640 wide, with x = 100 and a box from 90 to 110, xLow is 10 and xHigh is 640 + 100
        // - 110 - 1 = 629.
        xLow = round_even(self->x - self->bbox_left);
        xHigh = round_even(float(room->width) + self->x - self->bbox_right) - 1.0f;
        yLow = round_even(self->y - self->bbox_top);
        yHigh = round_even(float(room->height) + self->y - self->bbox_bottom) - 1.0f;
    }
    if (xHigh < xLow || yHigh < yLow) return;
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        // The argument is the number of whole places from xLow to xHigh, both included: 620 for
        // limits 10 and 629. Each attempt draws once for x and once for y, so the number of
        // attempts decides how far the random sequence advances.
        float x = xLow + float(Random_Int(int32_t(xHigh + 1.0f - xLow)));
        // Snapping rounds down, not to the nearest multiple as Instance_MoveSnap does: 45 with a
        // snap of 16 becomes 32.
        if (hsnap > 0) x = float(hsnap) * std::floor(x / float(hsnap));
        float y = yLow + float(Random_Int(int32_t(yHigh + 1.0f - yLow)));
        if (vsnap > 0) y = float(vsnap) * std::floor(y / float(vsnap));
        // Only solid instances rule a place out; the first free place ends the search.
        if (Instance_PlaceFree(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

void Instance_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin)
{
    Room* room = CurrentRoom;
    if (room == nullptr || !Object_IsInstance(self)) return;
    const float w = float(room->width), h = float(room->height);
    if (horizontal) {
        // The jump is the room width plus both margins. With width 640 and margin 10, x = -12
        // becomes 648, still below the right limit of 650, so the next test does not send it back.
        // An instance further out than one such span is moved only once per call.
        if (self->x < -margin) self->SetPosition(self->x + w + 2.0f * margin, self->y);
        if (self->x > w + margin) self->SetPosition(self->x - w - 2.0f * margin, self->y);
    }
    if (vertical) {
        // self->x is read again here, so an instance leaving through a corner keeps its new x and
        // wraps on both axes in one call.
        if (self->y < -margin) self->SetPosition(self->x, self->y + h + 2.0f * margin);
        if (self->y > h + margin) self->SetPosition(self->x, self->y - h - 2.0f * margin);
    }
}

// ---- motion of self ----

void Fmotion_set(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    if (require_instance(self) == nullptr) return;
    // Setting the direction recomputes hspeed and vspeed even when nothing changed, whereas
    // setting an equal speed does nothing; either way the velocity agrees with both values
    // afterwards.
    Instance_SetDirection(self, Arg_AsFloat(args, 0));
    Instance_SetSpeed(self, Arg_AsFloat(args, 1));
}

void Fmotion_add(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    if (require_instance(self) == nullptr) return;
    Instance_AddMotion(self, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1));
}

void Fmove_towards_point(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // There is no instance check here because the command behind it makes its own, as with the
    // other members that only forward their arguments.
    Instance_MoveTowardsPoint(self, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), Arg_AsFloat(args, 2));
}

void Fmove_snap(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Instance_MoveSnap(self, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1));
}

void Fmove_random(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Instance_MoveRandom(self, Arg_AsInt32(args, 0), Arg_AsInt32(args, 1));
}

void Fmove_contact_solid(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The false limits the test to solid instances; the _all twin passes true and shares
    // everything else.
    Instance_MoveContact(self, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), false);
}

void Fmove_contact_all(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Instance_MoveContact(self, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), true);
}

void Fmove_outside_solid(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Instance_MoveOutside(self, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), false);
}

void Fmove_outside_all(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Instance_MoveOutside(self, Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), true);
}

void Fmove_wrap(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Instance_MoveWrap(self, Arg_AsBool(args, 0), Arg_AsBool(args, 1), Arg_AsFloat(args, 2));
}

// ---- paths ----

void Fpath_start(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    if (require_instance(self) == nullptr) return;
    // Scripts pass an absolute flag as the fourth argument, while Instance_StartPath takes a
    // relative one, hence the negation. The end action is the third argument but goes last.
    Instance_StartPath(self, Arg_AsInt32(args, 0), Arg_AsFloat(args, 1), 1.0f, 0.0f, !Arg_AsBool(args, 3),
                       Arg_AsInt32(args, 2));
}

void Fpath_end(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (require_instance(self) == nullptr) return;
    // Path -1 makes Instance_StartPath leave self following no path, so the remaining arguments
    // only fill the call.
    Instance_StartPath(self, -1, 0.0f, 1.0f, 0.0f, true, 0);
}

// ---- linear and potential planners ----

void Fmp_linear_step(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // If self is no instance and the raise returns, the planner receives null and the result is 0.
    // The -3 means no particular object, so the fourth argument decides between every instance and
    // only solid ones.
    put_bool_real(result, MotionPlan_LinearStep(require_instance(self), Arg_AsFloat(args, 0), Arg_AsFloat(args, 1),
                                                Arg_AsFloat(args, 2), -3, Arg_AsBool(args, 3)));
}

void Fmp_linear_step_object(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // With a particular object the final true is ignored by MotionPlan_IsFree; it counts only when
    // the script itself passes -3, and then every instance blocks.
    put_bool_real(result, MotionPlan_LinearStep(require_instance(self), Arg_AsFloat(args, 0), Arg_AsFloat(args, 1),
                                                Arg_AsFloat(args, 2), Arg_AsInt32(args, 3), true));
}

void Fmp_linear_path(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // The path is resolved before self is checked, so a missing path is the first error raised.
    Path* path = existing_path(args, 0);
    put_bool_real(result, MotionPlan_LinearPath(require_instance(self), path, Arg_AsFloat(args, 1),
                                                Arg_AsFloat(args, 2), Arg_AsFloat(args, 3), -3, Arg_AsBool(args, 4)));
}

void Fmp_linear_path_object(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Path* path = existing_path(args, 0);
    put_bool_real(result, MotionPlan_LinearPath(require_instance(self), path, Arg_AsFloat(args, 1),
                                                Arg_AsFloat(args, 2), Arg_AsFloat(args, 3), Arg_AsInt32(args, 4), true));
}

void Fmp_potential_settings(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The settings are shared by every potential step and path, whichever instance plans, and stay
    // until the next call or until motion planning is reset.
    MotionPlan_SetPotentialSettings(Arg_AsFloat(args, 0), Arg_AsFloat(args, 1), Arg_AsFloat(args, 2),
                                    Arg_AsBool(args, 3));
}

void Fmp_potential_step(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    put_bool_real(result, MotionPlan_PotentialStep(require_instance(self), Arg_AsFloat(args, 0), Arg_AsFloat(args, 1),
                                                   Arg_AsFloat(args, 2), -3, Arg_AsBool(args, 3)));
}

void Fmp_potential_step_object(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    put_bool_real(result, MotionPlan_PotentialStep(require_instance(self), Arg_AsFloat(args, 0), Arg_AsFloat(args, 1),
                                                   Arg_AsFloat(args, 2), Arg_AsInt32(args, 3), true));
}

void Fmp_potential_path(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Path* path = existing_path(args, 0);
    // The fifth argument is the length factor: the search gives up once the path grows longer than
    // that many times the straight distance.
    put_bool_real(result, MotionPlan_PotentialPath(require_instance(self), path, Arg_AsFloat(args, 1),
                                                   Arg_AsFloat(args, 2), Arg_AsFloat(args, 3), Arg_AsFloat(args, 4),
                                                   -3, Arg_AsBool(args, 5)));
}

void Fmp_potential_path_object(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Path* path = existing_path(args, 0);
    put_bool_real(result, MotionPlan_PotentialPath(require_instance(self), path, Arg_AsFloat(args, 1),
                                                   Arg_AsFloat(args, 2), Arg_AsFloat(args, 3), Arg_AsFloat(args, 4),
                                                   Arg_AsInt32(args, 5), true));
}

// ---- grids ----

void Fmp_grid_create(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The order is left, top, columns, rows, cell width, cell height. The id comes back as a real
    // and is the handle the other grid members take.
    result = RValue_MakeReal(MpGrid_Create(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2),
                                           Arg_AsInt32(args, 3), Arg_AsInt32(args, 4), Arg_AsInt32(args, 5)));
}

void Fmp_grid_destroy(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { MpGrid_Destroy(Arg_AsInt32(args, 0)); }
void Fmp_grid_clear_all(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { MpGrid_ClearAll(Arg_AsInt32(args, 0)); }

void Fmp_grid_clear_cell(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Takes cell indices, not room pixels; a cell outside the grid or an unknown grid id is
    // ignored.
    MpGrid_ClearCell(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2));
}

void Fmp_grid_add_cell(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    MpGrid_AddCell(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2));
}

void Fmp_grid_get_cell(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // A -1 has several meanings: the cell is blocked, lies outside the grid, or the grid does not
    // exist.
    result = RValue_MakeReal(MpGrid_GetCell(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2)));
}

void Fmp_grid_clear_rectangle(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Unlike the cell members, this takes two corners in room pixels.
    MpGrid_ClearRectangle(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3),
                          Arg_AsInt32(args, 4));
}

void Fmp_grid_add_rectangle(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    MpGrid_AddRectangle(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1), Arg_AsInt32(args, 2), Arg_AsInt32(args, 3),
                        Arg_AsInt32(args, 4));
}

void Fmp_grid_add_instances(RValue&, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const int32_t id = Arg_AsInt32(args, 0);
    const int32_t target = Arg_AsInt32(args, 1);
    const bool precise = Arg_AsBool(args, 2);
    // The instances are all chosen before any is marked, so the iterator is finished by the time
    // MpGrid_AddInstance recomputes boxes and runs collision tests.
    std::vector<CInstance*> chosen;
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    while (QXObjectBase* object = InstanceIterator_Get(&it)) {
        // Advancing before the checks lets the continue below skip an object without visiting it
        // again.
        InstanceIterator_Next(&it);
        // The target can yield objects that are no instances; the cast below is valid only after
        // this test.
        if (!Object_IsInstance(object)) continue;
        auto* instance = static_cast<CInstance*>(object);
        if (!instance->IsDestroyedOrDeactivated()) chosen.push_back(instance);
    }
    for (CInstance* instance : chosen) MpGrid_AddInstance(id, instance, precise);
}

void Fmp_grid_path(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t id = Arg_AsInt32(args, 0);
    Path* path = existing_path(args, 1);
    // Start and goal are room pixels, not cells. An unknown grid id gives 0 without an error,
    // while a missing path has already raised.
    put_bool_real(result, MpGrid_FindPath(id, path, Arg_AsInt32(args, 2), Arg_AsInt32(args, 3), Arg_AsInt32(args, 4),
                                          Arg_AsInt32(args, 5), Arg_AsBool(args, 6)));
}

void Fmp_grid_draw(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { MpGrid_Draw(Arg_AsInt32(args, 0)); }

void Fmp_grid_to_ds_grid(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    MpGrid_ToDsGrid(Arg_AsInt32(args, 0), Arg_AsInt32(args, 1));
}
