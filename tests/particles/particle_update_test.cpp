// The update step of a system (ageing, spawning, motion with gravity and wiggle, colour and
// alpha over life, streams), the particle store, types and their defaults, and emitters.
#include <cmath>
#include <set>

#include "particle_fixture.h"
#include "particles/particle_layers.h"
#include "runtime/error.h"

namespace particle_test {
namespace {

TEST_F(ParticleTest, GravityDownOnAStillParticleGivesSpeedAndDirectionAndMovesItDown)
{
    const int32_t t = type_of_life(100);
    // Directions are degrees with 0 to the right and 90 up, so 270 points down, where y grows.
    ParticleType_SetGravity(t, 0.5f, 270);
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 10, 20, t, 1);
    // A type without a speed setting gives a still particle, so all motion below comes from
    // gravity.
    ASSERT_FLOAT_EQ(particle(ps, 0).speed, 0);
    // Gravity changes the velocity before the move, so the first step already covers 0.5, from 20
    // to 20.5. The second covers 1.0 and ends at 21.5.
    ParticleSystem_Update(ps);
    const Particle& p = particle(ps, 0);
    EXPECT_NEAR(p.speed, 0.5f, 1e-6);
    EXPECT_NEAR(p.direction, 270.0f, 1e-4);
    EXPECT_NEAR(p.x, 10.0f, 1e-5);
    EXPECT_NEAR(p.y, 20.5f, 1e-5) << "down is y growing";
    // The previous position is the one before this update's move.
    EXPECT_FLOAT_EQ(p.xprevious, 10);
    EXPECT_FLOAT_EQ(p.yprevious, 20);
    ParticleSystem_Update(ps);
    // The particle is fetched again instead of being read through `p`, since a reference into the
    // store need not outlive an update that changes it.
    EXPECT_NEAR(particle(ps, 0).speed, 1.0f, 1e-6);
    EXPECT_NEAR(particle(ps, 0).y, 21.5f, 1e-4);
}

TEST_F(ParticleTest, SpeedIncrementsStopAtZeroAndDirectionsTurn)
{
    const int32_t t = type_of_life(100);
    // Increments are applied before the move: the first step runs at 2 - 0.75 = 1.25 in direction
    // 0 + 90 = 90, not at the starting values.
    ParticleType_SetSpeed(t, 2, 2, -0.75f, 0);
    ParticleType_SetDirection(t, 0, 0, 90, 0);
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 0, 0, t, 1);
    ParticleSystem_Update(ps);  // speed 1.25 at direction 90: up
    EXPECT_NEAR(particle(ps, 0).y, -1.25f, 1e-5);
    EXPECT_NEAR(particle(ps, 0).x, 0, 1e-5);
    ParticleSystem_Update(ps);  // speed 0.5 at 180: left
    EXPECT_NEAR(particle(ps, 0).x, -0.5f, 1e-5);
    // 0.5 - 0.75 would be -0.25. Without the stop at zero the particle would start moving
    // backwards, so x has to stay at -0.5.
    ParticleSystem_Update(ps);  // speed clamped to 0
    EXPECT_FLOAT_EQ(particle(ps, 0).speed, 0);
    EXPECT_NEAR(particle(ps, 0).x, -0.5f, 1e-5);
}

TEST_F(ParticleTest, LivesSizesAndRangesThatAreEmpty)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetLife(t, 10, 20);
    // The maximum is below the minimum on purpose.
    ParticleType_SetSize(t, 1, 0.5f, 0, 0);
    const int32_t ps = ParticleSystem_Create(-1, true);
    // With ten possible lives, 500 particles all but surely include both 10 and 19.
    Particle_Create(ps, 0, 0, t, 500);
    std::set<int32_t> lives;
    for (const Particle& p : system(ps).particles) {
        lives.insert(p.life);
        EXPECT_FLOAT_EQ(p.size, 1) << "max below min gives min";
    }
    // The set is sorted, so its ends are the shortest and the longest life.
    EXPECT_EQ(*lives.begin(), 10);
    EXPECT_EQ(*lives.rbegin(), 19) << "the life range's top is never reached";

    // An empty range draws no random number: the wiggle phase comes from the same draw either way.
    ParticleType_SetLife(t, 30, 30);
    ParticleSystem_ClearParticles(ps);
    // The same seed is used twice: once for the creation, once for a bare draw. If life or another
    // empty range took a number first, the phase would get a later one and differ from `next`.
    Random_SetSeed(7);
    Particle_Create(ps, 0, 0, t, 1);
    Random_SetSeed(7);
    const uint32_t next = Random_Int(100000);
    EXPECT_EQ(particle(ps, 0).life, 30);
    EXPECT_EQ(particle(ps, 0).wigglePhase, int32_t(next));
}

TEST_F(ParticleTest, AShortLifeDiesInItsFirstUpdateAndSpawnsItsDeathParticlesAgedInTheSamePass)
{
    const int32_t child = type_of_life(5);
    const int32_t t = type_of_life(1);
    ParticleType_SetDeath(t, 2, child);
    const int32_t ps = ParticleSystem_Create(-1, true);
    // The one parent reaches its life of 1 in the first update and adds two children at its own
    // place. They join the end of the list that the ageing pass is still walking through, so it
    // reaches them too.
    Particle_Create(ps, 3, 4, t, 1);
    ParticleSystem_Update(ps);
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), 2);
    for (const Particle& p : system(ps).particles) {
        EXPECT_EQ(p.type, child);
        EXPECT_EQ(p.age, 1) << "spawned during the ageing pass, aged in it";
        EXPECT_FLOAT_EQ(p.x, 3);
    }

    // A life of 0 or less goes in the first update as well.
    const int32_t none = type_of_life(0);
    Particle_Create(ps, 0, 0, none, 3);
    // The three newcomers go at once, while the two children only reach age 2 of 5. The count is
    // therefore still 2.
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 2);
}

TEST_F(ParticleTest, RemovalKeepsTheCreationOrder)
{
    const int32_t shortLife = type_of_life(2);
    const int32_t longLife = type_of_life(10);
    const int32_t ps = ParticleSystem_Create(-1, true);
    // x serves as a label: even numbers get the short life and odd ones the long life.
    for (int32_t k = 0; k < 6; ++k) Particle_Create(ps, float(k), 0, k % 2 == 0 ? shortLife : longLife, 1);
    ParticleSystem_Update(ps);
    ParticleSystem_Update(ps);
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), 3);
    // After two updates 0, 2 and 4 are gone, and 1, 3 and 5 must follow each other in that order.
    // Filling a gap with the last particle would break it, and with it the draw order by age.
    for (size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(particle(ps, k).x, float(2 * k + 1));
}

TEST_F(ParticleTest, SpawnChancesOfNegativeNumbers)
{
    const int32_t child = type_of_life(1000);
    const int32_t t = type_of_life(1);
    // A negative number -n means one particle with a chance of one in n, not a count.
    ParticleType_SetDeath(t, -4, child);
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 0, 0, t, 4000);
    ParticleSystem_Update(ps);
    // 4000 / 4 = 1000 with a standard deviation of about 27, so 120 leaves more than four of them.
    EXPECT_NEAR(ParticleSystem_ParticleCount(ps), 1000, 120) << "one in four deaths spawns";

    ParticleSystem_ClearParticles(ps);
    ParticleType_SetDeath(t, -1, child);
    Particle_Create(ps, 0, 0, t, 50);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 50) << "-1 spawns every time";

    // A step number of -1 spawns one particle every step.
    ParticleSystem_ClearParticles(ps);
    const int32_t parent = type_of_life(100);
    ParticleType_SetStep(parent, -1, child);
    // One parent adds one child in each of two updates: 1, 2, 3. The children have no step number
    // and live 1000 steps, so they change nothing.
    Particle_Create(ps, 0, 0, parent, 1);
    ParticleSystem_Update(ps);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 3);
}

TEST_F(ParticleTest, StepSpawningOfTheOwnTypeRaisesButDeathSpawningOfItIsAllowed)
{
    // A life of 3 keeps both particles alive through the two updates below, so the count can only
    // change by spawning.
    const int32_t t = type_of_life(3);
    ParticleType_SetStep(t, 1, t);
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 0, 0, t, 2);
    bool raised = false;
    try {
        ParticleSystem_Update(ps);
    } catch (const QXVNLException& e) {
        raised = true;
        EXPECT_NE(std::string(e.what()).find("Error: a particle cannot spawn another of the same type"),
                  std::string::npos);
    }
    EXPECT_TRUE(raised);
    // The raise comes before anything is added.
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 2);

    // While errors are suppressed the raise returns: the same-type particles are still not made.
    {
        // The guard works for its scope only, so errors raise again after the block.
        VMErrorSuppressGuard quiet;
        ParticleSystem_Update(ps);
    }
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 2);

    const int32_t d = type_of_life(2);
    ParticleType_SetDeath(d, 1, d);
    ParticleSystem_ClearParticles(ps);
    Particle_Create(ps, 0, 0, d, 1);
    // The first update only ages the particle to 1. The second kills it at 2, and its child, aged
    // to 1 in the same pass, stays.
    ParticleSystem_Update(ps);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 1) << "the dead one gave one of its own type";
}

TEST_F(ParticleTest, ParticlesSpawnedInAnUpdateSpawnNothingInItSoThatSpawnCyclesEnd)
{
    // A life-1 type dying into itself: its child dies in the same pass without a child of its own.
    const int32_t d = type_of_life(1);
    ParticleType_SetDeath(d, 1, d);
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 0, 0, d, 1);
    // If the child could spawn as it died, each death would add a particle to the pass that is
    // still running and the pass would never end.
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);

    // Two types stepping into each other: one generation a step.
    const int32_t a = type_of_life(100), b = type_of_life(100);
    ParticleType_SetStep(a, 1, b);
    ParticleType_SetStep(b, 1, a);
    // One a gives a and b, and in the next update each of those adds one of the other type: 1, 2,
    // 4. Newcomers wait for the following update.
    Particle_Create(ps, 0, 0, a, 1);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 2);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 4);
}

TEST_F(ParticleTest, ColoursAndAlphaOverTheLife)
{
    const int32_t t = type_of_life(10);
    // The low byte is red, so the colour runs from red to blue.
    ParticleType_SetColour2(t, 0x0000FF, 0xFF0000);
    ParticleType_SetAlpha2(t, 1, 0);
    const ParticleType& type = *ParticleType_Get(t);
    EXPECT_FLOAT_EQ(type.alpha2, 0.5f) << "the middle alpha is the mean";
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 0, 0, t, 1);
    EXPECT_EQ(particle(ps, 0).colour, 0x0000FFu);
    EXPECT_FLOAT_EQ(particle(ps, 0).alpha, 1);
    for (int k = 0; k < 5; ++k) ParticleSystem_Update(ps);
    // At age 5 of 10 both bytes are 127.5, rounded up to 0x80.
    EXPECT_EQ(particle(ps, 0).colour, 0x800080u) << "half way: an even merge";
    EXPECT_NEAR(particle(ps, 0).alpha, 0.5f, 1e-6);

    // Changing the type reaches a particle that is already alive, because its colour is worked out
    // from the type in each update.
    ParticleType_SetColour3(t, 0x000000, 0x0000FF, 0x00FF00);
    ParticleSystem_Update(ps);  // age 6 of 10: 2 x 0.6 - 1 = 0.2 of the way from colour 2 to 3
    // A fifth of the way from red to green: red 255 * 0.8 = 204, which is CC, and green 255 * 0.2
    // = 51, which is 33.
    EXPECT_EQ(particle(ps, 0).colour, 0x0033CCu);

    // A coloured create keeps its colour in the fixed modes.
    const int32_t mix = type_of_life(10);
    // This mode picks a colour once, at creation, so the update leaves a given colour alone.
    ParticleType_SetColourMix(mix, 0x000000, 0xFFFFFF);
    Particle_CreateColoured(ps, 0, 0, mix, 0x123456, 1);
    ParticleSystem_Update(ps);
    // The first particle is still alive at age 7 of 10, so the new one is at the back.
    EXPECT_EQ(system(ps).particles.back().colour, 0x123456u);
}

TEST_F(ParticleTest, RgbAndHsvColoursAreDrawnPerComponent)
{
    const int32_t t = type_of_life(10);
    // Each component is a pair of minimum and maximum, here equal. Packed with red lowest, 10, 20
    // and 30 become 0A, 14 and 1E.
    ParticleType_SetColourRgb(t, 10, 10, 20, 20, 30, 30);
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 0, 0, t, 1);
    EXPECT_EQ(particle(ps, 0).colour, 0x1E140Au);
    ParticleType_SetColourHsv(t, 0, 0, 0, 0, 255, 255);
    Particle_Create(ps, 0, 0, t, 1);
    // The first particle is still there, so this one has index 1.
    EXPECT_EQ(particle(ps, 1).colour, 0xFFFFFFu) << "no saturation at full value is white";
}

TEST_F(ParticleTest, TypeDefaultsAndClearKeepsTheBlend)
{
    const int32_t t = ParticleType_Create();
    // A reference into the table, so the checks below see each later change. It must not be used
    // once the type is destroyed.
    const ParticleType& type = *ParticleType_Get(t);
    EXPECT_EQ(type.sprite, -1);
    EXPECT_EQ(type.lifeMin, 100);
    EXPECT_FLOAT_EQ(type.gravityDirection, 270);
    EXPECT_EQ(type.colourParameters[0], 0xFFFFFFu);
    ParticleType_SetBlend(t, true);
    ParticleType_SetSize(t, 3, 4, 0, 0);
    // Everything goes back to its default except the blend: the size returns from 3 to 1 while
    // `additive` stays true.
    ParticleType_Clear(t);
    EXPECT_TRUE(type.additive);
    EXPECT_FLOAT_EQ(type.sizeMin, 1);

    // The sprite number is stored without the sprite having to exist in this test.
    ParticleType_SetSprite(t, 4, false, false, false);
    ParticleType_SetShape(t, 3);
    EXPECT_EQ(type.sprite, -1) << "a shape takes the place of the sprite";

    ParticleType_Destroy(t);
    EXPECT_FALSE(ParticleType_Exists(t));
    EXPECT_EQ(ParticleType_Create(), t) << "the free slot is used again";
}

TEST_F(ParticleTest, MissingSystemsAndTypesAreReportedOrIgnored)
{
    const int32_t t = type_of_life(10);
    const int32_t ps = ParticleSystem_Create(-1, true);
    // Only the messages are compared. Missing things are reported on standard output and the call
    // returns; nothing is raised.
    EXPECT_EQ(printed([&] { Particle_Create(ps + 1, 0, 0, t, 1); }),
              "part_particles_create :: particle system does not exist!\n");
    EXPECT_EQ(printed([&] { Particle_CreateColoured(ps, 0, 0, t + 1, 0, 1); }),
              "part_particles_create :: particle type does not exist!\n");
    EXPECT_EQ(printed([&] { ParticleEmitter_Stream(ps, 3, t, 1); }),
              "part_emitter_stream :: specified emitter does not exist\n");
    EXPECT_EQ(printed([&] { ParticleEmitter_Stream(-1, 0, t, 1); }),
              "part_emitter_stream :: particle system does not exist!\n");
    ParticleSystem_Destroy(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
    // Updating or setting the depth of a destroyed system does nothing, and creating an emitter in
    // it gives -1.
    ParticleSystem_Update(ps);
    ParticleSystem_SetDepth(ps, 3);
    EXPECT_EQ(ParticleEmitter_Create(ps), -1);

    // A particle whose type is destroyed still ages and goes at the end of its life, unmoved.
    const int32_t live = ParticleSystem_Create(-1, true);
    const int32_t gone = type_of_life(2);
    ParticleType_SetSpeed(gone, 5, 5, 0, 0);
    Particle_Create(live, 1, 1, gone, 1);
    // The particle keeps its own life, so it can age without its type. The motion needs the type
    // and is skipped: with it, x would be 1 + 5 = 6.
    ParticleType_Destroy(gone);
    ParticleSystem_Update(live);
    EXPECT_FLOAT_EQ(particle(live, 0).x, 1);
    ParticleSystem_Update(live);
    EXPECT_EQ(ParticleSystem_ParticleCount(live), 0);
}

TEST_F(ParticleTest, AutomaticUpdateAndTheTwoClears)
{
    const int32_t t = type_of_life(50);
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t em = ParticleEmitter_Create(ps);
    ParticleEmitter_SetRegion(ps, em, 0, 10, 0, 10, kRegionRectangle, kDistributionLinear);
    // Two particles in each update, for as long as the emitter exists.
    ParticleEmitter_Stream(ps, em, t, 2);
    ParticleSystem_SetAutomaticUpdate(ps, false);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0) << "frozen without automatic update";
    // The flag holds back only the update of all systems; a direct call still works.
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 2);
    // An age of 0 shows that the emitters run after the ageing pass, unlike death spawns, which
    // are aged in it.
    EXPECT_EQ(particle(ps, 0).age, 0) << "stream particles are born after the motion";

    ParticleSystem_ClearParticles(ps);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 2) << "the emitters stay";

    // Every setting is moved away from its default first, otherwise the checks after the clear
    // would prove nothing.
    ParticleSystem_SetDepth(ps, 5);
    ParticleSystem_SetPosition(ps, 1, 2);
    ParticleSystem_SetDrawOrder(ps, false);
    ParticleSystem_SetAutomaticDraw(ps, false);
    ParticleSystem_Clear(ps, true);
    const ParticleSystem& s = system(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
    EXPECT_TRUE(s.emitters.empty());
    EXPECT_EQ(ParticleEmitter_CountLive(), 0);
    EXPECT_FLOAT_EQ(s.depth, 0);
    EXPECT_FLOAT_EQ(s.x, 0);
    EXPECT_TRUE(s.oldToNew && s.automaticUpdate && s.automaticDraw);
    // With its emitters gone the system streams no more, so it stays empty.
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);
}

TEST_F(ParticleTest, EmittersAreReusedAndCounted)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t a = ParticleEmitter_Create(ps);
    const int32_t b = ParticleEmitter_Create(ps);
    EXPECT_EQ(ParticleEmitter_CountLive(), 2);
    ParticleEmitter_Destroy(ps, a);
    EXPECT_FALSE(ParticleEmitter_Exists(ps, a));
    // The freed slot is filled again, and b keeps its index throughout.
    EXPECT_EQ(ParticleEmitter_Create(ps), a);
    EXPECT_TRUE(ParticleEmitter_Exists(ps, b));
    EXPECT_FALSE(ParticleEmitter_Exists(ps, 7));
    ParticleSystem_Destroy(ps);
    // Two emitters were alive, and both go with their system although neither was destroyed by
    // itself.
    EXPECT_EQ(ParticleEmitter_CountLive(), 0);
}

TEST_F(ParticleTest, BurstRegionsAndChances)
{
    const int32_t t = type_of_life(10);
    const int32_t ps = ParticleSystem_Create(-1, true);
    const int32_t em = ParticleEmitter_Create(ps);

    // A region without width or height is a single point, whatever the shape and distribution.
    ParticleEmitter_SetRegion(ps, em, 5, 5, 7, 7, kRegionEllipse, kDistributionGaussian);
    ParticleEmitter_Burst(ps, em, t, 20);
    for (const Particle& p : system(ps).particles) EXPECT_TRUE(p.x == 5 && p.y == 7);

    ParticleSystem_ClearParticles(ps);
    // A line runs from the corner (0, 0) to (100, 50), so y is half of x at every point.
    ParticleEmitter_SetRegion(ps, em, 0, 100, 0, 50, kRegionLine, kDistributionInverse);
    ParticleEmitter_Burst(ps, em, t, 200);
    for (const Particle& p : system(ps).particles) EXPECT_NEAR(p.y, p.x / 2, 1e-3) << "on the diagonal";

    ParticleSystem_ClearParticles(ps);
    ParticleEmitter_SetRegion(ps, em, -10, 10, -10, 10, kRegionDiamond, kDistributionLinear);
    ParticleEmitter_Burst(ps, em, t, 300);
    // No point may be dropped for lying outside the diamond: all 300 have to be made and all have
    // to be inside.
    ASSERT_EQ(ParticleSystem_ParticleCount(ps), 300);
    // The half width and half height are both 10, so the edge is |x| + |y| = 10. The extra 0.001
    // is for float rounding.
    for (const Particle& p : system(ps).particles) EXPECT_LE(std::fabs(p.x) + std::fabs(p.y), 10.001f);

    ParticleSystem_ClearParticles(ps);
    int32_t bursts = 0;
    for (int32_t k = 0; k < 3000; ++k) {
        const int32_t before = ParticleSystem_ParticleCount(ps);
        ParticleEmitter_Burst(ps, em, t, -3);
        const int32_t made = ParticleSystem_ParticleCount(ps) - before;
        // A chance gives one particle or none, never the number itself.
        ASSERT_LE(made, 1);
        bursts += made;
    }
    // 3000 / 3 = 1000 with a standard deviation of about 26.
    EXPECT_NEAR(bursts, 1000, 100) << "one in three";

    // A stream of -2 makes one particle in about half of the updates.
    ParticleSystem_ClearParticles(ps);
    // Longer than the 2000 updates below, so no particle dies and the count equals the number
    // made.
    ParticleType_SetLife(t, 10000, 10000);
    ParticleEmitter_Stream(ps, em, t, -2);
    for (int32_t k = 0; k < 2000; ++k) ParticleSystem_Update(ps);
    EXPECT_NEAR(ParticleSystem_ParticleCount(ps), 1000, 100);
}

TEST_F(ParticleTest, DistributionsCrowdTheMiddleOrTheEnds)
{
    // Indexed by the distribution number: 0 is even, 1 crowds the middle and 2 the ends.
    int32_t middle[3] = {}, ends[3] = {};
    for (int32_t d = 0; d < 3; ++d) {
        for (int32_t k = 0; k < 6000; ++k) {
            const float v = Particle_RandomInRange(0, 1, d);
            ASSERT_TRUE(v >= 0 && v <= 1) << v;
            // This band and the two end bands together each cover a fifth of the range, so an even
            // spread puts 6000 / 5 = 1200 into either.
            if (v > 0.4f && v < 0.6f) ++middle[d];
            if (v < 0.1f || v > 0.9f) ++ends[d];
        }
    }
    EXPECT_NEAR(middle[0], 1200, 150);
    EXPECT_GT(middle[1], middle[0] + 400);
    EXPECT_GT(ends[2], ends[0] + 400);
    // An empty or reversed range gives its first value.
    EXPECT_FLOAT_EQ(Particle_RandomInRange(3, 3, 0), 3);
    EXPECT_FLOAT_EQ(Particle_RandomInRange(3, 1, 1), 3);
}

TEST_F(ParticleTest, SystemsTakeTheFirstFreeSlotAndAreCounted)
{
    const int32_t a = ParticleSystem_Create(-1, true);
    const int32_t b = ParticleSystem_Create(-1, true);
    EXPECT_EQ(ParticleSystem_CountLive(), 2);
    // Frees the lower of two slots, so the next creation has to choose it over a new one at the
    // end. b must stay where it is.
    ParticleSystem_Destroy(a);
    EXPECT_FALSE(ParticleSystem_Exists(a));
    EXPECT_EQ(ParticleSystem_Create(-1, true), a);
    EXPECT_TRUE(ParticleSystem_Exists(b));
    EXPECT_EQ(system(b).elementId, -1) << "no layers: no element";
}

}  // namespace
}  // namespace particle_test

namespace particle_test {
namespace {

// Script values at the ends of their ranges: lives, colour components and alpha stay in range.
TEST_F(ParticleTest, ValuesAtTheEndsOfTheirRangesStayInRange)
{
    const int32_t t = ParticleType_Create();
    // The range ends at the largest int32_t, so adding the random part to the minimum must not
    // overflow into a negative life.
    ParticleType_SetLife(t, 2147483000, 2147483647);
    // Components above 255 are held at 255 instead of spilling into the next byte: red and blue
    // full with green 0 give FF00FF.
    ParticleType_SetColourRgb(t, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    const int32_t ps = ParticleSystem_Create(-1, true);
    Particle_Create(ps, 0, 0, t, 50);
    for (const Particle& p : system(ps).particles) {
        EXPECT_GE(p.life, 2147483000);
        EXPECT_EQ(p.colour, 0xFF00FFu);
    }
    // The type is changed while 50 of its particles live. They keep the life they drew, so they
    // outlast the update below.
    ParticleType_SetLife(t, 5, 5);
    ParticleType_SetAlpha1(t, std::nanf(""));
    ParticleType_SetSize(t, 1e30f, 1e30f, 0, 0);
    Particle_Create(ps, 0, 0, t, 1);
    ParticleSystem_Update(ps);
    // 50 + 1: neither an alpha that is no number nor a huge size makes the update drop a particle.
    EXPECT_EQ(ParticleSystem_ParticleCount(ps), 51);
}

}  // namespace
}  // namespace particle_test
