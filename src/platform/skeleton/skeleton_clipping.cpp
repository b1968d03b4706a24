// Clipping of attachment triangles against the polygon of a clipping attachment (see
// SkeletonClipper in skeleton.h): the polygon's convex hull, Sutherland-Hodgman per triangle.
#include <algorithm>

#include "platform/skeleton/skeleton.h"

namespace skeleton {
namespace {

// Twice the signed area of the triangle o, a, b: positive when b lies left of the line from o to
// a, 0 when on it. For (0,0), (1,0), (0,1) it is 1.
float cross(float ox, float oy, float ax, float ay, float bx, float by)
{
    return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

// Convex hull of x, y pairs (monotone chain), anticlockwise in y-up axes, without collinear
// points. Fewer than 3 points when the polygon has no area.
void convex_hull(const std::vector<float>& points, std::vector<float>* hull)
{
    std::vector<std::pair<float, float>> p;
    for (size_t i = 0; i + 1 < points.size(); i += 2) p.emplace_back(points[i], points[i + 1]);
    // The chain needs the points ordered by x, then y. Sorting also puts equal points side by
    // side, where unique can remove them.
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    hull->clear();
    if (p.size() < 3) return;
    std::vector<std::pair<float, float>> h(p.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        // Drops points that do not make a left turn. The `<=` also removes those in the middle of
        // a straight edge.
        while (k >= 2 && cross(h[k - 2].first, h[k - 2].second, h[k - 1].first, h[k - 1].second, p[i].first,
                               p[i].second) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The way back starts at the last point but one, as the last already ends the lower chain.
    // `lower` stops the popping from eating into that chain.
    for (size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(h[k - 2].first, h[k - 2].second, h[k - 1].first, h[k - 1].second, p[i].first,
                                   p[i].second) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The first point is repeated at the end, so a triangle has k = 4 and a line only 3. The loop
    // below leaves the repeat out.
    if (k < 4) return;  // all points on one line
    for (size_t i = 0; i + 1 < k; ++i) {
        hull->push_back(h[i].first);
        hull->push_back(h[i].second);
    }
}

}  // namespace

// False, with nothing changed, when a clip is already active or the attachment is not a clipping
// one. The hull is fixed here, so later pose changes do not move it, and `clip` must live until
// ClipEnd.
bool SkeletonClipper::ClipStart(const Skeleton& skeleton, const Slot& slot, const Attachment* clip)
{
    if (clip_ != nullptr || clip == nullptr || clip->type != AttachmentType::Clipping) return false;
    // A copy of the slot carries the clip attachment, so the world vertices follow the slot's bone
    // without altering the skeleton.
    Slot posed = slot;
    posed.attachment = const_cast<Attachment*>(clip);
    skeleton.ComputeWorldVertices(posed, &world_);
    convex_hull(world_, &hull_);
    clip_ = clip;
    return true;
}

// Ends the clip only at its own end slot, so it can be called after every slot.
void SkeletonClipper::ClipEnd(int32_t slotIndex)
{
    if (clip_ != nullptr && clip_->endSlot == slotIndex) ClipEnd();
}

// Without a hull ClipTriangles lets nothing through, so it is of use only between ClipStart and
// ClipEnd.
void SkeletonClipper::ClipEnd()
{
    clip_ = nullptr;
    hull_.clear();
}

// Replaces the clipped arrays on every call. `vertices` and `uvs` are parallel x, y and u, v
// pairs.
void SkeletonClipper::ClipTriangles(const float* vertices, size_t vertexCount, const uint16_t* triangles,
                                    size_t indexCount, const float* uvs)
{
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
    const size_t edges = hull_.size() / 2;
    if (edges < 3) return;  // a clip polygon without area lets nothing through
    for (size_t t = 0; t + 2 < indexCount; t += 3) {
        polygon_.clear();
        bool valid = true;
        for (size_t k = 0; k < 3; ++k) {
            const size_t n = triangles[t + k];
            if (n >= vertexCount) valid = false;
            if (!valid) break;
            // Each point carries x, y, u, v together, so a cut interpolates the texture
            // coordinates along with the position.
            polygon_.insert(polygon_.end(), {vertices[n * 2], vertices[n * 2 + 1], uvs[n * 2], uvs[n * 2 + 1]});
        }
        if (!valid) continue;
        // Each hull edge cuts off what lies to its right. The hull runs anticlockwise, so inside
        // means a cross product of 0 or more; the result of one edge is the input of the next.
        for (size_t e = 0; e < edges && !polygon_.empty(); ++e) {
            const float ax = hull_[e * 2], ay = hull_[e * 2 + 1];
            const float bx = hull_[(e + 1) % edges * 2], by = hull_[(e + 1) % edges * 2 + 1];
            next_.clear();
            const size_t points = polygon_.size() / 4;
            for (size_t i = 0; i < points; ++i) {
                const float* p = &polygon_[i * 4];
                const float* q = &polygon_[(i + 1) % points * 4];
                const float dp = cross(ax, ay, bx, by, p[0], p[1]);
                const float dq = cross(ax, ay, bx, by, q[0], q[1]);
                if (dp >= 0) next_.insert(next_.end(), p, p + 4);
                // The signs differ here, so dp - dq cannot be 0. dp = 3 and dq = -1 put the
                // crossing at s = 0.75 of the way from p to q.
                if ((dp >= 0) != (dq >= 0)) {
                    // The edge p-q crosses the hull's edge line: keep the crossing point.
                    const float s = dp / (dp - dq);
                    for (int c = 0; c < 4; ++c) next_.push_back(p[c] + (q[c] - p[c]) * s);
                }
            }
            polygon_.swap(next_);
        }
        const size_t points = polygon_.size() / 4;
        // Vertex numbers are 16 bits wide, so a polygon that would pass the limit is left out; a
        // smaller one later may still fit.
        if (points < 3 || clippedVertices.size() / 2 + points > 0xFFFF) continue;
        const auto first = uint16_t(clippedVertices.size() / 2);
        for (size_t i = 0; i < points; ++i) {
            clippedVertices.insert(clippedVertices.end(), {polygon_[i * 4], polygon_[i * 4 + 1]});
            clippedUVs.insert(clippedUVs.end(), {polygon_[i * 4 + 2], polygon_[i * 4 + 3]});
        }
        // A triangle cut by a convex hull stays convex, so a fan from its first point covers it.
        // Four points starting at 10 give 10, 11, 12 and 10, 12, 13.
        for (size_t i = 1; i + 1 < points; ++i)
            clippedTriangles.insert(clippedTriangles.end(),
                                    {first, uint16_t(first + i), uint16_t(first + i + 1)});
    }
}

}  // namespace skeleton
