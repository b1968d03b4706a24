// The motion, path and motion-planning members of the game family (registered in its order by
// Game_RegisterBuiltins), and the movement commands behind them.
//
// Self is the calling instance: the commands and the members that move self raise "current self
// is not an instance" for anything else (move_random and move_wrap do nothing then). The path
// planners and mp_grid_path raise "Trying to assign to a non-existing path." for a path that does
// not exist. Results: 1 or 0 for the planners and mp_grid_path, the grid id for mp_grid_create
// (-1 when refused), the cell value for mp_grid_get_cell; undefined otherwise.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

// ---- movement commands ----
// Moves one pixel at a time in the direction while the next place is free (no solid instance, or
// with `all` no instance), at most round(maxDistance) steps (1000 when maxDistance <= 0); nothing
// when self is not free where it is.
void Instance_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
// Moves one pixel at a time until free, at most as many steps; nothing when already free.
void Instance_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
void Instance_MoveSnap(CInstance* self, float hsnap, float vsnap);
void Instance_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Up to 100 tries of a random place (snapped) that keeps the box inside the room; self stays when
// none is free, and when the box leaves no place to pick.
void Instance_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap);
void Instance_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin);

#define MOTION_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
MOTION_BUILTIN(motion_set);
MOTION_BUILTIN(motion_add);
MOTION_BUILTIN(move_towards_point);
MOTION_BUILTIN(move_snap);
MOTION_BUILTIN(move_random);
MOTION_BUILTIN(move_contact_solid);
MOTION_BUILTIN(move_contact_all);
MOTION_BUILTIN(move_outside_solid);
MOTION_BUILTIN(move_outside_all);
MOTION_BUILTIN(move_wrap);
MOTION_BUILTIN(path_start);
MOTION_BUILTIN(path_end);
MOTION_BUILTIN(mp_linear_step);
MOTION_BUILTIN(mp_linear_step_object);
MOTION_BUILTIN(mp_linear_path);
MOTION_BUILTIN(mp_linear_path_object);
MOTION_BUILTIN(mp_potential_settings);
MOTION_BUILTIN(mp_potential_step);
MOTION_BUILTIN(mp_potential_step_object);
MOTION_BUILTIN(mp_potential_path);
MOTION_BUILTIN(mp_potential_path_object);
MOTION_BUILTIN(mp_grid_create);
MOTION_BUILTIN(mp_grid_destroy);
MOTION_BUILTIN(mp_grid_clear_all);
MOTION_BUILTIN(mp_grid_clear_cell);
MOTION_BUILTIN(mp_grid_add_cell);
MOTION_BUILTIN(mp_grid_get_cell);
MOTION_BUILTIN(mp_grid_clear_rectangle);
MOTION_BUILTIN(mp_grid_add_rectangle);
MOTION_BUILTIN(mp_grid_add_instances);
MOTION_BUILTIN(mp_grid_path);
MOTION_BUILTIN(mp_grid_draw);
MOTION_BUILTIN(mp_grid_to_ds_grid);
#undef MOTION_BUILTIN
