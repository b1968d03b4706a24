// The layer builtins: layers (target room, forced depth, finding, creating, destroying,
// properties, scripts, instances on a layer), layer elements (backgrounds, sprites, tiles, moving
// elements between layers) and tilemaps with their tile data words.
//
// Layers_RegisterBuiltins registers them in their fixed order; it is the last registrar of the
// builtin families (InitVNLFunctions). Rows whose routine lives in a subsystem not built yet (the
// tileset queries, the sequence elements) are skipped, so later rows move up until they land.
// Behaviour shared by all of them: world/layer_builtin_args.h.
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

void Layers_RegisterBuiltins();

namespace world {
// The rows of each group in order (layer_builtins.cpp, layer_element_builtins.cpp,
// tilemap_builtins.cpp).
extern const runtime::BuiltinRow kLayerRows[];
extern const int32_t kLayerRowCount;
extern const runtime::BuiltinRow kLayerElementRows[];
extern const int32_t kLayerElementRowCount;
extern const runtime::BuiltinRow kTilemapRows[];
extern const int32_t kTilemapRowCount;
}  // namespace world
