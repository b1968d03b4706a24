// The bounding box of an instance and the collision tests of its mask against another instance,
// a point, a rectangle, a segment and an ellipse.
//
// Every test runs from cheap to dear: the box test first (with the margin m of the compatibility
// option: boxes that only touch meet in that mode, where right and bottom edges are inclusive, and
// do not otherwise), then the mask sprite must exist and have frames, then a rotated-rectangle
// mask is tested as a quad, and the pixel or skeleton test runs last, only when precision is asked
// for and the mask is precise. A test whose sprite or skeleton member is not installed keeps the
// answer of the tests before it.
#include <cmath>
#include <cstdint>
#include <utility>

#include "runtime/game_options.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_tree.h"

// Decides whether an instance's mask meets another instance or a shape, using a box that is cached
// on the instance and marked stale by a dirty flag. A shape test first refreshes the box through
// prepare, compares edges, then asks the rotated quad and last a service for pixels or bones.
// Collision_Instance hands over to Collision_Skeleton when a side's mask is its skeleton. The
// shared state is the service table and this pointer, which names the instance a skeleton call is
// working for and is put back when that call ends.
CInstance* SkeletonCurrentInstance = nullptr;

bool CollisionCompatMode() { return runtime::options().collision_edge_rule; }

namespace world {

namespace {
CollisionServices g_services;
}  // namespace

CollisionServices& collision_services() { return g_services; }

float collision_margin() { return CollisionCompatMode() ? 1.0f : -1e-5f; }

bool instance_mask_sprite(const CInstance* instance, MaskSprite* out, int32_t* spriteIndex)
{
    // An explicit mask sprite wins over the drawn sprite; a negative mask_index means none is set.
    // The chosen index is reported even when the lookup then fails, and without the service *out
    // is left untouched.
    const int32_t sprite = instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index;
    if (spriteIndex != nullptr) *spriteIndex = sprite;
    if (g_services.mask_sprite == nullptr) return false;
    *out = MaskSprite{};
    return g_services.mask_sprite(sprite, out);
}

}  // namespace world

namespace {

using world::MaskSprite;
using world::PreciseShape;

world::CollisionServices& services() { return world::collision_services(); }

// Rounding to the nearest integer, halves to even (the default rounding mode).
float round_even(float v) { return std::nearbyint(v); }

// A frame number: truncated towards zero; values outside int32 give 0.
int32_t frame_of(float imageIndex)
{
    // Casting an out-of-range float to an integer is undefined, so the range is checked first, in
    // double, where both limits are exact. NaN fails both comparisons and gives 0; 2.9 gives 2 and
    // -0.5 gives 0.
    const double t = std::trunc(double(imageIndex));
    return t > -2147483648.0 && t < 2147483648.0 ? int32_t(t) : 0;
}

// Sets SkeletonCurrentInstance for one skeleton call and restores it.
class SkeletonScope {
public:
    // The previous pointer is saved instead of assuming null, so nested scopes unwind to the outer
    // instance. The early returns in the tests rely on the destructor for this.
    explicit SkeletonScope(CInstance* instance) : saved_(SkeletonCurrentInstance) { SkeletonCurrentInstance = instance; }
    ~SkeletonScope() { SkeletonCurrentInstance = saved_; }
    SkeletonScope(const SkeletonScope&) = delete;
    SkeletonScope& operator=(const SkeletonScope&) = delete;

private:
    CInstance* saved_;
};

// The skeleton's bounds written into the instance's box; on success the box is clean and counts as
// a precise mask.
void skeleton_box(CInstance* instance)
{
    // Leaving without touching the flags lets the caller fall back to the sprite box if the old
    // one is dirty.
    if (instance->skeleton == nullptr || services().skeleton_bounds == nullptr) return;
    SkeletonScope scope(instance);
    if (!services().skeleton_bounds(instance)) return;
    // Clearing the dirty flag keeps the callers from overwriting the skeleton's box with one
    // computed from the sprite.
    instance->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    instance->instanceFlags |= INSTANCE_PRECISE_MASK;
}

// Shared by the point, rectangle, line and ellipse tests: the box brought up to date.
void prepare(CInstance* instance)
{
    // The skeleton goes first and is asked on each call, dirty or not. Compute_BoundingBox then
    // runs just when the box is still dirty, that is, when no skeleton bounds were written.
    skeleton_box(instance);
    if ((instance->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) instance->Compute_BoundingBox(true);
}

bool destroyed(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_DESTROYED) != 0; }

// The mask sprite, which must exist and have frames.
bool mask_with_frames(const CInstance* instance, MaskSprite* mask, int32_t* sprite = nullptr)
{
    // The frame count is read after the lookup succeeds, since a failed lookup may leave the mask
    // unfilled.
    return world::instance_mask_sprite(instance, mask, sprite) && mask->frameCount > 0;
}

// Packs what a pixel test needs. The shape tests round the position because they round their own
// coordinates too, which puts both on the same pixel grid: x = 10.5 becomes 10 and 11.5 becomes
// 12. Tests between two masks pass false and keep the fractions.
PreciseShape shape_of(const CInstance* instance, int32_t sprite, bool roundPosition)
{
    PreciseShape s;
    s.sprite = sprite;
    s.frame = frame_of(instance->image_index);
    s.left = instance->bbox_left;
    s.top = instance->bbox_top;
    s.right = instance->bbox_right;
    s.bottom = instance->bbox_bottom;
    s.x = roundPosition ? round_even(instance->x) : instance->x;
    s.y = roundPosition ? round_even(instance->y) : instance->y;
    s.xscale = instance->image_xscale;
    s.yscale = instance->image_yscale;
    s.angle = instance->image_angle;
    return s;
}

// Box overlap of the rectangle test (shared by the line and ellipse tests).
bool box_meets_rect(const CInstance* i, float x1, float y1, float x2, float y2)
{
    if (!world::instance_box_finite(i)) return false;
    // The corners may come in any order, as fmin and fmax sort them per axis. The destroyed check
    // sits here so that the rectangle, line and ellipse tests share it.
    const float m = world::collision_margin();
    return std::fmin(x1, x2) < i->bbox_right + m && i->bbox_left <= std::fmax(x1, x2) &&
           std::fmin(y1, y2) < i->bbox_bottom + m && i->bbox_top <= std::fmax(y1, y2) && !destroyed(i);
}

// Box overlap of two instances.
bool boxes_meet(const CInstance* a, const CInstance* b)
{
    // Comparisons with NaN would all fail and report an overlap: a box that is not finite meets
    // nothing.
    if (!world::instance_box_finite(a) || !world::instance_box_finite(b)) return false;
    const float m = world::collision_margin();
    // Two boxes miss when one starts at or after the other's end on some axis. In compatibility
    // mode 0 to 9 and 10 to 19 miss, as 10 >= 9 + 1, while 0 to 9 and 9 to 18 share column 9 and
    // meet.
    return !(b->bbox_left >= a->bbox_right + m || a->bbox_left >= b->bbox_right + m ||
             b->bbox_top >= a->bbox_bottom + m || a->bbox_top >= b->bbox_bottom + m);
}

}  // namespace

// ---- bounding box ----

void CInstance::Compute_BoundingBox(bool updateIndex)
{
    // The old box must be copied before any edge is written, because the tree update at the end
    // receives it.
    const world::BoundingBox old{bbox_left, bbox_top, bbox_right, bbox_bottom};
    MaskSprite mask;
    int32_t sprite = -1;
    if (!world::instance_mask_sprite(this, &mask, &sprite)) {
        // With no mask sprite the box shrinks to the instance's position and counts as up to date,
        // so later tests do not repeat the failed lookup until something marks it dirty again.
        bbox_left = bbox_right = x;
        bbox_top = bbox_bottom = y;
        instanceFlags &= ~(INSTANCE_PRECISE_MASK | INSTANCE_BBOX_DIRTY);
        return;
    }
    const bool compat = CollisionCompatMode();
    const bool nineSlice = mask.nineSlice && services().nine_slice_box != nullptr;
    const float ox = float(mask.originX);
    const float oy = float(mask.originY);
    if (image_angle == 0.0f) {
        if (nineSlice) {
            float l, t, r, b;
            services().nine_slice_box(sprite, image_xscale, image_yscale, &l, &t, &r, &b);
            bbox_left = l + x;
            bbox_right = r + x;
            bbox_top = t + y;
            bbox_bottom = b + y;
        } else {
            float left = (mask.left - ox) * image_xscale + x;
            // Mask edges are inclusive pixels, hence the + 1. With mask 0 to 15, origin 8, scale 2
            // and x = 100, left is -8 * 2 + 100 = 84 and right is 2 * 16 + 84 = 116.
            float right = image_xscale * (mask.right - mask.left + 1.0f) + left;
            if (compat) {
                left = round_even(left);
                right = round_even(right);
            }
            // A negative scale mirrors the mask and reverses the edges: scale -1 in the same
            // example gives 108 and 92, stored as 92 and 108.
            if (right < left) std::swap(left, right);
            float top = (mask.top - oy) * image_yscale + y;
            float bottom = image_yscale * (mask.bottom - mask.top + 1.0f) + top;
            if (compat) {
                top = round_even(top);
                bottom = round_even(bottom);
            }
            if (bottom < top) std::swap(top, bottom);
            if (compat) {
                // Turns the exclusive end into an inclusive one, 116 into 115. It must follow the
                // swap, or a mirrored mask would lose the pixel at its left or top edge.
                right -= 1.0f;
                bottom -= 1.0f;
            }
            bbox_left = left;
            bbox_right = right;
            bbox_top = top;
            bbox_bottom = bottom;
        }
    } else {
        float x1, y1, x2, y2;
        if (nineSlice) {
            services().nine_slice_box(sprite, image_xscale, image_yscale, &x1, &y1, &x2, &y2);
            // The rounding step below takes 1 off right and bottom in this mode; adding it here
            // first keeps the nine-slice box from losing a pixel.
            if (compat) {
                x2 += 1.0f;
                y2 += 1.0f;
            }
        } else {
            // Picks the smaller mask edge as the start so that the + 1 widens the mask even when
            // its edges are stored reversed. The results are offsets from the origin, not room
            // positions.
            if (mask.right > mask.left) {
                x1 = image_xscale * (mask.left - ox);
                x2 = (mask.right - ox + 1.0f) * image_xscale;
            } else {
                x1 = image_xscale * (mask.right - ox);
                x2 = (mask.left - ox + 1.0f) * image_xscale;
            }
            if (mask.bottom > mask.top) {
                y1 = image_yscale * (mask.top - oy);
                y2 = (mask.bottom - oy + 1.0f) * image_yscale;
            } else {
                y1 = (mask.bottom - oy) * image_yscale;
                y2 = (mask.top - oy + 1.0f) * image_yscale;
            }
        }
        const float a = image_angle * 3.1415927f / 180.0f;
        const float c = std::cos(a);
        const float s = std::sin(a);
        // A corner (u, v) turns to x + c*u + s*v and y + c*v - s*u. Each term depends on one
        // coordinate, so the extreme of the sum is the sum of the extremes and four corners need
        // not be built. Offsets -8 to 8 by -4 to 4 at 90 degrees give about x - 4 to x + 4 and y -
        // 8 to y + 8. Mirrored scales need no swap, as fmin and fmax order the products.
        float left = x + std::fmin(c * x1, c * x2) + std::fmin(s * y1, s * y2);
        float right = x + std::fmax(c * x1, c * x2) + std::fmax(s * y1, s * y2);
        // The s term is subtracted, so its maximum belongs to the top edge and its minimum to the
        // bottom.
        float top = y + std::fmin(c * y1, c * y2) - std::fmax(s * x1, s * x2);
        float bottom = y + std::fmax(c * y1, c * y2) - std::fmin(s * x1, s * x2);
        if (compat) {
            left = round_even(left);
            right = round_even(right) - 1.0f;
            top = round_even(top);
            bottom = round_even(bottom) - 1.0f;
        }
        bbox_left = left;
        bbox_right = right;
        bbox_top = top;
        bbox_bottom = bottom;
    }
    // The flag is refreshed along with the box because the rectangle, line and ellipse tests read
    // it instead of the sprite's own setting.
    if (mask.precise) instanceFlags |= INSTANCE_PRECISE_MASK;
    else instanceFlags &= ~INSTANCE_PRECISE_MASK;
    instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    // Runs last because the instance must already hold its new box when the old one is handed
    // over.
    if (updateIndex) InstanceTree_Update(this, old);
}

// ---- shapes ----

bool CInstance::Collision_Point(float px, float py, bool precise)
{
    prepare(this);
    const float m = world::collision_margin();
    // The condition is written as a negated hit, so a NaN coordinate fails it and returns false.
    if (!(px < bbox_right + m && bbox_left <= px && py < bbox_bottom + m && bbox_top <= py) || destroyed(this) ||
        !world::instance_box_finite(this))
        return false;
    MaskSprite mask;
    int32_t sprite = -1;
    if (!mask_with_frames(this, &mask, &sprite)) return false;
    // The box around a turned mask has empty corners; the quad test rejects points there. It also
    // rejects when no quad can be made.
    if (mask.collisionKind == world::kCollisionRotatedRect && !RotatedMaskHitsPoint(px, py)) return false;
    if (!precise || !mask.precise) return true;
    if (skeleton != nullptr) {
        if (services().skeleton_point == nullptr) return true;
        SkeletonScope scope(this);
        return services().skeleton_point(this, px, py);
    }
    if (services().precise_point == nullptr) return true;
    // Point and position are both rounded here, whereas the skeleton call above gets the point as
    // given.
    return services().precise_point(shape_of(this, sprite, true), round_even(px), round_even(py));
}

bool CInstance::Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise)
{
    prepare(this);
    if (!box_meets_rect(this, x1, y1, x2, y2)) return false;
    MaskSprite mask;
    int32_t sprite = -1;
    if (!mask_with_frames(this, &mask, &sprite)) return false;
    if (mask.collisionKind == world::kCollisionRotatedRect && !RotatedMaskHitsRect(x1, y1, x2, y2)) return false;
    // The flag is used because skeleton_box sets it, which lets a skeleton be tested precisely
    // even if its sprite's mask is not precise.
    if (!precise || (instanceFlags & INSTANCE_PRECISE_MASK) == 0) return true;
    if (skeleton != nullptr) {
        if (services().skeleton_rectangle == nullptr) return true;
        SkeletonScope scope(this);
        return services().skeleton_rectangle(this, x1, y1, x2, y2);
    }
    if (services().precise_rectangle == nullptr) return true;
    // The pixel test gets sorted, rounded corners; the quad and skeleton tests get the caller's
    // values.
    return services().precise_rectangle(shape_of(this, sprite, true), round_even(std::fmin(x1, x2)),
                                        round_even(std::fmin(y1, y2)), round_even(std::fmax(x1, x2)),
                                        round_even(std::fmax(y1, y2)));
}

bool CInstance::Collision_Line(float x1, float y1, float x2, float y2, bool precise)
{
    prepare(this);
    if (!box_meets_rect(this, x1, y1, x2, y2)) return false;
    // Both coordinates swap together, so it stays the same segment, now running left to right as
    // the clipping needs.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip the segment to the box in x.
    const float m = world::collision_margin();
    // The box test guarantees bbox_left <= x2, so x2 - x1 is positive here. For (0, 0) to (20, 10)
    // and a left edge of 5, y1 becomes 5 * 10 / 20 = 2.5.
    if (x1 < bbox_left) {
        y1 += (bbox_left - x1) * (y2 - y1) / (x2 - x1);
        x1 = bbox_left;
    }
    // Uses the already clipped start, which lies on the same line, so the slope is unchanged.
    // Continuing the example with a limit of 15, y2 becomes 10 - 5 * 7.5 / 15 = 7.5.
    if (x2 > bbox_right + m) {
        y2 += (bbox_right + m - x2) * (y2 - y1) / (x2 - x1);
        x2 = bbox_right + m;
    }
    // Misses when both clipped ends lie above the box or both lie below it. One end above and one
    // below counts as a hit, since the segment then crosses the box within its width.
    if (!((bbox_top <= y1 || bbox_top <= y2) && (y1 < bbox_bottom + m || y2 < bbox_bottom + m))) return false;
    MaskSprite mask;
    int32_t sprite = -1;
    if (!mask_with_frames(this, &mask, &sprite)) return false;
    // From here on the clipped segment is tested, not the one the caller passed.
    if (mask.collisionKind == world::kCollisionRotatedRect && !RotatedMaskHitsLine(x1, y1, x2, y2)) return false;
    if (!precise || (instanceFlags & INSTANCE_PRECISE_MASK) == 0) return true;
    if (skeleton != nullptr) {
        if (services().skeleton_line == nullptr) return true;
        SkeletonScope scope(this);
        return services().skeleton_line(this, x1, y1, x2, y2);
    }
    if (services().precise_line == nullptr) return true;
    return services().precise_line(shape_of(this, sprite, true), round_even(x1), round_even(y1), round_even(x2),
                                   round_even(y2));
}

bool CInstance::Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise)
{
    prepare(this);
    if (!box_meets_rect(this, x1, y1, x2, y2)) return false;
    // A flat ellipse is its rectangle.
    if (round_even(x1) == round_even(x2) || round_even(y1) == round_even(y2))
        return Collision_Rectangle(x1, y1, x2, y2, precise);
    const float L = round_even(std::fmin(x1, x2));
    const float T = round_even(std::fmin(y1, y2));
    const float R = round_even(std::fmax(x1, x2));
    const float B = round_even(std::fmax(y1, y2));
    const float cx = (x1 + x2) / 2.0f;
    const float cy = (y1 + y2) / 2.0f;
    // If the centre lies within either span of the box, overlap with the ellipse's rectangle
    // already proves a hit, so this step is skipped.
    if ((cx < bbox_left || cx > bbox_right) && (cy < bbox_top || cy > bbox_bottom)) {
        // The ellipse's centre is off both spans of the box: one box corner must lie inside it.
        const double ex = (double(R) + L) / 2.0;
        const double ey = (double(B) + T) / 2.0;
        // Both radii are at least 0.5, because shapes whose rounded sides coincide went to the
        // rectangle test above; the divisions below rely on this.
        const double rx = (double(R) - L) / 2.0;
        const double ry = (double(B) - T) / 2.0;
        bool inside = false;
        for (const float px : {bbox_left, bbox_right}) {
            for (const float py : {bbox_top, bbox_bottom}) {
                // Offsets are measured in radii, so the ellipse becomes a unit circle. For an
                // ellipse from 0 to 20 on both axes, corner (18, 18) gives 0.64 + 0.64 = 1.28 and
                // is outside, while (16, 17) gives 0.36 + 0.49 = 0.85 and is inside.
                const double dx = (std::trunc(double(px)) - ex) / rx;
                const double dy = (std::trunc(double(py)) - ey) / ry;
                if (dx * dx + dy * dy <= 1.0) inside = true;
            }
        }
        if (!inside) return false;
    }
    MaskSprite mask;
    int32_t sprite = -1;
    if (!mask_with_frames(this, &mask, &sprite)) return false;
    if (mask.collisionKind == world::kCollisionRotatedRect && !RotatedMaskHitsEllipse(x1, y1, x2, y2)) return false;
    if (!precise || (instanceFlags & INSTANCE_PRECISE_MASK) == 0) return true;
    if (skeleton != nullptr) {
        if (services().skeleton_ellipse == nullptr) return true;
        SkeletonScope scope(this);
        return services().skeleton_ellipse(this, L, T, R, B);
    }
    if (services().precise_ellipse == nullptr) return true;
    return services().precise_ellipse(shape_of(this, sprite, true), L, T, R, B);
}

// ---- instances ----

bool CInstance::Collision_Instance(CInstance* other, bool updateBoxes)
{
    // An instance does not collide with itself. The pointer other is read without a null check, so
    // the caller must pass an instance.
    if (other == this || destroyed(this) || destroyed(other)) return false;
    // The skeleton serves as the mask just while no mask sprite is set. When the other side is the
    // one with the skeleton, the roles are exchanged so that its owner is the receiver.
    if (skeleton != nullptr && mask_index < 0) return Collision_Skeleton(other, true);
    if (other->skeleton != nullptr && other->mask_index < 0) return other->Collision_Skeleton(this, true);
    // Passing false promises that both boxes are current. The skeleton path above ignores this and
    // refreshes them itself.
    if (updateBoxes) {
        if ((other->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) other->Compute_BoundingBox(true);
        if ((instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(true);
    }
    if (!boxes_meet(this, other)) return false;
    MaskSprite mine;
    MaskSprite theirs;
    int32_t mySprite = -1;
    int32_t theirSprite = -1;
    if (!mask_with_frames(this, &mine, &mySprite) || !mask_with_frames(other, &theirs, &theirSprite)) return false;
    // One turned mask is enough to compare both as quads, because an upright box can be expressed
    // as a quad too.
    if ((mine.collisionKind == world::kCollisionRotatedRect || theirs.collisionKind == world::kCollisionRotatedRect) &&
        !RotatedMaskOverlap(other))
        return false;
    // A single precise side is enough to go on to the pixel test.
    if (!mine.precise && !theirs.precise) return true;
    if (services().precise_collision == nullptr) return true;
    return services().precise_collision(shape_of(this, mySprite, false), shape_of(other, theirSprite, false),
                                        CollisionCompatMode());
}

bool CInstance::Collision_Skeleton(CInstance* other, bool precise)
{
    skeleton_box(this);
    if (other->skeleton != nullptr) skeleton_box(other);
    // Still dirty here means that no skeleton bounds were written, so the sprite box stands in.
    if ((instanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(true);
    if ((other->instanceFlags & INSTANCE_BBOX_DIRTY) != 0) other->Compute_BoundingBox(true);
    if (!boxes_meet(this, other)) return false;
    MaskSprite theirs;
    int32_t theirSprite = -1;
    if (!mask_with_frames(other, &theirs, &theirSprite)) return false;
    // This instance's mask is its skeleton; the sprite says whether it is tested precisely.
    MaskSprite mine;
    // Reads sprite_index directly, since Collision_Instance comes here when the receiver has no
    // mask sprite. A failed lookup counts as not precise.
    const bool minePrecise = services().mask_sprite != nullptr && services().mask_sprite(sprite_index, &mine) && mine.precise;
    if (!precise || (!minePrecise && !theirs.precise)) return true;
    SkeletonScope scope(this);
    if (other->skeleton != nullptr) {
        // A service that is not installed counts as a hit, leaving the box result as the answer.
        return services().skeleton_skeleton == nullptr || services().skeleton_skeleton(this, other);
    }
    return services().skeleton_sprite == nullptr || services().skeleton_sprite(this, shape_of(other, theirSprite, false));
}

// ---- rotated masks ----

bool CInstance::RotatedMaskOverlap(CInstance* other)
{
    world::Quad mine, theirs;
    // If either quad cannot be made the answer is no overlap, which the callers treat as a miss.
    return world::instance_mask_quad(this, &mine) && world::instance_mask_quad(other, &theirs) &&
           Quad_Overlap(mine, theirs);
}

bool CInstance::RotatedMaskHitsRect(float x1, float y1, float x2, float y2)
{
    world::Quad quad;
    if (!world::instance_mask_quad(this, &quad)) return false;
    // The corners are listed row by row, upper pair then lower pair, not around the outline.
    const world::Quad rect{{{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}}};
    return Quad_Overlap(quad, rect);
}

bool CInstance::RotatedMaskHitsLine(float x1, float y1, float x2, float y2)
{
    world::Quad quad;
    return world::instance_mask_quad(this, &quad) && Quad_HitsSegment(quad, {x1, y1}, {x2, y2});
}

bool CInstance::RotatedMaskHitsEllipse(float x1, float y1, float x2, float y2)
{
    world::Quad quad;
    // The absolute values allow corners in any order: (30, 10) and (10, 20) give centre (20, 15)
    // with half axes 10 and 5.
    return world::instance_mask_quad(this, &quad) &&
           Quad_HitsEllipse(quad, {(x1 + x2) / 2.0f, (y1 + y2) / 2.0f}, std::fabs(x1 - x2) / 2.0f,
                            std::fabs(y2 - y1) / 2.0f);
}

bool CInstance::RotatedMaskHitsPoint(float x, float y)
{
    world::Quad quad;
    return world::instance_mask_quad(this, &quad) && Quad_ContainsPoint(quad, {x, y});
}
