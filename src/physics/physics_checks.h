// The failed-check hook of the physics library, and the checks made before each library call
// that game code can break.
//
// Debian's Box2D is built with its assertions on and has no hook: a failed check ends the
// process. So every precondition that game code can reach is tested here first. A failed test
// is reported through Physics_ReportAssert when reports are on (the "-debug" switch calls
// Physics_EnableAssertReports), which raises "<condition> " as a runtime error; the caller skips
// the operation in either case.
//
// Thread: main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

// Turns the reports on.
void Physics_EnableAssertReports();
// Nothing when the condition holds; else, with reports on, raises "%ls %s" with the condition
// text and the (always empty) context text.
void Physics_ReportAssert(bool holds, const wchar_t* text);

namespace physics {

// Reports `text` when `holds` is false; returns `holds`. The caller skips the operation on false.
bool check(bool holds, const wchar_t* text);
bool assert_reports_enabled();
void reset_assert_reports();

// The outline that b2PolygonShape::Set makes of the points (welding, gift wrapping) accepted
// without a failed library check: at least 3 hull points, no zero-length edge and an area above
// the library's epsilon.
bool polygon_points_valid(const b2Vec2* points, int32_t count);
// A chain of `count` points: at least 2 (3 for a loop), consecutive points (and, in a loop, the
// last and the first) further apart than the library's linear slop.
bool chain_points_valid(const b2Vec2* points, int32_t count, bool loop);
// Whether a shape of this density can have its mass computed: a polygon with density above 0
// needs an area above the library's epsilon.
bool shape_mass_valid(const b2Shape* shape, float density);
// A change to a body's fixtures that the library's mass update (b2Body::ResetMassData) is about
// to see: a shape about to be added (first in the fixture list, as the library puts it), a
// fixture about to go, or a fixture's new density.
struct MassChange {
    const b2Shape* added = nullptr;
    float addedDensity = 0.0f;
    const b2Fixture* removed = nullptr;
    const b2Fixture* changed = nullptr;
    float changedDensity = 0.0f;
};
// Whether the mass update of a dynamic body (null: a new one without fixtures) after the change
// leaves a rotational inertia above 0 about the centre of mass, which the library checks unless
// the rotation is fixed. A small shape far from the body's origin loses its own inertia beside
// its offset's in float arithmetic; the sums are the library's own, in its order, so that the
// outcome is the library's.
bool body_inertia_valid(const b2Body* body, bool fixedRotation, const MassChange& change);
// A finite number.
inline bool finite(float v) { return b2IsValid(v); }

}  // namespace physics
