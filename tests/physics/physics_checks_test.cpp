// Fixture shapes through their builtins, and the operations the library would abort on: each is
// skipped; silently without reports, and raised as a runtime error with them ("-debug").
#include <functional>
#include <string>

#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics_test_fixture.h"
#include "world/builtin_variables.h"

namespace {

using physics_test::PhysicsTest;
using world_test::error_of;

// Drives fixture definitions, binds and joints through the script builtins and reads the bodies
// and definitions back to see that a refused operation changed nothing. The main test keeps a
// table of cases, each pairing an action with a check, and runs the whole table twice in one
// world, first with reports off and then on. Static variables carry the instance and joint of the
// last action over to its check. Reports are switched on only after the silent pass, as no step
// here switches them off again.
const char* const kPointRefused = "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

class PhysicsChecksTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // At 0.1 metres to the pixel, the 4, 4 px half sizes used below make a box 0.8 m wide.
        make_world(0.1f);
    }

public:
    // A box of 1 x 1 px and density 1 bound (2000, 2000) px from the instance's origin: at the
    // scale of 0.1 its inertia about its own centre is lost beside its offset's, so the library's
    // mass update finds no inertia left when it is the body's only fixture with mass.
    static double bind_tiny_far_box(CInstance* instance)
    {
        // The sizes are halves, so the box is 0.2 m wide and has a mass of 0.04. At (200, 200) m
        // its offset adds 0.04 * 80000 = 3200 to the inertia, while its own is about 0.00027,
        // close to the smallest step of a float of that size.
        return call(Fphysics_fixture_bind_ext, instance, {double(box_fixture(1, 1, 1)), -1, 2000, 2000});
    }

    // A polygon definition with these points (pixels); the error of the first refused point.
    std::string polygon(int32_t* fixture, std::initializer_list<std::pair<double, double>> points)
    {
        *fixture = int32_t(call(Fphysics_fixture_create, nullptr, {}));
        // The kind of shape has to be chosen before points are added; a box, for one, refuses
        // them.
        call(Fphysics_fixture_set_polygon_shape, nullptr, {double(*fixture)});
        for (const auto& [x, y] : points) {
            const std::string e = error_of([&] { call(Fphysics_fixture_add_point, nullptr, {double(*fixture), x, y}); });
            // Stops at the first refusal, so later points are not tried. The id is already in
            // *fixture, which lets the caller inspect the half-built definition.
            if (!e.empty()) return e;
        }
        return "";
    }
};

TEST_F(PhysicsChecksTest, PolygonPointsMustBeClockwiseConvexAndAtMostEight)
{
    int32_t f = 0;
    // With y pointing down, these points run anti-clockwise on screen. The first turn shows at the
    // third point: edges (10, 0) and (0, -10) have the cross product -100, where the accepted
    // square below gives +100.
    EXPECT_EQ(polygon(&f, {{0, 10}, {10, 10}, {10, 0}, {0, 0}}),
              "ERROR: The polygon shape for fixture 1 is concave or ordered anti-clockwise");
    EXPECT_EQ(PhysicsFixture_Find(f)->point_count(), 3);  // the refused third point stays
    EXPECT_EQ(polygon(&f, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), "");
    std::initializer_list<std::pair<double, double>> octagon = {{10, 0},  {20, 0},  {30, 10}, {30, 20},
                                                                {20, 30}, {10, 30}, {0, 20},  {0, 10}};
    // Exactly eight points still pass; the ninth, on the next line, is the first to be refused for
    // the count.
    EXPECT_EQ(polygon(&f, octagon), "");
    EXPECT_EQ(error_of([&] { call(Fphysics_fixture_add_point, nullptr, {double(f), 5, 5}); }), kPointRefused);
    // A box keeps no points: refused with the polygon message.
    call(Fphysics_fixture_set_box_shape, nullptr, {double(f), 4, 4});
    EXPECT_EQ(error_of([&] { call(Fphysics_fixture_add_point, nullptr, {double(f), 5, 5}); }), kPointRefused);
    // A chain grows by half each time it is full.
    call(Fphysics_fixture_set_chain_shape, nullptr, {double(f), 0});
    for (int k = 0; k < 20; ++k) call(Fphysics_fixture_add_point, nullptr, {double(f), k * 10.0, 0});
    // Twenty points do not fit into 18 places, so the last growth adds 9 and gives 27.
    EXPECT_EQ(PhysicsFixture_Find(f)->point_capacity(), 27);
}

// Each case does what the library would abort on; `undone` tells that nothing changed.
TEST_F(PhysicsChecksTest, WhatTheLibraryWouldAbortOnIsSkippedAndReportedOnlyWithReports)
{
    struct Case {
        const char* what;
        std::function<void(PhysicsChecksTest&)> act;
        std::function<bool(PhysicsChecksTest&)> undone;
    };
    // Both passes share one world and the instances of earlier cases stay in it, so the ids keep
    // counting and none is used twice.
    static int32_t next = 100001;
    // Static, as is the joint below, because the lambdas capture nothing: an action stores here
    // what its check reads afterwards.
    static CInstance* made = nullptr;
    static double joint = 0;
    const Case cases[] = {
        {"three collinear points at bind",
         [](PhysicsChecksTest& t) {
             int32_t f = 0;
             t.polygon(&f, {{0, 0}, {10, 0}, {20, 0}});
             made = t.add_instance(0, next++, 50, 50);
             // Points on one line enclose no area. The check looks for a missing body, so a
             // refused bind must not leave an empty one on the instance.
             call(Fphysics_fixture_bind, made, {double(f), -1});
         },
         [](PhysicsChecksTest&) { return made->physicsBody == nullptr; }},
        {"a zero-wide box of density 1",
         [](PhysicsChecksTest& t) {
             made = t.add_instance(0, next++, 50, 50);
             // Zero width means zero area, hence no mass in spite of the density of 1.
             call(Fphysics_fixture_bind, made, {double(box_fixture(0, 4, 1)), -1});
         },
         [](PhysicsChecksTest&) { return made->physicsBody == nullptr; }},
        {"one instance twice in a joint",
         [](PhysicsChecksTest& t) {
             made = t.box(0, next++, 50, 50, 4, 4, 1);
             // Both -1 ids stand for the calling instance, so the joint would connect a body to
             // itself, which the library asserts against.
             joint = call(Fphysics_joint_distance_create, made, {-1, -1, 0, 0, 10, 0, 0});
         },
         [](PhysicsChecksTest&) { return made->physicsBody->body->GetJointList() == nullptr; }},
        {"a revolute lower limit above the upper",
         [](PhysicsChecksTest& t) {
             CInstance* a = t.box(0, next++, 50, 50, 4, 4, 1);
             CInstance* b = t.box(0, next++, 70, 50, 4, 4, 1);
             joint = call(Fphysics_joint_revolute_create, nullptr, {double(a->id), double(b->id), 60, 50, -10, 10, 1, 0, 0, 0, 0});
             // Value 19 is the lower limit in degrees: 29 would pass the upper limit of 10. The
             // check expects the old -10, with a tolerance for the conversion to radians and back.
             call(Fphysics_joint_set_value, nullptr, {joint, 19, 29});
         },
         [](PhysicsChecksTest&) {
             return std::abs(call(Fphysics_joint_get_value, nullptr, {joint, 19}) + 10.0) < 1e-3;
         }},
        {"a prismatic lower translation above the upper, or not a number",
         [](PhysicsChecksTest& t) {
             made = t.box(0, next++, 50, 50, 4, 4, 1);
             CInstance* b = t.box(0, next++, 70, 50, 4, 4, 1);
             // NaN needs its own try because every ordered comparison with it is false, so a plain
             // "lower above upper" test lets it through. With reports on, the error for 20 leaves
             // the loop and only the silent pass reaches NaN.
             for (const double lower : {20.0, double(NAN)})
                 joint = call(Fphysics_joint_prismatic_create, nullptr,
                              {double(made->id), double(b->id), 60, 50, 1, 0, lower, -20, 1, 0, 0, 0, 0});
         },
         [](PhysicsChecksTest&) { return made->physicsBody->body->GetJointList() == nullptr; }},
        {"a tiny box far from its body's origin as its only fixture",
         [](PhysicsChecksTest& t) {
             made = t.add_instance(0, next++, 50, 50);
             bind_tiny_far_box(made);
         },
         [](PhysicsChecksTest&) { return made->physicsBody == nullptr; }},
        {"removing the fixture that gave a tiny far box's body its inertia",
         [](PhysicsChecksTest& t) {
             made = t.box(0, next++, 50, 50, 4, 4, 1);
             // The far box becomes fixture 1 beside the 4 x 4 box, fixture 0, whose inertia keeps
             // the bind acceptable. A failed ASSERT here leaves only the lambda; the check still
             // runs.
             ASSERT_EQ(bind_tiny_far_box(made), 1.0);
             call(Fphysics_remove_fixture, made, {-1, 0});
         },
         [](PhysicsChecksTest&) { return made->physicsBody->FindFixture(0) != nullptr; }},
        {"a density of 0 on the fixture that gave a tiny far box's body its inertia",
         [](PhysicsChecksTest& t) {
             made = t.box(0, next++, 50, 50, 4, 4, 1);
             ASSERT_EQ(bind_tiny_far_box(made), 1.0);
             // Without density fixture 0 has no mass, which leaves the body with the far box's
             // alone, just as removing the fixture would.
             call(Fphysics_set_density, made, {0, 0});
         },
         [](PhysicsChecksTest&) { return call(Fphysics_get_density, made, {0}) == 1.0; }},
        {"fixed rotation turned off on a body left with a tiny far box",
         [](PhysicsChecksTest& t) {
             made = t.box(0, next++, 50, 50, 4, 4, 1);
             // With fixed rotation the library sets the inertia to 0 and does not demand a
             // positive one, so the removal below succeeds. Turning the flag off computes the mass
             // again and would then meet the missing inertia.
             made->physicsBody->body->SetFixedRotation(true);
             ASSERT_EQ(bind_tiny_far_box(made), 1.0);
             ASSERT_EQ(call(Fphysics_remove_fixture, made, {-1, 0}), 1.0);
             const double off[2] = {0, 0};
             world::physics_var_services().set(made->physicsBody, world::BodyQuantity::FixedRotation, off);
         },
         [](PhysicsChecksTest&) { return made->physicsBody->body->IsFixedRotation(); }},
        {"a mass that is not a number",
         [](PhysicsChecksTest& t) {
             // The mass the check expects is 0.8 m * 0.8 m * density 1 = 0.64.
             made = t.box(0, next++, 50, 50, 4, 4, 1);
             call(Fphysics_mass_properties, made, {double(NAN), 0, 0, 1});
         },
         [](PhysicsChecksTest&) { return std::abs(made->physicsBody->body->GetMass() - 0.64f) < 1e-4f; }},
        {"a box bound so far from a dynamic body that its corners merge",
         [](PhysicsChecksTest& t) {
             made = t.box(0, next++, 50, 50, 4, 4, 1);
             // 1e9 px are 1e8 m, where neighbouring floats lie 8 m apart: corners 0.2 m from each
             // other round to the same x.
             call(Fphysics_fixture_bind_ext, made, {double(box_fixture(1, 1, 1)), -1, 1e9, 0});
         },
         [](PhysicsChecksTest&) { return made->physicsBody->FindFixture(1) == nullptr; }},
        {"a box bound at an offset that is not a number",
         [](PhysicsChecksTest& t) {
             // A fixture of density 0 does not make the library compute the mass again, so the bad
             // offset has to be noticed without it. In the silent pass the check sees the second
             // box; with reports the first one raises and ends the loop.
             for (const double density : {1.0, 0.0}) {
                 made = t.box(0, next++, 50, 50, 4, 4, density);
                 // The variable holds a fixture id here, not a joint, so that the check can look
                 // at the definition's own shape.
                 joint = box_fixture(1, 1, density);
                 call(Fphysics_fixture_bind_ext, made, {joint, -1, double(NAN), 0});
             }
         },
         [](PhysicsChecksTest&) {
             const b2Shape* shape = PhysicsFixture_Find(int32_t(joint))->shape();
             return made->physicsBody->FindFixture(1) == nullptr &&
                    static_cast<const b2PolygonShape*>(shape)->m_centroid.IsValid();
         }},
        {"a friction maximum of -1",
         [](PhysicsChecksTest& t) {
             CInstance* a = t.box(0, next++, 50, 50, 4, 4, 1);
             CInstance* b = t.box(0, next++, 70, 50, 4, 4, 1);
             // The maxima 2 and 3 read back as values 24 and 23, in that order. Both are exact in
             // a float, so the check compares without a tolerance.
             joint = call(Fphysics_joint_friction_create, nullptr, {double(a->id), double(b->id), 60, 50, 2, 3, 0});
             call(Fphysics_joint_set_value, nullptr, {joint, 23, -1});
             call(Fphysics_joint_set_value, nullptr, {joint, 24, -1});
         },
         [](PhysicsChecksTest&) {
             return call(Fphysics_joint_get_value, nullptr, {joint, 23}) == 3.0 &&
                    call(Fphysics_joint_get_value, nullptr, {joint, 24}) == 2.0;
         }},
    };
    for (const bool reports : {false, true}) {
        if (reports) Physics_EnableAssertReports();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (reports ? " with reports" : ""));
            const std::string error = error_of([&] { c.act(*this); });
            // The same action must be silent in the first pass and raise in the second; the
            // outcome check below is the same for both.
            EXPECT_EQ(error.empty(), !reports) << error;
            EXPECT_TRUE(c.undone(*this));
        }
        // The world still steps.
        Physics_CurrentWorld()->Update(60, false);
    }
}

// A bind refused for the inertia after the definition's shape was moved to its offset: the
// definition keeps its shape where it was, also when the refusal is raised as an error.
TEST_F(PhysicsChecksTest, ARefusedBindLeavesTheDefinitionsShapeInPlace)
{
    for (const bool reports : {false, true}) {
        SCOPED_TRACE(reports ? "with reports" : "without reports");
        if (reports) Physics_EnableAssertReports();
        const int32_t f = box_fixture(1, 1, 1);
        // This is the definition's own shape, not a copy on a body, so the pointer shows after
        // each bind whether the definition was moved.
        const auto* shape = static_cast<const b2PolygonShape*>(PhysicsFixture_Find(f)->shape());
        CInstance* fresh = add_instance(0, reports ? 100002 : 100001, 50, 50);
        // A dynamic body whose only fixture is gone: the tiny far box would be all its mass.
        CInstance* bodied = box(0, reports ? 100004 : 100003, 50, 50, 4, 4, 1);
        ASSERT_EQ(call(Fphysics_remove_fixture, bodied, {-1, 0}), 1.0);
        // Covers both ways into a bind: an instance that still needs a body and one that has a
        // body without fixtures.
        for (CInstance* i : {fresh, bodied}) {
            const std::string error =
                error_of([&] { call(Fphysics_fixture_bind_ext, i, {double(f), -1, 2000, 2000}); });
            EXPECT_EQ(error.empty(), !reports);
            // A shape left at the offset would have its centre at 200 m instead of 0.
            EXPECT_NEAR(shape->m_centroid.x, 0.0f, 1e-3f);
            EXPECT_NEAR(shape->m_centroid.y, 0.0f, 1e-3f);
            // The first corner of a library box is (-half width, -half height), here -0.1 m for 1
            // px.
            EXPECT_NEAR(shape->m_vertices[0].x, -0.1f, 1e-3f);
        }
        EXPECT_EQ(fresh->physicsBody, nullptr);
        EXPECT_EQ(bodied->physicsBody->body->GetFixtureList(), nullptr);
    }
}

}  // namespace
