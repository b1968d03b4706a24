// The world's service tables filled from the sprite and background tables.
#include "world/sprite_services.h"

#include <utility>

#include "sprites/background.h"
#include "sprites/sprite.h"
#include "sprites/sprite_collision.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "world/camera.h"
#include "world/collision.h"
#include "world/instance.h"
#include "world/instance_lists.h"
#include "world/instance_tree.h"
#include "world/room_draw_services.h"
#include "world/room_services.h"
#include "world/skeleton_services.h"

namespace {

// Copies the facts the collision code needs into a plain struct, so that code never handles a
// CSprite. On false the struct is untouched and must not be read.
bool mask_sprite(int32_t index, world::MaskSprite* out)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return false;
    out->left = s->bbox.left;
    out->top = s->bbox.top;
    out->right = s->bbox.right;
    out->bottom = s->bbox.bottom;
    out->originX = s->xorigin;
    out->originY = s->yorigin;
    out->frameCount = s->frame_count;
    out->precise = s->precise;
    // Precise wins over the rotated rectangle when a sprite has both flags set, and a sprite with
    // neither gets 0.
    out->collisionKind = s->precise ? world::kCollisionPrecise : s->rotated_rect ? world::kCollisionRotatedRect : 0;
    out->kind = s->kind;
    out->nineSlice = s->NineSliceEnabled();
    return true;
}

// Unlike its neighbours this has no return value: for a missing sprite the four outputs keep what
// they held, so the caller has to give them a value first. The compat mode is read on each call,
// so a change takes effect at the next box.
void nine_slice_box(int32_t index, float xs, float ys, float* l, float* t, float* r, float* b)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return;
    const SpriteRect box = s->GetScaledBBox(xs, ys, CollisionCompatMode());
    *l = box.left, *t = box.top, *r = box.right, *b = box.bottom;
}

SpriteRect box_of(const world::PreciseShape& shape) { return {shape.left, shape.top, shape.right, shape.bottom}; }

// A missing sprite counts as a hit here and in the rectangle, ellipse and line tests, because
// there are no pixels that could rule one out. The casts drop fractions toward zero: a shape at x
// 10.7 is tested at 10, and one at -10.7 at -10.
bool precise_point(const world::PreciseShape& sh, float px, float py)
{
    CSprite* s = Sprite_Get(sh.sprite);
    return s == nullptr || s->CollisionPoint(sh.frame, int32_t(sh.x), int32_t(sh.y), sh.xscale, sh.yscale, sh.angle,
                                             int32_t(px), int32_t(py));
}

// Only the sprite's position is cut to whole pixels; the tested rectangle keeps its fractions, as
// does the ellipse's rectangle below.
bool precise_rectangle(const world::PreciseShape& sh, float x1, float y1, float x2, float y2)
{
    CSprite* s = Sprite_Get(sh.sprite);
    return s == nullptr || s->CollisionRectangle(sh.frame, box_of(sh), int32_t(sh.x), int32_t(sh.y), sh.xscale,
                                                 sh.yscale, sh.angle, {x1, y1, x2, y2});
}

bool precise_ellipse(const world::PreciseShape& sh, float x1, float y1, float x2, float y2)
{
    CSprite* s = Sprite_Get(sh.sprite);
    return s == nullptr || s->CollisionEllipse(sh.frame, box_of(sh), int32_t(sh.x), int32_t(sh.y), sh.xscale,
                                               sh.yscale, sh.angle, {x1, y1, x2, y2});
}

bool precise_line(const world::PreciseShape& sh, float x1, float y1, float x2, float y2)
{
    CSprite* s = Sprite_Get(sh.sprite);
    if (s == nullptr) return true;
    // The segment is walked from its left end.
    if (x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
    // By now x1 is not greater than x2. The ends are cut to whole pixels after the swap, which
    // cannot undo that order. The y values were swapped along with them, so the segment is still
    // the same one.
    return s->CollisionLine(sh.frame, box_of(sh), int32_t(sh.x), int32_t(sh.y), sh.xscale, sh.yscale, sh.angle,
                            int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
}

// Packs one side of a sprite against sprite test. The position goes in as it stands, without the
// cut to whole pixels that the single-shape tests above make.
SpritePlacement placement_of(const world::PreciseShape& sh)
{
    return {sh.frame, box_of(sh), sh.x, sh.y, sh.xscale, sh.yscale, sh.angle};
}

// The caller picks the rule set through compat. Both variants get the same sprites and placements
// in the same order, so a change to one call belongs in the other too.
bool precise_collision(const world::PreciseShape& a, const world::PreciseShape& b, bool compat)
{
    CSprite* sa = Sprite_Get(a.sprite);
    CSprite* sb = Sprite_Get(b.sprite);
    return compat ? PreciseCollision_Compat(sa, placement_of(a), sb, placement_of(b))
                  : PreciseCollision(sa, placement_of(a), sb, placement_of(b));
}

// Serves both the instance and the room drawing tables. A missing sprite has 0 frames, so a caller
// that divides by the count or wraps a frame number with it must test for 0 first.
int32_t frame_count(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    return s != nullptr ? s->frame_count : 0;
}

// A missing sprite gives 0, which is not an error mark: existence is a separate question, answered
// by sprite_exists in the same table.
int32_t sprite_kind(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    return s != nullptr ? s->kind : 0;
}

// True says that the sprite exists. The entry is whatever GetFrameEntry gives for this frame
// number, which is not checked here.
bool sprite_frame(int32_t index, int32_t frame, world::ImageFrame* out)
{
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return false;
    out->entry = s->GetFrameEntry(frame);
    out->xorigin = float(s->xorigin);
    out->yorigin = float(s->yorigin);
    return true;
}

// Fills the same struct as sprite_frame, with the origin fixed at 0, 0, so one drawing path can
// take either kind of image.
bool background_image(int32_t index, world::ImageFrame* out)
{
    const Background* b = Background_Get(index);
    if (b == nullptr) return false;
    out->entry = b->entry;
    out->xorigin = 0;
    out->yorigin = 0;
    return true;
}

bool tileset(int32_t index, world::TilesetInfo* out)
{
    const Background* b = Background_Get(index);
    if (b == nullptr) return false;
    out->tileWidth = b->tile_width;
    out->tileHeight = b->tile_height;
    out->borderX = b->border_x;
    out->borderY = b->border_y;
    // Columns and frames per tile are raised to at least 1, so a reader can divide by them.
    out->columns = b->columns > 0 ? b->columns : 1;
    out->framesPerTile = b->frames_per_tile > 0 ? b->frames_per_tile : 1;
    // Without a tile table the count is 0, and the index checks of the tilemap setters then refuse
    // even tile 0, as 0 >= 0 holds.
    out->tileCount = b->tile_table != nullptr ? b->tile_count : 0;
    // A record without frames per tile has a table of no entries: drawing gets none, rather than
    // one frame per tile read from whatever follows the record.
    out->frames = b->frames_per_tile > 0 ? reinterpret_cast<const int32_t*>(b->tile_table) : nullptr;
    out->textureId = b->texture_id;
    out->entry = b->entry;
    return true;
}

bool background_size(int32_t index, int32_t* width, int32_t* height)
{
    const Background* b = Background_Get(index);
    if (b == nullptr) return false;
    *width = b->width;
    *height = b->height;
    return true;
}

// Frames is the raw record value here, which may be 0, while tileset() above raises it to 1.
bool tileset_timing(int32_t index, double* frame_time_us, int32_t* frames)
{
    const Background* b = Background_Get(index);
    if (b == nullptr) return false;
    *frame_time_us = double(b->frame_length);
    *frames = b->frames_per_tile;
    return true;
}

// Having no active camera counts as not rotated.
bool active_camera_rotated()
{
    const Camera* camera = CameraManager_GetActiveCamera();
    return camera != nullptr && camera->axisAligned == 0;
}

// The instances that show the sprite get their boxes and tree places recomputed before the next
// collision test; instances using it only as their mask are left alone.
void refresh_instances(int32_t sprite)
{
    const world::RunningRoomView& room = world::running_room();
    // Deactivated instances are marked too, so that they do not come back with a box from before
    // the change. Either list may be null.
    for (RoomInstanceList* list : {room.active, room.deactivated}) {
        if (list == nullptr) continue;
        for (CInstance* i = list->head; i != nullptr; i = i->roomNext) {
            if (i->sprite_index != sprite) continue;
            i->instanceFlags |= INSTANCE_BBOX_DIRTY;
            InstanceTree_MarkMoved(i);
        }
    }
}

}  // namespace

// Each assignment replaces what the slot held, and slots not named here keep their value. The two
// sprites::draw_services() entries go the other way: they lend world knowledge, the camera and the
// instance lists, to the sprite code.
void world::install_sprite_services()
{
    CollisionServices& c = collision_services();
    c.mask_sprite = mask_sprite;
    c.nine_slice_box = nine_slice_box;
    c.precise_point = precise_point;
    c.precise_rectangle = precise_rectangle;
    c.precise_line = precise_line;
    c.precise_ellipse = precise_ellipse;
    c.precise_collision = precise_collision;
    InstanceServices& i = instance_services();
    i.sprite_exists = Sprite_Exists;
    i.sprite_frame_count = frame_count;
    i.sprite_kind = sprite_kind;
    RoomDrawServices& d = room_draw_services();
    d.sprite_frame = sprite_frame;
    d.sprite_frame_count = frame_count;
    d.background_image = background_image;
    d.tileset = tileset;
    RoomServices& r = room_services();
    r.background_size = background_size;
    r.tileset_timing = tileset_timing;
    sprites::draw_services().active_camera_rotated = active_camera_rotated;
    sprites::draw_services().refresh_instances = refresh_instances;
    install_skeleton_services();
}
