// The built-in effects: their two systems and types, the speed factor, the settings of each kind
// and size, and clearing.
#include <cmath>

#include "particle_fixture.h"
#include "particles/particle_effects.h"
#include "particles/particle_services.h"

namespace particle_test {
namespace {

// The room and clock the effects see in these tests.
struct FakeRoom {
    // The return value of the current_room service; false stands for no room at all.
    bool exists = true;
    bool layers = false;
    // Without layers the speed factor is worked out from this room speed.
    int32_t width = 640, height = 480, speed = 60;
    // With layers the clock takes the place of the room speed.
    double clock = 60;
    // The measured rate counts only when it falls well short of the wanted one.
    int32_t fps = 60;
};
// The service lambdas capture nothing and read this object when called, so a test can change a
// field and the next effect sees it.
FakeRoom g_room;

class Effects : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        // The room and services are set after the base SetUp, so that its reset of the particle
        // state cannot undo them.
        g_room = FakeRoom{};
        particles::RoomServices& s = particles::room_services();
        s.layers_in_use = [] { return g_room.layers; };
        // The sizes are written even when there is no room; only the return value tells.
        s.current_room = [](int32_t* width, int32_t* height, int32_t* speed) {
            *width = g_room.width;
            *height = g_room.height;
            *speed = g_room.speed;
            return g_room.exists;
        };
        s.game_clock_fps = [] { return g_room.clock; };
        s.measured_fps = [] { return g_room.fps; };
    }

    // Both ids are asked for anew each time, because they are -1 until an effect has made the
    // systems.
    static int32_t above() { return particles::effect_system_above(); }
    static int32_t below() { return particles::effect_system_below(); }
};

TEST_F(Effects, ASmallExplosionAtSixtyStepsASecondLivesTwentyToTwentyNineStepsAndStartsAtSpeedOne)
{
    // The first argument picks the system: false for above, true for below. Kind 0 at size 0 makes
    // 20 spray particles and then one centre, which is why the centre has index 20.
    Effect_Create(false, 0, 50, 60, 0, 0x00FFFF);
    ASSERT_EQ(ParticleSystem_ParticleCount(above()), 21);
    const ParticleSystem& s = system(above());
    // Start values outside the expected lives, so the first particle replaces both.
    int32_t shortest = 1000, longest = 0;
    for (size_t k = 0; k < 20; ++k) {
        const Particle& spray = s.particles[k];
        shortest = std::min(shortest, spray.life);
        longest = std::max(longest, spray.life);
        EXPECT_FLOAT_EQ(spray.speed, 1) << "2 x 0.5";
        EXPECT_EQ(spray.colour, 0x00FFFFu);
        EXPECT_FLOAT_EQ(spray.x, 50);
    }
    EXPECT_GE(shortest, 20);
    // The longest is 29 because the upper end of a life range is never drawn.
    EXPECT_LE(longest, 29);
    EXPECT_EQ(s.particles[20].colour, 0u) << "the centre is black whatever the colour";
    EXPECT_EQ(s.particles[20].life, 30);

    // Run by the update: the last spray particle goes at the end of its life.
    for (int32_t k = 0; k < shortest - 1; ++k) ParticleSystem_Update(above());
    EXPECT_EQ(ParticleSystem_ParticleCount(above()), 21);
    // Continues the count up to exactly `longest` updates. That is at most 29, so the centre with
    // its life of 30 has not gone yet.
    for (int32_t k = shortest - 1; k < longest; ++k) ParticleSystem_Update(above());
    EXPECT_EQ(ParticleSystem_ParticleCount(above()), 1) << "only the centre is left";
}

TEST_F(Effects, TheSpeedFactor)
{
    // The factor is 30 over the steps a second: 30 / 60 = 0.5. A measured 40 of 60 is slow enough
    // to count, giving 30 / 40 = 0.75, while 55 of 60 is ignored. No room gives 1. With layers,
    // 100 measured against a clock of 120.9 gives 30 / 100 = 0.3.
    struct Case {
        bool layers, room;
        int32_t speed;
        double clock;
        int32_t fps;
        float factor;
    } cases[] = {
        {false, true, 30, 60, 60, 1},      {false, true, 60, 60, 60, 0.5f},  {false, true, 60, 60, 30, 1},
        {false, true, 60, 60, 40, 0.75f},  {false, true, 60, 60, 55, 0.5f},  {false, false, 60, 60, 60, 1},
        {true, false, 0, 120.9, 100, 0.3f}, {true, false, 0, 60, 60, 0.5f},
    };
    for (const Case& c : cases) {
        // All five values are set in every row, so nothing carries over from the row before.
        g_room.layers = c.layers;
        g_room.exists = c.room;
        g_room.speed = c.speed;
        g_room.clock = c.clock;
        g_room.fps = c.fps;
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.factor) << c.layers << " " << c.speed << " " << c.clock << " " << c.fps;
    }
}

TEST_F(Effects, SystemsTypesAndDepthsAreMadeOnTheFirstEffectEvenOfAnUnknownKind)
{
    EXPECT_EQ(above(), -1);
    // Kinds 12 and -1 lie on either side of the known ones. They add no particles but still set
    // everything up.
    Effect_Create(false, 12, 0, 0, 1, 0);
    Effect_Create(true, -1, 0, 0, 1, 0);
    ASSERT_TRUE(ParticleSystem_Exists(above()));
    ASSERT_TRUE(ParticleSystem_Exists(below()));
    EXPECT_EQ(ParticleSystem_ParticleCount(above()) + ParticleSystem_ParticleCount(below()), 0);
    // Both systems share one set of types, so the second call adds none.
    EXPECT_EQ(ParticleType_CountLive(), 35);
    EXPECT_FLOAT_EQ(system(below()).depth, 100000);
    EXPECT_FLOAT_EQ(system(above()).depth, -100000);
    Effect_Create(false, 6, 0, 0, 1, 0);
    EXPECT_EQ(ParticleType_CountLive(), 35) << "made once";

    // The type table reset: the types are made again on the next effect.
    ParticleType_DestroyAll();
    Effect_Create(false, 6, 0, 0, 1, 0);
    EXPECT_EQ(ParticleType_CountLive(), 35);
}

TEST_F(Effects, CountsBySizeWithOneThreeAndMinusOneMedium)
{
    // Sizes 0, 1 and 2 are small, medium and large. Anything else counts as medium, so 3 and -1
    // give the 150 of size 1.
    struct Case {
        int32_t kind, size, count;
    } cases[] = {{3, 0, 75}, {3, 1, 150}, {3, 3, 150}, {3, -1, 150}, {3, 2, 250}, {4, 0, 6},  {5, 2, 16},
                 {1, 2, 1},  {9, 0, 1},   {10, 0, 2},  {10, 1, 5},   {10, 2, 9},   {11, 1, 3}, {11, 2, 7}};
    for (const Case& c : cases) {
        // Makes each row count from zero. In the first row it runs before any system exists and
        // has to cope with that.
        Effect_Clear();
        Effect_Create(true, c.kind, 100, 100, c.size, 0xFFFFFF);
        EXPECT_EQ(ParticleSystem_ParticleCount(below()), c.count) << "kind " << c.kind << " size " << c.size;
    }
}

TEST_F(Effects, SettingsOfSomeKinds)
{
    // Rain and snow ignore x and y and start above the room's top edge.
    Effect_Create(false, 10, 5000, 5000, 2, 0);
    Effect_Create(false, 11, 5000, 5000, 2, 0);
    for (const Particle& p : system(above()).particles) {
        EXPECT_GE(p.y, -30);
        EXPECT_LT(p.y, -10);
        EXPECT_LT(p.x, 640 * 1.2f);
        // The factor is 0.5 at 60 steps a second: rain lives 480 * 0.2 / 0.5 = 192 steps and snow
        // 480 * 0.5 / 0.5 = 480.
        EXPECT_EQ(p.life, p.type == system(above()).particles[0].type ? 192 : 480) << "room height x 0.2 or 0.5 / e";
    }
    const ParticleType& rain = *ParticleType_Get(system(above()).particles[0].type);
    EXPECT_EQ(rain.shape, 3);
    EXPECT_TRUE(rain.orientationRelative);
    EXPECT_FLOAT_EQ(rain.speedMin, 3.5f);
    // Straight down is 270, so the rain falls slightly aslant.
    EXPECT_FLOAT_EQ(rain.directionMin, 260);

    // Without a room, rain and snow make nothing.
    Effect_Clear();
    g_room.exists = false;
    // Start positions and lives come from the room's size, so without one there is nothing to work
    // from.
    Effect_Create(false, 10, 0, 0, 2, 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(above()), 0);
    g_room.exists = true;

    // Smoke spreads around the point; the ellipse is flattened; the firework falls.
    Effect_Create(false, 4, 100, 100, 2, 0);
    for (const Particle& p : system(above()).particles) {
        EXPECT_LE(std::fabs(p.x - 100), 30);
        EXPECT_LE(std::fabs(p.y - 100), 30);
        EXPECT_EQ(p.life, 100);
    }
    // Cleared so that the ellipse is particle 0.
    Effect_Clear();
    Effect_Create(false, 2, 0, 0, 0, 0);
    const ParticleType& ellipse = *ParticleType_Get(system(above()).particles[0].type);
    EXPECT_FLOAT_EQ(ellipse.yscale, 0.5f);
    EXPECT_FLOAT_EQ(ellipse.sizeIncrement, 0.1f);
    EXPECT_EQ(ellipse.shape, 6);
    Effect_Create(false, 3, 0, 0, 2, 0);
    // There is no clear before the firework; as the newest it is found at the back.
    const ParticleType& firework = *ParticleType_Get(system(above()).particles.back().type);
    EXPECT_FLOAT_EQ(firework.gravityAmount, 0.085f);
    EXPECT_FLOAT_EQ(firework.gravityDirection, 270);
    EXPECT_EQ(firework.lifeMin, 60);
    EXPECT_EQ(firework.lifeMax, 80);
}

TEST_F(Effects, ClearingEmptiesBothSystemsAndKeepsThem)
{
    Effect_Create(false, 0, 0, 0, 1, 0);
    Effect_Create(true, 0, 0, 0, 1, 0);
    const int32_t a = above(), b = below();
    // Only particles go. The next effect has to find the same system again, which the last line
    // checks by its id.
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_ParticleCount(a), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(b), 0);
    EXPECT_TRUE(ParticleSystem_Exists(a) && ParticleSystem_Exists(b));
    Effect_Create(false, 0, 0, 0, 1, 0);
    EXPECT_EQ(above(), a);
}

TEST_F(Effects, WithLayersTheSystemsTakeTheLayerDepths)
{
    g_room.layers = true;
    // No room services for elements: a layer element cannot be made, so no system is made.
    Effect_Create(false, 0, 0, 0, 1, 0);
    EXPECT_EQ(above(), -1);
    // Any id that is not negative will do as the element; nothing here looks it up.
    particles::room_services().add_element_at_depth = [](int32_t, int32_t) { return 77; };
    // The failed attempt must not be remembered: the same call now makes both systems.
    Effect_Create(false, 0, 0, 0, 1, 0);
    // These depths replace the 100000 and -100000 used without layers.
    EXPECT_FLOAT_EQ(system(below()).depth, 50);
    EXPECT_FLOAT_EQ(system(above()).depth, -15000);
    EXPECT_EQ(ParticleSystem_ParticleCount(above()), 21);
}

}  // namespace
}  // namespace particle_test
