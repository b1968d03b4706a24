// The routines of the pad readers, the hot-plug object, the pointers, the setup-screen buttons
// and the name-entry keys, by their code-table names (compiled_code.cpp binds them).
#pragma once

#include <cstdint>

#include "game_runtime.h"

class CInstance;

// Pad readers' steps and the hot-plug object (pads.cpp; the readers' Create is in pad_readers.cpp).
void vnl_Object_o_con1_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_con2_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_con3_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_con4_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_async_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_async_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_async_Other_75(CInstance* self, CInstance* other);

// Pointers (pointers.cpp).
void vnl_Object_o_mouse_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_mouse_Step_1(CInstance* self, CInstance* other);
void vnl_Object_o_mouse_Draw_64(CInstance* self, CInstance* other);

// Setup-screen, start and restart buttons (setup_buttons.cpp).
void vnl_Object_o_menu_buttons_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_menu_buttons_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_startbutton_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_startbutton_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_startbutton_Draw_0(CInstance* self, CInstance* other);
void vnl_Object_o_restartbutton_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_restartbutton_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_restartbutton_Draw_0(CInstance* self, CInstance* other);

// Name-entry keys (name_entry.cpp).
void vnl_Object_o_letterbuttons_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_letterbuttons_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_letterbuttons_Draw_0(CInstance* self, CInstance* other);
void vnl_Object_o_letterbuttonsback_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_letterbuttonsback_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_letterbuttonsback_Draw_0(CInstance* self, CInstance* other);

namespace game {

// A fresh press of face button 1 on a reader (its cB1 true while its cB1Hold is false; the hold is
// read only when cB1 is true).
bool reader_fresh_press(int32_t reader);
// The button sound: sound 18, priority 10, not looped.
void play_button_sound(CInstance* self, CInstance* other);
// text_shadow of the text at self's position moved by (dx, dy), angle 0, white, outlined in
// global.shadowColor.
void shadow_label(CInstance* self, CInstance* other, double dx, double dy, const Value& text);
// distance_to_object(target) from self is less than 1.
bool pointer_on(CInstance* self, CInstance* other, const Value& target);

}  // namespace game
