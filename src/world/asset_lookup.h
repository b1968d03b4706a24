// Asset lookup across every asset table: the asset a name denotes (index and AssetType), and the
// name of an asset given by index and type.
//
// AssetType codes: 0 object, 1 sprite, 2 sound, 3 room, 4 background (game data of header major
// version 1), 5 path, 6 script (index 100000 + script position), 7 font, 8 timeline, 9 tileset
// (the background table, major version 2 and up), 10 shader, 11 sequence, 12 animation curve,
// -1 none.
//
// The world's own tables (objects, rooms, paths) and the scripts are looked up directly. The
// other tables belong to subsystems above or beside the world; each installs its lookup with
// Asset_SetTableLookup when it starts (the sprite table installs type 1). Until one is installed
// its table holds no names.
//
// Thread: main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kAssetObject = 0, kAssetSprite = 1, kAssetSound = 2, kAssetRoom = 3, kAssetBackground = 4,
                  kAssetPath = 5, kAssetScript = 6, kAssetFont = 7, kAssetTimeline = 8, kAssetTileset = 9,
                  kAssetShader = 10, kAssetSequence = 11, kAssetAnimCurve = 12, kAssetNone = -1;

// One installed table: the index of a name (-1 when none; for duplicated names the table's own
// rule decides) and the name of an index (null when the table holds no asset there).
struct AssetTableLookup {
    int32_t (*find)(const char* name) = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};
// Installs (or, with an empty lookup, removes) the lookup of a type other than object, room, path
// and script; 9 shares the background table of 4.
void Asset_SetTableLookup(int32_t type, AssetTableLookup lookup);
// Removes every installed lookup (tests; a new runner start).
void Asset_ResetTableLookups();

struct AssetRef {
    int32_t index = -1;
    int32_t type = kAssetNone;
};
// The first asset whose name equals `name` exactly, searching objects, sprites, sounds,
// backgrounds (4, or 9 for game data of major version 2 and up), paths, fonts, timelines, scripts,
// rooms, shaders, sequences and animation curves in that order; {-1, -1} when none.
AssetRef Asset_FindByName(const char* name);
// The name of the asset of `type` at `index` (a script by its id 100000 + position, or by its
// position), or null; 4 and 9 both read the background table.
const char* Asset_GetName(int32_t index, int32_t type);
