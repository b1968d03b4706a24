// The game's routines that are written, by their code-table names. Every other entry of the code
// table is bound to an empty routine of its shape (compiled_code.cpp) until it is written.
#pragma once

#include "runtime/compiled_code.h"

class CInstance;
struct RValue;

// Scripts (scripts.cpp).
void vnl_GlobalScript_approach(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_Script_approach(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_GlobalScript_scale_canvas(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_GlobalScript_instance_nth_nearest(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_GlobalScript_text_shadow(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_Script_text_shadow(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_Script_scale_canvas(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_Script_canvas_fullscreen(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);
void vnl_Script_instance_nth_nearest(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args);

// Start-up and idle objects (start_objects.cpp).
void vnl_Object_o_init_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_walkman_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_walkman_Step_0(CInstance* self, CInstance* other);

// The canvas scaler (canvas.cpp).
void vnl_Object_o_scaler_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_scaler_Step_0(CInstance* self, CInstance* other);

// The table controller (dicegame.cpp).
void vnl_Object_o_dicegame_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_dicegame_Draw_0(CInstance* self, CInstance* other);
void vnl_Object_o_dicegame_Step_0(CInstance* self, CInstance* other);     // dicegame_step.cpp
void vnl_Object_o_dicegame_Draw_64(CInstance* self, CInstance* other);    // dicegame_gui.cpp

// The seat's and the die's Create events (diceplayer.cpp, dice.cpp).
void vnl_Object_o_diceplayer_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_diceplayer_Draw_0(CInstance* self, CInstance* other);
void vnl_Object_o_dice_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_dice_Draw_0(CInstance* self, CInstance* other);

// The throwing hand (hand.cpp).
void vnl_Object_o_hand_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_hand_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_hand_Draw_0(CInstance* self, CInstance* other);

// The die shadow, the money pop-up and the particle object (table_pieces.cpp).
void vnl_Object_o_diceshadow_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_diceshadow_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_valuepop_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_valuepop_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_valuepop_Draw_64(CInstance* self, CInstance* other);
void vnl_Object_o_particles_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_particles_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_titledice_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_titledice_Draw_0(CInstance* self, CInstance* other);

// The coin, o_diceinit and the peg board's ball (board_pieces.cpp).
void vnl_Object_o_coinflip_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_coinflip_Draw_0(CInstance* self, CInstance* other);
void vnl_Object_o_diceinit_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_pegball_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_pegball_Step_0(CInstance* self, CInstance* other);
void vnl_Object_o_pegball_Draw_0(CInstance* self, CInstance* other);

// The pad readers' Create events (pad_readers.cpp).
void vnl_Object_o_con1_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_con2_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_con3_Create_0(CInstance* self, CInstance* other);
void vnl_Object_o_con4_Create_0(CInstance* self, CInstance* other);

namespace game {

// The Pre-Create routine of a code entry named "..._PreCreate_0" (it runs the parent's
// Pre-Create event), else null (pre_create.cpp).
EventRoutine pre_create_routine(int32_t code);

// A written routine and its code-table name.
struct WrittenRoutine {
    const char* name;
    CompiledRoutine routine;
};
// Every written routine (compiled_code.cpp binds them by name).
const WrittenRoutine* written_routines(int32_t* count);

}  // namespace game
