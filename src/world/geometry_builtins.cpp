// Point and rectangle tests against rectangles, triangles and circles: pure geometry in single
// precision, with results 1 (inside), 2 (partly inside, for rectangles) or 0.
#include <algorithm>
#include <cmath>

#include "runtime/conversions.h"
#include "world/collision_builtins.h"

namespace {

struct Point {
    float x, y;
};

// Barycentric test: u and v along the edges from vertex 1. A point on the edge from vertex 2 to
// vertex 3 is outside (u + v = 1); one on the two edges through vertex 1 is inside. A degenerate
// triangle makes k infinite and every comparison false, so nothing is inside it.
bool in_triangle(Point p, Point v1, Point v2, Point v3)
{
    const float ax = v2.x - v1.x, ay = v2.y - v1.y;
    const float bx = v3.x - v1.x, by = v3.y - v1.y;
    const float px = p.x - v1.x, py = p.y - v1.y;
    const float aa = ax * ax + ay * ay;
    const float bb = bx * bx + by * by;
    const float ab = ax * bx + ay * by;
    const float ap = ax * px + ay * py;
    const float bp = bx * px + by * py;
    const float k = 1.0f / (aa * bb - ab * ab);
    const float u = (aa * bp - ab * ap) * k;
    const float v = (bb * ap - ab * bp) * k;
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

Point arg_point(RValue* args, int index) { return {Arg_AsFloat(args, index), Arg_AsFloat(args, index + 1)}; }

void set_real(RValue& result, double value) { result = RValue_MakeReal(value); }

}  // namespace

void Fpoint_in_rectangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Point p = arg_point(args, 0);
    const Point a = arg_point(args, 2);
    const Point b = arg_point(args, 4);
    set_real(result, a.x <= p.x && p.x <= b.x && a.y <= p.y && p.y <= b.y ? 1.0 : 0.0);
}

void Fpoint_in_circle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Point p = arg_point(args, 0);
    const Point c = arg_point(args, 2);
    const float r = Arg_AsFloat(args, 4);
    const float dx = p.x - c.x;
    const float dy = p.y - c.y;
    const float distance = float(std::sqrt(double(dx * dx + dy * dy)));
    set_real(result, distance <= r ? 1.0 : 0.0);
}

void Fpoint_in_triangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    set_real(result, in_triangle(arg_point(args, 0), arg_point(args, 2), arg_point(args, 4), arg_point(args, 6)) ? 1.0
                                                                                                               : 0.0);
}

void Frectangle_in_rectangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    float s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = Arg_AsFloat(args, i);
        d[i] = Arg_AsFloat(args, 4 + i);
    }
    for (float* r : {s, d}) {
        if (r[0] > r[2]) std::swap(r[0], r[2]);
        if (r[1] > r[3]) std::swap(r[1], r[3]);
    }
    // Every corner of the source inside (edges included) is the same as both spans inside.
    if (s[0] >= d[0] && s[2] <= d[2] && s[1] >= d[1] && s[3] <= d[3]) {
        set_real(result, 1.0);
        return;
    }
    const bool share = s[0] <= d[2] && d[0] <= s[2] && s[1] <= d[3] && d[1] <= s[3];
    set_real(result, share ? 2.0 : 0.0);
}

void Frectangle_in_circle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Point a = arg_point(args, 0);
    const Point b = arg_point(args, 2);
    const Point c = arg_point(args, 4);
    const float r = Arg_AsFloat(args, 6);
    const float r2 = r * r;
    auto squared = [c](float x, float y) { return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y); };
    const float nx = std::min(b.x, std::max(a.x, c.x));
    const float ny = std::min(b.y, std::max(a.y, c.y));
    if (squared(nx, ny) > r2) {
        set_real(result, 0.0);
        return;
    }
    const bool all = squared(a.x, a.y) <= r2 && squared(b.x, a.y) <= r2 && squared(b.x, b.y) <= r2 &&
                     squared(a.x, b.y) <= r2;
    set_real(result, all ? 1.0 : 2.0);
}

void Frectangle_in_triangle(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Point a = arg_point(args, 0);
    const Point b = arg_point(args, 2);
    const Point t[3] = {arg_point(args, 4), arg_point(args, 6), arg_point(args, 8)};
    const Point corners[4] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
    int inside = 0;
    for (const Point& p : corners) inside += in_triangle(p, t[0], t[1], t[2]) ? 1 : 0;
    if (inside == 4) {
        set_real(result, 1.0);
        return;
    }
    if (inside > 0) {
        set_real(result, 2.0);
        return;
    }
    // No corner inside: apart when one of five axes separates the shapes (touching is apart).
    const Point axes[5] = {{0.0f, 1.0f},
                           {1.0f, 0.0f},
                           {-(t[1].y - t[0].y), t[1].x - t[0].x},
                           {-(t[2].y - t[1].y), t[2].x - t[1].x},
                           {-(t[0].y - t[2].y), t[0].x - t[2].x}};
    for (const Point& axis : axes) {
        auto project = [axis](Point p) { return p.x * axis.x + p.y * axis.y; };
        float rmin = project(corners[0]), rmax = rmin;
        for (int i = 1; i < 4; ++i) {
            rmin = std::min(rmin, project(corners[i]));
            rmax = std::max(rmax, project(corners[i]));
        }
        float tmin = project(t[0]), tmax = tmin;
        for (int i = 1; i < 3; ++i) {
            tmin = std::min(tmin, project(t[i]));
            tmax = std::max(tmax, project(t[i]));
        }
        if (rmax <= tmin || rmin >= tmax) {
            set_real(result, 0.0);
            return;
        }
    }
    set_real(result, 2.0);
}
