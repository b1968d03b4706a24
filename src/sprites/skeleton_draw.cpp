// Skeleton drawing (attachments in draw order as textured triangles through the batcher), the
// draw entry points, the outline of the bounding boxes, the slots under a point, and the collision
// tests of posed skeletons.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/ds_core.h"
#include "data/ds_list.h"
#include "data/ds_pools.h"
#include "runtime/ref_string.h"
#include "render/batcher.h"
#include "render/draw_state.h"
#include "render/draw_state_builtins.h"
#include "render/gpu_state.h"
#include "render/shaders.h"
#include "render/primitives.h"
#include "render/texture_table.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"

namespace {

constexpr float kPi = 3.14159265358979f;

uint32_t channel(float v)
{
    const float c = std::clamp(v, 0.0f, 1.0f) * 255.0f;
    return uint32_t(c) & 0xFF;
}

// Draws the rectangle round all the boxes first, then each polygon. The modulo joins the last
// corner back to the first, so four corners give the edges 0-1, 1-2, 2-3 and 3-0.
void draw_outline(const skeleton::SkeletonBounds& b)
{
    Draw_Line(b.minX, b.minY, b.minX, b.maxY);
    Draw_Line(b.minX, b.maxY, b.maxX, b.maxY);
    Draw_Line(b.maxX, b.maxY, b.maxX, b.minY);
    Draw_Line(b.maxX, b.minY, b.minX, b.minY);
    for (const auto& p : b.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            Draw_Line(p[i * 2], p[i * 2 + 1], p[j * 2], p[j * 2 + 1]);
        }
    }
}

// Inside a polygon by the sign of every edge expression (negative: clockwise on screen).
bool edges_have_sign(const float* v, size_t n, float px, float py, bool negative)
{
    // Suits convex shapes, since one edge with the wrong sign rejects the point. For the square
    // (0,0), (10,0), (10,10), (0,10) and the point (5,5), the first edge gives 0 * 5 - 10 * 5 =
    // -50, which passes when negative is asked for. A point exactly on an edge gives 0 and counts
    // as outside for either sign.
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const float e = (v[j * 2 + 1] - v[i * 2 + 1]) * (px - v[i * 2]) - (v[j * 2] - v[i * 2]) * (py - v[i * 2 + 1]);
        if (negative ? !(e < 0) : !(e > 0)) return false;
    }
    return true;
}

// One buffer shared by the skeleton draws, so its memory is kept from slot to slot and call to
// call. Its contents last only until the next slot is computed, and it relies on drawing staying
// on one thread.
std::vector<float>& world_buffer()
{
    static std::vector<float> buffer;
    return buffer;
}

// The animation and skin of a draw call: a given animation only when it differs from track 0's,
// else (no name) the first; a given skin or the default. True when the animation changed.
bool choose(SkeletonAnimator& a, const char* animation, const char* skin)
{
    bool changed = false;
    if (animation != nullptr && animation[0] != 0) {
        // Asking for the animation that already plays leaves track 0 alone, so an instance's
        // animator can be drawn with the same name every frame without being marked as changed.
        if (a.GetTrackAnimationName(0) != animation) {
            a.SetAnimation(animation);
            changed = true;
        }
    } else if (a.GetTrackAnimationName(0).empty()) {
        // Worked out before SetAnimation, because a skeleton whose data holds no animations has no
        // first one to change to and must not be reported as changed.
        changed = a.GetSkeleton() != nullptr && !a.GetSkeleton()->data->animations.empty();
        a.SetAnimation(nullptr);
    }
    // Runs on every call, so a draw without a skin name goes back to the default even if an
    // earlier draw on the same animator chose another.
    a.SetSkin(skin != nullptr && skin[0] != 0 ? skin : nullptr);
    if (changed) a.dirty = true;
    return changed;
}

}  // namespace

namespace {

// Render states of the colour and alpha blend factors: source 6 and 34, destination 7 and 35.
constexpr int32_t kBlendStates[4] = {6, 7, 34, 35};

// Colour and alpha get the same pair of factors. Modes without a case of their own keep the source
// alpha, inverse source alpha pair.
void set_slot_blend(skeleton::BlendMode mode)
{
    int32_t src = 5, dst = 6;  // source alpha, inverse source alpha
    switch (mode) {
    case skeleton::BlendMode::Additive:
        src = 5, dst = 2;
        break;
    case skeleton::BlendMode::Multiply:
        src = 9, dst = 6;
        break;
    case skeleton::BlendMode::Screen:
        src = 2, dst = 4;
        break;
    default:
        break;
    }
    GPUState_SetRenderState(6, src);
    GPUState_SetRenderState(34, src);
    GPUState_SetRenderState(7, dst);
    GPUState_SetRenderState(35, dst);
}

// The tint-black uniform of the current shader: the shader last seen, the uniform's handle in it
// (-1 none) and the four values last set. The uniform is set, with a batch flush, only when the
// values change or the shader was just seen.
struct TintBlack {
    // Starts at a value no usable shader index has, so the first draw with a shader looks up its
    // uniform and does not trust the zeroed values below.
    int32_t shader = -2;
    int32_t handle = -1;
    float values[4] = {};
};
TintBlack g_tint;

}  // namespace

// After this the next draw looks the uniform up again, even when the same shader is current.
// Needed whenever the remembered handle or values may no longer match what the shader holds.
void SkeletonDraw_Reset() { g_tint = TintBlack{}; }

// Walks the slots in draw order and turns each visible one into loose triangles for the batcher.
// The skeleton must already be posed, as nothing here moves it. Of the asset itself only the
// clipper is used; textures come from the attachments' own pages.
void SkeletonAsset::DrawSkeleton(const skeleton::Skeleton& sk, uint32_t colour, float alpha)
{
    // Read once, so that saving, changing and restoring the blend states go together for the whole
    // draw. When off, the slots' blend modes are ignored and the caller's blending stays in force.
    const bool blendModes = render::skeleton_blend_modes_enabled();
    int32_t savedBlend[4] = {};
    if (blendModes)
        for (int i = 0; i < 4; ++i) savedBlend[i] = GPUState_GetRenderState(kBlendStates[i]);
    // The draw colour holds red in the low byte, then green, then blue. Its top byte is not read;
    // opacity comes from the separate alpha argument.
    const float rf = float(colour & 0xFF) / 255.0f, gf = float((colour >> 8) & 0xFF) / 255.0f;
    const float bf = float((colour >> 16) & 0xFF) / 255.0f;
    std::vector<float>& world = world_buffer();
    // A region has four corners and no triangle list of its own; these two triangles share the
    // corners 0 and 2.
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    const float depth = Draw_GetDepth();
    const int32_t shader = Shader_GetCurrent();
    bool justSeen = false;
    // The lookup by name is done only when the shader differs from the last one seen. A negative
    // shader index, or a shader without the uniform, leaves the handle negative and the tint step
    // below is skipped.
    if (shader != g_tint.shader) {
        g_tint.shader = shader;
        g_tint.handle = shader >= 0 ? Shader_GetUniform(shader, "vn_SpineTintBlackColour") : -1;
        justSeen = true;
    }
    // Draws one slot; a clipping attachment starts clipping (the asset's clipper, made on first
    // need) and draws nothing.
    auto drawSlot = [&](const skeleton::Slot& slot) {
        const skeleton::Attachment* a = slot.attachment;
        if (a == nullptr) return;
        if (a->type == skeleton::AttachmentType::Clipping) {
            if (clipper_ == nullptr) clipper_ = std::make_unique<skeleton::SkeletonClipper>();
            clipper_->ClipStart(sk, slot, a);
            return;
        }
        // Without a region there is no page to take a texture from, so the slot is dropped before
        // any vertices are computed.
        if (a->region == nullptr) return;
        const bool region = a->type == skeleton::AttachmentType::Region;
        if (!region && a->type != skeleton::AttachmentType::Mesh) return;
        // Skeleton, slot, attachment and draw colour multiply per channel, with red in the low
        // byte and alpha in the top one. All white at a draw alpha of 0.5 gives 0x7FFFFFFF.
        const uint32_t c = channel(sk.colour.r * slot.colour.r * a->colour.r * rf) |
                           channel(sk.colour.g * slot.colour.g * a->colour.g * gf) << 8 |
                           channel(sk.colour.b * slot.colour.b * a->colour.b * bf) << 16 |
                           channel(sk.colour.a * slot.colour.a * a->colour.a * alpha) << 24;
        sk.ComputeWorldVertices(slot, &world);
        const float* vertices = world.data();
        const float* uvs = region ? a->uvs8 : a->uvs.data();
        const uint16_t* indices = region ? kQuad : a->triangles.data();
        size_t count = region ? 6 : a->triangles.size();
        // Clipping replaces positions, texture coordinates, indices and count together, since the
        // cut triangles have new corners; mixing old and new arrays would read the wrong vertices.
        // The results live in the clipper, and a slot cut away entirely leaves a count of 0.
        if (clipper_ != nullptr && clipper_->IsClipping()) {
            clipper_->ClipTriangles(vertices, world.size() / 2, indices, count, uvs);
            vertices = clipper_->clippedVertices.data();
            uvs = clipper_->clippedUVs.data();
            indices = clipper_->clippedTriangles.data();
            count = clipper_->clippedTriangles.size();
        }
        GPUTexture* texture = Texture_GetGPUTexture(a->region->page->texture);
        // Leaves before blend state or tint is touched, so a slot that shows nothing causes no
        // state change or flush.
        if (count == 0 || texture == nullptr) return;
        if (blendModes) set_slot_blend(slot.data->blend);
        if (shader >= 0 && g_tint.handle >= 0) {
            // A slot without a dark colour uses black, which also replaces the values a previous
            // slot may have set. The fourth value is the draw's alpha, not the dark colour's own.
            const skeleton::Colour dark = slot.hasDark ? slot.dark : skeleton::Colour{0, 0, 0, 1};
            const float values[4] = {dark.r * rf, dark.g * gf, dark.b * bf, alpha};
            if (justSeen || std::memcmp(values, g_tint.values, sizeof(values)) != 0) {
                // Triangles already batched belong to the old tint, so they must go out before the
                // uniform changes; otherwise they would be drawn with this slot's values.
                VertexBuilder_Flush();
                std::memcpy(g_tint.values, values, sizeof(values));
                Shader_SetUniformF(g_tint.handle, 4, values);
                justSeen = false;
            }
        }
        // One vertex is asked for per index, because the batch takes a plain triangle list: a
        // region's 4 corners become 6 vertices.
        auto* v = static_cast<Vertex24*>(
            VertexBuilder_Alloc(kPrimTriangleList, texture, kVertexFormatTextured, int32_t(count)));
        if (v == nullptr) return;
        for (size_t i = 0; i < count; ++i) {
            // The index picks a corner, and both arrays hold two floats per corner, hence the
            // doubling. Colour and depth are the same for the whole slot.
            const size_t n = indices[i];
            v[i] = Vertex24{uvs[n * 2], uvs[n * 2 + 1], c, vertices[n * 2], vertices[n * 2 + 1], depth};
        }
    };
    for (int32_t index : sk.drawOrder) {
        drawSlot(sk.slots[size_t(index)]);
        // Clipping ends at the end of its end slot, whether or not that slot shows anything.
        if (clipper_ != nullptr) clipper_->ClipEnd(index);
    }
    // Ends a clip whose end slot did not come up in the draw order. The clipper belongs to the
    // asset and is reused, so an open clip would carry over into its next draw.
    if (clipper_ != nullptr) clipper_->ClipEnd();
    if (blendModes)
        for (int i = 0; i < 4; ++i) GPUState_SetRenderState(kBlendStates[i], savedBlend[i]);
}

void SkeletonAsset::DrawForInstance(CSprite* sprite, float frame, float x, float y, float xs, float ys, float angle,
                                    uint32_t colour, float alpha)
{
    auto current = sprites::skeleton_services().current_animator;
    CInstance* instance = nullptr;
    SkeletonAnimator* a = current != nullptr ? current(&instance) : nullptr;
    // The skeleton is checked as well as the animator, since an animator whose asset was freed or
    // had no data lives on without one. Such a case falls through to the temporary animator below.
    if (a != nullptr && a->GetSkeleton() != nullptr) {
        // Posing comes first: both the triangles and the outline are taken from the state this
        // leaves in the animator.
        a->UpdatePose(frame, x, y, xs, ys, angle, instance, sprite);
        DrawSkeleton(*a->GetSkeleton(), colour, alpha);
        if (a->drawCollision) draw_outline(a->Bounds());
        return;
    }
    // Without a current instance: time = PositiveFMod(frame, fps x duration) / fps, through a
    // temporary animator posed at that frame.
    Draw(sprite, nullptr, nullptr, frame, x, y, xs, ys, angle, colour, alpha, nullptr, nullptr);
}

// With an instance's animator, the chosen animation and skin stay set on it after the draw.
// Without one, a temporary animator is built, posed and thrown away within the call, so nothing
// carries over to the next.
void SkeletonAsset::Draw(CSprite* sprite, const char* animation, const char* skin, float frame, float x, float y,
                         float xs, float ys, float angle, uint32_t colour, float alpha,
                         SkeletonAnimator* instanceAnimator, CInstance*)
{
    std::unique_ptr<SkeletonAnimator> temporary;
    SkeletonAnimator* a = instanceAnimator;
    if (a == nullptr) {
        temporary = std::make_unique<SkeletonAnimator>(this, sprite != nullptr ? sprite->index : -1);
        a = temporary.get();
    }
    if (a->GetSkeleton() == nullptr) return;
    choose(*a, animation, skin);
    if (temporary != nullptr && a->GetState()->GetCurrent(0) != nullptr) {
        // A fresh animator starts at the frame asked for.
        a->SetTrackFrame(0, frame);
        // Matches the frame passed to UpdatePose below, so the pose sees no step from frame 0 to
        // the requested frame on top of the position just set. An instance's animator skips this
        // and keeps its own history.
        a->lastFrame = frame;
    }
    a->UpdatePose(frame, x, y, xs, ys, angle, nullptr, sprite);
    DrawSkeleton(*a->GetSkeleton(), colour, alpha);
}

// Takes a position in animation time rather than a frame, and so writes it straight into the track
// entry without going through the frame rate.
void SkeletonAsset::DrawTime(CSprite* sprite, const char* animation, const char* skin, float time, float x, float y,
                             float xs, float ys, float angle, uint32_t colour, float alpha)
{
    SkeletonAnimator a(this, sprite != nullptr ? sprite->index : -1);
    if (a.GetSkeleton() == nullptr) return;
    choose(a, animation, skin);
    if (skeleton::TrackEntry* e = a.GetState()->GetCurrent(0)) {
        e->trackTime = time;
        a.dirty = true;
    }
    // Posed at the time itself: the frame of the pose stays the one the time gives.
    a.lastFrame = 0;
    // With the last frame and step at 0 and UpdatePose called for frame 0, there is no frame
    // difference to advance the animation, and the time set above stands.
    a.lastStep = 0;
    a.GetState()->Apply(a.GetSkeleton());
    a.UpdatePose(0, x, y, xs, ys, angle, nullptr, sprite);
    DrawSkeleton(*a.GetSkeleton(), colour, alpha);
}

// Poses a throwaway animator just for its bounds and draws lines alone; no slot is textured. As in
// Draw, the last frame is set to the requested one so that posing adds no step.
void SkeletonAsset::DrawCollision(CSprite* sprite, const char* animation, float frame, float x, float y, float xs,
                                  float ys, float angle)
{
    SkeletonAnimator a(this, sprite != nullptr ? sprite->index : -1);
    if (a.GetSkeleton() == nullptr) return;
    choose(a, animation, nullptr);
    a.SetTrackFrame(0, frame);
    a.lastFrame = frame;
    a.UpdatePose(frame, x, y, xs, ys, angle, nullptr, sprite);
    draw_outline(a.Bounds());
}

void SkeletonAsset::FindSlotsAtPoint(SkeletonAnimator* animator, CInstance* instance, CSprite* sprite, float frame,
                                     float x, float y, float xs, float ys, float angle, float px, float py, int32_t list)
{
    // Cleared before anything can fail, so a caller finds an empty list, not old names, when there
    // is no skeleton.
    DsList_ClearByIndex(list);
    std::unique_ptr<SkeletonAnimator> temporary;
    SkeletonAnimator* a = animator;
    if (a == nullptr) {
        temporary = std::make_unique<SkeletonAnimator>(this, sprite != nullptr ? sprite->index : -1);
        a = temporary.get();
    }
    if (a->GetSkeleton() == nullptr) return;
    a->UpdatePose(frame, x, y, xs, ys, angle, instance, sprite);
    const skeleton::Skeleton& sk = *a->GetSkeleton();
    // A buffer of its own, apart from the one the draws share.
    std::vector<float> world;
    // Holds borrowed pointers to the slot names in the skeleton data, which stay valid until they
    // are copied into the list at the end.
    std::vector<const char*> found;
    for (int32_t index : sk.drawOrder) {
        const skeleton::Slot& slot = sk.slots[size_t(index)];
        const skeleton::Attachment* at = slot.attachment;
        if (at == nullptr) continue;
        sk.ComputeWorldVertices(slot, &world);
        bool hit = false;
        if (at->type == skeleton::AttachmentType::Region) {
            hit = edges_have_sign(world.data(), 4, px, py, true);
        } else if (at->type == skeleton::AttachmentType::BoundingBox) {
            // Bounding boxes are tested for the opposite winding to regions and meshes, hence the
            // positive sign.
            hit = edges_have_sign(world.data(), world.size() / 2, px, py, false);
        } else {
            // Stops at the first triangle that holds the point, so a slot is found once however
            // many of its triangles overlap there. Writing the bound as t + 2 < size also copes
            // with an empty list, where size - 2 would wrap round.
            for (size_t t = 0; !hit && t + 2 < at->triangles.size(); t += 3) {
                const float tri[6] = {world[at->triangles[t] * 2u],     world[at->triangles[t] * 2u + 1],
                                      world[at->triangles[t + 1] * 2u], world[at->triangles[t + 1] * 2u + 1],
                                      world[at->triangles[t + 2] * 2u], world[at->triangles[t + 2] * 2u + 1]};
                hit = edges_have_sign(tri, 3, px, py, true);
            }
        }
        if (hit) found.push_back(slot.data->name.c_str());
    }
    // Slots were collected back to front, so reading them backwards puts the topmost first: hits
    // on body, then hand, are listed as hand, body.
    for (auto it = found.rbegin(); it != found.rend(); ++it) Skeleton_ListAddText(list, *it);
}

// ---- bounds and collisions ----
bool SkeletonAnimator::GetBoundsRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float frame,
                                     float x, float y, float xs, float ys, float angle, CInstance* instance)
{
    UpdatePose(frame, x, y, xs, ys, angle, instance, nullptr);
    // A skeleton without bounding boxes has no rectangle; the four outputs are then left as the
    // caller had them.
    if (bounds_.polygons.empty()) return false;
    *left = int32_t(bounds_.minX + 0.5f);
    *top = int32_t(bounds_.minY + 0.5f);
    *right = int32_t(bounds_.maxX + 0.5f);
    *bottom = int32_t(bounds_.maxY + 0.5f);
    return true;
}

bool SkeletonAnimator::GetMinMax(float* minX, float* minY, float* maxX, float* maxY)
{
    if (skeleton_ == nullptr) return false;
    // The bounds are built from the bones' world transforms, so these are refreshed first. The
    // pose is taken as it stands; no animation is advanced.
    skeleton_->UpdateWorldTransform();
    bounds_.Update(*skeleton_);
    if (bounds_.polygons.empty()) return false;
    *minX = bounds_.minX, *minY = bounds_.minY, *maxX = bounds_.maxX, *maxY = bounds_.maxY;
    return true;
}

bool SkeletonAnimator::GetBoundingBox(int32_t n, std::string* name, std::vector<float>* vertices)
{
    if (skeleton_ == nullptr) return false;
    skeleton_->UpdateWorldTransform();
    bounds_.Update(*skeleton_);
    // Checked after the update, because the number of polygons depends on the attachments shown
    // now. The same index then serves both the boxes and the polygons, which run in parallel.
    if (n < 0 || size_t(n) >= bounds_.polygons.size()) return false;
    *name = bounds_.boxes[size_t(n)]->name;
    *vertices = bounds_.polygons[size_t(n)];
    return true;
}

int32_t SkeletonAnimator::GetBoundsCount()
{
    if (skeleton_ == nullptr) return 0;
    // The world transform is not recomputed here, as a count does not depend on where the bones
    // are. The coordinates left in the bounds follow the last transform computed.
    bounds_.Update(*skeleton_);
    return int32_t(bounds_.polygons.size());
}

// Like the other collision tests below, this reads the bounds as last updated and does not pose
// the skeleton, so the caller must have posed it for the current frame first.
bool SkeletonAnimator::CollidePoint(float px, float py) { return bounds_.ContainsPoint(px, py) >= 0; }

bool SkeletonAnimator::CollideLine(float x1, float y1, float x2, float y2)
{
    return bounds_.IntersectsSegment(x1, y1, x2, y2) >= 0;
}

// Only segments are tested, so the two corners may be given in either order.
bool SkeletonAnimator::CollideRectangle(float x1, float y1, float x2, float y2)
{
    // The diagonal and the four edges; a rectangle wholly inside a polygon meets none of them.
    return CollideLine(x1, y1, x2, y2) || CollideLine(x1, y1, x2, y1) || CollideLine(x2, y1, x2, y2) ||
           CollideLine(x2, y2, x1, y2) || CollideLine(x1, y2, x1, y1);
}

bool SkeletonAnimator::CollideEllipse(float left, float top, float right, float bottom)
{
    if (bounds_.polygons.empty()) return false;
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    // The floor on the radii keeps an ellipse of no width or height from dividing by zero below.
    const float rx = std::max((right - left) / 2, 0.0001f), ry = std::max((bottom - top) / 2, 0.0001f);
    // Only whole coordinates where the ellipse's box and the skeleton's bounds overlap are
    // visited; without overlap the range is normally empty and the loops do not run.
    const int32_t i0 = int32_t(std::max(left, bounds_.minX)), i1 = int32_t(std::min(right, bounds_.maxX));
    const int32_t j0 = int32_t(std::max(top, bounds_.minY)), j1 = int32_t(std::min(bottom, bounds_.maxY));
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            const float dx = (float(i) - cx) / rx, dy = (float(j) - cy) / ry;
            // Offsets are scaled by the radii, so the ellipse becomes a circle of radius 1. For a
            // box from (0,0) to (10,20), the point (8,16) gives 0.36 + 0.36 = 0.72 and is inside,
            // while (9,18) gives 1.28 and is outside. The cheap ellipse test spares most polygon
            // tests outside it.
            if (dx * dx + dy * dy <= 1.0f && CollidePoint(float(i), float(j))) return true;
        }
    }
    return false;
}

// Tests each edge of the other skeleton's polygons against this one's bounds. Neither side is
// posed here, so both must already be up to date.
bool SkeletonAnimator::CollideSkeleton(SkeletonAnimator& other)
{
    for (const auto& p : other.bounds_.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            if (CollideLine(p[i * 2], p[i * 2 + 1], p[j * 2], p[j * 2 + 1])) return true;
        }
    }
    return false;
}

bool SkeletonAnimator::CollideSprite(CSprite* sprite, float left, float top, float right, float bottom, int32_t frame,
                                     float sx, float sy, float sxs, float sys, float sangle)
{
    if (sprite == nullptr || sprite->frame_count < 1 || bounds_.polygons.empty()) return false;
    // Must run before the masks are counted, or a sprite whose masks are not built yet would be
    // taken for one without any.
    sprite->EnsureMasks();
    const int32_t masks = int32_t(sprite->masks.size());
    // Brings the frame into the range of the masks, as it is used as an index below: with 4 masks,
    // frame 5 uses mask 1.
    if (masks > 0) frame = int32_t(Math_PositiveFMod(float(frame), float(masks)));
    // The angle is negated and turned into radians to undo the sprite's rotation, since the loops
    // go from world positions back to image pixels.
    const float t = -sangle * kPi / 180.0f, c = std::cos(t), s = std::sin(t);
    const int32_t i0 = int32_t(std::max(left, bounds_.minX)), i1 = int32_t(std::min(right, bounds_.maxX));
    const int32_t j0 = int32_t(std::max(top, bounds_.minY)), j1 = int32_t(std::min(bottom, bounds_.maxY));
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            // Undoes placement, rotation and scale, then adds the origin. Unrotated at sx 100 with
            // scale 2 and origin 8, the world column 110 gives 10 / 2 + 8 = 13.
            const int32_t mx = int32_t(((float(i) - sx) * c + (float(j) - sy) * s) / sxs + float(sprite->xorigin));
            const int32_t my = int32_t(((float(j) - sy) * c - (float(i) - sx) * s) / sys + float(sprite->yorigin));
            // Needed before the mask lookup, as it keeps the row-by-row index inside the mask.
            // Without masks, each pixel inside the image counts as solid.
            if (mx < 0 || my < 0 || mx >= sprite->width || my >= sprite->height) continue;
            if (masks > 0 && sprite->masks[size_t(frame)][size_t(my * sprite->width + mx)] == 0) continue;
            if (CollidePoint(float(i), float(j))) return true;
        }
    }
    return false;
}
