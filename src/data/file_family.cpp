// The "File.." family's table in registration order.
#include "data/file_family.h"

namespace data {

std::vector<runtime::BuiltinRow> file_family_rows()
{
    std::vector<runtime::BuiltinRow> rows;
    append_file_rows(rows);
    append_json_rows(rows);
    append_ini_rows(rows);
    append_file_system_rows(rows);
    return rows;
}

void register_file_family(const std::vector<runtime::BuiltinRow>& rows)
{
    // Handles given out before a repeated registration stop being valid here. The rows come from
    // the caller, so what it filled in after file_family_rows is registered.
    clear_file_tables();
    runtime::register_builtin_rows(rows.data(), int32_t(rows.size()));
}

}  // namespace data
