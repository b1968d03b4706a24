/*
 * Shuts down the sprite, background and text tables, then returns the draw, skeleton,
 * texture-debug and nine-slice state to defaults.
 */
#include "sprites/sprites_state.h"

#include "sprites/background.h"
#include "sprites/nine_slice.h"
#include "sprites/skeleton_asset.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/font.h"
#include "sprites/text.h"
#include "sprites/texture_builtins.h"

void sprites::reset_state()
{
    Sprite_Shutdown();
    Background_Shutdown();
    set_culling_suspended(false);
    Text_Shutdown();
    sprites::font_table_reset();
    Text_ResetDrawState();
    // Assigning a default-constructed value replaces whatever services were installed before.
    draw_services() = DrawServices{};
    skeleton_services() = SkeletonServices{};
    SkeletonDraw_Reset();
    reset_texture_debug_level();
    reset_nine_slice_script_state();
}
