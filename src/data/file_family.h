// The "File.." family of builtins: the text and binary files, JSON, the INI files and the file
// system, file-name and search builtins, in that order. Three of its rows (parameter_count,
// parameter_string and zip_unzip) are the host's, which fills them before registering.
//
// Thread: main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/builtin_table.h"

namespace data {

void append_file_rows(std::vector<runtime::BuiltinRow>& rows);
void append_json_rows(std::vector<runtime::BuiltinRow>& rows);
void append_ini_rows(std::vector<runtime::BuiltinRow>& rows);
void append_file_system_rows(std::vector<runtime::BuiltinRow>& rows);
// The family's rows in registration order.
std::vector<runtime::BuiltinRow> file_family_rows();
// Clears the file handle tables (the registration does it) and registers the rows.
void register_file_family(const std::vector<runtime::BuiltinRow>& rows);

// Drops every open text and binary file unsaved and frees the handles.
void clear_file_tables();
// The open INI document is dropped unwritten.
void close_ini_document();
// The search list is emptied.
void reset_file_search();

}  // namespace data
