/*
 * Holds the table of particle types and draws the starting values of new particles from them. The
 * setters store what they are given without checking ranges or the types named for spawning; those
 * values take effect later, in Particle_Init at birth and in the update of the particle systems.
 * Particles refer to a type by index and keep no copy of it. Random values come from
 * Particle_RandomInRange, which takes no draw for an empty range, so a type's settings also decide
 * how far the random sequence advances.
 */
#include "particles/particle_types.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "particles/particle_systems.h"
#include "render/colour_helpers.h"
#include "render/draw_state.h"
#include "runtime/random.h"

namespace {

std::vector<std::unique_ptr<ParticleType>> g_types;
bool g_effectTypesMade = false;

}  // namespace

int32_t particles::clamp_to_int32(double value)
{
    // NaN is the one value unequal to itself. It is caught first, and the clamp comes before the
    // cast, because converting NaN or an out-of-range double to int32 is undefined. So -2.7 gives
    // -2 and 3e9 gives 2147483647.
    if (!(value == value)) return 0;
    return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

bool particles::effect_types_made() { return g_effectTypesMade; }
void particles::set_effect_types_made(bool made) { g_effectTypesMade = made; }

ParticleType* ParticleType_Get(int32_t index)
{
    if (index < 0 || index >= int32_t(g_types.size())) return nullptr;
    return g_types[size_t(index)].get();
}

bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }

// Fills the lowest empty slot with a type at its defaults, or adds a slot at the end when none is
// empty.
int32_t ParticleType_Create()
{
    size_t slot = 0;
    while (slot < g_types.size() && g_types[slot] != nullptr) ++slot;
    if (slot == g_types.size()) g_types.emplace_back();
    g_types[slot] = std::make_unique<ParticleType>();
    return int32_t(slot);
}

// Empties the slot without shifting the others. Living particles keep the index: they age without
// moving, and follow the new type once the slot is reused.
void ParticleType_Destroy(int32_t index)
{
    if (ParticleType_Exists(index)) g_types[size_t(index)].reset();
}

void ParticleType_DestroyAll()
{
    g_types.clear();
    g_types.shrink_to_fit();
    // The effect types live in this table too, so the flag must fall with it or they would be
    // taken as still present.
    g_effectTypesMade = false;
}

void ParticleType_Clear(int32_t index)
{
    ParticleType* t = ParticleType_Get(index);
    if (t == nullptr) return;
    // Saved across the reset because assigning a fresh type would turn the flag off.
    const bool additive = t->additive;
    *t = ParticleType{};
    t->additive = additive;
}

int32_t ParticleType_CountLive()
{
    int32_t n = 0;
    for (const auto& t : g_types) n += t != nullptr;
    return n;
}

// Each setter stores its values when the index names a type.
#define QX_WITH_TYPE(index)                  \
    ParticleType* t = ParticleType_Get(index); \
    if (t == nullptr) return

void ParticleType_SetShape(int32_t index, int32_t shape)
{
    QX_WITH_TYPE(index);
    t->shape = shape;
    // A sprite of -1 selects the shape, so setting a shape cancels a sprite set earlier.
    t->sprite = -1;
}

void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool randomFrame)
{
    QX_WITH_TYPE(index);
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomFrame = randomFrame;
}

void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle)
{
    QX_WITH_TYPE(index);
    t->sizeMin = min;
    t->sizeMax = max;
    t->sizeIncrement = increment;
    t->sizeWiggle = wiggle;
}

void ParticleType_SetScale(int32_t index, float xscale, float yscale)
{
    QX_WITH_TYPE(index);
    t->xscale = xscale;
    t->yscale = yscale;
}

// A maximum at or below the minimum gives every particle the minimum. A life of 1 or less ends at
// the first update.
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max)
{
    QX_WITH_TYPE(index);
    t->lifeMin = min;
    t->lifeMax = max;
}

// A positive number spawns that many per update, and -5 spawns one with a chance of 1 in 5. The
// type is looked up when spawning, so it may be created after this call.
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type)
{
    QX_WITH_TYPE(index);
    t->stepNumber = number;
    t->stepType = type;
}

void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type)
{
    QX_WITH_TYPE(index);
    t->deathNumber = number;
    t->deathType = type;
}

void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle)
{
    QX_WITH_TYPE(index);
    t->speedMin = min;
    t->speedMax = max;
    t->speedIncrement = increment;
    t->speedWiggle = wiggle;
}

void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle)
{
    QX_WITH_TYPE(index);
    t->directionMin = min;
    t->directionMax = max;
    t->directionIncrement = increment;
    t->directionWiggle = wiggle;
}

void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative)
{
    QX_WITH_TYPE(index);
    t->orientationMin = min;
    t->orientationMax = max;
    t->orientationIncrement = increment;
    t->orientationWiggle = wiggle;
    t->orientationRelative = relative;
}

// An amount of 0 switches gravity off, and the update then leaves out the vector step. The
// direction is in degrees with 90 up, so 270 pulls down.
void ParticleType_SetGravity(int32_t index, float amount, float direction)
{
    QX_WITH_TYPE(index);
    t->gravityAmount = amount;
    t->gravityDirection = direction;
}

namespace {

// Overwrites the leading parameters and leaves the rest as they were: one colour changes the first
// entry alone. The array has six entries and k is not checked, so a list may hold at most six
// values.
void set_colours(int32_t index, int32_t mode, std::initializer_list<uint32_t> values)
{
    QX_WITH_TYPE(index);
    t->colourMode = mode;
    size_t k = 0;
    for (uint32_t v : values) t->colourParameters[k++] = v;
}

}  // namespace

void ParticleType_SetColour1(int32_t index, uint32_t colour) { set_colours(index, kColourOne, {colour}); }
void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2)
{
    set_colours(index, kColourTwo, {colour1, colour2});
}
void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3)
{
    set_colours(index, kColourThree, {colour1, colour2, colour3});
}
void ParticleType_SetColourRgb(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax,
                               uint32_t bmin, uint32_t bmax)
{
    set_colours(index, kColourRgb, {rmin, rmax, gmin, gmax, bmin, bmax});
}
void ParticleType_SetColourHsv(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax,
                               uint32_t vmin, uint32_t vmax)
{
    set_colours(index, kColourHsv, {hmin, hmax, smin, smax, vmin, vmax});
}
void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2)
{
    set_colours(index, kColourMix, {colour1, colour2});
}

void ParticleType_SetAlpha1(int32_t index, float alpha) { ParticleType_SetAlpha3(index, alpha, alpha, alpha); }
// The mean in the middle makes the two halves of the fade one straight line: from 1 to 0, alpha is
// 0.5 at half of the life.
void ParticleType_SetAlpha2(int32_t index, float a, float b) { ParticleType_SetAlpha3(index, a, (a + b) / 2, b); }
void ParticleType_SetAlpha3(int32_t index, float a, float b, float c)
{
    QX_WITH_TYPE(index);
    t->alpha1 = a;
    t->alpha2 = b;
    t->alpha3 = c;
}

void ParticleType_SetBlend(int32_t index, bool additive)
{
    QX_WITH_TYPE(index);
    t->additive = additive;
}

#undef QX_WITH_TYPE

float Particle_RandomInRange(float min, float max, int32_t distribution)
{
    if (max - min <= 0) return min;
    // An unknown distribution value counts as linear.
    if (distribution != kDistributionGaussian && distribution != kDistributionInverse)
        return float(double(min) + Random_Real(1) * double(max - min));
    constexpr float kSixth = 0.16666667f;
    float x = 0;
    // Rejection sampling: x is uniform from -3 to 3 and is kept with probability exp(-x * x / 2).
    // Near 0 almost every draw passes, while at 2 about 13 in 100 do, which yields the bell shape.
    do {
        x = float((Random_Real(1) - 0.5) * 6);
    } while (!(std::exp(-x * x / 2) > Random_Real(1)));
    // Shifts and scales x to a fraction of the range: x = 0 falls in the middle, and x = -3 at the
    // minimum.
    if (distribution == kDistributionGaussian) return min + (x + 3) * kSixth * (max - min);
    // Moves the lower half of the bell above the upper one, so its peak splits between both ends:
    // x = 0.6 gives the fraction 0.1, and x = -0.6 becomes 5.4 and gives 0.9.
    if (x < 0) x += 6;
    return min + x * kSixth * (max - min);
}

void Particle_Init(Particle* p, float x, float y, int32_t type)
{
    // Dereferenced unchecked: can_create has tested the type before append_particles gets here.
    // Reordering the draws below would change the particles that a given random sequence produces.
    const ParticleType& t = *ParticleType_Get(type);
    p->alive = true;
    p->type = type;
    p->x = p->xprevious = x;
    p->y = p->yprevious = y;
    p->speed = Particle_RandomInRange(t.speedMin, t.speedMax, kDistributionLinear);
    p->direction = Particle_RandomInRange(t.directionMin, t.directionMax, kDistributionLinear);
    p->orientation = Particle_RandomInRange(t.orientationMin, t.orientationMax, kDistributionLinear);
    // The float of a life near the int32 limit may round past it: kept inside.
    p->life =
        particles::clamp_to_int32(Particle_RandomInRange(float(t.lifeMin), float(t.lifeMax), kDistributionLinear));
    p->age = 0;
    const uint32_t* c = t.colourParameters;
    // Drawn as floats of the unsigned parameters and truncated (a value at the top of the uint32
    // range rounds up as a float: kept inside the range).
    auto component = [c](int k) {
        const double v = Particle_RandomInRange(float(c[k]), float(c[k + 1]), kDistributionLinear);
        return v > 0 ? (v < 4294967295.0 ? uint32_t(v) : 0xFFFFFFFFu) : 0u;
    };
    switch (t.colourMode) {
    case kColourRgb: {
        const uint32_t r = component(0), g = component(2), b = component(4);
        // Red sits in the lowest byte: 255, 128 and 0 pack to 0x0080FF. The masks keep a component
        // above 255 from spilling into its neighbour.
        p->colour = (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
        break;
    }
    case kColourHsv: {
        const uint32_t h = component(0), s = component(2), v = component(4);
        p->colour = uint32_t(Colour_FromHSV(float(h), float(s), float(v)));
        break;
    }
    // One random amount per particle decides the mix, and later updates leave the colour alone.
    case kColourMix: p->colour = Colour_Merge(c[0], c[1], Random_Real(1)); break;
    // The two- and three-colour modes also start at their first colour, which is where their merge
    // stands at age 0.
    default: p->colour = c[0]; break;
    }
    p->alpha = t.alpha1;
    p->size = Particle_RandomInRange(t.sizeMin, t.sizeMax, kDistributionLinear);
    // Drawn just for types with random frames, so switching that on shifts the random values that
    // follow.
    p->imageOffset = t.randomFrame ? int32_t(Random_Int(10000)) : 0;
    // Gives particles born together different places in the wiggle cycle, so that they do not sway
    // in unison.
    p->wigglePhase = int32_t(Random_Int(100000));
}
