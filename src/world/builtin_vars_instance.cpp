// The per-instance builtin variables: registration in their fixed order (ids 0 .. 87) and their
// accessors. Self is the instance whose code reads or writes the variable.
#include <cmath>
#include <cstring>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/object_base.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/layer.h"
#include "world/motion.h"
#include "world/object_definition.h"
#include "world/room.h"
#include "world/room_lifecycle.h"

namespace {

using world::builtin_var_services;
using world::var_as_number;
using world::var_put;

// Two tables of name, getter and setter rows, registered around the physics variables, give every
// per-instance variable its id by position. A getter writes its answer through var_put; a setter
// first turns the script value into a number with the var_ conversions, then either stores a plain
// field or calls an instance function. Flag variables share self->instanceFlags, and path and
// timeline variables share the optional pathState. BuiltinVar_Init runs the whole sequence,
// instance variables before global ones. The conversions at the end are also used by the physics
// variables.
float as_float(const RValue* value) { return static_cast<float>(var_as_number(value)); }

// The float narrowing of a number, then rounded (mask_index, path_endaction, timeline_index).
int32_t float_rounded(const RValue* value) { return world::var_round(static_cast<float>(var_as_number(value))); }

// Touches just the given bits, so the other flags packed into the same word keep their values.
void set_flag(CInstance* self, uint32_t flag, bool on)
{
    if (on) self->instanceFlags |= flag;
    else self->instanceFlags &= ~flag;
}

// The plain-drawing flag: set exactly when the image is drawn untransformed and untinted.
void update_simple_draw(CInstance* self)
{
    // All five conditions must hold at once and are compared exactly. An alpha of 0.5 clears the
    // flag, and writing 1 again sets it only if scale, angle and blend are neutral too. That is
    // why the alpha and blend setters re-evaluate everything instead of testing just their own
    // field.
    const bool simple = self->image_xscale == 1.0f && self->image_yscale == 1.0f && self->image_angle == 0.0f &&
                        self->image_blend == 0xFFFFFF && self->image_alpha == 1.0f;
    set_flag(self, INSTANCE_SIMPLE_DRAW, simple);
}

// The box is computed lazily: changes such as set_solid only raise INSTANCE_BBOX_DIRTY. The bbox_
// getters must call this before reading an edge, or they would return the box from before the
// change.
void bring_box_up_to_date(CInstance* self)
{
    if ((self->instanceFlags & INSTANCE_BBOX_DIRTY) == 0) return;
    self->Compute_BoundingBox(true);
}

// Right and bottom edges read a hundred-thousandth inside the box unless boxes are whole pixels.
double inner_edge(float edge)
{
    // An edge at 32 reads about 31.99999. The subtraction is done in double because floats near
    // 1000 are about 0.00006 apart, so in single precision the offset would vanish there.
    return CollisionCompatMode() ? double(edge) : double(edge) - double(0.00001f);
}

// The argument which selects a slot of size: 0 width, 1 height, 2 x origin, 3 y origin, matching
// the order in which the sprite_size service fills them. The scale keeps its sign, so a 32 pixel
// wide sprite with image_xscale -2 reads -64.
bool sprite_dimension(CInstance* self, RValue* out, int which)
{
    int32_t size[4] = {0, 0, 0, 0};
    const auto fn = builtin_var_services().sprite_size;
    // Without the service, or when it reports failure for the sprite index, the variable reads 0
    // and the read still goes through var_put like any other.
    if (fn == nullptr || !fn(self->sprite_index, &size[0], &size[1], &size[2], &size[3])) return var_put(out, 0.0);
    // Width and x origin scale with image_xscale, height and y origin with image_yscale.
    const float scale = (which == 0 || which == 2) ? self->image_xscale : self->image_yscale;
    return var_put(out, static_cast<float>(size[which]) * scale);
}

// ---- solid, depth, layer ----

bool set_solid(CInstance* self, int32_t, RValue* value)
{
    if (world::var_flag_nonzero(value)) {
        // Making an instance solid also dirties its box and marks it as moved, even if it was
        // solid already, so that the collision index takes it into account.
        self->instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        InstanceTree_MarkMoved(self);
        return true;
    }
    // Clearing solid leaves the box as it is; only membership of the collision index may change.
    self->instanceFlags &= ~INSTANCE_SOLID;
    // Instances whose object takes part in collision events, or is tracked, stay in the index.
    const int32_t keep = OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_TRACKED;
    // An instance without an object definition is kept only when TreeTracksAllInstances is set;
    // the null test must come before the flags are read.
    const bool kept = TreeTracksAllInstances || (self->object != nullptr && (self->object->flags & keep) != 0);
    if (!kept) InstanceTree_Remove(self);
    return true;
}

// The new depth is readable at once, while the instance is also queued in DepthChangeList. Writing
// the same depth returns early and queues nothing, and several changes in a row leave a single
// entry because the add is unique.
bool set_depth(CInstance* self, int32_t, RValue* value)
{
    const float depth = as_float(value);
    if (depth == self->depth) return true;
    self->depth = depth;
    InstanceArray_AddUnique(&DepthChangeList, self);
    return true;
}

// Reads -1 in three cases: the instance is not on a layer, its layer id is not found in the
// current room, or the layer is a dynamic one.
bool get_layer(CInstance* self, int32_t, RValue* out)
{
    Layer* layer = (self->instanceFlags & INSTANCE_ON_LAYER) != 0 ? Room_FindLayerById(CurrentRoom, self->layer) : nullptr;
    return var_put(out, layer != nullptr && layer->dynamic == 0 ? double(layer->id) : -1.0);
}

bool set_layer(CInstance* self, int32_t, RValue* value)
{
    const int32_t id = world::var_truncated(value);
    // Removal comes first, while self->layer still holds the old id. Overwriting the id earlier
    // would lose the link to the layer being left.
    Room_RemoveInstanceFromLayer(CurrentRoom, self);
    self->layer = id;
    Layer* layer = Room_FindLayerById(CurrentRoom, id);
    // If the room has no layer with this id, the instance is added to none, yet self->layer keeps
    // the requested number.
    if (layer != nullptr) Layer_AddInstance(CurrentRoom, layer, self);
    return true;
}

// ---- the image ----

bool set_image_single(CInstance* self, int32_t, RValue* value)
{
    const double n = var_as_number(value);
    // A negative number resumes animation at speed 1 and leaves image_index alone. Anything else
    // freezes the image: writing 3 sets index 3 and speed 0, after which the getter reads 3. While
    // the speed is not 0 the getter reads -1.
    if (n < 0.0) {
        self->image_speed = 1.0f;
    } else {
        self->image_index = static_cast<float>(n);
        self->image_speed = 0.0f;
    }
    return true;
}

bool get_sequence_instance(CInstance* self, int32_t, RValue* out)
{
    // Having no sequence instance reads as undefined rather than as a number such as -1, and still
    // counts as a successful read.
    if (self->sequenceInstance == nullptr) {
        *out = RValue_MakeUndefined();
        return true;
    }
    const RValue object = RValue_MakeObject(self->sequenceInstance);
    RValue_Copy(out, &object);
    return true;
}

// Since id accepts any self, the type of self has to be established before the id field is
// touched. An instance gives its id, a struct whose class name is "Object" gives -1, and a null
// self or another kind of object makes the read fail.
bool get_id(CInstance* self, int32_t, RValue* out)
{
    if (self == nullptr) return false;
    if (Object_IsInstance(self)) return var_put(out, self->id);
    const auto* object = reinterpret_cast<const QXObjectBase*>(self);  // a struct: not read as an instance
    if (object->className != nullptr && std::strcmp(object->className, "Object") == 0) return var_put(out, -1.0);
    return false;
}

// ---- path and timeline state ----

const PathTimelineState* state_of(CInstance* self) { return self->pathState; }

template <typename Field>
bool path_field(CInstance* self, RValue* out, Field field, double missing)
{
    const PathTimelineState* state = state_of(self);
    return var_put(out, state != nullptr ? double(field(*state)) : missing);
}

// One table row. The row's position fixes the variable's id, and a null setter means there is no
// function to write it with.
struct Entry {
    const char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;
};

// The lambda captures nothing, so it can serve as a plain function pointer. The expression may use
// self and index. One containing a top-level comma, such as the bbox_ rows, needs its own
// parentheses or the preprocessor would split it into two arguments.
#define GET(expr) [](CInstance* self, int32_t index, RValue* out) -> bool { (void)index; return var_put(out, (expr)); }
// Several statements may be passed, separated by semicolons, as image_alpha does to refresh the
// drawing flag after the store. The setter reports success whatever the statement did.
#define SET(stmt) [](CInstance* self, int32_t index, RValue* value) -> bool { (void)index; stmt; return true; }
#define FLAG_GET(flag) GET((self->instanceFlags & (flag)) != 0 ? 1.0 : 0.0)

// Row order is id order, so inserting or moving a row shifts the ids after it. Writing x passes
// the current y to SetPosition and the reverse, because position changes go through one function.
// Path and timeline getters test for a null state and return -1 or 0, so reading never creates
// one; the timeline_position and timeline_speed setters create it through EnsurePathState.
const Entry kInstanceVariables[] = {
    {"x", GET(self->x), SET(self->SetPosition(as_float(value), self->y))},
    {"y", GET(self->y), SET(self->SetPosition(self->x, as_float(value)))},
    {"xprevious", GET(self->xprevious), SET(self->xprevious = as_float(value))},
    {"yprevious", GET(self->yprevious), SET(self->yprevious = as_float(value))},
    {"xstart", GET(self->xstart), SET(self->xstart = as_float(value))},
    {"ystart", GET(self->ystart), SET(self->ystart = as_float(value))},
    {"hspeed", GET(self->hspeed), SET(Instance_SetHspeed(self, as_float(value)))},
    {"vspeed", GET(self->vspeed), SET(Instance_SetVspeed(self, as_float(value)))},
    {"direction", GET(self->direction), SET(Instance_SetDirection(self, as_float(value)))},
    {"speed", GET(self->speed), SET(Instance_SetSpeed(self, as_float(value)))},
    {"friction", GET(self->friction), SET(self->friction = as_float(value))},
    {"gravity", GET(self->gravity), SET(self->gravity = as_float(value))},
    {"gravity_direction", GET(self->gravity_direction), SET(self->gravity_direction = as_float(value))},
    {"in_collision_tree", FLAG_GET(INSTANCE_IN_TREE), nullptr},
    {"object_index", GET(self->object_index), nullptr},
    {"id", get_id, nullptr},
    {"alarm", GET(self->GetAlarm(uint32_t(world::var_index(index, INSTANCE_ALARM_COUNT)))),
     SET(self->SetAlarm(uint32_t(world::var_index(index, INSTANCE_ALARM_COUNT)), world::var_truncated(value)))},
    {"solid", FLAG_GET(INSTANCE_SOLID), set_solid},
    {"visible", FLAG_GET(INSTANCE_VISIBLE), SET(set_flag(self, INSTANCE_VISIBLE, world::var_flag_nonzero(value)))},
    {"persistent", FLAG_GET(INSTANCE_PERSISTENT),
     SET(set_flag(self, INSTANCE_PERSISTENT, world::var_flag_nonzero(value)))},
    {"depth", GET(self->depth), set_depth},
    {"bbox_left", GET((bring_box_up_to_date(self), self->bbox_left)), nullptr},
    {"bbox_right", GET((bring_box_up_to_date(self), inner_edge(self->bbox_right))), nullptr},
    {"bbox_top", GET((bring_box_up_to_date(self), self->bbox_top)), nullptr},
    {"bbox_bottom", GET((bring_box_up_to_date(self), inner_edge(self->bbox_bottom))), nullptr},
    {"sprite_index", GET(self->sprite_index), SET(self->SetSpriteIndex(RValue_ToInt32(value)))},
    {"image_index", GET(self->GetImageIndex()), SET(self->image_index = as_float(value))},
    {"image_single", GET(self->image_speed != 0.0f ? -1.0 : double(self->image_index)), set_image_single},
    {"image_number", GET(self->GetImageNumber()), nullptr},
    {"sprite_width", [](CInstance* self, int32_t, RValue* out) { return sprite_dimension(self, out, 0); }, nullptr},
    {"sprite_height", [](CInstance* self, int32_t, RValue* out) { return sprite_dimension(self, out, 1); }, nullptr},
    {"sprite_xoffset", [](CInstance* self, int32_t, RValue* out) { return sprite_dimension(self, out, 2); }, nullptr},
    {"sprite_yoffset", [](CInstance* self, int32_t, RValue* out) { return sprite_dimension(self, out, 3); }, nullptr},
    {"image_xscale", GET(self->image_xscale), SET(self->SetImageXscale(as_float(value)))},
    {"image_yscale", GET(self->image_yscale), SET(self->SetImageYscale(as_float(value)))},
    {"image_angle", GET(self->image_angle), SET(self->SetImageAngle(as_float(value)))},
    {"image_alpha", GET(self->image_alpha), SET(self->image_alpha = as_float(value); update_simple_draw(self))},
    {"image_blend", GET(self->image_blend), SET(self->image_blend = Arg_AsUInt32(value, 0); update_simple_draw(self))},
    {"image_speed", GET(self->image_speed), SET(self->image_speed = as_float(value))},
    {"mask_index", GET(self->mask_index), SET(self->SetMaskIndex(float_rounded(value)))},
    {"path_index", GET(state_of(self) != nullptr ? double(state_of(self)->pathIndex) : -1.0), nullptr},
    {"path_position", GET(state_of(self) != nullptr ? double(state_of(self)->pathPosition) : 0.0),
     SET(Instance_SetPathPosition(self, as_float(value)))},
    {"path_positionprevious", GET(state_of(self) != nullptr ? double(state_of(self)->pathPositionPrevious) : 0.0),
     SET(Instance_SetPathPreviousPosition(self, as_float(value)))},
    {"path_speed", GET(state_of(self) != nullptr ? double(state_of(self)->pathSpeed) : 0.0),
     SET(Instance_SetPathSpeed(self, as_float(value)))},
    {"path_scale", GET(state_of(self) != nullptr ? double(state_of(self)->pathScale) : 0.0),
     SET(Instance_SetPathScale(self, as_float(value)))},
    {"path_orientation", GET(state_of(self) != nullptr ? double(state_of(self)->pathOrientation) : 0.0),
     SET(Instance_SetPathOrientation(self, as_float(value)))},
    {"path_endaction", GET(state_of(self) != nullptr ? double(state_of(self)->pathEndAction) : 0.0),
     SET(Instance_SetPathEndAction(self, float_rounded(value)))},
    {"timeline_index", GET(state_of(self) != nullptr ? double(state_of(self)->timelineIndex) : -1.0),
     SET(Instance_SetTimelineIndex(self, float_rounded(value)))},
    {"timeline_position", GET(state_of(self) != nullptr ? double(state_of(self)->timelinePosition) : -1.0),
     SET(self->EnsurePathState()->timelinePosition = as_float(value))},
    {"timeline_speed", GET(state_of(self) != nullptr ? double(state_of(self)->timelineSpeed) : -1.0),
     SET(self->EnsurePathState()->timelineSpeed = as_float(value))},
    {"timeline_running", FLAG_GET(INSTANCE_TIMELINE_RUNNING),
     SET(set_flag(self, INSTANCE_TIMELINE_RUNNING, world::var_flag_at_least_one(value)))},
    {"timeline_loop", FLAG_GET(INSTANCE_TIMELINE_LOOP),
     SET(set_flag(self, INSTANCE_TIMELINE_LOOP, world::var_flag_at_least_one(value)))},
    {"async_load", GET(builtin_var_services().async_load != nullptr ? builtin_var_services().async_load() : -1), nullptr},
    {"event_data", GET(builtin_var_services().event_data != nullptr ? builtin_var_services().event_data() : -1), nullptr},
};

// After the physics variables.
const Entry kInstanceVariablesTail[] = {
    {"display_aa", GET(builtin_var_services().display_aa != nullptr ? builtin_var_services().display_aa() : 0), nullptr},
    {"delta_time",
     GET(double(builtin_var_services().delta_time != nullptr ? builtin_var_services().delta_time() : 0)), nullptr},
    {"webgl_enabled", GET(1.0), nullptr},
    {"layer", get_layer, set_layer},
    {"in_sequence", FLAG_GET(INSTANCE_IN_SEQUENCE), nullptr},
    {"sequence_instance", get_sequence_instance, nullptr},
};

#undef GET
#undef SET
#undef FLAG_GET

// N is deduced from the array, so a new row needs no separate count.
template <size_t N>
void register_all(const Entry (&entries)[N])
{
    for (const Entry& e : entries) BuiltinVar_Register(e.name, e.getter, e.setter, true);
}

}  // namespace

int32_t BuiltinVar_GlobalStart = 0;

// The calls must stay in this order because ids are handed out as variables are registered: the
// first table takes 0 to 53, the 28 physics variables 54 to 81, and the tail 82 to 87.
void BuiltinVar_RegisterInstance()
{
    register_all(kInstanceVariables);
    world::register_physics_variables();
    register_all(kInstanceVariablesTail);
    // These read no field of self (id tests its self): any self may read them, the global
    // object of game-end and global-init code included.
    for (const char* name : {"id", "async_load", "event_data", "display_aa", "delta_time", "webgl_enabled"})
        runtime::builtin_var_accept_any_self(name);
}

void BuiltinVar_Init()
{
    // The table is released before anything is registered, so numbering starts afresh if this runs
    // more than once.
    BuiltinVar_FreeTable();
    BuiltinVar_RegisterInstance();
    BuiltinVar_RegisterGlobal();
}

// ---- conversions ----

namespace world {

// Reals, the common case, are read directly; other kinds go through the general conversion.
double var_as_number(const RValue* value)
{
    return RValue_Kind(*value) == KIND_REAL ? value->real : RValue_ToReal(value);
}

int32_t var_round(double number)
{
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(number);
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // lands here. Converting such values to int32_t directly would be undefined behaviour.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t var_rounded(const RValue* value) { return var_round(var_as_number(value)); }

// Drops the fraction towards zero, so 1.9 gives 1 and -1.9 gives -1. The range is tested after
// truncation, which means 2147483647.5 is still accepted; NaN and anything outside give INT32_MIN.
int32_t var_truncated(const RValue* value)
{
    const double t = std::trunc(var_as_number(value));
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(t);
}

// Rounding decides, not the raw value: 0.5 rounds to 0 and is false, 0.6 is true, and so is -1.
bool var_flag_nonzero(const RValue* value) { return var_round(static_cast<float>(var_as_number(value))) != 0; }

// Differs from var_flag_nonzero for negative numbers: -1 turns visible on but timeline_running
// off.
bool var_flag_at_least_one(const RValue* value) { return var_rounded(value) > 0; }

// An index outside the range falls back to element 0 instead of failing, so alarm[-1] reads and
// writes alarm[0].
int32_t var_index(int32_t arrayIndex, int32_t count) { return arrayIndex >= 0 && arrayIndex < count ? arrayIndex : 0; }

// One shared set of host callbacks, created on first use so that static initialisation order does
// not matter. It is returned by mutable reference to be filled in, and the getters here test each
// pointer before calling it.
BuiltinVarServices& builtin_var_services()
{
    static BuiltinVarServices services;
    return services;
}

}  // namespace world
