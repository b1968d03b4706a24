// The asset tags of the "TAGS" chunk and the live tag tables that the asset tag builtins query
// and edit.
//
// Tag set: every tag text in use is interned once (a Robin Hood map keyed by text), so tags are
// compared by pointer everywhere else. Asset tag map: the asset key (type << 24 | index & 0xFFFFFF)
// to the asset's tag list. Both maps start with 128 buckets.
// Asset types: 0 object, 1 sprite, 2 sound, 3 room, 4 background, 5 path, 6 script, 7 font,
// 8 timeline, 9 background, 10 shader, 11 sequence, 12 animation curve.
//
// Chunk body (uint32 words; texts are file offsets): 0 version (1), 4 tag count T, 8 T tag text
// offsets, 8 + 4T asset record count E, 12 + 4T E record offsets. A record: asset key, tag count
// C, C tag text offsets.
//
// Tag lists passed to the functions below are rewritten in place by TagManager_NormaliseTags
// (the caller's array must be writable and hold `count` entries).
//
// Ownership: tag texts point into the loaded data file or are copies owned by the manager; tag
// lists and their arrays are the manager's. Result arrays of TagManager_GetAssetNames and
// TagManager_GetAssetIds are the caller's (QX_FREE); the names in them are borrowed.
// Thread: main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct TagList {
    int32_t count = 0;
    int32_t capacity = 0;
    const char** tags = nullptr;  // interned texts
};

// Creates both maps (replacing earlier tables) and reads a "TAGS" chunk. A version other than 1
// writes "unknown TAGS_VERSION:%d expected:%d\n" on the output console and fails; so does a chunk
// whose tables or texts lie outside the file (the body lies in the loaded file,
// runtime::loaded_game_file()), which is also reported as a bad chunk (runtime::report_bad_chunk,
// failing the load).
bool Tag_Load(uint8_t* body, uint32_t size, uint8_t* fileBase);

// Replaces each tag by its interned text; an unknown tag is interned as a copy when `add` is set
// and it is not empty, and otherwise dropped (the list closes up). Returns the count kept.
int32_t TagManager_NormaliseTags(const char** tags, int32_t count, bool add);
// Appends the tags that the asset does not have yet (creating its list when needed). False for a
// negative index; true when the list grew.
bool TagManager_AddTags(int32_t index, int32_t type, const char** tags, int32_t count);
// Removes each given tag by moving the list's last tag into its place (the order changes). False
// for a negative index or an asset without a list; true when any tag was removed.
bool TagManager_RemoveTags(int32_t index, int32_t type, const char** tags, int32_t count);
// Empties the asset's list. False for a negative index or an asset without a list.
bool TagManager_ClearTags(int32_t index, int32_t type);
// The asset's tag list, or null.
const TagList* TagManager_GetAssetTags(int32_t index, int32_t type);
// False when the asset has no list. Unknown query tags are dropped; when none is left the result
// is `all`. With `all`: every query tag is in the asset's list; without: any is.
bool TagManager_HasTags(int32_t index, int32_t type, const char** tags, int32_t count, bool all);
// The names of every asset that has any of the tags, once each, in the asset map's bucket order;
// assets without a name are left out. Null with *n = 0 when no query tag is known.
const char** TagManager_GetAssetNames(const char** tags, int32_t count, int32_t* n);
// The indices of every asset of `type` (any type for -1) that has any of the tags, once each, in
// bucket order. Null with *n = 0 when no query tag is known.
int32_t* TagManager_GetAssetIds(const char** tags, int32_t type, int32_t count, int32_t* n);

namespace host {

// The name of an asset (type, index), or null; installed by the asset tables. Until one is
// installed every name is null, so TagManager_GetAssetNames finds no names.
using AssetNameLookup = const char* (*)(int32_t type, int32_t index);
void set_asset_name_lookup(AssetNameLookup lookup);

// Frees both tables with every list and interned copy (restart of the runner).
void tag_manager_reset();

}  // namespace host
