// Pre-checks of the library's assertions and the report hook.
#include "physics/physics_checks.h"

#include "runtime/error.h"

namespace {

// Decides only whether a failed check is raised; the checks themselves run and answer the same
// either way.
bool g_reports = false;

// Twice the signed area of the outline, as the library's centroid computation sums it (triangles
// fanned from the first vertex).
float outline_area(const b2Vec2* v, int32_t n)
{
    // For the counter-clockwise unit square from (0, 0) the four steps add 0, 0.5, 0.5 and 0,
    // giving 1; clockwise order gives -1.
    float area = 0.0f;
    const b2Vec2 s = v[0];
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 e1 = v[i] - s;
        const b2Vec2 e2 = (i + 1 < n ? v[i + 1] : v[0]) - s;
        area += 0.5f * b2Cross(e1, e2);
    }
    return area;
}

}  // namespace

void Physics_EnableAssertReports() { g_reports = true; }

void Physics_ReportAssert(bool holds, const wchar_t* text)
{
    if (holds) return;
    VM_ThrowError("%ls %s", text, "");
}

namespace physics {

bool check(bool holds, const wchar_t* text)
{
    if (!holds && g_reports) Physics_ReportAssert(false, text);
    return holds;
}

bool assert_reports_enabled() { return g_reports; }
void reset_assert_reports() { g_reports = false; }

// The same welding and gift wrapping as b2PolygonShape::Set in 2.4.1, so that the outcome is the
// library's own.
bool polygon_points_valid(const b2Vec2* points, int32_t count)
{
    // The upper limit also keeps the fixed arrays below in bounds.
    if (count < 3 || count > b2_maxPolygonVertices) return false;
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!points[i].IsValid()) return false;
        bool unique = true;
        // A point within half the linear slop of one already kept is dropped, so three given
        // points can end up as fewer than three.
        for (int32_t j = 0; j < n; ++j)
            if (b2DistanceSquared(points[i], ps[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) {
                unique = false;
                break;
            }
        if (unique) ps[n++] = points[i];
    }
    if (n < 3) return false;

    int32_t i0 = 0;
    float x0 = ps[0].x;
    for (int32_t i = 1; i < n; ++i) {
        const float x = ps[i].x;
        // Starts from the rightmost point, the lowest of them on a tie, which is certain to lie on
        // the hull.
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0;
    int32_t ih = i0;
    for (;;) {
        // Stops the walk before it writes past the array if it never gets back to its start.
        if (m >= b2_maxPolygonVertices) return false;
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // The candidate must differ from the current point, or the edge r would have no length
            // and every cross product would be 0.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            // A negative cross product puts j clockwise of the candidate, so j takes over and the
            // hull runs counter-clockwise.
            if (c < 0.0f) ie = j;
            // Of points in one line the farthest wins, which leaves the ones between out of the
            // hull. Points all on one line thus give fewer than three.
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return false;
    b2Vec2 outline[b2_maxPolygonVertices];
    for (int32_t i = 0; i < m; ++i) outline[i] = ps[hull[i]];
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 edge = outline[i + 1 < m ? i + 1 : 0] - outline[i];
        if (edge.LengthSquared() <= b2_epsilon * b2_epsilon) return false;
    }
    return outline_area(outline, m) > b2_epsilon;
}

bool chain_points_valid(const b2Vec2* points, int32_t count, bool loop)
{
    // A count of 0 fails here, before any point is read.
    if (count < (loop ? 3 : 2)) return false;
    for (int32_t i = 0; i < count; ++i)
        if (!points[i].IsValid()) return false;
    for (int32_t i = 1; i < count; ++i)
        if (b2DistanceSquared(points[i - 1], points[i]) <= b2_linearSlop * b2_linearSlop) return false;
    // A loop's copy closes it with the first point again, which the library checks too.
    return !loop || b2DistanceSquared(points[count - 1], points[0]) > b2_linearSlop * b2_linearSlop;
}

bool body_inertia_valid(const b2Body* body, bool fixedRotation, const MassChange& change)
{
    if (fixedRotation) return true;
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    auto add = [&](const b2Shape* shape, float density) {
        // A fixture without density adds neither mass nor inertia.
        if (density == 0.0f) return;
        b2MassData data;
        shape->ComputeMass(&data, density);
        mass += data.mass;
        // Summed weighted by mass, and divided by the total mass after the walk.
        centre += data.mass * data.center;
        inertia += data.I;
    };
    if (change.added != nullptr) add(change.added, change.addedDensity);
    // An unused removed or changed pointer is null and matches no fixture, so each existing one
    // counts with its own density.
    for (const b2Fixture* f = body != nullptr ? body->GetFixtureList() : nullptr; f != nullptr; f = f->GetNext())
        if (f != change.removed) add(f->GetShape(), f == change.changed ? change.changedDensity : f->GetDensity());
    if (mass > 0.0f) centre *= 1.0f / mass;
    // Moves the inertia from the body's origin to the centre of mass. With mass 1, own inertia
    // 0.001 and a centre 1000 away, the float sum rounds to 1000000, and taking off 1000000 leaves
    // 0: refused. A body with no inertia at all passes.
    return !(inertia > 0.0f) || inertia - mass * b2Dot(centre, centre) > 0.0f;
}

bool shape_mass_valid(const b2Shape* shape, float density)
{
    // Only polygons with density above 0 can fail; the negated comparison lets a NaN density
    // through as well.
    if (shape == nullptr || !(density > 0.0f) || shape->GetType() != b2Shape::e_polygon) return true;
    const auto* polygon = static_cast<const b2PolygonShape*>(shape);
    if (polygon->m_count < 3) return false;
    return outline_area(polygon->m_vertices, polygon->m_count) > b2_epsilon;
}

}  // namespace physics
