// The asset lookup and asset tag builtins (asset_get_index, asset_get_type, asset_get_tags,
// asset_add_tags, asset_remove_tags, asset_clear_tags, asset_has_tags, asset_has_any_tag,
// tag_get_assets, tag_get_asset_ids) and the "Resource.." family's registration (206 rows in
// their order; the rows of other resource builtins have no routine until their subsystems exist).
//
// Thread: main thread only. Failure: wrong argument counts and a missing asset type raise the
// exact texts of the tag builtins (VM_ThrowError); a tag argument of the wrong kind prints a line
// on the debug console and gives false or an empty array.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/rvalue.h"

class CInstance;

namespace host {

// The argument at `position` as a tag list: a string gives itself, an array the texts of its
// string elements (others skipped). An array value without an array prints "%s: array parameter
// %d invalid\n", any other kind "%s: parameter %d should be string or array of strings\n" (the
// builtin's name and the 1-based argument number), and gives false. The texts are the arguments'.
bool Tags_ReadNames(const RValue* args, int32_t position, const char* builtin, std::vector<const char*>* out);

#define QX_ASSET_BUILTIN(name) void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_ASSET_BUILTIN(asset_get_index);
QX_ASSET_BUILTIN(asset_get_type);
QX_ASSET_BUILTIN(asset_get_tags);
QX_ASSET_BUILTIN(asset_add_tags);
QX_ASSET_BUILTIN(asset_remove_tags);
QX_ASSET_BUILTIN(asset_has_tags);
QX_ASSET_BUILTIN(asset_has_any_tag);
QX_ASSET_BUILTIN(asset_clear_tags);
QX_ASSET_BUILTIN(tag_get_assets);
QX_ASSET_BUILTIN(tag_get_asset_ids);
#undef QX_ASSET_BUILTIN

void register_resource_family();
// Asset_GetName in the tag manager's argument order (type, index): its asset name lookup.
const char* asset_name_for_tags(int32_t type, int32_t index);

}  // namespace host
