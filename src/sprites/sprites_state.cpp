#include "sprites/sprites_state.h"

#include "sprites/background.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"

void sprites::reset_state()
{
    Sprite_Shutdown();
    Background_Shutdown();
    set_culling_suspended(false);
    draw_services() = DrawServices{};
}
