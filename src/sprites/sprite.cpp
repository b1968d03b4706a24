// CSprite: construction, clearing, the SPRT record, frame lookup and the cull radius.
#include "sprites/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/textured_quads.h"
#include "render/texture_table.h"
#include "runtime/console.h"
#include "runtime/gc.h"
#include "sprites/nine_slice.h"
#include "sprites/skeleton_asset.h"
#include "sprites/vector_sprite.h"

// Builds and empties sprites, decodes their SPRT records and answers frame lookups. Loading starts
// from Clear, and a record whose reads run out of bounds goes back through it. `kind` and
// `has_entries` then steer the lookups: page entries when the entry array exists, otherwise
// texture ids or editable bitmaps. GetFrameEntry and GetFrameTextureId wrap their index with
// WrapFrame, while GetFrameRect refuses one out of range. Nine-slice data is reached by the
// collector through a proxy that is made at the first attachment and stays a root until the
// destructor runs.
float Math_PositiveFMod(float a, float b)
{
    if (b <= 0.0f) return a;
    // The inner remainder lies between -b and b, so adding b makes it positive and the outer one
    // removes any excess: with b = 360, -30 gives 330, and 30 goes through 390 back to 30.
    return std::fmod(std::fmod(a, b) + b, b);
}

CSprite::CSprite() { Clear(); }

CSprite::~CSprite()
{
    // Clear detaches the nine-slice data but keeps the proxy, so the proxy is dealt with
    // separately below.
    Clear();
    if (proxy_ != nullptr) {
        // The proxy can outlive the sprite until the collector frees it; the null stops Mark from
        // reading a destroyed sprite. It is unrooted here, not deleted, because its own Free
        // methods delete it.
        proxy_->sprite = nullptr;
        GC_RemoveRoot(proxy_);
    }
}

void CSprite::Clear()
{
    // Owned entries are what `entries` points to, so both vectors are emptied together and no
    // pointer is left dangling.
    own_entries.clear();
    entries.clear();
    has_entries = false;
    owns_entries = false;
    bitmaps.clear();
    SetNineSliceData(nullptr);
    vector.reset();
    delete skeleton;
    skeleton = nullptr;
    // Must come before the ids are cleared, since the ids are what the textures are released by.
    FreeTextures();
    texture_ids.clear();
    frame_count = 0;
    bbox = SpriteRect{};
    width = 1;
    height = 1;
    transparent = true;
    smooth = false;
    preload = true;
    bbox_mode = kBBoxAutomatic;
    precise = true;
    xorigin = 0;
    yorigin = 0;
    FreeMasks();
    // The packed masks belong to the record the sprite was read from; frames replaced later must
    // not be tested against them.
    packed_masks = nullptr;
    packed_mask_count = 0;
    name = nullptr;
    index = 0;
    kind = kSpriteBitmap;
    has_sequence = false;
    sequence_offset = 0;
    cull_radius = 0;
}

void CSprite::SetSkeleton(SkeletonAsset* asset)
{
    // The comparison lets the current asset be set again without being destroyed first.
    if (asset != skeleton) delete skeleton;
    skeleton = asset;
    kind = kSpriteSkeleton;
    // Set even for a null asset. Code that loops up to frame_count has to test the kind first.
    frame_count = 0x7FFFFFFF;
}

void CSprite::ComputeCullRadius()
{
    // Example: a 64 x 32 sprite with origin (16, 16) has corner distances of 22.6 and 50.6,
    // rounded up to 23 and 51, so the radius is 51.
    const int32_t xs[2] = {0, width};
    const int32_t ys[2] = {0, height};
    int32_t radius = 0;
    for (int32_t cx : xs)
        for (int32_t cy : ys) {
            // Subtracting in 64 bits keeps a large size minus a negative origin from overflowing.
            const int64_t dx = int64_t(cx) - xorigin;
            const int64_t dy = int64_t(cy) - yorigin;
            // Sizes and origins come from the data file: a distance past the int32 range is
            // held at its largest value instead of overflowing the conversion.
            const double d = std::ceil(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
            radius = std::max(radius, d >= 2147483647.0 ? INT32_MAX : int32_t(d));
        }
    cull_radius = radius;
}

namespace {

// Position of the kind's block after the extended header.
uint64_t extended_block_start(uint32_t version, bool major2)
{
    if (!major2) return 68;
    if (version >= 3) return 84;
    if (version >= 2) return 80;
    return 76;
}

}  // namespace

bool CSprite::LoadFromChunk(runtime::ChunkReader r, bool major2)
{
    Clear();
    const runtime::FileView& file = r.file();
    width = r.i32(4);
    height = r.i32(8);
    // The record stores left, right, bottom, top, which is not the member order of SpriteRect.
    bbox.left = float(r.i32(12));
    bbox.right = float(r.i32(16));
    bbox.bottom = float(r.i32(20));
    bbox.top = float(r.i32(24));
    transparent = r.u32(28) != 0;
    smooth = r.u32(32) != 0;
    preload = r.u32(36) != 0;
    bbox_mode = r.i32(40);
    const int32_t collision_kind = r.i32(44);
    precise = collision_kind == 1;
    rotated_rect = collision_kind == 2;
    xorigin = r.i32(48);
    yorigin = r.i32(52);
    // This word has several readings: a positive value is the frame count itself, -1 announces the
    // extended header, and 0 means no frames in a first-generation file. Otherwise the count is
    // read from offset 60.
    const int32_t word56 = r.i32(56);
    if (!r.ok() || width < 0 || height < 0) {
        Clear();
        return false;
    }

    uint64_t at = 60;
    uint32_t nine_slice_offset = 0;
    bool count_known = word56 > 0;
    int32_t frames = word56 > 0 ? word56 : 0;
    bool frames_absent = false;  // extended layout of a first-generation file: no frames
    if (word56 == -1) {
        const uint32_t version = r.u32(60);
        kind = r.i32(64);
        if (major2) {
            playback_speed = r.f32(68);
            speed_type = r.i32(72);
            if (version >= 2) {
                sequence_offset = r.u32(76);
                has_sequence = sequence_offset != 0;
            }
            if (version >= 3) nine_slice_offset = r.u32(80);
        }
        at = extended_block_start(version, major2);
        count_known = false;
        frames = 0;
        // With no frame list, the mask count is read directly at the block start.
        frames_absent = !major2;
    } else if (word56 == 0 && !major2) {
        count_known = true;
    }

    if (kind == kSpriteBitmap) {
        if (!count_known && !frames_absent) {
            frames = r.i32(at);
            at += 4;
        }
        // The negative test must precede the unsigned cast, and the range test precedes the
        // allocation, so a count larger than the file reserves no memory.
        if (frames < 0 || !r.has(at, uint64_t(frames) * 4)) {
            Clear();
            return false;
        }
        entries.assign(size_t(frames), nullptr);
        for (int32_t i = 0; i < frames; ++i) {
            const uint32_t off = r.u32(at + uint64_t(i) * 4);
            // A zero offset is accepted as a frame without an entry; GetFrameEntry returns null
            // for it.
            if (off == 0) continue;
            if (!file.contains(off, sizeof(TexturePageEntry))) {
                Clear();
                return false;
            }
            entries[size_t(i)] = reinterpret_cast<TexturePageEntry*>(file.base + off);
        }
        has_entries = true;
        frame_count = frames;
        at += uint64_t(frames) * 4;
        const int32_t mask_count = r.i32(at);
        at += 4;
        if (mask_count > 0) {
            // Mask rows take one bit per pixel, padded to whole bytes: 4 masks of 20 x 10 need 4 *
            // 10 * 3 = 120 bytes.
            const uint64_t bytes = uint64_t(mask_count) * uint64_t(height) * ((uint64_t(width) + 7) / 8);
            const uint8_t* data = r.bytes(at, bytes);
            if (data == nullptr) {
                Clear();
                return false;
            }
            packed_masks = data;
            packed_mask_count = mask_count;
        }
        if (!r.ok()) {
            Clear();
            return false;
        }
        ComputeCullRadius();
    } else if (kind == kSpriteVector) {
        // The block's version, from version 8 the page entries its fills read, then the vector
        // data up to the end of the file.
        const uint32_t version = r.u32(at);
        at += 4;
        if (version >= 8) {
            const uint32_t count = r.u32(at);
            at += 4;
            if (!r.has(at, uint64_t(count) * 4)) {
                Clear();
                return false;
            }
            entries.assign(count, nullptr);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t off = r.u32(at + uint64_t(i) * 4);
                // An offset outside the file leaves a null entry here, whereas the bitmap branch
                // rejects the whole record.
                if (off != 0 && file.contains(off, sizeof(TexturePageEntry)))
                    entries[i] = reinterpret_cast<TexturePageEntry*>(file.base + off);
            }
            has_entries = count > 0;
            at += uint64_t(count) * 4;
        }
        if (!r.ok()) {
            Clear();
            return false;
        }
        // Comparing first keeps the unsigned subtraction from wrapping around.
        const uint64_t left = r.size() > at ? r.size() - at : 0;
        LoadVectorData(r.bytes(at, left), size_t(left), xorigin, yorigin, true);
    } else if (kind == kSpriteSkeleton) {
        // The skeleton block runs to the end of the record's bytes; its own lengths are checked
        // against what is left.
        const uint64_t left = r.has(at, 0) ? r.size() - at : 0;
        SetSkeleton(SkeletonAsset::FromBlock(left > 0 ? r.bytes(at, left) : nullptr, left));
        if (skeleton != nullptr && !skeleton->IsValid())
            DebugConsole_Printf("Spine Error Detected: %s - %s\n", "skeleton", skeleton->Error().c_str());
    }

    if (nine_slice_offset != 0) {
        runtime::ChunkReader n = r.record(nine_slice_offset);
        auto* data = new CNineSliceData();
        data->left = n.i32(0);
        data->top = n.i32(4);
        data->right = n.i32(8);
        data->bottom = n.i32(12);
        data->enabled = n.i32(16) != 0;
        for (int32_t i = 0; i < 5; ++i) data->tile_modes[i] = n.i32(20 + uint64_t(i) * 4);
        // Tested before attaching, so the sprite never holds settings read past the end of the
        // file.
        if (!n.ok()) {
            Clear();
            return false;
        }
        SetNineSliceData(data);
    }
    return true;
}

int32_t CSprite::WrapFrame(int32_t frame) const
{
    if (frame_count <= 0) return 0;
    // The C++ remainder takes the sign of the dividend: with 4 frames, -1 stays -1 and becomes 3
    // after the addition.
    int32_t f = frame % frame_count;
    if (f < 0) f += frame_count;
    return f;
}

TexturePageEntry* CSprite::GetFrameEntry(int32_t frame) const
{
    if (kind == kSpriteVector || frame_count <= 0 || !has_entries) return nullptr;
    const size_t f = size_t(WrapFrame(frame));
    return f < entries.size() ? entries[f] : nullptr;
}

int32_t CSprite::GetFrameTextureId(int32_t frame) const
{
    // A sprite with an entry array gets -1 even when the frame's own entry is null.
    if (kind == kSpriteVector || frame_count <= 0 || has_entries) return -1;
    const size_t f = size_t(WrapFrame(frame));
    return f < texture_ids.size() ? texture_ids[f] : -1;
}

SpriteRect CSprite::GetFrameRect(int32_t frame) const
{
    if (frame < 0 || frame >= frame_count) return {};
    if (has_entries) {
        const TexturePageEntry* e = size_t(frame) < entries.size() ? entries[size_t(frame)] : nullptr;
        if (e == nullptr) return {};
        return {float(e->trim_x), float(e->trim_y), float(e->trim_x + e->width), float(e->trim_y + e->height)};
    }
    if (size_t(frame) < bitmaps.size()) {
        const CBitmap32::Bounds b = bitmaps[size_t(frame)].GetOpaqueBounds();
        return {b.left, b.top, b.right, b.bottom};
    }
    return {};
}

void CSprite::SetNineSliceData(CNineSliceData* data)
{
    nine_slice_ = data;
    // One proxy serves later attachments too, because Mark asks the sprite for its current data
    // each time.
    if (data != nullptr && proxy_ == nullptr) proxy_ = new Sprite_GCProxy(this);
}

Sprite_GCProxy::Sprite_GCProxy(CSprite* owner) : QXObjectBase(0, KIND_UNSET), sprite(owner)
{
    RegisterWithCollector(OBJECT_KIND_CONTAINER);
    GC_AddRoot(this);
}

Sprite_GCProxy::~Sprite_GCProxy() = default;

bool Sprite_GCProxy::Mark(uint32_t* bitset, int32_t capacity)
{
    if (!QXObjectBase::Mark(bitset, capacity)) return false;
    if (sprite != nullptr && sprite->NineSlice() != nullptr) GC_MarkObject(sprite->NineSlice(), false);
    return true;
}

void Sprite_GCProxy::Free(bool keepMap)
{
    QXObjectBase::Free(keepMap);
    // Has to be the last statement, as the object no longer exists after it.
    delete this;
}

void Sprite_GCProxy::FreeDeferred(bool keepMap, runtime::GCDeferralList* list)
{
    QXObjectBase::FreeDeferred(keepMap, list);
    delete this;
}

bool CSprite::NineSliceEnabled() const { return nine_slice_ != nullptr && nine_slice_->enabled; }

void CSprite::FreeTextures()
{
    for (int32_t& id : texture_ids) {
        if (id >= 0) Texture_Free(id);
        // Forgetting the id makes a second call free nothing.
        id = -1;
    }
}
