// The pixel tests of two placed sprites: true when some pixel is solid in both. The instance
// collision code calls them once the instances' boxes overlap (world/collision.h).
//
// Each side is a sprite, a frame, the instance's box (float left, top, right, bottom) and its
// placement. PreciseCollision visits pixel centres of the boxes' overlap in single precision;
// PreciseCollision_Compat (the collision-compatibility option) visits whole pixels and tests the
// whole frame rather than the box. Angles are degrees; an angle within the comparison epsilon
// (MathEpsilon) of 0 is no rotation.
//
// Thread: main thread only. Masks are expanded on first use (CSprite::EnsureMasks).
#pragma once

#include <cstdint>

#include "sprites/sprite.h"

struct SpritePlacement {
    int32_t frame = 0;
    SpriteRect box;
    float x = 0, y = 0;
    float xscale = 1, yscale = 1, angle = 0;
};

bool PreciseCollision(CSprite* a, const SpritePlacement& pa, CSprite* b, const SpritePlacement& pb);
bool PreciseCollision_Compat(CSprite* a, const SpritePlacement& pa, CSprite* b, const SpritePlacement& pb);
