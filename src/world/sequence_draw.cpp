/*
 * Draws one sequence element of a layer by walking the tree of tracks and the tree of evaluated
 * nodes in step, each track taking its matrix and colours from its node. The walk keeps the
 * current transform in a shared context, multiplies each drawn track's matrix into it and puts it
 * back afterwards. Graphic, text and instance tracks end in draw calls; a nested sequence or clip
 * mask starts the walk again one level down. Path scopes opened on the way down name the current
 * place in the sequence, and instance tracks find their instances by that path, so the scopes must
 * follow the order used when the map was filled.
 */
#include "world/sequence_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/batcher.h"
#include "render/clip_stack.h"
#include "render/debug_overlay.h"
#include "render/draw_state.h"
#include "render/gpu_state.h"
#include "render/matrix.h"
#include "render/matrix_store.h"
#include "render/shaders.h"
#include "render/transforms.h"
#include "sequences/sequence_eval.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_tables.h"
#include "sequences/sequence_tracks.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/text.h"
#include "world/instance.h"
#include "world/instance_target.h"
#include "world/layer.h"
#include "world/room_draw.h"

namespace {

// What one element's drawing shares. `world` is the transform of the track being drawn relative
// to `base`, the world matrix in force when the element's drawing began.
struct DrawContext {
    const CullRect* rect = nullptr;
    Layer* layer = nullptr;
    SequenceElement* element = nullptr;
    CSequenceInstance* instance = nullptr;
    // Changed in place by the walk: whoever modifies it must put it back before returning, because
    // the next sibling starts from the same parent transform.
    float world[16];
    float base[16];
    bool mapped = true;  // plain sprites may be drawn with mapped corners
};

// out = a x b for the 2D affine matrices the tracks and elements make (row vectors; only the
// entries 0, 1, 4, 5, 12 and 13 differ from the identity); out may not be a or b.
void multiply(float* out, const float* a, const float* b)
{
    // A point goes through a first and then b, so a is the child's matrix and b the parent's. With
    // a moving by 5 and b scaling by 2 and moving by 10, out[12] = 5 * 2 + 10 = 20. The other
    // entries of out are not written; they must already hold identity values.
    out[0] = a[0] * b[0] + a[1] * b[4];
    out[1] = a[0] * b[1] + a[1] * b[5];
    out[4] = a[4] * b[0] + a[5] * b[4];
    out[5] = a[4] * b[1] + a[5] * b[5];
    out[12] = a[12] * b[0] + a[13] * b[4] + b[12];
    out[13] = a[12] * b[1] + a[13] * b[5] + b[13];
}

// Sets the world matrix to the track's transform for as long as it lives, then back to the base.
class WorldMatrixScope {
public:
    explicit WorldMatrixScope(const DrawContext& cx) : cx_(cx)
    {
        float m[16];
        // The product is taken here once, so changes to cx.world must be made before the scope is
        // opened.
        Matrix_Multiply(m, cx.world, cx.base);
        Matrix_SetAndInvalidate(MATRIX_WORLD, m);
    }
    // Goes back to the base and not to the matrix found at construction, so two of these scopes
    // must not be nested: the end of the inner one would drop the outer one's transform.
    ~WorldMatrixScope() { Matrix_SetAndInvalidate(MATRIX_WORLD, cx_.base); }
    WorldMatrixScope(const WorldMatrixScope&) = delete;
    WorldMatrixScope& operator=(const WorldMatrixScope&) = delete;

private:
    const DrawContext& cx_;
};

// How far key i reaches from its frame: its length, or for a stretched key up to the next key
// (the last one without end).
float key_extent(const IKeyframeStore* store, int32_t i)
{
    const Keyframe* k = store->Get(i);
    if (!k->stretch) return k->length;
    if (i + 1 < store->GetKeyCount()) return store->Get(i + 1)->frame - k->frame;
    // Infinity lets the last stretched key cover any position from its frame on. Code that needs a
    // finite reach, such as draw_sequence_track, works out its own from the sequence length.
    return std::numeric_limits<float>::infinity();
}

// The key under the play position by binary search; at a position equal to the sequence length
// the last key is also taken when it ends exactly there. -1 when no key covers the position.
int32_t key_under_head(const IKeyframeStore* store, float head, float length)
{
    const int32_t n = store != nullptr ? store->GetKeyCount() : 0;
    if (n == 0) return -1;
    // The span is half open: a key at frame 10 with length 5 covers 10 up to but not including 15,
    // so of two adjoining keys only the later one covers the shared frame.
    auto covers = [&](int32_t i) {
        const float f = store->Get(i)->frame;
        return head >= f && head < f + key_extent(store, i);
    };
    // Needs the keys in ascending frame order. With keys at 0, 10 and 20 and head 5, mid starts at
    // 1, hi becomes 1 and mid 0; the loop then ends because mid equals lo, before key 0 has been
    // tested.
    int32_t lo = 0, hi = n, mid = n / 2;
    for (;;) {
        if (covers(mid)) return mid;
        if (head < store->Get(mid)->frame) hi = mid;
        else lo = mid;
        mid = (lo + hi) / 2;
        if (mid == lo) break;
    }
    // Tests the key the loop stopped on. A head in a gap between keys fails here and gives -1.
    if (covers(mid)) return mid;
    const Keyframe* last = store->Get(mid);
    // With a sequence of length 60 and a last key spanning 50 to 60, head 60 lies outside the
    // half-open span; this keeps the key showing when playback rests on the end.
    if (mid == n - 1 && head == length && last->frame + key_extent(store, mid) == length) return mid;
    return -1;
}

// Uses the track's effective store, which may be null or empty; the result is then null and the
// index -1.
const Keyframe* key_at(CSequenceBaseTrack* track, float head, const CSequence* sequence, int32_t* index = nullptr)
{
    IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    const int32_t k = key_under_head(store, head, sequence->length);
    if (index != nullptr) *index = k;
    return k >= 0 ? store->Get(k) : nullptr;
}

// A range test, so it depends on the order of the track type constants. These tracks have no node
// of their own: the walks skip them without moving on to the next node.
bool is_parameter_track(const CSequenceBaseTrack* t) { return t->type >= TRACK_REAL && t->type <= TRACK_STRING; }

// The element's blend and alpha over the node's colours: red, green and blue in 0..255 packed as
// 0xBBGGRR, alpha in 0..1.
void track_colour(const DrawContext& cx, const TrackEvalNode* node, uint32_t* colour, float* alpha)
{
    const uint32_t blend = cx.element->blend;
    uint32_t packed = 0;
    for (int32_t c = 0; c < 3; ++c) {
        // Multiply and add are summed before scaling: 0.5 and 0.25 over a blend channel of 200
        // give 150. The clamp comes before the integer conversion, as converting a negative or
        // oversized float would be undefined.
        const float v = (node->colourMultiply[c] + node->colourAdd[c]) * float((blend >> (8 * c)) & 0xFFu);
        packed |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << (8 * c);
    }
    *colour = packed;
    // The comparison is written so that a NaN alpha also ends up as 0.
    const float a = (node->colourMultiply[3] + node->colourAdd[3]) * cx.element->alpha;
    *alpha = a > 0.0f ? std::min(a, 1.0f) : 0.0f;
}

// Declared ahead because the drawing is recursive: tracks draw nested sequences, which draw tracks
// again.
void draw_instance(DrawContext& cx, TrackEvalNode* node, float head, float previous, float direction,
                   CSequence* sequence, bool nested);
void draw_tracks(DrawContext& cx, TrackEvalNode* node, float head, float previous, float direction,
                 CSequenceBaseTrack* first, CSequence* sequence);

// ---- graphic tracks ----

int32_t graphic_frame(const TrackEvalNode* node, CSequenceBaseTrack* track, int32_t keyIndex, const CSprite* sprite,
                      int32_t spriteIndex, float head, float previous, const CSequence* sequence)
{
    const int32_t count = sprite->frame_count;
    if (count < 2) return 0;
    const IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    const Keyframe* key = store->Get(keyIndex);
    // The position is held inside the key, so w, the time since the key began, stays between 0 and
    // the key's length.
    const float t = std::min(std::max(head, key->frame), key->frame + store->GetKeyLength(keyIndex, sequence->length));
    const float w = t - key->frame;
    CSequence* own = SequenceManager::GetSpriteSequence(spriteIndex);
    const float speed = sequence->playbackSpeed;
    float rate;
    if (own != nullptr) {
        // The rate is in sprite frames per frame of the outer sequence. A sprite sequence of speed
        // 15 and type 0 inside a sequence of speed 30 gives 0.5, so 20 frames into the key the
        // position is 10. Another speed type is first multiplied by the game's frame rate.
        rate = own->playbackSpeedType == 0 ? own->playbackSpeed : own->playbackSpeed * sequences::game_fps();
        if (speed != 0.0f) rate /= speed;
    } else {
        // Without a sequence of its own, a sprite of speed 0 advances one image per sequence
        // frame, and only speed type 0 is divided by the sequence's speed.
        rate = sprite->playback_speed == 0.0f ? 1.0f : sprite->playback_speed;
        if (sprite->playback_speed != 0.0f && sprite->speed_type == 0 && speed != 0.0f) rate /= speed;
    }
    float position = rate * w;
    // The node's own count of advanced frames replaces the time since the key began; a negative
    // count leaves the position as computed above.
    if ((node->overrideFlags & NODE_OVERRIDE_IMAGE_SPEED) != 0 && node->framesAdvanced >= 0.0f)
        position = node->framesAdvanced * rate;
    // An overridden image index wins over the timing above. It is clamped and does not wrap: in a
    // sprite of 5 frames, 1.9 gives 1 and 7.9 gives 4.
    if ((node->overrideFlags & NODE_OVERRIDE_IMAGE_INDEX) != 0) {
        const float i = std::trunc(node->imageIndex);
        return i <= 0.0f ? 0 : i >= float(count - 1) ? count - 1 : int32_t(i);
    }
    if (own != nullptr) {
        // The loop mode needs a direction, which is taken from how the outer head last moved. The
        // call folds position into the sprite sequence's range before the frame is looked up.
        float dir = previous > head ? -1.0f : 1.0f;
        bool finished = false, wrapped = false;
        Sequence_ApplyLoopMode(own, &position, &dir, &finished, &wrapped);
        CSequenceBaseTrack* frames = own->tracksHead;
        // Only the first track is looked at; if it is not a sprite-frames track, image 0 is shown.
        if (frames != nullptr && frames->type == TRACK_SPRITE_FRAMES)
            return int32_t(SpriteFramesTrack_EvaluateImageIndex(frames, position));
        return 0;
    }
    const double whole = std::trunc(double(position));
    // Rejects NaN, infinities and values too large to convert before the cast below.
    if (!(whole > -2147483648.0 && whole < 2147483648.0)) return 0;
    const int64_t k = int64_t(whole);
    if (k >= 0) return int32_t(k % count);
    // Wraps negative positions upwards: with 4 frames, -1 gives 3 and -4 gives 0, where a plain
    // remainder would be negative or need correcting.
    const int64_t r = (-k) % count;
    return r == 0 ? 0 : int32_t(count - r);
}

void draw_graphic(DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head, float previous,
                  CSequence* sequence)
{
    int32_t keyIndex = -1;
    const Keyframe* key = key_at(track, head, sequence, &keyIndex);
    // Only the key's first channel is drawn; without a key, channel data or an existing sprite the
    // track draws nothing.
    const auto* data = key != nullptr ? static_cast<const CGraphicTrackKey*>(Keyframe_GetFirstChannelKey(key)) : nullptr;
    CSprite* sprite = data != nullptr ? Sprite_Get(data->spriteIndex) : nullptr;
    if (sprite == nullptr) return;
    const int32_t frame = graphic_frame(node, track, keyIndex, sprite, data->spriteIndex, head, previous, sequence);
    uint32_t colour = 0;
    float alpha = 1.0f;
    track_colour(cx, node, &colour, &alpha);
    float x = float(sprite->xorigin) + cx.layer->x, y = float(sprite->yorigin) + cx.layer->y;
    // Takes the track's transform as an argument, so the base world matrix can stay in force. When
    // it returns false, the sprite is drawn below through the world matrix instead.
    if (cx.mapped && SpriteDraw_Mapped(sprite, float(frame), x, y, cx.world, colour, alpha)) return;

    float xscale = 1.0f, yscale = 1.0f;
    float saved[16];
    std::memcpy(saved, cx.world, sizeof saved);
    if (sprite->NineSliceEnabled()) {
        // The slices keep their border sizes: the scale comes out of the matrix into the draw.
        float full[16];
        // The scale is measured on the full product, as the base may scale too: the lengths of its
        // first two rows are the x and y scales. A scale of 0 is left in the matrix because the
        // rows are divided by it.
        Matrix_Multiply(full, cx.world, cx.base);
        const float sx = std::hypot(full[0], full[1]), sy = std::hypot(full[4], full[5]);
        if ((std::fabs(sx - 1.0f) > 0.001f || std::fabs(sy - 1.0f) > 0.001f) && sx != 0.0f && sy != 0.0f) {
            // The position must grow by what the matrix loses: with sx = 2, x = 10 becomes 20
            // under a row of length 1 and lands where it did before.
            x *= sx;
            y *= sy;
            xscale = sx;
            yscale = sy;
            // Dividing the relative matrix's first two rows divides those of world x base.
            for (int32_t i = 0; i < 4; ++i) {
                cx.world[i] /= sx;
                cx.world[4 + i] /= sy;
            }
        }
    }
    {
        WorldMatrixScope scope(cx);
        SpriteDraw(sprite, float(frame), x, y, xscale, yscale, 0.0f, colour, alpha);
    }
    // Undoes the row division; draw_tracks goes on to use this matrix for the track's children.
    std::memcpy(cx.world, saved, sizeof saved);
}

// ---- nested sequence tracks ----

void draw_sequence_track(DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head, float previous,
                         CSequence* sequence)
{
    IKeyframeStore* store = track->GetEffectiveKeyframeStore();
    const int32_t k = key_under_head(store, head, sequence->length);
    if (k < 0) return;
    Keyframe* key = store->Get(k);
    auto* data = static_cast<CSequenceTrackKey*>(Keyframe_GetFirstChannelKey(key));
    CSequence* nested = data != nullptr ? SequenceManager::GetSequence(data->sequence) : nullptr;
    if (nested == nullptr) return;
    // The same path entries as the evaluation: keyframe, key, nested sequence.
    SequencePathScope keyframeScope(key), keyScope(data), nestedScope(nested);
    // Same reach as key_extent, except that a stretched last key ends with the sequence: the clamp
    // in local needs a finite end.
    const float extent = !key->stretch                         ? key->length
                         : k + 1 < store->GetKeyCount() ? store->Get(k + 1)->frame - key->frame
                                                        : sequence->length - key->frame;
    // The test is on whole frames. For a key at 10 with extent 5, head 14.9 counts as 14 and is
    // drawn, while 15 is not.
    const float whole = std::trunc(head);
    if (!(whole >= key->frame && whole < key->frame + extent)) return;
    // Nested frames per outer frame: nested speed 60 in an outer sequence of speed 30 and type 0
    // gives 2. An outer speed of 0 keeps the rate at 1 and avoids the division.
    float rate = 1.0f;
    if (sequence->playbackSpeed != 0.0f) {
        rate = nested->playbackSpeed;
        if (sequence->playbackSpeedType == 0) rate /= sequence->playbackSpeed;
        if ((node->overrideFlags & NODE_OVERRIDE_IMAGE_SPEED) != 0) rate *= node->imageSpeed;
    }
    // Positions stop at the key's last whole frame. For a key at 10 with extent 5 and rate 2, head
    // 13 maps to 6, and 14 and 14.9 both map to 8.
    auto local = [&](float h) { return (std::clamp(h, key->frame, key->frame + extent - 1) - key->frame) * rate; };
    float localHead = local(head);
    const float localPrevious = local(previous);
    float localDirection = head < previous ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    Sequence_ApplyLoopMode(nested, &localHead, &localDirection, &finished, &wrapped);
    // The sequence track's child nodes belong to the nested sequence's tracks, which is why
    // draw_tracks does not descend into this track type itself.
    draw_instance(cx, node->firstChild, localHead, localPrevious, localDirection, nested, true);
}

// ---- instance tracks ----

void draw_instance_track(DrawContext& cx, CSequenceBaseTrack* track, float head, CSequence* sequence)
{
    // The cast is needed because the path scope takes a pointer to a non-const key.
    Keyframe* key = const_cast<Keyframe*>(key_at(track, head, sequence));
    if (key == nullptr) return;
    SequencePathScope keyScope(key);
    bool identitySet = false;
    float identity[16];
    Matrix_Identity(identity);
    // One key can carry several instances, one per channel. Each channel is added to the path for
    // its lookup and leaves it again when the callback returns.
    key->channels.for_each([&](const auto& entry) {
        SequencePathScope entryScope(entry.value);
        auto it = cx.instance->instanceMap.find(SequencePath_Copy());
        if (it == cx.instance->instanceMap.end() || it->second.instanceId < 0) return;
        CInstance* instance = Instance_FindById(it->second.instanceId);
        if (instance == nullptr) return;
        // Instances are drawn under an identity world matrix, so the track's transform does not
        // move them here. The matrix is changed only once an instance is found; a key without one
        // leaves it alone.
        if (!identitySet) {
            Matrix_SetAndInvalidate(MATRIX_WORLD, identity);
            identitySet = true;
        }
        Instance_DrawDefault(instance, INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_VISIBLE);
    });
    if (identitySet) Matrix_SetAndInvalidate(MATRIX_WORLD, cx.base);
}

// ---- clip levels (clip masks and clipped texts) ----

// One clip level: the mask drawn, the subject drawn where the mask covers, the mask drawn again
// to take the level out of the stencil, the level popped.
template <typename Mask, typename Subject>
void draw_clipped(Mask&& mask, Subject&& subject)
{
    // The mask callback runs twice and must cover the same pixels both times, or part of the level
    // stays in the stencil. The subject may contain a clip of its own: that pushes a further level
    // and pops it before this cleanup begins.
    ClipStack& stack = ClipStack::Get();
    stack.PushLevel();
    mask();
    stack.BeginSubjectPass();
    subject();
    stack.BeginCleanupPass();
    mask();
    stack.PopLevel();
}

// ---- text tracks ----

void draw_text_rectangle(float width, float height)
{
    auto* v = static_cast<Vertex16*>(VertexBuilder_Alloc(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
    if (v == nullptr) return;
    const float z = Draw_GetDepth();
    // Strip order: the second and third corners form the edge shared by both triangles. The
    // corners are in the text's local space, so the caller must have set the world matrix.
    v[0] = {0.0f, 0.0f, z, 0xFFFFFFFFu};
    v[1] = {width, 0.0f, z, 0xFFFFFFFFu};
    v[2] = {0.0f, height, z, 0xFFFFFFFFu};
    v[3] = {width, height, z, 0xFFFFFFFFu};
}

void draw_text_track(DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head, CSequence* sequence)
{
    const Keyframe* key = key_at(track, head, sequence);
    const auto* data = key != nullptr ? static_cast<const CTextTrackKey*>(Keyframe_GetFirstChannelKey(key)) : nullptr;
    if (data == nullptr || data->text.empty()) return;
    // Font, colour and alpha are global drawing state, changed below and restored at the end; a
    // return added in between would leak them into later drawing.
    const int32_t savedFont = Text_GetFont();
    const uint32_t savedColour = Draw_GetColour();
    const double savedAlpha = Draw_GetAlpha();
    uint32_t colour = 0;
    float alpha = 1.0f;
    track_colour(cx, node, &colour, &alpha);
    Text_SetFont(data->fontIndex);
    Draw_SetColour(colour);
    Draw_SetAlpha(alpha);
    // For a text track the two kind slots hold the frame's width and height, valid only when the
    // frame-size bit is set; -1 marks no frame.
    const bool framed = (node->setMask & (1 << PARAM_FRAME_SIZE)) != 0;
    const int32_t frameWidth = framed ? node->kindSlot1 : -1;
    const int32_t frameHeight = framed ? node->kindSlot2 : -1;
    // A spacing whose bit is not set counts as 0, whatever the node's field holds.
    auto value = [node](int32_t param, float v) { return (node->setMask & (1 << param)) != 0 ? v : 0.0f; };
    const float charSpacing = value(PARAM_CHARACTER_SPACING, node->characterSpacing);
    const float lineSpacing = value(PARAM_LINE_SPACING, node->lineSpacing);
    const float paragraphSpacing = value(PARAM_PARAGRAPH_SPACING, node->paragraphSpacing);
    // Without a frame there is no width to wrap to: the text is laid out unwrapped.
    const bool wrap = data->wrap && frameWidth >= 0;
    render::DebugOverlay_BeginTiming(0xFFFF00u, "Text");
    TextLayout layout;
    float width = 0.0f, height = 0.0f;
    Text_LayoutParagraphs(data->text.c_str(), layout, float(frameWidth), float(frameHeight), data->alignment, wrap,
                          charSpacing, lineSpacing, paragraphSpacing, &width, &height);
    {
        WorldMatrixScope scope(cx);
        // Without a frame there is nothing to clip to (the -1 x -1 "no frame" would hide all).
        if (wrap && (width > float(frameWidth + 2) || height > float(frameHeight + 2))) {
            const float w = float(frameWidth + 1), h = float(frameHeight + 1);
            draw_clipped([&] { draw_text_rectangle(w, h); }, [&] { Text_DrawLayout(0.0f, 0.0f, layout, charSpacing); });
        } else {
            Text_DrawLayout(0.0f, 0.0f, layout, charSpacing);
        }
    }
    render::DebugOverlay_EndTiming();
    Text_SetFont(savedFont);
    Draw_SetColour(savedColour);
    Draw_SetAlpha(savedAlpha);
}

// ---- clip-mask tracks ----

void draw_clip_mask_track(DrawContext& cx, TrackEvalNode* node, CSequenceBaseTrack* track, float head,
                          float previous, float direction, CSequence* sequence)
{
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    TrackEvalNode* n = node->firstChild;
    // Pairs sub-tracks with nodes by the same skipping rule as draw_tracks; the two must stay
    // alike or masks get the wrong nodes. The first enabled mask and the first enabled subject are
    // taken.
    for (CSequenceBaseTrack* t = track->subTracksHead; t != nullptr && n != nullptr; t = t->prevSibling) {
        if (is_parameter_track(t) || !t->IsEnabled()) continue;
        if (t->type == TRACK_CLIPMASK_MASK && mask == nullptr) {
            mask = t;
            maskNode = n;
        } else if (t->type == TRACK_CLIPMASK_SUBJECT && subject == nullptr) {
            subject = t;
            subjectNode = n;
        }
        n = n->next;
    }
    // A mask without a subject, or the reverse, draws neither: draw_tracks passes over both types
    // when it visits the children.
    if (mask == nullptr || subject == nullptr) return;
    auto draw_mask = [&] {
        // Opened inside the callback so that both mask passes see the same path; instance lookups
        // below the mask depend on it.
        SequencePathScope scope(mask);
        draw_tracks(cx, maskNode->firstChild, head, previous, direction, mask->subTracksHead, sequence);
    };
    draw_clipped(draw_mask, [&] {
        SequencePathScope scope(subject);
        draw_tracks(cx, subjectNode->firstChild, head, previous, direction, subject->subTracksHead, sequence);
    });
}

// ---- the walk ----

void draw_tracks(DrawContext& cx, TrackEvalNode* node, float head, float previous, float direction,
                 CSequenceBaseTrack* first, CSequence* sequence)
{
    for (CSequenceBaseTrack* t = first; t != nullptr && node != nullptr; t = t->prevSibling) {
        // Skipped without moving node on, as no node stands for these tracks. An invisible track
        // does have one, so it falls through to the step at the end of the loop.
        if (is_parameter_track(t) || !t->IsEnabled()) continue;
        if (t->IsVisible() && t->type != TRACK_CLIPMASK_MASK && t->type != TRACK_CLIPMASK_SUBJECT) {
            SequencePathScope scope(t);
            float saved[16];
            std::memcpy(saved, cx.world, sizeof saved);
            // The parent's matrix is read from the copy because multiply must not write over its
            // inputs.
            multiply(cx.world, node->matrix, saved);
            switch (t->type) {
            case TRACK_GRAPHIC: draw_graphic(cx, node, t, head, previous, sequence); break;
            case TRACK_SEQUENCE: draw_sequence_track(cx, node, t, head, previous, sequence); break;
            case TRACK_CLIPMASK: draw_clip_mask_track(cx, node, t, head, previous, direction, sequence); break;
            case TRACK_INSTANCE: draw_instance_track(cx, t, head, sequence); break;
            case TRACK_TEXT: draw_text_track(cx, node, t, head, sequence); break;
            default: break;
            }
            // Children are drawn after their parent and under its transform, so this comes before
            // the matrix is restored.
            if (t->subTracksHead != nullptr && t->type != TRACK_SEQUENCE)
                draw_tracks(cx, node->firstChild, head, previous, direction, t->subTracksHead, sequence);
            std::memcpy(cx.world, saved, sizeof saved);
        }
        node = node->next;
    }
}

void draw_instance(DrawContext& cx, TrackEvalNode* node, float head, float previous, float direction,
                   CSequence* sequence, bool nested)
{
    float saved[16];
    // The origin is subtracted only for the element's own sequence; a nested call leaves the
    // transform as its track made it.
    const bool moved = !nested && (sequence->xorigin != 0.0f || sequence->yorigin != 0.0f);
    if (moved) {
        std::memcpy(saved, cx.world, sizeof saved);
        float t[16];
        Matrix_Identity(t);
        t[12] = -sequence->xorigin;
        t[13] = -sequence->yorigin;
        // The shift is applied before the element's transform, so the origin lands on the
        // element's position: with origin 50, scale 2 and element x 100, local 50 gives (50 - 50)
        // * 2 + 100 = 100.
        multiply(cx.world, t, saved);
    }
    draw_tracks(cx, node, head, previous, direction, sequence->tracksHead, sequence);
    if (moved) std::memcpy(cx.world, saved, sizeof saved);
}

}  // namespace

void world::Layer_DrawSequence(const CullRect& rect, Layer* layer, SequenceElement* element)
{
    if (layer == nullptr || element == nullptr) return;
    CSequenceInstance* in = SequenceManager::GetInstance(element->instanceId);
    if (in == nullptr || in->rootNode == nullptr) return;
    CSequence* sequence = SequenceManager::GetSequence(in->sequenceIndex);
    if (sequence == nullptr) return;
    DrawContext cx;
    cx.rect = &rect;
    cx.layer = layer;
    cx.element = element;
    cx.instance = in;
    // Read before anything is drawn: each matrix change in the walk is built on this base and
    // returns to it.
    Matrix_Get(MATRIX_WORLD, cx.base);
    Matrix_Identity(cx.world);
    if (element->x != 0.0f || element->y != 0.0f || element->angle != 0.0f || element->xscale != 1.0f ||
        element->yscale != 1.0f) {
        float r[16];
        Matrix_BuildRotationZ(r, element->angle);
        for (int32_t i = 0; i < 4; ++i) {
            // Scaling the rows of the rotation makes the scale act first, along the element's own
            // axes, then the rotation, then the move to x and y.
            cx.world[i] = r[i] * element->xscale;
            cx.world[4 + i] = r[4 + i] * element->yscale;
        }
        cx.world[12] = element->x;
        cx.world[13] = element->y;
    }
    // A user shader or the fixed-function lighting may read the world matrix: then every sprite
    // is drawn with the world matrix set.
    cx.mapped = Shader_GetCurrent() < 0 && Shader_GetPending() < 0 && GPUState_GetRenderState(21) == 0;
    // The root entry of the path; it has to be open before the walk begins, since paths looked up
    // further down start with it.
    SequencePathScope scope(sequence);
    draw_instance(cx, in->rootNode, in->headPosition, in->previousHeadPosition, in->headDirection, sequence, false);
}
