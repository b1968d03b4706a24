// CSprite: the runner's image asset, a sequence of equally sized frames with an origin, a bounding
// box, collision masks and playback settings. This header holds the record, its reading from the
// data file's sprite chunk, frame lookup, the cull radius, the bounding box and masks, the pixel
// collision tests, and the frame loaders of sprites made at run time.
//
// Frames come in one of two drawable forms, checked in this order: texture-page entries when the
// entry array exists (data-file sprites point into the loaded file; run-time sprites own theirs),
// else texture ids. Editable frames (CBitmap32) exist beside either form for sprites made or
// changed at run time.
//
// Vector sprites (kind 1) hold their shapes in `vector` (vector_sprite.h); skeleton sprites
// (kind 2) their skeleton asset in `skeleton` (skeleton_asset.h).
//
// Ownership: the sprite table (sprite_table.h) owns every CSprite and its name; a sprite owns its
// masks, editable frames, texture ids, vector data and, when `owns_entries`, its entries; its
// nine-slice settings belong to the collector and are kept alive through the sprite's proxy.
// Thread: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/bitmap32.h"
#include "runtime/object_base.h"
#include "runtime/chunk_reader.h"

class IBitmap;
struct TexturePageEntry;
struct CNineSliceData;
class SkeletonAsset;
struct VectorData;
class Sprite_GCProxy;
struct VectorObject;

// Float remainder wrapped into [0, b) in single precision; `a` unchanged when b <= 0.
float Math_PositiveFMod(float a, float b);

// Sprite kinds.
constexpr int32_t kSpriteBitmap = 0;
constexpr int32_t kSpriteVector = 1;
constexpr int32_t kSpriteSkeleton = 2;

// Bounding-box modes.
constexpr int32_t kBBoxAutomatic = 0;
constexpr int32_t kBBoxFullImage = 1;
constexpr int32_t kBBoxManual = 2;

// Mask kinds of CSprite::BuildMask and CSprite::SetCollisionMask.
constexpr int32_t kMaskPrecise = 0;
constexpr int32_t kMaskRectangle = 1;
constexpr int32_t kMaskEllipse = 2;
constexpr int32_t kMaskDiamond = 3;

struct SpriteRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CSprite {
public:
    CSprite();
    ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Makes this a skeleton sprite drawn from `asset` (owned): its frame count becomes 0x7FFFFFFF,
    // the endless frames of its animations.
    void SetSkeleton(SkeletonAsset* asset);

    // Frees everything the sprite holds and restores the defaults of an empty bitmap sprite.
    // Playback speed, speed type, rotated rectangle and the vector flag keep their values. The
    // packed data-file masks are dropped too, so that frames replaced at run time are never
    // tested against the old record's bits.
    void Clear();

    // Fills the sprite from its SPRT record (`record` is a window from the record to the end of
    // the file; offsets inside it are file offsets). `major_version_2` is the data file's header
    // major version above 1. False when the record or a frame offset leaves the file (the sprite
    // is then left cleared).
    bool LoadFromChunk(runtime::ChunkReader record, bool major_version_2);

    // The frame's texture-page entry (wrapped index; null without entries or frames).
    TexturePageEntry* GetFrameEntry(int32_t frame) const;
    // The frame's texture id when the sprite has no entries; -1 otherwise or without frames.
    int32_t GetFrameTextureId(int32_t frame) const;
    // Index wrapped into 0 .. frame count - 1 (remainder, plus the count when negative); 0 when
    // there are no frames.
    int32_t WrapFrame(int32_t frame) const;
    // The frame's visible part {trim x, trim y, trim x + page width, trim y + page height} (from
    // its entry), or the opaque bounds of its editable frame; all zero otherwise.
    SpriteRect GetFrameRect(int32_t frame) const;

    // Cull radius: the largest distance from the origin to a frame corner, each rounded up.
    void ComputeCullRadius();

    // ---- bounding box and masks (sprite_masks.cpp) ----
    void ComputeBoundingBox();
    void SetBBox(const SpriteRect& rect);
    void SetBBoxMode(int32_t mode);
    // The box for an instance with these scales, relative to the instance position.
    SpriteRect GetScaledBBox(float xscale, float yscale, bool compat) const;
    void SetCollisionMask(bool separate, int32_t mode, const SpriteRect& rect, int32_t kind, uint32_t tolerance);
    void BuildPreciseMasks();
    void BuildMask(const std::vector<uint8_t>* other, std::vector<uint8_t>& target, const CBitmap32* bitmap,
                   int32_t kind, uint32_t tolerance) const;
    // Expands the packed data-file masks on first use.
    void EnsureMasks();
    void FreeMasks();
    // The mask of a frame (wrapped into the mask count), null when masks are not built.
    const uint8_t* MaskFor(int32_t frame) const;

    // Shape tests against the mask (world pixels; x, y the instance position, integers).
    bool CollisionPoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle, int32_t px,
                        int32_t py);
    bool CollisionRectangle(int32_t frame, const SpriteRect& box, int32_t x, int32_t y, float xscale, float yscale,
                            float angle, const SpriteRect& rect);
    bool CollisionEllipse(int32_t frame, const SpriteRect& box, int32_t x, int32_t y, float xscale, float yscale,
                          float angle, const SpriteRect& rect);
    bool CollisionLine(int32_t frame, const SpriteRect& box, int32_t x, int32_t y, float xscale, float yscale,
                       float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // ---- run-time frames (sprite_frames.cpp) ----
    // Loads a PNG, GIF or JPEG file (chosen by its first bytes) cut into a strip of frames.
    bool LoadFromFile(const char* path, int32_t frames, bool precise, bool remove_background, bool smooth,
                      int32_t xorigin, int32_t yorigin, bool direct_copy);
    // Loads a vector file (a vector block, from the save area or else the bundle) with the origin;
    // the sprite becomes a vector sprite. False, changing nothing, when the file is missing or its
    // block fails a check (one console line naming the file and the fault).
    bool LoadVectorFile(const char* path, int32_t xorigin, int32_t yorigin);
    // Decoded RGBA pixels (rows top to bottom) cut into `frames` frames of width / frames.
    bool LoadFromPixels(const uint8_t* rgba, int32_t width, int32_t height, int32_t frames, bool precise,
                        bool remove_background, bool smooth, int32_t xorigin, int32_t yorigin, bool direct_copy);
    // A copy of a bitmap source (nothing for other kinds).
    void Assign(const CSprite& source);
    // The sprite (keeping its name) becomes one frame of the image: with `direct_copy` its 32-bit
    // texels with their alpha, else converted; then the refresh.
    void CreateFromBitmap(IBitmap& image, bool precise_masks, bool remove_background, bool smooth_edges,
                          bool preload_textures, int32_t xorigin, int32_t yorigin, bool direct_copy);
    // Appends the image as a frame resized (nearest neighbour) to the sprite's size (a frameless
    // sprite takes the image's size); the old entries are dropped, then the refresh.
    void AddFrameFromBitmap(IBitmap& image, bool remove_background, bool smooth_edges, bool direct_copy);
    // Appends copies of the source's editable frames, each resized (nearest neighbour) to this
    // sprite's size; a frameless destination first takes the source's size. Raises "sprite_merge()
    // requires the destination sprite to have been duplicated" (or "... source ...") when either
    // has no editable frames; nothing else changes then.
    void Merge(const CSprite& source);
    // Every editable frame i takes alpha from the source's frame i modulo its count (the smaller of
    // its own alpha and the source texel's mean colour). Raises the sprite_set_alpha_from_sprite()
    // duplication errors when either sprite draws page entries that it does not own.
    void SetAlphaFromSprite(const CSprite& source);
    // The editable frame `frame` (0 .. frame count - 1), or null for another index, a sprite
    // without editable frames or one that is not a bitmap sprite.
    const CBitmap32* GetEditableFrame(int32_t frame) const;
    // Reads every frame back from its texture page into new editable frames of the frame's full
    // size (transparent outside the stored part); false for a sprite without entries or when a
    // read-back fails (needs the device).
    bool CreateBitmapsFromTextures();
    void CreateTexturesFromBitmaps();
    void CreateTexturePageEntries();
    void FreeTextures();
    // After new editable frames: textures, entries, the box and the precise masks.
    void RefreshFrames();

    // ---- vector sprites (vector_draw.cpp) ----
    // Reads a vector block (checked; a damaged block leaves the sprite without vector data and
    // frames, after one console line) and takes its size, box, origin, masks and frame count.
    // `from_data_file`: a data-file record, whose precise flag, box and origin are kept unless
    // it is precise. Always true.
    bool LoadVectorData(const uint8_t* block, size_t size, int32_t xorigin, int32_t yorigin, bool from_data_file);
    // Takes a checked vector block's data as LoadVectorData does.
    void UseVectorData(std::unique_ptr<VectorData> data, int32_t xorigin, int32_t yorigin, bool from_data_file);
    // One frame (wrapped) at (x, y), scaled, rotated by `angle` degrees, objects clipped by depth
    // through the stencil; the render states it changes are restored.
    void DrawVector(int32_t frame, float xorigin, float yorigin, float x, float y, float xs, float ys, float angle,
                    uint32_t colour, float alpha) const;
    void DrawVectorObject(const VectorObject& object, const float* drawing, const float* gradient,
                          uint32_t with_alpha, uint32_t without_alpha, bool antialias) const;
    // The frame repeated over the region (left, top, width, height) along the tiled axes.
    void DrawVectorTiled(int32_t frame, float x, float y, float xs, float ys, bool htiled, bool vtiled, float left,
                         float top, float width, float height, uint32_t colour, float alpha) const;

    // Attaches nine-slice data (null detaches). The data belongs to the collector; the sprite keeps
    // what it holds reachable through its proxy, made on the first attachment.
    void SetNineSliceData(CNineSliceData* data);
    CNineSliceData* NineSlice() const { return nine_slice_; }
    bool NineSliceEnabled() const;

    // Fields (public: the drawing, collision and table code read them directly).
    std::vector<std::vector<uint8_t>> masks;     // width x height bytes each, 1 solid
    std::vector<CBitmap32> bitmaps;               // editable frames
    std::vector<int32_t> texture_ids;             // -1: none
    std::vector<TexturePageEntry*> entries;       // empty: no entry array
    std::vector<TexturePageEntry> own_entries;    // the entries when `owns_entries`
    SkeletonAsset* skeleton = nullptr;            // owned; skeleton sprites only
    const uint8_t* packed_masks = nullptr;        // into the loaded data file
    int32_t packed_mask_count = 0;
    const char* name = nullptr;                   // the table's text
    int32_t bbox_mode = kBBoxAutomatic;
    SpriteRect bbox;                              // right and bottom are the last pixel inside
    int32_t frame_count = 0;
    int32_t width = 1, height = 1;
    int32_t xorigin = 0, yorigin = 0;
    int32_t cull_radius = 0;
    int32_t index = 0;
    float playback_speed = 30.0f;
    int32_t speed_type = 0;
    int32_t kind = kSpriteBitmap;
    bool has_entries = false;                     // the entry array exists
    bool vector_data = false;
    bool precise = true;
    bool rotated_rect = false;
    bool masks_built = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool owns_entries = false;
    bool has_sequence = false;                    // the record names a sequence
    uint32_t sequence_offset = 0;                 // file offset of that sequence record (0: none)
    std::unique_ptr<VectorData> vector;           // vector sprites: items, frames (null: none)

private:
    CNineSliceData* nine_slice_ = nullptr;
    Sprite_GCProxy* proxy_ = nullptr;
};

// The collector's handle of a sprite (object kind 7), a root while the sprite exists: it keeps the
// sprite's nine-slice data alive.
class Sprite_GCProxy : public QXObjectBase {
public:
    explicit Sprite_GCProxy(CSprite* sprite);
    ~Sprite_GCProxy() override;
    bool Mark(uint32_t* bitset, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, runtime::GCDeferralList* list) override;
    CSprite* sprite;  // null once the sprite is gone
};
