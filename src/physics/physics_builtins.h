// The builtins of the "Physics.." family (the world, fixture, body, joint and debug-drawing
// builtins); the family's table is physics_family.cpp. Each is a builtin routine of the script
// runtime: it reads its arguments with the Arg_As* accessors, raises its refusals with
// VM_ThrowError and works on the current room's physics world.
#pragma once

#include "runtime/builtin_table.h"

void Fphysics_world_create(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_world_gravity(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_world_update_speed(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_world_update_iterations(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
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
void Fphysics_apply_impulse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_apply_angular_impulse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_apply_local_force(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_apply_local_impulse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_apply_torque(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_mass_properties(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_draw_debug(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_test_overlap(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_remove_fixture(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_get_friction(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_get_density(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_get_restitution(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_set_friction(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fphysics_set_density(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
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
