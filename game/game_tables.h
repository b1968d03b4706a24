// The names that tie the game's code to its data file: the code entries in code-table order (code
// entry i of the data file runs routine i of the game), the variable names and builtin names that
// the routines use, the script assets and the global initialisers. The data-file generator and the
// game's code table both read these tables, so the two cannot drift apart.
//
// Object events are named "vnl_Object_<object>_<event word>_<number>"; the game's objects are
// numbered in the order in which their events first stand in the code table.
#pragma once

#include <cstdint>

namespace game {

// The 95 code entries, in code-table order.
inline constexpr const char* kCodeNames[] = {
    "vnl_GlobalScript_approach", "vnl_Script_approach", "vnl_GlobalScript_scale_canvas",
    "vnl_Script_scale_canvas", "vnl_Script_canvas_fullscreen",
    "vnl_GlobalScript_instance_nth_nearest", "vnl_Script_instance_nth_nearest",
    "vnl_GlobalScript_text_shadow", "vnl_Script_text_shadow", "vnl_Object_o_menu_buttons_Create_0",
    "vnl_Object_o_menu_buttons_Step_0", "vnl_Object_o_menu_buttons_PreCreate_0",
    "vnl_Object_o_con2_Create_0", "vnl_Object_o_con2_Step_0", "vnl_Object_o_con2_PreCreate_0",
    "vnl_Object_o_dicegame_Create_0", "vnl_Object_o_dicegame_Step_0",
    "vnl_Object_o_dicegame_Draw_64", "vnl_Object_o_dicegame_Draw_0",
    "vnl_Object_o_dicegame_PreCreate_0", "vnl_Object_o_walkman_Create_0",
    "vnl_Object_o_walkman_Step_0", "vnl_Object_o_walkman_PreCreate_0",
    "vnl_Object_o_peg_PreCreate_0", "vnl_Object_o_titledice_Create_0",
    "vnl_Object_o_titledice_Draw_0", "vnl_Object_o_titledice_PreCreate_0",
    "vnl_Object_o_pegball_Create_0", "vnl_Object_o_pegball_Step_0", "vnl_Object_o_pegball_Draw_0",
    "vnl_Object_o_pegball_PreCreate_0", "vnl_Object_o_con3_Create_0", "vnl_Object_o_con3_Step_0",
    "vnl_Object_o_con3_PreCreate_0", "vnl_Object_o_letterbuttons_Create_0",
    "vnl_Object_o_letterbuttons_Step_0", "vnl_Object_o_letterbuttons_Draw_0",
    "vnl_Object_o_letterbuttons_PreCreate_0", "vnl_Object_o_diceshadow_Create_0",
    "vnl_Object_o_diceshadow_Step_0", "vnl_Object_o_diceshadow_PreCreate_0",
    "vnl_Object_o_diceplayer_Create_0", "vnl_Object_o_diceplayer_Draw_0",
    "vnl_Object_o_diceplayer_PreCreate_0", "vnl_Object_o_restartbutton_Create_0",
    "vnl_Object_o_restartbutton_Step_0", "vnl_Object_o_restartbutton_Draw_0",
    "vnl_Object_o_restartbutton_PreCreate_0", "vnl_Object_o_hand_Create_0",
    "vnl_Object_o_hand_Step_0", "vnl_Object_o_hand_Draw_0", "vnl_Object_o_hand_PreCreate_0",
    "vnl_Object_o_particles_Create_0", "vnl_Object_o_particles_Step_0",
    "vnl_Object_o_particles_PreCreate_0", "vnl_Object_o_pegwall_PreCreate_0",
    "vnl_Object_o_init_Create_0", "vnl_Object_o_init_PreCreate_0", "vnl_Object_o_scaler_Create_0",
    "vnl_Object_o_scaler_Step_0", "vnl_Object_o_scaler_PreCreate_0", "vnl_Object_o_con1_Create_0",
    "vnl_Object_o_con1_Step_0", "vnl_Object_o_con1_PreCreate_0", "vnl_Object_o_dice_Create_0",
    "vnl_Object_o_dice_Draw_0", "vnl_Object_o_dice_PreCreate_0", "vnl_Object_o_con4_Create_0",
    "vnl_Object_o_con4_Step_0", "vnl_Object_o_con4_PreCreate_0", "vnl_Object_o_mouse_Create_0",
    "vnl_Object_o_mouse_Step_1", "vnl_Object_o_mouse_Draw_64", "vnl_Object_o_mouse_PreCreate_0",
    "vnl_Object_o_valuepop_Create_0", "vnl_Object_o_valuepop_Step_0",
    "vnl_Object_o_valuepop_Draw_64", "vnl_Object_o_valuepop_PreCreate_0",
    "vnl_Object_o_startbutton_Create_0", "vnl_Object_o_startbutton_Step_0",
    "vnl_Object_o_startbutton_Draw_0", "vnl_Object_o_startbutton_PreCreate_0",
    "vnl_Object_o_coinflip_Create_0", "vnl_Object_o_coinflip_Draw_0",
    "vnl_Object_o_coinflip_PreCreate_0", "vnl_Object_o_diceinit_Create_0",
    "vnl_Object_o_diceinit_PreCreate_0", "vnl_Object_o_async_Create_0", "vnl_Object_o_async_Step_0",
    "vnl_Object_o_async_Other_75", "vnl_Object_o_async_PreCreate_0",
    "vnl_Object_o_letterbuttonsback_Create_0", "vnl_Object_o_letterbuttonsback_Step_0",
    "vnl_Object_o_letterbuttonsback_Draw_0", "vnl_Object_o_letterbuttonsback_PreCreate_0",
};

inline constexpr int32_t kCodeCount = int32_t(sizeof kCodeNames / sizeof kCodeNames[0]);

// Every variable name the routines use: the 218 names of the game (globals, instance variables
// and the script-method variables) first, then the 24 builtin variables.
inline constexpr const char* kVariableNames[] = {
    "a", "a1", "a2", "aiCooldown", "aiTimer", "alp", "amount", "ang", "approach", "ar2",
    "attractFrame", "attractTimer", "b1hold", "b2hold", "b3hold", "b4hold", "base_size", "bet",
    "betCalc", "betLimit", "betMin", "betMode", "betPaid", "betPayTimer", "betRoll", "betTimer",
    "betTimerMax", "bouncetimer", "bustCount", "busted", "bustMode", "but1", "but10", "but11",
    "but2", "but3", "but32", "but4", "but40", "but49", "but5", "but6", "but7", "but8", "but9",
    "butb", "buttonX", "canvas_fullscreen", "cAxisLH", "cAxisLV", "cAxisRH", "cAxisRV", "cB1",
    "cB1Hold", "cB2", "cB2Hold", "cB3", "cB3Hold", "cB4", "cB4Hold", "cd1", "cd2", "cd3", "cd4",
    "cDeadzone", "cL1", "cL2", "colin", "colorMatch", "colout", "cont", "countdown", "countTimer",
    "cR1", "cR2", "cSelect", "cStart", "currentDealer", "currentPlayer", "customName",
    "customNameString", "dealer", "dealerInstants", "dealerPick", "dealerPoint", "dealerTurns",
    "device", "dice1", "dice2", "dice3", "diceid", "diceThrown", "drawColor", "endGame",
    "firstDealer", "flip", "frame", "frametimer", "gui_h", "gui_w", "guicrop", "h", "height",
    "htmlVersion", "humanCount", "i", "idleTimer", "instance_nth_nearest", "lastbet", "lastmoney",
    "lastx", "lasty", "letter", "life", "lifespan", "match", "missCount", "missed", "money",
    "mouse1", "mouse2", "mouse3", "mouse4", "mouse5", "neg", "nomove", "o", "owner", "P_System",
    "p1Bust", "p2Bust", "p3Bust", "p4Bust", "particleTimer", "payBet", "pDiceLand", "pickTimer",
    "pickTimer2", "pl1", "pl2", "pl3", "pl4", "player", "player1", "player2", "player3", "player4",
    "playerColor", "playerCount", "playerName", "plug1", "plug1timer", "plug2", "plug2timer",
    "pointString1", "pointString2", "pointValue", "postrollcooldown", "postrolltimer", "pPlayerKO",
    "pulseOn", "pulseTimer", "r1hold", "restartButtonX", "resultString", "roll", "rollDelay",
    "rollDone", "rolled", "rollhistory", "rollhistorycolor", "rollHistoryOn", "rollHistoryString",
    "rollMade", "rollReady", "rollsMade", "rollString", "rollType", "rollvalue", "rot",
    "roundTurns", "scale_canvas", "scaling", "sfx", "shadowColor", "startButtonX", "startGame",
    "startingLives", "startingMoney", "t", "text_shadow", "throwDice", "timer", "totalTurns",
    "turn", "type", "type1", "unplug1", "unplug1timer", "unplug2", "unplug2timer", "val", "val2",
    "w", "width", "winAmount", "winFactor", "winheight", "wins1P", "wins2P", "wins3P", "wins4P",
    "winwidth", "xSpeed", "ySpeed", "z", "zSpeed", "zTimer", "view_wport", "view_hport",
    "application_surface", "browser_width", "browser_height", "view_camera", "id", "image_speed",
    "image_index", "sprite_index", "y", "room", "room_height", "room_width", "x", "direction",
    "image_angle", "gravity", "speed", "depth", "layer", "mouse_x", "mouse_y", "async_load",
};

inline constexpr int32_t kVariableCount = int32_t(sizeof kVariableNames / sizeof kVariableNames[0]);
// The game's own names: both the global-variable count and the instance-slot count.
inline constexpr int32_t kGameVariableCount = 218;

// The builtins the routines call by index, in reference order.
inline constexpr const char* kBuiltinNames[] = {
    "window_set_size", "window_center", "window_get_width", "window_get_height", "surface_resize",
    "camera_set_view_size", "display_set_gui_size", "ds_priority_create", "ds_priority_add",
    "distance_to_point", "ds_priority_delete_min", "ds_priority_destroy", "draw_text_transformed",
    "distance_to_object", "mouse_check_button_pressed", "audio_play_sound", "window_set_fullscreen",
    "window_get_fullscreen", "gamepad_button_check", "gamepad_axis_value",
    "gamepad_set_axis_deadzone", "gamepad_button_check_pressed", "randomize",
    "instance_create_depth", "ds_list_create", "round", "device_mouse_dbclick_enable",
    "keyboard_check_pressed", "audio_stop_sound", "ds_list_insert", "string", "string_format",
    "draw_healthbar", "ds_list_add", "ds_list_size", "ds_list_find_value", "move_bounce_solid",
    "instance_nearest", "string_length", "asset_get_index", "point_distance",
    "part_system_create_layer", "part_type_create", "part_type_shape", "part_type_size",
    "part_type_scale", "part_type_colour1", "part_type_alpha2", "part_type_speed",
    "part_type_direction", "part_type_gravity", "part_type_orientation", "part_type_blend",
    "part_type_life", "part_particles_create", "device_mouse_x_to_gui", "device_mouse_y_to_gui",
    "ds_map_find_value", "gamepad_set_button_threshold", "string_delete",
};

inline constexpr int32_t kBuiltinCount = int32_t(sizeof kBuiltinNames / sizeof kBuiltinNames[0]);

// A script and the code entry that holds its routine.
struct ScriptAsset {
    const char* name;
    int32_t code;
};

// The scripts, in script-table order; scale_canvas and canvas_fullscreen share one asset.
inline constexpr ScriptAsset kScripts[] = {
    {"approach", 1}, {"scale_canvas", 3}, {"canvas_fullscreen", 4}, {"instance_nth_nearest", 6}, {"text_shadow", 8},
};

// The global initialisers of the four script assets, in the order they run.
inline constexpr int32_t kGlobalInitCodes[] = {0, 2, 5, 7};

}  // namespace game
