// What the instance collision tests read of other subsystems, and the geometry they share: the
// collision-compatibility switch with the box margin it selects, the mask sprite of an instance
// (box, origin, frames, precise and rotated-rectangle kinds, nine-slice scaling), the pixel and
// skeleton tests that only the sprite code can answer, and the quad routines of rotated masks.
//
// The tests themselves are methods of CInstance (world/instance.h, world/instance_collision.cpp):
// box tests come first, a rotated-rectangle mask is then tested as a quad, and the pixel or
// skeleton test runs last, only when a mask is precise and precision is asked for.
//
// Seam: every member of CollisionServices may stay null. Without `mask_sprite` no sprite exists
// for the collision tests, so every box is the instance's position and nothing collides; without a
// pixel test a precise mask is tested by its box (or quad); without skeleton members an instance
// with a skeleton animation is tested by its sprite like any other. The sprite and skeleton code
// install their members at start-up; tests install fakes.
//
// Thread: main thread only. Nothing here allocates or fails.
#pragma once

#include <cstdint>

class CInstance;

// The collision-compatibility option (game option bit 27): boxes are whole pixels with inclusive
// right and bottom edges and box tests use the margin 1 instead of -1e-5.
bool CollisionCompatMode();

namespace world {

// The margin m of every box test: 1 in compatibility mode, else -1e-5 (the float 0xB727C5AC).
float collision_margin();

// Sprite collision kinds.
constexpr int32_t kCollisionPrecise = 1;
constexpr int32_t kCollisionRotatedRect = 2;
constexpr int32_t kSpriteKindSkeleton = 2;

// What the collision tests read of a mask sprite.
struct MaskSprite {
    float left = 0, top = 0, right = 0, bottom = 0;  // the sprite's collision box, inclusive pixels
    int32_t originX = 0, originY = 0;
    int32_t frameCount = 0;
    bool precise = false;       // pixel-exact mask
    int32_t collisionKind = 0;  // kCollisionPrecise, kCollisionRotatedRect, else axis-aligned
    int32_t kind = 0;           // kSpriteKindSkeleton for skeleton sprites
    bool nineSlice = false;     // nine-slice scaling enabled
};

// One side of a pixel test: the mask sprite, its frame and the instance's box and placement.
struct PreciseShape {
    int32_t sprite = -1;
    int32_t frame = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
    float x = 0, y = 0;
    float xscale = 1, yscale = 1, angle = 0;
};

struct CollisionServices {
    // Fills `out` for an existing sprite; false when the sprite does not exist.
    bool (*mask_sprite)(int32_t sprite, MaskSprite* out) = nullptr;
    // A nine-slice sprite's box scaled by (xscale, yscale), relative to the instance position.
    void (*nine_slice_box)(int32_t sprite, float xscale, float yscale, float* left, float* top, float* right,
                           float* bottom) = nullptr;

    // Pixel tests of a precise mask (shape.x, shape.y and the shape arguments already rounded as
    // the caller needs). Null: the box (or quad) answer stands.
    bool (*precise_point)(const PreciseShape& shape, float px, float py) = nullptr;
    bool (*precise_rectangle)(const PreciseShape& shape, float x1, float y1, float x2, float y2) = nullptr;
    bool (*precise_line)(const PreciseShape& shape, float x1, float y1, float x2, float y2) = nullptr;
    bool (*precise_ellipse)(const PreciseShape& shape, float x1, float y1, float x2, float y2) = nullptr;
    // Two masks; `compat` selects the compatibility form of the pixel test.
    bool (*precise_collision)(const PreciseShape& a, const PreciseShape& b, bool compat) = nullptr;

    // Skeleton animations (the instance carries one): its bounds, written into its box; false when
    // they cannot be had. The collide members test the animation's current pose.
    bool (*skeleton_bounds)(CInstance* instance) = nullptr;
    bool (*skeleton_point)(CInstance* instance, float px, float py) = nullptr;
    bool (*skeleton_rectangle)(CInstance* instance, float x1, float y1, float x2, float y2) = nullptr;
    bool (*skeleton_line)(CInstance* instance, float x1, float y1, float x2, float y2) = nullptr;
    bool (*skeleton_ellipse)(CInstance* instance, float x1, float y1, float x2, float y2) = nullptr;
    bool (*skeleton_sprite)(CInstance* instance, const PreciseShape& other) = nullptr;
    bool (*skeleton_skeleton)(CInstance* instance, CInstance* other) = nullptr;
};
CollisionServices& collision_services();

// The instance's mask sprite (mask_index when >= 0, else sprite_index); false when it has none.
bool instance_mask_sprite(const CInstance* instance, MaskSprite* out, int32_t* spriteIndex = nullptr);

// ---- quads ----
struct QuadPoint {
    float x, y;
};
// Four corners of a rectangle that may be rotated, P0..P3 in order around it.
struct Quad {
    QuadPoint p[4];
};

// The mask quad of an instance: its mask extents rotated by image_angle about (x - 0.5, y - 0.5).
// False when it has no mask sprite.
bool instance_mask_quad(const CInstance* instance, Quad* out);

}  // namespace world

// The instance whose skeleton the skeleton code works on; set around each skeleton call of the
// collision tests (and by sprite drawing) and restored afterwards.
extern CInstance* SkeletonCurrentInstance;

// Separating-axis tests on the edge normals of the quads: the axes of a quad are the unit normals
// of its edges P0->P1 and P1->P2; touching counts as apart.
bool Quad_Overlap(const world::Quad& a, const world::Quad& b);
// The quad's two axes and the segment's normal.
bool Quad_HitsSegment(const world::Quad& q, world::QuadPoint from, world::QuadPoint to);
// The ellipse of radii (rx, ry) about `centre`, tested as a circle after scaling x by |ry / rx|,
// on the two axes of the scaled quad.
bool Quad_HitsEllipse(const world::Quad& q, world::QuadPoint centre, float rx, float ry);
// Strictly inside on both axes of the quad.
bool Quad_ContainsPoint(const world::Quad& q, world::QuadPoint point);
