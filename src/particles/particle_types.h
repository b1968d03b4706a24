// Particle types: the recipe of a particle (image, size, scale, life, motion, colour, alpha,
// blending, and what it spawns each step and at its death), kept in a table whose index is the
// type's identity; the random ranges a new particle draws from; and the first values of a new
// particle (Particle_Init).
//
// Ownership: the table owns every type; a destroyed type's slot is reused by the next create.
// Thread: main thread only.
// Failure: every operation ignores an index that names no type.
#pragma once

#include <cstdint>

struct Particle;

// The built-in shapes, by value: "pt_shape_pixel" (0) to "pt_shape_snow" (13).
constexpr int32_t kParticleShapeCount = 14;

// How a particle's colour is chosen and changes over its life.
enum ParticleColourMode : int32_t {
    kColourOne = 0,    // colour 1, unchanged
    kColourTwo = 1,    // merged from colour 1 to colour 2 over the life
    kColourThree = 2,  // colour 1 to 2 in the first half of the life, 2 to 3 in the second
    kColourRgb = 3,    // red, green and blue each drawn from a range at birth
    kColourHsv = 4,    // hue, saturation and value (0..255) each drawn from a range at birth
    kColourMix = 5,    // a random merge of colour 1 and colour 2 at birth
};

// 0 linear (uniform), 1 gaussian (more values in the middle), 2 inverse gaussian (more at the ends).
enum ParticleDistribution : int32_t { kDistributionLinear = 0, kDistributionGaussian = 1, kDistributionInverse = 2 };

struct ParticleType {
    int32_t sprite = -1;  // -1: the shape is drawn
    bool animate = true;
    bool stretch = false;
    bool randomFrame = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = kColourOne;
    uint32_t colourParameters[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
// Frees every type and the table, and marks the effect types as not made.
void ParticleType_DestroyAll();
bool ParticleType_Exists(int32_t index);
// The type, or null for an index that names none.
ParticleType* ParticleType_Get(int32_t index);
// Every default back, except the additive flag.
void ParticleType_Clear(int32_t index);
int32_t ParticleType_CountLive();

void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool randomFrame);
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t index, float xscale, float yscale);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetColour1(int32_t index, uint32_t colour);
void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3);
void ParticleType_SetColourRgb(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax,
                               uint32_t bmin, uint32_t bmax);
void ParticleType_SetColourHsv(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax,
                               uint32_t vmin, uint32_t vmax);
void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetAlpha1(int32_t index, float alpha);
// Alpha 1 = a, alpha 2 = their mean, alpha 3 = b.
void ParticleType_SetAlpha2(int32_t index, float a, float b);
void ParticleType_SetAlpha3(int32_t index, float a, float b, float c);
void ParticleType_SetBlend(int32_t index, bool additive);

// A value of [min, max) by the distribution; min when max - min <= 0, without a random draw.
float Particle_RandomInRange(float min, float max, int32_t distribution);
// A new particle of type `type` at (x, y): alive, age 0, its speed, direction, orientation, life,
// colour, alpha, size, image offset and wiggle phase drawn in that order. The type must exist.
void Particle_Init(Particle* particle, float x, float y, int32_t type);

namespace particles {

// A real truncated toward zero to a whole number inside the int32 range (NaN: 0): lives, depths
// and counts that come from script reals or float arithmetic.
int32_t clamp_to_int32(double value);

// Whether the effects' own types exist (cleared with the type table).
bool effect_types_made();
void set_effect_types_made(bool made);

}  // namespace particles
