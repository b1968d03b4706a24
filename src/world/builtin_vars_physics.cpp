// The phy_ builtin variables: an instance's physics body seen in room units (pixels, degrees,
// steps). The body and the world are the physics subsystem's; its units are metres, radians and
// seconds, converted here with the world's pixel-to-metre scale and the steps per second.
//
// Getters read undefined without a body; those that need the world (positions, velocities, the
// collision being reported) also without a current room with a physics world. Setters fail with
// the object's name without a body; setters of positions and velocities do nothing without a
// current room and fail when the room has no physics world.
#include <cmath>

#include "runtime/error.h"
#include "runtime/variable_registry.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/motion.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_lifecycle.h"

namespace {

using world::BodyQuantity;

world::PhysicsVarServices& phy() { return world::physics_var_services(); }

void* room_world() { return CurrentRoom != nullptr ? CurrentRoom->physicsWorld : nullptr; }

float world_scale()
{
    void* w = room_world();
    if (w != nullptr && phy().world_scale != nullptr) return phy().world_scale(w);
    return CurrentRoom != nullptr ? CurrentRoom->pixelsToMetres : 0.0f;
}

// Steps per second: the game clock's rate with layers, else the room speed.
double steps_per_second()
{
    if (world::layers_enabled()) {
        const auto fps = world::builtin_var_services().game_clock_fps;
        return fps != nullptr ? fps() : 30.0;
    }
    return CurrentRoom != nullptr ? CurrentRoom->speed : 30.0;
}

bool body_get(CInstance* self, BodyQuantity q, double* v)
{
    v[0] = v[1] = 0.0;
    return self->physicsBody != nullptr && phy().get != nullptr && phy().get(self->physicsBody, q, v);
}

using world::var_put;

// Getter of a body quantity component, times `factor`; undefined without a body (or world).
bool read_body(CInstance* self, RValue* out, BodyQuantity q, int component, bool needsWorld, double factor)
{
    double v[2];
    if (needsWorld && room_world() == nullptr) return *out = RValue_MakeUndefined(), true;
    if (!body_get(self, q, v)) return *out = RValue_MakeUndefined(), true;
    return var_put(out, v[component] * factor);
}

double per_pixel() { return 1.0 / double(world_scale()); }

bool check_body(CInstance* self)
{
    if (self->physicsBody != nullptr) return true;
    VM_ThrowError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                  Object_GetName(self->object_index));
    return false;
}

// Setters of positions and velocities: nothing without a room, an error without a world.
bool check_world()
{
    if (CurrentRoom == nullptr) return false;
    if (room_world() != nullptr) return true;
    VM_ThrowError("Can not set any physics properties as physics has not been in this room.");
    return false;
}

void body_set(CInstance* self, BodyQuantity q, const double* v)
{
    if (phy().set != nullptr) phy().set(self->physicsBody, q, v);
}

// Sets one component of a two-component quantity, keeping the other.
bool write_component(CInstance* self, RValue* value, BodyQuantity q, int component, double factor)
{
    if (!check_body(self) || !check_world()) return false;
    double v[2];
    body_get(self, q, v);
    v[component] = world::var_as_number(value) * factor;
    body_set(self, q, v);
    return true;
}

bool write_scalar(CInstance* self, RValue* value, BodyQuantity q, double factor)
{
    if (!check_body(self)) return false;
    const double v[2] = {world::var_as_number(value) * factor, 0.0};
    body_set(self, q, v);
    return true;
}

bool write_flag(CInstance* self, RValue* value, BodyQuantity q)
{
    if (!check_body(self)) return false;
    const double v[2] = {world::var_as_number(value) > 0.5 ? 1.0 : 0.0, 0.0};
    body_set(self, q, v);
    return true;
}

constexpr double kDegrees = 180.0 / double(kMotionPi);
constexpr double kRadians = double(kMotionPi) / 180.0;

// A contact point or normal of the collision being reported; index checked first.
bool read_contact(CInstance* self, int32_t index, RValue* out, bool normal, int component, const char* name)
{
    if (self->physicsBody == nullptr || room_world() == nullptr) return *out = RValue_MakeUndefined(), true;
    if (index < 0) {
        VM_ThrowError("Invalid index passed to %s %d", name, index);
        return false;
    }
    const auto fn = normal ? phy().collision_normal : phy().collision_point;
    float v[2];
    if (fn == nullptr || !fn(self, index, &v[0], &v[1])) return true;  // no such point: left unset
    return var_put(out, normal ? double(v[component]) : double(v[component]) * per_pixel());
}

bool read_speed(CInstance* self, RValue* out, int component)
{
    return read_body(self, out, BodyQuantity::LinearVelocity, component, true, per_pixel() / steps_per_second());
}

// The length of the per-step velocity, in single precision.
bool get_speed(CInstance* self, int32_t, RValue* out)
{
    double v[2];
    if (room_world() == nullptr || !body_get(self, BodyQuantity::LinearVelocity, v))
        return *out = RValue_MakeUndefined(), true;
    const float k = static_cast<float>(per_pixel() / steps_per_second());
    const float sx = static_cast<float>(v[0]) * k;
    const float sy = static_cast<float>(v[1]) * k;
    return var_put(out, std::sqrt(sx * sx + sy * sy));
}

bool read_type(CInstance* self, RValue* out, int32_t type)
{
    double v[2];
    if (!body_get(self, BodyQuantity::Type, v)) return *out = RValue_MakeUndefined(), true;
    return var_put(out, int32_t(v[0]) == type ? 1.0 : 0.0);
}

bool get_sleeping(CInstance* self, int32_t, RValue* out)
{
    double v[2];
    if (!body_get(self, BodyQuantity::Awake, v)) return *out = RValue_MakeUndefined(), true;
    return var_put(out, v[0] != 0.0 ? 0.0 : 1.0);
}

bool get_collision_points(CInstance* self, int32_t, RValue* out)
{
    if (self->physicsBody == nullptr || room_world() == nullptr) return *out = RValue_MakeUndefined(), true;
    return var_put(out, phy().collision_points != nullptr ? phy().collision_points(self) : 0);
}

#define G(expr) [](CInstance* self, int32_t index, RValue* out) -> bool { (void)index; return (expr); }
#define S(expr) [](CInstance* self, int32_t index, RValue* value) -> bool { (void)index; return (expr); }

struct Entry {
    const char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;
};

const Entry kPhysicsVariables[] = {
    {"phy_rotation", G(read_body(self, out, BodyQuantity::Angle, 0, false, kDegrees)),
     S(write_scalar(self, value, BodyQuantity::Angle, kRadians))},
    {"phy_position_x", G(read_body(self, out, BodyQuantity::Position, 0, true, per_pixel())),
     S(write_component(self, value, BodyQuantity::Position, 0, world_scale()))},
    {"phy_position_y", G(read_body(self, out, BodyQuantity::Position, 1, true, per_pixel())),
     S(write_component(self, value, BodyQuantity::Position, 1, world_scale()))},
    {"phy_angular_velocity", G(read_body(self, out, BodyQuantity::AngularVelocity, 0, false, kDegrees)),
     S(write_scalar(self, value, BodyQuantity::AngularVelocity, kRadians))},
    {"phy_linear_velocity_x", G(read_body(self, out, BodyQuantity::LinearVelocity, 0, true, per_pixel())),
     S(write_component(self, value, BodyQuantity::LinearVelocity, 0, world_scale()))},
    {"phy_linear_velocity_y", G(read_body(self, out, BodyQuantity::LinearVelocity, 1, true, per_pixel())),
     S(write_component(self, value, BodyQuantity::LinearVelocity, 1, world_scale()))},
    {"phy_speed_x", G(read_speed(self, out, 0)),
     S(write_component(self, value, BodyQuantity::LinearVelocity, 0, world_scale() * steps_per_second()))},
    {"phy_speed_y", G(read_speed(self, out, 1)),
     S(write_component(self, value, BodyQuantity::LinearVelocity, 1, world_scale() * steps_per_second()))},
    {"phy_angular_damping", G(read_body(self, out, BodyQuantity::AngularDamping, 0, false, 1.0)),
     S(write_scalar(self, value, BodyQuantity::AngularDamping, 1.0))},
    {"phy_linear_damping", G(read_body(self, out, BodyQuantity::LinearDamping, 0, false, 1.0)),
     S(write_scalar(self, value, BodyQuantity::LinearDamping, 1.0))},
    {"phy_bullet", G(read_body(self, out, BodyQuantity::Bullet, 0, false, 1.0)),
     S(write_flag(self, value, BodyQuantity::Bullet))},
    {"phy_fixed_rotation", G(read_body(self, out, BodyQuantity::FixedRotation, 0, false, 1.0)),
     S(write_flag(self, value, BodyQuantity::FixedRotation))},
    {"phy_active", G(read_body(self, out, BodyQuantity::Active, 0, false, 1.0)),
     S(write_flag(self, value, BodyQuantity::Active))},
    {"phy_mass", G(read_body(self, out, BodyQuantity::Mass, 0, false, 1.0)), nullptr},
    // The body reports its inertia about its origin (centre term included) already.
    {"phy_inertia", G(read_body(self, out, BodyQuantity::Inertia, 0, false, 1.0)), nullptr},
    {"phy_com_x", G(read_body(self, out, BodyQuantity::WorldCentre, 0, true, per_pixel())), nullptr},
    {"phy_com_y", G(read_body(self, out, BodyQuantity::WorldCentre, 1, true, per_pixel())), nullptr},
    {"phy_speed", get_speed, nullptr},
    {"phy_dynamic", [](CInstance* self, int32_t, RValue* out) { return read_type(self, out, world::kBodyDynamic); },
     nullptr},
    {"phy_kinematic", [](CInstance* self, int32_t, RValue* out) { return read_type(self, out, world::kBodyKinematic); },
     nullptr},
    {"phy_sleeping", get_sleeping, nullptr},
    {"phy_position_xprevious", G(read_body(self, out, BodyQuantity::PreviousPosition, 0, true, per_pixel())), nullptr},
    {"phy_position_yprevious", G(read_body(self, out, BodyQuantity::PreviousPosition, 1, true, per_pixel())), nullptr},
    {"phy_collision_points", get_collision_points, nullptr},
    {"phy_collision_x", G(read_contact(self, index, out, false, 0, "phy_collision_x")), nullptr},
    {"phy_collision_y", G(read_contact(self, index, out, false, 1, "phy_collision_y")), nullptr},
    {"phy_col_normal_x", G(read_contact(self, index, out, true, 0, "phy_col_normal_x")), nullptr},
    {"phy_col_normal_y", G(read_contact(self, index, out, true, 1, "phy_col_normal_y")), nullptr},
};

#undef G
#undef S

}  // namespace

namespace world {

PhysicsVarServices& physics_var_services()
{
    static PhysicsVarServices services;
    return services;
}

void register_physics_variables()
{
    for (const Entry& e : kPhysicsVariables) BuiltinVar_Register(e.name, e.getter, e.setter, true);
}

}  // namespace world
