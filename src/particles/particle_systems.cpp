/*
 * Runs the live side of the particles: a table of systems, looked up by index, holding particles
 * made directly, by emitters or by other particles. Both create functions end in append_particles,
 * where Particle_Init draws the first values from the type. An update ages and spawns, drops the
 * dead, moves, recolours and lastly runs the emitter streams; that order decides which new
 * particles already move in the step of their birth. Types are looked up again at every update, so
 * changing one also affects particles already alive. The count of emitters must change together
 * with their inUse flags.
 */
#include "particles/particle_systems.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "particles/particle_effects.h"
#include "particles/particle_layers.h"
#include "particles/particle_services.h"
#include "particles/particle_types.h"
#include "render/draw_state.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/random.h"

namespace {

// A destroyed system leaves a null slot, so the indices of the others stay valid. Systems are
// allocated one by one, so growing the table does not move them.
std::vector<std::unique_ptr<ParticleSystem>> g_systems;
int32_t g_emittersInUse = 0;

constexpr double kDegrees = 3.141592653589793 / 180.0;
constexpr size_t kStoreStep = 100;

// How many particles a spawn number makes: n for n > 0; for n < 0 one with a chance of 1 in -n.
int32_t spawn_count(int32_t n)
{
    if (n > 0) return n;
    // For -4, a draw of 0.2 scales to 0.8 and truncates to 0, so one particle is made; a draw of
    // 0.25 scales to 1, so none is. Negating as a double also works for the lowest int32.
    if (n < 0) return int32_t(Random_Real(1) * -double(n)) == 0 ? 1 : 0;
    return 0;
}

// Room for `extra` more particles, the capacity growing in steps of 100.
void reserve_store(ParticleSystem& s, size_t extra)
{
    // With 100 particles in a capacity of 100, one more gives (101 - 100 + 99) / 100 = 1 step and
    // a capacity of 200. Adding 250 to a store without capacity gives 3 steps, so 300.
    const size_t wanted = s.particles.size() + extra;
    if (wanted <= s.particles.capacity()) return;
    const size_t steps = (wanted - s.particles.capacity() + kStoreStep - 1) / kStoreStep;
    s.particles.reserve(s.particles.capacity() + steps * kStoreStep);
}

// A triangle wave in -1 .. 1: `phase` (0 .. 4) folded above 2, less 1.
float fold(float phase) { return (phase > 2 ? 4 - phase : phase) - 1; }

// Returns the slot whether or not it is in use, so callers test inUse themselves. The pointer
// holds until the emitter vector grows or is cleared.
ParticleEmitter* emitter_of(int32_t system, int32_t emitter)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || emitter < 0 || emitter >= int32_t(s->emitters.size())) return nullptr;
    return &s->emitters[size_t(emitter)];
}

// Appends `count` particles of the type; the system and type have been checked.
void append_particles(ParticleSystem& s, float x, float y, int32_t type, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        // Growing by hand when full keeps emplace_back from applying the vector's own growth. Any
        // growth invalidates references to particles that a caller still holds.
        if (s.particles.size() == s.particles.capacity()) reserve_store(s, 1);
        s.particles.emplace_back();
        Particle_Init(&s.particles.back(), x, y, type);
    }
}

// The console text of a create call when the system or type does not exist; true when both exist.
bool can_create(int32_t system, int32_t type)
{
    if (!ParticleSystem_Exists(system)) {
        DebugConsole.Output("part_particles_create :: particle system does not exist!\n");
        return false;
    }
    if (!ParticleType_Exists(type)) {
        DebugConsole.Output("part_particles_create :: particle type does not exist!\n");
        return false;
    }
    return true;
}

// Leaves the emitters, the element id and destroyAtRoomEnd untouched. ParticleSystem_Clear removes
// the emitters separately so that the in-use count stays right.
void reset_clear_values(ParticleSystem& s)
{
    s.particles.clear();
    s.particles.shrink_to_fit();
    s.oldToNew = true;
    s.depth = 0;
    s.x = s.y = 0;
    s.automaticUpdate = true;
    s.automaticDraw = true;
}

// Ageing with step and death spawning, then the dense, order-keeping removal of the dead.
void age_particles(int32_t index, ParticleSystem& s)
{
    // The store is compacted however the pass ends, also when a same-type spawn raises.
    struct Compact {
        ParticleSystem& s;
        ~Compact()
        {
            // A stable partition keeps the survivors oldest first, which the drawing order and the
            // appending of new particles at the end rely on.
            auto end = std::stable_partition(s.particles.begin(), s.particles.end(),
                                             [](const Particle& p) { return p.alive; });
            s.particles.erase(end, s.particles.end());
        }
    } compact{s};
    // Particles spawned in this pass are aged in it but spawn nothing until the next update: a
    // spawn cycle (a life-1 type dying into itself, two types stepping into each other) would
    // otherwise never let the pass end.
    const size_t bornBefore = s.particles.size();
    for (size_t i = 0; i < s.particles.size(); ++i) {
        Particle& p = s.particles[i];
        p.age += 1;
        // The type is null for particles born in this pass and for those whose type was destroyed;
        // they still age and die, but spawn nothing.
        const ParticleType* t = i < bornBefore ? ParticleType_Get(p.type) : nullptr;
        // Copied because Particle_Create may reallocate the store and leave p dangling. Nothing
        // may read p after a spawn.
        const float x = p.x, y = p.y;
        // A dying particle makes its death spawn and skips its step spawn. With a life of 1 or
        // less it ends at its first ageing.
        if (p.age >= p.life) {
            p.alive = false;
            if (t == nullptr) continue;
            const int32_t n = spawn_count(t->deathNumber);
            // A death spawn may name the particle's own type, unlike a step spawn: the newcomer
            // waits until the next update before it can spawn in turn.
            if (n > 0) Particle_Create(index, x, y, t->deathType, n);
            continue;
        }
        if (t == nullptr) continue;
        const int32_t n = spawn_count(t->stepNumber);
        if (n <= 0) continue;
        if (t->stepType == p.type) {
            // Raised instead of spawning; while errors are suppressed the raise returns here.
            VM_ThrowError("Error: a particle cannot spawn another of the same type");
            continue;
        }
        Particle_Create(index, x, y, t->stepType, n);
    }
}

// Applies the increments, bends the motion by gravity and then takes the step with the wiggle
// added. The wiggle goes into local values, so it never builds up in the stored speed and
// direction.
void move_particle(Particle& p, const ParticleType& t)
{
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed = std::max(0.0f, p.speed + t.speedIncrement);
    p.direction += t.directionIncrement;
    p.orientation += t.orientationIncrement;
    // Gravity is added as a vector: speed and direction become vx and vy, the pull is added, and
    // the sum is turned back. Screen y grows downward, hence the minus signs on the sines.
    if (t.gravityAmount != 0) {
        const float g = t.gravityAmount;
        const float vx = float(std::cos(double(p.direction) * kDegrees) * p.speed) +
                         float(std::cos(double(t.gravityDirection) * kDegrees) * g);
        const float vy = float(-std::sin(double(p.direction) * kDegrees) * p.speed) -
                         float(g * std::sin(double(t.gravityDirection) * kDegrees));
        if (vx != 0) {
            const float a = float(std::atan2(vy, vx) / kDegrees);
            // Turns the downward-y angle of atan2 into degrees counted upward: vx = 3, vy = 3
            // gives a = 45 and a direction of 315, while vy = -3 gives -45 and so 45.
            p.direction = a > 0 ? 360 - a : -a;
        } else if (vy > 0) {
            p.direction = 270;
        } else if (vy < 0) {
            p.direction = 90;
        }
        // Brings the angle back to one turn: 450 loses one turn and becomes 90, and -90 has a
        // floor of -1 and becomes 270.
        p.direction -= 360 * std::trunc(std::floor(p.direction / 360));
        p.speed = std::sqrt(vx * vx + vy * vy);
    }
    // Widened to 64 bits so that the multiplied phase plus a large age cannot overflow.
    const int64_t w = p.wigglePhase, age = p.age;
    // The direction wiggle repeats every 24 updates and the speed wiggle below every 20. With
    // phase 0, age 6 gives fold(1) = 0, and age 12 gives fold(2) = 1, the full wiggle.
    const float p1 = fold(float((age + 3 * w) % 24) / 6);
    const float p2 = fold(float((age + 4 * w) % 20) / 5);
    const double direction = double(p.direction + p1 * t.directionWiggle) * kDegrees;
    const float speed = p.speed + p2 * t.speedWiggle;
    p.x += float(std::cos(direction) * speed);
    p.y -= float(std::sin(direction) * speed);
}

// Size grows by its increment, while colour and alpha are computed afresh from the age. Colour
// modes other than two and three keep the colour given at birth.
void colour_particle(Particle& p, const ParticleType& t)
{
    p.size = std::max(0.0f, p.size + t.sizeIncrement);
    const uint32_t* c = t.colourParameters;
    // age_particles has already removed every particle whose age reached its life, so life is
    // above zero here and the ratio stays below 1.
    const float ratio = float(p.age) / float(p.life);
    if (t.colourMode == kColourTwo) {
        p.colour = Colour_Merge(c[0], c[1], std::min(1.0f, ratio));
    } else if (t.colourMode == kColourThree) {
        // The life is split into two halves: at ratio 0.75, k is 1.5, which merges the second and
        // third colours half and half.
        const float k = std::min(2.0f, 2 * ratio);
        p.colour = k < 1 ? Colour_Merge(c[0], c[1], k) : Colour_Merge(c[1], c[2], k - 1);
    }
    const float m = 2 * ratio;
    // Alpha runs from alpha1 to alpha2 in the first half and on to alpha3 in the second. At age 25
    // of 100, m is 0.5 and alpha is the mean of the first two; at age 75 it is the mean of the
    // last two.
    p.alpha = m < 1 ? (1 - m) * t.alpha1 + m * t.alpha2 : (m - 1) * t.alpha3 + (2 - m) * t.alpha2;
}

}  // namespace

// Gives null both for an index outside the table and for an empty slot. The table keeps ownership,
// so the pointer ends with the system.
ParticleSystem* ParticleSystem_Get(int32_t index)
{
    if (index < 0 || index >= int32_t(g_systems.size())) return nullptr;
    return g_systems[size_t(index)].get();
}

bool ParticleSystem_Exists(int32_t index) { return ParticleSystem_Get(index) != nullptr; }
int32_t ParticleSystem_TableSize() { return int32_t(g_systems.size()); }

int32_t ParticleSystem_CountLive()
{
    int32_t n = 0;
    for (const auto& s : g_systems) n += s != nullptr;
    return n;
}

// Takes the lowest empty slot: with systems 0 to 2 and 1 destroyed, the next index is 1. When
// layers are not in use, both arguments go unread and the system has no element.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    size_t slot = 0;
    while (slot < g_systems.size() && g_systems[slot] != nullptr) ++slot;
    particles::NewElement element;
    // The element is made before the table changes, so a failure returns with no slot added or
    // filled.
    if (particles::layers_in_use() && !particles::make_element(int32_t(slot), layerId, &element)) return -1;
    if (slot == g_systems.size()) g_systems.emplace_back();
    g_systems[slot] = std::make_unique<ParticleSystem>();
    ParticleSystem& s = *g_systems[slot];
    reset_clear_values(s);
    if (particles::layers_in_use()) {
        s.elementId = element.elementId;
        s.destroyAtRoomEnd = !persistent;
        if (element.onLayer) s.depth = float(element.layerDepth);
    }
    return int32_t(slot);
}

// The relayering comes last because the reset has just put the depth back to 0.
void ParticleSystem_Clear(int32_t index, bool relayer)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    ParticleEmitter_DestroyAll(index);
    reset_clear_values(*s);
    if (relayer && particles::layers_in_use()) particles::relayer_after_clear(index, *s);
}

void ParticleSystem_Destroy(int32_t index)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    // No relayering here, as the element is dropped next. The system must still exist for that, so
    // its slot is emptied last.
    ParticleSystem_Clear(index, false);
    if (particles::layers_in_use()) particles::drop_element(*s);
    particles::forget_depth_change(index);
    g_systems[size_t(index)].reset();
}

// Goes through ParticleSystem_Destroy so that elements and the emitter count are settled before
// the table is emptied. Indices then start again at 0.
void ParticleSystem_DestroyAll()
{
    for (int32_t k = 0; k < int32_t(g_systems.size()); ++k) ParticleSystem_Destroy(k);
    g_systems.clear();
    g_systems.shrink_to_fit();
}

// Declares s and leaves the calling function when there is no such system, so it fits void
// functions and can stand once in a scope.
#define QX_WITH_SYSTEM(index)                   \
    ParticleSystem* s = ParticleSystem_Get(index); \
    if (s == nullptr) return

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew)
{
    QX_WITH_SYSTEM(index);
    s->oldToNew = oldToNew;
}

void ParticleSystem_SetPosition(int32_t index, float x, float y)
{
    QX_WITH_SYSTEM(index);
    s->x = x;
    s->y = y;
}

void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on)
{
    QX_WITH_SYSTEM(index);
    s->automaticUpdate = on;
}

void ParticleSystem_SetAutomaticDraw(int32_t index, bool on)
{
    QX_WITH_SYSTEM(index);
    s->automaticDraw = on;
}

void ParticleSystem_ClearParticles(int32_t index)
{
    QX_WITH_SYSTEM(index);
    s->particles.clear();
    s->particles.shrink_to_fit();
}

// Particles spawned while ageing are moved and recoloured in this same update. Those streamed by
// emitters come last and stay at their birth position with age 0 until the next one.
void ParticleSystem_Update(int32_t index)
{
    QX_WITH_SYSTEM(index);
    age_particles(index, *s);
    // Particles whose type was destroyed are skipped in both loops: they stand still and keep
    // their colour until their life runs out.
    for (Particle& p : s->particles)
        if (const ParticleType* t = ParticleType_Get(p.type)) move_particle(p, *t);
    for (Particle& p : s->particles)
        if (const ParticleType* t = ParticleType_Get(p.type)) colour_particle(p, *t);
    for (size_t e = 0; e < s->emitters.size(); ++e) {
        const ParticleEmitter em = s->emitters[e];
        // The number is passed on with its sign, so a stream of -10 makes one particle in about
        // every ten updates.
        if (em.inUse && em.streamNumber != 0) ParticleEmitter_Burst(index, int32_t(e), em.streamType, em.streamNumber);
    }
}

#undef QX_WITH_SYSTEM

void ParticleSystem_UpdateAll()
{
    for (int32_t k = 0; k < int32_t(g_systems.size()); ++k) {
        const ParticleSystem* s = ParticleSystem_Get(k);
        if (s != nullptr && s->automaticUpdate) ParticleSystem_Update(k);
    }
}

int32_t ParticleSystem_ParticleCount(int32_t index)
{
    const ParticleSystem* s = ParticleSystem_Get(index);
    return s != nullptr ? int32_t(s->particles.size()) : 0;
}

void Particle_Create(int32_t system, float x, float y, int32_t type, int32_t count)
{
    if (!can_create(system, type)) return;
    append_particles(*ParticleSystem_Get(system), x, y, type, count);
}

// Colours from the old end of the store onward, since new particles are appended. With a two- or
// three-colour type the next update replaces the colour.
void Particle_CreateColoured(int32_t system, float x, float y, int32_t type, uint32_t colour, int32_t count)
{
    if (!can_create(system, type) || count < 1) return;
    ParticleSystem& s = *ParticleSystem_Get(system);
    const size_t first = s.particles.size();
    append_particles(s, x, y, type, count);
    for (size_t k = first; k < s.particles.size(); ++k) s.particles[k].colour = colour;
}

// ---- emitters ----

int32_t ParticleEmitter_Create(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    size_t k = 0;
    while (k < s->emitters.size() && s->emitters[k].inUse) ++k;
    if (k == s->emitters.size()) s->emitters.emplace_back();
    // A destroyed emitter keeps its old region and stream, so a reused slot is reset before it is
    // marked in use.
    s->emitters[k] = ParticleEmitter{};
    s->emitters[k].inUse = true;
    ++g_emittersInUse;
    return int32_t(k);
}

// Just marks the slot free, so the other emitters keep their indices. A second call finds it
// unused and leaves the count alone.
void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    ParticleEmitter* e = emitter_of(system, emitter);
    if (e == nullptr || !e->inUse) return;
    e->inUse = false;
    --g_emittersInUse;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    for (const ParticleEmitter& e : s->emitters) g_emittersInUse -= e.inUse;
    s->emitters.clear();
    s->emitters.shrink_to_fit();
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter)
{
    const ParticleEmitter* e = emitter_of(system, emitter);
    return e != nullptr && e->inUse;
}

// Restores the defaults, which also stops the stream, but keeps the index and the in-use count.
void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    ParticleEmitter* e = emitter_of(system, emitter);
    if (e == nullptr || !e->inUse) return;
    *e = ParticleEmitter{};
    e->inUse = true;
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution)
{
    ParticleEmitter* e = emitter_of(system, emitter);
    if (e == nullptr || !e->inUse) return;
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}

// Stores the stream without making particles; ParticleSystem_Update bursts it once per update. A
// number of 0 stops it.
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    if (!ParticleSystem_Exists(system)) {
        DebugConsole.Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    ParticleEmitter* e = emitter_of(system, emitter);
    if (e == nullptr) {
        DebugConsole.Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    e->streamType = type;
    e->streamNumber = number;
}

// Picks points in a unit square, rejects those outside the shape and stretches the rest over the
// region. Rejected points are drawn again, so the full number is still made.
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    const ParticleEmitter* found = emitter_of(system, emitter);
    if (found == nullptr || !found->inUse) return;
    const ParticleEmitter e = *found;
    if (number < 0) number = Random_Int(number) == 0 ? 1 : 0;  // modulo |number|
    if (number <= 0) return;
    reserve_store(*ParticleSystem_Get(system), size_t(number));
    for (int32_t k = 0; k < number;) {
        float u = Particle_RandomInRange(0, 1, e.distribution);
        float v = Particle_RandomInRange(0, 1, e.distribution);
        // With both fractions crowded at the ends, points would gather in the corners. Making one
        // of them uniform, chosen evenly, spreads them along the four sides.
        if (e.distribution == kDistributionInverse && e.shape != kRegionLine) {
            if (Random_Real(1) < 0.5)
                u = float(Random_Real(1));
            else
                v = float(Random_Real(1));
        }
        // Keeps points within 0.5 of the centre, compared as squares: u = v = 0.9 gives 0.16 +
        // 0.16 = 0.32, above 0.25, and is drawn again.
        if (e.shape == kRegionEllipse && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
        if (e.shape == kRegionDiamond && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        const float x = e.xmin + (e.xmax - e.xmin) * u;
        // A line uses the same fraction for both axes, which keeps the point on the diagonal from
        // (xmin, ymin) to (xmax, ymax).
        const float y = e.ymin + (e.ymax - e.ymin) * (e.shape == kRegionLine ? u : v);
        Particle_Create(system, x, y, type, 1);
        ++k;
    }
}

int32_t ParticleEmitter_CountLive() { return g_emittersInUse; }

// ---- the whole module ----

void Particle_Reset()
{
    ParticleType_DestroyAll();
    // Systems go before the layer state is reset, because destroying them still calls into the
    // layer code.
    ParticleSystem_DestroyAll();
    particles::reset_layer_state();
    particles::reset_effects();
}

void Particle_Shutdown()
{
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    particles::reset_layer_state();
    particles::reset_effects();
    particles::free_shape_textures();
}
