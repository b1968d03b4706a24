// The secure map files (ds_map_secure_*): rows of the "DS.." family and the key's secret.
//
// Thread: main thread.
#pragma once

#include <string>
#include <vector>

#include "runtime/builtin_table.h"

namespace data {

// Where the installation's secret lives: a file directly in the user's configuration folder,
// outside every save area (those are folders below it). Empty when there is no such folder.
std::string secure_map_secret_path();
// Lets the runtime's key check (DsMap_CheckSecureKey) build this installation's key.
void install_secure_key_builder();
// The four ds_map_secure_* rows, in their order.
void append_secure_map_rows(std::vector<runtime::BuiltinRow>& rows);

}  // namespace data
