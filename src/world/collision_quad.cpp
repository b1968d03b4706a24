// Rotated-rectangle masks: the mask quad of an instance and the separating-axis tests of quads
// against quads, segments, ellipses and points.
//
// A quad is tested on the unit normals of its edges P0->P1 and P1->P2 only, so a quad made from a
// rectangle's corners in the order (x1, y1), (x2, y1), (x1, y2), (x2, y2) contributes one edge and
// one diagonal normal; the box test that every caller runs first covers the axis it lacks.
#include <cmath>

#include "world/collision.h"
#include "world/instance.h"

namespace {

using world::Quad;
using world::QuadPoint;

struct Axis {
    float x, y;
};
struct Span {
    float min, max;
};

// The unit normal (-dy / L, dx / L) of the edge a -> b.
Axis edge_normal(QuadPoint a, QuadPoint b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    return {-dy / length, dx / length};
}

float project(QuadPoint p, Axis axis) { return p.x * axis.x + p.y * axis.y; }

Span project(const Quad& q, Axis axis)
{
    Span s{project(q.p[0], axis), project(q.p[0], axis)};
    for (int i = 1; i < 4; ++i) {
        const float d = project(q.p[i], axis);
        if (d < s.min) s.min = d;
        if (d > s.max) s.max = d;
    }
    return s;
}

// Separated when one span ends where the other begins or before (touching counts as apart).
bool separated(Span a, Span b) { return a.max <= b.min || a.min >= b.max; }

}  // namespace

bool Quad_Overlap(const Quad& a, const Quad& b)
{
    for (const Quad* q : {&a, &b}) {
        for (int e = 0; e < 2; ++e) {
            const Axis axis = edge_normal(q->p[e], q->p[e + 1]);
            if (separated(project(a, axis), project(b, axis))) return false;
        }
    }
    return true;
}

bool Quad_HitsSegment(const Quad& q, QuadPoint from, QuadPoint to)
{
    const Axis axes[3] = {edge_normal(q.p[0], q.p[1]), edge_normal(q.p[1], q.p[2]), edge_normal(from, to)};
    for (const Axis& axis : axes) {
        const Span quad = project(q, axis);
        const float a = project(from, axis);
        const float b = project(to, axis);
        const Span segment{a < b ? a : b, a < b ? b : a};
        if (quad.max <= segment.min || segment.max <= quad.min) return false;
    }
    return true;
}

bool Quad_HitsEllipse(const Quad& q, QuadPoint centre, float rx, float ry)
{
    // Scaling x by |ry / rx| turns the ellipse into a circle of radius |ry|.
    const float k = std::fabs(ry / rx);
    const float radius = std::fabs(ry);
    Quad scaled = q;
    for (QuadPoint& p : scaled.p) p.x *= k;
    const QuadPoint c{centre.x * k, centre.y};
    for (int e = 0; e < 2; ++e) {
        const Axis axis = edge_normal(scaled.p[e], scaled.p[e + 1]);
        const Span quad = project(scaled, axis);
        const float d = project(c, axis);
        if (d - radius >= quad.max || d + radius <= quad.min) return false;
    }
    return true;
}

bool Quad_ContainsPoint(const Quad& q, QuadPoint point)
{
    for (int e = 0; e < 2; ++e) {
        const Axis axis = edge_normal(q.p[e], q.p[e + 1]);
        const Span quad = project(q, axis);
        const float d = project(point, axis);
        if (d >= quad.max || d <= quad.min) return false;
    }
    return true;
}

namespace world {

bool instance_mask_quad(const CInstance* instance, Quad* out)
{
    MaskSprite mask;
    int32_t sprite = -1;
    if (!instance_mask_sprite(instance, &mask, &sprite)) return false;
    const float xs = instance->image_xscale;
    const float ys = instance->image_yscale;
    float x1, y1, x2, y2;
    if (mask.nineSlice && collision_services().nine_slice_box != nullptr) {
        collision_services().nine_slice_box(sprite, xs, ys, &x1, &y1, &x2, &y2);
    } else {
        const float ox = float(mask.originX);
        const float oy = float(mask.originY);
        if (mask.right > mask.left) {
            x1 = xs * (mask.left - ox);
            x2 = (mask.right - ox + 1.0f) * xs;
        } else {
            x1 = xs * (mask.right - ox);
            x2 = (mask.left - ox + 1.0f) * xs;
        }
        if (mask.bottom > mask.top) {
            y1 = ys * (mask.top - oy);
            y2 = (mask.bottom - oy + 1.0f) * ys;
        } else {
            y1 = (mask.bottom - oy) * ys;
            y2 = (mask.top - oy + 1.0f) * ys;
        }
    }
    const float t = -instance->image_angle * 3.1415927f / 180.0f;
    const float c = std::cos(t);
    const float s = std::sin(t);
    const float ox = instance->x - 0.5f;
    const float oy = instance->y - 0.5f;
    const QuadPoint local[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    for (int i = 0; i < 4; ++i)
        out->p[i] = {ox + c * local[i].x - s * local[i].y, oy + s * local[i].x + c * local[i].y};
    return true;
}

}  // namespace world
