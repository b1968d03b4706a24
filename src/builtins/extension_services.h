// The service routines handed to extension packages: path grants of the save-area sandbox, buffer
// access and directory checks.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

class IBuffer;
struct RValue;

// The service routines handed to extension packages. Entries whose owners are not part of the
// runner yet (sprite creation) are null.
struct ExtensionServices {
    // Path grants of the save-area sandbox: a prefix entry unless one of the list already covers
    // the path; an exact entry unless an entry of the list already matches it.
    void (*grant_read_prefix)(const char* path);
    void (*grant_read_exact)(const char* path);
    void (*grant_write_prefix)(const char* path);
    void (*grant_write_exact)(const char* path);
    IBuffer* (*buffer_by_index)(int32_t index);
    // The buffer's aligned data and its current read/write position.
    uint8_t* (*buffer_data)(IBuffer* buffer);
    int32_t (*buffer_position)(IBuffer* buffer);
    void* create_sprite;
    bool (*directory_exists)(const char* path);
    // Under the data-structure lock: a bool value under a text key of the ds_map of an index;
    // false for a null key, a missing map or a key that exists.
    bool (*map_add_bool)(int32_t index, const char* key, bool value);
    // Under the data-structure lock: a copy of the value under a text key of the ds_map of an
    // index; nothing for a null key, a missing map or a key that exists.
    void (*map_add_value)(int32_t index, const char* key, const RValue* value);
};

// The table (static; valid for the process).
const ExtensionServices& Extension_GetServices();
