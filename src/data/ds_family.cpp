// The "DS.." family's table in registration order, and the release-mode switch.
#include "data/ds_builtins.h"

#include "data/ds_core.h"
#include "data/secure_map.h"

namespace data {

std::vector<runtime::BuiltinRow> ds_family_rows()
{
    std::vector<runtime::BuiltinRow> rows;
    // Kind 0 is no DsKind: it selects the rows that belong to no single structure, which come
    // first in the numbering.
    append_small_rows(rows, 0);
    append_list_map_rows(rows, false);
    append_list_map_rows(rows, true);
    append_secure_map_rows(rows);
    append_small_rows(rows, DS_KIND_QUEUE);
    append_small_rows(rows, DS_KIND_STACK);
    append_small_rows(rows, DS_KIND_PRIORITY);
    append_grid_rows(rows);
    return rows;
}

}  // namespace data

void DS_RegisterBuiltins()
{
    const std::vector<runtime::BuiltinRow> rows = data::ds_family_rows();
    runtime::register_builtin_rows(rows.data(), int32_t(rows.size()));
}

// The argument runs against the name: true means checks on, so release mode off. The flag and both
// routines must switch together, or the statistics and the cell access would disagree about the
// mode.
void DS_SetReleaseMode(bool checksOn)
{
    DsChecking = checksOn;
    Builtin_SetRoutine("ds_grid_get", data::ds_grid_routine(true, checksOn));
    Builtin_SetRoutine("ds_grid_set", data::ds_grid_routine(false, checksOn));
}
