// CInstance setters, getters and the physics body.
//
// Setters never recompute the bounding box: they set flag 0x8 and mark the instance moved, and
// the next reader of the box recomputes it.
#include <cmath>
#include <vector>

#include "runtime/console.h"
#include "runtime/error.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/object_definition.h"

namespace {

// Changes an instance's transform, sprite, mask and alarms, answers frame and depth queries, and
// builds its physics body from the object's shape data. Sprite, skeleton and physics work goes
// through a table of optional function pointers, so calls are guarded by null checks and a missing
// entry gives a neutral result or skips the step. The setters for angle and scale also refresh the
// simple-draw flag. The skeleton animator is shared state: a sprite change replaces it, the frame
// queries read it, and it is created on demand when absent.
world::InstanceServices& services() { return world::instance_services(); }

bool sprite_exists(int32_t sprite) { return services().sprite_exists != nullptr && services().sprite_exists(sprite); }
int32_t sprite_frames(int32_t sprite)
{
    return services().sprite_frame_count != nullptr ? services().sprite_frame_count(sprite) : 0;
}
int32_t sprite_kind(int32_t sprite) { return services().sprite_kind != nullptr ? services().sprite_kind(sprite) : 0; }
constexpr int32_t kSkeletonSprite = 2;

}  // namespace

// The flag caches a test of five fields, so code that writes any of them directly must call this
// afterwards or the flag goes stale. The comparisons are exact: an angle of 360 does not count as
// 0.
void CInstance::UpdateSimpleDrawFlag()
{
    const bool simple = image_xscale == 1.0f && image_yscale == 1.0f && image_angle == 0.0f && image_blend == 0xFFFFFF &&
                        image_alpha == 1.0f;
    if (simple) instanceFlags |= INSTANCE_SIMPLE_DRAW;
    else instanceFlags &= ~INSTANCE_SIMPLE_DRAW;
}

void CInstance::SetPosition(float newX, float newY)
{
    // An instance with a skeleton goes on even when its position is unchanged, so the call still
    // marks its box for recomputing.
    if (skeleton == nullptr && newX == x && newY == y) return;
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    x = newX;
    y = newY;
    InstanceTree_MarkMoved(this);
}

void CInstance::SetImageAngle(float angle)
{
    if (angle == image_angle) return;
    image_angle = angle;
    UpdateSimpleDrawFlag();
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(this);
}

void CInstance::SetImageXscale(float scale)
{
    if (scale == image_xscale) return;
    image_xscale = scale;
    UpdateSimpleDrawFlag();
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(this);
}

void CInstance::SetImageYscale(float scale)
{
    if (scale == image_yscale) return;
    image_yscale = scale;
    UpdateSimpleDrawFlag();
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(this);
}

void CInstance::SetMaskIndex(int32_t mask)
{
    if (mask == mask_index) return;
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    mask_index = mask;
    InstanceTree_MarkMoved(this);
}

void CInstance::SetSpriteIndex(int32_t sprite)
{
    if (sprite == sprite_index) return;
    // A negative count means none is recorded yet, so the next GetImageIndex stores the new
    // sprite's count without rescaling the frame by the old one.
    skeletonFrameCount = -1.0f;
    sprite_index = sprite;
    int32_t frames = 0;
    const bool exists = sprite_exists(sprite);
    if (exists) {
        frames = sprite_frames(sprite);
        if (skeleton != nullptr && services().skeleton_free != nullptr) services().skeleton_free(skeleton);
        skeleton = nullptr;
        if (sprite_kind(sprite) == kSkeletonSprite && services().skeleton_create != nullptr)
            skeleton = services().skeleton_create(sprite);
    }
    // The fraction is dropped before comparing: with 4 frames, 3.9 is kept and 4.2 restarts at 0.
    // A sprite that does not exist has 0 frames, so any index from 0 up is reset.
    if (static_cast<int64_t>(image_index) >= frames) {
        float start = 0.0f;
        if (exists && services().sprite_sequence_start != nullptr && services().sprite_sequence_start(sprite, &start))
            sequenceHead = start;
        image_index = 0.0f;
    }
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    InstanceTree_MarkMoved(this);
}

void CInstance::SetAlarm(uint32_t index, int32_t value)
{
    // The index is unsigned, so a negative value converted by the caller becomes huge and is
    // ignored by this one test.
    if (index < uint32_t(INSTANCE_ALARM_COUNT)) alarm[index] = value;
}

int32_t CInstance::GetAlarm(uint32_t index) const
{
    // An index out of range reads as -1, which a caller cannot tell from a stored -1.
    return index < uint32_t(INSTANCE_ALARM_COUNT) ? alarm[index] : -1;
}

float CInstance::GetImageIndex()
{
    if (skeleton == nullptr || !sprite_exists(sprite_index)) return image_index;
    int32_t frames = 0;
    if (sprite_kind(sprite_index) == kSkeletonSprite && services().skeleton_frame_count != nullptr)
        frames = services().skeleton_frame_count(skeleton);
    else
        frames = sprite_frames(sprite_index);
    if (frames > 0) {
        // Keeps the same relative place in the animation when the frame count changes: going from
        // 20 frames to 40 gives a ratio of 2, so index 5 becomes 10. The skeleton is given the
        // same ratio. Recording the new count below stops the next call from scaling again.
        if (skeletonFrameCount > 0.0f && skeletonFrameCount != float(frames)) {
            const float ratio = float(frames) / skeletonFrameCount;
            image_index *= ratio;
            if (services().skeleton_scale_frame != nullptr) services().skeleton_scale_frame(skeleton, ratio);
        }
        skeletonFrameCount = float(frames);
    }
    return image_index;
}

float CInstance::GetImageNumber()
{
    if (!sprite_exists(sprite_index)) return 0.0f;
    if (sprite_kind(sprite_index) == kSkeletonSprite) {
        // This query may create the animator as a side effect, since the count comes from the
        // skeleton and not from the sprite.
        SkeletonAnimator* animator = GetSkeletonAnimation();
        if (animator != nullptr && services().skeleton_frame_count != nullptr)
            return float(services().skeleton_frame_count(animator));
        return 0.0f;
    }
    return float(sprite_frames(sprite_index));
}

SkeletonAnimator* CInstance::GetSkeletonAnimation()
{
    if (skeleton == nullptr && sprite_exists(sprite_index) && sprite_kind(sprite_index) == kSkeletonSprite &&
        services().skeleton_create != nullptr)
        skeleton = services().skeleton_create(sprite_index);
    return skeleton;
}

int32_t Instance_GetDrawDepth(QXObjectBase* self)
{
    if (Object_IsInstance(self)) return static_cast<int32_t>(static_cast<CInstance*>(self)->depth);
    // Anything that is not an instance takes the current draw depth, or 0 without that service.
    // Both paths truncate toward zero, so -0.5 gives 0.
    const float depth = world::instance_services().draw_depth != nullptr ? world::instance_services().draw_depth() : 0.0f;
    return static_cast<int32_t>(depth);
}

// ---- physics body ----

void CInstance::CreatePhysicsBody(Room* room)
{
    float scale = 0.0f;
    // The physics world lookup comes last because it also fills in scale, which every shape below
    // is multiplied by.
    if (object == nullptr || !object->usesPhysics || !sprite_exists(sprite_index) ||
        services().room_physics_world == nullptr || !services().room_physics_world(room, &scale))
        return;
    if (object->shapePointCount <= 0 || object->shapePoints == nullptr) {
        DebugConsole_Printf("Physics data with no vertices found, ignoring\n");
        return;
    }
    const ObjectShapePoint* p = object->shapePoints;
    world::PhysicsFixtureDef fixture;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Declared outside the switch because fixture.points points into it and must stay valid until
    // bind_fixture is called.
    std::vector<float> points;
    const char* name = object->name != nullptr ? object->name : "<undefined>";
    switch (object->shapeKind) {
    case 0:
        if (object->shapePointCount < 2) {
            VM_ThrowError("Corrupt shape data for %s\n", name);
            return;
        }
        // A circle has a single radius, so the axes must agree to within 0.0001; after this check
        // image_xscale stands for both.
        if (std::fabs(image_xscale - image_yscale) >= 1e-4f) {
            VM_ThrowError("Image scale for physics object using circle collision should not vary across axes: %s\n", name);
            return;
        }
        fixture.shape = 0;
        // Point 0 is the centre and point 1 holds the radius in x. With scale 0.1, radius 16 and
        // image_xscale 2 the result is 3.2. The offsets are not multiplied by scale: a centre x of
        // 8 gives -16.
        fixture.radius = scale * p[1].x * image_xscale;
        offsetX = -p[0].x * image_xscale;
        offsetY = -p[0].y * image_xscale;
        break;
    case 1:
    case 2: {
        fixture.shape = 1;
        const bool mirrored = image_xscale * image_yscale < 0.0f;  // a mirrored shape keeps its winding
        for (int32_t i = 0; i < object->shapePointCount; ++i) {
            // One negative scale reverses the vertex order, so four points are read as 3, 2, 1, 0
            // to undo the flip. Two negative scales amount to a rotation and keep the order.
            const ObjectShapePoint& q = p[mirrored ? object->shapePointCount - 1 - i : i];
            points.push_back(scale * q.x * image_xscale);
            points.push_back(scale * q.y * image_yscale);
        }
        fixture.points = points.data();
        fixture.pointCount = object->shapePointCount;
        break;
    }
    default:
        break;
    }
    fixture.linearDamping = object->linearDamping;
    fixture.angularDamping = object->angularDamping;
    fixture.sensor = object->sensor;
    fixture.collisionGroup = static_cast<int16_t>(object->collisionGroup);
    fixture.density = object->density;
    fixture.restitution = object->restitution;
    fixture.friction = object->friction;
    fixture.awake = object->awake;
    fixture.kinematic = object->kinematic;
    if (services().bind_fixture != nullptr) physicsBody = services().bind_fixture(room, fixture, this, offsetX, offsetY);
}

void CInstance::RecreatePhysicsBody(Room* room)
{
    if (physicsBody != nullptr) {
        if (services().destroy_body != nullptr) services().destroy_body(physicsBody);
        // Cleared before rebuilding because CreatePhysicsBody can return early, which would
        // otherwise leave a pointer to the destroyed body.
        physicsBody = nullptr;
    }
    if (object != nullptr && object->usesPhysics) CreatePhysicsBody(room);
}
