// The pixel tests: sprite against sprite (the default form over pixel centres and the
// compatibility form over whole pixels) and sprite against a point, rectangle, ellipse and line.
// Each maps a world pixel into the sprite's frame through the inverse of its placement (scale,
// then rotation about the origin) and reads the mask byte there. Reciprocals, sines and cosines
// are computed once per call; every test stops at its first hit.
#include "sprites/sprite_collision.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/compare.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// An angle within MathEpsilon of zero counts as unrotated. Full turns are not reduced first, so
// 360 still takes the sine and cosine path.
bool is_rotation(float angle) { return angle > float(MathEpsilon) || angle < -float(MathEpsilon); }

// Wraps a frame number into the mask list in both directions: with 4 masks, frame 5 gives 1, and
// frame -1 gives a remainder of -1 and then 3. With no masks the frame comes back unchanged, which
// also avoids a remainder by zero.
int32_t wrap_mask(const CSprite* s, int32_t frame)
{
    const int32_t n = int32_t(s->masks.size());
    if (n <= 0) return frame;
    int32_t m = frame % n;
    return m < 0 ? m + n : m;
}

// One side of the default sprite-against-sprite test.
struct Side {
    const CSprite* sprite;
    const uint8_t* mask = nullptr;  // precise sprites with built masks only
    float left, top, right, bottom; // local box
    float x, y, rx, ry;             // position and reciprocal scales
    float s = 0, c = 1;
    bool rotated;

    // Needs non-zero scales, because it stores their reciprocals, and needs EnsureMasks to have
    // run, because the frame is wrapped by the number of masks.
    Side(CSprite* sp, const SpritePlacement& p) : sprite(sp)
    {
        left = sp->bbox.left;
        top = sp->bbox.top;
        // The box's right and bottom name the last pixel inside it. Adding 1 makes the range
        // half-open, so a box of 0 to 15 accepts u from 0 up to but not including 16.
        right = sp->bbox.right + 1.0f;
        bottom = sp->bbox.bottom + 1.0f;
        if (sp->precise) {
            // A precise sprite's box is cut to the image, so coordinates that pass the box test in
            // counts can index the mask.
            left = std::max(0.0f, left);
            top = std::max(0.0f, top);
            right = std::min(float(sp->width), right);
            bottom = std::min(float(sp->height), bottom);
            mask = sp->MaskFor(wrap_mask(sp, p.frame));
        }
        x = p.x;
        y = p.y;
        rx = 1.0f / p.xscale;
        ry = 1.0f / p.yscale;
        rotated = is_rotation(p.angle);
        if (rotated) {
            // The negated angle undoes the sprite's rotation. At 90 degrees s is -1 and c is 0, so
            // a world point 10 pixels above the position maps to 10 / xscale to the right of the
            // origin.
            const float t = -p.angle * kPi / 180.0f;
            s = std::sin(t);
            c = std::cos(t);
        }
    }

    // Maps one world point into the sprite and tests it against the box, then against the mask if
    // there is one. With check_v false, a sprite that is not precise gets no vertical test here;
    // its vertical limit is then the range of rows that PreciseCollision scans.
    bool counts(float px, float py, bool check_v) const
    {
        float u, v;
        if (rotated) {
            u = ((py - y) * s + (px - x) * c) * rx + float(sprite->xorigin);
            v = ((py - y) * c - (px - x) * s) * ry + float(sprite->yorigin);
        } else {
            u = (px - x) * rx + float(sprite->xorigin);
            v = (py - y) * ry + float(sprite->yorigin);
        }
        if (u < left || u >= right) return false;
        if ((check_v || sprite->precise) && (v < top || v >= bottom)) return false;
        // Without a mask the box alone decides, so being inside it is a hit.
        if (mask == nullptr) return true;
        // A mask is present only for a precise sprite, whose box was cut to start at 0 or later. u
        // and v are therefore not negative here, and truncation gives the same pixel as rounding
        // down.
        const int32_t iu = int32_t(u), iv = int32_t(v);
        if (iu < 0 || iv < 0 || iu >= sprite->width || iv >= sprite->height) return false;
        return mask[size_t(iv) * size_t(sprite->width) + size_t(iu)] != 0;
    }
};

// The first pixel-centre coordinate of [low, high) on the half-pixel grid, and its end. The
// truncations are taken in double precision: the same whole numbers as through int32 inside its
// range, and no overflow for boxes beyond it.
float first_centre(float low) { return float(std::trunc(double(low + 32768.0f)) - 32768.0) + 0.5f; }
// Rounds the end up to a whole number, as first_centre rounds the start down, so pixels the box
// covers in part are scanned too. An overlap from 10.3 to 20.3 gives a start of 10.5 and an end of
// 21, so the last centre is 20.5.
float centre_end(float high) { return float(32768.0 - std::trunc(double(32768.0f - high))); }
// The next pixel centre. Beyond 2^24 adding 1 no longer changes a float; the scan then moves to
// the next float up, so that it still ends.
float next_centre(float v)
{
    const float next = v + 1.0f;
    return next > v ? next : std::nextafter(v, std::numeric_limits<float>::infinity());
}

}  // namespace

// Scans the pixel centres in the overlap of the two world boxes, column by column, and reports a
// hit where both sides count the same point. Boxes that do not overlap leave the loops empty and
// give false.
bool PreciseCollision(CSprite* a, const SpritePlacement& pa, CSprite* b, const SpritePlacement& pb)
{
    if (a == nullptr || b == nullptr) return false;
    // Both Side objects divide by these scales, so zero has to be ruled out before they are built.
    if (pa.xscale == 0.0f || pa.yscale == 0.0f || pb.xscale == 0.0f || pb.yscale == 0.0f) return false;
    a->EnsureMasks();
    b->EnsureMasks();
    const float L = std::max(pa.box.left, pb.box.left), T = std::max(pa.box.top, pb.box.top);
    const float R = std::min(pa.box.right, pb.box.right), B = std::min(pa.box.bottom, pb.box.bottom);
    const Side sa(a, pa), sb(b, pb);
    // One rotated sprite turns on the vertical test for both sides, since the scanned rows then no
    // longer stand in for it.
    const bool check_v = sa.rotated || sb.rotated;
    const float x_end = centre_end(R), y_end = centre_end(B);
    for (float x = first_centre(L); x < x_end; x = next_centre(x))
        for (float y = first_centre(T); y < y_end; y = next_centre(y))
            if (sa.counts(x, y, check_v) && sb.counts(x, y, check_v)) return true;
    return false;
}

namespace {

// One side of the compatibility test: whole pixels against the whole frame.
struct CompatSide {
    const CSprite* sprite;
    const uint8_t* mask;
    float x, y, rx, ry, s = 0, c = 1;
    double rounded_x, rounded_y;  // whole numbers; double keeps the unit case's sums from overflowing

    CompatSide(CSprite* sp, const SpritePlacement& p) : sprite(sp)
    {
        // The mask is fetched whether or not the sprite is marked precise, unlike in Side.
        mask = sp->MaskFor(wrap_mask(sp, p.frame));
        rx = 1.0f / p.xscale;
        ry = 1.0f / p.yscale;
        // Only the unit case uses the rounded positions. Under the default rounding mode halves go
        // to the even number, so 10.5 becomes 10.
        rounded_x = std::nearbyint(double(p.x));
        rounded_y = std::nearbyint(double(p.y));
        // A mirrored sprite covers the pixels before its position, so the anchor moves back by
        // one. With xscale -1, position 100 and origin 0, pixel 99 gives (99 - 99) * -1 = 0, the
        // first column; without the shift it would give column 1.
        x = rx < 0.0f ? p.x - 1.0f : p.x;
        y = ry < 0.0f ? p.y - 1.0f : p.y;
        // At angle 0 the defaults s = 0 and c = 1 leave the offsets as they are. This matters when
        // only the other sprite is rotated, because both sides then use the rotated formula.
        if (p.angle != 0.0f) {
            const float t = -p.angle * kPi / 180.0f;
            s = std::sin(t);
            c = std::cos(t);
        }
    }

    // The range test comes before the conversions to int32, so they see only values inside the
    // frame, where truncation rounds down. A missing mask makes the whole frame solid, with no
    // regard to the bounding box.
    bool hit(float u, float v) const
    {
        if (u < 0.0f || v < 0.0f || u >= float(sprite->width) || v >= float(sprite->height)) return false;
        if (mask == nullptr) return true;
        return mask[size_t(int32_t(v)) * size_t(sprite->width) + size_t(int32_t(u))] != 0;
    }
};

bool near_one(float scale) { return scale >= 1.0f - float(MathEpsilon) && scale <= 1.0f + float(MathEpsilon); }

}  // namespace

// Unlike PreciseCollision, this scans whole pixel coordinates with both ends included, so an
// overlap from 10.3 to 20.3 tests pixels 10 to 20. It also refuses sprites without frames.
bool PreciseCollision_Compat(CSprite* a, const SpritePlacement& pa, CSprite* b, const SpritePlacement& pb)
{
    if (a == nullptr || b == nullptr || a->frame_count < 1 || b->frame_count < 1) return false;
    if (pa.xscale == 0.0f || pa.yscale == 0.0f || pb.xscale == 0.0f || pb.yscale == 0.0f) return false;
    a->EnsureMasks();
    b->EnsureMasks();
    const int32_t L = int32_t(std::max(pa.box.left, pb.box.left)), R = int32_t(std::min(pa.box.right, pb.box.right));
    const int32_t T = int32_t(std::max(pa.box.top, pb.box.top)), B = int32_t(std::min(pa.box.bottom, pb.box.bottom));
    const CompatSide sa(a, pa), sb(b, pb);
    // The formula is chosen once for the pair: one rotated sprite puts both on the rotated
    // formula, and one scaled sprite takes both off the unit one.
    const bool rotated = is_rotation(pa.angle) || is_rotation(pb.angle);
    const bool unit = !rotated && near_one(pa.xscale) && near_one(pa.yscale) && near_one(pb.xscale) &&
                      near_one(pb.yscale);
    for (int32_t x = L; x <= R; ++x)
        for (int32_t y = T; y <= B; ++y) {
            bool both = true;
            for (const CompatSide* side : {&sa, &sb}) {
                float u, v;
                if (unit) {
                    // Without scaling or rotation the mapping is a plain shift. With origin 8 and
                    // position 100.4, rounded to 100, world pixel 95 reads column 8 - 100 + 95 =
                    // 3.
                    u = float(double(side->sprite->xorigin) - side->rounded_x + double(x));
                    v = float(double(side->sprite->yorigin) - side->rounded_y + double(y));
                } else if (!rotated) {
                    // The result is cut to a whole number before hit tests its range, so a value
                    // between -1 and 0 becomes 0 and passes. The rotated formula keeps the
                    // fraction, and there the same value is rejected.
                    u = float(int32_t((float(x) - side->x) * side->rx + float(side->sprite->xorigin)));
                    v = float(int32_t((float(y) - side->y) * side->ry + float(side->sprite->yorigin)));
                } else {
                    const float dx = float(x) - side->x, dy = float(y) - side->y;
                    u = (dy * side->s + dx * side->c) * side->rx + float(side->sprite->xorigin);
                    v = (dy * side->c - dx * side->s) * side->ry + float(side->sprite->yorigin);
                }
                if (!side->hit(u, v)) {
                    both = false;
                    break;
                }
            }
            if (both) return true;
        }
    return false;
}

// ---- shape tests ----

namespace {

// Maps world pixels into one sprite's mask for the shape tests.
struct ShapeMap {
    const CSprite* sprite;
    const uint8_t* mask;
    float X, Y, xs, ys, s, c;

    ShapeMap(const CSprite* sp, const uint8_t* m, int32_t x, int32_t y, float xscale, float yscale, float angle)
        : sprite(sp), mask(m), X(float(x)), Y(float(y)), xs(xscale), ys(yscale)
    {
        const float t = -angle * kPi / 180.0f;
        s = std::sin(t);
        c = std::cos(t);
    }
    // Pixels outside the frame are misses, so callers can pass any mapped coordinate. Only a mask
    // byte of exactly 1 counts here, while the sprite-against-sprite tests accept any non-zero
    // byte.
    bool at(int32_t u, int32_t v) const
    {
        if (u < 0 || v < 0 || u >= sprite->width || v >= sprite->height) return false;
        return mask[size_t(v) * size_t(sprite->width) + size_t(u)] == 1;
    }
    // Subtracting 0.5 from the position samples the centre of the world pixel. With xscale 2,
    // position 100, origin 0 and no rotation, pixels 100 and 101 give 0.25 and 0.75, both column
    // 0, and 102 gives 1.25, column 1. Rounding down sends pixel 99 to -1, which is a miss. It
    // serves scaled placements as well as rotated ones.
    bool rotated_hit(float px, float py) const
    {
        const float dx = px - (X - 0.5f), dy = py - (Y - 0.5f);
        const int32_t u = int32_t(std::floor((dy * s + dx * c) / xs + float(sprite->xorigin)));
        const int32_t v = int32_t(std::floor((dy * c - dx * s) / ys + float(sprite->yorigin)));
        return at(u, v);
    }
};

bool unit_placement(float xs, float ys, float angle) { return xs == 1.0f && ys == 1.0f && std::fabs(angle) < 0.0001f; }

// The mask a shape test reads. False, with *answer set, when the test is decided without one: no
// masks built is a hit (the caller's box test has passed), no frames no hit.
bool shape_mask(CSprite* sprite, int32_t frame, const uint8_t** mask, bool* answer)
{
    sprite->EnsureMasks();
    *answer = true;
    if (!sprite->masks_built) return false;
    *answer = false;
    if (sprite->frame_count < 1) return false;
    *mask = sprite->MaskFor(frame);
    *answer = true;
    // If this frame has no mask the function returns false while the answer stays true, so the
    // caller reports a hit.
    return *mask != nullptr;
}

// The whole pixels of the box that the shape's rectangle overlaps, inclusive.
struct PixelRange {
    int32_t x0, x1, y0, y1;
};

// The ends are cut to whole numbers: a box from 10.7 to 20.9 and a rectangle from 15 to 30 give
// pixels 15 to 20. Without an overlap the start lies beyond the end, and the callers' loops do not
// run.
PixelRange overlap(const SpriteRect& box, const SpriteRect& rect)
{
    return {int32_t(std::max(box.left, rect.left)), int32_t(std::min(box.right, rect.right)),
            int32_t(std::max(box.top, rect.top)), int32_t(std::min(box.bottom, rect.bottom))};
}

}  // namespace

// Tests a single pixel and takes no box, so nothing here checks the point against the sprite's
// bounds except the frame limits in ShapeMap::at.
bool CSprite::CollisionPoint(int32_t frame, int32_t x, int32_t y, float xs, float ys, float angle, int32_t px,
                             int32_t py)
{
    const uint8_t* mask = nullptr;
    bool answer = false;
    if (!shape_mask(this, frame, &mask, &answer)) return answer;
    const ShapeMap map(this, mask, x, y, xs, ys, angle);
    if (std::fabs(angle) < 0.0001f) {
        // Same mapping as rotated_hit with the rotation left out.
        const int32_t u = int32_t(std::floor((float(px) - (float(x) - 0.5f)) / xs + float(xorigin)));
        const int32_t v = int32_t(std::floor((float(py) - (float(y) - 0.5f)) / ys + float(yorigin)));
        return map.at(u, v);
    }
    return map.rotated_hit(float(px), float(py));
}

bool CSprite::CollisionRectangle(int32_t frame, const SpriteRect& box, int32_t x, int32_t y, float xs, float ys,
                                 float angle, const SpriteRect& rect)
{
    const uint8_t* mask = nullptr;
    bool answer = false;
    if (!shape_mask(this, frame, &mask, &answer)) return answer;
    const ShapeMap map(this, mask, x, y, xs, ys, angle);
    const bool unit = unit_placement(xs, ys, angle);
    const PixelRange r = overlap(box, rect);
    for (int32_t px = r.x0; px <= r.x1; ++px)
        for (int32_t py = r.y0; py <= r.y1; ++py) {
            if (unit) {
                // The added half drops out in the conversion: with position 100 and origin 8,
                // pixel 95 gives 3.5 and reads column 3.
                const int32_t u = int32_t((float(px) - (float(x) - 0.5f)) + float(xorigin));
                const int32_t v = int32_t((float(py) - (float(y) - 0.5f)) + float(yorigin));
                if (map.at(u, v)) return true;
            } else if (map.rotated_hit(float(px), float(py))) {
                return true;
            }
        }
    return false;
}

// Walks the same pixels as CollisionRectangle, but skips those outside the ellipse inscribed in
// the rectangle before it reads the mask.
bool CSprite::CollisionEllipse(int32_t frame, const SpriteRect& box, int32_t x, int32_t y, float xs, float ys,
                               float angle, const SpriteRect& rect)
{
    const uint8_t* mask = nullptr;
    bool answer = false;
    if (!shape_mask(this, frame, &mask, &answer)) return answer;
    const ShapeMap map(this, mask, x, y, xs, ys, angle);
    const bool unit = unit_placement(xs, ys, angle);
    const float ecx = (rect.left + rect.right) / 2.0f, ecy = (rect.top + rect.bottom) / 2.0f;
    const float erx = (rect.right - rect.left) / 2.0f, ery = (rect.bottom - rect.top) / 2.0f;
    const PixelRange r = overlap(box, rect);
    for (int32_t px = r.x0; px <= r.x1; ++px)
        for (int32_t py = r.y0; py <= r.y1; ++py) {
            // Dividing by the half-axes turns the ellipse into a unit circle. For a rectangle from
            // 0 to 10 by 0 to 20, pixel (8, 16) gives 0.36 + 0.36 = 0.72 and is tested, while (9,
            // 18) gives 0.64 + 0.64 = 1.28 and is skipped.
            const float dx = (float(px) - ecx) / erx, dy = (float(py) - ecy) / ery;
            if (dx * dx + dy * dy > 1.0f) continue;
            if (unit ? map.at(xorigin + px - x, yorigin + py - y) : map.rotated_hit(float(px), float(py))) return true;
        }
    return false;
}

bool CSprite::CollisionLine(int32_t frame, const SpriteRect& box, int32_t x, int32_t y, float xs, float ys,
                            float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Vertical and horizontal lines, and a line of a single point, go to the rectangle test. Past
    // this point both differences are non-zero, so neither slope below divides by zero.
    if (x1 == x2 || y1 == y2)
        return CollisionRectangle(frame, box, x, y, xs, ys, angle,
                                  {float(x1), float(std::min(y1, y2)), float(x2), float(std::max(y1, y2))});
    const uint8_t* mask = nullptr;
    bool answer = false;
    if (!shape_mask(this, frame, &mask, &answer)) return answer;
    const ShapeMap map(this, mask, x, y, xs, ys, angle);
    // Stepping along the longer axis keeps the slope between -1 and 1, so the sampled pixels leave
    // no gaps in the line.
    if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
        // The ends are swapped as a pair when needed, so the loop can count upwards and the slope
        // stays the same.
        const bool first = x1 <= x2;
        const float xa = float(first ? x1 : x2), ya = float(first ? y1 : y2);
        const float xb = float(first ? x2 : x1), yb = float(first ? y2 : y1);
        const float m = (yb - ya) / (xb - xa);
        // The start and end are cut to the box, but the other coordinate is still measured from
        // the line's own end, so the cut does not move the line. From (0, 0) to (10, 5) the slope
        // is 0.5, and px 4 samples y 2 even if the box starts at 4.
        for (int32_t px = int32_t(std::max(box.left, xa)); float(px) <= std::min(box.right, xb); ++px)
            if (map.rotated_hit(float(px), (float(px) - xa) * m + ya)) return true;
    } else {
        const bool first = y1 <= y2;
        const float xa = float(first ? x1 : x2), ya = float(first ? y1 : y2);
        const float xb = float(first ? x2 : x1), yb = float(first ? y2 : y1);
        const float m = (xb - xa) / (yb - ya);
        // The steep case steps through rows and derives x: from (0, 0) to (3, 12) the slope is
        // 0.25, so row 8 samples x 2.
        for (int32_t py = int32_t(std::max(box.top, ya)); float(py) <= std::min(box.bottom, yb); ++py)
            if (map.rotated_hit((float(py) - ya) * m + xa, float(py))) return true;
    }
    return false;
}
