// The "DS.." builtin family: every ds_* builtin, registered in the family's order (ds_set_precision
// and ds_exists, lists, maps, the secure map files, queues, stacks, priority queues, grids), and
// the release-mode switch of ds_grid_get and ds_grid_set.
//
// Thread: registration and the builtins run on the main thread (the map builtins and the list
// create and clear take "DsMutex").
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/builtin_table.h"

// Registers the family (the "DS.." step of start-up).
void DS_RegisterBuiltins();
// Release mode: with the checks off (release mode on) ds_grid_get and ds_grid_set skip the error
// and the bounds message (a bad id or cell still does nothing rather than touch memory outside
// the grid), and the grid statistics stop warning about mixed kinds. Checks are on at start.
void DS_SetReleaseMode(bool checksOn);

namespace data {

// The family's rows in registration order (rows of members not built yet have no routine).
std::vector<runtime::BuiltinRow> ds_family_rows();

// The parts of the table, for ds_family.cpp.
void append_list_map_rows(std::vector<runtime::BuiltinRow>& rows, bool maps);
void append_small_rows(std::vector<runtime::BuiltinRow>& rows, int32_t kind);
void append_grid_rows(std::vector<runtime::BuiltinRow>& rows);
BuiltinRoutine ds_grid_routine(bool get, bool checked);

}  // namespace data
