// The world's particles through their builtins: group ids and the group table, shapes kept from
// group to group, joins, export into buffers, the system's settings, region deletes, the refused
// forms and the no-world messages; and water settling on a static box.
#include <box2d/box2d.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/buffer_table.h"
#include "data/ds_list.h"
#include "data/ds_pools.h"
#include "physics_test_fixture.h"
#include "runtime/conversions.h"

namespace {

using physics_test::PhysicsTest;
using world_test::error_of;

// Runs particles, particle groups and the system's settings through the script builtins and
// compares the results with the world's group table and the library's buffers. A group takes three
// steps: begin, a shape, or none to use the last one again, and end, which gives its id or -1.
// Deleting only marks particles, so a test has to step the world before the total drops. Particles
// are addressed by their index in the library's buffers, and a group owns one contiguous range of
// them.
class PhysicsParticles : public PhysicsTest {
protected:
    // A group of `flags` at (x, y) px begun at `angle` degrees, white, alpha 1, category 0.
    static void begin(double x, double y, double angle = 0, double flags = 0, double groupFlags = 0)
    {
        // The three zeros after the angle are the velocity in x and y and the angular velocity.
        call(Fphysics_particle_group_begin, nullptr, {flags, groupFlags, x, y, angle, 0, 0, 0, 0xFFFFFF, 1, 1, 0});
    }
    static double end() { return call(Fphysics_particle_group_end, nullptr, {}); }
    // Gives 0 both for an empty group and for an id without a group, so a test that must tell them
    // apart looks at the group table.
    static double count(double group) { return call(Fphysics_particle_group_count, nullptr, {group}); }
    static double particles() { return call(Fphysics_particle_count, nullptr, {}); }
    // Returns the new particle's buffer index, or -1 when the maximum count is reached. The flags
    // come last here, so that they can be left out, but first in the builtin.
    static double create(double x, double y, double colour = 0xFFFFFF, double alpha = 1, double category = 0,
                         double flags = 0)
    {
        return call(Fphysics_particle_create, nullptr, {flags, x, y, 0, 0, colour, alpha, category});
    }
    // Destroyed particles leave at the next step.
    void step() { Physics_CurrentWorld()->StepLibrary(1.0f / 60.0f); }
};

TEST_F(PhysicsParticles, GroupIdsAreTableSlotsReusedAfterDeleteAndJoinAndTheShapeCarriesOver)
{
    make_world(0.1f);
    // The lattice is three quarters of a particle's diameter: 0.75 * 4 px = 3 px.
    call(Fphysics_particle_set_radius, nullptr, {2});  // a lattice of 3 px
    begin(100, 100);
    call(Fphysics_particle_group_circle, nullptr, {20});
    EXPECT_EQ(end(), 0.0);
    const double circleCount = count(0);
    EXPECT_GT(circleCount, 10.0);
    // No new shape: the previous circle again, elsewhere.
    begin(300, 100);
    EXPECT_EQ(end(), 1.0);
    EXPECT_EQ(count(1), circleCount);
    // The same count around a new centre shows that the kept shape is placed relative to each
    // group's own position.
    EXPECT_NEAR(call(Fphysics_particle_group_get_centre_x, nullptr, {1}), 300.0, 0.5);
    begin(500, 100);
    call(Fphysics_particle_group_box, nullptr, {10, 0});  // 0: one pixel on that side
    EXPECT_EQ(end(), 2.0);
    EXPECT_GT(count(2), 0.0);

    call(Fphysics_particle_group_delete, nullptr, {1});
    // The group reads as empty at once, although its particles stay in the buffers until the next
    // step.
    EXPECT_EQ(count(1), 0.0);
    begin(700, 100);
    call(Fphysics_particle_group_circle, nullptr, {20});
    EXPECT_EQ(end(), 1.0);  // the emptied slot
    step();
    // After the step the marked circle is gone: groups 0 and 1 hold a circle each and group 2 the
    // box.
    EXPECT_EQ(particles(), 2 * circleCount + count(2));

    // Join 2 into 0: 2 is free, 0 holds both, the ranges stay contiguous.
    const double box = count(2);
    // The first id survives and takes over the particles of the second.
    call(Fphysics_particle_group_join, nullptr, {0, 2});
    EXPECT_EQ(count(2), 0.0);
    EXPECT_EQ(count(0), circleCount + box);
    const PhysicsParticleGroup* g0 = Physics_CurrentWorld()->particle_group(0);
    const PhysicsParticleGroup* g1 = Physics_CurrentWorld()->particle_group(1);
    EXPECT_EQ(g0->GetBufferIndex(), 0);
    // Group 1 begins right where the joined range ends, so the join left neither a gap nor an
    // overlap.
    EXPECT_EQ(g1->GetBufferIndex(), int32_t(circleCount + box));
    begin(900, 100);
    EXPECT_EQ(end(), 2.0);
    // Three groups fill the table of three slots exactly, so the next one has to enlarge it.
    EXPECT_EQ(Physics_CurrentWorld()->particle_group_table_size(), 3);
    begin(1100, 100);
    EXPECT_EQ(end(), 3.0);  // the table grows 3 -> 6
    EXPECT_EQ(Physics_CurrentWorld()->particle_group_table_size(), 6);

    // A group emptied by deleting its particles one by one goes at the next step.
    const PhysicsParticleGroup* g3 = Physics_CurrentWorld()->particle_group(3);
    // The indices hold during the loop because a delete only marks: neither the group's start nor
    // its count changes before the step.
    for (int32_t i = 0; i < g3->GetParticleCount(); ++i)
        call(Fphysics_particle_delete, nullptr, {double(g3->GetBufferIndex() + i)});
    step();
    // The step removed the group itself, so g3 must not be used from here on.
    EXPECT_EQ(Physics_CurrentWorld()->particle_group(3), nullptr);
    EXPECT_EQ(count(3), 0.0);
    // Slot 5 lies inside the table of 6, which makes this the case of an empty slot and not of an
    // id out of range.
    EXPECT_EQ(call(Fphysics_particle_group_get_x, nullptr, {5}), 0.0);  // never held a group
}

// An empty group (a circle of radius 0 holds no lattice point) that ends up inside another
// group's range after a join must not split that group when a third group is joined into it.
TEST_F(PhysicsParticles, JoiningIntoAnEmptyGroupLeftInsideAnotherKeepsBothContiguous)
{
    make_world(0.1f);
    call(Fphysics_particle_set_radius, nullptr, {2});
    begin(100, 100);
    call(Fphysics_particle_group_circle, nullptr, {20});
    const double b = end();
    const double n = count(b);
    ASSERT_GT(n, 0.0);
    begin(300, 100);
    // The group without particles is created between the two circles, so that it sits between
    // their ranges when those are joined.
    call(Fphysics_particle_group_circle, nullptr, {0});
    const double empty = end();
    ASSERT_EQ(count(empty), 0.0);
    begin(500, 100);
    call(Fphysics_particle_group_circle, nullptr, {20});
    const double a = end();
    call(Fphysics_particle_group_join, nullptr, {a, b});  // a now holds 2n, b's slot is free
    begin(700, 100);
    // No new shape is given, so this is the circle of 20 px again, with n particles.
    const double c = end();
    // The particles of c have to move next to the empty group's position. If that lay within a's
    // range, they would land in the middle of a's particles.
    call(Fphysics_particle_group_join, nullptr, {empty, c});

    EXPECT_EQ(count(a), 2 * n);
    EXPECT_EQ(count(empty), n);
    const PhysicsParticleGroup* ga = Physics_CurrentWorld()->particle_group(int32_t(a));
    const PhysicsParticleGroup* ge = Physics_CurrentWorld()->particle_group(int32_t(empty));
    // Two half-open ranges are apart when one ends at or before the start of the other; either
    // order is accepted.
    const bool disjoint = ga->GetBufferIndex() + ga->GetParticleCount() <= ge->GetBufferIndex() ||
                          ge->GetBufferIndex() + ge->GetParticleCount() <= ga->GetBufferIndex();
    EXPECT_TRUE(disjoint);
    // Deleting a takes only a's particles.
    call(Fphysics_particle_group_delete, nullptr, {a});
    step();
    EXPECT_EQ(particles(), n);
    EXPECT_EQ(count(empty), n);
}

TEST_F(PhysicsParticles, RefusedFormsLeaveEverythingAsItWas)
{
    make_world(0.1f);
    begin(100, 100);
    EXPECT_EQ(end(), -1.0);  // no shape yet
    call(Fphysics_particle_group_polygon, nullptr, {});
    call(Fphysics_particle_group_add_point, nullptr, {0, 0});
    call(Fphysics_particle_group_add_point, nullptr, {10, 0});
    EXPECT_EQ(end(), -1.0);  // two points
    // Adds (40, 0) to (220, 0), ten more points after the first two. All lie on y = 0, so the
    // polygon has no area whichever of them are kept.
    for (double k = 2; k < 12; ++k) call(Fphysics_particle_group_add_point, nullptr, {20 * k, 0});
    EXPECT_EQ(end(), -1.0);  // collinear (and the points past the eighth ignored)
    EXPECT_EQ(particles(), 0.0);

    call(Fphysics_particle_group_circle, nullptr, {15});
    // The first accepted group gets id 0, so the three refusals above used up no slot.
    EXPECT_EQ(end(), 0.0);
    const double n = count(0);
    call(Fphysics_particle_group_join, nullptr, {0, 0});
    EXPECT_EQ(count(0), n);
    // A wrongly marked particle would only vanish at a step, so the count is checked again after
    // one.
    step();
    EXPECT_EQ(count(0), n);

    // Zero, negative, NaN and infinite radii are all refused, and the default of 1 m is still
    // there afterwards.
    for (const double r : {0.0, -3.0, double(NAN), double(INFINITY)}) call(Fphysics_particle_set_radius, nullptr, {r});
    EXPECT_EQ(call(Fphysics_particle_get_radius, nullptr, {}), 10.0f);  // 1 m at 0.1
    // A maximum below the present count is refused; the 0 read back is the default, under which
    // the n particles could be created.
    call(Fphysics_particle_set_max_count, nullptr, {n - 1});
    EXPECT_EQ(call(Fphysics_particle_get_max_count, nullptr, {}), 0.0);
    // Leaves room for exactly one more: it gets index n, and the next create returns -1.
    call(Fphysics_particle_set_max_count, nullptr, {n + 1});
    EXPECT_EQ(create(0, 0), n);
    EXPECT_EQ(create(0, 0), -1.0);  // full

    // A region of fewer than three points, or of points in a line, deletes nothing.
    const int32_t two = DsList_CreateIndex();
    // Five numbers make two points and an unpaired 100, which is not enough for a region.
    for (const double v : {-100.0, -100.0, 100.0, 100.0, 100.0}) DsList_AddInt64(two, int64_t(v));
    call(Fphysics_particle_delete_region_poly, nullptr, {double(two)});
    // The sixth number completes a third point equal to the second, so there are enough points but
    // no area.
    DsList_AddInt64(two, 100);  // (-100, -100), (100, 100), (100, 100)
    call(Fphysics_particle_delete_region_poly, nullptr, {double(two)});
    step();
    EXPECT_EQ(particles(), n + 1);

    // With reports on, each is raised as well.
    Physics_EnableAssertReports();
    EXPECT_NE(error_of([] { call(Fphysics_particle_group_join, nullptr, {0, 0}); }), "");
    EXPECT_NE(error_of([] { call(Fphysics_particle_set_radius, nullptr, {0}); }), "");
    EXPECT_NE(error_of([&] { call(Fphysics_particle_delete_region_poly, nullptr, {double(two)}); }), "");
    // There are n + 1 particles by now, more than a maximum of 1 would allow.
    EXPECT_NE(error_of([] { call(Fphysics_particle_set_max_count, nullptr, {1}); }), "");
    EXPECT_EQ(count(0), n);
}

TEST_F(PhysicsParticles, ExportWritesTheSelectedFieldsAndLeavesTheCursor)
{
    make_world(0.1f);
    // Colours have red in the low byte, so the three are red, green and blue. The alphas 1.01 and
    // -1 lie outside 0 to 1 to test the clamping.
    create(10, 20, 0x0000FF, 0.5, 7);
    create(30, 40, 0x00FF00, 1.01, 8);
    create(50, 60, 0xFF0000, -1, 9);
    const int32_t b = BufferManager_CreateBuffer(64, buffer_grow, 1);
    IBuffer* buffer = BufferManager_GetBuffer(b);
    // One byte in front puts the cursor on an odd offset, so the export must start at the cursor
    // and not at 0 or at an aligned place.
    buffer->Write(buffer_u8, 1.0);
    // Bit 2 selects the position and bit 16 the category. The builtin returns -1 here although it
    // has written the data.
    EXPECT_EQ(call(Fphysics_particle_get_data, nullptr, {double(b), 2 | 16}), -1.0);
    EXPECT_EQ(buffer->cursor, 1);
    // 3 x (x, y, category) from the cursor on.
    std::vector<double> values;
    RValue out = RValue_MakeUndefined();
    for (int k = 0; k < 3; ++k) {
        buffer->Read(buffer_f32, &out);
        values.push_back(RValue_ToReal(&out));
        buffer->Read(buffer_f32, &out);
        values.push_back(RValue_ToReal(&out));
        buffer->Read(buffer_s32, &out);
        values.push_back(RValue_ToReal(&out));
    }
    // Reading does move the cursor: 3 particles of 3 fields of 4 bytes, after the first byte, end
    // at 37.
    EXPECT_EQ(buffer->cursor, 1 + 9 * 4);
    EXPECT_EQ(values.size(), 9u);
    const double expected[9] = {10, 20, 7, 30, 40, 8, 50, 60, 9};
    // The tolerance allows for pixels being stored as metres in floats and converted back.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(values[size_t(k)], expected[k], 1e-4) << k;

    // Colour in the top-down order alpha, red, green, blue; alpha clamped, not wrapped.
    buffer->Seek(0, 0);
    EXPECT_EQ(call(Fphysics_particle_get_data_particle, nullptr, {1, double(b), 8}), -1.0);
    buffer->Read(buffer_u32, &out);
    // Alpha 1.01 is clamped to 255. Without the clamp, 257 would wrap to 1 in a byte.
    EXPECT_EQ(uint32_t(RValue_ToReal(&out)), 0xFF00FF00u);
    buffer->Seek(0, 0);
    // With several fields selected, the flags of bit 1 come before the colour of bit 8.
    call(Fphysics_particle_get_data_particle, nullptr, {2, double(b), 8 | 1});
    buffer->Read(buffer_u32, &out);
    EXPECT_EQ(RValue_ToReal(&out), 0.0);  // flags
    buffer->Read(buffer_u32, &out);
    EXPECT_EQ(uint32_t(RValue_ToReal(&out)), 0x000000FFu);  // blue, alpha -1 -> 0
    buffer->Seek(0, 0);
    call(Fphysics_particle_get_data_particle, nullptr, {0, double(b), 8});
    buffer->Read(buffer_u32, &out);
    // 0.5 * 255 = 127.5 is cut to 127, or 7F, and not rounded up.
    EXPECT_EQ(uint32_t(RValue_ToReal(&out)), 0x7FFF0000u);  // 0.5 -> 127, red

    // A group's particles, from its first index.
    begin(200, 200);
    call(Fphysics_particle_group_box, nullptr, {4, 4});
    const double g = end();
    buffer->Seek(0, 0);
    EXPECT_EQ(call(Fphysics_particle_group_get_data, nullptr, {g, double(b), 16}), -1.0);
    buffer->Read(buffer_s32, &out);
    // Particle 0 has category 7 and the group's particles category 0, so reading 0 shows that the
    // export began at the group's first index.
    EXPECT_EQ(RValue_ToReal(&out), 0.0);

    const std::string missing = error_of([] { call(Fphysics_particle_get_data, nullptr, {99, 2}); });
    // Searching backwards from position 0 can only match at the very start, so this compares the
    // beginning of the message and leaves the rest open.
    EXPECT_EQ(missing.rfind("Illegal Buffer Index", 0), 0u) << missing;
    EXPECT_EQ(error_of([] { call(Fphysics_particle_group_get_data, nullptr, {0, 99, 2}); }).rfind("Illegal Buffer Index", 0),
              0u);
}

TEST_F(PhysicsParticles, SettingsConvertTheRadiusAndGroupAnglesReadWithoutTheSignChange)
{
    make_world(0.1f);
    EXPECT_EQ(particles(), 0.0);
    call(Fphysics_particle_set_radius, nullptr, {8});
    // 8 px * 0.1 = 0.8 m in the library; the getter divides by the scale again.
    EXPECT_FLOAT_EQ(Physics_CurrentWorld()->particles().GetRadius(), 0.8f);
    EXPECT_FLOAT_EQ(float(call(Fphysics_particle_get_radius, nullptr, {})), 8.0f);
    EXPECT_EQ(call(Fphysics_particle_get_density, nullptr, {}), 1.0);
    EXPECT_EQ(call(Fphysics_particle_get_damping, nullptr, {}), 1.0);
    EXPECT_EQ(call(Fphysics_particle_get_gravity_scale, nullptr, {}), 1.0);
    call(Fphysics_particle_set_density, nullptr, {2});
    call(Fphysics_particle_set_damping, nullptr, {0.5});
    // Turning gravity off also matters further down: the rigid group then moves by its starting
    // velocity alone.
    call(Fphysics_particle_set_gravity_scale, nullptr, {0});
    EXPECT_EQ(call(Fphysics_particle_get_density, nullptr, {}), 2.0);
    EXPECT_EQ(call(Fphysics_particle_get_damping, nullptr, {}), 0.5);
    EXPECT_EQ(call(Fphysics_particle_get_gravity_scale, nullptr, {}), 0.0);

    begin(100, 50, 30, 0, 0);
    call(Fphysics_particle_group_box, nullptr, {40, 20});
    const double g = end();
    // The group began at 30 degrees. Its angle changes sign on the way in and is not changed back
    // when read.
    EXPECT_NEAR(call(Fphysics_particle_group_get_angle, nullptr, {g}), -30.0, 1e-4);
    EXPECT_NEAR(call(Fphysics_particle_group_get_x, nullptr, {g}), 100.0, 1e-3);
    EXPECT_NEAR(call(Fphysics_particle_group_get_y, nullptr, {g}), 50.0, 1e-3);
    EXPECT_GT(call(Fphysics_particle_group_get_mass, nullptr, {g}), 0.0);
    EXPECT_GT(call(Fphysics_particle_group_get_inertia, nullptr, {g}), 0.0);
    call(Fphysics_particle_set_group_flags, nullptr, {g, 2});
    EXPECT_EQ(call(Fphysics_particle_get_group_flags, nullptr, {g}), 2.0);

    // A rigid group turning at 90 degrees a second: v + omega x r, and its fitted angle follows.
    call(Fphysics_particle_group_begin, nullptr, {0, 2, 400, 400, 0, 60, 0, 90, 0xFFFFFF, 1, 1, 0});
    call(Fphysics_particle_group_circle, nullptr, {40});
    const double r = end();
    EXPECT_NEAR(call(Fphysics_particle_group_get_vel_x, nullptr, {r}), 60.0, 0.5);
    EXPECT_NEAR(call(Fphysics_particle_group_get_ang_vel, nullptr, {r}), 90.0, 0.5);
    // Thirty steps of 1/60 s are half a second: 90 degrees a second give 45 degrees, and 60 px a
    // second move x from 400 to 430.
    for (int k = 0; k < 30; ++k) step();
    EXPECT_NEAR(call(Fphysics_particle_group_get_angle, nullptr, {r}), 45.0, 1.0);
    EXPECT_NEAR(call(Fphysics_particle_group_get_x, nullptr, {r}), 430.0, 1.0);
}

TEST_F(PhysicsParticles, RegionDeletesTakeEffectAtTheNextStep)
{
    make_world(0.1f);
    for (const double x : {10.0, 20.0, 90.0}) create(x, x);
    const int32_t list = DsList_CreateIndex();
    // The triangle (0, 0), (100, 0), (0, 100) and an unpaired 999, which is ignored. Particles at
    // (10, 10) and (20, 20) lie inside it; (90, 90) lies beyond the slanted side, where x + y is
    // over 100.
    for (const double v : {0.0, 0.0, 100.0, 0.0, 0.0, 100.0, 999.0}) DsList_AddInt64(list, int64_t(v));
    call(Fphysics_particle_delete_region_poly, nullptr, {double(list)});
    EXPECT_EQ(particles(), 3.0);  // marked, still there
    step();
    EXPECT_EQ(particles(), 1.0);

    const int32_t empty = DsList_CreateIndex();
    call(Fphysics_particle_delete_region_poly, nullptr, {double(empty)});
    // A destroyed list raises an error, whereas the empty list above is accepted and deletes
    // nothing.
    DS_DestroyList(list);
    EXPECT_EQ(error_of([&] { call(Fphysics_particle_delete_region_poly, nullptr, {double(list)}); }),
              "Data structure with index does not exist.");
    step();
    EXPECT_EQ(particles(), 1.0);

    create(200, 200);
    create(300, 300);
    call(Fphysics_particle_delete_region_box, nullptr, {200, 200, 5, 5});
    call(Fphysics_particle_delete_region_circle, nullptr, {300, 300, 5});
    step();
    EXPECT_EQ(particles(), 1.0);

    // Flags by index and by category; the category 0 reaches every particle.
    create(0, 0, 0xFFFFFF, 1, 4);
    call(Fphysics_particle_set_category_flags, nullptr, {4, 32});
    call(Fphysics_particle_set_flags, nullptr, {0, 4});
    // Index 7 is past the two particles and must change nothing.
    call(Fphysics_particle_set_flags, nullptr, {7, 4});
    // The pointer is used again after the next call, which works because no particle is created or
    // stepped in between.
    const uint32_t* flags = Physics_CurrentWorld()->particles().GetFlagsBuffer();
    EXPECT_EQ(flags[0], 4u);
    EXPECT_EQ(flags[1], 32u);
    // Particle 1 has category 4 and is still changed, so 0 acts as "every category".
    call(Fphysics_particle_set_category_flags, nullptr, {0, 64});
    EXPECT_EQ(flags[0], 64u);
    EXPECT_EQ(flags[1], 64u);
}

// No world is made in this test. The expected labels are written out because they do not always
// match the builtin's name: both draw forms report the same one.
TEST_F(PhysicsParticles, WithoutAWorldEachBuiltinRaisesItsLabel)
{
    struct Case {
        BuiltinRoutine routine;
        const char* label;
        double result;  // NaN: none
    } cases[] = {
        {Fphysics_particle_set_density, "physics_particle_set_density()", std::nan("")},
        {Fphysics_particle_draw_ext, "physics_particles_draw()", std::nan("")},
        {Fphysics_particle_draw, "physics_particles_draw()", std::nan("")},
        {Fphysics_particle_get_data, "physics_particle_data()", -1},
        {Fphysics_particle_get_radius, "physics_particle_radius()", -1},
        {Fphysics_particle_count, "physics_particle_count()", -1},
        {Fphysics_particle_group_end, "physics_particle_group_end()", -1},
        {Fphysics_particle_group_get_ang_vel, "physics_particle_group_get_ang_vel()", -1},
        {Fphysics_particle_get_group_flags, "physics_particle_get_group_flags()", -1},
    };
    for (const Case& c : cases) {
        double result = 0;
        const std::string error = error_of([&] {
            // Twelve zeros give each routine in the table enough arguments to read, whichever of
            // them it looks at first.
            std::vector<RValue> args(12, RValue_MakeReal(0));
            // Starts at 0 so that a -1 found later must have been written by the builtin.
            RValue r = RValue_MakeReal(0);
            try {
                c.routine(r, nullptr, nullptr, 12, args.data());
            } catch (...) {
                // The return value lives inside this lambda, so it is saved here before the
                // exception goes on to error_of, which turns it into the text.
                result = r.real;
                throw;
            }
        });
        EXPECT_EQ(error, std::string(c.label) + " The current room does not have a physics world representation");
        // NaN marks the builtins without a result to check and needs isnan, since it is not equal
        // even to itself.
        if (!std::isnan(c.result)) EXPECT_EQ(result, c.result) << c.label;
    }
}

TEST_F(PhysicsParticles, WallParticlesStayAndParticlesPushDynamicBodies)
{
    CPhysicsWorld* w = make_world(0.1f);
    // Bit 4 is the library's wall flag; 1024 is an extra bit that must survive the steps.
    const int32_t wall = int32_t(create(100, 100, 0xFFFFFF, 1, 0, 4 | 1024));
    const int32_t water = int32_t(create(300, 100));
    for (int k = 0; k < 30; ++k) step();
    const b2Vec2* p = w->particles().GetPositionBuffer();
    // Compared exactly: a wall particle may not drift at all, while the water beside it falls by
    // more than a metre.
    EXPECT_EQ(p[wall], b2Vec2(10.0f, 10.0f));
    EXPECT_GT(p[water].y, 11.0f);
    EXPECT_EQ(w->particles().GetFlagsBuffer()[wall], 4u | 1024u);  // other bits kept

    // Without gravity, particles moving down onto a dynamic box push it down and stay above it.
    w->SetGravity(0.0f, 0.0f);
    call(Fphysics_particle_set_radius, nullptr, {4});
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(50.0f, 20.0f);  // (500, 200) px, 40 px wide
    b2Body* body = w->library()->CreateBody(&bd);
    b2PolygonShape shape;
    // Half sizes of 2 m put the box's top edge at 20 - 2 = 18 m, or 180 px.
    shape.SetAsBox(2.0f, 2.0f);
    body->CreateFixture(&shape, 1.0f);
    for (int k = 0; k < 5; ++k)
        call(Fphysics_particle_create, nullptr, {0, 484.0 + 8 * k, 150, 0, 300, 0xFFFFFF, 1, 0});
    // A third of a second at 300 px a second is 100 px of travel, well over the 30 px down to the
    // box, so the particles are sure to reach it.
    for (int k = 0; k < 20; ++k) step();
    EXPECT_GT(body->GetLinearVelocity().y, 0.0f);
    // Fetched again because creating particles may have moved the library's buffers.
    p = w->particles().GetPositionBuffer();
    // Indices 2 to 6 are the five falling particles, after the wall and the water. None may have
    // sunk past the top edge.
    for (int32_t i = 2; i < 7; ++i) EXPECT_LT(p[i].y, body->GetPosition().y - 2.0f) << i;
}

TEST_F(PhysicsParticles, WaterDroppedOnAStaticBoxSettlesAboveIt)
{
    CPhysicsWorld* w = make_world(0.1f);
    // A radius of 4 px makes the particles 8 px wide, which is the spacing of the grid below, so
    // they start out just touching.
    call(Fphysics_particle_set_radius, nullptr, {4});
    // The box: x 0 .. 2000 px, y 200 .. 240 px.
    b2BodyDef bd;
    bd.position.Set(100.0f, 22.0f);
    b2PolygonShape shape;
    shape.SetAsBox(100.0f, 2.0f);
    w->library()->CreateBody(&bd)->CreateFixture(&shape, 0.0f);
    // The block covers y 100 to 172 px and starts 28 px above the box, near the middle of its
    // length so that it has room to spread.
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column) create(960 + 8 * column, 100 + 8 * row);

    std::vector<double> means;
    // Five seconds of simulation; the mean height of each step is kept to judge later whether the
    // water came to rest.
    for (int k = 0; k < 300; ++k) {
        w->StepLibrary(1.0f / 60.0f);
        const b2Vec2* p = w->particles().GetPositionBuffer();
        double sum = 0;
        for (int32_t i = 0; i < 100; ++i) sum += p[i].y / 0.1;
        means.push_back(sum / 100);
    }
    // Stops the test if particles were lost, as the loops below index all 100.
    ASSERT_EQ(w->particles().GetParticleCount(), 100);
    const b2Vec2* p = w->particles().GetPositionBuffer();
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_LT(p[i].y / 0.1f, 200.0f) << i;
        // Together with the limit above, every centre must end up within 50 px over the box's top
        // at 200 px, so none was thrown upwards.
        EXPECT_GT(p[i].y / 0.1f, 150.0f) << i;
        EXPECT_GT(p[i].x / 0.1f, 0.0f) << i;
        EXPECT_LT(p[i].x / 0.1f, 2000.0f) << i;
    }
    // Settled means that over the last 30 steps, half a second, the mean height stays within half
    // a pixel of its final value.
    for (int k = 270; k < 300; ++k) EXPECT_NEAR(means[size_t(k)], means[299], 0.5) << k;
}

}  // namespace
