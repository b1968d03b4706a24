// The game family of builtins in its fixed registration order. A builtin's position in the table is
// its number in compiled code, so this order is part of the runner's contract with game code.
// Each row names its member; the routine comes from the member's own file (instance members here,
// collision, placement and geometry members from world/collision_builtins.h). Rows whose member is
// not built yet (motion, paths, motion planning, game save and load) are skipped, so the later
// rows move up until they land.
#include <cstring>

#include "world/collision_builtins.h"
#include "world/instance_builtins.h"

namespace {

// A row holds a name and an argument count but no routine. The routine is looked up at
// registration, so a member can stand in the order before it has code.
struct FamilyRow {
    const char* name;
    int32_t argCount;  // -1: any number
};

// Game_RegisterBuiltins walks this table from top to bottom, so moving, inserting or removing a
// row shifts the number of every registered member after it. If move_random alone had no routine,
// place_free would take the family's first number and each later row would come one lower than its
// place here.
const FamilyRow kGameFamily[] = {
    {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
    {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact_solid", 2}, {"move_contact_all", 2},
    {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_bounce_solid", 1}, {"move_bounce_all", 1},
    {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2}, {"distance_to_point", 2}, {"distance_to_object", 1},
    {"path_start", 4}, {"path_end", 0}, {"mp_linear_step", 4}, {"mp_linear_path", 5}, {"mp_linear_step_object", 4},
    {"mp_linear_path_object", 5}, {"mp_potential_settings", 4}, {"mp_potential_step", 4}, {"mp_potential_path", 6},
    {"mp_potential_step_object", 4}, {"mp_potential_path_object", 6}, {"mp_grid_create", 6}, {"mp_grid_destroy", 1},
    {"mp_grid_clear_all", 1}, {"mp_grid_clear_cell", 3}, {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3},
    {"mp_grid_get_cell", 3}, {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7},
    {"mp_grid_draw", 1}, {"mp_grid_to_ds_grid", 2}, {"collision_point", 5}, {"collision_point_list", 7},
    {"collision_rectangle", 7}, {"collision_rectangle_list", 9}, {"collision_circle", 6}, {"collision_circle_list", 8},
    {"collision_ellipse", 7}, {"collision_ellipse_list", 9}, {"collision_line", 7}, {"collision_line_list", 9},
    {"instance_find", 2}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_position", 3},
    {"instance_position_list", 5}, {"instance_nearest", 3}, {"instance_furthest", 3}, {"instance_place", 3},
    {"instance_place_list", 5}, {"instance_create_depth", 4}, {"instance_create_layer", 4}, {"instance_copy", 1},
    {"instance_change", 2}, {"instance_destroy", -1}, {"position_empty", 2}, {"position_meeting", 3},
    {"position_destroy", 2}, {"position_change", 4}, {"instance_id_get", 1}, {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
    {"instance_activate_object", 1}, {"instance_activate_region", 5}, {"room_goto", 1}, {"room_goto_previous", 0},
    {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1}, {"room_restart", 0}, {"game_end", -1},
    {"game_restart", 0}, {"game_load", 1}, {"game_save", 1}, {"game_save_buffer", 1}, {"game_load_buffer", 1},
    {"transition_define", 2}, {"transition_exists", 1}, {"sleep", 1}, {"scheduler_resolution_set", 1},
    {"scheduler_resolution_get", 0}, {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8}, {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
};
// The division gives the number of rows, so a lost or doubled row stops the build. Two swapped
// rows or a misspelt name still pass, because only the count is compared.
static_assert(sizeof kGameFamily / sizeof kGameFamily[0] == 99, "the game family has 99 members");

// The instance members of this subsystem's own files.
const world::BuiltinRow kInstanceRows[] = {
    {"instance_find", Finstance_find, 2},
    {"instance_exists", Finstance_exists, 1},
    {"instance_number", Finstance_number, 1},
    {"instance_id_get", Finstance_id_get, 1},
    {"instance_deactivate_all", Finstance_deactivate_all, 1},
    {"instance_deactivate_object", Finstance_deactivate_object, 1},
    {"instance_deactivate_region", Finstance_deactivate_region, 6},
    {"instance_activate_all", Finstance_activate_all, 0},
    {"instance_activate_object", Finstance_activate_object, 1},
    {"instance_activate_region", Finstance_activate_region, 5},
    {"room_previous", Froom_previous, 1},
    {"room_next", Froom_next, 1},
    {"transition_define", Ftransition_define, 2},
    {"transition_exists", Ftransition_exists, 1},
    {"sleep", Fsleep, 1},
    {"scheduler_resolution_set", Fscheduler_resolution_set, 1},
    {"scheduler_resolution_get", Fscheduler_resolution_get, 0},
    {"instance_create_depth", Finstance_create_depth, 4},
    {"instance_create_layer", Finstance_create_layer, 4},
    {"instance_copy", Finstance_copy, 1},
    {"instance_change", Finstance_change, 2},
    {"instance_destroy", Finstance_destroy, -1},
    {"position_destroy", Fposition_destroy, 2},
    {"position_change", Fposition_change, 4},
    {"room_goto", Froom_goto, 1},
    {"room_goto_previous", Froom_goto_previous, 0},
    {"room_goto_next", Froom_goto_next, 0},
    {"room_restart", Froom_restart, 0},
    {"game_end", Fgame_end, -1},
    {"game_restart", Fgame_restart, 0},
};

// Compares the names exactly, including upper and lower case, from the first row on; if a name
// stood twice in one table, the earlier row would win.
BuiltinRoutine find_routine(const char* name, const world::BuiltinRow* rows, int32_t count)
{
    // With a count of 0 the loop body does not run and rows is never read.
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, name) == 0) return rows[i].routine;
    // Null tells the caller that this table lacks the member; it is not an error.
    return nullptr;
}

}  // namespace

// The family table drives the loop and the routine tables are only searched, so their own order
// has no effect: instance_create_depth is the 18th row of kInstanceRows, yet it registers right
// after instance_place_list. A routine whose name has no family row is not registered here at all.
void Game_RegisterBuiltins()
{
    // Filled in by the call below through its pointer; it bounds the search of the collision rows.
    int32_t collisionCount = 0;
    const world::BuiltinRow* collisionRows = world::collision_builtin_rows(&collisionCount);
    const int32_t instanceCount = int32_t(sizeof kInstanceRows / sizeof kInstanceRows[0]);
    for (const FamilyRow& row : kGameFamily) {
        // The instance rows are asked first and the collision rows only after a miss, so a name
        // present in both gets the instance routine.
        BuiltinRoutine routine = find_routine(row.name, kInstanceRows, instanceCount);
        if (routine == nullptr) routine = find_routine(row.name, collisionRows, collisionCount);
        // The argument count comes from the family row; the one in the BuiltinRow is not read
        // here. A change of signature therefore has to be made in kGameFamily to take effect, for
        // example -1 for instance_destroy, which takes zero, one or two arguments.
        if (routine != nullptr) Builtin_Register(row.name, routine, row.argCount, true);
    }
}
