/*
 * Keeps the single record of service pointers that drawing code shares, and draws a sprite through
 * the sprite table or, when the table lacks it, through the frame functions installed in that
 * record.
 */
#include "world/room_draw_services.h"

#include "render/matrix.h"
#include "render/textured_quads.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"

namespace world {

RoomDrawServices& room_draw_services()
{
    // Built on the first call; members stay null until set through the returned reference.
    static RoomDrawServices services;
    return services;
}

bool Sprite_Exists(int32_t sprite)
{
    ImageFrame frame;
    auto* find = room_draw_services().sprite_frame;
    return sprite >= 0 && find != nullptr && find(sprite, 0, &frame);
}

void Sprite_DrawFrame(int32_t sprite, float index, float x, float y, float xscale, float yscale, float angle,
                      uint32_t blend, double alpha)
{
    // A sprite of the sprite table draws through the sprite code (nine slices, culling, frames
    // from texture ids); the frame service serves the rest.
    if (CSprite* table_sprite = ::Sprite_Get(sprite)) {
        SpriteDraw(table_sprite, index, x, y, xscale, yscale, angle, blend, float(alpha));
        return;
    }
    RoomDrawServices& s = room_draw_services();
    if (sprite < 0 || s.sprite_frame == nullptr) return;
    const int32_t count = s.sprite_frame_count != nullptr ? s.sprite_frame_count(sprite) : 1;
    // Also keeps a zero count out of the modulo below.
    if (count <= 0) return;
    // Adding count lifts a negative remainder into range: index -1.5 with 4 frames truncates to
    // -1, and (-1 + 4) % 4 gives frame 3.
    const int32_t frame = ((static_cast<int32_t>(index) % count) + count) % count;
    ImageFrame image;
    if (!s.sprite_frame(sprite, frame, &image) || image.entry == nullptr) return;
    TexturePageEntry_DrawTransformed(image.entry, image.xorigin, image.yorigin, x, y, xscale, yscale,
                                     angle * kDegreesToRadians, blend, alpha);
}

}  // namespace world
