// The collision, placement and geometry members of the game family of builtins: which instance
// meets a point, rectangle, circle, ellipse or segment or self placed elsewhere (with list forms
// that append every match to a ds_list, optionally nearest first), placement and position tests,
// distances from self, the instances nearest to and furthest from a point, move_bounce, and the
// point, rectangle, triangle and circle tests.
//
// Arguments are read by position (coordinates as float, targets and lists as int, flags as bool);
// obj targets are -1 self, -2 other, -3 all, an object index or an instance id. Results are reals;
// ids are reals and noone is -4; position_meeting gives a bool.
//
// Registration: the game family's table (Game_RegisterBuiltins) registers these among its other
// members in its fixed order.
//
// Seam: the list forms reach ds_lists through CollisionListServices (the runner's ds_lists unless
// a test installs others); with none there, no list exists, so a list form raises "Data structure
// with index does not exist." and gives undefined.
// Thread: main thread only, inside game code.
// Failure: placement members with a self that is not an instance raise "current self is not an
// instance"; list forms with a missing ds_list raise the data-structure error and return without a
// result.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace world {

// The runner's ds_lists: the list of a live id (else the data-structure error and null), and an
// append of a real.
void* ds_list_from_index(int32_t index);
void ds_list_add_real(void* list, double value);

// What the list forms need of ds_lists (the runner's own lists unless a test puts others here).
struct CollisionListServices {
    // The ds_list of `index`, or null after raising "Data structure with index does not exist.".
    void* (*list_from_index)(int32_t index) = ds_list_from_index;
    // Appends a real to the list.
    void (*list_add_real)(void* list, double value) = ds_list_add_real;
};
CollisionListServices& collision_list_services();

}  // namespace world

// ---- searches (first id or noone; list forms: the count found) ----
void Fcollision_point(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_point_list(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_rectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_rectangle_list(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_circle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_circle_list(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_ellipse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_ellipse_list(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_line(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fcollision_line_list(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_position(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_position_list(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_place(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_place_list(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_nearest(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Finstance_furthest(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// ---- placement, position, distance, movement ----
void Fplace_free(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fplace_empty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fplace_meeting(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fplace_snapped(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fposition_empty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fposition_meeting(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fdistance_to_point(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fdistance_to_object(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fmove_bounce_solid(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fmove_bounce_all(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// ---- geometry (world/geometry_builtins.cpp) ----
void Fpoint_in_rectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fpoint_in_triangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Fpoint_in_circle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Frectangle_in_rectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Frectangle_in_triangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void Frectangle_in_circle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
