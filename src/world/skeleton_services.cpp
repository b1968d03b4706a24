// The world's side of skeleton sprites: instance animators, boxes, collisions and events.
#include "world/skeleton_services.h"

#include "data/ds_map.h"
#include "render/texture_groups.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite.h"
#include "sprites/sprite_table.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/room.h"
#include "world/sequence_services.h"

namespace {

// Bridges instances and skeleton animators through function pointers, which
// install_skeleton_services puts into the service tables of the instance, collision and skeleton
// code. A collision test first poses the instance's animator at its present frame and transform,
// then asks the animator about that pose. The event and current-animator callbacks get no instance
// from their caller: they read SkeletonCurrentInstance, so that global must be set before the
// skeleton code runs them. An instance without an animator counts as no hit.
constexpr int32_t kOtherAnimationUpdate = 58;
constexpr int32_t kOtherSkeletonEvent = 59;

// Returns null for a missing sprite, a sprite of another kind or a skeleton sprite whose asset is
// absent, so a caller must test the result. The caller owns the animator and gives it back through
// free_animator.
SkeletonAnimator* create(int32_t sprite)
{
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr || s->kind != kSpriteSkeleton || s->skeleton == nullptr) return nullptr;
    return new SkeletonAnimator(s->skeleton, sprite);
}

// The new animator starts with a null asset and only the sprite index; the rest of its state comes
// from CopyFrom. The source must not be null.
SkeletonAnimator* copy(const SkeletonAnimator* source)
{
    auto* a = new SkeletonAnimator(nullptr, source->SpriteIndex());
    a->CopyFrom(*source);
    return a;
}

void free_animator(SkeletonAnimator* animator) { delete animator; }

// Counts the frames of track 0, looked up with the sprite index the animator itself holds, not
// with the instance's sprite_index.
int32_t frame_count(SkeletonAnimator* animator)
{
    return int32_t(animator->GetTrackFrameCount(Sprite_Get(animator->SpriteIndex()), 0));
}

// Rescales the stored frame in place: with a ratio of 0.5, a lastFrame of 20 becomes 10.
void scale_frame(SkeletonAnimator* animator, float ratio) { animator->lastFrame *= ratio; }

// Poses the instance's animator at its frame and transform (no Other 58).
SkeletonAnimator* posed(CInstance* i)
{
    SkeletonAnimator* a = i->GetSkeletonAnimation();
    if (a == nullptr) return nullptr;
    // The pose is rebuilt for each test, so an instance that has moved, turned or changed frame
    // since its last draw is still tested where it is now.
    a->UpdatePose(i->GetImageIndex(), i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle, nullptr, nullptr);
    return a;
}

// Writes the instance's box only on success. On false the four bbox fields keep their old values,
// so the caller must look at the result. The edges pass through integers and are therefore whole
// numbers.
bool bounds(CInstance* i)
{
    SkeletonAnimator* a = i->GetSkeletonAnimation();
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (a == nullptr || !a->GetBoundsRect(&l, &t, &r, &b, i->GetImageIndex(), i->x, i->y, i->image_xscale,
                                          i->image_yscale, i->image_angle, SkeletonCurrentInstance))
        return false;
    i->bbox_left = float(l);
    i->bbox_top = float(t);
    i->bbox_right = float(r);
    i->bbox_bottom = float(b);
    return true;
}

bool point(CInstance* i, float px, float py)
{
    SkeletonAnimator* a = posed(i);
    return a != nullptr && a->CollidePoint(px, py);
}

bool rectangle(CInstance* i, float x1, float y1, float x2, float y2)
{
    SkeletonAnimator* a = posed(i);
    return a != nullptr && a->CollideRectangle(x1, y1, x2, y2);
}

bool line(CInstance* i, float x1, float y1, float x2, float y2)
{
    SkeletonAnimator* a = posed(i);
    return a != nullptr && a->CollideLine(x1, y1, x2, y2);
}

bool ellipse(CInstance* i, float x1, float y1, float x2, float y2)
{
    SkeletonAnimator* a = posed(i);
    return a != nullptr && a->CollideEllipse(x1, y1, x2, y2);
}

// Only the skeleton side is posed here; the other shape arrives complete in `o`, with its box,
// frame and transform.
bool with_sprite(CInstance* i, const world::PreciseShape& o)
{
    SkeletonAnimator* a = posed(i);
    return a != nullptr && a->CollideSprite(Sprite_Get(o.sprite), o.left, o.top, o.right, o.bottom, o.frame, o.x, o.y,
                                            o.xscale, o.yscale, o.angle);
}

// Both animators are posed before the test, because it compares one pose with the other. It is
// false when either instance has no animator.
bool with_skeleton(CInstance* i, CInstance* other)
{
    SkeletonAnimator* a = posed(i);
    SkeletonAnimator* b = posed(other);
    return a != nullptr && b != nullptr && a->CollideSkeleton(*b);
}

// Returns false without making a map when no instance is current. True means that the event was
// performed, not that the game handled it.
bool skeleton_event(const char* name, int32_t track, int32_t integer, double real, const char* text)
{
    CInstance* instance = SkeletonCurrentInstance;
    if (instance == nullptr) return false;
    // Number pairs carry a null text and text pairs a zero number. A null name or text becomes an
    // empty string so that its pair keeps the text form.
    const DsMapPair pairs[5] = {{"name", 0, name != nullptr ? name : ""},
                                {"track", double(track), nullptr},
                                {"integer", double(integer), nullptr},
                                {"float", real, nullptr},
                                {"string", 0, text != nullptr ? text : ""}};
    const int32_t map = DsMap_CreateFromPairs(5, pairs);
    world::set_event_data(map);
    PerformEvent_Safe(instance, instance, EVENT_OTHER, kOtherSkeletonEvent);
    // The map exists only while the event runs, so game code must copy whatever it wants to keep.
    DsMap_DestroyByIndex(map);
    world::set_event_data(-1);
    return true;
}

void animation_update(CInstance* instance)
{
    PerformEvent_Safe(instance, instance, EVENT_OTHER, kOtherAnimationUpdate);
}

// Writes `*instance` in every case, null included, and returns null when there is no current
// instance or it has no animator.
SkeletonAnimator* current_animator(CInstance** instance)
{
    *instance = SkeletonCurrentInstance;
    return SkeletonCurrentInstance != nullptr ? SkeletonCurrentInstance->GetSkeletonAnimation() : nullptr;
}

// A sprite that is missing or has no skeleton asset reports 0 pages, so a loop over its pages does
// nothing.
int32_t atlas_page_count(int32_t sprite)
{
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->skeleton != nullptr ? s->skeleton->GetAtlasPageCount() : 0;
}

int32_t atlas_page_texture(int32_t sprite, int32_t page)
{
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->skeleton != nullptr ? s->skeleton->GetAtlasPageTexture(page) : -1;
}

// Without a current room the speed is taken as 30, so the caller gets a usable number before the
// first room exists.
double room_speed()
{
    Room* room = CurrentRoom;
    return room != nullptr ? double(room->speed) : 30.0;
}

}  // namespace

// The functions above are private to this file and can be reached only through these pointers, so
// this must run before the other modules need skeleton support.
void world::install_skeleton_services()
{
    InstanceServices& i = instance_services();
    i.skeleton_create = create;
    i.skeleton_copy = copy;
    i.skeleton_free = free_animator;
    i.skeleton_frame_count = frame_count;
    i.skeleton_scale_frame = scale_frame;
    CollisionServices& c = collision_services();
    c.skeleton_bounds = bounds;
    c.skeleton_point = point;
    c.skeleton_rectangle = rectangle;
    c.skeleton_line = line;
    c.skeleton_ellipse = ellipse;
    c.skeleton_sprite = with_sprite;
    c.skeleton_skeleton = with_skeleton;
    sprites::SkeletonServices& s = sprites::skeleton_services();
    s.skeleton_event = skeleton_event;
    s.animation_update = animation_update;
    s.current_animator = current_animator;
    s.room_speed = room_speed;
    // Texture groups list the atlas pages of skeleton sprites with their own textures.
    SkeletonAtlasSource atlas;
    atlas.page_count = atlas_page_count;
    atlas.page_texture = atlas_page_texture;
    TextureGroup_SetSkeletonSource(atlas);
}
