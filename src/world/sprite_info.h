// sprite_get_info: a new struct describing a sprite (size, origin, flags, kind, bounding box,
// name, frames and masks), then its frames' page entries for a bitmap sprite, or its atlas pages,
// animations, skins, bones and slots for a skeleton sprite, then "nineslice".
//
// Thread: main thread only.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

// A sprite that does not exist leaves the result undefined and raises nothing.
void Fsprite_get_info(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
