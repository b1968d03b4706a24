// Skeleton sprites: SkeletonAsset, the skeleton data, atlas and page textures of one sprite, and
// SkeletonAnimator, the pose and animation state of one instance (or of one draw call), over the
// skeletal kit (platform/skeleton). Game frames become animation time through the frame rate
// SkeletonFps gives; stepping the frame forwards plays the animation, a jump of more than half the
// animation's frames counts as a wrap, backwards steps play it backwards. Keyed events reach game
// code through the world's skeleton services (Other 59 of the current skeleton instance).
//
// Checking: a sprite block's lengths and page records are checked against the bytes left before
// use; skeleton JSON and atlas texts are checked by the kit. What does not check out is left out
// with one error line on the debug console ("Error: %s\n"); a block whose texts do not fit gives an
// asset without data.
//
// Ownership: the sprite owns its SkeletonAsset; an instance owns its SkeletonAnimator. Animators
// borrow the asset's data; an asset knows its animators, and one freed while animators remain (a
// sprite deleted or replaced under instances that show it) leaves them without a skeleton, as an
// animator made from an asset without data is. Thread: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_text.h"

class CInstance;
class CSprite;
class SkeletonAnimator;

namespace sprites {

// What skeleton sprites ask of the world and the host. Null members: frame rate 30; no events and
// no Other 58 are run; no current instance.
struct SkeletonServices {
    double (*clock_fps)() = nullptr;   // the game clock's frames per second
    double (*room_speed)() = nullptr;  // the current room's speed (data files below major 2)
    // Runs Other 59 of the current skeleton instance with an event map {"name", "track",
    // "integer", "float", "string"} in event_data, then frees the map (event_data -1). False when
    // there is no current skeleton instance (nothing runs).
    bool (*skeleton_event)(const char* name, int32_t track, int32_t integer, double real, const char* text) = nullptr;
    // Runs Other 58 (animation update) of the instance.
    void (*animation_update)(CInstance* instance) = nullptr;
    // The current skeleton instance's animator (made on first use), or null; `instance` receives
    // that instance.
    SkeletonAnimator* (*current_animator)(CInstance** instance) = nullptr;
};
SkeletonServices& skeleton_services();

}  // namespace sprites

// Appends a string to a live ds_list (the list builtins have checked the id).
void Skeleton_ListAddText(int32_t list, const char* text);

// Forgets the shader and tint-black values the skeleton draws last saw (state reset).
void SkeletonDraw_Reset();

// Frames per second of a skeleton (see the file comment); `sprite` may be null.
double SkeletonFps(const CSprite* sprite);

// One encoded page image of a sprite block.
struct SkeletonPageImage {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    int32_t width = 0, height = 0;
};

class SkeletonAsset {
public:
    // From plain texts; pages take the recorded images in order (the last one reused), or, with
    // `pageFiles`, image files beside `dir` read through the save-area and bundle resolvers.
    SkeletonAsset(const std::string& json, const std::string& atlas, std::vector<SkeletonPageImage> pages,
                  const std::string& dir = std::string(), bool pageFiles = false);
    ~SkeletonAsset();
    SkeletonAsset(const SkeletonAsset&) = delete;
    SkeletonAsset& operator=(const SkeletonAsset&) = delete;

    // The skeleton block of a sprite record (version, unused word, JSON length, atlas length, page
    // description, texts, page images); null when its lengths do not fit `size` (one error line).
    static SkeletonAsset* FromBlock(const uint8_t* block, uint64_t size);
    // "%s%s.atlas" and "%s%s.json" from the save area, else the bundle.
    static SkeletonAsset* LoadFiles(const std::string& dir, const std::string& base);

    bool IsValid() const { return data_ != nullptr && atlas_ != nullptr; }
    bool IsPremultiplied() const { return false; }
    const skeleton::SkeletonData* Data() const { return data_.get(); }
    const std::string& Error() const { return error_; }
    int32_t GetAtlasPageCount() const;
    int32_t GetAtlasPageTexture(int32_t n) const;

    // ds_list appends in data order (ds locks taken by the callers' helpers).
    void ListAnimations(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;

    // Drawing (skeleton_draw.cpp).
    void DrawSkeleton(const skeleton::Skeleton& skeleton, uint32_t colour, float alpha);
    void DrawForInstance(CSprite* sprite, float frame, float x, float y, float xs, float ys, float angle,
                         uint32_t colour, float alpha);
    void Draw(CSprite* sprite, const char* animation, const char* skin, float frame, float x, float y, float xs,
              float ys, float angle, uint32_t colour, float alpha, SkeletonAnimator* instanceAnimator,
              CInstance* instance);
    void DrawTime(CSprite* sprite, const char* animation, const char* skin, float time, float x, float y, float xs,
                  float ys, float angle, uint32_t colour, float alpha);
    void DrawCollision(CSprite* sprite, const char* animation, float frame, float x, float y, float xs, float ys,
                       float angle);
    // Slots under (px, py), topmost first, appended to the list (cleared first).
    void FindSlotsAtPoint(SkeletonAnimator* animator, CInstance* instance, CSprite* sprite, float frame, float x,
                          float y, float xs, float ys, float angle, float px, float py, int32_t list);

private:
    std::unique_ptr<skeleton::Atlas> atlas_;
    std::unique_ptr<skeleton::SkeletonData> data_;
    std::unique_ptr<skeleton::SkeletonClipper> clipper_;  // made on the first clipped draw
    std::string error_;
    std::vector<SkeletonPageImage> pageImages_;
    size_t nextPage_ = 0;
    std::string dir_;
    bool pageFiles_ = false;
    std::vector<SkeletonAnimator*> animators_;  // those made from or copied from this asset
    friend void SkeletonAsset_CreatePageTexture(skeleton::AtlasPage*, const std::string&, void*);
    friend class SkeletonAnimator;
};

class SkeletonAnimator {
public:
    explicit SkeletonAnimator(SkeletonAsset* asset, int32_t sprite = -1);
    ~SkeletonAnimator();
    SkeletonAnimator(const SkeletonAnimator&) = delete;
    SkeletonAnimator& operator=(const SkeletonAnimator&) = delete;

    void Init(const skeleton::SkeletonData* data);
    void CopyFrom(const SkeletonAnimator& other);

    bool SetAnimation(const char* name);
    bool SetAnimationOnTrack(const char* name, int32_t track);
    void ClearTrack(int32_t track);
    void SetMix(const char* from, const char* to, float duration);
    void SetSkin(const char* name);
    std::string GetSkinName() const;
    std::string GetTrackAnimationName(int32_t track) const;
    float GetTrackFrameCount(const CSprite* sprite, int32_t track) const;
    float GetTrackFrame(int32_t track) const;
    void SetTrackFrame(int32_t track, float frame);
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    // Frames at which the animation fires the event; empty with the warnings printed otherwise.
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;
    bool CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float xo, float yo, float xs, float ys,
                          float angle, uint32_t colour, float alpha);
    const char* FindAttachmentName(const char* slot, const char* name) const;
    void SetAttachment(const char* slot, const char* name, bool createdOnly);
    std::string GetSlotAttachment(const char* slot) const;
    int32_t GetSlotColour(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    float GetSlotAlpha(const char* slot) const;
    void SetSlotAlpha(const char* slot, float alpha);
    void ListSlotStates(int32_t list) const;
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);

    void UpdatePose(float frame, float x, float y, float xs, float ys, float angle, CInstance* instance,
                    const CSprite* sprite);

    // Bounds of the pose (skeleton_collision.cpp).
    bool GetBoundsRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float frame, float x, float y,
                       float xs, float ys, float angle, CInstance* instance);
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    bool GetBoundingBox(int32_t n, std::string* name, std::vector<float>* vertices);
    int32_t GetBoundsCount();
    bool CollidePoint(float px, float py);
    bool CollideLine(float x1, float y1, float x2, float y2);
    bool CollideRectangle(float x1, float y1, float x2, float y2);
    bool CollideEllipse(float left, float top, float right, float bottom);
    bool CollideSkeleton(SkeletonAnimator& other);
    bool CollideSprite(CSprite* sprite, float left, float top, float right, float bottom, int32_t frame, float sx,
                       float sy, float sxs, float sys, float sangle);

    skeleton::Skeleton* GetSkeleton() { return skeleton_.get(); }
    const skeleton::Skeleton* GetSkeleton() const { return skeleton_.get(); }
    skeleton::AnimationState* GetState() { return state_.get(); }
    const skeleton::SkeletonBounds& Bounds() const { return bounds_; }
    SkeletonAsset* Asset() const { return asset_; }
    int32_t SpriteIndex() const { return sprite_; }

    float lastFrame = 0;
    int32_t lastStep = 0;
    bool drawCollision = false;
    bool dirty = false;

private:
    struct Created {
        std::unique_ptr<skeleton::Atlas> holder;
        std::unique_ptr<skeleton::Attachment> attachment;
    };
    float Fps(const CSprite* sprite) const;
    // Joins the asset's list of animators (leaving the one it was on).
    void BindTo(SkeletonAsset* asset);
    // The asset is going: everything borrowed from its data is dropped.
    void Detach();
    friend class SkeletonAsset;

    SkeletonAsset* asset_ = nullptr;
    int32_t sprite_ = -1;
    float baseScaleX_ = 1, baseScaleY_ = 1;
    std::vector<Created> created_;
    std::unique_ptr<skeleton::Skeleton> skeleton_;
    skeleton::SkeletonBounds bounds_;
    const skeleton::Animation* current_ = nullptr;
    std::unique_ptr<skeleton::AnimationStateData> stateData_;
    std::unique_ptr<skeleton::AnimationState> state_;
    const skeleton::SkeletonData* data_ = nullptr;
};
