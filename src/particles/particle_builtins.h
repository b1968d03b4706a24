// The "Particle.." builtin family: the part_* and effect_* builtins, registered in the family's
// order. The three layer builtins (part_system_create_layer, part_system_get_layer,
// part_system_layer) are registered only when the game's rooms have layers.
//
// Thread: registration and every builtin on the main thread.
// Failure: arguments of the wrong kind raise the argument accessors' runtime errors; invalid
// system, type and emitter indices are ignored.
#pragma once

#include <cstdint>

// Registers the family (the "Particle.." step of start-up).
void Particle_RegisterBuiltins();

namespace particles {

// The family's rows in order, layer builtins included (for tests of the order).
int32_t particle_family_size();
const char* particle_family_name(int32_t index);
int32_t particle_family_arg_count(int32_t index);

}  // namespace particles
