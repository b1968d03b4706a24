/*
 * Exposes the particle system to scripts as a table of named builtins. Each routine converts its
 * script arguments by position and forwards them to the type, system, emitter, particle or effect
 * functions, which hold the actual state. Particle_RegisterBuiltins hands the table to the
 * runtime, first blanking the layer routines when layers are not in use. The particle_family
 * functions read the same table by index, so the row order is visible to their callers.
 */
#include "particles/particle_builtins.h"

#include <vector>

#include "particles/particle_effects.h"
#include "particles/particle_layers.h"
#include "particles/particle_services.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "runtime/builtin_table.h"
#include "runtime/conversions.h"

namespace {

// Gives each routine the runtime's builtin signature. The two instances are unnamed because no
// routine here depends on who calls it; r is the result, argc the number of arguments and a the
// arguments themselves.
#define QX_PART(name) void name(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)

// These helpers convert argument k without looking at argc, so the argument counts in the table
// must cover each slot that a routine reads.
int32_t I(const RValue* a, int k) { return Arg_AsInt32(a, k); }
float F(const RValue* a, int k) { return Arg_AsFloat(a, k); }
bool B(const RValue* a, int k) { return Arg_AsBool(a, k); }
// Goes through a signed conversion, and the cast keeps the bit pattern: -1 becomes 0xFFFFFFFF.
uint32_t C(const RValue* a, int k) { return uint32_t(Arg_AsInt32(a, k)); }
void set_real(RValue& r, double v) { r = RValue_MakeReal(v); }
// Scripts get truth values as the reals 1.0 and 0.0, not as a separate boolean kind.
void set_bool(RValue& r, bool v) { r = RValue_MakeReal(v ? 1.0 : 0.0); }

// ---- types ----
QX_PART(Fpart_type_create) { set_real(r, ParticleType_Create()); }
// Like the other routines that only act, this one leaves r untouched, so the script sees whatever
// result the caller had set beforehand.
QX_PART(Fpart_type_destroy) { ParticleType_Destroy(I(a, 0)); }
QX_PART(Fpart_type_exists) { set_bool(r, ParticleType_Exists(I(a, 0))); }
QX_PART(Fpart_type_clear) { ParticleType_Clear(I(a, 0)); }
QX_PART(Fpart_type_shape) { ParticleType_SetShape(I(a, 0), I(a, 1)); }
QX_PART(Fpart_type_sprite) { ParticleType_SetSprite(I(a, 0), I(a, 1), B(a, 2), B(a, 3), B(a, 4)); }
QX_PART(Fpart_type_size) { ParticleType_SetSize(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
QX_PART(Fpart_type_scale) { ParticleType_SetScale(I(a, 0), F(a, 1), F(a, 2)); }
QX_PART(Fpart_type_life) { ParticleType_SetLife(I(a, 0), I(a, 1), I(a, 2)); }
QX_PART(Fpart_type_step) { ParticleType_SetStep(I(a, 0), I(a, 1), I(a, 2)); }
QX_PART(Fpart_type_death) { ParticleType_SetDeath(I(a, 0), I(a, 1), I(a, 2)); }
QX_PART(Fpart_type_speed) { ParticleType_SetSpeed(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
QX_PART(Fpart_type_direction) { ParticleType_SetDirection(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
QX_PART(Fpart_type_orientation)
{
    // The sixth argument is a flag, unlike in the speed and direction builtins, which stop after
    // four floats.
    ParticleType_SetOrientation(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), B(a, 5));
}
QX_PART(Fpart_type_gravity) { ParticleType_SetGravity(I(a, 0), F(a, 1), F(a, 2)); }
QX_PART(Fpart_type_colour_mix) { ParticleType_SetColourMix(I(a, 0), C(a, 1), C(a, 2)); }
QX_PART(Fpart_type_colour_rgb)
{
    // Six values follow the type id, so this reads slots 0 to 6 and its rows must say 7.
    ParticleType_SetColourRgb(I(a, 0), C(a, 1), C(a, 2), C(a, 3), C(a, 4), C(a, 5), C(a, 6));
}
QX_PART(Fpart_type_colour_hsv)
{
    ParticleType_SetColourHsv(I(a, 0), C(a, 1), C(a, 2), C(a, 3), C(a, 4), C(a, 5), C(a, 6));
}
QX_PART(Fpart_type_colour1) { ParticleType_SetColour1(I(a, 0), C(a, 1)); }
QX_PART(Fpart_type_colour2) { ParticleType_SetColour2(I(a, 0), C(a, 1), C(a, 2)); }
QX_PART(Fpart_type_colour3) { ParticleType_SetColour3(I(a, 0), C(a, 1), C(a, 2), C(a, 3)); }
QX_PART(Fpart_type_alpha1) { ParticleType_SetAlpha1(I(a, 0), F(a, 1)); }
QX_PART(Fpart_type_alpha2) { ParticleType_SetAlpha2(I(a, 0), F(a, 1), F(a, 2)); }
QX_PART(Fpart_type_alpha3) { ParticleType_SetAlpha3(I(a, 0), F(a, 1), F(a, 2), F(a, 3)); }
QX_PART(Fpart_type_blend) { ParticleType_SetBlend(I(a, 0), B(a, 1)); }

// ---- systems ----
QX_PART(Fpart_system_create) { set_real(r, ParticleSystem_Create(-1, true)); }
QX_PART(Fpart_system_destroy) { ParticleSystem_Destroy(I(a, 0)); }
QX_PART(Fpart_system_exists) { set_bool(r, ParticleSystem_Exists(I(a, 0))); }
QX_PART(Fpart_system_clear) { ParticleSystem_Clear(I(a, 0), true); }
QX_PART(Fpart_system_draw_order) { ParticleSystem_SetDrawOrder(I(a, 0), B(a, 1)); }
QX_PART(Fpart_system_depth) { ParticleSystem_SetDepth(I(a, 0), F(a, 1)); }
QX_PART(Fpart_system_position) { ParticleSystem_SetPosition(I(a, 0), F(a, 1), F(a, 2)); }
QX_PART(Fpart_system_automatic_update) { ParticleSystem_SetAutomaticUpdate(I(a, 0), B(a, 1)); }
QX_PART(Fpart_system_automatic_draw) { ParticleSystem_SetAutomaticDraw(I(a, 0), B(a, 1)); }
QX_PART(Fpart_system_update) { ParticleSystem_Update(I(a, 0)); }
QX_PART(Fpart_system_drawit) { ParticleSystem_Draw(I(a, 0)); }

// The layer of a layer argument in the room that layer builtins act on: by name (letter case
// ignored) for a string, else by id; -1 when that room has no such layer.
int32_t target_layer(const RValue* a, int k)
{
    // The room is reached through function pointers that may not be installed. Without the one
    // needed, the layer counts as not found.
    const particles::RoomServices& services = particles::room_services();
    // The kind of the value decides the lookup, so a string such as "12" is taken as a layer name
    // and never as the id 12.
    if (RValue_Kind(a[k]) == KIND_STRING) {
        const char* name = Arg_AsString(a, k);
        return services.target_layer_by_name != nullptr ? services.target_layer_by_name(name) : -1;
    }
    const int32_t id = I(a, k);
    // The lookup fills these two in, but only its yes or no matters here.
    int32_t depth = 0;
    bool inCurrentRoom = false;
    return services.target_layer != nullptr && services.target_layer(id, &depth, &inCurrentRoom) ? id : -1;
}

QX_PART(Fpart_system_create_layer)
{
    const int32_t layer = target_layer(a, 0);
    // Stops before creation, because -1 is also what part_system_create passes as the layer: going
    // on would make a system without the requested layer instead of failing.
    if (layer == -1) {
        set_real(r, -1);
        return;
    }
    // Testing argc first keeps a[1] from being read when only the layer was given; the flag is
    // then false, whereas part_system_create passes true.
    set_real(r, ParticleSystem_Create(layer, argc >= 2 && B(a, 1)));
}
QX_PART(Fpart_system_get_layer) { set_real(r, ParticleSystem_GetLayer(I(a, 0))); }
QX_PART(Fpart_system_layer)
{
    const int32_t system = I(a, 0);
    const int32_t layer = target_layer(a, 1);
    // An unknown layer leaves the system where it was. The result is -1 either way, so a script
    // cannot tell from it whether the move took place.
    if (layer != -1) ParticleSystem_SetLayer(system, layer);
    set_real(r, -1);
}

// ---- particles ----
QX_PART(Fpart_particles_create) { Particle_Create(I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4)); }
QX_PART(Fpart_particles_create_colour)
{
    // The colour takes slot 4, so the last value sits in slot 5, one further than in
    // part_particles_create.
    Particle_CreateColoured(I(a, 0), F(a, 1), F(a, 2), I(a, 3), C(a, 4), I(a, 5));
}
QX_PART(Fpart_particles_clear) { ParticleSystem_ClearParticles(I(a, 0)); }
QX_PART(Fpart_particles_count) { set_real(r, ParticleSystem_ParticleCount(I(a, 0))); }

// ---- emitters ----
QX_PART(Fpart_emitter_create) { set_real(r, ParticleEmitter_Create(I(a, 0))); }
// Emitters are addressed by two values, the system in slot 0 and the emitter in slot 1; only
// creating one and destroying them all take the system alone.
QX_PART(Fpart_emitter_destroy) { ParticleEmitter_Destroy(I(a, 0), I(a, 1)); }
QX_PART(Fpart_emitter_destroy_all) { ParticleEmitter_DestroyAll(I(a, 0)); }
QX_PART(Fpart_emitter_exists) { set_bool(r, ParticleEmitter_Exists(I(a, 0), I(a, 1))); }
QX_PART(Fpart_emitter_clear) { ParticleEmitter_Clear(I(a, 0), I(a, 1)); }
QX_PART(Fpart_emitter_region)
{
    // Four floats for the region come before two integers, which makes this the longest argument
    // list in the family, slots 0 to 7.
    ParticleEmitter_SetRegion(I(a, 0), I(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7));
}
QX_PART(Fpart_emitter_burst) { ParticleEmitter_Burst(I(a, 0), I(a, 1), I(a, 2), I(a, 3)); }
QX_PART(Fpart_emitter_stream) { ParticleEmitter_Stream(I(a, 0), I(a, 1), I(a, 2), I(a, 3)); }

// ---- effects ----
QX_PART(Feffect_create_below) { Effect_Create(true, I(a, 0), F(a, 1), F(a, 2), I(a, 3), C(a, 4)); }
// Shares Effect_Create with effect_create_below; the leading flag is the only difference, true for
// below and false for above.
QX_PART(Feffect_create_above) { Effect_Create(false, I(a, 0), F(a, 1), F(a, 2), I(a, 3), C(a, 4)); }
QX_PART(Feffect_clear) { Effect_Clear(); }

#undef QX_PART

// Script name, routine and argument count. Each count is one more than the highest slot its
// routine reads: part_emitter_region reads up to slot 7 and says 8. The color and colour spellings
// are separate rows that share a routine, so a changed signature means changing both counts.
const runtime::BuiltinRow kParticleFamily[] = {
    {"part_type_create", Fpart_type_create, 0},
    {"part_type_destroy", Fpart_type_destroy, 1},
    {"part_type_exists", Fpart_type_exists, 1},
    {"part_type_clear", Fpart_type_clear, 1},
    {"part_type_shape", Fpart_type_shape, 2},
    {"part_type_sprite", Fpart_type_sprite, 5},
    {"part_type_size", Fpart_type_size, 5},
    {"part_type_scale", Fpart_type_scale, 3},
    {"part_type_life", Fpart_type_life, 3},
    {"part_type_step", Fpart_type_step, 3},
    {"part_type_death", Fpart_type_death, 3},
    {"part_type_speed", Fpart_type_speed, 5},
    {"part_type_direction", Fpart_type_direction, 5},
    {"part_type_orientation", Fpart_type_orientation, 6},
    {"part_type_gravity", Fpart_type_gravity, 3},
    {"part_type_color_mix", Fpart_type_colour_mix, 3},
    {"part_type_color_rgb", Fpart_type_colour_rgb, 7},
    {"part_type_color_hsv", Fpart_type_colour_hsv, 7},
    {"part_type_color1", Fpart_type_colour1, 2},
    {"part_type_color2", Fpart_type_colour2, 3},
    {"part_type_color3", Fpart_type_colour3, 4},
    {"part_type_colour_mix", Fpart_type_colour_mix, 3},
    {"part_type_colour_rgb", Fpart_type_colour_rgb, 7},
    {"part_type_colour_hsv", Fpart_type_colour_hsv, 7},
    {"part_type_colour1", Fpart_type_colour1, 2},
    {"part_type_colour2", Fpart_type_colour2, 3},
    {"part_type_colour3", Fpart_type_colour3, 4},
    {"part_type_alpha1", Fpart_type_alpha1, 2},
    {"part_type_alpha2", Fpart_type_alpha2, 3},
    {"part_type_alpha3", Fpart_type_alpha3, 4},
    {"part_type_blend", Fpart_type_blend, 2},
    {"part_system_create", Fpart_system_create, 0},
    {"part_system_destroy", Fpart_system_destroy, 1},
    {"part_system_exists", Fpart_system_exists, 1},
    {"part_system_clear", Fpart_system_clear, 1},
    {"part_system_draw_order", Fpart_system_draw_order, 2},
    {"part_system_depth", Fpart_system_depth, 2},
    {"part_system_position", Fpart_system_position, 3},
    {"part_system_automatic_update", Fpart_system_automatic_update, 2},
    {"part_system_automatic_draw", Fpart_system_automatic_draw, 2},
    {"part_system_update", Fpart_system_update, 1},
    {"part_system_drawit", Fpart_system_drawit, 1},
    {"part_system_create_layer", Fpart_system_create_layer, 2},
    {"part_system_get_layer", Fpart_system_get_layer, 1},
    {"part_system_layer", Fpart_system_layer, 2},
    {"part_particles_create", Fpart_particles_create, 5},
    {"part_particles_create_color", Fpart_particles_create_colour, 6},
    {"part_particles_create_colour", Fpart_particles_create_colour, 6},
    {"part_particles_clear", Fpart_particles_clear, 1},
    {"part_particles_count", Fpart_particles_count, 1},
    {"part_emitter_create", Fpart_emitter_create, 1},
    {"part_emitter_destroy", Fpart_emitter_destroy, 2},
    {"part_emitter_destroy_all", Fpart_emitter_destroy_all, 1},
    {"part_emitter_exists", Fpart_emitter_exists, 2},
    {"part_emitter_clear", Fpart_emitter_clear, 2},
    {"part_emitter_region", Fpart_emitter_region, 8},
    {"part_emitter_burst", Fpart_emitter_burst, 4},
    {"part_emitter_stream", Fpart_emitter_stream, 4},
    {"effect_create_below", Feffect_create_below, 5},
    {"effect_create_above", Feffect_create_above, 5},
    {"effect_clear", Feffect_clear, 0},
};

constexpr int32_t kFamilySize = int32_t(sizeof kParticleFamily / sizeof kParticleFamily[0]);
// Adding or removing a row stops the build until this number is changed as well, so the size of
// the family cannot shift unnoticed.
static_assert(kFamilySize == 61, "the particle family has 61 builtins");

// Compares routine addresses rather than names, so it would also catch a second spelling that
// shares one of these routines.
bool is_layer_builtin(BuiltinRoutine routine)
{
    return routine == Fpart_system_create_layer || routine == Fpart_system_get_layer ||
           routine == Fpart_system_layer;
}

}  // namespace

// Asks once whether layers are in use, so that has to be settled before this call; a later change
// does not alter the rows already handed over.
void Particle_RegisterBuiltins()
{
    // Works on a copy because the table is constant and the particle_family functions go on
    // reading it.
    std::vector<runtime::BuiltinRow> rows(std::begin(kParticleFamily), std::end(kParticleFamily));
    // Without layers the three rows stay in the list with a null routine, so the names, counts and
    // positions of all the rows are the same in both cases.
    if (!particles::layers_in_use())
        for (runtime::BuiltinRow& row : rows)
            if (is_layer_builtin(row.routine)) row.routine = nullptr;
    // The copy ends with this function, so the array is lent for the length of the call only. The
    // name pointers refer to string literals and stay valid.
    runtime::register_builtin_rows(rows.data(), int32_t(rows.size()));
}

namespace particles {

int32_t particle_family_size() { return kFamilySize; }
const char* particle_family_name(int32_t index)
{
    // Reads the constant table, so the layer builtins are listed even when they were registered
    // without a routine. An index outside the table gives null.
    return index >= 0 && index < kFamilySize ? kParticleFamily[index].name : nullptr;
}
int32_t particle_family_arg_count(int32_t index)
{
    // -1 marks an index outside the table, since 0 is a real count, as for effect_clear.
    return index >= 0 && index < kFamilySize ? kParticleFamily[index].argCount : -1;
}

}  // namespace particles
