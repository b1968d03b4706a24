// The builtins of the "Physics.." family (the world, fixture, body, joint and debug-drawing
// builtins); the family's table is physics_family.cpp. Each is a builtin routine of the script
// runtime: it reads its arguments with the Arg_As* accessors, raises its refusals with
// VM_ThrowError and works on the current room's physics world.
#pragma once

#include "runtime/builtin_table.h"

// The functions here share one parameter list: the script's return value, the calling instance,
// the other instance, the argument count and the arguments, indexed from 0. Some definitions, such
// as the force builtins, never write result; one that returns a value should set it before its
// first early return, as the material getters do, or the script sees whatever was there.
void Fphysics_world_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_world_gravity(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_world_update_speed(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_world_update_iterations(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Argument 0 is a bit mask: 0x1 shapes and particles, 0x2 joints, 0x4 centres of mass, 0x8
// bounding boxes, 0x40 pairs. Other bits have no effect. A mask of 0x3 draws shapes, particles and
// joints. It needs the room's world but no calling body.
void Fphysics_world_draw_debug(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_pause_enable(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_kinematic(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_awake(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_density(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_restitution(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_friction(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_collision_group(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_sensor(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_linear_damping(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_angular_damping(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_circle_shape(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_box_shape(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_edge_shape(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_polygon_shape(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_set_chain_shape(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_add_point(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_bind(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_bind_ext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_fixture_delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_apply_force(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Takes the same four arguments as the force builtin, with the same scaling of the point only. In
// Box2D an impulse changes the velocity at once, while a force acts over the following step, so
// the two need very different magnitudes.
void Fphysics_apply_impulse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Argument 0 is the impulse, passed on unscaled. It is refused without a world even though no
// position is converted.
void Fphysics_apply_angular_impulse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The point is still given in pixels and scaled like that of the plain force. The builtin doesn't
// rotate anything itself: point and vector go to the body's local variant together, so any change
// of axes belongs there.
void Fphysics_apply_local_force(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The impulse counterpart of the local force, with the same argument order and the same split
// between scaled point and unscaled vector.
void Fphysics_apply_local_impulse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Argument 0 is the torque, unscaled. The calling instance's body is the only precondition.
void Fphysics_apply_torque(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Arguments are the mass, the centre of mass x and y in pixels, and a fourth value handed to the
// body's mass data as it is. At scale 0.1 a centre of (20, 0) becomes (2, 0), so a script has to
// work out the fourth value in world units, not in pixels.
void Fphysics_mass_properties(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Reads no arguments. Draws the caller's circle and polygon fixtures as outlines, then its joints,
// in the drawing colour already set. A missing world raises, a missing body is passed over in
// silence.
void Fphysics_draw_debug(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Arguments are x and y in pixels, the angle in degrees, and the target, where -1 means the caller
// itself. Gives 1 when the caller, tested at that place and angle, overlaps at least one target
// instance, else 0. The 0 also covers a missing body or world, so it isn't proof that the test
// ran.
void Fphysics_test_overlap(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_remove_fixture(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Argument 0 picks the fixture. The result is -1 when the caller has no body.
void Fphysics_get_friction(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Same contract as the friction getter: fixture in argument 0, and -1 without a body.
void Fphysics_get_density(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Same contract again; the value comes from the one fixture named by argument 0, not from the body
// as a whole.
void Fphysics_get_restitution(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Argument 0 is the fixture, argument 1 the friction, raised to 0 when negative. The result is 0
// in all cases.
void Fphysics_set_friction(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Argument 0 is the fixture, argument 1 the density. The value isn't limited at this level, unlike
// friction, and the result is 0 in all cases.
void Fphysics_set_density(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Argument 0 is the fixture, argument 1 the restitution, passed on without a limit. The result is
// 0 in all cases.
void Fphysics_set_restitution(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_distance_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_rope_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_revolute_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_prismatic_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_pulley_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_wheel_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_gear_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_weld_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_friction_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_enable_motor(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_get_value(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_set_value(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_joint_delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

namespace physics {
// Registers the family in its order (the particle rows are left to the particle layer).
void register_physics_family();
}  // namespace physics

// Particles and particle groups (physics_particle_builtins.cpp).
void Fphysics_particle_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_delete_region_circle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_delete_region_box(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_delete_region_poly(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_flags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_category_flags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_draw(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_draw_ext(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_count(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_data(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_data_particle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_begin(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_circle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_box(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_polygon(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_add_point(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_end(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_join(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_count(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_data(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_mass(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_inertia(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_centre_x(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_centre_y(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_vel_x(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_vel_y(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_ang_vel(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_x(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_y(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_group_get_angle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_group_flags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_group_flags(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_max_count(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_radius(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_density(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_damping(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_get_gravity_scale(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_max_count(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_radius(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_density(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_damping(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_particle_set_gravity_scale(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
