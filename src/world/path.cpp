// The Path record: control points, editing, the computed points of straight and smooth paths, the
// position at a fraction of the length, and drawing.
#include "world/path.h"

#include <cmath>
#include <cstring>

#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/frame.h"
#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/memory_manager.h"

namespace {

constexpr float kSubdivideDistanceSq = 16.0f;  // halves whose control lies within 4 px stay whole


// Grows a memory-manager array to hold `needed` entries (capacity = needed + spare). Appends
// pass a spare of at least the current capacity, so a run of appends copies the array only a
// logarithmic number of times.
template <typename T>
bool reserve(T*& items, int32_t& capacity, int32_t needed, int32_t spare)
{
    // Never shrinks. With capacity 0, needed 1 and spare 5 the array gets room for 6 entries, and
    // the next five appends return here.
    if (needed <= capacity) return true;
    // The result goes into a local first, so `items` and `capacity` stay as they were when no
    // memory is given.
    void* block = QX_REALLOC(items, sizeof(T) * static_cast<size_t>(needed + spare));
    if (block == nullptr) return false;
    items = static_cast<T*>(block);
    capacity = needed + spare;
    return true;
}

struct CurvePoint {
    float x, y, speed;
};

CurvePoint mid(const CurvePoint& a, const CurvePoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}
// The middle of the quadratic curve p - q - r.
CurvePoint curve_middle(const CurvePoint& p, const CurvePoint& q, const CurvePoint& r)
{
    // The quadratic at its half-way parameter, with weights 1/4, 1/2, 1/4. It equals the middle of
    // mid(p, q) and mid(q, r), which is why those two serve as the controls of the halves. For x
    // values 0, 8, 0 it gives 4.
    return {(p.x + 2.0f * q.x + r.x) / 4.0f, (p.y + 2.0f * q.y + r.y) / 4.0f, (p.speed + 2.0f * q.speed + r.speed) / 4.0f};
}
// Left squared to spare the root; compare it with kSubdivideDistanceSq, not with a distance in
// pixels.
float distance_sq(const CurvePoint& a, const CurvePoint& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}
CurvePoint curve_point(const PathPoint& p) { return {p.x, p.y, p.speed}; }

int32_t clamp_precision(int32_t precision)
{
    return precision < 0 ? 0 : (precision > PATH_MAX_PRECISION ? PATH_MAX_PRECISION : precision);
}

// The length is written as 0 and filled in by Path_Compute once all points are there. From
// capacity 0 the first append makes room for 11 points, the twelfth for 23. A point that finds no
// memory is left out.
void append_computed(Path* path, const CurvePoint& p)
{
    const int32_t spare = path->computedCapacity > 10 ? path->computedCapacity : 10;
    if (!reserve(path->computed, path->computedCapacity, path->computedCount + 1, spare)) return;
    path->computed[path->computedCount++] = PathComputedPoint{p.x, p.y, p.speed, 0.0f};
}

// Appends the points of the curve p - q - r in order along it, at most `depth` levels deep.
void subdivide_curve(Path* path, int32_t depth, CurvePoint p, CurvePoint q, const CurvePoint& r)
{
    // The first half is handled by recursion and the second by going round the loop, so the points
    // come out in order: first half, middle, second half. Both halves get the same remaining
    // depth, depth - k - 1. A depth of d adds at most 2^d - 1 points, for example 7 for depth 3.
    // The ends p and r are not added here.
    for (int32_t k = 0; k < depth; ++k) {
        const CurvePoint m = curve_middle(p, q, r);
        if (distance_sq(q, p) > kSubdivideDistanceSq) subdivide_curve(path, depth - k - 1, p, mid(p, q), m);
        append_computed(path, m);
        // The second half is flat enough to stay whole. This test must follow the append, or the
        // middle would be lost.
        if (distance_sq(q, r) <= kSubdivideDistanceSq) return;
        p = m;
        q = mid(q, r);
    }
}

// An open path of two points has no curve segments and becomes the straight line between them; one
// of a single point yields that point twice, with length 0. Those cases rely on `segments` being 0
// or -1, which skips the loop.
void compute_smooth(Path* path)
{
    const int32_t n = path->pointCount;
    if (n == 0) return;
    if (!path->closed) append_computed(path, curve_point(path->points[0]));
    // A closed path has one curve around each control point, and the modulo below wraps the last
    // ones to the start. An open one has no curve around its first and last points, hence n - 2.
    const int32_t segments = path->closed ? n : n - 2;
    for (int32_t i = 0; i < segments && path->precision > 0; ++i) {
        const CurvePoint a = curve_point(path->points[i % n]);
        const CurvePoint b = curve_point(path->points[(i + 1) % n]);
        const CurvePoint c = curve_point(path->points[(i + 2) % n]);
        const CurvePoint s = mid(a, b);
        const CurvePoint e = mid(b, c);
        // For a (0,0), b (100,0), c (100,100) the curve runs from s (50,0) to e (100,50), and m is
        // (87.5,12.5). The end e is also the start s of the next segment.
        const CurvePoint m = curve_middle(s, b, e);
        // The middle m uses up one level, so each half gets precision - 1. One segment therefore
        // adds at most 2^precision - 1 points: 15 at precision 4, 255 at 8.
        if (distance_sq(b, s) > kSubdivideDistanceSq) subdivide_curve(path, path->precision - 1, s, mid(s, b), m);
        append_computed(path, m);
        if (distance_sq(b, e) > kSubdivideDistanceSq) subdivide_curve(path, path->precision - 1, m, mid(b, e), e);
    }
    if (path->closed) {
        // With precision 0 the loop adds nothing, so there may be no first point to repeat.
        if (path->computedCount > 0) {
            const PathComputedPoint first = path->computed[0];
            append_computed(path, {first.x, first.y, first.speed});
        }
    } else {
        append_computed(path, curve_point(path->points[n - 1]));
    }
}

// Calls fn(point) on every control point about the centre of the points' bounding box.
template <typename Fn>
void transform_about_centre(Path* path, Fn fn)
{
    // The start values lie outside coordinates between -100000000 and 100000000, so the first
    // point replaces them. With no points the centre is 0 and both loops are skipped.
    float minX = 100000000.0f, minY = 100000000.0f, maxX = -100000000.0f, maxY = -100000000.0f;
    for (int32_t i = 0; i < path->pointCount; ++i) {
        const PathPoint& p = path->points[i];
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    // The centre of the extent, not the average of the points: x values 0, 10, 40 give 20, and
    // mirroring about it turns them into 40, 30, 0.
    const float cx = (maxX + minX) / 2.0f;
    const float cy = (maxY + minY) / 2.0f;
    for (int32_t i = 0; i < path->pointCount; ++i) {
        PathPoint& p = path->points[i];
        p.x -= cx;
        p.y -= cy;
        fn(p);
        p.x += cx;
        p.y += cy;
    }
    Path_Compute(path);
}

// Has static lifetime, because Path_GetPoint returns a reference to it for a bad index.
const PathPoint kZeroPoint{0.0f, 0.0f, 0.0f};

}  // namespace

Path::~Path()
{
    if (points != nullptr) QX_FREE(points);
    if (computed != nullptr) QX_FREE(computed);
}

// ---- the record ----

bool Path_Load(Path* path, runtime::ChunkReader record)
{
    // The fixed part takes 20 bytes, with the point count at offset 16. Nothing of the path is
    // changed until the count has been checked too.
    if (!record.has(0, 20)) return false;
    const int32_t count = record.i32(16);
    // Multiplied in 64 bits, since a large count times 12 bytes would not fit in 32.
    if (count < 0 || !record.has(20, uint64_t(count) * 12)) return false;
    path->kind = record.i32(4);
    path->closed = record.u32(8) != 0;
    // Clamped as the setter does: each level doubles the points a curve may take.
    path->precision = clamp_precision(record.i32(12));
    // Clears only arrays, counts and length, so the settings stored just above survive.
    Path_Clear(path);
    if (count > 0 && reserve(path->points, path->pointCapacity, count, 0)) {
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t p = 20 + 12 * uint64_t(i);
            path->points[i] = PathPoint{record.f32(p), record.f32(p + 4), record.f32(p + 8)};
        }
        path->pointCount = count;
    }
    Path_Compute(path);
    return true;
}

void Path_SetPoints(Path* path, const PathPoint* points, int32_t count)
{
    if (path == nullptr) return;
    // The old points are dropped first, so a failed reservation ends in an empty path. `points`
    // must not lie inside this path's own array, because reserve may move that array and memcpy
    // needs separate ranges.
    path->pointCount = 0;
    if (count > 0 && reserve(path->points, path->pointCapacity, count, 0)) {
        std::memcpy(path->points, points, sizeof(PathPoint) * size_t(count));
        path->pointCount = count;
    }
    Path_Compute(path);
}

void Path_CopyFrom(Path* path, const Path* source)
{
    // Copying onto itself has to stop here: setting the count to 0 below would lose the points of
    // the source as well.
    if (path == nullptr || source == nullptr || path == source) return;
    path->kind = source->kind;
    path->closed = source->closed;
    path->precision = source->precision;
    path->pointCount = 0;
    if (source->pointCount > 0 && reserve(path->points, path->pointCapacity, source->pointCount, 0)) {
        std::memcpy(path->points, source->points, sizeof(PathPoint) * size_t(source->pointCount));
        path->pointCount = source->pointCount;
    }
    Path_Compute(path);
}

void Path_Clear(Path* path)
{
    if (path == nullptr) return;
    if (path->points != nullptr) QX_FREE(path->points);
    if (path->computed != nullptr) QX_FREE(path->computed);
    // Pointers and capacities are reset together; reserve trusts the capacity, and a stale one
    // would let later writes use freed memory.
    path->points = nullptr;
    path->computed = nullptr;
    path->pointCapacity = path->pointCount = 0;
    path->computedCapacity = path->computedCount = 0;
    path->length = 0.0f;
}

int32_t Path_AddPoint(Path* path, float x, float y, float speed)
{
    if (path == nullptr) return 0;
    return Path_InsertPoint(path, path->pointCount, x, y, speed);
}

int32_t Path_InsertPoint(Path* path, int32_t index, float x, float y, float speed)
{
    if (path == nullptr || index < 0 || index > path->pointCount) return 0;
    // Capacity grows from 0 to 6, then to 13 for the seventh point, so repeated inserts seldom
    // copy the whole array.
    if (!reserve(path->points, path->pointCapacity, path->pointCount + 1, path->pointCapacity > 5 ? path->pointCapacity : 5))
        return 0;
    // The ranges overlap, so this must be memmove. At index == pointCount it moves nothing and the
    // insert is an append.
    std::memmove(path->points + index + 1, path->points + index, sizeof(PathPoint) * size_t(path->pointCount - index));
    path->points[index] = PathPoint{x, y, speed};
    ++path->pointCount;
    Path_Compute(path);
    return index;
}

void Path_ChangePoint(Path* path, int32_t index, float x, float y, float speed)
{
    if (path == nullptr || index < 0 || index >= path->pointCount) return;
    path->points[index] = PathPoint{x, y, speed};
    Path_Compute(path);
}

void Path_DeletePoint(Path* path, int32_t index)
{
    if (path == nullptr || index < 0 || index >= path->pointCount) return;
    // Closes the gap; the capacity is kept for later inserts.
    std::memmove(path->points + index, path->points + index + 1, sizeof(PathPoint) * size_t(path->pointCount - index - 1));
    --path->pointCount;
    Path_Compute(path);
}

void Path_Append(Path* path, const Path* other)
{
    if (path == nullptr || other == nullptr || other->pointCount == 0) return;
    // Read before the count changes. When a path is appended to itself, other->points below is
    // read after reserve and so already names the moved array.
    const int32_t added = other->pointCount;  // `other` may be `path`
    if (!reserve(path->points, path->pointCapacity, path->pointCount + added, 0)) return;
    std::memmove(path->points + path->pointCount, other->points, sizeof(PathPoint) * size_t(added));
    path->pointCount += added;
    Path_Compute(path);
}

void Path_Reverse(Path* path)
{
    if (path == nullptr || path->pointCount <= 1) return;
    const int32_t n = path->pointCount;
    // Swaps whole points, so each speed stays with its position. With an odd count the middle
    // point stays put.
    for (int32_t i = 0; i < n / 2; ++i) {
        const PathPoint t = path->points[i];
        path->points[i] = path->points[n - 1 - i];
        path->points[n - 1 - i] = t;
    }
    Path_Compute(path);
}

void Path_Shift(Path* path, float dx, float dy)
{
    if (path == nullptr) return;
    for (int32_t i = 0; i < path->pointCount; ++i) {
        path->points[i].x += dx;
        path->points[i].y += dy;
    }
    Path_Compute(path);
}

void Path_Mirror(Path* path)
{
    if (path != nullptr) transform_about_centre(path, [](PathPoint& p) { p.x = -p.x; });
}

void Path_Flip(Path* path)
{
    if (path != nullptr) transform_about_centre(path, [](PathPoint& p) { p.y = -p.y; });
}

void Path_Rotate(Path* path, float degrees)
{
    if (path == nullptr) return;
    // Positive angles turn counter-clockwise with y pointing down: at 90 degrees an offset of
    // (1,0) becomes (0,-1).
    const float r = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    transform_about_centre(path, [c, s](PathPoint& p) {
        // Both results go into locals first, because the second formula still needs the old p.x.
        const float x = c * p.x + s * p.y;
        const float y = c * p.y - s * p.x;
        p.x = x;
        p.y = y;
    });
}

// A negative factor also mirrors the path along that axis, and 0 collapses it onto the centre.
void Path_Rescale(Path* path, float xscale, float yscale)
{
    if (path == nullptr) return;
    transform_about_centre(path, [xscale, yscale](PathPoint& p) {
        p.x *= xscale;
        p.y *= yscale;
    });
}

void Path_SetKind(Path* path, int32_t kind)
{
    if (path == nullptr) return;
    path->kind = kind == 1 ? 1 : 0;
    Path_Compute(path);
}

void Path_SetClosed(Path* path, bool closed)
{
    if (path == nullptr) return;
    path->closed = closed;
    Path_Compute(path);
}

void Path_SetPrecision(Path* path, int32_t precision)
{
    if (path == nullptr) return;
    path->precision = clamp_precision(precision);
    Path_Compute(path);
}

const PathPoint& Path_GetPoint(const Path* path, int32_t index)
{
    if (path == nullptr || index < 0 || index >= path->pointCount) return kZeroPoint;
    return path->points[index];
}

int32_t Path_GetNumber(const Path* path) { return path != nullptr ? path->pointCount : 0; }
int32_t Path_GetKind(const Path* path) { return path != nullptr ? path->kind : 0; }
bool Path_GetClosed(const Path* path) { return path != nullptr && path->closed; }
int32_t Path_GetPrecision(const Path* path) { return path != nullptr ? path->precision : 0; }
float Path_GetLength(const Path* path) { return path != nullptr ? path->length : 0.0f; }

void Path_Compute(Path* path)
{
    if (path == nullptr) return;
    // Only the count is reset, so repeated edits reuse the array already allocated.
    path->computedCount = 0;
    if (path->kind == 1) {
        compute_smooth(path);
    } else {
        // Every kind other than 1 takes this straight branch. A closed path repeats its first
        // point so that the closing side counts towards the length.
        for (int32_t i = 0; i < path->pointCount; ++i) append_computed(path, curve_point(path->points[i]));
        if (path->closed && path->pointCount > 0) append_computed(path, curve_point(path->points[0]));
    }
    path->length = 0.0f;
    if (path->computedCount > 0) path->computed[0].length = 0.0f;
    // Running sums, so the lengths never decrease along the path, which the search in
    // Path_GetPosition relies on. A closed straight path through (0,0) and (30,40) gets lengths 0,
    // 50 and 100.
    for (int32_t i = 1; i < path->computedCount; ++i) {
        const float dx = path->computed[i].x - path->computed[i - 1].x;
        const float dy = path->computed[i].y - path->computed[i - 1].y;
        const float squares = dx * dx + dy * dy;
        path->length += static_cast<float>(std::sqrt(static_cast<double>(squares)));
        path->computed[i].length = path->length;
    }
}

// ---- position ----

void Path_GetPosition(const Path* path, float t, float* x, float* y, float* speed)
{
    *x = 0.0f;
    *y = 0.0f;
    *speed = 100.0f;
    // The outputs are already set to (0, 0, 100) here, so callers may use them without a test.
    if (path == nullptr || path->computedCount == 0) return;
    const PathComputedPoint* c = path->computed;
    const int32_t n = path->computedCount;
    const PathComputedPoint* hit = nullptr;
    // One point has no piece to interpolate on, and a length of 0 would make the fractions below
    // meaningless.
    if (n == 1 || path->length == 0.0f) hit = &c[0];
    else if (!(t > 0.0f)) hit = &c[0];   // NaN reads as the start too
    else if (t >= 1.0f) hit = &c[n - 1];
    if (hit != nullptr) {
        *x = hit->x;
        *y = hit->y;
        *speed = hit->speed;
        return;
    }
    // With lengths 0, 50, 100 and t 0.75, d is 75, the search stops at i = 1, and f is 0.5. The
    // search ends at n - 2 at the latest, so c[i + 1] exists. Going on while d equals the next
    // length steps over repeated points.
    const float d = path->length * t;
    int32_t i = 0;
    while (i < n - 2 && d >= c[i + 1].length) ++i;
    const float span = c[i + 1].length - c[i].length;
    // When the last points coincide and rounding lifts d to the full length, the search can end on
    // a piece of zero length, which must not be divided by.
    if (span == 0.0f) {
        *x = c[i].x;
        *y = c[i].y;
        *speed = c[i].speed;
        return;
    }
    const float f = (d - c[i].length) / span;
    *x = c[i].x + (c[i + 1].x - c[i].x) * f;
    *y = c[i].y + (c[i + 1].y - c[i].y) * f;
    *speed = c[i].speed + (c[i + 1].speed - c[i].speed) * f;
}

float Path_GetX(const Path* path, float t)
{
    float x, y, s;
    Path_GetPosition(path, t, &x, &y, &s);
    return x;
}

float Path_GetY(const Path* path, float t)
{
    float x, y, s;
    Path_GetPosition(path, t, &x, &y, &s);
    return y;
}

// Gives 100, the normal speed, for a null path or one without computed points.
float Path_GetSpeed(const Path* path, float t)
{
    float x, y, s;
    Path_GetPosition(path, t, &x, &y, &s);
    return s;
}

// ---- drawing ----

void Path_Draw(const Path* path, float x, float y, bool absolute)
{
    if (path == nullptr) return;
    float sx, sy, ss;
    Path_GetPosition(path, 0.0f, &sx, &sy, &ss);
    // The relative form subtracts the start, so the first vertex lands exactly on (x, y).
    const float ox = absolute ? x : x - sx;
    const float oy = absolute ? y : y - sy;
    // About one vertex for every 4 pixels. Halves go to the even number in the default rounding
    // mode, so length 10 gives 2 and length 2 gives 0, which draws nothing.
    const int32_t n = static_cast<int32_t>(std::nearbyint(path->length / 4.0f));
    if (n <= 0) return;
    const int32_t count = n + (path->closed ? 1 : 0);
    auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimLineStrip, Frame_GetWhiteTexture(), kVertexFormatColour, count));
    if (v == nullptr) return;
    const float depth = Draw_GetDepth();
    const uint32_t colour = Draw_GetColour();
    // Spaces the vertices evenly by length rather than by control point: an open path of length 40
    // gets 10 vertices, 4 pixels apart along the path.
    const float dt = 1.0f / static_cast<float>(count);
    float t = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        float px, py, ps;
        Path_GetPosition(path, t, &px, &py, &ps);
        v[i] = Vertex16{px + ox, py + oy, depth, colour};
        t += dt;
    }
}

void Fdraw_path(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Path* path = Path_FindByIndex(Arg_AsInt32(args, 0));
    if (path == nullptr) {
        VM_ThrowError("Trying to drawn non-existing path.");
        return;
    }
    // The absolute form returns before arguments 1 and 2 are read, so their values have no effect
    // on it.
    if (Arg_AsBool(args, 3)) {
        Path_Draw(path, 0.0f, 0.0f, true);
        return;
    }
    Path_Draw(path, Arg_AsFloat(args, 1), Arg_AsFloat(args, 2), false);
}
