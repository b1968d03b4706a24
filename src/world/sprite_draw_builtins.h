// The sprite drawing builtins (draw_sprite and its forms, draw_self) and the direct entry points
// that compiled game code calls in place of three of them. They check and convert their
// arguments and hand the drawing to the sprite drawing (sprites/sprite_draw.h); the text
// builtins are in sprites/text_builtins.h.
//
// A negative sub-image stands for the calling instance's frame (floor of its image index) in every
// sprite builtin but draw_sprite_pos. A sprite that does not exist raises "Trying to draw
// non-existing sprite." (the direct entries: "Unable to render sprite %d\n").
//
// Thread: main thread only, while drawing.
#pragma once

#include <cstdint>

#include "runtime/rvalue.h"

class CInstance;

#define QX_SPRITE_DRAW_BUILTIN(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_ext);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_pos);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_stretched);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_stretched_ext);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_part);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_part_ext);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_general);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_tiled);
QX_SPRITE_DRAW_BUILTIN(Fdraw_sprite_tiled_ext);
QX_SPRITE_DRAW_BUILTIN(Fdraw_self);
// A frame's texture value and UV array (a missing sprite raises "Trying to get texture from
// non-existing sprite."; the frame is taken modulo the frame count).
QX_SPRITE_DRAW_BUILTIN(Fsprite_get_texture);
QX_SPRITE_DRAW_BUILTIN(Fsprite_get_uvs);
#undef QX_SPRITE_DRAW_BUILTIN

// Direct entry points of compiled code.
void Draw_SelfDirect(CInstance* instance);
void Draw_SpriteDirect(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y);
void Draw_SpriteExtDirect(CInstance* instance, int32_t sprite, int32_t subimg, float x, float y, float xscale,
                          float yscale, float angle, int32_t colour, float alpha);

// Sees every sprite that draw_sprite, draw_sprite_ext or draw_self (builtin or direct entry)
// draws: sprite index, sub-image, position and angle. For the game driver's traces; null (the
// default) for none.
using SpriteDrawObserver = void (*)(int32_t sprite, int32_t subimg, float x, float y, float angle);
void set_sprite_draw_observer(SpriteDrawObserver observer);
