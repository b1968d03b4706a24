#include "sprites/sprites_state.h"

#include "sprites/background.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_table.h"
#include "sprites/text_draw.h"

void sprites::reset_state()
{
    Sprite_Shutdown();
    Background_Shutdown();
    set_culling_suspended(false);
    Text_ResetDrawState();
    draw_services() = DrawServices{};
}
