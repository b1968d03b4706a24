/*
 * Turns a request for a ready-made effect into particle type settings and new particles.
 * Effect_Create first makes sure that the two systems and the types exist, then works out the size
 * index and speed factor and passes them to the function for that kind. That function writes the
 * settings of its types again on every call and creates the particles at once. The types are
 * shared by both systems and by all calls, and drawing looks a type up by its index, so particles
 * still alive follow the latest settings.
 */
#include "particles/particle_effects.h"

#include <algorithm>
#include <cmath>

#include "particles/particle_layers.h"
#include "particles/particle_services.h"
#include "particles/particle_systems.h"
#include "particles/particle_types.h"
#include "runtime/random.h"

namespace {

// Six types for kind 0, three for each of kinds 1 to 9 and one each for kinds 10 and 11: 6 + 27 +
// 2 = 35. It must agree with kFirstType below.
constexpr int32_t kEffectTypeCount = 35;
// The first type of each kind: kind 0 has two a size (spray, centre), kinds 1 to 9 one a size,
// kinds 10 and 11 one for every size.
constexpr int32_t kFirstType[kEffectKindCount] = {0, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 34};

// Either index may name a system that has since been destroyed, so set_up checks both before every
// effect.
int32_t g_below = -1;
int32_t g_above = -1;
// The entries mean something only while particles::effect_types_made() is true; until then they
// are plain zeros.
int32_t g_types[kEffectTypeCount] = {};

// n / e rounded to the nearest integer, ties to even.
int32_t steps(float n, float e) { return particles::clamp_to_int32(std::nearbyint(double(n / e))); }

// The depth is given only when the system is made, so a depth changed afterwards lasts for as long
// as the system exists.
void ensure_system(int32_t* system, float depthWithLayers, float depthWithout)
{
    if (ParticleSystem_Exists(*system)) return;
    *system = ParticleSystem_Create(-1, true);
    // With layers in use this also queues the system in the depth-change list, and its element
    // moves when that list is applied.
    ParticleSystem_SetDepth(*system, particles::layers_in_use() ? depthWithLayers : depthWithout);
}

void set_up()
{
    ensure_system(&g_below, 50, 100000);
    ensure_system(&g_above, -15000, -100000);
    if (particles::effect_types_made()) return;
    // The flag is held outside this unit. Once it is cleared, the next effect makes a fresh set of
    // types and overwrites all the old indices.
    particles::set_effect_types_made(true);
    for (int32_t& type : g_types) type = ParticleType_Create();
}

struct Placement {
    int32_t system;
    float x, y;
    uint32_t colour;
};

// Speeds and per-step increments are multiplied by e and lives are divided by it, so the effect
// looks alike at any game speed. For the medium size at e = 0.5, the spray's speed is 2 instead of
// 4, its life 24 to 34 steps instead of 12 to 17, and its growth 0.05 a step instead of 0.1.
void explosion(const Placement& at, int32_t size, float e)
{
    struct Settings {
        float size, sprayIncrement, speed, speedIncrement;
        int32_t lifeMin, lifeMax;
        float centreIncrement;
        int32_t centreLife;
    };
    static constexpr Settings kSizes[3] = {{0.1f, 0.05f, 2, -0.1f, 10, 15, 0.1f, 15},
                                           {0.3f, 0.1f, 4, -0.18f, 12, 17, 0.2f, 17},
                                           {0.4f, 0.2f, 7, -0.2f, 15, 20, 0.4f, 20}};
    const Settings& k = kSizes[size];
    // Kind 0 starts at type 0 with two types a size, so the medium size uses types 2 and 3.
    const int32_t spray = g_types[size * 2], centre = g_types[size * 2 + 1];
    ParticleType_SetShape(spray, 10);
    ParticleType_SetSize(spray, k.size, k.size, k.sprayIncrement * e, 0);
    ParticleType_SetOrientation(spray, 0, 360, 0, 0, false);
    ParticleType_SetDirection(spray, 0, 360, 0, 0);
    ParticleType_SetSpeed(spray, k.speed * e, k.speed * e, k.speedIncrement * e, 0);
    ParticleType_SetAlpha2(spray, 0.6f, 0);
    ParticleType_SetLife(spray, steps(float(k.lifeMin), e), steps(float(k.lifeMax), e));
    ParticleType_SetShape(centre, 10);
    ParticleType_SetSize(centre, k.size, k.size, k.centreIncrement * e, 0);
    ParticleType_SetOrientation(centre, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(centre, 0.8f, 0);
    ParticleType_SetLife(centre, steps(float(k.centreLife), e), steps(float(k.centreLife), e));
    Particle_CreateColoured(at.system, at.x, at.y, spray, at.colour, 20);
    // The centre is a single particle of colour 0, black, whatever colour the caller asked for;
    // only the 20 spray particles take that colour.
    Particle_CreateColoured(at.system, at.x, at.y, centre, 0, 1);
}

// Kinds 1 (ring) and 2 (ellipse).
void ring(const Placement& at, int32_t kind, int32_t size, float e)
{
    static constexpr float kRingIncrement[3] = {0.15f, 0.25f, 0.4f};
    static constexpr float kEllipseIncrement[3] = {0.2f, 0.35f, 0.6f};
    static constexpr int32_t kLife[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    // Each kind and size has its own type: a large ellipse uses 9 + 2 = 11. The ellipse's
    // flattened scale therefore never reaches a ring.
    const int32_t t = g_types[kFirstType[kind] + size];
    ParticleType_SetShape(t, 6);
    ParticleType_SetAlpha2(t, 1, 0);
    // One particle starts at size 0 and only grows, so the increment and the life together set the
    // final size: a small ring at e = 1 reaches about 0.15 * 10 = 1.5 when its life is 10.
    ParticleType_SetSize(t, 0, 0, (kind == 1 ? kRingIncrement : kEllipseIncrement)[size] * e, 0);
    ParticleType_SetLife(t, steps(float(kLife[size][0]), e), steps(float(kLife[size][1]), e));
    if (kind == 2) ParticleType_SetScale(t, 1, 0.5f);
    Particle_CreateColoured(at.system, at.x, at.y, t, at.colour, 1);
}

void firework(const Placement& at, int32_t size, float e)
{
    static constexpr float kSpeedMax[3] = {3, 6, 8};
    static constexpr int32_t kLife[3][2] = {{15, 25}, {20, 30}, {30, 40}};
    static constexpr float kGravity[3] = {0.1f, 0.15f, 0.17f};
    static constexpr int32_t kCount[3] = {75, 150, 250};
    const int32_t t = g_types[kFirstType[3] + 1];
    ParticleType_SetShape(t, 8);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
    ParticleType_SetSpeed(t, 0.5f * e, kSpeedMax[size] * e, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetAlpha2(t, 1, 0.4f);
    ParticleType_SetLife(t, steps(float(kLife[size][0]), e), steps(float(kLife[size][1]), e));
    ParticleType_SetGravity(t, kGravity[size] * e, 270);
    // Every particle starts at the same point; the spread comes only from the random direction and
    // from the range between the lowest and highest speed.
    Particle_CreateColoured(at.system, at.x, at.y, t, at.colour, kCount[size]);
}

// Kinds 4 (smoke) and 5 (rising smoke).
void smoke(const Placement& at, int32_t kind, int32_t size, float e)
{
    static constexpr float kSize[3][2] = {{0.2f, 0.4f}, {0.4f, 0.7f}, {0.4f, 1}};
    static constexpr int32_t kLife[3] = {25, 30, 50};
    static constexpr float kSpeed[3][2] = {{3, 4}, {5, 6}, {6, 7}};
    static constexpr int32_t kCount[3] = {6, 11, 16};
    static constexpr int32_t kSpread[3] = {10, 30, 60};
    const int32_t t = g_types[kFirstType[kind] + size];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, kSize[size][0], kSize[size][1], -0.01f * e, 0);
    ParticleType_SetAlpha2(t, 0.4f, 0);
    ParticleType_SetLife(t, steps(float(kLife[size]), e), steps(float(kLife[size]), e));
    // Only kind 5 is given a speed and a direction; for kind 4 both are left as they are in the
    // type.
    if (kind == 5) {
        ParticleType_SetSpeed(t, kSpeed[size][0] * e, kSpeed[size][1] * e, 0, 0);
        ParticleType_SetDirection(t, 90, 90, 0, 0);
    }
    const int32_t k = kSpread[size];
    for (int32_t n = 0; n < kCount[size]; ++n) {
        // Taking off half the spread centres the offsets on the position: a small effect, with
        // spread 10, starts at -5. The vertical offset draws its random number first, and swapping
        // the two lines would move the puffs for the same random sequence.
        const int32_t b = int32_t(Random_Int(k)) - k / 2;
        const int32_t a = int32_t(Random_Int(k)) - k / 2;
        Particle_CreateColoured(at.system, at.x + float(a), at.y + float(b), t, at.colour, 1);
    }
}

// Kinds 6 (star), 7 (spark) and 8 (flare).
void sparkle(const Placement& at, int32_t kind, int32_t size, float e)
{
    static constexpr int32_t kShape[3] = {4, 9, 8};
    static constexpr float kSize[3] = {0.4f, 0.75f, 1.2f};
    static constexpr float kIncrement[3] = {-0.02f, -0.03f, -0.04f};
    static constexpr int32_t kLife[3] = {20, 25, 30};
    const int32_t t = g_types[kFirstType[kind] + size];
    // The kind offset picks star, spark or flare from the shape table: kind 7 gives entry 1, shape
    // 9.
    ParticleType_SetShape(t, kShape[kind - 6]);
    // The shrinkage uses up the whole size in one life: small 20 * 0.02 = 0.4, medium 25 * 0.03 =
    // 0.75, large 30 * 0.04 = 1.2. The speed factor cancels out, so changing a size, increment or
    // life alone makes the particle vanish early or end while still visible.
    ParticleType_SetSize(t, kSize[size], kSize[size], kIncrement[size] * e, 0);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    ParticleType_SetLife(t, steps(float(kLife[size]), e), steps(float(kLife[size]), e));
    Particle_CreateColoured(at.system, at.x, at.y, t, at.colour, 1);
}

void cloud(const Placement& at, int32_t size, float e)
{
    static constexpr float kSize[3] = {2, 4, 8};
    const int32_t t = g_types[kFirstType[9] + size];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, kSize[size], kSize[size], 0, 0);
    ParticleType_SetScale(t, 1, 0.5f);
    // Three alpha values, so the cloud fades in from nothing to 0.3 and out again instead of
    // appearing at once.
    ParticleType_SetAlpha3(t, 0, 0.3f, 0);
    ParticleType_SetLife(t, steps(100, e), steps(100, e));
    Particle_CreateColoured(at.system, at.x, at.y, t, at.colour, 1);
}

// Kinds 10 (rain) and 11 (snow): across the room's width, above its top edge.
void weather(const Placement& at, int32_t kind, int32_t size, float e)
{
    int32_t width = 0, height = 0, speed = 0;
    const auto current = particles::room_services().current_room;
    // Without a current room there is no width to spread over and no height to set the life by, so
    // nothing is created. The position in the placement is not used by this function.
    if (current == nullptr || !current(&width, &height, &speed)) return;
    // The size changes only the number of particles, so one type serves all three sizes.
    const int32_t t = g_types[kFirstType[kind]];
    int32_t count = 0;
    float shift = 0;
    if (kind == 10) {
        static constexpr int32_t kCount[3] = {2, 5, 9};
        ParticleType_SetShape(t, 3);
        ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
        ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
        ParticleType_SetSpeed(t, 7 * e, 7 * e, 0, 0);
        ParticleType_SetDirection(t, 260, 260, 0, 0);
        ParticleType_SetAlpha1(t, 0.4f);
        // At 7 * e pixels a step for height * 0.2 / e steps, a drop travels 1.4 room heights,
        // enough to cross the room from its start above the top edge. For height 480 at e = 1 that
        // is 96 steps and 672 pixels.
        const int32_t life = steps(float(height) * 0.2f, e);
        ParticleType_SetLife(t, life, life);
        count = kCount[size];
    } else {
        static constexpr int32_t kCount[3] = {1, 3, 7};
        ParticleType_SetShape(t, 13);
        ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
        ParticleType_SetAlpha1(t, 0.6f);
        ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
        ParticleType_SetSpeed(t, 2.5f * e, 3 * e, 0, 0);
        ParticleType_SetDirection(t, 240, 300, 0, 20);
        // The same balance for slower flakes: half the height in steps at 2.5 to 3 pixels covers
        // 1.25 to 1.5 room heights.
        const int32_t life = steps(float(height) * 0.5f, e);
        ParticleType_SetLife(t, life, life);
        count = kCount[size];
        shift = 60;
    }
    for (int32_t n = 0; n < count; ++n) {
        // The range is 1.2 room widths, moved left by 60 for snow. In a room 1000 wide, a random
        // value of 0.5 gives x = 600 for rain and 540 for snow.
        const float x = float(double(width) * Random_Real(1) * 1.2) - shift;
        const float y = float(Random_Real(20) - 30);
        Particle_CreateColoured(at.system, x, y, t, at.colour, 1);
    }
}

}  // namespace

// The result is above 0 and at most 1, so dividing a life by it cannot fail and never shortens the
// life.
float Effect_SpeedFactor()
{
    const particles::RoomServices& services = particles::room_services();
    int32_t rate = 0;
    if (particles::layers_in_use()) {
        rate = particles::clamp_to_int32(services.game_clock_fps != nullptr ? services.game_clock_fps() : 60.0);
    } else {
        int32_t width = 0, height = 0;
        if (services.current_room == nullptr || !services.current_room(&width, &height, &rate)) return 1;
    }
    const int32_t fps = services.measured_fps != nullptr ? services.measured_fps() : 60;
    // This return also keeps a zero or negative rate out of the divisions below.
    if (rate <= 30 || fps <= 30) return 1;
    const float r = float(rate) / float(fps);
    // While the game nearly keeps up, the nominal rate is used, so small dips do not change the
    // effects: 60 wanted and 58 measured gives 30 / 60 = 0.5. When it lags by a factor of 1.2 or
    // more the measured rate counts: 60 and 40 gives 30 / 40 = 0.75.
    return r < 1.2f ? 30.0f / float(rate) : 30.0f / float(fps);
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour)
{
    // Runs before the kind is checked, so even an unknown kind makes the systems and types. It
    // must also come before the placement below, which reads the two system indices.
    set_up();
    if (kind < 0 || kind >= kEffectKindCount) return;
    const int32_t sizeIndex = size == 0 ? 0 : size == 2 ? 2 : 1;
    const float e = Effect_SpeedFactor();
    const Placement at{below ? g_below : g_above, x, y, colour};
    switch (kind) {
    case 0: explosion(at, sizeIndex, e); break;
    case 1:
    case 2: ring(at, kind, sizeIndex, e); break;
    case 3: firework(at, sizeIndex, e); break;
    case 4:
    case 5: smoke(at, kind, sizeIndex, e); break;
    case 6:
    case 7:
    case 8: sparkle(at, kind, sizeIndex, e); break;
    case 9: cloud(at, sizeIndex, e); break;
    // Only kinds 10 and 11 get here, because the range check above has turned away everything
    // else.
    default: weather(at, kind, sizeIndex, e); break;
    }
}

void Effect_Clear()
{
    ParticleSystem_ClearParticles(g_below);
    ParticleSystem_ClearParticles(g_above);
}

int32_t particles::effect_system_below() { return g_below; }
int32_t particles::effect_system_above() { return g_above; }

// Only the indices are dropped; no system is destroyed and the types are left alone. The next
// effect then makes two new systems at their starting depths.
void particles::reset_effects()
{
    g_below = -1;
    g_above = -1;
}
