// The particle and effect builtins through the probe: results, the indices they hand out, what
// invalid indices and wrong argument kinds do, and the effects' own systems.
#include <gtest/gtest.h>

#include "probe_run.h"

namespace {

TEST(ProbeParticles, SystemsTypesParticlesAndEmitters)
{
    expect_answers({
        {"ps = part_system_create()", "-> 0"},
        {"part_system_exists(ps)", "-> 1"},
        {"t = part_type_create()", "-> 0"},
        {"part_type_life(t, 1, 1)", "-> undefined"},
        {"part_particles_create(ps, 1, 2, t, 3)", "-> undefined"},
        {"part_particles_create_colour(ps, 1, 2, t, 255, 2)", "-> undefined"},
        {"part_particles_count(ps)", "-> 5"},
        {"part_system_automatic_update(ps, false)", "-> undefined"},
        {"part_system_update(ps)", "-> undefined"},
        {"part_particles_count(ps)", "-> 0"},
        // Emitters: a stream goes on after part_particles_clear, part_system_clear removes it.
        {"em = part_emitter_create(ps)", "-> 0"},
        {"part_emitter_exists(ps, em)", "-> 1"},
        {"part_emitter_region(ps, em, 0, 10, 0, 10, 1, 0)", "-> undefined"},
        {"part_type_life(t, 50, 50)", "-> undefined"},
        {"part_emitter_stream(ps, em, t, 2)", "-> undefined"},
        {"part_system_update(ps)", "-> undefined"},
        {"part_particles_count(ps)", "-> 2"},
        {"part_particles_clear(ps)", "-> undefined"},
        {"part_system_update(ps)", "-> undefined"},
        {"part_particles_count(ps)", "-> 2"},
        {"part_emitter_burst(ps, em, t, 7)", "-> undefined"},
        {"part_particles_count(ps)", "-> 9"},
        {"part_system_clear(ps)", "-> undefined"},
        {"part_system_update(ps)", "-> undefined"},
        {"part_particles_count(ps)", "-> 0"},
        {"part_emitter_exists(ps, em)", "-> 0"},
        {"em = part_emitter_create(ps)", "-> 0"},
        {"part_emitter_destroy(ps, em)", "-> undefined"},
        {"part_emitter_create(ps)", "-> 0"},
        {"part_emitter_create(ps)", "-> 1"},
        {"part_emitter_destroy_all(ps)", "-> undefined"},
        {"part_emitter_exists(ps, 1)", "-> 0"},
        // Destroyed systems and types: queries answer 0, other calls are ignored.
        {"part_system_destroy(ps)", "-> undefined"},
        {"part_particles_count(ps)", "-> 0"},
        {"part_system_exists(ps)", "-> 0"},
        {"part_emitter_create(ps)", "-> -1"},
        {"part_type_destroy(t)", "-> undefined"},
        {"part_type_exists(t)", "-> 0"},
        {"part_type_size(t, 1, 2, 0, 0)", "-> undefined"},
        {"part_system_create()", "-> 0"},
        {"part_type_create()", "-> 0"},
        // Arguments of the wrong kind raise the accessors' errors.
        {"part_type_life(\"x\", 1, 2)",
         "part_type_life argument 1 incorrect type (string) expecting a Number (QXGI32)"},
        {"part_type_blend(0, \"x\")", "part_type_blend argument 2 incorrect type (string) expecting a Boolean (QXGB)"},
    });
}

TEST(ProbeParticles, EffectsAndTheLayerBuiltinsOfAGameWithoutLayers)
{
    expect_answers({
        // Kind 12 makes nothing, but makes the two systems (below 0, above 1) and the types.
        {"effect_create_above(12, 0, 0, 1, 0)", "-> undefined"},
        {"part_system_exists(0)", "-> 1"},
        {"part_system_exists(1)", "-> 1"},
        {"part_particles_count(1)", "-> 0"},
        {"part_type_exists(34)", "-> 1"},
        {"part_type_exists(35)", "-> 0"},
        {"part_type_create()", "-> 35"},
        {"effect_create_above(3, 0, 0, 2, 255)", "-> undefined"},
        {"part_particles_count(1)", "-> 250"},
        {"effect_create_below(0, 5, 5, 0, 255)", "-> undefined"},
        {"part_particles_count(0)", "-> 21"},
        {"effect_clear()", "-> undefined"},
        {"part_particles_count(0)", "-> 0"},
        {"part_particles_count(1)", "-> 0"},
        {"part_system_exists(1)", "-> 1"},
        {"part_system_create()", "-> 2"},
        // Rain needs a room: without one it makes nothing.
        {"effect_create_below(10, 0, 0, 2, 0)", "-> undefined"},
        {"part_particles_count(0)", "-> 0"},
        {"part_system_create_layer(\"Instances\", true)",
         "probe: unknown builtin part_system_create_layer at column 1"},
        {"part_system_get_layer(0)", "probe: unknown builtin part_system_get_layer at column 1"},
        {"part_system_layer(0, 1)", "probe: unknown builtin part_system_layer at column 1"},
    });
}

}  // namespace
