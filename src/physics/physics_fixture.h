// Fixture definitions: CPhysicsFixture, a reusable description of one fixture (a shape with its
// points, the material and filter fields of a library fixture definition, and the settings of
// the body that the first bind creates), and the global table of definitions keyed by fixture id.
//
// Lengths are metres: callers multiply room pixels by the world's scale first. Ids come from one
// counter (1, 2, ...) and are never reused; the table does not depend on rooms or worlds.
//
// Ownership: the table owns the definitions; a definition owns its shape and its point array.
// Bodies made from a definition copy its shape (the library clones it), so deleting a definition
// leaves them alone. Thread: main thread only.
// Failure: AddPoint raises the messages of the polygon and no-shape cases (VM_ThrowError);
// FinishShape raises "Too few vertices ..." and reports a polygon or chain that the library would
// abort on through Physics_ReportAssert (see physics_checks.h), returning false either way.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;

enum class FixtureShapeKind { None, Box, Circle, Edge, Polygon, Chain };

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t id);

    void SetBoxShape(float halfWidth, float halfHeight);
    void SetCircleShape(float radius);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    // Appends a point to a polygon (at most 8, convex and clockwise on screen) or a chain; false
    // when the point was not taken (a box, circle or edge never takes one).
    bool AddPoint(float x, float y);
    void SetPointCapacity(int32_t n);
    // Builds the library shape from the collected points for a bind of `instance`; false when the
    // bind must not go on (too few points, or a hull the library would refuse).
    bool FinishShape(CInstance* instance);

    // The shape a bind hands to the library, or null when none was set.
    const b2Shape* shape() const { return shape_.get(); }
    b2Shape* shape() { return shape_.get(); }
    FixtureShapeKind kind() const { return kind_; }
    int32_t point_count() const { return int32_t(points_.size()); }
    int32_t point_capacity() const { return capacity_; }
    const b2Vec2* points() const { return points_.data(); }

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    bool closedChain = false;
    int32_t id = 0;
    // Friction 0.2, restitution 0, density 0, not a sensor, filter (1, 0xFFFF, group 0); the
    // shape pointer is filled by a bind.
    b2FixtureDef def;

private:
    void clear_shape();

    std::unique_ptr<b2Shape> shape_;
    FixtureShapeKind kind_ = FixtureShapeKind::None;
    std::vector<b2Vec2> points_;
    int32_t capacity_ = 0;
};

// The table. Create files a new definition under the next id; Find gives it or null; Delete
// frees it (false when the id is not filed).
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);

namespace physics {
// Frees every definition and restarts the ids at 1.
void fixture_table_reset();
}  // namespace physics
