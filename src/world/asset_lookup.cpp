// Asset lookup across the asset tables.
#include "world/asset_lookup.h"

#include "data/game_header.h"
#include "runtime/builtin_table.h"
#include "runtime/script.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room_table.h"

namespace {

// One slot for each code 0 .. 12. The slots of objects, rooms, paths and scripts are never
// consulted, because the switches below call those tables directly, and slot 9 stays empty because
// table_of sends it to 4.
constexpr int32_t kTypeCount = 13;
AssetTableLookup g_lookups[kTypeCount];

// 9 reads the background table of 4.
int32_t table_of(int32_t type) { return type == kAssetTileset ? kAssetBackground : type; }

int32_t find_installed(int32_t type, const char* name)
{
    const AssetTableLookup& lookup = g_lookups[table_of(type)];
    return lookup.find != nullptr ? lookup.find(name) : -1;
}

// Decides only which type code is reported for a background; both codes read the same slot.
int32_t background_type() { return data::game_header().generation > 1 ? kAssetTileset : kAssetBackground; }

}  // namespace

// A type outside the table is ignored. Installing for 9 replaces what was installed for 4, and the
// other way round.
void Asset_SetTableLookup(int32_t type, AssetTableLookup lookup)
{
    if (type < 0 || type >= kTypeCount) return;
    g_lookups[table_of(type)] = lookup;
}

void Asset_ResetTableLookups()
{
    for (AssetTableLookup& lookup : g_lookups) lookup = AssetTableLookup{};
}

AssetRef Asset_FindByName(const char* name)
{
    if (name == nullptr) return {};
    // The search order of the tables; the first hit wins.
    const int32_t order[] = {kAssetObject, kAssetSprite, kAssetSound, background_type(), kAssetPath, kAssetFont,
                             kAssetTimeline, kAssetScript, kAssetRoom, kAssetShader, kAssetSequence, kAssetAnimCurve};
    for (int32_t type : order) {
        int32_t index = -1;
        switch (type) {
        case kAssetObject: index = Object_FindByName(name); break;
        case kAssetPath: index = Path_FindByName(name); break;
        case kAssetScript: index = Script_FindIdByName(name); break;
        case kAssetRoom: index = Room_FindByName(name); break;
        default: index = find_installed(type, name); break;
        }
        // Any negative index counts as a miss, so the search goes on with the next table.
        if (index >= 0) return {index, type};
    }
    return {};
}

const char* Asset_GetName(int32_t index, int32_t type)
{
    switch (type) {
    case kAssetObject: return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case kAssetRoom: return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case kAssetPath: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case kAssetScript: {
        // Accepts both forms of a script index: with the base at 100000, 100003 and 3 both give
        // position 3.
        const int32_t position = index >= runtime::kScriptIdBase ? index - runtime::kScriptIdBase : index;
        return Script_Exists(position) ? Script_GetName(position) : nullptr;
    }
    default:
        // The range test has to come before the array access, since the type is whatever the
        // caller passed, kAssetNone included.
        if (type < 0 || type >= kTypeCount) return nullptr;
        const AssetTableLookup& lookup = g_lookups[table_of(type)];
        return lookup.name != nullptr ? lookup.name(index) : nullptr;
    }
}
