// Fixture definitions and their table.
#include "physics/physics_fixture.h"

#include <map>

#include "physics/physics_checks.h"
#include "runtime/error.h"
#include "world/instance.h"
#include "world/object_table.h"

namespace {

// Builds shape definitions step by step and files them under integer ids for later binds. A box,
// circle or edge is complete as soon as it is set, while a polygon or chain only gathers points,
// which FinishShape turns into the library shape. The shape must be chosen first, since each
// setter drops the previous shape and its points. AddPoint tests a polygon as it grows, and
// FinishShape tests the whole outline again before the library sees it.
std::map<int32_t, std::unique_ptr<CPhysicsFixture>> g_fixtures;
int32_t g_nextId = 1;

constexpr int32_t kFirstPointCapacity = 8;

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t fixtureId) : id(fixtureId)
{
    def.friction = 0.2f;
    def.restitution = 0.0f;
    def.density = 0.0f;
    def.isSensor = false;
    // Category 1 with all 16 mask bits set meets any fixture whose own mask accepts bit 0; group 0
    // leaves the decision to these masks.
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
}

void CPhysicsFixture::clear_shape()
{
    shape_.reset();
    // This pointer does not own the shape, so it must be dropped together with the shape it may
    // refer to.
    def.shape = nullptr;
    kind_ = FixtureShapeKind::None;
    points_.clear();
    points_.shrink_to_fit();
    capacity_ = 0;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    clear_shape();
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(halfWidth, halfHeight);
    shape_ = std::move(box);
    kind_ = FixtureShapeKind::Box;
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    clear_shape();
    auto circle = std::make_unique<b2CircleShape>();
    circle->m_radius = radius;
    shape_ = std::move(circle);
    kind_ = FixtureShapeKind::Circle;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    clear_shape();
    auto edge = std::make_unique<b2EdgeShape>();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    shape_ = std::move(edge);
    kind_ = FixtureShapeKind::Edge;
    points_ = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    capacity_ = 2;
}

void CPhysicsFixture::SetPolygonShape()
{
    clear_shape();
    shape_ = std::make_unique<b2PolygonShape>();
    kind_ = FixtureShapeKind::Polygon;
    SetPointCapacity(kFirstPointCapacity);
}

void CPhysicsFixture::SetChainShape(bool closed)
{
    clear_shape();
    shape_ = std::make_unique<b2ChainShape>();
    kind_ = FixtureShapeKind::Chain;
    closedChain = closed;
    SetPointCapacity(kFirstPointCapacity);
}

void CPhysicsFixture::SetPointCapacity(int32_t n)
{
    capacity_ = n;
    points_.reserve(size_t(n > 0 ? n : 0));
    // A capacity below the count cuts points off the end: 12 points and n = 10 keep the first 10,
    // and zero or less keeps none.
    if (int32_t(points_.size()) > n) points_.resize(size_t(n > 0 ? n : 0));
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (kind_ == FixtureShapeKind::None) {
        VM_ThrowError("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (kind_ == FixtureShapeKind::Chain) {
        // Grows by half, 8 to 12 to 18, so a chain has no fixed limit on its points, unlike a
        // polygon.
        if (int32_t(points_.size()) == capacity_) SetPointCapacity(3 * capacity_ / 2);
        points_.emplace_back(x, y);
        return true;
    }
    // Boxes keep no point list, so they refuse points like circles and edges do.
    if (kind_ != FixtureShapeKind::Polygon || points_.size() >= size_t(b2_maxPolygonVertices)) return false;
    points_.emplace_back(x, y);
    const int32_t n = int32_t(points_.size());
    if (n < 3) return true;
    // Every other point must lie on the inner side of every edge: clockwise on screen (y down) is
    // anti-clockwise in the library's frame. The rejected point stays, so later points fail too.
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 e = points_[size_t((i + 1) % n)] - points_[size_t(i)];
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n) continue;
            const b2Vec2 d = points_[size_t(j)] - points_[size_t(i)];
            // The cross product of edge and offset. Points (0,0), (1,0), (1,1) give 1*1 - 1*0 = 1
            // and pass; (0,0), (0,1), (1,1) give 1*0 - 1*1 = -1 and are refused. The small
            // tolerance lets points in line through, and the negated test also refuses values that
            // are not numbers.
            if (!(d.y * e.x - d.x * e.y > -0.00001f)) {
                VM_ThrowError("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::FinishShape(CInstance* instance)
{
    // True does not promise a shape: with none set this also returns true, and shape() is null.
    if (kind_ == FixtureShapeKind::Polygon) {
        if (points_.size() <= 2) {
            const char* name = instance != nullptr ? Object_GetName(instance->object_index) : "<undefined>";
            VM_ThrowError("Too few vertices in polygon shape fixture for %s", name);
            return false;
        }
        if (!physics::check(physics::polygon_points_valid(points_.data(), int32_t(points_.size())),
                            L"b2PolygonShape::Set: the points make no convex outline of 3 or more points"))
            return false;
        static_cast<b2PolygonShape*>(shape_.get())->Set(points_.data(), int32_t(points_.size()));
        return true;
    }
    if (kind_ == FixtureShapeKind::Chain) {
        if (!physics::check(physics::chain_points_valid(points_.data(), int32_t(points_.size()), closedChain),
                            L"b2ChainShape: too few vertices, or vertices too close together"))
            return false;
        // A fresh chain for each bind, because the library lets a chain shape receive its vertices
        // only once. The collected points stay, so the definition can be bound again.
        auto chain = std::make_unique<b2ChainShape>();
        const int32_t n = int32_t(points_.size());
        // A loop joins the last point to the first. An open chain has no neighbours beyond its
        // ends, so its own end points serve as the ghost vertices.
        if (closedChain)
            chain->CreateLoop(points_.data(), n);
        else
            chain->CreateChain(points_.data(), n, points_[0], points_[size_t(n - 1)]);
        shape_ = std::move(chain);
    }
    return true;
}

CPhysicsFixture* PhysicsFixture_Create()
{
    const int32_t id = g_nextId++;
    auto fixture = std::make_unique<CPhysicsFixture>(id);
    CPhysicsFixture* raw = fixture.get();
    g_fixtures[id] = std::move(fixture);
    return raw;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    const auto it = g_fixtures.find(id);
    return it != g_fixtures.end() ? it->second.get() : nullptr;
}

bool PhysicsFixture_Delete(int32_t id)
{
    const auto it = g_fixtures.find(id);
    if (it == g_fixtures.end() || it->second == nullptr) return false;
    g_fixtures.erase(it);
    return true;
}

namespace physics {

void fixture_table_reset()
{
    g_fixtures.clear();
    // Ids start over, so an id kept from before the reset can name a different definition
    // afterwards.
    g_nextId = 1;
}

}  // namespace physics
