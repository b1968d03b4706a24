// Bounding boxes and collision masks of a sprite: the box by mode, the box an instance derives for
// a scale (with the nine-slice mapping), building masks from frames or shapes, and expanding the
// packed data-file masks.
//
// A mask is width x height bytes, row by row from the top, 1 solid and 0 empty. Collisions take
// mask (frame wrapped into the mask count), so one packed mask serves every frame.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sprites/nine_slice.h"
#include "sprites/sprite.h"

// Dropping the flag with the masks lets EnsureMasks expand the packed ones again; until something
// rebuilds them, MaskFor returns null.
void CSprite::FreeMasks()
{
    masks.clear();
    masks_built = false;
}

// Gives null while no masks are built, so EnsureMasks or one of the builders has to run first.
const uint8_t* CSprite::MaskFor(int32_t frame) const
{
    if (!masks_built || masks.empty()) return nullptr;
    const int32_t n = int32_t(masks.size());
    // The remainder keeps the sign of frame, so a negative one is shifted back into range: frame
    // -1 with 4 masks gives -1, then 3.
    int32_t m = frame % n;
    if (m < 0) m += n;
    const std::vector<uint8_t>& mask = masks[size_t(m)];
    // A mask built for another width or height is refused, because a caller indexing it by the
    // present size would read the wrong pixels or run past the end.
    return mask.size() == size_t(width) * size_t(height) ? mask.data() : nullptr;
}

// Expands the packed bits at most once. Masks already made by BuildPreciseMasks or
// SetCollisionMask set masks_built and so take precedence over the packed ones.
void CSprite::EnsureMasks()
{
    if (masks_built || packed_masks == nullptr || packed_mask_count <= 0 || width <= 0 || height <= 0) return;
    // Packed rows are padded to whole bytes: a width of 10 takes 2 bytes a row. The pointer runs
    // on from mask to mask with no gap, so the packed data must hold count * height * row_bytes
    // bytes. The leftmost pixel is the highest bit: x = 9 is bit 6 of the second byte.
    const size_t row_bytes = size_t((int64_t(width) + 7) / 8);
    masks.assign(size_t(packed_mask_count), std::vector<uint8_t>(size_t(width) * size_t(height), 0));
    const uint8_t* p = packed_masks;
    for (auto& mask : masks) {
        for (int32_t y = 0; y < height; ++y, p += row_bytes)
            for (int32_t x = 0; x < width; ++x)
                mask[size_t(y) * size_t(width) + size_t(x)] = (p[x >> 3] >> (7 - (x & 7))) & 1;
    }
    masks_built = true;
}

void CSprite::ComputeBoundingBox()
{
    // Runs ahead of the early returns, so the radius is refreshed even when the box itself is
    // kept.
    ComputeCullRadius();
    if (bbox_mode == kBBoxManual) return;
    if (!transparent || bbox_mode == kBBoxFullImage) {
        // Box edges are inclusive pixel positions, hence the -1: a 32-pixel width gives 0 to 31.
        bbox = {0, 0, float(width - 1), float(height - 1)};
        return;
    }
    if (frame_count == 0) {
        bbox = {};
        return;
    }
    // Automatic: the union of the frames' visible pixels; data-file frames are read back first.
    if (bitmaps.empty() && kind == kSpriteBitmap) CreateBitmapsFromTextures();
    // With no frames to read, the previous box stays as it is.
    if (bitmaps.empty()) return;
    // Starts inside out so that the first frame's bounds replace it through min and max.
    bbox = {float(width - 1), float(height - 1), 0, 0};
    for (const CBitmap32& frame : bitmaps) {
        const CBitmap32::Bounds b = frame.GetOpaqueBounds();
        bbox.left = std::min(bbox.left, b.left);
        bbox.top = std::min(bbox.top, b.top);
        bbox.right = std::max(bbox.right, b.right);
        bbox.bottom = std::max(bbox.bottom, b.bottom);
    }
}

void CSprite::SetBBox(const SpriteRect& rect)
{
    // Ignored outside manual mode, where the box is derived. The rectangle is stored unclamped,
    // which is why BuildMask has to cope with boxes that leave the frame.
    if (bbox_mode == kBBoxManual) bbox = rect;
}

void CSprite::SetBBoxMode(int32_t mode)
{
    // Setting the current mode again does not recompute anything. A switch to manual keeps the
    // last box as the starting point, since ComputeBoundingBox returns early for it.
    if (mode < 0 || mode > 2 || mode == bbox_mode) return;
    bbox_mode = mode;
    ComputeBoundingBox();
}

namespace {

// One axis of the nine-slice box mapping: a frame coordinate to a drawn one.
float nine_slice_map(float v, int32_t size, int32_t near, int32_t far, float scale)
{
    // The border slices keep their size and the centre takes the rest. Size 30 with borders of 10
    // at scale 2 draws 60 wide with a centre of 40, so v = 15 maps to 10 + 5 / 10 * 40 = 30 and v
    // = 20 to 50. The middle branch below is reached only when near < size - far, so its divisor
    // is positive.
    const float drawn = float(size) * std::fabs(scale);
    float dl = float(near), centre = 0.0f;
    if (float(near + far) <= drawn)
        centre = drawn - float(near) - float(far);
    else if (drawn < float(near))
        dl = drawn;
    float out;
    if (v <= float(near))
        out = v;
    else if (v < float(size - far))
        out = dl + (v - float(near)) / float(size - far - near) * centre;
    else
        out = (v - float(size - far)) + centre + dl;
    // When the sprite is drawn smaller than its borders, a border coordinate could pass the drawn
    // edge; at a drawn size of 6, v = 8 becomes 6.
    return std::min(out, drawn);
}

// A mirrored axis: both edges negated, then put in order, the edge that moves to the far side
// truncated to a whole number.
void mirror(float* near, float* far)
{
    *near = -*near;
    *far = -*far;
    // Edges -10.5 and 20 become 10.5 and -20, are swapped, and end as -20 and 10. A box that was
    // inside out before negation is already in order and is not truncated.
    if (*far < *near) {
        const float moved = *near;
        *near = *far;
        *far = std::trunc(moved);
    }
}

}  // namespace

SpriteRect CSprite::GetScaledBBox(float xs, float ys, bool compat) const
{
    const float e = compat ? 1.0f : 0.0f;
    // Right and bottom are moved to the far side of their last pixel so that scaling covers whole
    // pixels. Box 0 to 31 with origin 16 at scale 2 gives -32 to 32; compat takes the 1 off again
    // at the end, giving 31.
    const float l = bbox.left, t = bbox.top, r1 = bbox.right + 1.0f, b1 = bbox.bottom + 1.0f;
    const float ax = std::fabs(xs), ay = std::fabs(ys);
    SpriteRect out;
    if (!NineSliceEnabled()) {
        out = {(l - float(xorigin)) * ax, (t - float(yorigin)) * ay, (r1 - float(xorigin)) * ax,
               (b1 - float(yorigin)) * ay};
    } else {
        const CNineSliceData& n = *NineSlice();
        // With compat set, a box over the whole frame matches here (right 31 of width 32 gives r1
        // = 32 = 31 + 1) and is scaled directly, without the slice mapping.
        if (l == 0.0f && t == 0.0f && float(int32_t(r1)) == float(width - 1) + e &&
            float(int32_t(b1)) == float(height - 1) + e) {
            out = {0.0f, 0.0f, r1 * ax, b1 * ay};
        } else {
            out = {nine_slice_map(l, width, n.left, n.right, xs), nine_slice_map(t, height, n.top, n.bottom, ys),
                   nine_slice_map(r1, width, n.left, n.right, xs), nine_slice_map(b1, height, n.top, n.bottom, ys)};
        }
        // The origin scales in plain proportion even when the edges went through the slices.
        out.left -= float(xorigin) * ax;
        out.right -= float(xorigin) * ax;
        out.top -= float(yorigin) * ay;
        out.bottom -= float(yorigin) * ay;
    }
    // Mirroring comes before e is subtracted, so the 1 comes off the edge that ends up on the
    // right: box 0 to 31 with origin 0 at scale -1 in compat becomes -32 to 0, then -32 to -1.
    if (xs < 0.0f) mirror(&out.left, &out.right);
    if (ys < 0.0f) mirror(&out.top, &out.bottom);
    out.right -= e;
    out.bottom -= e;
    return out;
}

// Fills target from the frame's alpha or from a shape in bbox, then merges other into it. The box
// must therefore be final before a shape is built; an unknown kind leaves only what other
// contributes.
void CSprite::BuildMask(const std::vector<uint8_t>* other, std::vector<uint8_t>& target, const CBitmap32* bitmap,
                        int32_t kind_of_mask, uint32_t tolerance) const
{
    const size_t count = size_t(width) * size_t(height);
    target.assign(count, 0);
    if (kind_of_mask == kMaskPrecise) {
        if (bitmap != nullptr && bitmap->IsValid()) {
            const uint32_t* texels = bitmap->GetData().texels;
            const int32_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
            // The frame may differ in size from the sprite, so only the shared area is read, each
            // side with its own row width. Alpha is compared in place in the top byte, so
            // tolerance is on that scale: 0 accepts any alpha above zero.
            for (int32_t y = 0; y < std::min(height, bh); ++y)
                for (int32_t x = 0; x < std::min(width, bw); ++x)
                    target[size_t(y) * size_t(width) + size_t(x)] =
                        (texels[size_t(y) * size_t(bw) + size_t(x)] & 0xFF000000u) > tolerance ? 1 : 0;
        }
    } else if (kind_of_mask >= kMaskRectangle && kind_of_mask <= kMaskDiamond) {
        // The extra half pixel makes the radius reach the outer side of the edge pixels: box 0 to
        // 31 has centre 15.5 and radius 16, and a one-pixel box has radius 0.5 instead of 0.
        const float cx = (bbox.left + bbox.right) / 2.0f, rx = cx - bbox.left + 0.5f;
        const float cy = (bbox.top + bbox.bottom) / 2.0f, ry = cy - bbox.top + 0.5f;
        // An inside-out box can give a radius of 0 or less, which the ellipse and diamond would
        // divide by; the rectangle does not use the radii.
        const bool shaped = kind_of_mask == kMaskRectangle || (rx > 0.0f && ry > 0.0f);
        if (shaped) {
            // The box may reach far outside the frame (a kept manual box): only the frame's pixels
            // can be set, so the walk starts at the box's truncated edge or 0, whichever is larger.
            const auto first = [](float edge, int32_t size) {
                // Capped while still a double, because converting a float outside the int32 range
                // is undefined.
                const double t = std::trunc(double(edge));
                return t > 0.0 ? int32_t(std::min(t, double(size))) : 0;
            };
            for (int32_t x = first(bbox.left, width); x < width && float(x) <= bbox.right; ++x)
                for (int32_t y = first(bbox.top, height); y < height && float(y) <= bbox.bottom; ++y) {
                    bool solid = true;
                    if (kind_of_mask == kMaskEllipse) {
                        const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
                        solid = dx * dx + dy * dy < 1.0f;
                    } else if (kind_of_mask == kMaskDiamond) {
                        // The bound is strict: in a box of 0 to 31 both ways, pixel (0, 15) sums
                        // to 0.96875 + 0.03125 = 1 and stays empty, while (1, 15) gives 0.9375 and
                        // is solid.
                        solid = std::fabs(float(x) - cx) / rx + std::fabs(float(y) - cy) / ry < 1.0f;
                    }
                    if (solid) target[size_t(y) * size_t(width) + size_t(x)] = 1;
                }
        }
    }
    if (other != nullptr && other->size() == count)
        for (size_t i = 0; i < count; ++i)
            if ((*other)[i] != 0) target[i] = 1;
}

void CSprite::BuildPreciseMasks()
{
    // Old masks go first, so each early return leaves the sprite unbuilt and EnsureMasks free to
    // use the packed masks.
    FreeMasks();
    if (!precise || !transparent || frame_count <= 0 || kind != kSpriteBitmap) return;
    if (has_entries && !owns_entries) return;
    if (bitmaps.empty()) return;
    // One mask per frame, even where bitmaps is shorter; such a frame gets an all-empty mask.
    masks.resize(size_t(frame_count));
    for (int32_t i = 0; i < frame_count; ++i)
        BuildMask(nullptr, masks[size_t(i)], size_t(i) < bitmaps.size() ? &bitmaps[size_t(i)] : nullptr,
                  kMaskPrecise, 0);
    masks_built = true;
}

void CSprite::SetCollisionMask(bool separate, int32_t mode, const SpriteRect& rect, int32_t kind_of_mask,
                               uint32_t tolerance)
{
    if (kind != kSpriteBitmap) return;
    FreeMasks();
    if (has_entries && !owns_entries) return;
    // Sized before the loop below, so the pointer to masks[0] stays valid while the later masks
    // are filled.
    masks.resize(size_t(std::max(frame_count, 0)));
    bbox_mode = mode;
    if (mode == kBBoxFullImage) {
        bbox = {0, 0, float(width - 1), float(height - 1)};
    } else if (mode == kBBoxManual) {
        auto clampx = [&](float v) { return v < 0.0f ? 0.0f : std::min(v, float(width - 1)); };
        auto clampy = [&](float v) { return v < 0.0f ? 0.0f : std::min(v, float(height - 1)); };
        bbox = {clampx(rect.left), clampy(rect.top), clampx(rect.right), clampy(rect.bottom)};
    } else if (mode == kBBoxAutomatic) {
        // Starts inside out so that the first pixel found sets all four edges. If none passes the
        // tolerance, the box becomes all zero instead of keeping these extremes.
        SpriteRect box{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        bool any = false;
        for (const CBitmap32& frame : bitmaps) {
            if (!frame.IsValid()) continue;
            const uint32_t* t = frame.GetData().texels;
            for (int32_t y = 0; y < frame.GetHeight(); ++y)
                for (int32_t x = 0; x < frame.GetWidth(); ++x)
                    if ((t[size_t(y) * size_t(frame.GetWidth()) + size_t(x)] & 0xFF000000u) > tolerance) {
                        any = true;
                        box.left = std::min(box.left, float(x));
                        box.top = std::min(box.top, float(y));
                        box.right = std::max(box.right, float(x));
                        box.bottom = std::max(box.bottom, float(y));
                    }
        }
        bbox = any ? box : SpriteRect{};
    }
    for (int32_t i = 0; i < frame_count; ++i) {
        const CBitmap32* frame = size_t(i) < bitmaps.size() ? &bitmaps[size_t(i)] : nullptr;
        const std::vector<uint8_t>* other = (!separate && i > 0) ? &masks[0] : nullptr;
        BuildMask(other, masks[size_t(i)], frame, kind_of_mask, tolerance);
    }
    masks_built = true;
}
