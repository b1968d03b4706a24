// The built-in effects of effect_create_below and effect_create_above: twelve ready-made kinds in
// three sizes, drawn in two runner-owned particle systems (below: behind the instances, above: in
// front) from 35 runner-owned particle types. The settings are tuned for 30 steps a second and
// scaled by a speed factor at other game speeds.
//
// Ownership: the two systems and the types live in the particle tables; the systems persist
// across rooms, the types are made again after the type table is reset.
// Thread: main thread only.
#pragma once

#include <cstdint>

// The kinds: 0 explosion, 1 ring, 2 ellipse, 3 firework, 4 smoke, 5 rising smoke, 6 star,
// 7 spark, 8 flare, 9 cloud, 10 rain, 11 snow. Sizes: 0 small, 2 large, any other medium.
constexpr int32_t kEffectKindCount = 12;

// Makes the two systems and the types when missing, then the effect in the below or the above
// system; a kind outside 0 .. 11 creates nothing.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// Removes every particle of both systems (they stay); run at every room start.
void Effect_Clear();
// The factor speeds and lives are scaled by: 1 at 30 steps a second or less.
float Effect_SpeedFactor();

namespace particles {

// The two systems' indices (-1 before the first effect).
int32_t effect_system_below();
int32_t effect_system_above();
// Forgets both systems (the system table was emptied).
void reset_effects();

}  // namespace particles
