// The world of instance_fixture.h with a running room, an empty spatial index and fake mask
// sprites for the collision tests:
//   kBox32      32 x 32 box (0, 0, 31, 31), origin (0, 0), one frame
//   kBox33      33 x 33 box (0, 0, 32, 32), origin (0, 0), one frame
//   kRotated    32 x 32 rotated-rectangle mask, origin (16, 16), one frame
//   kPrecise    32 x 32 precise mask, two frames
//   kEmptyMask  a mask whose right edge lies left of its left edge (an empty mask)
// Pixel and skeleton tests are left out unless a test installs them. The world's reset empties
// the index and the queues and clears the services; the runtime's puts the options back.
#pragma once

#include <map>

#include "host/options.h"
#include "instance_fixture.h"
#include "world/collision.h"
#include "world/collision_pass.h"
#include "world/instance_tree.h"

namespace world_test {

constexpr int32_t kBox32 = 0;
constexpr int32_t kBox33 = 1;
constexpr int32_t kRotated = 2;
constexpr int32_t kPrecise = 3;
constexpr int32_t kEmptyMask = 4;

inline bool fake_mask_sprite(int32_t sprite, world::MaskSprite* out)
{
    static const std::map<int32_t, world::MaskSprite> sprites = {
        {kBox32, {0, 0, 31, 31, 0, 0, 1, false, 0, 0, false}},
        {kBox33, {0, 0, 32, 32, 0, 0, 1, false, 0, 0, false}},
        {kRotated, {0, 0, 31, 31, 16, 16, 1, false, world::kCollisionRotatedRect, 0, false}},
        {kPrecise, {0, 0, 31, 31, 0, 0, 2, true, world::kCollisionPrecise, 0, false}},
        {kEmptyMask, {31, 0, 0, 31, 0, 0, 1, false, 0, 0, false}},
    };
    const auto found = sprites.find(sprite);
    if (found == sprites.end()) return false;
    *out = found->second;
    return true;
}

class CollisionTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        world::collision_services().mask_sprite = fake_mask_sprite;
        start_room();
    }

    // An object with a sprite (solid or not); its events are added with add_event.
    ObjectDefinition* object(int32_t index, int32_t sprite, bool solid = false)
    {
        ObjectDefinition* o = make_object(index, ("o" + std::to_string(index)).c_str());
        o->sprite = sprite;
        o->flags = OBJECT_VISIBLE | (solid ? OBJECT_SOLID : 0);
        return o;
    }
    // A new instance in the running room's active list.
    CInstance* spawn(int32_t object, float x, float y)
    {
        CInstance* i = make_instance(object, nextId_++, x, y);
        active_.Append(i);
        return i;
    }
    // An instance with an explicit box (clean, so nothing recomputes it).
    CInstance* boxed(int32_t object, float left, float top, float right, float bottom)
    {
        CInstance* i = spawn(object, left, top);
        i->bbox_left = left;
        i->bbox_top = top;
        i->bbox_right = right;
        i->bbox_bottom = bottom;
        i->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
        return i;
    }

    int32_t nextId_ = 100001;
};

}  // namespace world_test
