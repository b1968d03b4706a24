// Posed skeletons: setup pose, skins, world transforms (always y-down), attachment world vertices
// and the bounding-box polygons of a pose.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton.h"

namespace skeleton {
namespace {

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

}  // namespace

// Rotates and scales the rectangle's corners and stores them in the bone's space.
// ComputeWorldVertices reads only this cache for regions, so run it again after changing position,
// size, scale or rotation. With width 10, height 4, scale 1, rotation 90 and x = y = 0, corner
// (-5, -2) becomes (2, -5).
void Attachment::UpdateOffset()
{
    const float hw = width / 2.0f * scaleX, hh = height / 2.0f * scaleY;
    const float c = std::cos(rotation * kDegRad), s = std::sin(rotation * kDegRad);
    // The corner order must match UpdateRegionUVs, or the image lands on the wrong corners.
    const float lx[4] = {-hw, -hw, hw, hw};
    const float ly[4] = {-hh, hh, hh, -hh};
    for (int i = 0; i < 4; ++i) {
        offset[i * 2] = x + lx[i] * c - ly[i] * s;
        offset[i * 2 + 1] = y + lx[i] * s + ly[i] * c;
    }
}

void Attachment::UpdateRegionUVs()
{
    // Without a region the earlier uvs8 values stay as they are.
    if (region == nullptr) return;
    // Bottom-left, top-left, top-right, bottom-right of the image (v grows downwards).
    const float u[4] = {region->u, region->u, region->u2, region->u2};
    const float v[4] = {region->v2, region->v, region->v, region->v2};
    for (int i = 0; i < 4; ++i) uvs8[i * 2] = u[i], uvs8[i * 2 + 1] = v[i];
}

// Angle of the transformed x axis, from -180 to 180 degrees. The flip at the root shows here: a
// root rotated by 30 with positive scales reads -30.
float Bone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float Bone::WorldRotationY() const { return std::atan2(d, b) * kRadDeg; }
// The scales are axis lengths, so a mirroring negative scale comes out positive.
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

// Bones and slots keep pointers into the data's vectors, so the data must outlive the skeleton and
// those vectors must not reallocate. World transforms are not computed here.
Skeleton::Skeleton(const SkeletonData* d) : data(d)
{
    bones.resize(data->bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        bones[i].data = &data->bones[i];
        bones[i].parent = data->bones[i].parent;
    }
    slots.resize(data->slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].data = &data->slots[i];
        // The entries must exist before SetSlotsToSetupPose, which assigns drawOrder by index.
        drawOrder.push_back(int32_t(i));
    }
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

// Resets local values only; the world matrices stay stale until UpdateWorldTransform runs.
void Skeleton::SetBonesToSetupPose()
{
    for (Bone& b : bones) {
        b.x = b.data->x, b.y = b.data->y, b.rotation = b.data->rotation;
        b.scaleX = b.data->scaleX, b.scaleY = b.data->scaleY;
    }
}

void Skeleton::SetSlotsToSetupPose()
{
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& s = slots[i];
        s.colour = s.data->colour;
        s.hasDark = s.data->hasDark;
        s.dark = s.data->dark;
        // The name is resolved through the current skin, so a slot ends up empty if it has no
        // setup name or neither skin has the attachment.
        s.attachment = s.data->attachment.empty() ? nullptr : GetAttachment(int32_t(i), s.data->attachment);
        drawOrder[i] = int32_t(i);
    }
}

// A null name selects the default skin. If no skin is found, the pose is left untouched.
bool Skeleton::SetSkin(const char* name)
{
    Skin* s = name == nullptr ? data->defaultSkin : data->FindSkin(name);
    if (s == nullptr) return false;
    SetSkin(s);
    return true;
}

// Null is accepted and leaves GetAttachment with the default skin alone. Changed slot colours,
// attachments and draw order are lost, while bones keep their pose.
void Skeleton::SetSkin(Skin* s)
{
    skin = s;
    SetSlotsToSetupPose();
}

Attachment* Skeleton::GetAttachment(int32_t slot, const std::string& name) const
{
    // The current skin wins; the default skin fills in whatever it lacks.
    if (skin != nullptr)
        if (Attachment* a = skin->Get(slot, name)) return a;
    return data->defaultSkin != nullptr ? data->defaultSkin->Get(slot, name) : nullptr;
}

// Works in a single forward pass, so each parent must precede its children in bones. Run it after
// changing local values or the skeleton's position or scale, before asking for world vertices.
void Skeleton::UpdateWorldTransform()
{
    for (Bone& b : bones) {
        const float rc = std::cos(b.rotation * kDegRad), rs = std::sin(b.rotation * kDegRad);
        // Rotation times scale, with (la, lc) as the x axis and (lb, ld) as the y axis. Rotation
        // 90 with scales 2 and 1 gives axes (0, 2) and (-1, 0).
        const float la = rc * b.scaleX, lb = -rs * b.scaleY, lc = rs * b.scaleX, ld = rc * b.scaleY;
        if (b.parent < 0) {
            // y-down: the skeleton's y axis is flipped at the root.
            const float sx = scaleX, sy = -scaleY;
            b.a = la * sx, b.b = lb * sx, b.c = lc * sy, b.d = ld * sy;
            b.worldX = b.x * sx + x;
            // With skeleton y 100, scaleY 1 and bone y 30, this gives 70, which is higher on
            // screen.
            b.worldY = b.y * sy + y;
            continue;
        }
        const Bone& p = bones[size_t(b.parent)];
        // The origin depends on the parent's matrix alone; the bone's own rotation and scale
        // affect only what hangs from it.
        b.worldX = p.a * b.x + p.b * b.y + p.worldX;
        b.worldY = p.c * b.x + p.d * b.y + p.worldY;
        b.a = p.a * la + p.b * lc;
        b.b = p.a * lb + p.b * ld;
        b.c = p.c * la + p.d * lc;
        b.d = p.c * lb + p.d * ld;
    }
}

Bone* Skeleton::FindBone(const std::string& name)
{
    const int32_t i = data->FindBone(name);
    return i >= 0 ? &bones[size_t(i)] : nullptr;
}

Slot* Skeleton::FindSlot(const std::string& name)
{
    const int32_t i = data->FindSlot(name);
    return i >= 0 ? &slots[size_t(i)] : nullptr;
}

// Writes x, y pairs from the matrices of the last UpdateWorldTransform. A slot without an
// attachment gives an empty list.
void Skeleton::ComputeWorldVertices(const Slot& slot, std::vector<float>* out) const
{
    out->clear();
    const Attachment* a = slot.attachment;
    if (a == nullptr) return;
    if (!a->weightBones.empty()) {
        // Bone indices and counts were checked against the data when the mesh was read.
        size_t w = 0;
        // Each vertex is a bone count followed by that many bone indices, with one x, y, weight
        // triple per index. For example, {2, 0, 3, 1, 0} describes two vertices, on bones 0 and 3
        // and on bone 0, and uses 9 weights. The inner loop moves i past the indices.
        for (size_t i = 0; i < a->weightBones.size();) {
            const int32_t n = a->weightBones[i++];
            float wx = 0, wy = 0;
            for (int32_t k = 0; k < n; ++k, ++i, w += 3) {
                const Bone& b = bones[size_t(a->weightBones[i])];
                const float lx = a->weights[w], ly = a->weights[w + 1], weight = a->weights[w + 2];
                // The position is stored separately in each bone's space. Nothing normalises the
                // weights, so they need to sum to 1.
                wx += (b.a * lx + b.b * ly + b.worldX) * weight;
                wy += (b.c * lx + b.d * ly + b.worldY) * weight;
            }
            out->push_back(wx);
            out->push_back(wy);
        }
        return;
    }
    const Bone& b = bones[size_t(slot.data->bone)];
    const float* local = a->type == AttachmentType::Region ? a->offset : a->vertices.data();
    const size_t n = a->type == AttachmentType::Region ? 8 : a->vertices.size();
    out->resize(n);
    for (size_t i = 0; i + 1 < n; i += 2) {
        const float lx = local[i], ly = local[i + 1];
        (*out)[i] = b.a * lx + b.b * ly + b.worldX;
        (*out)[i + 1] = b.c * lx + b.d * ly + b.worldY;
    }
}

// Inverts the position step of UpdateWorldTransform, giving the x and y that put the bone's origin
// at the world point. The parent's matrix must be current.
void Skeleton::WorldToLocal(const Bone& bone, float wx, float wy, float* lx, float* ly) const
{
    if (bone.parent < 0) {
        // The root's local position maps straight onto the skeleton's flipped axes.
        *lx = scaleX != 0 ? (wx - x) / scaleX : 0;
        *ly = scaleY != 0 ? (wy - y) / -scaleY : 0;
        return;
    }
    const Bone& p = bones[size_t(bone.parent)];
    const float det = p.a * p.d - p.b * p.c;
    // A parent flattened by a zero scale, for instance, has no inverse, so the result is 0, 0.
    if (det == 0) {
        *lx = *ly = 0;
        return;
    }
    const float dx = wx - p.worldX, dy = wy - p.worldY;
    *lx = (dx * p.d - dy * p.b) / det;
    *ly = (dy * p.a - dx * p.c) / det;
}

// ---- bounds ----
void SkeletonBounds::Update(const Skeleton& skeleton)
{
    polygons.clear();
    boxes.clear();
    // Reversed extremes let the first vertex set both ends.
    minX = minY = 1e30f;
    maxX = maxY = -1e30f;
    std::vector<float> world;
    for (const Slot& s : skeleton.slots) {
        if (s.attachment == nullptr || s.attachment->type != AttachmentType::BoundingBox) continue;
        skeleton.ComputeWorldVertices(s, &world);
        for (size_t i = 0; i + 1 < world.size(); i += 2) {
            minX = std::min(minX, world[i]), maxX = std::max(maxX, world[i]);
            minY = std::min(minY, world[i + 1]), maxY = std::max(maxY, world[i + 1]);
        }
        polygons.push_back(world);
        // Kept in step with polygons, so an index returned by the hit tests also finds the
        // attachment.
        boxes.push_back(s.attachment);
    }
    // Replaces the reversed extremes with an empty box at the origin.
    if (polygons.empty()) minX = minY = maxX = maxY = 0;
}

// Counts the edges crossed by a ray towards greater x; an odd count means inside. For a square
// from 0 to 10 and point (5, 5), only the edge at x = 10 counts.
bool SkeletonBounds::PolygonContains(const std::vector<float>& p, float x, float y)
{
    const size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // The first test rejects horizontal edges, so the division never sees yj equal to yi.
        if ((yi < y) != (yj < y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return n >= 3 && inside;
}

// Looks for a crossing with an edge, so a segment wholly inside and clear of the edges gives
// false.
bool SkeletonBounds::PolygonIntersects(const std::vector<float>& p, float x1, float y1, float x2, float y2)
{
    // Both spans are widened by a little, so that a segment ending on an edge (as the segments a
    // box test clips to the skeleton's box do) still meets it.
    constexpr float kEps = 1e-3f;
    auto within = [](float v, float a, float b) { return v >= std::min(a, b) - kEps && v <= std::max(a, b) + kEps; };
    const size_t n = p.size() / 2;
    const float w12 = x1 - x2, h12 = y1 - y2, det1 = x1 * y2 - y1 * x2;
    for (size_t i = 0; i < n; ++i) {
        // For i = 0 this is the last vertex, which closes the polygon.
        const size_t j = (i + n - 1) % n;
        const float x3 = p[j * 2], y3 = p[j * 2 + 1], x4 = p[i * 2], y4 = p[i * 2 + 1];
        const float det2 = x3 * y4 - y3 * x4, w34 = x3 - x4, h34 = y3 - y4;
        const float det3 = w12 * h34 - h12 * w34;
        // Parallel lines and zero-length edges have no single crossing point.
        if (det3 == 0) continue;
        // Crossing of the two infinite lines, limited to both spans below. Segment (0, 5)-(10, 5)
        // and edge (4, 0)-(4, 10) give det3 = 100 and the point (4, 5).
        const float ix = (det1 * w34 - w12 * det2) / det3;
        const float iy = (det1 * h34 - h12 * det2) / det3;
        if (within(ix, x3, x4) && within(ix, x1, x2) && within(iy, y3, y4) && within(iy, y1, y2)) return true;
    }
    return false;
}

int32_t SkeletonBounds::ContainsPoint(float x, float y) const
{
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonContains(polygons[i], x, y)) return int32_t(i);
    return -1;
}

// Returns the first hit in slot order, not the one nearest the segment's start.
int32_t SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonIntersects(polygons[i], x1, y1, x2, y2)) return int32_t(i);
    return -1;
}

}  // namespace skeleton
