/*
 * Builds one constant table of plain function pointers through which extension packages reach the
 * path lists, buffers, directories and ds_maps. Path grants run through two shared helpers that
 * skip an empty path, test its full form against the chosen list and add an entry when nothing
 * matches.
 */
#include "builtins/extension_services.h"

#include <string>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/file_services.h"
#include "data/path_grants.h"
#include "data/save_area.h"
#include "runtime/ref_string.h"

namespace {

std::string full(const char* path) { return data::full_path(path, File_GetCurrentDirectory()); }

void grant_prefix(PathList& list, const char* path)
{
    if (path == nullptr || path[0] == '\0') return;
    if (!PathList_MatchesPrefix(list, full(path).c_str())) PathList_Add(list, path, true);
}

void grant_exact(PathList& list, const char* path)
{
    if (path == nullptr || path[0] == '\0') return;
    if (!PathList_Matches(list, full(path).c_str())) PathList_Add(list, path, false);
}

void grant_read_prefix(const char* path) { grant_prefix(PathList_Read(), path); }
void grant_read_exact(const char* path) { grant_exact(PathList_Read(), path); }
void grant_write_prefix(const char* path) { grant_prefix(PathList_Write(), path); }
void grant_write_exact(const char* path) { grant_exact(PathList_Write(), path); }

uint8_t* buffer_data(IBuffer* buffer) { return buffer != nullptr ? buffer->data : nullptr; }
// A null buffer reads as position 0, the same as a buffer at its start.
int32_t buffer_position(IBuffer* buffer) { return buffer != nullptr ? buffer->cursor : 0; }

void map_add_value(int32_t index, const char* key, const RValue* value)
{
    if (key == nullptr || value == nullptr) return;
    // Taken before the lookup, so the map pointer is found and used under one hold of the lock.
    DsLock guard;
    DsMap* map = DsMap_FromIndex(index);
    if (map == nullptr) return;
    RValue k = RValue_MakeUndefined();
    RValue_InitString(&k, key);
    map->Add(&k, value);
    RValue_Release(&k);
}

// Filled by position: the order must follow the struct's fields, since swapping two grants of the
// same type would still compile.
const ExtensionServices kServices = {
    grant_read_prefix,
    grant_read_exact,
    grant_write_prefix,
    grant_write_exact,
    BufferManager_GetBuffer,
    buffer_data,
    buffer_position,
    nullptr,  // sprite creation
    Directory_Exists,
    DsMap_AddBool,
    map_add_value,
};

}  // namespace

const ExtensionServices& Extension_GetServices() { return kServices; }
