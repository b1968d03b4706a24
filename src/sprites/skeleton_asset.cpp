// SkeletonAsset (data, atlas and page textures of a skeleton sprite) and SkeletonAnimator (pose,
// tracks, skins, attachments, bones, slots and events of one instance).
#include "sprites/skeleton_asset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/ds_core.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_pools.h"
#include "data/save_area.h"
#include "render/png_decode.h"
#include "render/texture_table.h"
#include "render/textured_quads.h"
#include "runtime/console.h"
#include "runtime/conversions.h"
#include "runtime/game_generation.h"
#include "runtime/memory_manager.h"
#include "runtime/ref_string.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"

using skeleton::AnimationState;
using skeleton::Event;
using skeleton::TrackEntry;

namespace sprites {

// Loads skeleton assets from a memory block or a pair of files and runs one animator per instance
// on top of them. The asset owns the atlas, its page textures and the skeleton data, and keeps a
// list of the animators bound to it so that its destructor can detach them before the data goes.
// An animator is set up by Init, takes changes of animation, skin, slots and bones, and turns a
// frame number into elapsed time in UpdatePose, which then refreshes world transforms and bounds.
// The hooks in the shared services supply frame rates and receive events.
SkeletonServices& skeleton_services()
{
    static SkeletonServices services;
    return services;
}

}  // namespace sprites

namespace {

// True only while ~SkeletonAsset drops its atlas. dispose_page frees a texture only then; at other
// times it just clears the handle and leaves the texture alive.
bool g_disposing_asset = false;

// A missing hook and a rate of zero or less both give the fallback, so the result is positive as
// long as the fallback is.
double service_or(double (*fn)(), double fallback)
{
    if (fn == nullptr) return fallback;
    const double v = fn();
    return v > 0 ? v : fallback;
}

}  // namespace

// An index that finds no list is ignored. The string is built before the lock and released after
// it, so the lock covers only the insertion.
void Skeleton_ListAddText(int32_t list, const char* text)
{
    CDS_List* l = DsList_FromIndex(list);
    if (l == nullptr) return;
    RValue v = RValue_MakeUndefined();
    RValue_AssignString(&v, text);
    {
        DsLock guard;
        l->Add(&v);
    }
    RValue_Release(&v);
}

namespace {

// Returns the index of a new map, which ListSlotData and ListSlotStates then hand to their list
// with DsList_AddMapMarked.
int32_t slot_map(const char* name, const char* bone, const char* attachment)
{
    const DsMapPair pairs[3] = {{"name", 0, name}, {"bone", 0, bone}, {"attachment", 0, attachment}};
    const int32_t map = DsMap_CreateFromPairs(3, pairs);
    return map;
}

// The listener of every animator's state: keyed events go to the current skeleton instance.
void on_event(AnimationState*, int32_t type, TrackEntry* entry, const Event* event)
{
    // Other state notifications stop here; only keyed events that carry their data are passed on.
    if (type != skeleton::kStateEvent || event == nullptr || event->data == nullptr) return;
    auto fn = sprites::skeleton_services().skeleton_event;
    if (fn == nullptr) return;
    // Text set on the event itself wins over the default in its data. An event without a track
    // entry is reported as track 0 below.
    const char* text = event->hasString ? event->stringValue.c_str() : event->data->stringValue.c_str();
    fn(event->data->name.c_str(), entry != nullptr ? entry->trackIndex : 0, event->intValue, event->floatValue, text);
}

}  // namespace

// The first generation always runs at the room speed. In the second, a sprite whose speed_type is
// not 1 gives its own playback_speed unchecked, which is why callers that divide by the rate test
// it first; otherwise the clock's rate counts, with 30 as the fallback.
double SkeletonFps(const CSprite* sprite)
{
    const sprites::SkeletonServices& s = sprites::skeleton_services();
    if (!runtime::second_generation()) return service_or(s.room_speed, 30.0);
    if (sprite != nullptr && sprite->speed_type != 1) return sprite->playback_speed;
    return service_or(s.clock_fps, 30.0);
}

// ---- page textures ----
void SkeletonAsset_CreatePageTexture(skeleton::AtlasPage* page, const std::string& path, void* user)
{
    // The loader passes the asset as user, and this may run while the constructor is still
    // building atlas_, so it uses only the page fields set before that and never atlas_ or data_.
    auto* asset = static_cast<SkeletonAsset*>(user);
    if (!asset->pageImages_.empty()) {
        // Images are handed out in page order and the index stops at the last one: with two images
        // and three pages, the third page gets the second image again.
        const SkeletonPageImage& img = asset->pageImages_[std::min(asset->nextPage_, asset->pageImages_.size() - 1)];
        if (asset->nextPage_ + 1 < asset->pageImages_.size()) ++asset->nextPage_;
        page->width = img.width;
        page->height = img.height;
        // Encoded images go in with no size; raw RGBA texels (width x height x 4 bytes) with theirs.
        const bool raw = img.width > 0 && img.height > 0 && uint64_t(img.size) == uint64_t(img.width) * uint64_t(img.height) * 4u;
        // A 64 x 32 image counts as raw only at exactly 8192 bytes. The product is taken in 64
        // bits, so large sizes cannot wrap round to a false match.
        page->texture = Texture_CreateFromPixels(raw ? img.width : 0, raw ? img.height : 0, img.bytes, img.size);
        return;
    }
    // Page files are read only for assets made by LoadFiles; an asset from a block with no images
    // leaves its pages as they are.
    if (!asset->pageFiles_) return;
    int32_t size = 0;
    char* block = nullptr;
    // The save area is tried first, so a file there takes the place of the bundled one with the
    // same path.
    if (File_ExistsInSaveArea(path.c_str())) block = File_ReadAllFromSaveArea(path.c_str(), &size);
    else if (File_ExistsInBundle(path.c_str())) block = File_ReadAllFromBundle(path.c_str(), &size);
    if (block == nullptr) return;
    int32_t w = 0, h = 0;
    uint8_t* rgba = PNG_DecodeToRGBA(block, size_t(size), &w, &h, false);
    if (rgba != nullptr && w > 0 && h > 0) {
        page->width = w;
        page->height = h;
        page->texture = Texture_CreateFromPixels(w, h, rgba, uint32_t(w) * uint32_t(h) * 4u);
    }
    // The decoded pixels are given back only after the texture has been made from them, and also
    // when decoding failed.
    PNG_FreeDecoded();
    QX_FREE(block);
}

namespace {

void dispose_page(skeleton::AtlasPage* page, void*)
{
    if (g_disposing_asset && page->texture >= 0) Texture_Free(page->texture);
    page->texture = -1;
}

}  // namespace

// ---- SkeletonAsset ----
SkeletonAsset::SkeletonAsset(const std::string& json, const std::string& atlas, std::vector<SkeletonPageImage> pages,
                             const std::string& dir, bool pageFiles)
    : pageImages_(std::move(pages)), dir_(dir), pageFiles_(pageFiles)
{
    // The atlas is built before the JSON is read, because the reader resolves attachments against
    // it. If both fail, the atlas error is the one kept. The object exists even after an error, so
    // the other methods test atlas_ and data_ before using them.
    skeleton::AtlasTextureLoader loader;
    loader.create = SkeletonAsset_CreatePageTexture;
    loader.dispose = dispose_page;
    loader.user = this;
    atlas_ = std::make_unique<skeleton::Atlas>(atlas.data(), atlas.size(), dir, loader);
    std::string jsonError;
    data_ = skeleton::ReadSkeletonJson(json.data(), json.size(), atlas_.get(), &jsonError);
    error_ = !atlas_->error.empty() ? atlas_->error : jsonError;
    if (!error_.empty()) DebugConsole_Printf("Error: %s\n", error_.c_str());
}

// The order matters: animators let go of the data, then the data goes, and the atlas goes last
// because attachments point at its regions. The flag is raised just around the atlas reset so that
// the page textures are freed with it.
SkeletonAsset::~SkeletonAsset()
{
    // Animators still alive (instances of a deleted or replaced sprite) let go of the data first.
    for (SkeletonAnimator* animator : std::vector<SkeletonAnimator*>(animators_)) animator->Detach();
    animators_.clear();
    data_.reset();
    clipper_.reset();
    g_disposing_asset = true;
    atlas_.reset();
    g_disposing_asset = false;
}

// The header holds the version at 0, the JSON length at 8 and the atlas length at 12. From version
// 2 on, the page count is at 16 and the texts start at 20: with 100 and 50 bytes of text, the
// atlas starts at 120 and the page records at 170. Versions up to 1 hold a single image, with its
// size, width and height at 16, 20 and 24 and the texts from 28. Returns null when the header or
// texts do not fit.
SkeletonAsset* SkeletonAsset::FromBlock(const uint8_t* block, uint64_t size)
{
    auto u32 = [&](uint64_t at) {
        uint32_t v = 0;
        // Copied byte by byte because page records follow texts of any length and may lie at
        // unaligned offsets.
        std::memcpy(&v, block + at, 4);
        return v;
    };
    // 20 bytes cover every header field read before the version decides where the texts start.
    if (block == nullptr || size < 20) {
        DebugConsole_Printf("Error: %s\n", "Skeleton block cut short");
        return nullptr;
    }
    const uint32_t version = u32(0);
    const uint64_t jsonLength = u32(8), atlasLength = u32(12);
    uint64_t at = version <= 1 ? 28 : 20;
    uint32_t pageCount = version <= 1 ? 1 : u32(16);
    // Lengths and counts are checked against the bytes left before anything is read.
    if (at > size || jsonLength > size - at || atlasLength > size - at - jsonLength) {
        DebugConsole_Printf("Error: %s\n", "Skeleton block cut short");
        return nullptr;
    }
    std::string json(reinterpret_cast<const char*>(block + at), size_t(jsonLength));
    at += jsonLength;
    std::string atlas(reinterpret_cast<const char*>(block + at), size_t(atlasLength));
    at += atlasLength;
    // The texts are restored in the string copies, before the constructor parses them; the
    // caller's block stays unchanged.
    SkeletonText_Restore(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonText_Restore(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    std::vector<SkeletonPageImage> pages;
    if (version <= 1) {
        const uint32_t bytes = u32(16);
        // A version 1 image that overruns the block counts as no image at all. Setting the count
        // to 0 also keeps the message below quiet.
        if (bytes > size - at) pageCount = 0;
        else pages.push_back({block + at, bytes, int32_t(u32(20)), int32_t(u32(24))});
    } else {
        // Each record is 12 bytes of width, height and size, followed by the image. The loop ends
        // at the first record that does not fit, so a huge count costs nothing, and the pages read
        // so far are kept.
        for (uint32_t i = 0; i < pageCount; ++i) {
            if (size - at < 12) break;
            const uint32_t w = u32(at), h = u32(at + 4), bytes = u32(at + 8);
            at += 12;
            if (bytes > size - at) break;
            // Only a pointer into the block is kept, so the block has to stay alive until the page
            // textures have been created from it.
            pages.push_back({block + at, bytes, int32_t(w), int32_t(h)});
            at += bytes;
        }
    }
    if (pages.size() != pageCount) DebugConsole_Printf("Error: %s\n", "Skeleton page images cut short");
    // Missing page images do not stop the load. The caller owns the returned asset.
    return new SkeletonAsset(json, atlas, std::move(pages));
}

// Both the atlas and the JSON must be found, or the result is null. Contents that fail to parse
// still give an asset, with the reason in error_.
SkeletonAsset* SkeletonAsset::LoadFiles(const std::string& dir, const std::string& base)
{
    auto read = [](const std::string& name, std::string* out) {
        int32_t size = 0;
        char* block = nullptr;
        if (File_ExistsInSaveArea(name.c_str())) block = File_ReadAllFromSaveArea(name.c_str(), &size);
        else if (File_ExistsInBundle(name.c_str())) block = File_ReadAllFromBundle(name.c_str(), &size);
        if (block == nullptr) return false;
        out->assign(block, size_t(size));
        QX_FREE(block);
        return true;
    };
    std::string atlas, json;
    const bool haveAtlas = read(dir + base + ".atlas", &atlas);
    const bool haveJson = read(dir + base + ".json", &json);
    if (!haveAtlas || !haveJson) return nullptr;
    // No images are passed, and the last argument makes SkeletonAsset_CreatePageTexture read each
    // page from its own file instead.
    auto* asset = new SkeletonAsset(json, atlas, {}, dir, true);
    if (asset->atlas_ != nullptr && !asset->atlas_->regions.empty()) {
        const skeleton::AtlasRegion& r = *asset->atlas_->regions.front();
        DebugConsole_Printf("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
        DebugConsole_Printf("First page name: %s, size: %d, %d\n", r.page->name.c_str(), r.page->width,
                            r.page->height);
    }
    if (asset->data_ != nullptr && asset->data_->defaultSkin != nullptr)
        DebugConsole_Printf("Default skin name: %s\n", asset->data_->defaultSkin->name.c_str());
    return asset;
}

int32_t SkeletonAsset::GetAtlasPageCount() const { return atlas_ != nullptr ? int32_t(atlas_->pages.size()) : 0; }

// A page number out of range means the first page: with three pages, 5 and -1 both give page 0.
// Only an atlas without pages gives -1 by itself.
int32_t SkeletonAsset::GetAtlasPageTexture(int32_t n) const
{
    if (atlas_ == nullptr || atlas_->pages.empty()) return -1;
    if (n <= 0 || size_t(n) >= atlas_->pages.size()) n = 0;
    return atlas_->pages[size_t(n)]->texture;
}

void SkeletonAsset::ListAnimations(int32_t list) const
{
    if (data_ == nullptr) return;
    for (const auto& a : data_->animations) Skeleton_ListAddText(list, a->name.c_str());
}

void SkeletonAsset::ListBones(int32_t list) const
{
    if (data_ == nullptr) return;
    for (const auto& b : data_->bones) Skeleton_ListAddText(list, b.name.c_str());
}

void SkeletonAsset::ListSkins(int32_t list) const
{
    if (data_ == nullptr) return;
    for (const auto& s : data_->skins) Skeleton_ListAddText(list, s->name.c_str());
}

void SkeletonAsset::ListSlots(int32_t list) const
{
    if (data_ == nullptr) return;
    for (const auto& s : data_->slots) Skeleton_ListAddText(list, s.name.c_str());
}

// Lists the setup attachments from the shared data; ListSlotStates gives the ones an animator
// shows now.
void SkeletonAsset::ListSlotData(int32_t list) const
{
    if (data_ == nullptr) return;
    for (const auto& s : data_->slots) {
        const int32_t map = slot_map(s.name.c_str(), data_->bones[size_t(s.bone)].name.c_str(),
                                     s.attachment.empty() ? "(none)" : s.attachment.c_str());
        DsList_AddMapMarked(list, map);
    }
}

// ---- SkeletonAnimator ----
SkeletonAnimator::SkeletonAnimator(SkeletonAsset* asset, int32_t sprite) : sprite_(sprite)
{
    // An asset whose data did not load is still bound, but Init is skipped. The animator then has
    // no skeleton, a state the other methods test for.
    BindTo(asset);
    if (asset != nullptr && asset->Data() != nullptr) Init(asset->Data());
}

// Unbinding comes first so that the asset no longer lists this animator. The state goes before the
// mix data it was built on, and the created attachments go after the skeleton whose slots may
// point at them.
SkeletonAnimator::~SkeletonAnimator()
{
    BindTo(nullptr);
    state_.reset();
    stateData_.reset();
    skeleton_.reset();
    created_.clear();
}

// Keeps the asset's list exact: the animator leaves the old list and joins the new one.
// ~SkeletonAsset reaches only the animators in that list, so asset_ must not be changed anywhere
// else except in Detach.
void SkeletonAnimator::BindTo(SkeletonAsset* asset)
{
    if (asset == asset_) return;
    if (asset_ != nullptr) {
        std::vector<SkeletonAnimator*>& list = asset_->animators_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    asset_ = asset;
    if (asset_ != nullptr) asset_->animators_.push_back(this);
}

// Called from ~SkeletonAsset. It leaves the asset's list alone, since that is cleared right
// afterwards, and nulls asset_ so that a later destructor or BindTo does not touch the deleted
// asset. Created attachments are kept.
void SkeletonAnimator::Detach()
{
    asset_ = nullptr;
    state_.reset();
    stateData_.reset();
    skeleton_.reset();
    bounds_ = skeleton::SkeletonBounds{};
    current_ = nullptr;
    data_ = nullptr;
}

// Needs at least one bone. The root's setup scale is stored here because UpdatePose overwrites the
// root's scale with the instance's scale multiplied by it.
void SkeletonAnimator::Init(const skeleton::SkeletonData* data)
{
    data_ = data;
    skeleton_ = std::make_unique<skeleton::Skeleton>(data);
    baseScaleX_ = data->bones.front().scaleX;
    baseScaleY_ = data->bones.front().scaleY;
    stateData_ = std::make_unique<skeleton::AnimationStateData>(data);
    state_ = std::make_unique<skeleton::AnimationState>(stateData_.get());
    state_->owner = this;
    state_->listener = on_event;
    // A null name picks the first animation here and the default skin below.
    if (!data->animations.empty()) SetAnimation(nullptr);
    SetSkin(nullptr);
    // World transforms come before the bounds, which are taken from the posed skeleton.
    skeleton_->UpdateWorldTransform();
    bounds_.Update(*skeleton_);
}

// Without a sprite from the caller, the animator looks up its own by index; if that fails too, the
// general rate applies.
float SkeletonAnimator::Fps(const CSprite* sprite) const
{
    if (sprite == nullptr && sprite_ >= 0) sprite = Sprite_Get(sprite_);
    return float(SkeletonFps(sprite));
}

bool SkeletonAnimator::SetAnimation(const char* name)
{
    if (data_ == nullptr) return false;
    const skeleton::Animation* a = nullptr;
    if (name == nullptr) a = data_->animations.empty() ? nullptr : data_->animations.front().get();
    else a = data_->FindAnimation(name);
    if (a == nullptr) return false;
    TrackEntry* e = state_->SetAnimation(0, a, true);
    current_ = a;
    // True is returned only when a mix from the old animation is running, and lastFrame then stays
    // so that the next UpdatePose steps on from it. Without a mix, counting restarts at 0. False
    // therefore covers both a plain start and an unknown name.
    if (e->mixDuration == 0) {
        lastFrame = 0;
        return false;
    }
    return true;
}

// Only track 0 changes current_ and can return true. On other tracks the result is always false,
// even when the animation was started, and a null name does nothing instead of picking the first
// animation.
bool SkeletonAnimator::SetAnimationOnTrack(const char* name, int32_t track)
{
    if (track == 0) return SetAnimation(name);
    if (data_ == nullptr || name == nullptr) return false;
    if (const skeleton::Animation* a = data_->FindAnimation(name)) state_->SetAnimation(track, a, true);
    return false;
}

void SkeletonAnimator::ClearTrack(int32_t track)
{
    if (state_ != nullptr && track >= 0 && size_t(track) < state_->tracks.size()) state_->ClearTrack(track);
}

void SkeletonAnimator::SetMix(const char* from, const char* to, float duration)
{
    // stateData_ needs no test of its own, because Init and Detach make and clear it together with
    // data_.
    if (data_ == nullptr || from == nullptr || to == nullptr) return;
    stateData_->SetMix(data_->FindAnimation(from), data_->FindAnimation(to), duration);
}

void SkeletonAnimator::SetSkin(const char* name)
{
    if (skeleton_ == nullptr) return;
    skeleton::Skin* s = name == nullptr ? data_->defaultSkin : data_->FindSkin(name);
    // An unknown name, or the skin already worn, leaves the skeleton as it is.
    if (s == nullptr || s == skeleton_->skin) return;
    skeleton_->SetSkin(s);
}

std::string SkeletonAnimator::GetSkinName() const
{
    return skeleton_ != nullptr && skeleton_->skin != nullptr ? skeleton_->skin->name : std::string();
}

std::string SkeletonAnimator::GetTrackAnimationName(int32_t track) const
{
    const TrackEntry* e = state_ != nullptr ? state_->GetCurrent(track) : nullptr;
    return e != nullptr ? e->animation->name : std::string();
}

// The count is not rounded: 1.25 seconds at 30 frames per second give 37.5.
float SkeletonAnimator::GetTrackFrameCount(const CSprite* sprite, int32_t track) const
{
    const TrackEntry* e = state_ != nullptr ? state_->GetCurrent(track) : nullptr;
    return e != nullptr ? Fps(sprite) * e->animation->duration : 0.0f;
}

float SkeletonAnimator::GetTrackFrame(int32_t track) const
{
    const TrackEntry* e = state_ != nullptr ? state_->GetCurrent(track) : nullptr;
    const float fps = std::trunc(Fps(nullptr));
    // A rate below 1 truncates to 0 and would make the modulus below zero. At 30 frames per
    // second, a track time of 2.5 in a 2 second animation gives 75 mod 60, so frame 15.
    if (e == nullptr || fps < 1) return 0;
    return Math_PositiveFMod(fps * e->trackTime, fps * e->animation->duration);
}

void SkeletonAnimator::SetTrackFrame(int32_t track, float frame)
{
    TrackEntry* e = state_ != nullptr ? state_->GetCurrent(track) : nullptr;
    const float fps = std::trunc(Fps(nullptr));
    if (e == nullptr || fps < 1) return;
    // The reverse of GetTrackFrame: frame 75 of a 60 frame animation wraps to 15 and becomes 0.5
    // seconds at rate 30. dirty makes the next UpdatePose apply it even when frame and placement
    // are unchanged.
    e->trackTime = Math_PositiveFMod(frame, fps * e->animation->duration) / fps;
    dirty = true;
}

float SkeletonAnimator::GetAnimationDuration(const char* name) const
{
    const skeleton::Animation* a = data_ != nullptr && name != nullptr ? data_->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        DebugConsole_Printf("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return a->duration;
}

int32_t SkeletonAnimator::GetAnimationFrames(const char* name) const
{
    const skeleton::Animation* a = data_ != nullptr && name != nullptr ? data_->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        DebugConsole_Printf("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    // Uses the general rate, not that of the animator's sprite. Adding 0.5 before truncating
    // rounds to the nearest frame: 1.49 seconds at 30 give 44.7, which becomes 45.
    const float fps = std::trunc(float(SkeletonFps(nullptr)));
    return int32_t(std::trunc(fps * a->duration + 0.5f));
}

// Each way of finding nothing prints its own warning and returns an empty vector. The frames are
// not rounded, so an event at 0.25 seconds is frame 7.5 at rate 30, and a repeated event appears
// once per key.
std::vector<float> SkeletonAnimator::GetEventFrames(const char* animation, const char* event) const
{
    std::vector<float> frames;
    const skeleton::Animation* a = data_ != nullptr ? data_->FindAnimation(animation) : nullptr;
    if (a == nullptr) {
        DebugConsole_Printf("WARNING: Could not find animation \"%s\"\n", animation);
        return frames;
    }
    if (!a->HasTimelines()) {
        DebugConsole_Printf("WARNING: Animation \"%s\" has no timelines\n", animation);
        return frames;
    }
    if (!a->hasEventTimeline) {
        DebugConsole_Printf("WARNING: Could not find any events in animation \"%s\"\n", animation);
        return frames;
    }
    const float fps = float(SkeletonFps(nullptr));
    for (const Event& e : a->events)
        if (e.data->name == event) frames.push_back(fps * e.time);
    if (frames.empty())
        DebugConsole_Printf("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", event, animation);
    return frames;
}

// Wraps one sprite frame as an attachment that SetAttachment can find by name. Nothing is shown
// until a slot is given it, and if a name is created twice, lookups find the earlier one.
bool SkeletonAnimator::CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float xo, float yo, float xs,
                                        float ys, float angle, uint32_t colour, float alpha)
{
    if (sprite == nullptr || !sprite->has_entries || sprite->frame_count < 1) {
        DebugConsole_Printf("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                            sprite != nullptr && sprite->name != nullptr ? sprite->name : "");
        return false;
    }
    TexturePageEntry* p = sprite->GetFrameEntry(sprite->WrapFrame(frame));
    const TextureEntry* t = p != nullptr ? Texture_GetEntry(p->texture_id) : nullptr;
    if (p == nullptr || t == nullptr) {
        DebugConsole_Printf("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                            sprite->name != nullptr ? sprite->name : "");
        return false;
    }
    // Cropping only draws a warning; the attachment is still made from the entry's width and
    // height.
    if (p->width != p->crop_width || p->height != p->crop_height)
        DebugConsole_Printf("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                            sprite->name != nullptr ? sprite->name : "");
    Created c;
    // The holder is a one-region atlas over the sprite's own texture page. Texel positions become
    // texture coordinates by the texel size: x 64 at 1/256 per texel gives 0.25.
    c.holder = skeleton::Atlas::Single(name, p->texture_id, t->width, t->height, p->width, p->height,
                                       p->x * t->texel_width, p->y * t->texel_height,
                                       (p->x + p->width) * t->texel_width, (p->y + p->height) * t->texel_height);
    c.attachment = std::make_unique<skeleton::Attachment>();
    skeleton::Attachment& a = *c.attachment;
    a.name = name;
    a.path = name;
    // A bare pointer into the holder, so Created keeps the two together and the holder must live
    // as long as the attachment.
    a.region = c.holder->regions.front().get();
    // The trim is taken off the offset: xo 10 with trim_x 4 gives 6.
    a.x = xo - p->trim_x;
    a.y = yo - p->trim_y;
    a.scaleX = xs;
    a.scaleY = ys;
    a.rotation = angle;
    a.width = p->width;
    a.height = p->height;
    // Red is in the low byte, so 0x0000FF is pure red. Alpha comes from its own argument and the
    // colour's top byte is ignored.
    a.colour = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                float((colour >> 16) & 0xFF) / 255.0f, alpha};
    // These two work from the region, placement and size, so they come after those fields are
    // filled in.
    a.UpdateRegionUVs();
    a.UpdateOffset();
    // The attachment sits on the heap, so slots can keep pointers to it while created_ grows and
    // moves its elements.
    created_.push_back(std::move(c));
    return true;
}

// Returns the caller's own name pointer as the sign of success, so it is valid only as long as
// that argument. Created attachments belong to no slot and are found even if the slot is unknown.
const char* SkeletonAnimator::FindAttachmentName(const char* slot, const char* name) const
{
    if (data_ == nullptr || slot == nullptr || name == nullptr) return nullptr;
    const int32_t s = data_->FindSlot(slot);
    if (s >= 0)
        for (const auto& skin : data_->skins)
            if (skin->Get(s, name) != nullptr) return name;
    for (const Created& c : created_)
        if (c.attachment->name == name) return name;
    return nullptr;
}

// Looks in the current skin, then in the other skins, then among the created attachments, and the
// first match wins. A null name empties the slot, while a name found nowhere leaves it unchanged.
// A skin must be set even when createdOnly skips the skins.
void SkeletonAnimator::SetAttachment(const char* slot, const char* name, bool createdOnly)
{
    if (skeleton_ == nullptr) {
        DebugConsole_Printf("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                            name != nullptr ? name : "", slot != nullptr ? slot : "");
        return;
    }
    if (skeleton_->skin == nullptr) {
        DebugConsole_Printf("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                            name != nullptr ? name : "", slot != nullptr ? slot : "");
        return;
    }
    skeleton::Slot* s = slot != nullptr ? skeleton_->FindSlot(slot) : nullptr;
    if (s == nullptr) return;
    if (name == nullptr) {
        s->attachment = nullptr;
        return;
    }
    if (!createdOnly) {
        if (skeleton::Attachment* a = skeleton_->skin->Get(s->data->index, name)) {
            s->attachment = a;
            return;
        }
        for (const auto& skin : data_->skins) {
            if (skin.get() == skeleton_->skin) continue;
            if (skeleton::Attachment* a = skin->Get(s->data->index, name)) {
                s->attachment = a;
                return;
            }
        }
    }
    for (Created& c : created_) {
        if (c.attachment->name == name) {
            s->attachment = c.attachment.get();
            return;
        }
    }
}

std::string SkeletonAnimator::GetSlotAttachment(const char* slot) const
{
    const skeleton::Slot* s = skeleton_ != nullptr && slot != nullptr ? skeleton_->FindSlot(slot) : nullptr;
    return s != nullptr && s->attachment != nullptr ? s->attachment->name : std::string();
}

int32_t SkeletonAnimator::GetSlotColour(const char* slot) const
{
    const skeleton::Slot* s = skeleton_ != nullptr && slot != nullptr ? skeleton_->FindSlot(slot) : nullptr;
    if (s == nullptr) return -1;
    // Clamping keeps a channel above 1 from spilling into the next byte. Red 1, green 0.5 and blue
    // 0 pack to 0xFF007FFF, with the top byte always full whatever the slot's alpha is.
    auto channel = [](float v) { return uint32_t(std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return int32_t(0xFF000000u + channel(s->colour.b) * 65536u + channel(s->colour.g) * 256u + channel(s->colour.r));
}

// Takes red from the low byte, as GetSlotColour packs it. The top byte is ignored and alpha is
// left to SetSlotAlpha.
void SkeletonAnimator::SetSlotColour(const char* slot, uint32_t colour)
{
    skeleton::Slot* s = skeleton_ != nullptr && slot != nullptr ? skeleton_->FindSlot(slot) : nullptr;
    if (s == nullptr) return;
    s->colour.r = float(colour & 0xFF) / 255.0f;
    s->colour.g = float((colour >> 8) & 0xFF) / 255.0f;
    s->colour.b = float((colour >> 16) & 0xFF) / 255.0f;
}

float SkeletonAnimator::GetSlotAlpha(const char* slot) const
{
    const skeleton::Slot* s = skeleton_ != nullptr && slot != nullptr ? skeleton_->FindSlot(slot) : nullptr;
    // An unknown slot or a detached animator reads as fully opaque.
    return s != nullptr ? s->colour.a : 1.0f;
}

void SkeletonAnimator::SetSlotAlpha(const char* slot, float alpha)
{
    skeleton::Slot* s = skeleton_ != nullptr && slot != nullptr ? skeleton_->FindSlot(slot) : nullptr;
    if (s != nullptr) s->colour.a = alpha;
}

void SkeletonAnimator::ListSlotStates(int32_t list) const
{
    if (skeleton_ == nullptr) return;
    for (const skeleton::Slot& s : skeleton_->slots) {
        const int32_t map = slot_map(s.data->name.c_str(), data_->bones[size_t(s.data->bone)].name.c_str(),
                                     s.attachment != nullptr ? s.attachment->name.c_str() : "(none)");
        DsList_AddMapMarked(list, map);
    }
}

namespace {

// Reads a real key of a map (false when absent).
bool map_real(DsMap* map, const char* key, float* out)
{
    const RValue* v = map->FindValue(key);
    // The caller's value stays as it was when the key is absent, which is what lets SetBoneData
    // and SetBoneState change only the keys present in the map.
    if (v == nullptr) return false;
    *out = float(RValue_ToReal(v));
    return true;
}

}  // namespace

bool SkeletonAnimator::GetBoneData(const char* bone, int32_t mapId) const
{
    const int32_t b = data_ != nullptr && bone != nullptr ? data_->FindBone(bone) : -1;
    DsMap* map = DsMap_FromIndex(mapId);
    if (b < 0 || map == nullptr) return false;
    const skeleton::BoneData& d = data_->bones[size_t(b)];
    // Old contents go only once both the bone and the map are known to exist, so a failed call
    // leaves the map as it was.
    DS_ClearMapNested(map);
    DsLock guard;
    map->AddNumberOrString("length", d.length, nullptr);
    map->AddNumberOrString("x", d.x, nullptr);
    map->AddNumberOrString("y", d.y, nullptr);
    map->AddNumberOrString("angle", d.rotation, nullptr);
    map->AddNumberOrString("xscale", d.scaleX, nullptr);
    map->AddNumberOrString("yscale", d.scaleY, nullptr);
    // A root bone gets an empty parent here, while GetBoneState leaves the key out.
    map->AddNumberOrString("parent", 0, d.parent >= 0 ? data_->bones[size_t(d.parent)].name.c_str() : "");
    return true;
}

bool SkeletonAnimator::SetBoneData(const char* bone, int32_t mapId)
{
    const int32_t b = data_ != nullptr && bone != nullptr ? data_->FindBone(bone) : -1;
    DsMap* map = DsMap_FromIndex(mapId);
    if (b < 0 || map == nullptr) return false;
    // The setup values are shared by every animator of the asset, as the data is.
    auto& d = const_cast<skeleton::BoneData&>(data_->bones[size_t(b)]);
    DsLock guard;
    map_real(map, "length", &d.length);
    map_real(map, "x", &d.x);
    map_real(map, "y", &d.y);
    map_real(map, "angle", &d.rotation);
    // Writing the root's scale does not reach baseScaleX_ and baseScaleY_ of animators already set
    // up, since Init took copies; they keep multiplying by the old values.
    map_real(map, "xscale", &d.scaleX);
    map_real(map, "yscale", &d.scaleY);
    return true;
}

bool SkeletonAnimator::GetBoneState(const char* bone, int32_t mapId) const
{
    // The cast only gets at the non-const FindBone; the bone is read and not changed.
    const skeleton::Bone* b = skeleton_ != nullptr && bone != nullptr
                                  ? const_cast<skeleton::Skeleton&>(*skeleton_).FindBone(bone)
                                  : nullptr;
    DsMap* map = DsMap_FromIndex(mapId);
    if (b == nullptr || map == nullptr) return false;
    DS_ClearMapNested(map);
    DsLock guard;
    map->AddNumberOrString("x", b->x, nullptr);
    map->AddNumberOrString("y", b->y, nullptr);
    map->AddNumberOrString("angle", b->rotation, nullptr);
    map->AddNumberOrString("xscale", b->scaleX, nullptr);
    map->AddNumberOrString("yscale", b->scaleY, nullptr);
    map->AddNumberOrString("worldX", b->worldX, nullptr);
    map->AddNumberOrString("worldY", b->worldY, nullptr);
    map->AddNumberOrString("worldAngleX", b->WorldRotationX(), nullptr);
    map->AddNumberOrString("worldAngleY", b->WorldRotationY(), nullptr);
    map->AddNumberOrString("worldScaleX", b->WorldScaleX(), nullptr);
    map->AddNumberOrString("worldScaleY", b->WorldScaleY(), nullptr);
    map->AddNumberOrString("appliedAngle", b->rotation, nullptr);
    if (b->parent >= 0)
        map->AddNumberOrString("parent", 0, skeleton_->bones[size_t(b->parent)].data->name.c_str());
    return true;
}

// Writes local values only. World values follow at the next UpdateWorldTransform; UpdatePose runs
// that after the animation_update hook, so a bone changed in the hook shows in the same pose.
bool SkeletonAnimator::SetBoneState(const char* bone, int32_t mapId)
{
    skeleton::Bone* b = skeleton_ != nullptr && bone != nullptr ? skeleton_->FindBone(bone) : nullptr;
    DsMap* map = DsMap_FromIndex(mapId);
    if (b == nullptr || map == nullptr) return false;
    DsLock guard;
    map_real(map, "angle", &b->rotation);
    map_real(map, "xscale", &b->scaleX);
    map_real(map, "yscale", &b->scaleY);
    float wx = b->worldX, wy = b->worldY;
    map_real(map, "worldX", &wx);
    map_real(map, "worldY", &wy);
    // The world position counts only if it was moved by more than 0.01 on either axis, and then it
    // overrides x and y. This lets a map filled by GetBoneState be edited in x and y and written
    // back, although it still holds the old world position.
    if (std::fabs(wx - b->worldX) <= 0.01f && std::fabs(wy - b->worldY) <= 0.01f) {
        map_real(map, "x", &b->x);
        map_real(map, "y", &b->y);
    } else {
        skeleton_->WorldToLocal(*b, wx, wy, &b->x, &b->y);
    }
    return true;
}

// Brings the pose to the given frame and placement. Time comes from the difference between this
// frame and the last one, so the caller's frame number drives the animation. Calls that change
// nothing are cut short, unless an instance is given.
void SkeletonAnimator::UpdatePose(float frame, float x, float y, float xs, float ys, float angle, CInstance* instance,
                                  const CSprite* sprite)
{
    if (skeleton_ == nullptr) return;
    // The sign goes to the skeleton and the size to the root bone: xs -2 with a base scale of 0.5
    // gives a skeleton scaleX of -1 and a root scaleX of 1.
    float sx = xs * baseScaleX_, sy = ys * baseScaleY_;
    const float fx = sx < 0 ? -1.0f : 1.0f, fy = sy < 0 ? -1.0f : 1.0f;
    sx = std::fabs(sx), sy = std::fabs(sy);
    skeleton::Bone& root = skeleton_->bones.front();
    const bool unchanged = !dirty && frame == lastFrame && x == skeleton_->x && y == skeleton_->y &&
                           sx == root.scaleX && sy == root.scaleY && fx == skeleton_->scaleX &&
                           fy == skeleton_->scaleY && angle == root.rotation;
    if (!unchanged) {
        if (sprite == nullptr && sprite_ >= 0) sprite = Sprite_Get(sprite_);
        if (const TrackEntry* e = state_->GetCurrent(0)) {
            const float frames = Fps(sprite) * e->animation->duration;
            // Skips the step when the animation has no length or the rate is not positive, as the
            // modulus and division below need a positive count.
            if (frames > 0) {
                float b = Math_PositiveFMod(frame, frames), c = Math_PositiveFMod(lastFrame, frames);
                if (dirty || b != c) {
                    // The direction is taken before the wrap corrections. A jump of half the loop
                    // or more counts as direction 0, so a wrap does not pass for a step backwards.
                    const int32_t d = std::fabs(b - c) < frames / 2 ? (b > c ? 1 : b < c ? -1 : 0) : 0;
                    // Going forward, a smaller frame means the loop wrapped: in 30 frames, from 29
                    // to 1, b becomes 31 and the step is +2 instead of -28. The next line does the
                    // same for backward play, where 1 to 29 becomes -2.
                    if (lastStep > 0 && b < c) b += frames;
                    if (lastStep < 0 && b > c) c += frames;
                    // Covers a wrap with no known direction: from 29 to 0 in 30 frames, b becomes
                    // 30 and the step is +1.
                    if (c - b >= frames - 1) b += frames;
                    const float duration = current_ != nullptr ? current_->duration : e->animation->duration;
                    // Turns frames into seconds: a step of 2 in 30 frames of a 1 second animation
                    // advances by about 0.067.
                    state_->Update((b - c) / frames * duration);
                    lastStep = d;
                }
            }
        }
        // The event code may have changed the state; apply what is there now.
        state_->Apply(skeleton_.get());
        lastFrame = frame;
        skeleton_->x = x;
        skeleton_->y = y;
        skeleton_->scaleX = fx;
        skeleton_->scaleY = fy;
        root.scaleX = sx;
        root.scaleY = sy;
        root.rotation = angle;
        dirty = false;
    } else if (instance == nullptr) {
        // With an instance the work goes on even for an unchanged placement, because the hook
        // below may move bones on each call.
        return;
    }
    // Runs before the world transforms so that bone changes made by the hook are included in them
    // and in the bounds.
    if (instance != nullptr && sprites::skeleton_services().animation_update != nullptr)
        sprites::skeleton_services().animation_update(instance);
    skeleton_->UpdateWorldTransform();
    bounds_.Update(*skeleton_);
}

void SkeletonAnimator::CopyFrom(const SkeletonAnimator& other)
{
    // A source without data leaves this animator untouched.
    if (other.data_ == nullptr) return;
    // Binding comes before Init so that this animator is on the asset's list, and gets detached
    // with it, as soon as it uses the data.
    BindTo(other.asset_);
    sprite_ = other.sprite_;
    Init(other.data_);
    for (size_t t = 0; t < other.state_->tracks.size(); ++t) {
        const TrackEntry* e = other.state_->tracks[t].get();
        if (e == nullptr) continue;
        // Track 0 goes through SetAnimation to keep current_ in step; the other tracks have no
        // such field and are started directly. The track time is then copied, since a new entry
        // does not know how far the source had played.
        if (t == 0) SetAnimation(e->animation->name.c_str());
        else state_->SetAnimation(int32_t(t), e->animation, true);
        if (TrackEntry* mine = state_->GetCurrent(int32_t(t))) mine->trackTime = e->trackTime;
    }
    skeleton::Skin* skin = other.skeleton_->skin != nullptr ? other.skeleton_->skin : data_->defaultSkin;
    if (skin != nullptr && skin != skeleton_->skin) skeleton_->SetSkin(skin);
    for (const Created& c : other.created_) {
        Created copy;
        const skeleton::AtlasRegion& r = *c.holder->regions.front();
        // The new holder refers to the same texture page with the same coordinates; no pixels are
        // copied.
        copy.holder = skeleton::Atlas::Single(r.name, r.page->texture, r.page->width, r.page->height, r.width,
                                              r.height, r.u, r.v, r.u2, r.v2);
        copy.attachment = std::make_unique<skeleton::Attachment>(*c.attachment);
        // The copied attachment still points at the source's region, so it is moved to the region
        // in its own holder. Otherwise it would dangle once the source is destroyed.
        copy.attachment->region = copy.holder->regions.front().get();
        created_.push_back(std::move(copy));
    }
    // Attachments are looked up by name on this side, so the slots then point at this animator's
    // own copies. The skin and the created attachments must already be in place, as SetAttachment
    // depends on both.
    for (size_t i = 0; i < other.skeleton_->slots.size(); ++i) {
        const skeleton::Slot& s = other.skeleton_->slots[i];
        // A slot the other emptied is emptied here too, so the copy shows what the other shows.
        SetAttachment(s.data->name.c_str(), s.attachment != nullptr ? s.attachment->name.c_str() : nullptr, false);
    }
    // The keys are animations of the data both animators share, so they stay valid here. Mixes
    // come after the tracks are started, so they do not affect those starts.
    for (const auto& [key, duration] : other.stateData_->Mixes()) stateData_->SetMix(key.first, key.second, duration);
    drawCollision = other.drawCollision;
    // Posed once where the other was, so that the animation time matches.
    state_->Apply(skeleton_.get());
    // Set after SetAnimation, which can reset it to 0; the next UpdatePose then measures its step
    // from the source's frame.
    lastFrame = other.lastFrame;
    skeleton_->x = other.skeleton_->x;
    skeleton_->y = other.skeleton_->y;
    skeleton_->scaleX = other.skeleton_->scaleX;
    skeleton_->scaleY = other.skeleton_->scaleY;
    skeleton_->bones.front().scaleX = other.skeleton_->bones.front().scaleX;
    skeleton_->bones.front().scaleY = other.skeleton_->bones.front().scaleY;
    skeleton_->bones.front().rotation = other.skeleton_->bones.front().rotation;
    skeleton_->UpdateWorldTransform();
    bounds_.Update(*skeleton_);
    // The direction of play starts as unknown, so a first wrap is judged by the
    // nearly-a-whole-loop test in UpdatePose. The pose has just been applied, so dirty is cleared.
    lastStep = 0;
    dirty = false;
}
